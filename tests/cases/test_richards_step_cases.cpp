// Richards soil columns run by the torva executable at 1 and 8 threads against a small implicit
// solver written apart from the model (support/richards_reference.h): the drainage of layered
// and uniform columns at every TIMESTEP from 2.5 s to 300 s, and what a pond on dry sand and
// loam soaks in under each interface-conductivity option, as docs/CARDS.md tabulates it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/richards_reference.h"
#include "support/summary_reader.h"
#include "support/test_support.h"

using torva_test::command_result;
using torva_test::read_file;
using torva_test::reference_column;
using torva_test::reference_layer;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// A flat 2 x 2 grid of `cell` m cells whose columns are of soil type 3 of `layers`, under
// uniform rain of rain_mm_h for rain_minutes (a pond of pond_m over every cell at the start, read
// as an overland depth map),
// run for `minutes` at TIMESTEP `step`.
struct step_column_run {
  reference_layer layers[3];
  double cell = 100.0;
  double rain_mm_h = 10.0;
  double rain_minutes = 60.0;
  double pond_m = 0.0;
  double minutes = 60.0;
  double step = 60.0;
  std::string extra;  // further cards
};

std::string step_soil_table(const reference_layer (&layers)[3]) {
  std::ostringstream t;
  t << "1\n0\n3\n";
  for (const reference_layer& s : layers)
    t << s.ks << " " << s.thetas << " " << s.thetar << " " << s.initial << " " << s.thetar + 0.01
      << " " << 0.5 * (s.thetar + s.thetas) << " " << s.thick << " " << s.lambda << " "
      << s.bubbling << " " << s.node << "\n";
  return t.str();
}

void write_step_run(const step_column_run& k) {
  const std::string header = torva_test::grid_header(2, 2, k.cell);
  write_file("m.asc", header + "1 1\n1 1\n");
  write_file("e.asc", header + "10 10\n10 10\n");
  write_file("soil.asc", header + "3 3\n3 3\n");
  write_file("table.txt", step_soil_table(k.layers));
  std::ostringstream p;
  p << "TORVAPROJECT\nWATERSHED_MASK m.asc\nELEVATION e.asc\nSUMMARY s.out\n"
    << "OUTLET_HYDRO o.out\nROWS 2\nCOLS 2\nGRIDSIZE " << k.cell << "\n"
    << "START_DATE 2005 3 14\nSTART_TIME 6 30\nTIMESTEP " << k.step << "\nTOT_TIME " << k.minutes
    << "\nOUTROW 2\nOUTCOL 2\nOUTSLOPE 0.001\nHYD_FREQ " << k.minutes
    << "\nMANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY " << k.rain_mm_h
    << "\nRAIN_DURATION " << k.rain_minutes
    << "\nINF_RICHARDS\nRICHARDS_C_OPTION brooks\nSOIL_TYPE_MAP soil.asc\n"
    << "SOIL_LAYER_INPUT_FILE table.txt\n";
  if (k.pond_m > 0.0) {
    std::ostringstream depth;
    depth << k.pond_m << " " << k.pond_m << "\n" << k.pond_m << " " << k.pond_m << "\n";
    write_file("pond.asc", header + depth.str());
    p << "OV_INIT_DEPTH pond.asc\n";
  }
  p << k.extra;
  write_file("r.prj", p.str());
}

// What one run moved, cm of water over the grid, and its console.
struct step_run_result {
  double infiltrated = 0.0;
  double drained = 0.0;
  std::string console;
};

// Runs the written case at 1 and 8 threads; both must end normally with the same summary.
bool run_step_both(const step_column_run& k, step_run_result& out) {
  std::string summaries[2];
  const int last = torva_test::compared_runs - 1;
  for (int r = 0; r <= last; ++r) {
    const command_result run =
        torva_test::run_with_threads("r.prj", torva_test::compared_thread_counts[r]);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    if (run.status != 0) return false;
    summaries[r] = read_file("s.out");
    out.console = run.out;
  }
  EXPECT_EQ(summaries[0].substr(summaries[0].find("EVENT")),
            summaries[last].substr(summaries[last].find("EVENT")));
  const double area = 4.0 * k.cell * k.cell;
  out.infiltrated =
      summary_number(summaries[last], "net vol infiltrated to soil (cu. m.):") / area * 100.0;
  out.drained = summary_number(summaries[last], "vol groundwater recharge (cu. m):") / area * 100.0;
  return true;
}

const std::string geometric_mean_note =
    "Note: RICHARDS_K_OPTION geometric (the default) on soil drier";

// Three layers of different soils in nodes of 1, 2 and 5 cm: a loam over a finer, slower layer
// over a sandier one; and one uniform soil in 1 cm nodes, wetter than half its saturation.
void layered_step_soil(reference_layer (&l)[3]) {
  l[0] = {3.0, 0.45, 0.05, 0.5, 20.0, 6.0, 1.0, 0.20};
  l[1] = {1.5, 0.40, 0.05, 0.3, 30.0, 6.0, 2.0, 0.22};
  l[2] = {2.0, 0.42, 0.04, 0.6, 15.0, 15.0, 5.0, 0.25};
}
void uniform_step_soil(reference_layer (&l)[3]) {
  const reference_layer s{1.5, 0.45, 0.05, 0.5, 20.0, 6.0, 1.0, 0.30};
  l[0] = l[1] = l[2] = s;
  l[2].thick = 15.0;
}

// Drainage of a column over four hours with the default cards, at TIMESTEP 300, 30 and 2.5 s,
// each within 1 % of the converged answer, from two kinds of rain:
// - 1 cm/h for two hours, below every layer's saturated conductivity: the surface never ponds,
//   and the converged answer is the implicit solver's (steps of 5 s; halving them to 2.5 s moves
//   it by less than 0.02 %), with the model's own node layout and geometric means;
// - 4 cm/h for two hours, which ponds on both soils and perches water over the slow layer: the
//   converged answer is the model's own at TIMESTEP 1 s with up to 50 Picard iterations.
// Three layers of different soils in nodes of 1, 2 and 5 cm (a loam over a finer, slower layer
// over a sandier one), and one uniform soil in 1 cm nodes. (With one Picard pass a sub-step, as
// RICHARDS_ITER_MAX 1 still asks, the layered column under the ponding rain drains 3.6 % less at
// 2.5 s; that was the default.) The layered
// column starts drier than half its saturation and its runs print the note on the geometric
// mean; the uniform one starts wetter and does not.
TEST(RichardsStepCase, LayeredAndUniformColumnsDrainAsTheConvergedSolutionAtAnyStep) {
  for (int soil = 0; soil < 2; ++soil) {
    for (double rain : {1.0, 4.0}) {
      SCOPED_TRACE(soil == 0 ? "layered" : "uniform");
      SCOPED_TRACE(rain);
      step_column_run k;
      if (soil == 0)
        layered_step_soil(k.layers);
      else
        uniform_step_soil(k.layers);
      k.rain_mm_h = 10.0 * rain;
      k.rain_minutes = 120.0;
      k.minutes = 240.0;
      double converged = 0.0;
      if (rain < 1.5) {
        const torva_test::reference_books reference =
            reference_column(k.layers, rain, 2.0, 0.0, 4.0, 5.0 / 3600.0, false);
        const torva_test::reference_books finer =
            reference_column(k.layers, rain, 2.0, 0.0, 4.0, 2.5 / 3600.0, false);
        ASSERT_NEAR(reference.infiltrated, 2.0 * rain, 1e-9);
        ASSERT_NEAR(finer.drained, reference.drained, 2e-4 * reference.drained);
        converged = reference.drained;
      } else {
        temp_dir dir;
        step_column_run c = k;
        c.step = 1.0;
        c.extra = "RICHARDS_ITER_MAX 50\n";
        write_step_run(c);
        step_run_result r;
        ASSERT_TRUE(run_step_both(c, r));
        converged = r.drained;
      }
      ASSERT_GT(converged, 0.1);
      for (double step : {300.0, 30.0, 2.5}) {
        SCOPED_TRACE(step);
        temp_dir dir;
        k.step = step;
        write_step_run(k);
        step_run_result r;
        ASSERT_TRUE(run_step_both(k, r));
        if (rain < 1.5) {
          EXPECT_NEAR(r.infiltrated, 2.0 * rain, 1e-4);
        }
        EXPECT_NEAR(r.drained, converged, 0.01 * converged);
        EXPECT_EQ(torva_test::contains(r.console, geometric_mean_note), soil == 0) << r.console;
      }
      if (soil == 0 && rain > 1.5) {
        // A single pass a sub-step, asked for, still runs, and loses drainage at the short step.
        temp_dir dir;
        k.step = 2.5;
        k.extra = "RICHARDS_ITER_MAX 1\n";
        write_step_run(k);
        step_run_result r;
        ASSERT_TRUE(run_step_both(k, r));
        EXPECT_LT(r.drained, 0.98 * converged);
      }
    }
  }
}

// Dry sand (Ks 11.78 cm/h, lambda 0.694, bubbling pressure 7.26 cm, porosity 0.437, residual
// 0.02, at 0.05) and dry loam (Ks 1.32 cm/h, lambda 0.252, 11.15 cm, 0.434, 0.027, at 0.10)
// under a pond of 5 cm: what each takes in by 4 minutes (sand) and by 15 and 60 minutes (loam)
// in nodes of 1 and 5 cm with the geometric mean (the default), the arithmetic mean with the
// default weight (the upper node's conductivity alone) and with RICHARDS_WEIGHT 0.5, as the table
// of docs/CARDS.md gives them to 0.01 cm. The table's converged figure is the implicit solver's
// in nodes of 0.05 cm; the test checks it against the solver in nodes of 0.25 cm (within 1 %).
// The even arithmetic mean in 1 cm nodes lies within 1 % of the solver in the same nodes and
// within 5 % of the converged figure; the geometric mean takes in less than either arithmetic
// mean, and its runs print the console line that names the arithmetic mean.
struct dry_pond_case {
  const char* row;  // the start of the table's row in docs/CARDS.md
  bool sand;
  double node;
  double minutes;
};

reference_layer dry_pond_soil(bool sand, double node) {
  return sand ? reference_layer{11.78, 0.437, 0.02, 0.694, 7.26, 10.0, node, 0.05}
              : reference_layer{1.32, 0.434, 0.027, 0.252, 11.15, 10.0, node, 0.10};
}

// The numbers of the docs/CARDS.md table row that starts with `row`.
std::vector<double> documented_pond_row(const std::string& row) {
  std::ifstream in(std::string(TORVA_SOURCE_DIR) + "/docs/CARDS.md");
  std::string line;
  std::vector<double> numbers;
  while (std::getline(in, line)) {
    if (line.rfind(row, 0) != 0) continue;
    std::istringstream cells(line.substr(row.size()));
    std::string cell;
    while (std::getline(cells, cell, '|')) {
      double x = 0.0;
      if (std::sscanf(cell.c_str(), "%lf", &x) == 1) numbers.push_back(x);
    }
    break;
  }
  return numbers;
}

// The pond's intake (cm) by the implicit solver in nodes of `node` cm, even arithmetic means.
double solver_pond_intake(const dry_pond_case& c, double node) {
  reference_layer layers[3];
  layers[0] = layers[1] = layers[2] = dry_pond_soil(c.sand, node);
  layers[2].thick = 30.0;
  const double dt_s = c.sand ? 1.0 : 2.0;
  return reference_column(layers, 0.0, 0.0, 5.0, c.minutes / 60.0, dt_s / 3600.0, true).infiltrated;
}

TEST(RichardsStepCase, PondsOnDrySoilTakeInWhatTheOptionsTableSays) {
  const dry_pond_case cases[] = {{"| dry sand, 4 min | 1 cm |", true, 1.0, 4.0},
                                 {"| dry sand, 4 min | 5 cm |", true, 5.0, 4.0},
                                 {"| dry loam, 15 min | 1 cm |", false, 1.0, 15.0},
                                 {"| dry loam, 15 min | 5 cm |", false, 5.0, 15.0},
                                 {"| dry loam, 60 min | 1 cm |", false, 1.0, 60.0},
                                 {"| dry loam, 60 min | 5 cm |", false, 5.0, 60.0}};
  const char* const options[] = {"", "RICHARDS_K_OPTION arithmetic\n",
                                 "RICHARDS_K_OPTION arithmetic\nRICHARDS_WEIGHT 0.5\n"};
  for (const dry_pond_case& c : cases) {
    SCOPED_TRACE(c.row);
    // The table's columns: geometric, arithmetic, arithmetic with weight 0.5, converged (cm).
    const std::vector<double> doc = documented_pond_row(c.row);
    ASSERT_EQ(doc.size(), 4u) << "no such row in docs/CARDS.md";
    const double converged = doc[3];
    EXPECT_NEAR(solver_pond_intake(c, 0.25), converged, 0.01 * converged);
    double taken[3] = {0.0, 0.0, 0.0};
    for (int option = 0; option < 3; ++option) {
      SCOPED_TRACE(options[option]);
      temp_dir dir;
      step_column_run k;
      k.layers[0] = k.layers[1] = k.layers[2] = dry_pond_soil(c.sand, c.node);
      k.layers[2].thick = 30.0;
      k.cell = 10000.0;    // the outlet's outflow is a trifle of the pond
      k.rain_mm_h = 1e-6;  // a trace for a minute: the run needs rain
      k.rain_minutes = 1.0;
      k.pond_m = 0.05;
      k.minutes = c.minutes;
      k.step = 5.0;
      k.extra = options[option];
      write_step_run(k);
      step_run_result r;
      ASSERT_TRUE(run_step_both(k, r));
      taken[option] = r.infiltrated;
      EXPECT_NEAR(r.infiltrated, doc[option], 0.006);
      EXPECT_EQ(torva_test::contains(r.console, geometric_mean_note), option == 0) << r.console;
    }
    EXPECT_LT(taken[0], taken[1]);
    EXPECT_LT(taken[0], taken[2]);
    if (c.node == 1.0) {
      const double same_nodes = solver_pond_intake(c, 1.0);
      EXPECT_NEAR(taken[2], same_nodes, 0.01 * same_nodes);
      EXPECT_NEAR(taken[2], converged, 0.05 * converged);
    }
  }
}

// An 8 cm pond for 60 minutes over a layered column of 10 cm of clay (Ks 0.06 cm/h, porosity
// 0.475, residual 0.09, lambda 0.165, bubbling pressure 37.3 cm, at 0.30) over 30 cm of sand
// (Ks 11.78 cm/h, 0.437, 0.02, 0.694, 7.26 cm, at 0.10), and the same soils the other way up,
// with the default cards at TIMESTEP 10: what the pond loses into the column in nodes of 2, 1 and
// 0.125 cm is what the node-size table of docs/CARDS.md gives (to 0.006 cm), its figure in nodes
// of 0.0625 cm lies within 1 % of the 0.125 cm one, and the coarser the nodes the less the
// geometric mean takes.
struct layered_pond_case {
  const char* row;  // the start of the table's row in docs/CARDS.md
  bool clay_on_top;
};

TEST(RichardsStepCase, LayeredColumnsUnderAPondTakeInWhatTheNodeSizeTableSays) {
  const reference_layer clay{0.06, 0.475, 0.09, 0.165, 37.3, 10.0, 1.0, 0.30};
  const reference_layer sand{11.78, 0.437, 0.02, 0.694, 7.26, 10.0, 1.0, 0.10};
  const layered_pond_case cases[] = {{"| clay over sand |", true}, {"| sand over clay |", false}};
  // The table's columns: nodes of 2, 1, 0.5, 0.25, 0.125 and 0.0625 cm; the runs take three.
  const struct {
    double node;
    int column;
  } runs[] = {{2.0, 0}, {1.0, 1}, {0.125, 4}};
  for (const layered_pond_case& c : cases) {
    SCOPED_TRACE(c.row);
    const std::vector<double> doc = documented_pond_row(c.row);
    ASSERT_EQ(doc.size(), 6u) << "no such row in docs/CARDS.md";
    EXPECT_NEAR(doc[5], doc[4], 0.01 * doc[4]);
    double taken[3] = {0.0, 0.0, 0.0};
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(runs[r].node);
      temp_dir dir;
      step_column_run k;
      k.layers[0] = c.clay_on_top ? clay : sand;
      k.layers[1] = k.layers[2] = c.clay_on_top ? sand : clay;
      k.layers[2].thick = 20.0;
      for (reference_layer& l : k.layers) l.node = runs[r].node;
      k.cell = 10000.0;    // the outlet's outflow is a trifle of the pond
      k.rain_mm_h = 1e-6;  // a trace for a minute: the run needs rain
      k.rain_minutes = 1.0;
      k.pond_m = 0.08;
      k.minutes = 60.0;
      k.step = 10.0;
      write_step_run(k);
      step_run_result result;
      ASSERT_TRUE(run_step_both(k, result));
      taken[r] = result.infiltrated;
      EXPECT_NEAR(result.infiltrated, doc[static_cast<std::size_t>(runs[r].column)], 0.006);
    }
    EXPECT_LT(taken[0], taken[1]);
    EXPECT_LT(taken[1], taken[2]);
  }
}

}  // namespace
