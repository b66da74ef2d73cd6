// Whole runs of a small storm sewer under steady inflow, watched solve by solve: a grate over
// a cell under steady rain, a box pipe to a small manhole, a round pipe on to a free outfall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel_steps.h"
#include "channel/pipe/superlink_state.h"
#include "framework/core/error_state.h"
#include "framework/model_state.h"
#include "run/run_driver.h"
#include "support/pipe_case_files.h"
#include "support/summary_reader.h"
#include "support/test_support.h"
#include "support/watched_run.h"

using torva_test::read_file;
using torva_test::temp_dir;
using torva_test::write_file;

namespace pipe_sawtooth_cases_tests {

// What one solve of the network did.
struct call_record {
  double dt = 0.0;       // s
  double inflow = 0.0;   // m3 the grate took in the call
  double outflow = 0.0;  // m3 out at the outfall in the call
  double manhole = 0.0;  // m, head of the manhole between the two pipes
  double first = 0.0;    // m, head of the grate's junction
  double spilled = 0.0;  // m3 spilled back onto the cell in the call
  double flow[2] = {};   // m3/s, the flow of each superlink's one segment
  double head[4] = {};   // m, the heads of the two nodes of each superlink
};
std::vector<call_record> calls;

void watching_superlink_step(model_state& ms) {
  const int before = ms.superlink.call_count;
  const double last = ms.superlink_clock.last;
  const double spilled = ms.output.totals.run_vol_drain_to_ov;
  superlink_step(ms);
  if (ms.superlink.call_count == before) return;
  const superlink_state& sl = ms.superlink;
  const double dt = (ms.current_time - last) * 86400.0;
  call_record c{dt,
                sl.call_inflow,
                sl.call_outflow,
                sl.sjunc_head[2],
                sl.sjunc_head[1],
                ms.output.totals.run_vol_drain_to_ov - spilled};
  for (int k = 0; k < 2; ++k) {
    c.flow[k] = sl.Q[1][k + 1];
    for (int i = 0; i < 2; ++i)
      c.head[2 * k + i] = sl.slink_node_Zinv[i + 1][k + 1] + sl.slink_node_depth[i + 1][k + 1];
  }
  calls.push_back(c);
}

std::string run_watching_pipes(const char* project) {
  calls.clear();
  return torva_test::run_watched(project, {{"superlink_step", watching_superlink_step}});
}

// A grate of three openings at junction 1 (its ground `ground` m above sea level, 10 m its
// bottom) under a 100 m cell, a 100 m pipe of section `first` ("type height width") falling
// 0.2 m to a manhole of 2 m2, and a 100 m round pipe of `second` m falling 0.3 m to a free
// outfall.
std::string network(const std::string& first, const std::string& ground = "13.0",
                    const std::string& second = "0.6") {
  return "Grate, pipe, manhole, round pipe, free outfall\n"
         "CONNECT 1 1 2\nCONNECT 2 2 3\n"
         "SJUNC 1 " +
         ground +
         " 10.0 1.0 3 1 1 2.0 0.6\n"
         "SJUNC 2 12.8 9.8 2.0 0 1 1 0 0\n"
         "SJUNC 3 12.5 9.5 0.0 888 1 1 0 0\n"
         "SLINK 1 1\nNODE 1 " +
         ground +
         " 10.0 0 0 1 1 0 0\nNODE 2 12.8 9.8 0 0 1 1 0 0\n"
         "PIPE 1 " +
         first +
         " 0.002 0.013 100 0 0\n"
         "SLINK 2 1\nNODE 1 12.8 9.8 0 0 1 1 0 0\nNODE 2 12.5 9.5 0 0 1 1 0 0\n"
         "PIPE 1 1 " +
         second + " 0 0.003 0.013 100 0 0\n";
}

// One cell of 100 m under `rain` mm/h for the whole run of `minutes`, steps of `step` s.
std::string project(double step, double rain, int minutes, const std::string& cards = "") {
  char text[1024];
  std::snprintf(text, sizeof text,
                "TORVAPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\n"
                "SUMMARY pipe_summary.out\nOUTLET_HYDRO outlet.out\nROWS 1\nCOLS 1\n"
                "GRIDSIZE 100.0\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\nTIMESTEP %g\n"
                "TOT_TIME %d\nOUTROW 1\nOUTCOL 1\nOUTSLOPE 0.0001\nHYD_FREQ 1\n"
                "MANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY %g\n"
                "RAIN_DURATION %d\nSTORM_SEWER pipes.slk\nPIPE_FLOW pipe_flow.out\n"
                "PIPE_HEAD pipe_head.out\n",
                step, minutes, rain, minutes);
  return text + cards;
}

void write_one_cell() {
  const std::string header = torva_test::grid_header(1, 1, 100.0);
  write_file("mask.asc", header + "1\n");
  write_file("elev.asc", header + "13.0\n");
}

// The calls of the last `minutes` of the watched run: their mean outflow and grate intake
// (m3/s), and the spread of the outflow rate (m3/s) and of the manhole's head (m) among them.
struct settled {
  std::size_t count = 0;
  double outflow = 0.0, intake = 0.0, spilled = 0.0;
  double outflow_spread = 0.0, head_spread = 0.0;
  double intake_spread = 0.0, first_spread = 0.0;  // m3/s; m, the grate junction's head
};
settled last_calls(double minutes) {
  settled r;
  double time = 0.0, out = 0.0, in = 0.0;
  double lo = HUGE_VAL, hi = -HUGE_VAL, hlo = HUGE_VAL, hhi = -HUGE_VAL;
  double ilo = HUGE_VAL, ihi = -HUGE_VAL, flo = HUGE_VAL, fhi = -HUGE_VAL, spilled = 0.0;
  for (std::size_t k = calls.size(); k-- > 0 && time < minutes * 60.0 - 1e-6;) {
    const call_record& c = calls[k];
    time += c.dt;
    out += c.outflow;
    in += c.inflow;
    lo = std::min(lo, c.outflow / c.dt);
    hi = std::max(hi, c.outflow / c.dt);
    hlo = std::min(hlo, c.manhole);
    hhi = std::max(hhi, c.manhole);
    ilo = std::min(ilo, c.inflow / c.dt);
    ihi = std::max(ihi, c.inflow / c.dt);
    flo = std::min(flo, c.first);
    fhi = std::max(fhi, c.first);
    spilled += c.spilled;
    ++r.count;
  }
  if (r.count == 0) return r;
  r.outflow = out / time;
  r.intake = in / time;
  r.outflow_spread = hi - lo;
  r.head_spread = hhi - hlo;
  r.intake_spread = ihi - ilo;
  r.first_spread = fhi - flo;
  r.spilled = spilled / time;
  return r;
}

// 100 mm/h on the hectare: about 0.19 m3/s goes down the grate once the cell's water stands
// steady, the rest running off at its outlet. The upper pipe's end falls freely into the manhole
// while the manhole's water lies below the end's critical depth (0.29 m in the 0.4 m wide box)
// and follows the manhole above it. Through the last ten minutes of four hours' steady rain the
// outfall passes what the grate takes, at every step the same to 1e-5 m3/s, and the manhole's
// head holds to 1e-4 m, at every step length from 1 s to 60 s, with a box or a round pipe
// upstream. Before, the manhole's head swung across the end's critical depth from step to step
// for good: at 5 s steps the outflow alternated between 0.065 and 0.336 m3/s behind the box,
// and it swung by 0.22 to 0.38 m3/s at 1 s to 5 s steps behind the box and at 1 s to 10 s
// steps behind the round pipe.
TEST(PipeSawtoothCases, UnderSteadyInflowNoFlowOrHeadAlternatesFromStepToStep) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_one_cell();
  for (const char* first : {"3 0.6 0.4", "1 0.6 0"}) {
    write_file("pipes.slk", network(first));
    for (double step : {1.0, 2.0, 5.0, 10.0, 30.0, 60.0}) {
      write_file("pipe.prj", project(step, 100.0, 240));
      const std::string out = run_watching_pipes("pipe.prj");
      ASSERT_EQ(run_error.error_fatal, 0) << out;
      const settled r = last_calls(10.0);
      const std::string which = std::string(first) + " at " + std::to_string(step) + " s";
      ASSERT_GE(r.count, 10u) << which;
      EXPECT_GT(r.intake, 0.15) << which;
      EXPECT_NEAR(r.outflow, r.intake, 1e-3 * r.intake) << which;
      EXPECT_LT(r.outflow_spread, 1e-5) << which;
      EXPECT_LT(r.head_spread, 1e-4) << which;
    }
  }
  // The executable writes the same at 1 and 8 threads, at the step that swung before.
  write_file("pipes.slk", network("3 0.6 0.4"));
  write_file("pipe.prj", project(5.0, 100.0, 20));
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_head.out"); });
  EXPECT_EQ(runs.run[1].status, 0) << runs.run[1].out;
}

// The grate's manhole 0.6 m deep and the lower pipe of 0.3 m, too small for the 0.19 m3/s
// the grate could take: the network surcharges and, with HIGH_HEAD_RELEASE, the grate's
// manhole would spill above the water on its cell. Its head rises towards that water's surface
// and the grate takes less the nearer it comes, so that in the steady state the grate takes
// what the lower pipe carries under its head, the manhole's head just below the surface. Through
// the last ten minutes of four hours' rain, at every step length from 1 s to 60 s, the grate
// takes the same at every step to 1e-5 m3/s, the manhole's head holds to 1e-4 m, nothing is
// spilled and the outfall passes what the grate takes. Before, a whole step's grate flow (4.2
// m3 at 10 s steps) lifted the manhole 2.5 m above the ground and the next step spilled it all
// back: the intake alternated between 0.42 m3/s and nothing for good.
TEST(PipeSawtoothCases, ASurchargedGrateUnderSteadyRainTakesAndSpillsNoAlternatingFlow) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_one_cell();
  write_file("pipes.slk", network("3 0.6 0.4", "10.6", "0.3"));
  for (double step : {1.0, 5.0, 10.0, 30.0, 60.0}) {
    write_file("pipe.prj", project(step, 100.0, 240, "HIGH_HEAD_RELEASE\n"));
    const std::string out = run_watching_pipes("pipe.prj");
    ASSERT_EQ(run_error.error_fatal, 0) << out;
    const settled r = last_calls(10.0);
    const std::string which = std::to_string(step) + " s";
    ASSERT_GE(r.count, 10u) << which;
    EXPECT_GT(r.intake, 0.02) << which;
    EXPECT_LT(r.intake, 0.15) << which;
    EXPECT_LT(r.intake_spread, 1e-5) << which;
    EXPECT_LT(r.first_spread, 1e-4) << which;
    EXPECT_EQ(r.spilled, 0.0) << which;
    EXPECT_NEAR(r.outflow, r.intake, 1e-3 * r.intake) << which;
    EXPECT_LT(r.outflow_spread, 1e-5) << which;
  }
  write_file("pipe.prj", project(10.0, 100.0, 20, "HIGH_HEAD_RELEASE\n"));
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_head.out"); });
  EXPECT_EQ(runs.run[1].status, 0) << runs.run[1].out;
}

// The same surcharged grate without HIGH_HEAD_RELEASE: its grate only takes water in, and the
// lower pipe carries less than it takes, so the grate's manhole fills above its ground (10.6 m)
// and the water on its cell. The run stops at the first call that leaves it there, naming the
// junction, the time and the head, at 1 and 8 threads alike, and the summary records why.
// Before, the run went on to exit 0 with the manhole 3.7 m above its ground after two hours and
// still rising, the grate taking water through it all.
TEST(PipeSawtoothCases, AGratedManholeAboveItsRimWithoutHighHeadReleaseStopsTheRun) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_one_cell();
  write_file("pipes.slk", network("3 0.6 0.4", "10.6", "0.3"));
  write_file("pipe.prj", project(10.0, 100.0, 120));
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_summary.out"); }, 1);
  const std::string& out = runs.run[1].out;
  EXPECT_NE(out.find("Error: superjunction 1 of the pipe network stands at a head of "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" on 03/14/2005 "), std::string::npos) << out;
  EXPECT_NE(out.find("above its ground at 10.600 m"), std::string::npos) << out;
  EXPECT_NE(out.find("HIGH_HEAD_RELEASE"), std::string::npos) << out;
  EXPECT_NE(read_file("pipe_summary.out").find("Error: superjunction 1 of the pipe network"),
            std::string::npos);
  // The head named is above the ground, by less than the 2 m one 10 s step of the grate's
  // 0.2 m3/s lifts the manhole of 1 m2: the run stopped at the first call that passed it.
  const std::size_t at = out.find("stands at a head of ");
  ASSERT_NE(at, std::string::npos);
  const double head = std::atof(out.c_str() + at + 20);
  EXPECT_GT(head, 10.6);
  EXPECT_LT(head, 12.6);
}

// What one solve of the node-grate network did: its grate's intake, its spill back onto the
// cell and its outflow (m3/s over the call), and the head (m) of the node with the grate.
struct node_call {
  double intake = 0.0, spilled = 0.0, outflow = 0.0, head = 0.0;
};
std::vector<node_call> node_calls;

void watching_node_step(model_state& ms) {
  const int before = ms.superlink.call_count;
  const double last = ms.superlink_clock.last;
  const double spilled = ms.output.totals.run_vol_drain_to_ov;
  superlink_step(ms);
  if (ms.superlink.call_count == before) return;
  const superlink_state& sl = ms.superlink;
  const double dt = (ms.current_time - last) * 86400.0;
  node_calls.push_back({sl.call_inflow / dt, (ms.output.totals.run_vol_drain_to_ov - spilled) / dt,
                        sl.call_outflow / dt,
                        sl.slink_node_Zinv[2][1] + sl.slink_node_depth[2][1]});
}

// Two 100 m cells under 100 mm/h, the water running from the first to the outlet on the second.
// One superlink from a closed manhole to a free outfall: a 0.6 m pipe to a node under the first
// cell with a grate of three openings and a manhole of 1 m2 (ground 10.6 m, invert 9.8 m), then
// a 0.15 m pipe, too small for what the grate could take. With HIGH_HEAD_RELEASE the node's head
// rises towards the water on the cell and the grate takes the less the nearer it comes, as a
// junction's grate does: through the last ten minutes of two hours, at every step length from 1
// s to 60 s, the grate takes the same at every step to 1e-5 m3/s, the node's head moves by less
// than 1e-4 m from step to step (it follows the cell's water as that creeps up), nothing is
// spilled and the outfall passes what the grate takes. Before, a whole step's
// intake lifted the node above the ground and the next steps spilled it back: at 10 s steps the
// grate took 3.2 m3 one call in seven and nothing in the others, spilling 145 m3 in two hours.
TEST(PipeSawtoothCases, ASurchargedNodeGrateTakesAndSpillsNoAlternatingFlow) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  const std::string header = torva_test::grid_header(1, 2, 100.0);
  write_file("mask.asc", header + "1 1\n");
  write_file("elev.asc", header + "13.0 12.9\n");
  write_file("pipes.slk",
             "A node grate between two pipes\n"
             "CONNECT 1 1 2\nSJUNC 1 13.0 10.0 1.0 0 1 2 0 0\nSJUNC 2 12.5 9.5 0.0 888 1 2 0 0\n"
             "SLINK 1 2\nNODE 1 13.0 10.0 0 0 1 2 0 0\nNODE 2 10.6 9.8 1.0 3 1 1 2.0 0.6\n"
             "NODE 3 12.5 9.5 0 0 1 2 0 0\nPIPE 1 1 0.6 0 0.002 0.013 100 0 0\n"
             "PIPE 2 1 0.15 0 0.003 0.013 100 0 0\n");
  auto node_project = [](double step, int minutes) {
    std::string text = project(step, 100.0, minutes, "HIGH_HEAD_RELEASE\n");
    text.replace(text.find("COLS 1\n"), 7, "COLS 2\n");
    text.replace(text.find("OUTCOL 1\n"), 9, "OUTCOL 2\n");
    return text;
  };
  for (double step : {1.0, 5.0, 10.0, 30.0, 60.0}) {
    const std::string which = std::to_string(step) + " s";
    write_file("pipe.prj", node_project(step, 120));
    node_calls.clear();
    const std::string out =
        torva_test::run_watched("pipe.prj", {{"superlink_step", watching_node_step}});
    ASSERT_EQ(run_error.error_fatal, 0) << out;
    const std::size_t last = static_cast<std::size_t>(600.0 / step);
    ASSERT_GE(node_calls.size(), last + 10) << which;
    double ilo = HUGE_VAL, ihi = -HUGE_VAL, jump = 0.0;
    double intake = 0.0, outflow = 0.0, spilled = 0.0;
    for (std::size_t k = node_calls.size() - last; k < node_calls.size(); ++k) {
      const node_call& c = node_calls[k];
      ilo = std::min(ilo, c.intake);
      ihi = std::max(ihi, c.intake);
      jump = std::max(jump, std::fabs(c.head - node_calls[k - 1].head));
      intake += c.intake / last;
      outflow += c.outflow / last;
      spilled += c.spilled / last;
    }
    EXPECT_GT(intake, 0.005) << which;
    EXPECT_LT(ihi - ilo, 1e-5) << which;
    EXPECT_LT(jump, 1e-4) << which;
    EXPECT_EQ(spilled, 0.0) << which;
    EXPECT_NEAR(outflow, intake, 1e-3 * intake) << which;
  }
  write_file("pipe.prj", node_project(10.0, 20));
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_head.out"); });
  EXPECT_EQ(runs.run[1].status, 0) << runs.run[1].out;
}

// Every value of every record of a pipe output ("TS n", then per superlink its count and "1
// value" per value), the superlinks' values one after the other, record after record.
std::vector<std::vector<double>> pipe_records(const std::string& text) {
  std::vector<std::vector<double>> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    if (!(words >> first)) continue;
    if (first == "TS") {
      records.emplace_back();
      continue;
    }
    if (records.empty()) continue;
    int one = 0;
    double v = 0.0;
    while (words >> one >> v) records.back().push_back(v);
  }
  return records;
}

// An hour and a half of 100 mm/h, then half an hour of recession, hourly records of the pipes'
// flows and heads at 10 s steps. Each record holds the mean over its hour of every value the
// network's solves gave, each weighted by its step, to the five decimals written: the first
// hour's mean flow through the filling pipes, the second's through the last of the storm and
// the recession. Before, each record held the last solve's values alone: the lower pipe's flow
// read 0.195 m3/s for the first hour, whose mean was 0.129, and 0.043 m3/s for the second,
// whose mean was 0.148.
TEST(PipeSawtoothCases, EveryPipeRecordHoldsTheMeanOverItsInterval) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_one_cell();
  write_file("pipes.slk", network("3 0.6 0.4"));
  std::string text = project(10.0, 100.0, 120);
  text.replace(text.find("HYD_FREQ 1\n"), 11, "HYD_FREQ 60\n");
  text.replace(text.find("RAIN_DURATION 120"), 17, "RAIN_DURATION 90");
  write_file("pipe.prj", text);
  const std::string out = run_watching_pipes("pipe.prj");
  ASSERT_EQ(run_error.error_fatal, 0) << out;
  const std::vector<std::vector<double>> flows = pipe_records(read_file("pipe_flow.out"));
  const std::vector<std::vector<double>> heads = pipe_records(read_file("pipe_head.out"));
  ASSERT_GE(flows.size(), 2u);
  ASSERT_EQ(heads.size(), flows.size());
  ASSERT_EQ(calls.size(), 720u);
  // The last two records against the means of the calls of their hours, by hand.
  for (std::size_t hour = 0; hour < 2; ++hour) {
    const std::vector<double>& flow = flows[flows.size() - 2 + hour];
    const std::vector<double>& head = heads[heads.size() - 2 + hour];
    ASSERT_EQ(flow.size(), 2u);
    ASSERT_EQ(head.size(), 4u);
    double seconds = 0.0, q[2] = {}, h[4] = {};
    for (std::size_t k = 360 * hour; k < 360 * (hour + 1); ++k) {
      const call_record& c = calls[k];
      seconds += c.dt;
      for (int i = 0; i < 2; ++i) q[i] += c.dt * c.flow[i];
      for (int i = 0; i < 4; ++i) h[i] += c.dt * c.head[i];
    }
    EXPECT_NEAR(seconds, 3600.0, 1e-3);  // the steps of the clock's Julian days
    for (int i = 0; i < 2; ++i) EXPECT_NEAR(flow[i], q[i] / seconds, 6e-6) << hour << " " << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(head[i], h[i] / seconds, 6e-6) << hour << " " << i;
    // The mean is not the last solve's flow: the flows moved through each hour.
    EXPECT_GT(std::fabs(calls[360 * (hour + 1) - 1].flow[1] - q[1] / seconds), 0.01) << hour;
  }
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_head.out"); });
  EXPECT_EQ(runs.run[1].status, 0) << runs.run[1].out;
}

// What one solve of a tile-drained network did: the tiles' inflow (m3/s over the call) and the
// head (m) of the drain's upstream junction.
struct tile_call {
  double inflow = 0.0;
  double head = 0.0;
};
std::vector<tile_call> tile_calls;

void watching_tile_step(model_state& ms) {
  const int before = ms.superlink.call_count;
  const double last = ms.superlink_clock.last;
  superlink_step(ms);
  if (ms.superlink.call_count == before) return;
  const double dt = (ms.current_time - last) * 86400.0;
  tile_calls.push_back({ms.superlink.call_tile_inflow / dt, ms.superlink.sjunc_head[1]});
}

// A strip of three 50 m cells, ground at 20 m, over a wet aquifer (porosity 0.3, K 36 cm/h,
// bottom at 0 m) whose outer cells hold the water table at 19.5 m. Under the middle cell 500 m
// of leaky 0.15 m tile (36 cm/h, spacing 20 m, invert 6.0 m falling to 5.5 m) runs from a
// closed manhole of 1 m2 to an outfall: the water table, 13.5 m above the tile, would give it
// about 2 m3/s, some fifty times what the pipe carries. The tile's water level is the mean of
// its two end nodes' levels, so it reaches the water table when the manhole's depth and the
// outfall end's depth add up to 2 (19.5 - 5.75) = 27.5 m: the manhole's head can rise to 33.5 m
// at most, where the tile takes nothing. At every step length from 1 s to 60 s the tile takes
// water at every call, the manhole never passes that head, and the inflow falls to its steady
// value with at most two turns on the way; the aquifer's, the pipes' and the run's books close.
// Before, the first call's inflow at the level the tile started from (130 m3 in a minute) lifted
// the manhole more than 110 m above the ground, and the tile took nothing for the calls the
// pipe needed to drain it: at 30 s and 60 s steps it switched off and on again (2.2, 0, 0,
// 0.02, 0.46, 0, 0.004 m3/s at 60 s).
TEST(PipeSawtoothCases, AnOverloadedTileDrainTakesWaterAtEveryCallAndNoneSwitchesItOff) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  torva_test::write_tile_strip("19.5");
  write_file("tiles.slk",
             "A tile drain too small for its wet soil\n"
             "CONNECT 1 1 2\nSJUNC 1 20.0 6.0 1.0 0 1 2 0 0\nSJUNC 2 20.0 5.4 0.0 888 1 2 0 0\n"
             "SLINK 1 1\nNODE 1 20.0 6.0 0 0 1 2 0 0\nNODE 2 20.0 5.5 0 0 1 2 0 0\n"
             "PIPE 1 1 0.15 0 0.001 0.012 500 36.0 20.0\n");
  write_file("tiles.gpi", torva_test::one_tile_under_the_middle_cell);
  auto tile_project = [](double step, int minutes) {
    return torva_test::tile_strip_project(step, minutes, 10, 0.3);
  };
  for (double step : {1.0, 5.0, 10.0, 30.0, 60.0}) {
    const std::string which = std::to_string(step) + " s";
    write_file("tile.prj", tile_project(step, 120));
    tile_calls.clear();
    const std::string out =
        torva_test::run_watched("tile.prj", {{"superlink_step", watching_tile_step}});
    ASSERT_EQ(run_error.error_fatal, 0) << out;
    ASSERT_GE(tile_calls.size(), 100u) << which;
    int turns = 0;
    double highest = -HUGE_VAL;
    for (std::size_t k = 0; k < tile_calls.size(); ++k) {
      EXPECT_GT(tile_calls[k].inflow, 0.0) << which << " call " << k;
      highest = std::max(highest, tile_calls[k].head);
      if (k >= 2) {
        const double before = tile_calls[k - 1].inflow - tile_calls[k - 2].inflow;
        const double now = tile_calls[k].inflow - tile_calls[k - 1].inflow;
        if (before * now < 0.0 && std::fabs(before) > 1e-4 && std::fabs(now) > 1e-4) ++turns;
      }
    }
    EXPECT_LT(highest, 33.5) << which;
    EXPECT_LE(turns, 2) << which;
    // Settled: the last ten calls take the same to 1e-4 m3/s, what the pipe carries.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (std::size_t k = tile_calls.size() - 10; k < tile_calls.size(); ++k) {
      lo = std::min(lo, tile_calls[k].inflow);
      hi = std::max(hi, tile_calls[k].inflow);
    }
    EXPECT_LT(hi - lo, 1e-4) << which;
    EXPECT_GT(lo, 0.02) << which;
    EXPECT_LT(hi, 0.06) << which;
    // The books: the aquifer gave the tiles what the pipes booked as taken, and both close.
    const std::string summary = read_file("tile_summary.out");
    const double to_tile = torva_test::summary_number(summary, "To tile drains");
    EXPECT_GT(to_tile, 250.0) << which << summary;
    EXPECT_NEAR(torva_test::summary_number(summary, "Total inputs to groundwater="), -to_tile, 0.01)
        << which << summary;
    EXPECT_NEAR(torva_test::summary_number(summary, "Volume of groundwater to tile drains"),
                to_tile, 0.01)
        << which << summary;
    EXPECT_NEAR(torva_test::summary_number(summary, "Subsurface drain mass bal error m^3="), 0.0,
                0.01)
        << which << summary;
    EXPECT_NEAR(torva_test::summary_number(summary, "Overall mass balance error ="), 0.0, 1e-4)
        << which << summary;
  }
  // The executable writes the same at 1 and 8 threads, at the step that switched before.
  write_file("tile.prj", tile_project(60.0, 30));
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("tile.prj", [] {
    return read_file("tile_summary.out") + read_file("tile_flow.out") + read_file("tile_head.out");
  });
  EXPECT_EQ(runs.run[1].status, 0) << runs.run[1].out;
}

}  // namespace pipe_sawtooth_cases_tests
