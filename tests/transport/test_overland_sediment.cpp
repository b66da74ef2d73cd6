// One step of the overland sediment transport worked out by hand on a row of three cells: every
// face carries sediment from the suspension its giver held when the transport started, so what
// a cell receives does not move on in the same step, a cell whose faces could carry more than it
// holds shares its whole suspension among them in proportion to their capacities, and what a cell
// keeps settles over the step while what it is brought settles as its water crosses the cell. And
// the step on any thread count, through its plain path or its general one, with the explicit
// scheme's mean face discharges, leaves the same bits on a ragged grid whose water runs both ways.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "framework/core/process_info.h"
#include "framework/model_state.h"
#include "overland/overland_steps.h"
#include "support/test_support.h"
#include "transport/sediment_kernels.h"
#include "transport/sediment_lanes.h"
#include "transport/transport_steps.h"

namespace overland_sediment_tests {

constexpr int classes = 2;
constexpr double dx = 10.0, dt = 5.0, depth = 0.01, sed_k = 1.0;

// A row of three 10 m cells, 1 cm of water on each, the ground at elev[1..3]; cell 3 is the
// outlet, draining over its right edge (outlet slope 0.01). Two classes of quartz, 0.002 and
// 0.004 mm, whose settling in a step is small but not nothing. No rain, no loose deposit and a
// critical shear no flow reaches: nothing is detached, so the step only moves and settles.
// Capacity form 2, which depends on the face's slope and discharge alone.
std::unique_ptr<model_state> make_row(const double (&elev)[4], double flux_12, double flux_23,
                                      double outlet_q, const double (&suspended)[4][classes + 1]) {
  auto ms = std::make_unique<model_state>();
  ms->super_quiet = 1;
  ms->rows = 1;
  ms->cols = 3;
  alloc_2d_int_named(ms->index_map, 2, 4, "mask");
  for (int k = 1; k <= 3; ++k) ms->index_map[1][k] = k;
  ms->cell_count = 3;
  ms->gridsize = dx;
  overland_state& ov = ms->overland;
  alloc_1d_double(ms->cell_elev, 3, "elev");
  alloc_1d_double(ov.ov_depth, 3, "depth");
  alloc_1d_double(ov.rain_cell, 3, "rain");
  alloc_1d_double(ov.ov_flux_x, 3, "flux_x");
  alloc_1d_double(ov.ov_flux_y, 3, "flux_y");
  build_cell_connectivity(*ms);
  for (int c = 1; c <= 3; ++c) {
    ms->cell_elev[c] = elev[c];
    ov.ov_depth[c] = depth;
  }
  ov.ov_flux_x[1] = flux_12;
  ov.ov_flux_x[2] = flux_23;
  ms->outlet_cell = 3;
  ms->outlet_slope = 0.01;
  ms->outlet_q = outlet_q;
  transport_state& tr = ms->transport;
  tr.sediment.soil_erosion = 1;
  tr.sediment.sed_constituents = 1;
  tr.sediment.erosion_method = 2;
  tr.sediment.num_sed_classes = classes;
  tr.ov_sed = std::make_unique<ov_sediment_obj>();
  ov_sediment_obj& s = *tr.ov_sed;
  s.num_sed_classes = classes;
  bool ok = s.spec_grav.allocate(classes) && s.part_diam.allocate(classes) &&
            s.settling_vel.allocate(classes) && s.sed_class.allocate(classes) &&
            s.sand.allocate(classes) && s.trap_fraction.allocate(classes);
  for (raw_array1d<double>* a :
       {&s.splash_K, &s.detach_coef, &s.detach_exp, &s.detach_crit, &s.sed_K, &s.qsx, &s.qsy,
        &s.slope_x, &s.slope_y, &s.cell_discharge})
    ok = ok && a->allocate(3);
  ok = ok && s.channel_cells.allocate(3) && s.vol_sed.allocate(3, classes, 4) &&
       s.sed_fract.allocate(3, classes, 4) && s.sed_vol_eroded.allocate(3, classes) &&
       s.sed_vol_deposited.allocate(3, classes) && s.ov_qsvol.allocate(3, classes) &&
       sed_water_pass_allocate(s, 3, classes);
  EXPECT_TRUE(ok);
  const double diam[classes + 1] = {0.0, 0.002, 0.004};
  for (int k = 1; k <= classes; ++k) {
    s.spec_grav[k] = 2.65;
    s.part_diam[k] = diam[k];
    s.settling_vel[k] = settling_velocity(2.65, diam[k], kinematic_viscosity(20.0));
    s.sed_class[k] = k;
  }
  for (int c = 1; c <= 3; ++c) {
    s.sed_K[c] = sed_k;
    s.detach_crit[c] = 1e9;
    for (int k = 1; k <= classes; ++k) {
      s.sed_fract[c][k][1] = 0.5;
      s.vol_sed[c][k][2] = suspended[c][k];
    }
  }
  return ms;
}

// Capacity form 2 of a face of slope S carrying q m3/s over the step.
double capacity(double slope, double q) {
  return 1.7e8 * std::pow(slope, 1.6667) * std::pow(q / dx, 2.035) * sed_k * dt * dx / 2645.23;
}

// The share of class k that stays in suspension of what the water brings into a cell whose water
// leaves at q m3/s (depth x velocity = q / dx): exp(-dx w / (V h)), over the time the water takes
// to cross the cell.
double stays(const model_state& ms, int k, double q) {
  return std::exp(-dx * ms.transport.ov_sed->settling_vel[k] / (q / dx));
}

// The share of class k that stays in suspension of what a cell keeps through the step:
// exp(-w dt / h), a grain falling w dt through the depth.
double kept_stays(const model_state& ms, int k) {
  return std::exp(-ms.transport.ov_sed->settling_vel[k] * dt / depth);
}

void expect_close(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, 1e-11 * std::fabs(want) + 1e-22) << what;
}

// Water runs east along the row, 0.02 m3/s across every face, the ground falling 0.1 m a cell:
// every face carries its capacity C (the same for all three), each cell holding more. Cell 1
// holds only the fine class, cell 2 only the coarse one. Cell 2 gives C of its own coarse
// suspension and gets C of cell 1's fine one, which does not move on to cell 3 in this step;
// the outlet cell gives C of its own mix over the edge. What a cell kept of its own suspension
// settles over the step, w dt through its depth; what its neighbour's water brought in settles by
// the settling law of its outflow while that water crosses it (at the outlet the water leaving
// over the edge: settling takes the outlet for a cell whose water runs, not for still water).
TEST(OverlandSedimentStep, EachFaceCarriesFromItsGiversSuspensionAtTheStart) {
  const double q = 0.02, a = 0.01, b = 0.02, c1 = 0.004, c2 = 0.012;
  const double suspended[4][classes + 1] = {{0, 0, 0}, {0, a, 0}, {0, 0, b}, {0, c1, c2}};
  auto ms = make_row({0.0, 100.2, 100.1, 100.0}, q, q, q, suspended);
  overland_sediment_step(*ms, dt);
  const ov_sediment_obj& s = *ms->transport.ov_sed;
  const double C = capacity(0.01, q);
  ASSERT_LT(C, 0.5 * c1 + 0.5 * c2);  // every cell holds more than a face carries
  const double cell1 = a - C, cell2_fine = C, cell2_coarse = b - C;
  expect_close(s.vol_sed[1][1][2], cell1 * kept_stays(*ms, 1), "cell 1, fine");
  EXPECT_EQ(s.vol_sed[1][2][2], 0.0);
  expect_close(s.vol_sed[2][1][2], cell2_fine * stays(*ms, 1, q), "cell 2, fine");
  expect_close(s.vol_sed[2][2][2], cell2_coarse * kept_stays(*ms, 2), "cell 2, coarse");
  // Cell 3 got only the coarse class from cell 2, and gave C of its own mix over the edge; what
  // it holds then settles as in any cell whose water leaves at q.
  const double share = C / (c1 + c2);
  expect_close(s.vol_sed[3][1][4], c1 * share, "out, fine");
  expect_close(s.vol_sed[3][2][4], c2 * share, "out, coarse");
  const double cell3_fine = c1 * (1.0 - share), cell3_kept = c2 * (1.0 - share);
  expect_close(s.vol_sed[3][1][2], cell3_fine * kept_stays(*ms, 1), "cell 3, fine");
  expect_close(s.vol_sed[3][2][2], cell3_kept * kept_stays(*ms, 2) + C * stays(*ms, 2, q),
               "cell 3, coarse");
  expect_close(s.vol_sed[3][1][3], cell3_fine * (1.0 - kept_stays(*ms, 1)), "cell 3 settled, fine");
  expect_close(s.vol_sed[3][2][3],
               cell3_kept * (1.0 - kept_stays(*ms, 2)) + C * (1.0 - stays(*ms, 2, q)),
               "cell 3 settled, coarse");
  expect_close(s.outlet_volume, C, "outlet volume");
}

// The middle cell stands highest: its water leaves to the west at 0.01 m3/s and to the east at
// 0.03 m3/s, and its faces could carry more than the 0.001 m3 it holds. It gives all of it,
// shared between its two faces in proportion to their capacities, whichever face comes first in
// cell order. Cell 1, whose water goes nowhere, settles all it is brought and, of its own
// suspension, what falls through its depth over the step; cell 3 passes 0.03 m3/s over the edge
// and settles what it is brought by the settling law of that outflow.
TEST(OverlandSedimentStep, ACellWhoseFacesCouldCarryMoreSharesItsWholeSuspension) {
  const double q_west = 0.01, q_east = 0.03, held = 0.001, c3 = 0.05;
  const double suspended[4][classes + 1] = {
      {0, 0, 0}, {0, 0.002, 0.0}, {0, 0.4 * held, 0.6 * held}, {0, 0.0, c3}};
  auto ms = make_row({0.0, 100.1, 100.2, 100.15}, -q_west, q_east, q_east, suspended);
  overland_sediment_step(*ms, dt);
  const ov_sediment_obj& s = *ms->transport.ov_sed;
  const double west = capacity(0.01, q_west), east = capacity(0.005, q_east);
  ASSERT_GT(west + east, held);
  const double to_west = west / (west + east), to_east = east / (west + east);
  EXPECT_EQ(s.vol_sed[2][1][2], 0.0);
  EXPECT_EQ(s.vol_sed[2][2][2], 0.0);
  expect_close(s.vol_sed[1][1][3], 0.002 * (1.0 - kept_stays(*ms, 1)) + 0.4 * held * to_west,
               "cell 1 settled, fine");
  expect_close(s.vol_sed[1][2][3], 0.6 * held * to_west, "cell 1 settled, coarse");
  // Cell 3 keeps its own less what crosses the edge, plus the east share of cell 2's.
  const double C3 = capacity(0.01, q_east);
  ASSERT_LT(C3, c3);
  const double cell3_fine = 0.4 * held * to_east, cell3_kept = c3 - C3,
               cell3_brought = 0.6 * held * to_east;
  expect_close(s.vol_sed[3][1][3], cell3_fine * (1.0 - stays(*ms, 1, q_east)),
               "cell 3 settled, fine");
  expect_close(
      s.vol_sed[3][2][3],
      cell3_kept * (1.0 - kept_stays(*ms, 2)) + cell3_brought * (1.0 - stays(*ms, 2, q_east)),
      "cell 3 settled, coarse");
  expect_close(s.vol_sed[3][2][2],
               cell3_kept * kept_stays(*ms, 2) + cell3_brought * stays(*ms, 2, q_east),
               "cell 3, coarse");
  expect_close(s.vol_sed[3][2][4], C3, "out, coarse");
}

}  // namespace overland_sediment_tests

namespace overland_sediment_team_tests {

constexpr int grid_rows = 23;
constexpr int grid_cols = 29;
constexpr int watershed_classes = 3;

// A ragged watershed: the corners and a hole are outside, so rows start and end at different
// columns and some cells have no neighbour on a side.
bool inside(int r, int k) {
  if (r + k < 6 || (grid_rows - r) + (grid_cols - k) < 4) return false;
  if (r >= 9 && r <= 12 && k >= 11 && k <= 15) return false;
  return !(k > 20 && r < 5);
}

void number_cells(model_state& ms) {
  ms.rows = grid_rows;
  ms.cols = grid_cols;
  alloc_2d_int_named(ms.index_map, grid_rows + 1, grid_cols + 1, "mask");
  int n = 0;
  for (int r = 1; r <= grid_rows; ++r)
    for (int k = 1; k <= grid_cols; ++k) ms.index_map[r][k] = inside(r, k) ? ++n : 0;
  ms.cell_count = n;
}

// The grid with water on every cell, face discharges of both signs, rain, and three
// watershed_classes of sediment partly in suspension and partly loose (drawn from a fixed seed, the
// same every time). With flux_map the step also keeps the flux of every class out of every cell.
// With bare_cells every fifth cell holds no soil, no sediment and no rain: such a cell has nothing
// to give until a neighbour hands it some, and its moving material is described by its empty soil
// fractions.
std::unique_ptr<model_state> make_watershed(int method, bool class_logs, bool flux_map = true,
                                            bool bare_cells = false) {
  auto ms = std::make_unique<model_state>();
  ms->super_quiet = 1;
  number_cells(*ms);
  const int n = ms->cell_count;
  ms->gridsize = 10.0;
  overland_state& ov = ms->overland;
  alloc_1d_double(ms->cell_elev, n, "elev");
  alloc_1d_double(ov.ov_depth, n, "depth");
  alloc_1d_double(ov.rain_cell, n, "rain");
  alloc_1d_double(ov.ov_flux_x, n, "flux_x");
  alloc_1d_double(ov.ov_flux_y, n, "flux_y");
  build_cell_connectivity(*ms);
  std::mt19937 draw(20261210u);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int r = 1; r <= grid_rows; ++r)
    for (int k = 1; k <= grid_cols; ++k) {
      const int c = ms->index_map[r][k];
      if (c == 0) continue;
      ms->cell_elev[c] = 100.0 - 0.02 * k - 0.03 * r + 0.05 * unit(draw);
      ov.ov_depth[c] = 0.002 + 0.03 * unit(draw);
      // Rain of a few gauges: neighbouring cells often share an intensity, and some get none.
      const double gauges[] = {0.0, 8.0, 35.0, 35.0, 72.0, 130.0};
      ov.rain_cell[c] = gauges[static_cast<int>(6.0 * unit(draw)) % 6];
      // Mostly down to the south-east, a third of the faces against it.
      const double sign_x = unit(draw) < 0.33 ? -1.0 : 1.0, sign_y = unit(draw) < 0.33 ? -1.0 : 1.0;
      ov.ov_flux_x[c] = ov.rightcon[c] != 0 ? sign_x * (0.001 + 0.05 * unit(draw)) : 0.0;
      ov.ov_flux_y[c] = ov.belowcon[c] != 0 ? sign_y * (0.001 + 0.05 * unit(draw)) : 0.0;
    }
  // The outlet is the last cell of the last row, with no right neighbour: it drains to the right.
  ms->outlet_cell = n;
  ms->outlet_slope = 0.01;
  ms->outlet_q = 0.04;

  transport_state& tr = ms->transport;
  tr.sediment.soil_erosion = 1;
  tr.sediment.sed_constituents = 1;
  tr.sediment.erosion_method = method;
  tr.sediment.num_sed_classes = watershed_classes;
  tr.ov_sed = std::make_unique<ov_sediment_obj>();
  ov_sediment_obj& s = *tr.ov_sed;
  s.num_sed_classes = watershed_classes;
  bool ok = s.spec_grav.allocate(watershed_classes) && s.part_diam.allocate(watershed_classes) &&
            s.settling_vel.allocate(watershed_classes) && s.sed_class.allocate(watershed_classes) &&
            s.sand.allocate(watershed_classes) && s.trap_fraction.allocate(watershed_classes);
  for (raw_array1d<double>* a :
       {&s.splash_K, &s.detach_coef, &s.detach_exp, &s.detach_crit, &s.sed_K, &s.qsx, &s.qsy,
        &s.slope_x, &s.slope_y, &s.cell_discharge})
    ok = ok && a->allocate(n);
  ok = ok && s.channel_cells.allocate(n) && s.vol_sed.allocate(n, watershed_classes, 4) &&
       s.sed_fract.allocate(n, watershed_classes, 4) &&
       s.sed_vol_eroded.allocate(n, watershed_classes) &&
       s.sed_vol_deposited.allocate(n, watershed_classes) &&
       s.ov_qsvol.allocate(n, watershed_classes) &&
       (!flux_map || s.ov_qsmax.allocate(n, watershed_classes)) &&
       sed_water_pass_allocate(s, n, watershed_classes);
  EXPECT_TRUE(ok);
  const double nu = kinematic_viscosity(15.0);
  const double diam[watershed_classes + 1] = {0.0, 0.008, 0.06, 0.4};
  for (int k = 1; k <= watershed_classes; ++k) {
    s.spec_grav[k] = 2.65;
    s.part_diam[k] = diam[k];
    s.settling_vel[k] = settling_velocity(2.65, diam[k], nu);
    s.sed_class[k] = k;
  }
  if (class_logs) {
    EXPECT_TRUE(s.class_log_diam.allocate(watershed_classes) &&
                s.class_log_step.allocate(watershed_classes));
    sediment_class_logs(watershed_classes, s.part_diam.data(), s.class_log_diam.data(),
                        s.class_log_step.data());
  }
  for (int c = 1; c <= n; ++c) {
    s.sed_K[c] = 0.5 + unit(draw);
    s.channel_cells[c] = c % 17 == 0;
    const double a = unit(draw), b = unit(draw) * (1.0 - a);
    const double soil[watershed_classes + 1] = {0.0, a, b, 1.0 - a - b};
    for (int k = 1; k <= watershed_classes; ++k) {
      s.sed_fract[c][k][1] = soil[k];
      s.vol_sed[c][k][2] = 1e-4 * unit(draw);
      s.vol_sed[c][k][3] = unit(draw) < 0.5 ? 2e-4 * unit(draw) : 0.0;
    }
    if (bare_cells && c % 5 == 2) {
      ov.rain_cell[c] = 0.0;
      for (int k = 1; k <= watershed_classes; ++k)
        s.sed_fract[c][k][1] = s.vol_sed[c][k][2] = s.vol_sed[c][k][3] = 0.0;
    }
  }
  return ms;
}

// Index of the first element at which the two blocks differ in any bit, -1 when none does.
long first_difference(const double* a, const double* b, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (std::memcmp(a + i, b + i, sizeof(double)) != 0) return static_cast<long>(i);
  return -1;
}

// Expects the two steps to have left every class's volumes and shares, the faces' capacities,
// the run's net deposits and the volume out of the grid in the same bits.
void expect_same_moves(ov_sediment_obj& a, ov_sediment_obj& b) {
  EXPECT_EQ(first_difference(a.vol_sed.data(), b.vol_sed.data(), a.vol_sed.element_count()), -1);
  EXPECT_EQ(first_difference(a.sed_fract.data(), b.sed_fract.data(), a.sed_fract.element_count()),
            -1);
  EXPECT_EQ(first_difference(a.qsx.data(), b.qsx.data(), a.qsx.element_count()), -1);
  EXPECT_EQ(first_difference(a.qsy.data(), b.qsy.data(), a.qsy.element_count()), -1);
  EXPECT_EQ(first_difference(a.ov_qsvol.data(), b.ov_qsvol.data(), a.ov_qsvol.element_count()), -1);
  EXPECT_EQ(std::memcmp(&a.outlet_volume, &b.outlet_volume, sizeof(double)), 0)
      << a.outlet_volume << " and " << b.outlet_volume;
}

// The step on one thread, whose class logarithms are worked out at every use, and on teams of
// three and eight threads sharing even this small grid, with the logarithms worked out once: the
// same bits.
TEST(OverlandSedimentStep, AnyTeamGivesTheBitsOfOneThread) {
  torva_test::process_state_guard process_state;  // thread count and share are given back
  const long long share = process_info.cells_per_thread;
  process_info.cells_per_thread = 1;  // even this small grid is shared by every thread
  struct run_case {
    const char* what;
    int threads;
  };
  const run_case runs[] = {
      {"one thread, the logarithms worked out once", 1},
      {"three threads", 3},
      {"eight threads", 8},
  };
  for (int method = 1; method <= 6; ++method) {
    SCOPED_TRACE(testing::Message() << "capacity form " << method);
    constexpr int steps = 3;
    auto single = make_watershed(method, false);
    ov_sediment_obj& a = *single->transport.ov_sed;
    omp_set_num_threads(1);
    for (int s = 0; s < steps; ++s) overland_sediment_step(*single, 2.0);
    // Sediment crossed faces both ways and left the grid: the comparison below has work to see.
    double carried = 0.0;
    for (int c = 1; c <= single->cell_count; ++c) carried += a.qsx[c] + a.qsy[c];
    ASSERT_GT(carried, 0.0);
    ASSERT_GT(a.vol_sed[single->outlet_cell][0][4], 0.0);
    for (const run_case& run : runs) {
      SCOPED_TRACE(run.what);
      auto shared = make_watershed(method, true);
      ov_sediment_obj& b = *shared->transport.ov_sed;
      omp_set_num_threads(run.threads);
      for (int s = 0; s < steps; ++s) overland_sediment_step(*shared, 2.0);
      expect_same_moves(a, b);
      EXPECT_EQ(first_difference(a.ov_qsmax.data(), b.ov_qsmax.data(), a.ov_qsmax.element_count()),
                -1);
    }
  }
  process_info.cells_per_thread = share;
}

// The explicit overland scheme can cut a step into sub-steps and leaves its faces with the last
// sub-step's discharges; when it has summed each face's water over the step, the sediment moves
// with that water. A step whose faces hold a last sub-step far from the step's mean (three times
// it, or turned round) but whose mean is ready leaves the same bits as a step whose faces carried
// the mean all along; a step whose mean is not ready (the other schemes, whose faces hold their
// own mean) moves with the faces' discharges and never reads stale sums.
TEST(OverlandSedimentStep, TheExplicitSchemesStepMovesSedimentWithTheMeanWaterOfItsFaces) {
  torva_test::process_state_guard process_state;
  omp_set_num_threads(1);
  struct face_case {
    const char* what;
    double last_share;  // the last sub-step's discharge as a multiple of the face's mean
    bool mean_ready;
  };
  const face_case cases[] = {
      {"last sub-step three times the mean", 3.0, true},
      {"last sub-step turned round", -1.0, true},
      {"no mean of the step: the faces' own discharges", 1.0, false},
  };
  for (int method = 1; method <= 6; ++method) {
    SCOPED_TRACE(testing::Message() << "capacity form " << method);
    constexpr int steps = 3;
    auto reference = make_watershed(method, false);
    ov_sediment_obj& a = *reference->transport.ov_sed;
    for (int s = 0; s < steps; ++s) overland_sediment_step(*reference, 2.0);
    for (const face_case& fc : cases) {
      SCOPED_TRACE(fc.what);
      auto cut = make_watershed(method, false);
      overland_state& ov = cut->overland;
      const int n = cut->cell_count;
      ASSERT_TRUE(ov.ovx_mean_flux_x.allocate(n) && ov.ovx_mean_flux_y.allocate(n));
      for (int c = 1; c <= n; ++c) {
        const double mean_x = ov.ov_flux_x[c], mean_y = ov.ov_flux_y[c];
        // Without a ready mean the sums are stale leftovers of another step.
        ov.ovx_mean_flux_x[c] = fc.mean_ready ? mean_x : 5.0 * mean_x + 0.01;
        ov.ovx_mean_flux_y[c] = fc.mean_ready ? mean_y : -2.0 * mean_y;
        ov.ov_flux_x[c] = fc.last_share * mean_x;
        ov.ov_flux_y[c] = fc.last_share * mean_y;
      }
      ov.explicit_mean_ready = fc.mean_ready ? 1 : 0;
      for (int s = 0; s < steps; ++s) overland_sediment_step(*cut, 2.0);
      ov_sediment_obj& b = *cut->transport.ov_sed;
      EXPECT_EQ(first_difference(a.vol_sed.data(), b.vol_sed.data(), a.vol_sed.element_count()),
                -1);
      EXPECT_EQ(first_difference(a.qsx.data(), b.qsx.data(), a.qsx.element_count()), -1);
      EXPECT_EQ(first_difference(a.qsy.data(), b.qsy.data(), a.qsy.element_count()), -1);
      EXPECT_EQ(std::memcmp(&a.outlet_volume, &b.outlet_volume, sizeof(double)), 0)
          << a.outlet_volume << " and " << b.outlet_volume;
    }
  }
}

// A run without lakes, bound constituents or flux and concentration maps takes the step's plain
// path, which reaches the cells' rows without the blocks' pointer tables; with the flux map the
// same watershed takes the general path. Every capacity form, on one thread and on eight, leaves
// the general path's bits in the volumes, compositions, capacities, run deposits, net deposit map,
// adjusted ground and outlet volume; so does the watershed with bare cells, whose givers may hold
// no suspension when they move.
TEST(OverlandSedimentStep, ThePlainPathGivesTheBitsOfTheGeneralPath) {
  torva_test::process_state_guard process_state;
  const long long share = process_info.cells_per_thread;
  process_info.cells_per_thread = 1;
  auto prepare = [](model_state& ms) {
    ms.transport.sediment.adjust_elev = 1;
    ASSERT_TRUE(ms.transport.ov_sed->ov_net_sed.allocate(ms.cell_count));
  };
  for (int method = 1; method <= 6; ++method)
    for (bool bare : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "capacity form " << method << (bare ? ", bare cells" : ""));
      constexpr int steps = 3;
      auto general = make_watershed(method, true, true, bare);
      prepare(*general);
      ov_sediment_obj& a = *general->transport.ov_sed;
      omp_set_num_threads(1);
      for (int s = 0; s < steps; ++s) overland_sediment_step(*general, 2.0);
      ASSERT_GT(a.vol_sed[general->outlet_cell][0][4], 0.0);
      for (int threads : {1, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        auto plain = make_watershed(method, true, false, bare);
        prepare(*plain);
        ov_sediment_obj& b = *plain->transport.ov_sed;
        omp_set_num_threads(threads);
        for (int s = 0; s < steps; ++s) overland_sediment_step(*plain, 2.0);
        expect_same_moves(a, b);
        EXPECT_EQ(first_difference(a.ov_net_sed.data(), b.ov_net_sed.data(),
                                   a.ov_net_sed.element_count()),
                  -1);
        EXPECT_EQ(first_difference(general->cell_elev.data(), plain->cell_elev.data(),
                                   general->cell_elev.element_count()),
                  -1);
      }
    }
  process_info.cells_per_thread = share;
}

}  // namespace overland_sediment_team_tests
