// One step of the overland sediment transport worked out by hand on a row of three cells: every
// face carries sediment from the suspension its giver held when the transport started, so what
// a cell receives does not move on in the same step, and a cell whose faces could carry more
// than it holds shares its whole suspension among them in proportion to their capacities.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/model_state.h"
#include "overland/overland_steps.h"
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

// The share of class k that stays in suspension over the step in a cell whose water leaves at
// q m3/s (depth x velocity = q / dx): exp(-dx w / (V h)).
double stays(const model_state& ms, int k, double q) {
  return std::exp(-dx * ms.transport.ov_sed->settling_vel[k] / (q / dx));
}

void expect_close(double got, double want, const char* what) {
  EXPECT_NEAR(got, want, 1e-11 * std::fabs(want) + 1e-22) << what;
}

// Water runs east along the row, 0.02 m3/s across every face, the ground falling 0.1 m a cell:
// every face carries its capacity C (the same for all three), each cell holding more. Cell 1
// holds only the fine class, cell 2 only the coarse one. Cell 2 gives C of its own coarse
// suspension and gets C of cell 1's fine one, which does not move on to cell 3 in this step;
// the outlet cell gives C of its own mix over the edge, and what it keeps settles by the
// settling law of its outflow, the water leaving over the edge: settling takes the outlet for
// a cell whose water runs, not for still water.
TEST(OverlandSedimentStep, EachFaceCarriesFromItsGiversSuspensionAtTheStart) {
  const double q = 0.02, a = 0.01, b = 0.02, c1 = 0.004, c2 = 0.012;
  const double suspended[4][classes + 1] = {{0, 0, 0}, {0, a, 0}, {0, 0, b}, {0, c1, c2}};
  auto ms = make_row({0.0, 100.2, 100.1, 100.0}, q, q, q, suspended);
  overland_sediment_step(*ms, dt);
  const ov_sediment_obj& s = *ms->transport.ov_sed;
  const double C = capacity(0.01, q);
  ASSERT_LT(C, 0.5 * c1 + 0.5 * c2);  // every cell holds more than a face carries
  const double cell1 = a - C, cell2_fine = C, cell2_coarse = b - C;
  expect_close(s.vol_sed[1][1][2], cell1 * stays(*ms, 1, q), "cell 1, fine");
  EXPECT_EQ(s.vol_sed[1][2][2], 0.0);
  expect_close(s.vol_sed[2][1][2], cell2_fine * stays(*ms, 1, q), "cell 2, fine");
  expect_close(s.vol_sed[2][2][2], cell2_coarse * stays(*ms, 2, q), "cell 2, coarse");
  // Cell 3 got only the coarse class from cell 2, and gave C of its own mix over the edge; what
  // it holds then settles as in any cell whose water leaves at q.
  const double share = C / (c1 + c2);
  expect_close(s.vol_sed[3][1][4], c1 * share, "out, fine");
  expect_close(s.vol_sed[3][2][4], c2 * share, "out, coarse");
  const double cell3_fine = c1 * (1.0 - share), cell3_coarse = c2 * (1.0 - share) + C;
  expect_close(s.vol_sed[3][1][2], cell3_fine * stays(*ms, 1, q), "cell 3, fine");
  expect_close(s.vol_sed[3][2][2], cell3_coarse * stays(*ms, 2, q), "cell 3, coarse");
  expect_close(s.vol_sed[3][1][3], cell3_fine * (1.0 - stays(*ms, 1, q)), "cell 3 settled, fine");
  expect_close(s.vol_sed[3][2][3], cell3_coarse * (1.0 - stays(*ms, 2, q)),
               "cell 3 settled, coarse");
  expect_close(s.outlet_volume, C, "outlet volume");
}

// The middle cell stands highest: its water leaves to the west at 0.01 m3/s and to the east at
// 0.03 m3/s, and its faces could carry more than the 0.001 m3 it holds. It gives all of it,
// shared between its two faces in proportion to their capacities, whichever face comes first in
// cell order. Cell 1, whose water goes nowhere, settles all it holds; cell 3 passes 0.03 m3/s
// over the edge and settles what it holds by the settling law of that outflow.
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
  expect_close(s.vol_sed[1][1][3], 0.002 + 0.4 * held * to_west, "cell 1 settled, fine");
  expect_close(s.vol_sed[1][2][3], 0.6 * held * to_west, "cell 1 settled, coarse");
  // Cell 3 keeps its own less what crosses the edge, plus the east share of cell 2's.
  const double C3 = capacity(0.01, q_east);
  ASSERT_LT(C3, c3);
  const double cell3_fine = 0.4 * held * to_east, cell3_coarse = c3 - C3 + 0.6 * held * to_east;
  expect_close(s.vol_sed[3][1][3], cell3_fine * (1.0 - stays(*ms, 1, q_east)),
               "cell 3 settled, fine");
  expect_close(s.vol_sed[3][2][3], cell3_coarse * (1.0 - stays(*ms, 2, q_east)),
               "cell 3 settled, coarse");
  expect_close(s.vol_sed[3][2][2], cell3_coarse * stays(*ms, 2, q_east), "cell 3, coarse");
  expect_close(s.vol_sed[3][2][4], C3, "out, coarse");
}

}  // namespace overland_sediment_tests
