// The transport books a run must close: a constituent whose transport had to add mass back to
// cells it left negative shows that mass as the error of its books (and on its own line), not as
// an input, and a book beyond 1 % leaves a warning naming it and the run's error state with
// error_balance set, the status of a run whose water books do not close.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/core/error_state.h"
#include "framework/model_state.h"
#include "output/contam_summary.h"
#include "output/transport_books.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::process_state_guard;
using torva_test::stdout_of;

namespace {

// One cell whose water started with 100 kg of one constituent, received `rain` kg from the
// rain, lost `out` kg through the outlet, and holds `held` kg at the end, of which the transport
// restored `restored` kg to the cell after leaving it negative.
std::unique_ptr<model_state> one_cell(double rain, double out, double held, double restored) {
  auto ms = std::make_unique<model_state>();
  ms->cell_count = 1;
  transport_state& tr = ms->transport;
  tr.ov_con_trans = 1;
  tr.num_contaminants = 1;
  EXPECT_TRUE(tr.constituent_type.grow(1));
  tr.constituent_type[1] = 1;
  EXPECT_TRUE(tr.ov_contam_mass.allocate(1, 1));
  tr.ov_contam_mass[1][1] = held * 1000.0;
  for (guarded_array<double>* a : {&tr.OV_MASS_INIT, &tr.GLOBAL_MASS_INIT, &tr.OV_PRECIP_MASS,
                                   &tr.OV_MASS_OUT, &tr.GLOBAL_MASS_OUT})
    EXPECT_TRUE(a->grow(1));
  tr.OV_MASS_INIT[1] = tr.GLOBAL_MASS_INIT[1] = 100.0;
  tr.OV_PRECIP_MASS[1] = rain;
  EXPECT_TRUE(tr.contam.global_precip_mass.allocate(1));
  tr.contam.global_precip_mass[1] = rain;
  tr.OV_MASS_OUT[1] = tr.GLOBAL_MASS_OUT[1] = out;
  EXPECT_TRUE(tr.contam.neg_mass_total.allocate(1));
  tr.contam.neg_mass_total[1] = restored;
  return ms;
}

}  // namespace

TEST(TransportBooks, MassRestoredToEmptiedCellsIsTheErrorOfTheBooks) {
  const struct {
    const char* what;
    double rain, out, held, restored;
    double error_percent;  // of the overland and the global books
    bool fails;
  } cases[] = {
      // 100 + 20 in, 30 out, 90 held: the books close.
      {"closed", 20.0, 30.0, 90.0, 0.0, 0.0, false},
      // The scheme made 6 kg (96 held): 6 of the 120 that came in, -5 %, where booking it as
      // an input closed the books.
      {"6 kg restored", 20.0, 30.0, 96.0, 6.0, -5.0, true},
      // 1 kg made of 120: within the 1 % the books may be off.
      {"1 kg restored", 20.0, 30.0, 91.0, 1.0, -1.0 / 1.2, false},
      // Mass lost without a book: 3 kg of 120 missing.
      {"3 kg lost", 20.0, 30.0, 87.0, 0.0, 2.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process_state_guard guard;
    auto ms = one_cell(c.rain, c.out, c.held, c.restored);
    const constituent_books b = constituent_run_books(*ms, 1);
    EXPECT_DOUBLE_EQ(b.ov_neg, c.restored);
    EXPECT_NEAR(b.ov_error, c.error_percent, 1e-9);
    EXPECT_NEAR(b.global_error, c.error_percent, 1e-9);
    const std::string said = stdout_of([&] { report_unclosed_transport_books(*ms); });
    EXPECT_EQ(run_error.error_balance, c.fails ? 1 : 0);
    EXPECT_EQ(contains(said, "Warning: the books of the overland constituent 1 are off by"),
              c.fails)
        << said;
    EXPECT_EQ(contains(said, "Warning: the books of the constituent 1 are off by"), c.fails)
        << said;
  }
}

// A decay only takes mass. A constituent whose decay total is negative had mass made by its
// decay term: its books count no loss for it, so the made mass is their error, and the books
// fail naming the constituent even where the error is within 1 %. The fault: booking the
// negative decay as a loss closed the books around the made mass.
TEST(TransportBooks, ANegativeDecayIsMassMadeAndFailsTheBooks) {
  const struct {
    const char* what;
    double decay, held;
    double error_percent;  // of the overland and the global books
    bool off;              // beyond the 1 % the books may be off
    bool negative;         // the books name a negative decay
  } cases[] = {
      // 100 + 20 in, 30 out, 6 decayed, 84 held: the books close.
      {"a decay of 6 kg", 6.0, 84.0, 0.0, false, false},
      // The decay made 6 kg (96 held): -5 %, where booking -6 kg as a loss closed the books.
      {"a decay of -6 kg", -6.0, 96.0, -5.0, true, true},
      // Half a kilogram made: within 1 %, and still a failed book, named.
      {"a decay of -0.5 kg", -0.5, 90.5, -0.5 / 1.2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    process_state_guard guard;
    auto ms = one_cell(20.0, 30.0, c.held, 0.0);
    transport_state& tr = ms->transport;
    tr.contam.contam_table_read = 1;
    ASSERT_TRUE(tr.OV_MASS_DECAY.grow(1));
    ASSERT_TRUE(tr.GLOBAL_MASS_DECAY.grow(1));
    tr.OV_MASS_DECAY[1] = tr.GLOBAL_MASS_DECAY[1] = c.decay;
    const constituent_books b = constituent_run_books(*ms, 1);
    EXPECT_NEAR(b.ov_error, c.error_percent, 1e-9);
    EXPECT_NEAR(b.global_error, c.error_percent, 1e-9);
    run_error.error_balance = 0;
    const std::string said = stdout_of([&] { report_unclosed_transport_books(*ms); });
    EXPECT_EQ(run_error.error_balance, c.off || c.negative ? 1 : 0) << said;
    EXPECT_EQ(contains(said, "Warning: the books of the overland constituent 1 are off by"), c.off)
        << said;
    EXPECT_EQ(contains(said,
                       "Warning: the books of the overland constituent 1 hold a negative "
                       "decay of "),
              c.negative)
        << said;
    run_error.error_balance = 0;
  }
}

namespace {

// A summary's values as the C library prints what is not finite, and words that only begin like
// them.
TEST(TransportBooks, ASummaryValueThatIsNotFiniteIsFoundOnItsLine) {
  const struct {
    const char* text;
    long line;
  } cases[] = {
      {"Total amount of infiltration=  12.5\nFinal volume in soils=  nan\n", 2},
      {"a\nb\nOutlet mass flux ..........  -nan\n", 3},
      {"Final bed elevation 101.2 inf\n", 1},
      {"error -INF percent\n", 1},
      {"mass balance error nan%\n", 1},
      {"value -nan(0x8000000000000)\n", 1},
      {"x\ny\nz\nlast 1e308 Infinity\n", 4},
      {"a 1\nFinal volume in soils=nan\n", 2},
      {"elapsed time:-inf\n", 1},
      // Words that begin like them, and finite numbers, are no fault.
      {"Total flux from river to gw= 0.0\ninflow infiltration information nano inferred 1e308\n",
       0},
      {"infiltration=12.5 lake:nano\n", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(first_line_not_finite(c.text), c.line);
  }
}

// A summary file holding a value that is not finite leaves the run failed and names the line; a
// sound one does not.
TEST(TransportBooks, ASummaryHoldingANotFiniteValueFailsTheRun) {
  process_state_guard guard;
  torva_test::temp_dir dir;
  // The start-up lines echo the cards as written; only the run's figures after them count.
  torva_test::write_file("sound.out",
                         "KINETICS_TIMESTEP_FACTOR nan\nRunning.... \n\nOverall mass balance "
                         "error = 0.000000 percent\n");
  torva_test::write_file("bad.out",
                         "GMT nan\nRunning.... \n\nInitial volume in soils= 3.0\nFinal volume "
                         "in soils= nan\n");
  run_error.error_balance = 0;
  EXPECT_EQ(stdout_of([] { report_summary_not_finite("sound.out"); }), "");
  EXPECT_EQ(run_error.error_balance, 0);
  const std::string said = stdout_of([] { report_summary_not_finite("bad.out"); });
  EXPECT_EQ(run_error.error_balance, 1);
  EXPECT_TRUE(
      contains(said, "line 5 of the summary file bad.out holds a value that is not a number"))
      << said;
  run_error.error_balance = 0;
}

}  // namespace
