// One hour of the Sacramento basin worked by hand from a stated state: baseflow from the lower
// free stores, percolation by the lower zone's deficit raised to its exponent REXP, interflow
// from what percolation leaves of the upper free water, and the percolated water shared between
// the lower stores. The hand figures are written out below, independent of the model's code.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/model_state.h"
#include "subsurface/sacramento/sacramento.h"

namespace {

TEST(SacramentoHour, PercolationFollowsTheLowerZonesDeficitToThePowerRexp) {
  // The basin: capacities (mm) and rates (per hour).
  sac_basin_params p;
  p.uztwm = 50.0, p.uzfwm = 40.0, p.uzk = 0.3, p.zperc = 10.0, p.rexp = 2.0;
  p.lztwm = 100.0, p.lzfsm = 30.0, p.lzfpm = 200.0, p.lzsk = 0.05, p.lzpk = 0.01;
  p.pfree = 0.2, p.saved = 0.0;
  p.pbase = p.lzfsm * p.lzsk + p.lzfpm * p.lzpk;  // 1.5 + 2.0 = 3.5 mm
  // The state at the hour's start: the tension stores full, 4 mm of upper free water, a lower
  // zone of 100 + 3 + 100 mm.
  p.uztwc = 50.0, p.uzfwc = 4.0, p.lztwc = 100.0, p.lzfsc = 3.0, p.lzfpc = 100.0;

  // By hand, no rain and no demand:
  //   no evaporation; the upper stores stay apart (free 4/40 = 0.1 is below tension 50/50 = 1);
  //   no lower tension resupply (203/330 = 0.615 is below 100/100 = 1);
  //   one increment: (0 + 4)/5 + 1.00001 = 1.80001, rounded down.
  //   baseflow: 100 x 0.01 = 1.0 from the primary store, 3 x 0.05 = 0.15 from the
  //     supplementary: 1.15 mm; the stores keep 99 and 2.85 mm.
  //   deficit: 1 - (100 + 2.85 + 99)/330 = 128.15/330 = 0.3883333
  //   percolation: 3.5 x 4/40 x (1 + 10 x 0.3883333^2) = 0.35 x (1 + 1.5080278) = 0.8778097 mm
  //     (with the deficit not raised to REXP: 0.35 x 4.8833333 = 1.7091667 mm)
  //   upper free water: 4 - 0.8778097 = 3.1221903; interflow 0.3 x 3.1221903 = 0.9366571 mm,
  //     leaving 2.1855332 mm.
  //   the lower tension store is full: all the percolation goes to the free stores, the primary
  //     taking 2 x 200/230 x 0.505/(0.505 + 0.905) = 0.6228801 of it (deficits 1 - 99/200 and
  //     1 - 2.85/30): 0.5467702 mm to 99.5467702, 0.3310396 mm to 3.1810396.
  const double deficit = 128.15 / 330.0;
  const double perc = 0.35 * (1.0 + 10.0 * deficit * deficit);
  ASSERT_NEAR(perc, 0.8778097, 1e-7);
  const double free_left = 4.0 - perc;
  const double interflow = 0.3 * free_left;
  ASSERT_NEAR(interflow, 0.9366571, 1e-7);
  const double primary_share = 2.0 * 200.0 / 230.0 * 0.505 / (0.505 + 0.905);
  ASSERT_NEAR(primary_share, 0.6228801, 1e-7);

  double et = 0.0;
  const sac_phase_result r = sac_land_phase(p, et, 0.0);
  EXPECT_EQ(r.increments, 1);
  EXPECT_DOUBLE_EQ(et, 0.0);
  EXPECT_NEAR(r.baseflow, 1.15, 1e-12);
  EXPECT_NEAR(r.interflow, interflow, 1e-12);
  EXPECT_NEAR(r.surface, 0.0, 1e-12);
  EXPECT_NEAR(r.total, 1.15 + interflow, 1e-12);
  EXPECT_NEAR(p.uztwc, 50.0, 1e-12);
  EXPECT_NEAR(p.uzfwc, free_left - interflow, 1e-12);
  EXPECT_NEAR(p.lztwc, 100.0, 1e-12);
  EXPECT_NEAR(p.lzfpc, 99.0 + perc * primary_share, 1e-12);
  EXPECT_NEAR(p.lzfsc, 2.85 + perc * (1.0 - primary_share), 1e-12);
  EXPECT_NEAR(p.residual, 0.0, 1e-12);
}

}  // namespace
