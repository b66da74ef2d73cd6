// Whole runs of small pipe networks whose water is watched call by call: a dry network of five
// superlinks with no inflow stays at its least depth and lets nothing in or out at its free
// outfall; the same network filling and draining lets water out at its outfall, never in, and
// its books close at every record of the series; while it fills, pipes falling freely into dry
// manholes have their least depths add next to nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/channel_steps.h"
#include "channel/pipe/superlink_state.h"
#include "framework/core/error_state.h"
#include "framework/model_state.h"
#include "output/output_steps.h"
#include "run/run_driver.h"
#include "support/pipe_case_files.h"
#include "support/summary_reader.h"
#include "support/test_support.h"
#include "support/watched_run.h"

using torva_test::read_file;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace pipe_books_cases_tests {

// What every solve of the network did in the last watched run.
struct call_record {
  double storage = 0.0;  // m3 in the network after the call
  double inflow = 0.0;   // m3 into it in the call
  double outflow = 0.0;  // m3 out of it at boundary junctions in the call
  double made = 0.0;     // m3 the least depths added, whole run so far
};
std::vector<call_record> calls;

// The pipe network's books as the run's totals hold them at every record of the series: the
// water the network held at the start and took in, less what it gave back, passed on or let go,
// with what its least depths added, against what it holds.
struct record_books {
  double in = 0.0;      // m3: held at the start plus taken in (surface, aquifer, least depths)
  double out = 0.0;     // m3: given back to the cells, passed to channels, let leave the system
  double stored = 0.0;  // m3 held at the record
};
std::vector<record_books> records;

void watching_superlink_step(model_state& ms) {
  const int before = ms.superlink.call_count;
  superlink_step(ms);
  if (ms.superlink.call_count == before) return;
  const superlink_state& sl = ms.superlink;
  calls.push_back(
      {sl.storage, sl.call_inflow, sl.call_outflow, ms.output.totals.run_vol_drain_made});
}

void watching_series_outputs(model_state& ms) {
  write_series_outputs(ms);
  if (ms.hyd_freq_steps <= 0 || ms.step_number % ms.hyd_freq_steps != 0) return;
  const run_totals& t = ms.output.totals;
  records.push_back(
      {t.run_vol_drain_init + t.run_vol_ov_to_drain + t.run_vol_gw_to_tile + t.run_vol_drain_made,
       t.run_vol_drain_to_ov + t.run_vol_drain_to_chan + t.run_vol_drain_lost,
       ms.superlink.storage});
}

// Runs `project` in this process, watching every solve of the pipe network and the books at
// every record of the series.
std::string run_watching_pipes(const char* project) {
  calls.clear();
  records.clear();
  return torva_test::run_watched(project, {{"superlink_step", watching_superlink_step},
                                           {"write_series_outputs", watching_series_outputs}});
}

// Five superlinks of two 100 m pipes of 0.3 m on falls of 1 to 2 per mille, their inverts
// meeting the bottoms of their manholes: two upper manholes join at a third, which with a fourth
// feeds the last manhole; its superlink ends at a free outfall. No manhole has a grate.
const std::string five_pipes =
    "Five superlinks gathering into a free outfall\n"
    "CONNECT 1 1 3\nCONNECT 2 2 3\nCONNECT 3 3 4\nCONNECT 4 5 4\nCONNECT 5 4 6\n"
    "SJUNC 1 13.0 10.0 1.0 0 1 1 0 0\nSJUNC 2 13.0 10.0 1.0 0 1 1 0 0\n"
    "SJUNC 3 12.5 9.7 1.0 0 1 1 0 0\nSJUNC 4 12.3 9.5 1.0 0 1 1 0 0\n"
    "SJUNC 5 13.0 9.9 1.0 0 1 1 0 0\nSJUNC 6 12.0 9.2 0.0 888 1 1 0 0\n"
    "SLINK 1 2\nNODE 1 13.0 10.0 0 0 1 1 0 0\nNODE 2 12.8 9.85 0 0 1 1 0 0\n"
    "NODE 3 12.5 9.7 0 0 1 1 0 0\n"
    "PIPE 1 1 0.3 0 0.0015 0.012 100 0 0\nPIPE 2 1 0.3 0 0.0015 0.012 100 0 0\n"
    "SLINK 2 2\nNODE 1 13.0 10.0 0 0 1 1 0 0\nNODE 2 12.8 9.85 0 0 1 1 0 0\n"
    "NODE 3 12.5 9.7 0 0 1 1 0 0\n"
    "PIPE 1 1 0.3 0 0.0015 0.012 100 0 0\nPIPE 2 1 0.3 0 0.0015 0.012 100 0 0\n"
    "SLINK 3 2\nNODE 1 12.5 9.7 0 0 1 1 0 0\nNODE 2 12.4 9.6 0 0 1 1 0 0\n"
    "NODE 3 12.3 9.5 0 0 1 1 0 0\n"
    "PIPE 1 1 0.3 0 0.001 0.012 100 0 0\nPIPE 2 1 0.3 0 0.001 0.012 100 0 0\n"
    "SLINK 4 2\nNODE 1 13.0 9.9 0 0 1 1 0 0\nNODE 2 12.6 9.7 0 0 1 1 0 0\n"
    "NODE 3 12.3 9.5 0 0 1 1 0 0\n"
    "PIPE 1 1 0.3 0 0.002 0.012 100 0 0\nPIPE 2 1 0.3 0 0.002 0.012 100 0 0\n"
    "SLINK 5 2\nNODE 1 12.3 9.5 0 0 1 1 0 0\nNODE 2 12.1 9.35 0 0 1 1 0 0\n"
    "NODE 3 12.0 9.2 0 0 1 1 0 0\n"
    "PIPE 1 1 0.3 0 0.0015 0.012 100 0 0\nPIPE 2 1 0.3 0 0.0015 0.012 100 0 0\n";

// The same network with grates at its two upper manholes (two openings at the first, one at the
// second), their ground 0.6 m above their bottoms.
std::string five_pipes_with_grates() {
  std::string network = five_pipes;
  for (const char* j : {"SJUNC 1 ", "SJUNC 2 "}) {
    const std::size_t at = network.find(j);
    network.replace(at, network.find('\n', at) - at,
                    std::string(j) + "10.6 10.0 1.0 " + (j[6] == '1' ? "2" : "1") + " 1 1 2.0 0.6");
  }
  return network;
}

// One 30 m cell over the network, four hours of 30 s steps under a little rain that no grate
// takes.
const std::string dry_project =
    "TORVAPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY pipe_summary.out\n"
    "OUTLET_HYDRO outlet.out\nROWS 1\nCOLS 1\nGRIDSIZE 30.0\nSTART_DATE 2005 3 14\n"
    "START_TIME 6 30\nTIMESTEP 30.0\nTOT_TIME 240\nOUTROW 1\nOUTCOL 1\nOUTSLOPE 0.0001\n"
    "HYD_FREQ 60\nMANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY 1.0\n"
    "RAIN_DURATION 10\nSTORM_SEWER pipes.slk\nPIPE_FLOW pipe_flow.out\nPIPE_HEAD pipe_head.out\n";

void write_one_cell() {
  const std::string header = torva_test::grid_header(1, 1, 30.0);
  write_file("mask.asc", header + "1\n");
  write_file("elev.asc", header + "13.0\n");
}

TEST(PipeBooksCases, ADryNetworkStaysAtItsLeastDepthAndItsOutfallLetsNothingIn) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_one_cell();
  write_file("pipes.slk", five_pipes);
  write_file("pipe.prj", dry_project);
  const std::string out = run_watching_pipes("pipe.prj");
  ASSERT_EQ(run_error.error_fatal, 0) << out;
  ASSERT_GE(calls.size(), 400u);
  // Nothing comes in, and the least depths add nothing.
  EXPECT_EQ(calls.back().made, 0.0);
  for (const call_record& c : calls) EXPECT_EQ(c.inflow, 0.0);
  double worst_storage = 0.0, worst_out = 0.0;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const call_record& c = calls[k];
    worst_storage = std::max(worst_storage, std::fabs(c.storage - calls[0].storage));
    worst_out = std::max(worst_out, std::fabs(c.outflow));
  }
  EXPECT_LT(worst_storage, 1e-9);
  EXPECT_LT(worst_out, 1e-9);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_head.out"); });
  EXPECT_EQ(runs.run[1].status, 0) << runs.run[1].out;
}

// The same network with grates at its two upper manholes, their ground 0.6 m above their
// bottoms, under 200 mm/h for half an hour (0.05 m3/s on the cell, more than the last pipe of
// 0.3 m carries full): the manholes spill back onto the cell (HIGH_HEAD_RELEASE), the network
// fills and drains. At every solve the outfall lets water out, never in; at every record of
// the series the network's books close to 1e-6 of its water; the executable writes the same
// at 1 and 8 threads.
TEST(PipeBooksCases, ANetworkFillingAndDrainingKeepsItsBooksAtEveryRecord) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_one_cell();
  write_file("pipes.slk", five_pipes_with_grates());
  std::string project = dry_project + "HIGH_HEAD_RELEASE\n";
  project.replace(project.find("RAIN_INTENSITY 1.0"), 18, "RAIN_INTENSITY 200");
  project.replace(project.find("RAIN_DURATION 10"), 16, "RAIN_DURATION 30");
  write_file("pipe.prj", project);
  const std::string out = run_watching_pipes("pipe.prj");
  ASSERT_EQ(run_error.error_fatal, 0) << out;
  const std::string summary = read_file("pipe_summary.out");
  // Most of the water left at the outfall.
  const double taken = summary_number(summary, "Volume of overland to subsurface drains");
  EXPECT_GT(taken, 40.0) << summary;
  EXPECT_GT(summary_number(summary, "Volume of subsurface drains out of the system"), 0.5 * taken)
      << summary;
  ASSERT_GE(calls.size(), 400u);
  for (std::size_t k = 0; k < calls.size(); ++k)
    ASSERT_GE(calls[k].outflow, -1e-12) << "call " << k;
  ASSERT_GE(records.size(), 4u);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const record_books& r = records[k];
    EXPECT_NEAR(r.in - r.out, r.stored, 1e-6 * std::max(r.in, 1.0)) << "record " << k;
  }
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_summary.out"); });
  EXPECT_EQ(runs.run[1].status, 0) << runs.run[1].out;
}

// The network filling: grates at the two upper manholes under 200 mm/h for half an hour, an
// hour run. Their superlinks, and the one between the middle manholes, fall freely into
// manholes that are still dry, their last nodes at the depth their flow passes there. What
// the least depths add is held below 1e-4 of what the grates take (it was 0.62 m3 of 82 m3,
// the outfalls' end nodes filled to their passing depth from nothing), on 1 and 8 threads,
// and the executable writes the same at both.
TEST(PipeBooksCases, PipesFallingIntoDryManholesMakeNoWaterWhileTheNetworkFills) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_one_cell();
  write_file("pipes.slk", five_pipes_with_grates());
  std::string project = dry_project;
  project.replace(project.find("TOT_TIME 240"), 12, "TOT_TIME 60 ");
  project.replace(project.find("RAIN_INTENSITY 1.0"), 18, "RAIN_INTENSITY 200");
  project.replace(project.find("RAIN_DURATION 10"), 16, "RAIN_DURATION 30");
  double made[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    const int threads = k == 0 ? 1 : 8;
    SCOPED_TRACE(threads);
    write_file("pipe.prj", project + "NUM_THREADS " + std::to_string(threads) + "\n");
    const std::string out = run_watching_pipes("pipe.prj");
    ASSERT_EQ(run_error.error_fatal, 0) << out;
    ASSERT_GE(calls.size(), 100u);
    double taken = 0.0;
    for (const call_record& c : calls) taken += c.inflow;
    EXPECT_GT(taken, 60.0);
    made[k] = calls.back().made;
    EXPECT_GE(made[k], 0.0);
    EXPECT_LT(made[k], 1e-4 * taken) << "of " << taken << " m3 taken";
  }
  EXPECT_EQ(made[0], made[1]);
  write_file("pipe.prj", project);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_summary.out"); });
  EXPECT_EQ(runs.run[1].status, 0) << runs.run[1].out;
}

// A tile drain laid the other way: 50 m of 0.1 m pipe under the middle of three 50 m cells
// (ground 20 m, water table held at 10 m on the outer cells, aquifer bottom 0 m) falls from a
// manhole at its downstream junction to a free outfall at its upstream junction, so the tiles'
// inflow is gathered at a boundary junction, whose head is fixed. That water leaves through the
// outfall: what the aquifer gave the tiles is what left the network, and the pipes', the
// aquifer's and the run's books close (the tiles' water was booked into the network and held
// nowhere: 214.7 m3 over 10 hours, 23.7 percent of the run's water). The same at 1 and 8
// threads.
TEST(PipeBooksCases, TileWaterGatheredAtAnOutfallJunctionLeavesThroughItAndTheBooksClose) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  torva_test::write_tile_strip("10");
  write_file("tiles.slk",
             "Tile drain from the middle cell to an outfall at its upstream junction\n"
             "CONNECT 1 1 2\nSJUNC 1 20.0 5.9 0.0 888 1 2 0 0\nSJUNC 2 20.0 6.0 1.0 0 1 2 0 0\n"
             "SLINK 1 1\nNODE 1 20.0 5.95 0 0 1 2 0 0\nNODE 2 20.0 6.0 0 0 1 2 0 0\n"
             "PIPE 1 1 0.1 0 0.001 0.012 50 36.0 20.0\n");
  write_file("tiles.gpi", torva_test::one_tile_under_the_middle_cell);
  write_file("tile.prj", torva_test::tile_strip_project(120.0, 600, 60, 0.01));
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("tile.prj", [] {
    return read_file("tile_summary.out") + read_file("tile_flow.out") + read_file("tile_head.out");
  });
  const std::string summary = read_file("tile_summary.out");
  ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out << summary;
  const double to_tile = summary_number(summary, "Volume of groundwater to tile drains");
  const double lost = summary_number(summary, "Volume of subsurface drains out of the system");
  const double start = summary_number(summary, "Initial volume in subsurface drains");
  const double held = summary_number(summary, "Final volume in drains=");
  EXPECT_GT(to_tile, 100.0) << summary;
  EXPECT_NEAR(lost, start + to_tile - held, 0.01) << summary;
  EXPECT_LT(held, 0.01) << summary;
  EXPECT_NEAR(summary_number(summary, "Subsurface drain mass bal error m^3="), 0.0, 0.01)
      << summary;
  EXPECT_NEAR(summary_number(summary, "Overall mass balance error ="), 0.0, 1e-4) << summary;
  // The aquifer gave the tiles what they took.
  EXPECT_NEAR(summary_number(summary, "To tile drains"), to_tile, 0.01) << summary;
  EXPECT_NEAR(summary_number(summary, "Total inputs to groundwater="), -to_tile, 0.01) << summary;
}

}  // namespace pipe_books_cases_tests
