// Kernels of the dissolved-constituent steps: the pro-rating of a gathered mass to the step, the
// soil's dissolved fraction, a cell's process terms with their limits, the advection-dispersion
// passes against hand-computed fluxes and their conservation on a closed grid, and the hand-off
// of a drying cell's mass with its booking, the dilution of a cell by clean point-source water,
// the vector pass kernels against the scalar ones, bit for bit, on every instruction set, and
// the layered soil's carrier layers and one cell's soil column over a step by hand, and the
// passes' blocked sweep against whole-grid sweeps of the scalar kernels on teams of any size.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "atmosphere/rainfall.h"
#include "support/vector_target_loop.h"
#include "transport/contaminants/contam_kernels.h"
#include "transport/contaminants/contam_pass_lanes.h"

namespace {

TEST(ContamKernels, ProratingAppliesTheStepsShareOnlyWhenTheProcessRanLonger) {
  struct row {
    double dt, elapsed, m, expected;
  };
  const row rows[] = {
      {10.0, 100.0, 50.0, 5.0},   // a tenth of a ten-times longer interval
      {10.0, 10.4, 50.0, 50.0},   // within half a second: whole
      {10.0, 10.6, 53.0, 50.0},   // beyond it: pro-rated
      {10.0, 5.0, 50.0, 50.0},    // a shorter interval: whole
      {10.0, 100.0, -20.0, -2.0}  // losses alike
  };
  for (const row& r : rows)
    EXPECT_DOUBLE_EQ(prorate_to_step(r.dt, r.elapsed, r.m), r.expected) << r.elapsed;
}

TEST(ContamKernels, DissolvedFractionFollowsTheLinearPartitioning) {
  // Kd 0: all of it in solution whatever the water content (never more than all of it);
  // theta 1: all of it whatever Kd.
  EXPECT_DOUBLE_EQ(soil_dissolved_fraction(0.25, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(soil_dissolved_fraction(1.0, 37.0), 1.0);
  // A dry layer has no pore water to dissolve anything in, with or without sorption.
  EXPECT_EQ(soil_dissolved_fraction(0.0, 0.0), 0.0);
  EXPECT_EQ(soil_dissolved_fraction(0.0, 2.0), 0.0);
  // theta 0.4, Kd 2 L/kg: 0.4 / (0.4 + 0.6 x 2 x 2.65) = 0.4 / 3.58 in the water, the rest on
  // the solids.
  EXPECT_NEAR(soil_dissolved_fraction(0.4, 2.0), 0.4 / 3.58, 1e-15);
}

TEST(ContamKernels, ACellTermNeverTakesMoreThanTheCellHolds) {
  // A loss within the mass: applied whole and the accumulator emptied.
  double m = 10.0, acc = 4.0;
  EXPECT_DOUBLE_EQ(apply_cell_term(m, acc, 10.0, 10.0, -1.0), 4.0);
  EXPECT_DOUBLE_EQ(m, 6.0);
  EXPECT_DOUBLE_EQ(acc, 0.0);
  // A loss beyond it: takes exactly the mass and empties the accumulator.
  m = 3.0;
  acc = 5.0;
  EXPECT_DOUBLE_EQ(apply_cell_term(m, acc, 10.0, 10.0, -1.0), 3.0);
  EXPECT_DOUBLE_EQ(m, 0.0);
  EXPECT_DOUBLE_EQ(acc, 0.0);
  // Gathered over four steps: a quarter now, the rest kept.
  m = 1.0;
  acc = 8.0;
  EXPECT_DOUBLE_EQ(apply_cell_term(m, acc, 10.0, 40.0, 1.0), 2.0);
  EXPECT_DOUBLE_EQ(m, 3.0);
  EXPECT_DOUBLE_EQ(acc, 6.0);
  // A negative source (water to soil) larger than the mass takes the mass.
  m = 2.0;
  acc = -5.0;
  EXPECT_DOUBLE_EQ(apply_cell_term(m, acc, 10.0, 10.0, 1.0), -2.0);
  EXPECT_DOUBLE_EQ(m, 0.0);
  EXPECT_DOUBLE_EQ(acc, 0.0);
  // Amounts of at most 1e-16 are left alone.
  m = 1.0;
  acc = 1e-17;
  EXPECT_EQ(apply_cell_term(m, acc, 10.0, 10.0, -1.0), 0.0);
  EXPECT_EQ(acc, 1e-17);
}

// A grid of rows x cols cells numbered row by row, with its neighbour arrays and work arrays.
struct small_grid {
  int rows, cols, n;
  std::vector<int> above, below, left, right;
  std::vector<double> depth, flux_x, flux_y, disp, source, mass, conc;
  std::vector<double> face, face_corr, pred_conc;
  small_grid(int r, int c) : rows(r), cols(c), n(r * c) {
    for (std::vector<int>* a : {&above, &below, &left, &right}) a->assign(n + 1, 0);
    for (std::vector<double>* a :
         {&depth, &flux_x, &flux_y, &disp, &source, &mass, &conc, &face, &face_corr, &pred_conc})
      a->assign(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) {
      const int row = (i - 1) / cols, col = (i - 1) % cols;
      if (row > 0) above[i] = i - cols;
      if (row < rows - 1) below[i] = i + cols;
      if (col > 0) left[i] = i - 1;
      if (col < cols - 1) right[i] = i + 1;
    }
  }
  ov_constit_view view(double dt, double area, int sweep) {
    ov_constit_view v;
    v.cell_count = n;
    v.dt = dt;
    v.area = area;
    v.abovecon = above.data();
    v.belowcon = below.data();
    v.leftcon = left.data();
    v.rightcon = right.data();
    v.depth = depth.data();
    v.flux_x = flux_x.data();
    v.flux_y = flux_y.data();
    v.disp = disp.data();
    v.source = source.data();
    v.mass = mass.data();
    v.conc = conc.data();
    v.face = face.data();
    v.sweep = sweep;
    return v;
  }
  double total() const { return std::accumulate(mass.begin() + 1, mass.end(), 0.0); }
};

// Two cells side by side, 0.1 m deep on 100 m2, 0.1 m3/s flowing from the left one to the
// right one, no dispersion, a step of 10 s. The predictor moves q dt C1 = 1 m3 x 1 g/m3 = 1 g
// of the left cell's 10 g; the corrector's flux takes the predicted concentration 0.9,
// so the face carries the mean (1 + 0.9) / 2 = 0.95 g.
TEST(ContamKernels, AdvectionTakesTheMeanOfThePredictedAndCorrectedFlux) {
  for (int sweep : {1, 2}) {
    small_grid g(1, 2);
    g.depth[1] = g.depth[2] = 0.1;
    g.flux_x[1] = 0.1;
    g.mass[1] = 10.0;
    g.conc[1] = 1.0;
    const double restored = ov_constit_flux(g.view(10.0, 100.0, sweep));
    EXPECT_EQ(restored, 0.0);
    EXPECT_NEAR(g.mass[1], 9.05, 1e-13) << sweep;
    EXPECT_NEAR(g.mass[2], 0.95, 1e-13) << sweep;
    EXPECT_NEAR(g.conc[2], 0.095, 1e-14) << sweep;
  }
}

// Three cells in a row, the middle one under a lake whose concentration (50 g/m3) it holds: 0.1
// m3/s flows from the left cell (0.1 m deep at 1 g/m3 on 100 m2) into the lake and 0.2 m3/s from
// the lake into the right cell (0.1 m deep, clean), no dispersion across the shores, a step of
// 10 s. The right cell takes q dt x 50 g/m3 = 100 g whatever the lake cell's own depth (none),
// the left cell gives (1 + 0.9) / 2 g as on any face, and the lake cell's mass gathers the net,
// negative, never emptied: what the lake gained over its shores.
TEST(ContamKernels, ALakeCellLendsItsConcentrationAndGathersTheNet) {
  for (int sweep : {1, 2}) {
    small_grid g(1, 3);
    g.depth[1] = g.depth[3] = 0.1;
    g.disp[1] = g.disp[2] = g.disp[3] = 1.0;
    g.flux_x[1] = 0.1;
    g.flux_x[2] = 0.2;
    g.mass[1] = 10.0;
    g.conc[1] = 1.0;
    g.conc[2] = 50.0;
    const std::vector<double> held = {0.0, -1.0, 50.0, -1.0};
    ov_constit_view v = g.view(10.0, 100.0, sweep);
    v.held_conc = held.data();
    const double restored = ov_constit_flux(v);
    EXPECT_EQ(restored, 0.0) << sweep;
    EXPECT_NEAR(g.mass[3], 100.0, 1e-12) << sweep;
    EXPECT_NEAR(g.mass[1], 9.05, 1e-12) << sweep;
    EXPECT_NEAR(g.mass[2], 0.95 - 100.0, 1e-12) << sweep;
    EXPECT_EQ(g.conc[2], 50.0) << sweep;
    EXPECT_NEAR(g.total(), 10.0, 1e-12) << sweep;
  }
}

// Half the net source goes in with each pass, so a still cell takes the whole source of the
// step; dispersion alone between two cells moves min(h d) (C1 - C2) per second each way.
TEST(ContamKernels, SourcesAndDispersionByHand) {
  small_grid g(2, 1);
  g.depth[1] = g.depth[2] = 0.5;
  g.disp[1] = g.disp[2] = 0.2;
  g.mass[1] = 50.0;  // 1 g/m3 on 100 m2 x 0.5 m
  g.conc[1] = 1.0;
  g.source[2] = 0.3;  // g/s
  ov_constit_flux(g.view(1.0, 100.0, 1));
  // Predictor of the vertical face: 0.1 x (1 - 0) = 0.1 g/s; predicted C1 = 49.9 / 50,
  // C2 = (0.1 + 0.15) / 50; corrector 0.1 x (C1 - C2); the mean of the two over 1 s.
  const double c1 = 49.9 / 50.0, c2 = 0.25 / 50.0;
  const double moved = 0.5 * (0.1 + 0.1 * (c1 - c2));
  EXPECT_NEAR(g.mass[1], 50.0 - moved, 1e-12);
  // The horizontal pass has no faces; the cell below got the moved mass and its whole source.
  EXPECT_NEAR(g.mass[2], moved + 0.3, 1e-12);
}

// A closed grid with flows in every direction, dispersion and no sources keeps its total mass to
// rounding through many steps in both sweep orders, and no cell is ever emptied.
TEST(ContamKernels, ClosedGridKeepsItsMass) {
  small_grid g(5, 6);
  for (int i = 1; i <= g.n; ++i) {
    g.depth[i] = 0.2 + 0.01 * (i % 7);
    g.disp[i] = 0.05 * (1 + i % 3);
    g.mass[i] = 100.0 + 10.0 * (i % 5);
    g.conc[i] = g.mass[i] / (g.depth[i] * 100.0);
    if (g.right[i]) g.flux_x[i] = 0.002 * ((i % 3) - 1);
    if (g.below[i]) g.flux_y[i] = 0.001 * ((i % 4) - 1.5);
  }
  const double before = g.total();
  double restored = 0.0;
  for (int step = 0; step < 50; ++step)
    restored += ov_constit_flux(g.view(5.0, 100.0, step % 2 + 1));
  EXPECT_EQ(restored, 0.0);
  EXPECT_NEAR(g.total(), before, 1e-12 * before);
  for (int i = 1; i <= g.n; ++i) EXPECT_GT(g.mass[i], 0.0) << i;
}

// A cell that has run dry hands its mass over and the step books it: to the soil column's
// infiltration with soil transport, to the land store (and its booked term) without.
TEST(ContamKernels, ADryingCellsMassIsHandedOverAndBooked) {
  struct row {
    bool soil;
    double depth, mass;
    bool handed;
  };
  const row rows[] = {{false, 0.0, 7.0, true},
                      {true, 0.0, 7.0, true},
                      {false, 1e-3, 7.0, false},   // still wet
                      {true, 0.0, 1e-17, false}};  // nothing to hand over
  for (const row& r : rows) {
    double mass = r.mass, conc = 3.0, soil_infil = 1.0, land = 2.0, infil_term = 0.5,
           land_term = 0.25;
    EXPECT_EQ(
        dry_cell_handoff(r.depth, mass, conc, r.soil, soil_infil, land, infil_term, land_term),
        r.handed);
    if (!r.handed) {
      EXPECT_EQ(mass, r.mass);
      EXPECT_EQ(land + soil_infil + infil_term + land_term, 3.75);
      continue;
    }
    EXPECT_EQ(mass, 0.0);
    EXPECT_EQ(conc, 0.0);
    if (r.soil) {
      EXPECT_EQ(soil_infil, 8.0);
      EXPECT_EQ(infil_term, 7.5);
      EXPECT_EQ(land, 2.0);
    } else {
      EXPECT_EQ(land, 9.0);
      EXPECT_EQ(land_term, 7.25);  // the hand-off is booked
      EXPECT_EQ(soil_infil, 1.0);
    }
  }
}

}  // namespace

namespace {

// Overland point sources carry no concentration: their water raises the depth and the transport
// step spreads the cell's mass over it. Two cells of 10 m x 10 m, 5 cm deep at 200 g/m3, closed
// to each other (no flow, no dispersion); the first takes 0.01 m3/s for 30 s. By hand its
// concentration falls by V / (V + Q dt) = 5 / (5 + 0.3) and its mass stays; the second is as it
// was.
TEST(ContamKernels, CleanPointSourceWaterDilutesTheCellByItsVolume) {
  small_grid g(1, 2);
  const double area = 100.0, h = 0.05, c0 = 200.0, q = 0.01, dt = 30.0;
  for (int i = 1; i <= 2; ++i) {
    g.depth[i] = h;
    g.conc[i] = c0;
    g.mass[i] = c0 * h * area;
  }
  const std::vector<double> rate = {0.0, q, 0.0};
  const double volume = point_sources_onto_cells(2, dt, 10.0, rate, g.depth);
  EXPECT_DOUBLE_EQ(volume, q * dt);
  EXPECT_EQ(ov_constit_flux(g.view(dt, area, 1)), 0.0);
  const double v = h * area;
  EXPECT_NEAR(g.conc[1], c0 * v / (v + q * dt), 1e-12 * c0);
  EXPECT_NEAR(g.mass[1], c0 * v, 1e-9);
  EXPECT_NEAR(g.conc[2], c0, 1e-12 * c0);
}

// The vector kernels of a pass against the scalar ones on a 9 x 13 grid whose faces are cut at
// random (a watershed's ragged edge: neighbours that do not follow one another, so chunks are
// gathered as well as read in runs), with dry, barely wet and lake cells, flows both ways and
// sources of both signs, over shares of cells that cut the eight-cell chunks anywhere: faces of
// the predictor and of the corrector's mean, and the update into other arrays, in place and of
// the concentrations alone, and the predictor's update fused with the corrector's faces in place,
// the same bits on every instruction set, each share telling alike whether a cell of it came out
// negative.
TEST(ContamKernels, VectorPassKernelsGiveTheScalarBitsOnEveryInstructionSet) {
  small_grid g(9, 13);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 1; i <= g.n; ++i) {
    if (g.right[i] != 0 && unit(random) < 0.2) g.right[i] = g.left[i + 1] = 0;
    if (g.below[i] != 0 && unit(random) < 0.2) g.above[g.below[i]] = g.below[i] = 0;
  }
  std::vector<double> held(g.n + 1, -1.0), mean_with(g.n + 1), faces(g.n + 1);
  for (int i = 1; i <= g.n; ++i) {
    const double pick = unit(random);
    g.depth[i] = pick < 0.15 ? 0.0 : (pick < 0.25 ? 1e-17 : 0.3 * unit(random));
    g.disp[i] = unit(random) < 0.2 ? 0.0 : unit(random);
    g.flux_x[i] = unit(random) - 0.5;
    g.flux_y[i] = 0.2 * (unit(random) - 0.5);
    g.source[i] = unit(random) - 0.3;
    g.mass[i] = unit(random) < 0.1 ? 0.0 : 40.0 * unit(random);
    g.conc[i] = 3.0 * unit(random);
    g.pred_conc[i] = 3.0 * unit(random);
    mean_with[i] = unit(random) - 0.5;
    faces[i] = 2.0 * (unit(random) - 0.5);
    if (unit(random) < 0.1) held[i] = 5.0 * unit(random);
  }
  const std::vector<int> cuts = {1, 2, 9, 10, 17, 31, 32, 33, 60, 99, g.n + 1};
  auto same = [&](const std::vector<double>& a, const std::vector<double>& b) {
    return std::memcmp(a.data() + 1, b.data() + 1, g.n * sizeof(double)) == 0;
  };
  int negative = 0;
  int shares_negative[2] = {0, 0};  // shares without and with a negative cell
  const double* mean_at = mean_with.data();
  for_every_vector_target([&](const std::string&) {
    for (const bool lakes : {false, true}) {
      ov_constit_view v = g.view(7.0, 100.0, 1);
      v.held_conc = lakes ? held.data() : nullptr;
      const ov_pass_arrays passes[] = {{g.above.data(), g.below.data(), g.flux_y.data()},
                                       {g.left.data(), g.right.data(), g.flux_x.data()}};
      for (const ov_pass_arrays& p : passes) {
        for (const double* mean : {static_cast<const double*>(nullptr), mean_at}) {
          const double* c = mean == nullptr ? g.conc.data() : g.pred_conc.data();
          std::vector<double> scalar(g.n + 1, 9.0), wide(g.n + 1, 9.0);
          ov_pass_faces_scalar(v, p, c, mean, scalar.data(), 1, g.n);
          for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
            ov_pass_faces_wide(v, p, c, mean, wide.data(), cuts[k], cuts[k + 1] - 1);
          EXPECT_TRUE(same(scalar, wide)) << "faces, mean " << (mean != nullptr);
          if (mean == nullptr) continue;
          // The sweep means the corrector's faces into the predictor's array itself.
          std::vector<double> in_place(mean_with);
          for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
            ov_pass_faces_wide(v, p, c, in_place.data(), in_place.data(), cuts[k], cuts[k + 1] - 1);
          EXPECT_TRUE(same(scalar, in_place)) << "faces meaned in place";
        }
        std::vector<double> mass_s(g.n + 1, 9.0), conc_s(g.n + 1, 9.0);
        std::vector<double> mass_w(g.n + 1, 9.0), conc_w(g.n + 1, 9.0);
        ov_pass_update_scalar(v, p, faces.data(), mass_s.data(), conc_s.data(), 1, g.n);
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
          const int lo = cuts[k], hi = cuts[k + 1] - 1;
          // Each says whether a cell of the share came out negative.
          const bool any = std::any_of(mass_s.begin() + lo, mass_s.begin() + hi + 1,
                                       [](double m) { return m < 0.0; });
          std::vector<double> other(g.n + 1), other_conc(g.n + 1);
          EXPECT_EQ(
              ov_pass_update_scalar(v, p, faces.data(), other.data(), other_conc.data(), lo, hi),
              any)
              << lo;
          EXPECT_EQ(ov_pass_update_wide(v, p, faces.data(), mass_w.data(), conc_w.data(), lo, hi),
                    any)
              << lo;
          ++shares_negative[any ? 1 : 0];
        }
        EXPECT_TRUE(same(mass_s, mass_w));
        EXPECT_TRUE(same(conc_s, conc_w));
        // The predictor's form, the concentrations alone: the same bits, no mass written.
        std::vector<double> conc_only(g.n + 1, 9.0);
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
          ov_pass_update_wide(v, p, faces.data(), nullptr, conc_only.data(), cuts[k],
                              cuts[k + 1] - 1);
        EXPECT_TRUE(same(conc_s, conc_only));
        for (int i = 1; i <= g.n; ++i) negative += mass_s[i] < 0.0;
        // In place, as the corrector updates the cells, from the same starting masses.
        std::vector<double> start = g.mass, conc_in(g.n + 1, 9.0);
        ov_constit_view in_place = v;
        in_place.mass = start.data();
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
          ov_pass_update_wide(in_place, p, faces.data(), start.data(), conc_in.data(), cuts[k],
                              cuts[k + 1] - 1);
        EXPECT_TRUE(same(mass_s, start));
        EXPECT_TRUE(same(conc_s, conc_in));
        // P and C fused over shares in order, in place: the predicted concentrations over the
        // starting ones, the mean faces over the predictor's.
        std::vector<double> predictor(g.n + 1), predicted(g.n + 1), meaned(g.n + 1);
        ov_pass_faces_scalar(v, p, g.conc.data(), nullptr, predictor.data(), 1, g.n);
        ov_pass_update_scalar(v, p, predictor.data(), nullptr, predicted.data(), 1, g.n);
        ov_pass_faces_scalar(v, p, predicted.data(), predictor.data(), meaned.data(), 1, g.n);
        std::vector<double> fused_face = predictor, fused_conc = g.conc;
        ov_constit_view fused = v;
        fused.face = fused_face.data();
        fused.conc = fused_conc.data();
        for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
          ov_pass_predict_correct_wide(fused, p, cuts[k], cuts[k + 1] - 1);
        EXPECT_TRUE(same(predicted, fused_conc)) << "predicted, fused";
        EXPECT_TRUE(same(meaned, fused_face)) << "mean faces, fused";
      }
    }
  });
  // The fixture reaches the update's branch of a cell left negative, and has shares of cells
  // with and without one.
  EXPECT_GT(negative, 0);
  EXPECT_GT(shares_negative[0], 0);
  EXPECT_GT(shares_negative[1], 0);
}

// The horizontal pass made whole along the runs of a row (the row stage of the sweep), on a grid
// numbered row by row whose rows are cut into runs of one to dozens of cells (a watershed's ragged
// edge), with dry, barely wet and lake cells, flows both ways and sources of both signs, over
// shares of one or more whole runs that end anywhere in the eight-cell chunks: on every
// instruction set the bits of the pass's four stages made by the scalar kernels over the whole
// grid, each share saying whether a cell of it came out negative and keeping that cell's negative
// mass for the sweep to empty; whether the runs' starts are looked up or listed.
TEST(ContamKernels, TheRowPassGivesTheBitsOfTheFourScalarStagesOnEveryInstructionSet) {
  small_grid g(7, 61);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 1; i <= g.n; ++i)
    if (g.right[i] != 0 && unit(random) < 0.15) g.right[i] = g.left[i + 1] = 0;
  std::vector<double> held(g.n + 1, -1.0);
  for (int i = 1; i <= g.n; ++i) {
    const double pick = unit(random);
    g.depth[i] = pick < 0.15 ? 0.0 : (pick < 0.25 ? 1e-17 : 0.3 * unit(random));
    g.disp[i] = unit(random) < 0.2 ? 0.0 : unit(random);
    g.flux_x[i] = unit(random) - 0.5;
    g.source[i] = unit(random) < 0.1 ? -60.0 * unit(random) : unit(random) - 0.3;
    g.mass[i] = unit(random) < 0.1 ? 0.0 : 40.0 * unit(random);
    g.conc[i] = 3.0 * unit(random);
    if (unit(random) < 0.1) held[i] = 5.0 * unit(random);
  }
  // Shares of one, two, three, ... whole runs in turn.
  std::vector<int> starts;
  for (int i = 1; i <= g.n; ++i)
    if (g.left[i] == 0) starts.push_back(i);
  std::vector<int> cuts;
  for (std::size_t r = 0, take = 1; r < starts.size(); r += take, take = take % 4 + 1)
    cuts.push_back(starts[r]);
  cuts.push_back(g.n + 1);
  std::vector<int> start_list = starts;
  start_list.push_back(g.n + 1);
  const ov_pass_arrays horizontal{g.left.data(), g.right.data(), g.flux_x.data()};
  int negative_cells = 0;
  int shares_negative[2] = {0, 0};
  for_every_vector_target([&](const std::string& target) {
    for (const bool lakes : {false, true}) {
      // The four stages over the whole grid, each into arrays of its own.
      small_grid ref = g;
      ov_constit_view rv = ref.view(7.0, 100.0, 2);
      rv.held_conc = lakes ? held.data() : nullptr;
      ov_pass_faces_scalar(rv, horizontal, ref.conc.data(), nullptr, ref.face.data(), 1, g.n);
      ov_pass_update_scalar(rv, horizontal, ref.face.data(), nullptr, ref.pred_conc.data(), 1, g.n);
      ov_pass_faces_scalar(rv, horizontal, ref.pred_conc.data(), ref.face.data(),
                           ref.face_corr.data(), 1, g.n);
      ov_pass_update_scalar(rv, horizontal, ref.face_corr.data(), ref.mass.data(), ref.conc.data(),
                            1, g.n);
      // The runs' starts looked up cell by cell, and listed; and listed over one share of the
      // whole grid, its runs' starts lying up to hundreds of cells past its first chunk.
      const std::vector<int> whole_grid = {1, g.n + 1};
      for (const int mode : {0, 1, 2}) {
        const bool listed = mode > 0;
        const std::vector<int>& shares = mode == 2 ? whole_grid : cuts;
        small_grid row = g;
        ov_constit_view v = row.view(7.0, 100.0, 2);
        v.held_conc = rv.held_conc;
        for (std::size_t k = 0; k + 1 < shares.size(); ++k) {
          const int lo = shares[k], hi = shares[k + 1] - 1;
          const bool any = std::any_of(ref.mass.begin() + lo, ref.mass.begin() + hi + 1,
                                       [](double m) { return m < 0.0; });
          ov_pass_arrays pass = horizontal;
          if (listed) pass.starts = &*std::lower_bound(start_list.begin(), start_list.end(), lo);
          EXPECT_EQ(ov_row_pass_wide(v, pass, lo, hi), any)
              << target << ", cells " << lo << ", mode " << mode;
          ++shares_negative[any ? 1 : 0];
        }
        const std::string where =
            target + ", lakes " + std::to_string(lakes) + ", mode " + std::to_string(mode);
        EXPECT_EQ(std::memcmp(row.mass.data(), ref.mass.data(), ref.mass.size() * sizeof(double)),
                  0)
            << where;
        EXPECT_EQ(std::memcmp(row.conc.data(), ref.conc.data(), ref.conc.size() * sizeof(double)),
                  0)
            << where;
      }
      for (int i = 1; i <= g.n; ++i) negative_cells += ref.mass[i] < 0.0;
    }
  });
  // Runs of a single cell and runs longer than a chunk; shares with and without a negative cell.
  std::vector<int> lengths;
  for (std::size_t r = 0; r < starts.size(); ++r)
    lengths.push_back((r + 1 < starts.size() ? starts[r + 1] : g.n + 1) - starts[r]);
  EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), 1);
  EXPECT_GT(*std::max_element(lengths.begin(), lengths.end()), 16);
  EXPECT_GT(negative_cells, 0);
  EXPECT_GT(shares_negative[0], 0);
  EXPECT_GT(shares_negative[1], 0);
}

// The bound of the transport's sub-steps by hand, on a grid of 2 x 3 cells of 100 m2 over a step
// of 10 s. Cell 5 (bottom row, middle) goes from 0.1 m to 0.2 m deep and holds 0.2 m: it passes
// 0.5 m3/s on to its right, 0.3 to its left (the left face's discharge is -0.3), 0.2 up (the
// upper face's is -0.2), and none down, where it has no neighbour (0.7 there goes nowhere); its
// largest dispersion, 0.25 m2/s at 0.2 m over its three faces, adds 0.15 m3/s: 1.15 m3/s, a share
// of 10 x 1.15 / (0.2 x 100) = 0.575 of its water; through the outlet at 0.05 m3/s more, 0.6.
// The cells around it pass nothing on, or are dry at one end of the step, or hold a film only.
TEST(ContamKernels, TheSubStepBoundIsTheShareOfItsWaterACellPassesOn) {
  small_grid g(2, 3);
  std::vector<double> prev(g.n + 1, 0.0), most(g.n + 1, 0.0);
  for (int i = 1; i <= g.n; ++i) g.depth[i] = prev[i] = 0.3;
  prev[5] = 0.1;
  g.depth[5] = 0.2;
  g.flux_x[5] = 0.5;
  g.flux_x[4] = -0.3;
  g.flux_y[2] = -0.2;
  g.flux_y[5] = 0.7;
  most[5] = 0.25;
  // Cell 6 would pass on 4 m3/s to its right, where it has no neighbour.
  g.flux_x[6] = 4.0;
  // Cell 1 is dry at the step's start, cell 3 holds a film: neither counts, however they flow.
  prev[1] = 0.0;
  g.depth[3] = prev[3] = 5e-5;
  g.flux_y[1] = g.flux_y[3] = 9.0;
  const ov_constit_view v = g.view(10.0, 100.0, 1);
  ov_share_cells s;
  s.prev = prev.data();
  s.most = most.data();
  EXPECT_NEAR(ov_cell_share(v, s, 5, most[5]), 0.575, 1e-15);
  EXPECT_NEAR(ov_largest_share_scalar(v, s, 1, g.n), 0.575, 1e-15);
  EXPECT_NEAR(ov_largest_share_wide(v, s, 1, g.n), 0.575, 1e-15);
  s.outlet = 5;
  s.outlet_rate = 0.05;
  EXPECT_NEAR(ov_largest_share_scalar(v, s, 1, g.n), 0.6, 1e-15);
  EXPECT_NEAR(ov_largest_share_wide(v, s, 1, g.n), 0.6, 1e-15);
  // Without dispersion, 1.2 - 0.15 m3/s.
  s.most = nullptr;
  EXPECT_NEAR(ov_largest_share_wide(v, s, 1, g.n), 10.0 * 1.05 / 20.0, 1e-15);
  for (int i : {1, 2, 3, 4, 6}) EXPECT_EQ(ov_cell_share(v, s, i, 0.0), 0.0) << "cell " << i;
}

// The bound's vector kernel against a plain loop of the cell's share (ov_cell_share), on every
// instruction set, over a table of planes: a 7 x 11 grid (77 cells: every chunk's tail) whose
// faces are cut at random, with wet, dry and film cells, flows both ways (the edges' discharges
// large, to go nowhere), and one cell made the worst in turn at every position: by a huge
// dispersion, by the outlet's outflow, or by a huge flow; also a plane without flow, one wholly
// dry and one whose worst cell's dispersion is not a number (passed over). Each range's kernel
// must give the loop's largest share of that range, bit for bit, whatever lane or tail the worst
// cell falls in.
TEST(ContamKernels, TheSubStepBoundsVectorKernelGivesThePlainLoopsBitsOnEveryInstructionSet) {
  small_grid g(7, 11);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 1; i <= g.n; ++i) {
    if (g.right[i] != 0 && unit(random) < 0.2) g.right[i] = g.left[i + 1] = 0;
    if (g.below[i] != 0 && unit(random) < 0.2) {
      g.above[g.below[i]] = 0;
      g.below[i] = 0;
    }
  }
  std::vector<double> prev(g.n + 1), most(g.n + 1);
  enum class worst { none, dispersion, outlet, flow };
  struct plane_case {
    const char* name;
    bool flowing;
    bool wet;
    worst made;
    double worst_most;  // the worst cell's dispersion, for worst::none: none at all
  };
  const plane_case cases[] = {
      {"wet, dry and film cells", true, true, worst::none, 0.0},
      {"no flow, no dispersion", false, true, worst::none, 0.0},
      {"all dry", true, false, worst::none, 0.0},
      {"one huge dispersion", true, true, worst::dispersion, 1e6},
      {"the outlet's outflow", true, true, worst::outlet, 0.0},
      {"one huge flow", true, true, worst::flow, 0.0},
      {"a dispersion not a number", true, true, worst::dispersion, std::nan("")},
  };
  for (const plane_case& k : cases) {
    SCOPED_TRACE(k.name);
    // The cells made worst in turn: every one, or none.
    const int last_worst = k.made == worst::none ? 0 : g.n;
    for (int w = k.made == worst::none ? 0 : 1; w <= last_worst; ++w) {
      random.seed(3);
      for (int i = 1; i <= g.n; ++i) {
        const double pick = unit(random);
        // Dry at either end, barely wet, a film, or wet.
        const double depth = !k.wet || pick < 0.1 ? 0.0
                             : pick < 0.2         ? 1e-17
                             : pick < 0.3         ? 5e-5
                                                  : 0.01 + 0.3 * unit(random);
        g.depth[i] = depth;
        prev[i] = unit(random) < 0.1 ? 0.0 : depth * (0.5 + unit(random));
        g.flux_x[i] = k.flowing ? (g.right[i] == 0 ? 50.0 : unit(random) - 0.5) : 0.0;
        g.flux_y[i] = k.flowing ? (g.below[i] == 0 ? -50.0 : 0.4 * (unit(random) - 0.5)) : 0.0;
        most[i] = k.flowing ? 0.1 * unit(random) : 0.0;
      }
      ov_share_cells s;
      s.prev = prev.data();
      s.most = most.data();
      if (w != 0) {
        // The worst cell is wet.
        g.depth[w] = prev[w] = 0.05;
        if (k.made == worst::dispersion) most[w] = k.worst_most;
        if (k.made == worst::outlet) {
          s.outlet = w;
          s.outlet_rate = 30.0;
        }
        if (k.made == worst::flow) g.flux_x[w] = g.right[w] != 0 ? 30.0 : 0.0;
        if (k.made == worst::flow && g.right[w] == 0 && g.left[w] != 0) g.flux_x[g.left[w]] = -30.0;
      }
      const ov_constit_view v = g.view(7.0, 100.0, 1);
      const double whole = ov_largest_share_scalar(v, s, 1, g.n);
      if (k.made == worst::dispersion && std::isnan(k.worst_most)) {
        EXPECT_TRUE(std::isnan(ov_cell_share(v, s, w, most[w])));
        EXPECT_FALSE(std::isnan(whole));
      } else if (w != 0) {
        // The worst cell gives the largest share, well above any other's, where it has a face to
        // pass its dispersion or its flow through (the outlet's needs none).
        const bool sideways = g.right[w] != 0 || g.left[w] != 0;
        const bool any_face = sideways || g.above[w] != 0 || g.below[w] != 0;
        if (k.made == worst::outlet || (k.made == worst::flow ? sideways : any_face)) {
          EXPECT_EQ(whole, ov_cell_share(v, s, w, most[w])) << "worst cell " << w;
          EXPECT_GT(whole, 20.0) << "worst cell " << w;
        }
      }
      // A dry plane and one without flow or dispersion give 0; the first plane does not.
      if (!k.wet || !k.flowing || &k == &cases[0]) {
        EXPECT_EQ(whole > 0.0, &k == &cases[0]);
      }
      for_every_vector_target([&](const std::string&) {
        for (const bool without_most : {false, true}) {
          ov_share_cells t = s;
          if (without_most) t.most = nullptr;
          const double expected = without_most ? ov_largest_share_scalar(v, t, 1, g.n) : whole;
          EXPECT_EQ(ov_largest_share_wide(v, t, 1, g.n), expected)
              << "worst cell " << w << (without_most ? ", no dispersion" : "");
          // In shares that cut the chunks anywhere, each the loop's over that share.
          const int cuts[] = {1, 2, 4, 9, 10, 13, 30, 41, 63, 70, 77, 78};
          double largest = 0.0;
          for (std::size_t c = 0; c + 1 < std::size(cuts); ++c) {
            const double part = ov_largest_share_wide(v, t, cuts[c], cuts[c + 1] - 1);
            EXPECT_EQ(part, ov_largest_share_scalar(v, t, cuts[c], cuts[c + 1] - 1))
                << "cells " << cuts[c] << " to " << cuts[c + 1] - 1 << ", worst cell " << w;
            largest = std::max(largest, part);
          }
          EXPECT_EQ(largest, expected) << "worst cell " << w;
        }
      });
    }
  }
}

// The passes' reach finds the cells numbered in rows only where every link follows the rows: each
// cell's left neighbour the cell before it or none, its right one the cell after it or none, both
// ways, the cells above numbered below their cells and those below above them; and the longest run
// of a row.
TEST(ContamKernels, TheReachFindsRowsOnlyWhereEveryLinkFollowsThem) {
  struct row_case {
    const char* what;
    void (*change)(small_grid&);
    bool rows;
    int longest;
  };
  const row_case cases[] = {
      {"a full rectangle", [](small_grid&) {}, true, 13},
      {"every row cut after its fifth cell",
       [](small_grid& g) {
         for (int r = 0; r < g.rows; ++r) g.right[r * 13 + 5] = g.left[r * 13 + 6] = 0;
       },
       true, 8},
      {"a cell alone in its row",
       [](small_grid& g) {
         g.right[14] = g.left[15] = 0;
         g.right[15] = g.left[16] = 0;
       },
       true, 13},
      {"numbered by columns",
       [](small_grid& g) {
         for (int i = 1; i <= g.n; ++i) {
           const int row = (i - 1) % g.rows, col = (i - 1) / g.rows;
           g.above[i] = row > 0 ? i - 1 : 0;
           g.below[i] = row < g.rows - 1 ? i + 1 : 0;
           g.left[i] = col > 0 ? i - g.rows : 0;
           g.right[i] = col < g.cols - 1 ? i + g.rows : 0;
         }
       },
       false, 0},
      {"a left neighbour two cells back", [](small_grid& g) { g.left[7] = 5; }, false, 0},
      {"a link one way only", [](small_grid& g) { g.right[3] = 0; }, false, 0},
      {"a cell above numbered after its cell", [](small_grid& g) { g.above[20] = 33; }, false, 0},
      {"a cell below numbered before its cell", [](small_grid& g) { g.below[20] = 7; }, false, 0},
  };
  for (const row_case& c : cases) {
    small_grid g(4, 13);
    c.change(g);
    const ov_link_reaches r = ov_constit_reach(g.view(1.0, 100.0, 1));
    EXPECT_EQ(r.rows, c.rows) << c.what;
    if (c.rows) {
      EXPECT_EQ(r.longest_row, c.longest) << c.what;
    }
  }
}

namespace {

// One pass over the whole grid at a time, each stage on every cell before the next, each into
// arrays of its own: the predictor's faces, the predicted cells, the corrector's mean faces and
// the cells in place, those left negative (outside lakes) emptied and their masses summed in
// blocks of 1024 cells in block order. Returns that sum.
double whole_grid_pass(const ov_constit_view& v, const ov_pass_arrays& p, small_grid& g) {
  const int n = v.cell_count;
  ov_pass_faces_scalar(v, p, v.conc, nullptr, v.face, 1, n);
  ov_pass_update_scalar(v, p, v.face, nullptr, g.pred_conc.data(), 1, n);
  ov_pass_faces_scalar(v, p, g.pred_conc.data(), v.face, g.face_corr.data(), 1, n);
  ov_pass_update_scalar(v, p, g.face_corr.data(), v.mass, v.conc, 1, n);
  double added = 0.0;
  for (int first = 1; first <= n; first += 1024) {
    double part = 0.0;
    for (int i = first; i <= std::min(n, first + 1023); ++i) {
      if (v.mass[i] < 0.0 && !(v.held_conc != nullptr && v.held_conc[i] >= 0.0)) {
        part -= v.mass[i];
        v.mass[i] = v.conc[i] = 0.0;
      }
    }
    added += part;
  }
  return added;
}

// The mass a sweep added back and the cells' masses and concentrations are those of the
// reference, bit for bit.
void expect_same_sweep(double added, double expected, const small_grid& g, const small_grid& ref,
                       const std::string& where) {
  EXPECT_EQ(std::memcmp(&added, &expected, sizeof added), 0) << where;
  EXPECT_EQ(std::memcmp(g.mass.data(), ref.mass.data(), g.mass.size() * sizeof(double)), 0)
      << where;
  EXPECT_EQ(std::memcmp(g.conc.data(), ref.conc.data(), g.conc.size() * sizeof(double)), 0)
      << where;
}

// A grid numbered row by row (or, `by_columns`, column by column) with wet, dry and lake cells,
// flows both ways and sources of both signs; `ragged`, with a fifth of its faces cut, as along a
// watershed's edge, so that runs of neighbours break and the passes gather them; `reversed`,
// numbered from its last cell back, so that the cells above and to the left lie ahead.
small_grid random_grid(int rows, int cols, bool by_columns, unsigned seed, bool ragged = false,
                       bool reversed = false) {
  small_grid g(rows, cols);
  if (reversed) {
    for (std::vector<int>* a : {&g.above, &g.below, &g.left, &g.right}) {
      std::vector<int> renumbered(a->size(), 0);
      for (int i = 1; i <= g.n; ++i) renumbered[g.n + 1 - i] = (*a)[i] == 0 ? 0 : g.n + 1 - (*a)[i];
      *a = renumbered;
    }
  }
  if (by_columns) {
    for (int i = 1; i <= g.n; ++i) {
      const int row = (i - 1) % rows, col = (i - 1) / rows;
      g.above[i] = row > 0 ? i - 1 : 0;
      g.below[i] = row < rows - 1 ? i + 1 : 0;
      g.left[i] = col > 0 ? i - rows : 0;
      g.right[i] = col < cols - 1 ? i + rows : 0;
    }
  }
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // A face cut is cut both ways.
  for (int i = 1; ragged && i <= g.n; ++i) {
    if (const int r = g.right[i]; r != 0 && unit(random) < 0.2) g.left[r] = g.right[i] = 0;
    if (const int b = g.below[i]; b != 0 && unit(random) < 0.2) g.above[b] = g.below[i] = 0;
  }
  for (int i = 1; i <= g.n; ++i) {
    g.depth[i] = unit(random) < 0.1 ? 0.0 : 0.2 * unit(random);
    g.disp[i] = unit(random);
    g.flux_x[i] = unit(random) - 0.4;
    g.flux_y[i] = 0.5 * (unit(random) - 0.4);
    g.source[i] = unit(random) < 0.05 ? -50.0 * unit(random) : unit(random);
    g.conc[i] = 4.0 * unit(random);
    g.mass[i] = g.conc[i] * g.depth[i] * 100.0;
  }
  return g;
}

}  // namespace

// The passes sweep the grid in blocks, each thread its own run of them, the stages of both
// passes lagging one another by as many blocks as neighbours lie apart in the numbering (one
// block for rows of 1,700 cells, two for 3,000, in either direction of the numbering, and on a
// grid numbered back, where what a stage reads lies ahead for other stages), the horizontal pass
// whole along the rows and the vertical pass's predictor update and corrector faces together
// where the grid is numbered in rows (its runs longer than a block, and
// ragged, and rows without neighbours above or below, whose runs reach farther ahead than any
// neighbour) and in four stages where not (by columns, numbered back): the same
// bits as two passes of whole-grid sweeps of the scalar kernels, without lakes and with (the
// other pass first), on one thread (its run's middle blocks swept in one go, through every stage
// of both passes on the largest grid), three and eight (runs of a few blocks, mostly ends),
// whether the caller gives the neighbours' reach or the passes find it, on a full rectangle and
// on a ragged one whose neighbours are gathered.
TEST(ContamKernels, TheBlockedSweepGivesTheBitsOfWholeGridSweepsOnAnyTeam) {
  struct grid_case {
    int rows, cols;
    bool by_columns;
    int reach;
    bool ragged;
    bool reversed;
    bool in_rows;      // the horizontal pass goes by rows
    bool no_vertical;  // the rows are apart: no cell has a neighbour above or below
  };
  const grid_case cases[] = {{24, 1700, false, 1700, false, false, true, false},
                             {12, 3000, false, 3000, false, false, true, false},
                             {3000, 12, true, 3000, false, false, false, false},
                             {30, 3000, false, 3000, true, false, true, false},
                             {20, 2500, false, 2500, false, true, false, false},
                             {4, 5000, false, 1, false, false, true, true}};
  const int threads_before = omp_get_max_threads();
  ov_sweep_work kept_work;
  for (const grid_case& gc : cases) {
    small_grid start = random_grid(gc.rows, gc.cols, gc.by_columns, 11, gc.ragged, gc.reversed);
    if (gc.no_vertical) {
      std::fill(start.above.begin(), start.above.end(), 0);
      std::fill(start.below.begin(), start.below.end(), 0);
    }
    std::vector<double> held(start.n + 1, -1.0);
    for (int i = 1; i <= start.n; i += 97) held[i] = 2.5;
    for (const bool lakes : {false, true}) {
      const int sweep = lakes ? 2 : 1;
      small_grid ref = start;
      ov_constit_view rv = ref.view(3.0, 100.0, sweep);
      rv.held_conc = lakes ? held.data() : nullptr;
      const ov_link_reaches found = ov_constit_reach(rv);
      const ov_link_runs vertical_runs = ov_constit_runs(rv.abovecon, rv.belowcon, start.n);
      const ov_link_runs horizontal_runs = ov_constit_runs(rv.leftcon, rv.rightcon, start.n);
      EXPECT_EQ(found.farthest(), gc.reach);
      EXPECT_EQ(found.rows, gc.in_rows) << gc.rows << " x " << gc.cols;
      // The cells above and to the left lie behind, the others ahead, or, numbered back, the
      // other way round.
      const int* behind = gc.reversed ? found.ahead : found.behind;
      const int* ahead = gc.reversed ? found.behind : found.ahead;
      EXPECT_EQ(ahead[0] + behind[1] + ahead[2] + behind[3], 0);
      EXPECT_GT(behind[2] * ahead[3], 0);
      EXPECT_EQ(behind[0] * ahead[1] > 0, !gc.no_vertical);
      const ov_pass_arrays vertical{ref.above.data(), ref.below.data(), ref.flux_y.data()};
      const ov_pass_arrays horizontal{ref.left.data(), ref.right.data(), ref.flux_x.data()};
      double expected = whole_grid_pass(rv, sweep == 1 ? vertical : horizontal, ref);
      expected += whole_grid_pass(rv, sweep == 1 ? horizontal : vertical, ref);
      ASSERT_GT(expected, 0.0) << "the fixture leaves cells negative";
      for (const int threads : {1, 3, 8}) {
        omp_set_num_threads(threads);
        small_grid g = start;
        ov_constit_view v = g.view(3.0, 100.0, sweep);
        v.held_conc = rv.held_conc;
        v.reach = threads == 3 ? nullptr : &found;
        // The neighbours at their runs' offsets on one and three threads, looked up on eight;
        // work arrays kept from sweep to sweep over grids of every size on one and eight.
        if (threads != 8) {
          v.vertical_runs = &vertical_runs;
          v.horizontal_runs = &horizontal_runs;
        }
        if (threads != 3) v.work = &kept_work;
        const double added = ov_constit_flux(v);
        const std::string where = std::to_string(gc.rows) + " x " + std::to_string(gc.cols) +
                                  ", ragged " + std::to_string(gc.ragged) + ", reversed " +
                                  std::to_string(gc.reversed) + ", lakes " + std::to_string(lakes) +
                                  ", sweep " + std::to_string(sweep) + ", threads " +
                                  std::to_string(threads);
        expect_same_sweep(added, expected, g, ref, where);
      }
    }
  }
  omp_set_num_threads(threads_before);
}

// The overland step gives each cell its whole net source before the passes, which then take
// none: passes without a source array give the bits of passes over a source of 0 in every cell,
// on grids numbered in rows and in columns, full and ragged, either pass first, on every
// instruction set.
TEST(ContamKernels, PassesWithoutSourcesGiveTheBitsOfAZeroSource) {
  struct grid_case {
    int rows, cols;
    bool by_columns, ragged;
  };
  const grid_case cases[] = {{40, 37, false, false}, {23, 50, true, false}, {41, 43, false, true}};
  int emptying_steps = 0;
  for_every_vector_target([&](const std::string& target) {
    for (const grid_case& k : cases) {
      for (const int sweep : {1, 2}) {
        small_grid zero = random_grid(k.rows, k.cols, k.by_columns, 29, k.ragged);
        std::fill(zero.source.begin(), zero.source.end(), 0.0);
        small_grid none = zero;
        const double added_zero = ov_constit_flux(zero.view(20.0, 100.0, sweep));
        ov_constit_view v = none.view(20.0, 100.0, sweep);
        v.source = nullptr;
        const double added_none = ov_constit_flux(v);
        const std::string where = target + " " + std::to_string(k.rows) + " x " +
                                  std::to_string(k.cols) + " sweep " + std::to_string(sweep);
        EXPECT_EQ(std::memcmp(&added_zero, &added_none, sizeof added_zero), 0) << where;
        EXPECT_EQ(
            std::memcmp(zero.mass.data(), none.mass.data(), zero.mass.size() * sizeof(double)), 0)
            << where;
        EXPECT_EQ(
            std::memcmp(zero.conc.data(), none.conc.data(), zero.conc.size() * sizeof(double)), 0)
            << where;
        emptying_steps += added_zero > 0.0;
      }
    }
  });
  // The steps move mass (some cells are emptied): the fixture reaches the update's every branch.
  EXPECT_GT(emptying_steps, 0);
}

// The runs of a pass's cells cover the cells in order, break at every block of 1,024 cells, and
// give each cell of a run its neighbours at the run's offsets (or none); cells of runs shorter
// than 16 are looked up, in one run per stretch; each block of the sweep knows where its first
// line of neighbours starts. On a rectangle numbered in rows, by columns,
// ragged (faces cut at random) and numbered back, for both passes.
TEST(ContamKernels, TheRunsOfAPassGiveEveryCellItsNeighbours) {
  struct runs_case {
    int rows, cols;
    bool by_columns, ragged, reversed;
    int most_runs;  // at most this many runs for the grid's cells, in either pass
  };
  const runs_case cases[] = {{40, 700, false, false, false, 28 + 2 * 40},
                             {700, 40, true, false, false, 28 + 2 * 40},
                             {40, 700, false, true, false, 40 * 700},
                             {40, 700, false, false, true, 28 + 2 * 40}};
  for (const runs_case& rc : cases) {
    const small_grid g = random_grid(rc.rows, rc.cols, rc.by_columns, 3, rc.ragged, rc.reversed);
    const std::vector<int>* links[2][2] = {{&g.above, &g.below}, {&g.left, &g.right}};
    for (const auto& pass : links) {
      const std::vector<int>& up = *pass[0];
      const std::vector<int>& down = *pass[1];
      const ov_link_runs r = ov_constit_runs(up.data(), down.data(), g.n);
      const std::string where = std::to_string(rc.rows) + " x " + std::to_string(rc.cols) +
                                (rc.by_columns ? " by columns" : "") +
                                (rc.ragged ? " ragged" : "") + (rc.reversed ? " reversed" : "") +
                                (pass[0] == &g.above ? ", vertical" : ", horizontal");
      const int runs = static_cast<int>(r.up_at.size());
      ASSERT_EQ(r.first.size(), r.up_at.size() + 1) << where;
      ASSERT_EQ(r.down_at.size(), r.up_at.size()) << where;
      EXPECT_LE(runs, rc.most_runs) << where;
      ASSERT_EQ(r.first.front(), 1) << where;
      ASSERT_EQ(r.first.back(), g.n + 1) << where;
      const int blocks = (g.n + 1023) / 1024;
      ASSERT_EQ(static_cast<int>(r.block_first_run.size()), blocks + 1) << where;
      EXPECT_EQ(r.block_first_run.back(), runs) << where;
      for (int b = 0; b < blocks; ++b)
        EXPECT_EQ(r.first[r.block_first_run[b]], 1 + 1024 * b) << where << ", block " << b;
      // The cells without an upstream neighbour are listed, and each sweep block of 2,048 cells
      // knows the first of them at or after its first cell.
      std::vector<int> starts;
      for (int i = 1; i <= g.n; ++i)
        if (up[i] == 0) starts.push_back(i);
      starts.push_back(g.n + 1);
      EXPECT_EQ(r.starts, starts) << where;
      const int sweep_blocks = (g.n + 2047) / 2048;
      ASSERT_EQ(static_cast<int>(r.sweep_block_start.size()), sweep_blocks + 1) << where;
      for (int b = 0; b <= sweep_blocks; ++b) {
        int c = b < sweep_blocks ? 1 + 2048 * b : g.n + 1;
        while (c <= g.n && up[c] != 0) ++c;
        ASSERT_LT(r.sweep_block_start[b], static_cast<int>(r.starts.size())) << where;
        EXPECT_EQ(r.starts[r.sweep_block_start[b]], c) << where << ", sweep block " << b;
      }
      int looked_up = 0;
      for (int k = 0; k < runs; ++k) {
        const int lo = r.first[k], hi = r.first[k + 1] - 1;
        ASSERT_LE(lo, hi) << where;
        ASSERT_EQ((lo - 1) / 1024, (hi - 1) / 1024) << where << ": a run across a block's end";
        const bool fixed = r.up_at[k] != ov_link_looked_up;
        EXPECT_EQ(fixed, r.down_at[k] != ov_link_looked_up) << where;
        if (!fixed) {
          looked_up += hi - lo + 1;
          // Looked-up stretches never follow one another within a block.
          if (k > 0 && (lo - 1) % 1024 != 0) {
            EXPECT_NE(r.up_at[k - 1], ov_link_looked_up) << where << ", run " << k;
          }
          continue;
        }
        EXPECT_GE(hi - lo + 1, 16) << where << ", run " << k;
        for (int i = lo; i <= hi; ++i) {
          ASSERT_EQ(r.up_at[k] == 0 ? 0 : i + r.up_at[k], up[i]) << where << ", cell " << i;
          ASSERT_EQ(r.down_at[k] == 0 ? 0 : i + r.down_at[k], down[i]) << where << ", cell " << i;
        }
      }
      // A full rectangle's cells are looked up only at the ends of its lines and where a block's
      // end cuts a run short; a ragged one's partly.
      if (rc.ragged) {
        EXPECT_GT(looked_up, 0) << where;
      } else {
        EXPECT_LT(10 * looked_up, g.n) << where;
      }
    }
  }
}

// The neighbours read at their runs' fixed offsets and the rows' starts taken from their lists
// give, on every instruction set, the bits of whole-grid sweeps of the scalar kernels: a
// rectangle numbered in rows (long runs of both passes) and a ragged one (runs and looked-up
// stretches side by side), either pass first, with lakes.
TEST(ContamKernels, RunsAtFixedOffsetsGiveTheScalarBitsOnEveryInstructionSet) {
  const int threads_before = omp_get_max_threads();
  omp_set_num_threads(1);
  for (const bool ragged : {false, true}) {
    const small_grid start = random_grid(12, 300, false, 13, ragged);
    std::vector<double> held(start.n + 1, -1.0);
    for (int i = 1; i <= start.n; i += 61) held[i] = 1.5;
    const ov_link_runs vertical_runs =
        ov_constit_runs(start.above.data(), start.below.data(), start.n);
    const ov_link_runs horizontal_runs =
        ov_constit_runs(start.left.data(), start.right.data(), start.n);
    for (const int sweep : {1, 2}) {
      small_grid ref = start;
      ov_constit_view rv = ref.view(3.0, 100.0, sweep);
      rv.held_conc = sweep == 2 ? held.data() : nullptr;
      const ov_pass_arrays vertical{ref.above.data(), ref.below.data(), ref.flux_y.data()};
      const ov_pass_arrays horizontal{ref.left.data(), ref.right.data(), ref.flux_x.data()};
      double expected = whole_grid_pass(rv, sweep == 1 ? vertical : horizontal, ref);
      expected += whole_grid_pass(rv, sweep == 1 ? horizontal : vertical, ref);
      for_every_vector_target([&](const std::string& target) {
        small_grid g = start;
        ov_constit_view v = g.view(3.0, 100.0, sweep);
        v.held_conc = rv.held_conc;
        v.vertical_runs = &vertical_runs;
        v.horizontal_runs = &horizontal_runs;
        const double added = ov_constit_flux(v);
        expect_same_sweep(
            added, expected, g, ref,
            target + ", ragged " + std::to_string(ragged) + ", sweep " + std::to_string(sweep));
      });
    }
  }
  omp_set_num_threads(threads_before);
}

// The sweep's faces in a work array whose zones repeat a ring of memory (what the run's overland
// transport takes) give the bits of plain faces: in rows and in the general stages (by columns),
// either pass first, on one thread and two (each with rings of its own in the middle of its run).
// A plan made for another team than the sweep's leaves the ring alone and still gives the bits.
TEST(ContamKernels, FacesRepeatingARingGiveTheBitsOfPlainFaces) {
  struct ring_case {
    int rows, cols;
    bool by_columns;
  };
  const ring_case cases[] = {{80, 1700, false}, {1700, 96, true}};
  const int threads_before = omp_get_max_threads();
  for (const ring_case& rc : cases) {
    const small_grid start = random_grid(rc.rows, rc.cols, rc.by_columns, 5);
    for (const int sweep : {1, 2}) {
      small_grid ref = start;
      ov_constit_view rv = ref.view(3.0, 100.0, sweep);
      const ov_link_reaches reach = ov_constit_reach(rv);
      omp_set_num_threads(1);
      const double expected = ov_constit_flux(rv);
      ASSERT_GT(expected, 0.0) << "the fixture leaves cells negative";
      for (const int planned : {1, 2}) {
        omp_set_num_threads(planned);
        const ov_face_ring plan = ov_constit_face_ring(start.n, reach);
        ASSERT_EQ(plan.team, planned);
        const std::vector<ring_zone> zones = ov_face_ring_zones(start.n, plan);
        ASSERT_EQ(static_cast<int>(zones.size()), planned) << "a zone for each thread's run";
        ring_array1d faces;
        ASSERT_TRUE(faces.allocate(start.n, zones));
        ASSERT_TRUE(faces.rings());
        for (const int threads : {planned, 3 - planned}) {
          omp_set_num_threads(threads);
          small_grid g = start;
          ov_constit_view v = g.view(3.0, 100.0, sweep);
          v.reach = &reach;
          v.face = faces.data();
          v.face_ring = &plan;
          const double added = ov_constit_flux(v);
          const std::string where = std::to_string(rc.rows) + " x " + std::to_string(rc.cols) +
                                    ", sweep " + std::to_string(sweep) + ", planned for " +
                                    std::to_string(planned) + ", threads " +
                                    std::to_string(threads);
          expect_same_sweep(added, expected, g, ref, where);
        }
      }
    }
  }
  omp_set_num_threads(threads_before);
}

TEST(ContamKernels, TheLayeredSoilCarriesTwoOrThreeLayers) {
  struct row {
    const char* what;
    double mixing, h1;  // cm
    int layers;
    double t1, t2, t3;  // m
    double p2;          // porosity of carrier 2
  };
  const row rows[] = {
      {"mixing layer inside layer 1", 2.0, 10.0, 3, 0.02, 0.08, 0.2, 0.4},
      {"no mixing depth", 0.0, 10.0, 2, 0.1, 0.2, 0.0, 0.3},
      {"mixing layer as deep as layer 1", 10.0, 10.0, 2, 0.1, 0.2, 0.0, 0.3},
      {"mixing layer below layer 1", 15.0, 10.0, 2, 0.1, 0.2, 0.0, 0.3},
      {"a mixing depth of rounding only", 1e-17, 10.0, 2, 0.1, 0.2, 0.0, 0.3},
  };
  for (const row& r : rows) {
    const carrier_column c = layered_carrier_column(r.mixing, r.h1, 20.0, 0.4, 0.3);
    EXPECT_EQ(c.layers, r.layers) << r.what;
    EXPECT_DOUBLE_EQ(c.thickness[1], r.t1) << r.what;
    EXPECT_DOUBLE_EQ(c.thickness[2], r.t2) << r.what;
    EXPECT_DOUBLE_EQ(c.thickness[3], r.t3) << r.what;
    EXPECT_DOUBLE_EQ(c.porosity[1], 0.4) << r.what;
    EXPECT_DOUBLE_EQ(c.porosity[2], r.p2) << r.what;
    if (r.layers == 3) {
      EXPECT_DOUBLE_EQ(c.porosity[3], 0.3) << r.what;
    }
  }
}

// One cell of 10 m with three carriers of 0.1 m, each half full of water (theta 0.4 of
// porosity 0.4 would be full; 0.2 here), a partition coefficient of 1 L/kg (fd = 0.2 / (0.2 +
// 0.8 x 2.65) = 0.086207), 1000 g in layer 1 and 500 g in layer 2; 2 g infiltrated and 1 g
// taken up; 0.005 m of water drained out of each layer. By hand each layer gives mass x fd x
// 0.005 / 0.02, layer 1 from its mass before the water came in.
TEST(ContamKernels, TheDrainingWaterCarriesEachLayersPoreWaterDownByHand) {
  const double fd = 0.2 / (0.2 + 0.8 * 2.65);
  double mass[4] = {0.0, 1000.0, 500.0, 0.0};
  double conc[4] = {};
  double frac[4] = {};
  const double thickness[4] = {0.0, 0.1, 0.1, 0.1};
  const double porosity[4] = {0.0, 0.4, 0.4, 0.35};
  const double theta[4] = {0.0, 0.2, 0.2, 0.2};
  const double drained[4] = {0.0, 0.005, 0.005, 0.005};
  soil_column_view v;
  v.layers = 3;
  v.area = 100.0;
  v.dt = 60.0;
  v.kd = 1.0;
  v.infil = 2.0;
  v.uptake = 1.0;
  v.thickness = thickness;
  v.porosity = porosity;
  v.theta = theta;
  v.drained = drained;
  v.mass = mass;
  v.conc = conc;
  v.frac_dissolved = frac;
  const soil_column_moved moved = soil_column_step(v);
  const double d1 = 1000.0 * fd * 0.25, d2 = 500.0 * fd * 0.25;
  EXPECT_NEAR(mass[1], 1000.0 + 2.0 - 1.0 - d1, 1e-12);
  EXPECT_NEAR(mass[2], 500.0 + d1 - d2, 1e-12);
  EXPECT_NEAR(mass[3], d2, 1e-12);  // layer 3 held nothing to give
  EXPECT_DOUBLE_EQ(moved.seep_down, 0.0);
  EXPECT_DOUBLE_EQ(moved.decayed, 0.0);
  for (int l = 1; l <= 3; ++l) {
    EXPECT_NEAR(frac[l], fd, 1e-15) << l;
    // g/kg of solids x 1000: the solids of the layer weigh (1 - porosity) x 0.1 x 100 x 2650 kg.
    EXPECT_NEAR(conc[l], mass[l] / ((1.0 - porosity[l]) * 0.1 * 100.0 * 2650.0) * 1000.0,
                1e-12 * conc[l])
        << l;
  }
  // A second step: layer 3 now gives to the groundwater; the column's mass goes only there.
  const double before = mass[1] + mass[2] + mass[3];
  v.infil = v.uptake = 0.0;
  const soil_column_moved second = soil_column_step(v);
  EXPECT_NEAR(second.seep_down, d2 * fd * 0.25, 1e-12);
  EXPECT_NEAR(mass[1] + mass[2] + mass[3] + second.seep_down, before, 1e-12);
}

TEST(ContamKernels, TheSoilColumnNeverGivesMoreThanItHoldsAndHeldLayersOnlyBook) {
  struct row {
    const char* what;
    double decay;  // 1/s
    bool fixed;
  };
  const row rows[] = {{"a flood of drainage through a dry-sorbing layer", 0.0, false},
                      {"fast decay", 1.0, false},
                      {"fixed concentrations", 1e-3, true}};
  for (const row& r : rows) {
    double mass[4] = {0.0, 10.0, 4.0, 0.0};
    double conc[4] = {}, frac[4] = {};
    const double thickness[4] = {0.0, 0.01, 0.01, 0.0};
    const double porosity[4] = {0.0, 0.4, 0.4, 0.0};
    const double theta[4] = {0.0, 0.4, 0.4, 0.0};
    // Twenty times the layers' water drains through them.
    const double drained[4] = {0.0, 0.08, 0.08, 0.0};
    soil_column_view v;
    v.layers = 2;
    v.area = 1.0;
    v.dt = 100.0;
    v.kd = 0.0;
    v.decay = r.decay;
    v.fixed = r.fixed;
    v.thickness = thickness;
    v.porosity = porosity;
    v.theta = theta;
    v.drained = drained;
    v.mass = mass;
    v.conc = conc;
    v.frac_dissolved = frac;
    const soil_column_moved m = soil_column_step(v);
    SCOPED_TRACE(r.what);
    if (r.fixed) {
      // Held at fixed concentrations the layers keep their mass and book what moved.
      EXPECT_DOUBLE_EQ(mass[1], 10.0);
      EXPECT_DOUBLE_EQ(mass[2], 4.0);
      EXPECT_NEAR(m.decayed, 14.0 * -std::expm1(-0.1), 1e-12);
      EXPECT_DOUBLE_EQ(m.seep_down, 14.0);
      continue;
    }
    EXPECT_GE(mass[1], 0.0);
    EXPECT_GE(mass[2], 0.0);
    EXPECT_LE(m.decayed, 14.0);
    EXPECT_NEAR(mass[1] + mass[2] + m.seep_down + m.decayed, 14.0, 1e-12);
    if (r.decay == 0.0) {
      EXPECT_NEAR(m.seep_down, 14.0, 1e-12);  // the water washed all out
    }
  }
}

}  // namespace

// Sorption and decay together: a layer of water content 0.2 whose constituent sorbs with
// Kd = 1 L/kg keeps fd = 0.2 / (0.2 + 0.8 x 2.65) = 0.2 / 2.32 = 0.0862069 of its mass in
// solution; at 1e-4 1/s over an hour only that share decays, by 1 - exp(-0.36) = 0.3023237:
// 1000 g x 0.0862069 x 0.3023237 = 26.0624 g, not the 302.3 g decay on the whole mass would take.
// Unsorbed (Kd 0) the whole mass is dissolved; a layer holding nothing loses nothing; however fast
// the decay, no more than the dissolved share goes.
TEST(ContamKernels, SorptionAndDecayTogetherTakeOnlyTheDissolvedShareByHand) {
  const double fd = soil_dissolved_fraction(0.2, 1.0);
  EXPECT_NEAR(fd, 0.0862069, 1e-7);
  const struct {
    const char* what;
    double mass, fd, decay, dt;
    double expected;  // g, by hand
  } rows[] = {
      {"sorbed, an hour at 1e-4 1/s", 1000.0, fd, 1e-4, 3600.0, 26.0624},
      {"unsorbed", 1000.0, 1.0, 1e-4, 3600.0, 302.3237},
      {"no decay", 1000.0, fd, 0.0, 3600.0, 0.0},
      {"an empty layer", 0.0, fd, 1e-4, 3600.0, 0.0},
      {"decay far faster than the step", 1000.0, fd, 10.0, 3600.0, 86.2069},
  };
  for (const auto& r : rows)
    EXPECT_NEAR(soil_dissolved_decay(r.mass, r.fd, r.decay, r.dt), r.expected, 1e-4) << r.what;

  // The carrier layers take the same share: one layer, nothing drained, nothing brought.
  double mass[2] = {0.0, 1000.0}, conc[2] = {}, frac[2] = {};
  const double thickness[2] = {0.0, 0.1}, porosity[2] = {0.0, 0.4}, theta[2] = {0.0, 0.2};
  const double drained[2] = {};
  soil_column_view v;
  v.layers = 1;
  v.area = 100.0;
  v.dt = 3600.0;
  v.kd = 1.0;
  v.decay = 1e-4;
  v.thickness = thickness;
  v.porosity = porosity;
  v.theta = theta;
  v.drained = drained;
  v.mass = mass;
  v.conc = conc;
  v.frac_dissolved = frac;
  const soil_column_moved moved = soil_column_step(v);
  EXPECT_NEAR(moved.decayed, 26.0624, 1e-4);
  EXPECT_NEAR(mass[1], 1000.0 - 26.0624, 1e-4);
  EXPECT_NEAR(frac[1], fd, 1e-15);
}
