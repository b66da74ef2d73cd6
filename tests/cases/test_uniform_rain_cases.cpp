// Uniform rainfall (PRECIP_UNIF) run by the real torva executable on 1 and 8 threads with the same
// outputs: 55 mm/h for 20 minutes rains intensity x duration x area, by hand, at every time step,
// whether the step divides the 1,200 s of the rain or not. The step that holds the rain's end
// takes the part of the rain that falls within it, so the rain falls on as many steps as it
// reaches, the last one perhaps in part, and a step longer than the rain takes all of it. The
// books close and the rain ends at that step: the water then runs off and the run goes on to its
// end time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "support/summary_reader.h"
#include "support/test_support.h"

using torva_test::read_file;
using torva_test::read_summary_balance;
using torva_test::summary_balance;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace uniform_rain_cases_tests {

constexpr int rows = 2;
constexpr int cols = 7;
constexpr double intensity = 55.0;  // mm/h
constexpr int duration = 20;        // min

// A plane of rows x cols cells of `cell` m falling gently south and west to its outlet in the
// south-west corner, without infiltration, under the uniform storm; the run lasts an hour.
void write_case(double cell, double timestep) {
  std::string mask = torva_test::grid_header(rows, cols, cell);
  std::string elev = mask;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c) {
      mask += std::string("1") + (c < cols ? " " : "\n");
      elev += std::to_string(10.0 + 0.002 * cell * (rows - r) + 0.001 * cell * (c - 1)) +
              (c < cols ? " " : "\n");
    }
  write_file("unif_mask.asc", mask);
  write_file("unif_elev.asc", elev);
  char text[1024];
  snprintf(text, sizeof text,
           "TORVAPROJECT\nWATERSHED_MASK unif_mask.asc\nELEVATION unif_elev.asc\n"
           "SUMMARY unif_summary.out\nOUTLET_HYDRO unif_outlet.out\nROWS %d\nCOLS %d\n"
           "GRIDSIZE %.17g\nSTART_DATE 2005 3 14\nSTART_TIME 6 0\nTIMESTEP %.17g\nTOT_TIME 60\n"
           "OUTROW %d\nOUTCOL 1\nOUTSLOPE 0.001\nHYD_FREQ 5\nMANNING_N 0.05\n"
           "OVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY %.17g\nRAIN_DURATION %d\n",
           rows, cols, cell, timestep, rows, intensity, duration);
  write_file("unif.prj", text);
}

std::string outputs() {
  return read_file("unif_summary.out") + read_file("unif_outlet.out");
}

// A plane of 14 cells of 12 m, 2,016 m2, takes 55 / 1000 / 3600 x 1200 x 2016 = 36.96 m3; at
// 7 s steps the rain's last 3 s (1,200 s are 171 steps and 3 s) fall in the 172nd step. Cells of
// 5 km take 6,416,666.67 m3, which the run's totals print to about 1e-9 of it: it holds at steps
// that divide the 1,200 s (10, 60 s) and steps that do not (7, 13, 45, 9.5 s) and at one step
// longer than the rain (1,500 s, which takes the whole rain in 0.8 of it).
TEST(UniformRainCases, TheRainBookedIsIntensityTimesDurationTimesAreaAtAnyStep) {
  const struct plane {
    double cell;     // m
    double step;     // s
    int rain_steps;  // steps that take rain: 1,200 s / step, rounded up
  } planes[] = {{12.0, 7.0, 172},    {12.0, 10.0, 120},  {12.0, 13.0, 93},   {5000.0, 7.0, 172},
                {5000.0, 10.0, 120}, {5000.0, 13.0, 93}, {5000.0, 45.0, 27}, {5000.0, 60.0, 20},
                {5000.0, 9.5, 127},  {5000.0, 1500.0, 1}};
  for (const plane& p : planes) {
    SCOPED_TRACE("cell " + std::to_string(p.cell) + " m, step " + std::to_string(p.step) + " s");
    temp_dir dir;
    write_case(p.cell, p.step);
    torva_test::run_at_compared_thread_counts("unif.prj", outputs);
    const std::string s = read_file("unif_summary.out");
    const double area = rows * cols * p.cell * p.cell;
    const double storm = intensity / 1000.0 / 3600.0 * duration * 60.0 * area;
    if (p.cell == 12.0) {
      EXPECT_NEAR(storm, 36.96, 1e-12);
    }
    // The event's figure is printed to the tenth, the run's to the hundredth.
    const summary_balance b = read_summary_balance(s);
    ASSERT_TRUE(b.has_event && b.has_totals) << s;
    EXPECT_NEAR(b.event_rain, storm, 0.05 + 1e-12 * storm) << s;
    EXPECT_NEAR(b.run_precip, storm, 0.005 + 1e-12 * storm) << s;
    // The rain ends at the step that holds its end, and the run goes on to its hour: the rain
    // runs off (and is still running off at the end) and the books close.
    EXPECT_EQ(summary_number(s, "number of timesteps with rain:"), p.rain_steps) << s;
    EXPECT_GT(b.run_discharge, 0.0) << s;
    EXPECT_LT(b.run_discharge, storm) << s;
    EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << s;
  }
}

}  // namespace uniform_rain_cases_tests
