// End-to-end cases of the pipe network, run by the real torva executable: a cell under steady
// rain drains through a grate into one pipe of eight 100 m segments that falls freely into an
// outfall; once steady, the pipe runs at Manning's normal depth for its flow (computed here by
// bisection) upstream of the outfall's drawdown, the pipes' water books close, and 1 and 8
// threads write the same outputs. A tile drain under a water table fed by fixed heads reaches
// the steady state where Darcy's inflow from the heads equals Hooghoudt's drain inflow, with the
// books of the aquifer, the pipes, the run and the event's surface closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/pipe_case_files.h"
#include "support/summary_reader.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::manning_normal_depth;
using torva_test::read_file;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// The values of the last record of a one-superlink pipe output ("TS n", the count, then
// "1 value" per value).
std::vector<double> last_record(const std::string& text) {
  const std::size_t at = text.rfind("TS ");
  std::vector<double> values;
  if (at == std::string::npos) return values;
  std::istringstream in(text.substr(at + 3));
  int record = 0, count = 0;
  in >> record >> count;
  for (int i = 0; i < count; ++i) {
    int one = 0;
    double v = 0.0;
    if (!(in >> one >> v)) break;
    values.push_back(v);
  }
  return values;
}

const std::string one_pipe =
    "One pipe of eight 100 m segments from the manhole under the cell to a free outfall\n"
    "CONNECT 1 1 2\n"
    "SJUNC 1 13.0 10.0 1.0 1 1 1 2.0 0.6\n"
    "SJUNC 2 12.0 8.4 0.0 888 1 1 0 0\n"
    "SLINK 1 8\n"
    "NODE 1 13.0 10.0 0 0 1 1 0 0\nNODE 2 12.8 9.8 0 0 1 1 0 0\nNODE 3 12.6 9.6 0 0 1 1 0 0\n"
    "NODE 4 12.4 9.4 0 0 1 1 0 0\nNODE 5 12.2 9.2 0 0 1 1 0 0\nNODE 6 12.0 9.0 0 0 1 1 0 0\n"
    "NODE 7 11.8 8.8 0 0 1 1 0 0\nNODE 8 11.6 8.6 0 0 1 1 0 0\nNODE 9 11.4 8.4 0 0 1 1 0 0\n"
    "PIPE 1 1 0.3 0 0.002 0.012 100 0 0\nPIPE 2 1 0.3 0 0.002 0.012 100 0 0\n"
    "PIPE 3 1 0.3 0 0.002 0.012 100 0 0\nPIPE 4 1 0.3 0 0.002 0.012 100 0 0\n"
    "PIPE 5 1 0.3 0 0.002 0.012 100 0 0\nPIPE 6 1 0.3 0 0.002 0.012 100 0 0\n"
    "PIPE 7 1 0.3 0 0.002 0.012 100 0 0\nPIPE 8 1 0.3 0 0.002 0.012 100 0 0\n";

const std::string pipe_project =
    "TORVAPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY pipe_summary.out\n"
    "OUTLET_HYDRO outlet.out\nROWS 1\nCOLS 1\nGRIDSIZE 30.0\nSTART_DATE 2005 3 14\n"
    "START_TIME 6 30\nTIMESTEP 30.0\nTOT_TIME 240\nOUTROW 1\nOUTCOL 1\nOUTSLOPE 0.0001\n"
    "HYD_FREQ 60\nMANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY 100.0\n"
    "RAIN_DURATION 240\nSTORM_SEWER pipes.slk\nPIPE_FLOW pipe_flow.out\n"
    "PIPE_HEAD pipe_head.out\n";

// Runs the one-cell project (with the further `cards`) over the pipe network `network` (eight
// 100 m pipes of 0.3 m on `slope` from the invert `top`, Manning's n 0.012, each computed as
// the segments `pieces`) at 1 and 8 threads and checks the steady state: the flow in every
// segment, the normal depth of that flow at every node within `normal_to` metres of the manhole
// within 0.5 %, and the books of the pipes and of the event.
void check_steady_pipe_run(const std::string& network, double top, double slope, double normal_to,
                           const std::string& cards = "",
                           const std::vector<double>& pieces = {100.0}) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  torva_test::write_one_cell_maps(13.0);
  write_file("pipes.slk", network);
  write_file("pipe.prj", pipe_project + cards);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_head.out"); });
  const std::string& out = runs.run[1].out;
  ASSERT_EQ(runs.run[1].status, 0) << out;

  // Steady: every segment carries the same flow, the rain the cell's grate takes while the rest
  // runs off at the outlet.
  const std::vector<double> flow = last_record(read_file("pipe_flow.out"));
  std::istringstream outlet(read_file("outlet.out"));
  double time = 0.0, q = 0.0, runoff = -1.0;
  while (outlet >> time >> q) runoff = q;
  const std::vector<double> head = last_record(read_file("pipe_head.out"));
  std::vector<double> x = {0.0};  // each node's distance from the manhole (m)
  for (int pipe = 0; pipe < 8; ++pipe)
    for (double piece : pieces) x.push_back(x.back() + piece);
  ASSERT_EQ(flow.size(), x.size() - 1);
  ASSERT_EQ(head.size(), x.size());
  const double rain = 0.1 / 3600.0 * 900.0;  // 100 mm/h on 900 m2
  const double Q = flow[0];
  EXPECT_NEAR(Q + runoff, rain, 0.01 * rain);
  EXPECT_GT(Q, 0.5 * rain);
  for (double f : flow) EXPECT_NEAR(f, Q, 2e-5);
  // Upstream of the drawdown the depth is the normal depth of that flow within 0.5 %.
  const double yn = manning_normal_depth(0.3, 0.012, slope, Q);
  for (std::size_t i = 0; i < x.size() && x[i] <= normal_to + 1e-9; ++i)
    EXPECT_NEAR(head[i] - (top - slope * x[i]), yn, 0.005 * yn) << "node " << i + 1;
  if (normal_to < 800.0) {
    // The outfall draws the water down towards the critical depth.
    EXPECT_LT(head.back() - (top - 800.0 * slope), yn);
  }

  // The pipes' books: what the grate took is stored or left at the outfall.
  const std::string summary = read_file("pipe_summary.out");
  const double taken = summary_number(summary, "Volume of overland to subsurface drains");
  const double lost = summary_number(summary, "Volume of subsurface drains out of the system");
  EXPECT_GT(taken, 0.5 * rain * 240.0 * 60.0) << summary;
  EXPECT_GT(lost, 0.8 * taken) << summary;
  EXPECT_NEAR(summary_number(summary, "Subsurface drain mass bal error m^3="), 0.0, 0.01)
      << summary;
  EXPECT_NEAR(summary_number(summary, "Overall mass balance error ="), 0.0, 1e-4) << summary;
  // The event's books take the pipes' water as having left the surface.
  const torva_test::summary_balance event = torva_test::read_summary_balance(summary);
  ASSERT_TRUE(event.has_event) << summary;
  EXPECT_NEAR(event.event_error_percent, 0.0, 1e-4) << summary;
  EXPECT_NEAR(summary_number(summary, "overland inputs to superlink:"), taken, 0.1) << summary;
}

TEST(PipeCases, SinglePipeAtSteadyInflowRunsAtNormalDepthAndItsBooksClose) {
  check_steady_pipe_run(one_pipe, 10.0, 0.002, 200.0);
}

// The same pipe on a steep bed (3 %): its normal depth lies below the critical depth, so the
// supercritical flow runs at the normal depth from the manhole down to the outfall.
std::string steep_pipe() {
  std::string t = "One steep pipe of eight 100 m segments from the manhole to a free outfall\n";
  t += "CONNECT 1 1 2\nSJUNC 1 37.0 34.0 1.0 1 1 1 2.0 0.6\nSJUNC 2 12.0 10.0 0.0 888 1 1 0 0\n";
  t += "SLINK 1 8\n";
  char line[128];
  for (int i = 1; i <= 9; ++i) {
    const double invert = 34.0 - 3.0 * (i - 1);
    std::snprintf(line, sizeof line, "NODE %d %.1f %.1f 0 0 1 1 0 0\n", i, invert + 3.0, invert);
    t += line;
  }
  for (int i = 1; i <= 8; ++i) {
    std::snprintf(line, sizeof line, "PIPE %d 1 0.3 0 0.03 0.012 100 0 0\n", i);
    t += line;
  }
  return t;
}

TEST(PipeCases, SteepPipeAtSteadyInflowRunsAtNormalDepthAlongItsLength) {
  check_steady_pipe_run(steep_pipe(), 34.0, 0.03, 800.0);
}

// The same superlinks of eight pipes with SUPERLINK_C_OPT: every 100 m pipe is computed as
// segments of 10, 20, 40, 20 and 10 m, and the flow still settles at the normal depth.
TEST(PipeCases, PipesDividedIntoSegmentsRunAtNormalDepthAtSteadyInflow) {
  const std::vector<double> pieces = {10.0, 20.0, 40.0, 20.0, 10.0};
  {
    SCOPED_TRACE("mild");
    check_steady_pipe_run(one_pipe, 10.0, 0.002, 200.0, "SUPERLINK_C_OPT\n", pieces);
  }
  {
    SCOPED_TRACE("steep");
    check_steady_pipe_run(steep_pipe(), 34.0, 0.03, 800.0, "SUPERLINK_C_OPT\n", pieces);
  }
}

// A strip of three 50 m cells, ground at 20 m over an aquifer on a bottom at 0 m, K = 1e-4 m/s
// (36 cm/h): the outer cells hold the head at 10 m, the middle cell has 50 m of tile drain (0.1 m
// pipe, invert 6.0 m falling to 5.95 m, conductivity 36 cm/h, spacing 20 m) that runs to an
// outfall: one pipe, or two of 25 m divided into computational segments (SUPERLINK_C_OPT). At
// steady state the middle cell's head hc balances the inflow of the two held heads through the
// harmonic transmissivities with Hooghoudt's drain inflow of each pipe for the head hc - P above
// its water level P (the mean of its two end nodes' levels), in the series form of the
// equivalent depth; hc is found here by bisection from the P alone and the run's head and tile
// flows must match it.
TEST(PipeCases, TileDrainUnderAHeldWaterTableTakesHooghoudtsSteadyInflow) {
  struct layout {
    const char* name;
    std::string network;     // the superlink network file
    std::string grid_pipes;  // the grid-pipe file
    std::string cards;       // further project cards
    int pipes;               // pipes of 50 / pipes metres
    int pieces;              // computational segments of each pipe
  };
  const layout layouts[] = {
      {"one pipe",
       "CONNECT 1 1 2\nSJUNC 1 20.0 6.0 1.0 0 1 2 0 0\nSJUNC 2 20.0 5.9 0.0 888 1 2 0 0\n"
       "SLINK 1 1\nNODE 1 20.0 6.0 0 0 1 2 0 0\nNODE 2 20.0 5.95 0 0 1 2 0 0\n"
       "PIPE 1 1 0.1 0 0.001 0.012 50 36.0 20.0\n",
       torva_test::one_tile_under_the_middle_cell, "", 1, 1},
      {"two divided pipes",
       "CONNECT 1 1 2\nSJUNC 1 20.0 6.0 1.0 0 1 2 0 0\nSJUNC 2 20.0 5.9 0.0 888 1 2 0 0\n"
       "SLINK 1 2\nNODE 1 20.0 6.0 0 0 1 2 0 0\nNODE 2 20.0 5.975 0 0 1 2 0 0\n"
       "NODE 3 20.0 5.95 0 0 1 2 0 0\n"
       "PIPE 1 1 0.1 0 0.001 0.012 25 36.0 20.0\nPIPE 2 1 0.1 0 0.001 0.012 25 36.0 20.0\n",
       "GRIDPIPEFILE\nPIPECELLS 1\nCELLIJ 1 2\nNUMPIPES 2\nSPIPE 1 1 1.0\nSPIPE 1 2 1.0\n",
       "SUPERLINK_C_OPT\n", 2, 2},
  };
  for (const layout& l : layouts) {
    SCOPED_TRACE(l.name);
    torva_test::process_state_guard guard;
    temp_dir dir;
    torva_test::write_tile_strip("10");
    write_file("tiles.slk", "Tile drain from the middle cell to an outfall\n" + l.network);
    write_file("tiles.gpi", l.grid_pipes);
    write_file("tile.prj", torva_test::tile_strip_project(120.0, 2880, 1440, 0.01) + l.cards);
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("tile.prj", [] {
      return read_file("tile_summary.out") + read_file("tile_flow.out") +
             read_file("tile_head.out") + read_file("hotstart_file");
    });
    ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out;

    // The tile flow of each pipe, and the level of each computational node.
    const std::vector<double> tile = last_record(read_file("tile_flow.out"));
    const std::vector<double> pipe_head = last_record(read_file("tile_head.out"));
    ASSERT_GE(tile.size(), static_cast<std::size_t>(l.pipes));
    ASSERT_EQ(pipe_head.size(), static_cast<std::size_t>(l.pipes * l.pieces + 1));
    std::istringstream heads(read_file("hotstart_file"));
    std::string line;
    for (int k = 0; k < 6; ++k) std::getline(heads, line);
    double h1 = 0.0, hc = 0.0, h3 = 0.0;
    ASSERT_TRUE(heads >> h1 >> hc >> h3);
    EXPECT_EQ(h1, 10.0);
    EXPECT_EQ(h3, 10.0);

    // Hooghoudt by hand, per pipe: half spacing L' = 10 m, radius 0.05 m, K = 0.36 m/h, the
    // drain d above the bottom at the mean of its two inverts, water level P.
    const double k_aquifer = 1e-4, k_tile = 0.36, half = 10.0, r = 0.05;
    const double length = 50.0 / l.pipes;
    std::vector<double> level(l.pipes), de(l.pipes);
    for (int k = 0; k < l.pipes; ++k) {
      level[k] = 0.5 * (pipe_head[k * l.pieces] + pipe_head[(k + 1) * l.pieces]);
      const double d = 6.0 - 0.05 * (k + 0.5) / l.pipes;
      const double x = 2.0 * 3.14 * d / half;
      double F = 0.0;
      for (double m : {2.0, 6.0, 10.0}) F += 4.0 * std::exp(-m * x) / (1.0 - std::exp(-m * x));
      de[k] = 3.14 * half / 8.0 / (std::log(half / (3.14 * r)) + F);
    }
    auto hooghoudt = [&](int k, double head) {  // m3/s into pipe k
      const double h = head - level[k];
      return (2.0 * h * de[k] + h * h) * (k_tile / half) * 2.0 / 3600.0 * length;
    };
    auto drained = [&](double head) {
      double q = 0.0;
      for (int k = 0; k < l.pipes; ++k) q += hooghoudt(k, head);
      return q;
    };
    // Darcy from the two held heads: each face passes 2 Ta Tc / (Ta + Tc) (10 - hc).
    auto darcy = [&](double h) {
      const double ta = k_aquifer * 10.0, tc = k_aquifer * h;
      return 2.0 * 2.0 * ta * tc / (ta + tc) * (10.0 - h);
    };
    double lo = *std::max_element(level.begin(), level.end()), hi = 10.0;
    for (int i = 0; i < 200; ++i) {
      const double mid = 0.5 * (lo + hi);
      (drained(mid) > darcy(mid) ? hi : lo) = mid;
    }
    const double steady = 0.5 * (lo + hi);
    EXPECT_NEAR(hc, steady, 0.002) << "run head " << hc << ", hand " << steady;
    for (int k = 0; k < l.pipes; ++k) {
      const double inflow = hooghoudt(k, steady);
      EXPECT_NEAR(tile[k], inflow, 0.005 * inflow) << "pipe " << k + 1;
      EXPECT_NEAR(tile[k], hooghoudt(k, hc), 0.005 * inflow) << "pipe " << k + 1;
    }
    EXPECT_GT(hc - level[0], 1.0);

    // The books: the aquifer's storage change is what the held heads gave less what the tiles
    // took; the pipes pass on what they took; the run's water closes.
    const std::string summary = read_file("tile_summary.out");
    const double start = summary_number(summary, "GW volume start =");
    const double end = summary_number(summary, "GW volume end =");
    const double inputs = summary_number(summary, "Total inputs to groundwater=");
    const double bounds = summary_number(summary, "Flux across head boundaries=");
    const double to_tile = summary_number(summary, "To tile drains");
    EXPECT_NEAR(end - start, inputs + bounds, 0.05) << summary;
    EXPECT_GT(to_tile, 0.5 * drained(steady) * 2.0 * 86400.0) << summary;
    EXPECT_NEAR(inputs, -to_tile, 0.01 + 1e-6 * to_tile) << summary;
    EXPECT_NEAR(summary_number(summary, "Volume of groundwater to tile drains"), to_tile, 0.01)
        << summary;
    EXPECT_NEAR(summary_number(summary, "Subsurface drain mass bal error m^3="), 0.0, 0.01)
        << summary;
    EXPECT_NEAR(summary_number(summary, "Overall mass balance error ="), 0.0, 1e-4) << summary;
    // The event's surface books hold the rain on the cells; the tiles' water is not theirs.
    const torva_test::summary_balance event = torva_test::read_summary_balance(summary);
    ASSERT_TRUE(event.has_event) << summary;
    EXPECT_NEAR(event.event_error_percent, 0.0, 1e-3) << summary;
  }
}

}  // namespace

// Two storms two hours apart inside TEV, exchanged with VOLP between them: the cell's grate
// takes its share of 100 mm/h for 30 minutes each time and the pipe drains through the dry
// spell between them, which the run steps on the pipes' own schedule. The pipes' books, the
// surface's and the run's close over both storms.
TEST(PipeCases, PipesDrainThroughTheDrySpellBetweenTwoStormsExchangedWithVolp) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  torva_test::write_one_cell_maps(13.0);
  write_file("pipes.slk", one_pipe);
  std::string project = pipe_project;
  for (const char* card : {"PRECIP_UNIF\n", "RAIN_INTENSITY 100.0\n", "RAIN_DURATION 240\n"})
    project.erase(project.find(card), std::string(card).size());
  write_file("pipe.prj", project +
                             "PRECIP_FILE storms.gag\nTEV\nVOLP volp.txt\n"
                             "ROUGH_TO_VOLP rough.asc\nROUGH_FROM_VOLP rough_in.asc\n");
  write_file("storms.gag",
             "EVENT \"first\"\nNRGAG 1\nNRPDS 2\nCOORD 515.0 1015.0\n"
             "RATES 2005 3 14 6 30 100.0\nRATES 2005 3 14 7 0 0.0\n\n"
             "EVENT \"second\"\nNRGAG 1\nNRPDS 2\nCOORD 515.0 1015.0\n"
             "RATES 2005 3 14 9 0 100.0\nRATES 2005 3 14 9 30 0.0\n");
  std::filesystem::create_directory("exchange");
  write_file("exchange/rough_in.asc", torva_test::grid_header(1, 1) + "0.05\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_summary.out"); });
  const std::string& out = runs.run[1].out;
  ASSERT_NE(out.find("reading VOLP exchange maps\n"), std::string::npos) << out;
  EXPECT_EQ(read_file("exchange/volp.txt"), "999 999\n");

  const std::string summary = read_file("pipe_summary.out");
  const double rain = 2.0 * 0.1 * 0.5 * 900.0;  // 90 m3
  const torva_test::summary_balance s = torva_test::read_summary_balance(summary);
  EXPECT_NEAR(s.run_precip, rain, 1e-6);
  const double taken = summary_number(summary, "Volume of overland to subsurface drains");
  const double lost = summary_number(summary, "Volume of subsurface drains out of the system");
  const double in_drains = summary_number(summary, "Final volume in drains=");
  EXPECT_GT(taken, 0.5 * rain) << summary;
  // What the grate took is in the pipes or left at the outfall.
  EXPECT_NEAR(taken + summary_number(summary, "Volume added by the drains' least depths"),
              lost + in_drains, 0.01)
      << summary;
  EXPECT_NEAR(summary_number(summary, "Subsurface drain mass bal error m^3="), 0.0, 0.01);
  // The rain ran off at the outlet, went down the grate or stands on the cell.
  EXPECT_NEAR(s.run_discharge + taken + s.run_ov_final, rain, 1e-3 * rain) << summary;
  EXPECT_LT(std::fabs(s.run_overall_error), 1e-4) << summary;
}

// A network numbered with a junction that no superlink reaches and that has no plan area: no
// equation gives its head, the junction system is singular, and the run stops at the network's
// first step with the solver's report on standard error and error 134 naming that junction, on
// any thread count.
TEST(PipeCases, SingularJunctionSystemStopsTheRunWithTheSolversReport) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  torva_test::write_one_cell_maps(13.0);
  std::string network = one_pipe;
  const std::string outfall = "SJUNC 2 12.0 8.4 0.0 888 1 1 0 0\n";
  network.replace(network.find(outfall), outfall.size(),
                  outfall + "SJUNC 3 12.0 9.0 0.0 0 1 1 0 0\n");
  write_file("pipes.slk", network);
  write_file("pipe.prj", pipe_project);
  for (int threads : torva_test::compared_thread_counts) {
    SCOPED_TRACE(threads);
    const torva_test::command_result run = torva_test::run_with_threads("pipe.prj", threads);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_TRUE(contains(run.err,
                         "Numerical Recipes run-time error...\n"
                         "Singular matrix in routine ludcmp\n"
                         "...now exiting to system...\n"))
        << run.err;
    EXPECT_TRUE(contains(run.out + run.err,
                         "TORVA crashed during an update of Superlink, Check your "
                         "Superlink/Supernode network/numbering (no head for junction 3)"))
        << run.out << run.err;
    // The junction whose row is empty is named with its head, bottom and plan area; the others
    // are not.
    EXPECT_TRUE(contains(run.out,
                         "Junction 3 of the superlink network has an empty row in the junction "
                         "system at head 9 m (bottom 9 m, plan area 0 m2)"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "Junction 1 of")) << run.out;
    EXPECT_FALSE(contains(run.out, "Junction 2 of")) << run.out;
  }
}

// What the network's readers say about a questionable network, one row per case: the change
// to the one-pipe network (or project), the exit status and the console's words. A superlink
// of two thousand million pipes names the file, the line, the count and the limit; a pipe whose
// slope field disagrees with the fall of its inverts is named once with both slopes while the
// run goes on; a missing grid-pipe file ends its line, so the next message starts its own.
TEST(PipeCases, NetworkReadersNameTheRecordAndValueTheyQuestion) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  torva_test::write_one_cell_maps(13.0);
  std::string project = pipe_project;
  project.replace(project.find("TOT_TIME 240"), 12, "TOT_TIME 10 ");
  const struct {
    const char* from;   // text of the network file replaced ...
    const char* to;     // ... by this
    const char* cards;  // further project cards
    bool stops;         // the run ends with a nonzero status
    const char* message;
  } cases[] = {
      {"SLINK 1 8\n", "SLINK 1 2000000000\n", "", true,
       "Error: in the superlink network file pipes.slk, line 5: the SLINK record gives "
       "2000000000 pipes; at most 2000 can be read.\n"},
      {"PIPE 3 1 0.3 0 0.002", "PIPE 3 1 0.3 0 0.005", "", false,
       "Warning: pipe 3 of superlink 1 in the superlink network file pipes.slk gives the slope "
       "0.005, but its inverts fall 0.2 m over its 100 m, a slope of 0.002; the inverts' slope "
       "is used.\n"},
      {"PIPE 3 1 0.3 0 0.002", "PIPE 3 1 0.3 0 0.00209", "", false, ""},
      {"", "", "GRID_PIPE missing.gpi\n", false, "\n No grid pipe file found\nread superlink"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.to) + k.cards);
    std::string network = one_pipe;
    if (k.from[0] != '\0') network.replace(network.find(k.from), std::strlen(k.from), k.to);
    write_file("pipes.slk", network);
    write_file("pipe.prj", project + k.cards);
    for (int threads : torva_test::compared_thread_counts) {
      SCOPED_TRACE(threads);
      const torva_test::command_result run = torva_test::run_with_threads("pipe.prj", threads);
      EXPECT_EQ(run.status != 0, k.stops) << run.out;
      EXPECT_TRUE(contains(run.out, k.message)) << run.out;
      // Each pipe is questioned at most once, and only the pipe whose slope is off.
      std::size_t warnings = 0;
      for (std::size_t at = run.out.find("Warning: pipe "); at != std::string::npos;
           at = run.out.find("Warning: pipe ", at + 1))
        ++warnings;
      EXPECT_EQ(warnings, std::strcmp(k.to, "PIPE 3 1 0.3 0 0.005") == 0 ? 1u : 0u) << run.out;
    }
  }
}

// A least depth holds only its film of water. A pipe whose first invert lies 5 cm below its
// manhole's bottom (the manhole 1 m2 at 10.0 m, the pipe falling from 9.95 m to an outfall at
// 9.75 m) under 0.01 mm/h for four hours (0.036 m3 on the 900 m2 cell): once the little rain
// the grate took has run out, the pipe runs dry rather than carrying the 5 cm column below the
// manhole's bottom out of the network for ever, nothing is booked as made by the least depths,
// and the run's books close, on 1 and 8 threads alike.
TEST(PipeCases, AManholeBottomAboveItsPipesInvertMakesNoWater) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  torva_test::write_one_cell_maps(13.0);
  write_file("pipes.slk",
             "One pipe whose first invert lies 5 cm below its manhole's bottom\n"
             "CONNECT 1 1 2\nSJUNC 1 13.0 10.0 1.0 1 1 1 2.0 0.6\n"
             "SJUNC 2 12.0 9.75 0.0 888 1 1 0 0\nSLINK 1 2\n"
             "NODE 1 13.0 9.95 0 0 1 1 0 0\nNODE 2 12.8 9.85 0 0 1 1 0 0\n"
             "NODE 3 12.6 9.75 0 0 1 1 0 0\n"
             "PIPE 1 1 0.3 0 0.001 0.012 100 0 0\nPIPE 2 1 0.3 0 0.001 0.012 100 0 0\n");
  std::string project = pipe_project;
  project.replace(project.find("TOT_TIME 240"), 12, "TOT_TIME 360");
  project.replace(project.find("RAIN_INTENSITY 100.0"), 20, "RAIN_INTENSITY 0.01");
  write_file("pipe.prj", project);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pipe.prj", [] { return read_file("pipe_flow.out") + read_file("pipe_summary.out"); });
  ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out;

  const std::string summary = read_file("pipe_summary.out");
  const double taken = summary_number(summary, "Volume of overland to subsurface drains");
  const double lost = summary_number(summary, "Volume of subsurface drains out of the system");
  EXPECT_LE(taken, 0.036 + 0.005) << summary;
  // What left at the outfall is at most what the grate took (the summary's two decimals).
  EXPECT_LE(lost, taken + 0.01) << summary;
  EXPECT_NEAR(summary_number(summary, "Volume added by the drains' least depths"), 0.0, 0.005)
      << summary;
  EXPECT_NEAR(summary_number(summary, "Final volume in drains="), 0.0, 0.01) << summary;
  EXPECT_LT(std::fabs(summary_number(summary, "Overall mass balance error =")), 1.0) << summary;
  // At the end the pipe carries nothing.
  for (double q : last_record(read_file("pipe_flow.out"))) EXPECT_LT(std::fabs(q), 1e-6);
}

namespace pipe_reference_case {

// The critical depth of a circular pipe for the flow Q, where Q^2 / g = A^3 / T, by bisection on
// the central angle t of the water surface: A = D^2 (t - sin t) / 8, T = D sin(t / 2).
double circular_critical_depth(double D, double Q) {
  double lo = 1e-9, hi = 1.99 * std::acos(-1.0);
  for (int i = 0; i < 200; ++i) {
    const double t = 0.5 * (lo + hi);
    const double A = D * D * (t - std::sin(t)) / 8.0;
    const double T = D * std::sin(0.5 * t);
    (A * A * A / T > Q * Q / 9.81 ? hi : lo) = t;
  }
  return 0.5 * D * (1.0 - std::cos(0.25 * (lo + hi)));
}

// The values of every superlink in the last record of a pipe output: per superlink its count,
// then "1 value" per value.
std::vector<std::vector<double>> last_records(const std::string& text, int superlinks) {
  const std::size_t at = text.rfind("TS ");
  std::vector<std::vector<double>> values;
  if (at == std::string::npos) return values;
  std::istringstream in(text.substr(at + 3));
  int record = 0;
  in >> record;
  for (int s = 0; s < superlinks; ++s) {
    int count = 0;
    if (!(in >> count)) break;
    values.emplace_back();
    for (int i = 0; i < count; ++i) {
      int one = 0;
      double v = 0.0;
      if (!(in >> one >> v)) break;
      values.back().push_back(v);
    }
  }
  return values;
}

// The reference network's last records of flow and head after its three hours of steady rain
// (pn_flow.out, pn_head.out, pn_outlet.out of the working folder), checked against the hand
// computations both of its variants share: every segment carries one flow Q, the flow the grate
// takes (the rain less the plane's runoff at the outlet), the upper superlink's first node stands
// at Manning's normal depth of Q (0.3 m, n 0.012, fall 2 per mille, invert 10.0 m) and the lower
// superlink's last node at the critical depth of Q (0.375 m, invert 8.9 m). False when the records
// do not have the network's shape; the records are left in flow and head.
bool settled_at_hand_depths(std::vector<std::vector<double>>& flow,
                            std::vector<std::vector<double>>& head, double& Q) {
  flow = last_records(read_file("pn_flow.out"), 2);
  head = last_records(read_file("pn_head.out"), 2);
  if (flow.size() != 2u || head.size() != 2u || flow[0].empty() || head[0].empty() ||
      flow[1].size() != 2u || head[1].size() != 3u) {
    ADD_FAILURE() << "the records have not the network's shape";
    return false;
  }
  Q = flow[0][0];
  for (const std::vector<double>& f : flow)
    for (double q : f) EXPECT_NEAR(q, Q, 1e-5);
  std::istringstream outlet(read_file("pn_outlet.out"));
  double time = 0.0, q = 0.0, runoff = -1.0;
  while (outlet >> time >> q) runoff = q;
  const double rain = 0.1 / 3600.0 * 900.0;  // 100 mm/h on 900 m2
  EXPECT_NEAR(Q + runoff, rain, 0.01 * rain);
  EXPECT_GT(Q, 0.5 * rain);
  const double yn = manning_normal_depth(0.3, 0.012, 0.002, Q);
  EXPECT_NEAR(head[0][0] - 10.0, yn, 0.002 * yn);
  const double yc = circular_critical_depth(0.375, Q);
  EXPECT_NEAR(head[1][2] - 8.9, yc, 0.001 * yc);
  return true;
}

}  // namespace pipe_reference_case

// The pipe network's reference case (tests/cases/pipe_network) against hand computations: at
// the end of three hours of steady rain every segment of both superlinks carries the flow the
// grate takes, most of the rain; the upper superlink (0.3 m, n 0.012, fall 2 per mille, invert
// 10.0 m at its manhole) runs at Manning's normal depth of that flow at its first two nodes, and
// the last node of the lower one (0.375 m, invert 8.9 m) stands at the critical depth of that
// flow where it falls freely into the outfall; the same at 1 and 8 threads.
TEST(PipeCases, ReferenceNetworkSettlesAtTheNormalAndCriticalDepthsOfItsFlow) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  const std::filesystem::path folder =
      std::filesystem::path(TORVA_SOURCE_DIR) / "tests" / "cases" / "pipe_network";
  for (const char* name : {"pn.prj", "pn_mask.asc", "pn_elev.asc", "pn_pipes.slk"})
    std::filesystem::copy_file(folder / name, dir.file(name));
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pn.prj", [] { return read_file("pn_flow.out") + read_file("pn_head.out"); });
  ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out;

  std::vector<std::vector<double>> flow, head;
  double Q = 0.0;
  ASSERT_TRUE(pipe_reference_case::settled_at_hand_depths(flow, head, Q));
  ASSERT_EQ(flow[0].size(), 3u);
  ASSERT_EQ(head[0].size(), 4u);
  // The upper superlink's second node at the normal depth too.
  const double yn = manning_normal_depth(0.3, 0.012, 0.002, Q);
  EXPECT_NEAR(head[0][1] - 9.8, yn, 0.002 * yn);
}

// The reference network with the first node of its lower superlink 0.3 m below the floor of the
// manhole it leaves (the manhole's bottom at 9.4 m, the node's invert at 9.1 m), so that its
// first pipe rises 5 cm to the next node before the last falls to the outfall: the water from
// the upper superlink fills the dip and then passes on. The run goes to its end with its books
// closed, and at the end of three hours of steady rain every segment carries the flow the grate
// takes, the upper superlink runs at Manning's normal depth of that flow and the outfall's node
// stands at its critical depth, as in the reference network; the dip stays full, the same at 1
// and 8 threads.
TEST(PipeCases, ALowerSuperlinkLeavingItsManholeBelowTheFloorRunsWithItsBooksClosed) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  const std::filesystem::path folder =
      std::filesystem::path(TORVA_SOURCE_DIR) / "tests" / "cases" / "pipe_network";
  for (const char* name : {"pn.prj", "pn_mask.asc", "pn_elev.asc"})
    std::filesystem::copy_file(folder / name, dir.file(name));
  std::string network = read_file((folder / "pn_pipes.slk").string());
  const std::string first_node = "SLINK 2 2\nNODE 1 12.4 9.4 0 0 1 1 0 0\n";
  const std::string first_pipe = "PIPE 1 1 0.375 0 0.0025 0.013 100 0 0\n";
  ASSERT_NE(network.find(first_node), std::string::npos);
  ASSERT_NE(network.find(first_pipe), std::string::npos);
  network.replace(network.find(first_node), first_node.size(),
                  "SLINK 2 2\nNODE 1 12.4 9.1 0 0 1 1 0 0\n");
  network.replace(network.find(first_pipe), first_pipe.size(),
                  "PIPE 1 1 0.375 0 -0.0005 0.013 100 0 0\n");
  write_file("pn_pipes.slk", network);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "pn.prj", [] { return read_file("pn_flow.out") + read_file("pn_head.out"); });
  ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out << runs.run[1].err;
  EXPECT_TRUE(contains(runs.run[1].out, "Warning: pipe slope is negative: node 1 link 2"))
      << runs.run[1].out;

  const std::string summary = read_file("pn_summary.out");
  EXPECT_NEAR(summary_number(summary, "Subsurface drain mass bal error m^3="), 0.0, 0.01)
      << summary;
  EXPECT_NEAR(summary_number(summary, "Volume added by the drains' least depths"), 0.0, 0.01)
      << summary;
  EXPECT_NEAR(summary_number(summary, "Overall mass balance error ="), 0.0, 1e-4) << summary;
  const torva_test::summary_balance event = torva_test::read_summary_balance(summary);
  ASSERT_TRUE(event.has_event) << summary;
  EXPECT_NEAR(event.event_error_percent, 0.0, 1e-4) << summary;

  std::vector<std::vector<double>> flow, head;
  double Q = 0.0;
  ASSERT_TRUE(pipe_reference_case::settled_at_hand_depths(flow, head, Q));
  // The dip is full: the first node's water stands above the next node's invert.
  EXPECT_GT(head[1][0], 9.15) << head[1][0];
}
