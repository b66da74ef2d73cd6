// The run driver: the fixed order of the start-up and time-loop steps, the error check after
// each, the three ways out of a run (normal end, end after an error, fatal error) with their
// analyzer notifications, and the clean-up that every way out shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "calibration/run_result.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/process_info.h"
#include "framework/model_state.h"
#include "input/replacement.h"
#include "input/time_series.h"
#include "output/analyzers/analyzer.h"
#include "run/entry.h"
#include "run/run_driver.h"
#include "support/test_support.h"

using torva_test::read_file;
using torva_test::stdout_capture;
using torva_test::temp_dir;

namespace {

// Ordered log of every recorded step name and analyzer notification. It is cleared before each
// test and between the runs within one test, and the tests compare it whole against concatenations
// of startup_order and loop_order.
std::vector<std::string> calls;
// Called by every recording step after it has recorded itself: the test's scenario.
std::function<void(model_state&, const std::string&)> scenario;

// The name is logged before the scenario runs, so a scenario reacting to a step already sees that
// step in calls. Whatever the scenario changes, such as run_flag or run_error, is in place before
// the driver's next check.
void record(model_state& ms, const std::string& name) {
  calls.push_back(name);
  if (scenario) scenario(ms, name);
}

// Turns each analyzer event into a logged "notify N" entry through record. A scenario can
// therefore react to a notification exactly as it does to a step, for example by setting a code
// after the last check of a pass.
class recording_analyzer : public analyzer {
 public:
  // The event number goes into the logged name, so 8, 1, 16 and 32 can each be told apart in
  // calls.
  void on_event(model_state& ms, int bit) override { record(ms, "notify " + std::to_string(bit)); }
};

// One instantiation per time-loop slot. The slot index travels as a template argument rather than
// as captured state, and each instance logs the name that default_run_steps gives that slot.
template <int I>
void loop_recorder(model_state& ms) {
  // Reading the name from default_run_steps keeps the logged names equal to the real loop step
  // names that loop_order lists.
  record(ms, default_run_steps().time_loop[I].name);
}

// A fold expression over the index pack assigns loop_recorder<0>, loop_recorder<1> and so on to
// the matching time_loop slots. With make_index_sequence<time_loop_step_count> this covers every
// slot from 0 to count-1.
template <std::size_t... I>
void set_loop_recorders(run_steps& steps, std::index_sequence<I...>) {
  ((steps.time_loop[I].fn = loop_recorder<static_cast<int>(I)>), ...);
}

// The step name is stringized, so the logged text is exactly the run_steps field name. The lambda
// captures nothing.
#define RECORDER(name) [](model_state& ms) { record(ms, #name); }

// Starts from the default steps and replaces every one with a recorder, so the driver's ordering,
// checks and notifications run while no model work is done.
run_steps recording_steps() {
  run_steps steps = default_run_steps();
  // The project-file argument is ignored, because the steps only record.
  steps.read_run_parameters = [](model_state& ms, const char*) {
    // Every run gets an analyzer that records the notifications it receives.
    ms.output.analyzer_list = new recording_analyzer;
    // The analyzer is installed before record runs, so a scenario acting on read_run_parameters
    // already runs with the recording analyzer in place.
    record(ms, "read_run_parameters");
  };
  steps.check_project_options = RECORDER(check_project_options);
  steps.open_run_files = RECORDER(open_run_files);
  steps.print_replace_values = RECORDER(print_replace_values);
  steps.set_time_parameters = RECORDER(set_time_parameters);
  steps.read_maps = RECORDER(read_maps);
  steps.open_map_datasets = RECORDER(open_map_datasets);
  steps.write_linknode_run_headers = RECORDER(write_linknode_run_headers);
  steps.setup_contam_map_outputs = RECORDER(setup_contam_map_outputs);
  steps.setup_contam_channel_outputs = RECORDER(setup_contam_channel_outputs);
  steps.build_cell_connectivity = RECORDER(build_cell_connectivity);
  steps.compute_overland_slopes = RECORDER(compute_overland_slopes);
  steps.scan_precip_events = RECORDER(scan_precip_events);
  steps.init_lake_and_soil_state = RECORDER(init_lake_and_soil_state);
  steps.init_channel_storage = RECORDER(init_channel_storage);
  steps.alloc_driver_results = RECORDER(alloc_driver_results);
  steps.read_volp_exchange_start = RECORDER(read_volp_exchange_start);
  steps.init_xy_output = RECORDER(init_xy_output);
  steps.compute_initial_overland_volume = RECORDER(compute_initial_overland_volume);
  steps.contam_soil_layer_init = RECORDER(contam_soil_layer_init);
  steps.init_simulation_clock = RECORDER(init_simulation_clock);
  // The file name is appended to the logged text, so a test can check which analyzer file from the
  // cards the driver passed in.
  steps.read_analyzer_file = [](model_state& ms, const char* file) {
    record(ms, std::string("read_analyzer_file ") + file);
  };
  steps.print_replace_usage = RECORDER(print_replace_usage);
  set_loop_recorders(steps, std::make_index_sequence<time_loop_step_count>());
  steps.write_run_summary = RECORDER(write_run_summary);
  return steps;
}

// Expected start-up sequence when no optional option is on. Replacement, constituent-output and
// analyzer-file steps are absent. It ends with notification 8, which follows
// init_simulation_clock.
const std::vector<std::string> startup_order = {"read_run_parameters",
                                                "check_project_options",
                                                "open_run_files",
                                                "set_time_parameters",
                                                "read_maps",
                                                "open_map_datasets",
                                                "write_linknode_run_headers",
                                                "build_cell_connectivity",
                                                "compute_overland_slopes",
                                                "scan_precip_events",
                                                "init_lake_and_soil_state",
                                                "init_channel_storage",
                                                "alloc_driver_results",
                                                "read_volp_exchange_start",
                                                "init_xy_output",
                                                "compute_initial_overland_volume",
                                                "contam_soil_layer_init",
                                                "init_simulation_clock",
                                                "notify 8"};

// One full pass of the time loop in driver order. The tests append "notify 1" after each completed
// pass.
const std::vector<std::string> loop_order = {"advance_time_step",
                                             "start_precip_event",
                                             "init_event",
                                             "update_precip_record",
                                             "apply_rainfall",
                                             "apply_overland_point_sources",
                                             "soil_et_step",
                                             "hydromet_et_step",
                                             "infiltration_step",
                                             "sacramento_step",
                                             "soil_contam_partition_step",
                                             "overland_flow_step",
                                             "superlink_step",
                                             "overland_contam_processes",
                                             "overland_contam_mass_update",
                                             "groundwater_step",
                                             "overland_lake_step",
                                             "channel_routing_step",
                                             "chan_point_input_step",
                                             "track_peaks",
                                             "channel_contam_sources",
                                             "channel_lake_contam_routing",
                                             "print_progress_line",
                                             "check_event_end",
                                             "write_volp_exchange_end",
                                             "finish_event_balance",
                                             "write_series_outputs",
                                             "write_output_maps"};

// Joins the parts in the order given, so the result reads as one expected call log.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The log and the scenario are globals shared by all tests, so the fixture resets them around each
// test.
class RunDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    scenario = nullptr;
  }
  // Scenario lambdas capture locals such as passes by reference. Clearing the scenario here keeps
  // a later record call from touching a finished test's frame.
  void TearDown() override { scenario = nullptr; }
  // Runs the project with the recording steps; returns the console output.
  std::string run(run_result* holder = nullptr) {
    // The capture spans the whole run, so start-up messages, warnings and the run-time line are
    // all in the returned text.
    stdout_capture capture;
    // holder defaults to null. Only ResultHolderTurnsOptimizeOnOverTheProjectSetting passes a real
    // run_result.
    result_ = run_project("proj.prj", holder, recording_steps());
    return capture.stop();
  }
  torva_test::process_state_guard process_state_;  // destroyed after the folder
  temp_dir dir_;
  // -1 until run stores run_project's return value.
  int result_ = -1;
};

// Three passes are worked through. run_flag is set to 1 at the clock, and check_event_end raises
// passes to 1, 2 and 3, clearing run_flag on the third. The log is therefore start-up, three
// passes each ending in notify 1, then the summary and notify 16.
TEST_F(RunDriver, NormalRunCallsEveryStepInOrderAndNotifies8Then1Then16) {
  // The clock sets the run flag; the end-of-event decision drops it in the third pass.
  int passes = 0;
  scenario = [&](model_state& ms, const std::string& name) {
    if (name == "init_simulation_clock") ms.run_flag = 1;
    if (name == "check_event_end" && ++passes == 3) ms.run_flag = 0;
  };
  const std::string out = run();
  std::vector<std::string> pass = loop_order;
  pass.push_back("notify 1");
  // Notification 8 closes start-up, 1 closes each pass, and 16 follows write_run_summary on a
  // normal end.
  EXPECT_EQ(calls, concat({startup_order, pass, pass, pass, {"write_run_summary", "notify 16"}}));
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(run_error.error_fatal, 0);
  EXPECT_NE(out.find("total time to init(s): "), std::string::npos);
  EXPECT_NE(out.find("Running....\n"), std::string::npos);
  // rfind with position 0 only matches at the start, so this checks that the time file begins with
  // the prefix.
  EXPECT_EQ(read_file(dir_.file("out_time.out")).rfind("total time (s): ", 0), 0u);
}

// Every option is turned on at the first step, so all later start-up checks see them set.
TEST_F(RunDriver, OptionalStartupStepsRunOnlyWhenTheirOptionIsOn) {
  scenario = [](model_state& ms, const std::string& name) {
    if (name != "read_run_parameters") return;
    // Turns on the replacement switch, which is what brings in print_replace_values and
    // print_replace_usage.
    replace_switch_on(ms.input.replace);
    ms.cards.analyzers_given = 1;
    snprintf(ms.cards.analyzers, sizeof ms.cards.analyzers, "%s", "watch.ana");
    ms.output.all_contam_output = 1;
    ms.transport.ov_con_trans = 1;
    ms.transport.chan_con_trans = 1;
  };
  run();
  // Returns the first index of a name in calls, or -1 when the step never ran. It reads the global
  // log, so it still works after calls is cleared and refilled.
  auto at = [](const std::string& name) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i] == name) return static_cast<int>(i);
    return -1;
  };
  // Each optional step must sit directly after its anchor step. This pins down both that the step
  // ran and exactly where it ran.
  EXPECT_EQ(at("print_replace_values"), at("open_run_files") + 1);
  EXPECT_EQ(at("setup_contam_map_outputs"), at("write_linknode_run_headers") + 1);
  EXPECT_EQ(at("setup_contam_channel_outputs"), at("setup_contam_map_outputs") + 1);
  EXPECT_EQ(at("read_analyzer_file watch.ana"), at("init_simulation_clock") + 1);
  EXPECT_EQ(at("notify 8"), at("read_analyzer_file watch.ana") + 1);
  EXPECT_EQ(at("print_replace_usage"), at("notify 8") + 1);
  EXPECT_EQ(at("advance_time_step"), at("print_replace_usage") + 1);

  // Without all_contam_output neither constituent output is set up.
  calls.clear();
  // Constituent transport is on but all_contam_output, the replacement switch and the analyzer
  // card are not. The fixture's reset left scenario empty only between tests, so it is reassigned
  // here.
  scenario = [](model_state& ms, const std::string& name) {
    if (name == "read_run_parameters") ms.transport.ov_con_trans = ms.transport.chan_con_trans = 1;
  };
  run();
  // Transport alone does not trigger either constituent output setup.
  EXPECT_EQ(at("setup_contam_map_outputs"), -1);
  EXPECT_EQ(at("setup_contam_channel_outputs"), -1);
  EXPECT_EQ(at("print_replace_values"), -1);
}

// Fatal error on the second pass. The scenario prints the message itself and sets
// error_code_own_message, so the driver adds no message text of its own.
TEST_F(RunDriver, FatalErrorInTheLoopSkipsTheRestOfThePassTheSummaryAndNotifications) {
  int passes = 0;
  scenario = [&](model_state& ms, const std::string& name) {
    if (name == "init_simulation_clock") ms.run_flag = 1;
    // passes counts overland_flow_step calls, so the code is set only on the second pass.
    if (name == "overland_flow_step" && ++passes == 2) {
      printf("depth is not a number\n");
      run_error.error_code = error_code_own_message;
    }
  };
  const std::string out = run();
  std::vector<std::string> first = loop_order;
  first.push_back("notify 1");
  // overland_flow_step is entry 11 of loop_order (counting from 0), so the second pass holds the
  // first 12 entries. Nothing follows it: no notify 1, no summary and no notify 16.
  const std::vector<std::string> second(loop_order.begin(), loop_order.begin() + 12);
  EXPECT_EQ(calls, concat({startup_order, first, second}));
  // run_project still returns 0. The fatal outcome is visible only through run_error.error_fatal.
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(run_error.error_fatal, 1);
  // The expected output shows the step's own line followed by an empty line.
  EXPECT_NE(out.find("depth is not a number\n\n"), std::string::npos);
  EXPECT_NE(out.find("Run time: "), std::string::npos);
  // A run that got as far as the loop still writes its time file, unlike the start-up failure
  // below.
  EXPECT_EQ(read_file(dir_.file("out_time.out")).rfind("total time (s): ", 0), 0u);
}

TEST_F(RunDriver, FatalErrorAtStartupStopsAtOnceAndWritesNoFile) {
  scenario = [](model_state&, const std::string& name) {
    // The fatal code is set at the very first step, so the check right after it must stop the run.
    if (name == "read_run_parameters") run_error.error_code = err_project_file_not_found;
  };
  const std::string out = run();
  // Only the failing step ran. No later step and no notification follows.
  EXPECT_EQ(calls, std::vector<std::string>{"read_run_parameters"});
  EXPECT_NE(out.find("\nError: The specified project file was not found.\n"), std::string::npos);
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_EQ(result_, 0);
  EXPECT_NE(out.find("Run time: "), std::string::npos);
  // A run refused at start-up writes no file, not even its time.
  EXPECT_FALSE(torva_test::file_exists(dir_.file("out_time.out")));
}

TEST_F(RunDriver, WarningAtStartupIsPrintedAndTheRunGoesOn) {
  scenario = [](model_state&, const std::string& name) {
    // A warning code, unlike a fatal one, is reported with the "Warning:" prefix and does not set
    // error_fatal.
    if (name == "set_time_parameters") run_error.error_code = warn_hydrograph_interval_defaulted;
  };
  const std::string out = run();
  EXPECT_NE(
      out.find("\nWarning: Write hydrograph time step not specified, defaulting to 1 hour.\n"),
      std::string::npos);
  // The run reaches its normal end, whose last entry is notification 16.
  EXPECT_EQ(calls.back(), "notify 16");
  EXPECT_EQ(run_error.error_fatal, 0);
  EXPECT_EQ(result_, 0);
}

TEST_F(RunDriver, CodeLeftPendingEndsTheRunAfterAnErrorAndIsReturned) {
  // A code set after the last check of a pass (here by an analyzer told of the step) ends the
  // run with notification 32 and no summary.
  scenario = [](model_state& ms, const std::string& name) {
    if (name == "init_simulation_clock") ms.run_flag = 1;
    // notify 1 comes after the pass's last check, so this code is still pending when the loop
    // decides what to do next.
    if (name == "notify 1") run_error.error_code = err_unexpected_end_of_file;
  };
  run();
  std::vector<std::string> pass = loop_order;
  pass.push_back("notify 1");
  // Exactly one pass runs, then notification 32 replaces the summary and notification 16.
  EXPECT_EQ(calls, concat({startup_order, pass, {"notify 32"}}));
  // The pending code becomes the return value instead of 0.
  EXPECT_EQ(result_, err_unexpected_end_of_file);

  // The same at the end of start-up: a code set by a step without a check of its own.
  calls.clear();
  scenario = [](model_state&, const std::string& name) {
    // error_fatal is set to 0 here so that the start-up checks do not stop the run before the
    // pending code is set.
    if (name == "contam_soil_layer_init") run_error.error_fatal = 0;
    // The code is set at notification 8, after the last start-up check. run_flag is never set, and
    // the log ends with notify 32 right after start-up.
    if (name == "notify 8") run_error.error_code = err_xwin_ordinates_too_many;
  };
  run();
  EXPECT_EQ(calls, concat({startup_order, {"notify 32"}}));
  EXPECT_EQ(result_, err_xwin_ordinates_too_many);
}

TEST_F(RunDriver, SummaryFileGetsStartupLinesAndMessagesWhileOpenOnly) {
  scenario = [](model_state& ms, const std::string& name) {
    if (name == "open_run_files") {
      // The summary file is opened only inside the run, from the step that opens the run files.
      // Echoing is pointed at it, so later messages also reach the file.
      ASSERT_TRUE(file_handle_open(ms.output.summary_file, "summary.out", "w"));
      run_error.error_echo_file = &ms.output.summary_file;
    }
    // A warning during read_maps must appear in the summary after the start-up header lines.
    if (name == "read_maps") run_error.error_code = warn_gw_porosity_missing;  // echoed
  };
  run();
  // The header lines come before any echoed message. The warning's opening words follow them.
  const std::string start =
      "\n\n_________TORVA start-up information________\n"
      "Run parameters read from VRO project file: proj.prj\n"
      "(the run's own project file, whatever program wrote it)\n"
      "\nWarning: You have specified neither spatially-varied, uniform";
  EXPECT_EQ(read_file(dir_.file("summary.out")).substr(0, start.size()), start);
  EXPECT_NE(read_file(dir_.file("summary.out")).find("Running.... \n\n"), std::string::npos);
  // The run's files are closed: a message after the run reaches the console only.
  EXPECT_EQ(run_error.error_echo_file, nullptr);
  // With the echo target cleared, this report reaches the console alone.
  run_error.error_code = err_project_file_not_found;
  stdout_capture capture;
  error_report(run_error);
  EXPECT_EQ(capture.stop(), "\nError: The specified project file was not found.\n");
}

TEST_F(RunDriver, SuperQuietKeepsTheSummaryLineAndTheRunTimeLine) {
  scenario = [](model_state& ms, const std::string& name) {
    // super_quiet is set at the first step so that every later console line sees it.
    if (name == "read_run_parameters") ms.super_quiet = 1;
    if (name == "open_run_files") {
      ASSERT_TRUE(file_handle_open(ms.output.summary_file, "summary.out", "w"));
    }
  };
  const std::string out = run();
  // Super-quiet drops the init-time and "Running...." console lines. The summary file's
  // "Running.... " line, with its trailing space, and the console run-time line stay.
  EXPECT_EQ(out.find("total time to init"), std::string::npos);
  EXPECT_EQ(out.find("Running....\n"), std::string::npos);
  EXPECT_NE(out.find("Run time: "), std::string::npos);
  EXPECT_NE(read_file(dir_.file("summary.out")).find("Running.... \n\n"), std::string::npos);
}

TEST_F(RunDriver, RunTimeLineCarriesTheRankWithMoreThanOneThread) {
  // With more than one thread the run-time line is prefixed with "0: ". The expected rank here is
  // 0.
  process_info.num_threads = 4;
  std::string out = run();
  EXPECT_NE(out.find("\n0: Run time: "), std::string::npos);
  // With one thread the run-time line has no prefix.
  process_info.num_threads = 1;
  out = run();
  EXPECT_NE(out.find("\nRun time: "), std::string::npos);
  EXPECT_EQ(out.find(": Run time: "), std::string::npos);
  // Every run appends its line.
  const std::string times = read_file(dir_.file("out_time.out"));
  // Both runs share one folder, and two lines in the file show that each run appended rather than
  // overwrote.
  EXPECT_EQ(std::count(times.begin(), times.end(), '\n'), 2);
}

// A result holder forces optimize_on to 1 even when the cards left it at 0. The value is checked
// at the first step after the cards are read.
TEST_F(RunDriver, ResultHolderTurnsOptimizeOnOverTheProjectSetting) {
  int seen = -1;
  scenario = [&](model_state& ms, const std::string& name) {
    if (name == "read_run_parameters") ms.calibration.optimize_on = 0;  // as read from the cards
    if (name == "check_project_options") seen = ms.calibration.optimize_on;
  };
  run_result holder;
  run(&holder);
  EXPECT_EQ(seen, 1);
  seen = -1;
  // Without a holder the value read from the cards is kept.
  run(nullptr);
  EXPECT_EQ(seen, 0);
}

// Relative series are shifted to the run start. The relative series is created first, at index 0,
// and the absolute one at index 1.
TEST_F(RunDriver, RelativeSeriesAreShiftedToTheStartOnceBetweenExchangeAndXyOutputs) {
  double before = 0, after = 0, fixed = 0;
  scenario = [&](model_state& ms, const std::string& name) {
    if (name == "read_run_parameters") {
      // The start time is added to each time of a relative series. For example, 1.0 plus 2450000.5
      // gives the 2450001.5 expected below.
      ms.current_time = 2450000.5;
      for (int relative : {1, 0}) {
        time_series* ts = ts_create(ms.input.series);
        ts->relative = relative;
        ts->count = 2;
        ts->times = {0.25, 1.0};
        ts->values = {1.0, 2.0};
      }
    }
    // The run holds the relative series first, then the absolute one.
    if (name == "read_volp_exchange_start") before = ms.input.series.series[0].times[0];
    // By init_xy_output the relative series has been shifted. The absolute series keeps its 1.0.
    if (name == "init_xy_output") {
      after = ms.input.series.series[0].times[1];
      fixed = ms.input.series.series[1].times[1];
    }
  };
  run();
  // At read_volp_exchange_start the relative series still holds its raw time of 0.25, so the shift
  // happens between these two steps.
  EXPECT_DOUBLE_EQ(before, 0.25);
  EXPECT_DOUBLE_EQ(after, 2450001.5);
  EXPECT_DOUBLE_EQ(fixed, 1.0);
}

TEST_F(RunDriver, ModelStepsStopAProjectThatCannotBeReadAndWriteNoFile) {
  stdout_capture capture;
  // The two-argument call uses the model's own steps, so this exercises the real project reader.
  EXPECT_EQ(run_project("missing.prj", nullptr), 0);
  const std::string out = capture.stop();
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_NE(out.find("\nError: The specified project file was not found.\n"), std::string::npos);
  // The run stops before the loop starts, so "Running...." never appears and no time file is
  // written.
  EXPECT_EQ(out.find("Running...."), std::string::npos);
  EXPECT_FALSE(torva_test::file_exists(dir_.file("out_time.out")));
}

TEST_F(RunDriver, ModelStepsRunAProjectStepByStepToItsEndTime) {
  // A 2 by 3 all-active mask over a surface that falls to the east and south.
  const std::string header = torva_test::grid_header(2, 3, 60.0, 0.0, 90.0, 0.0);
  torva_test::write_file(dir_.file("mask.asc"), header + "1 1 1\n1 1 1\n");
  torva_test::write_file(dir_.file("elev.asc"), header + "10 9 8\n9 8 7\n");
  torva_test::write_file(
      dir_.file("p.prj"),
      "TORVAPROJECT\nROWS 2\nCOLS 3\nGRIDSIZE 30\nTIMESTEP 60\nTOT_TIME 5\nHYD_FREQ 1\n"
      "OUTROW 2\nOUTCOL 3\nOUTSLOPE 0.01\nMANNING_N 0.05\nOVERTYPE explicit\nSTART_DATE 2005 3 14\n"
      "START_TIME 6 30\nPRECIP_UNIF\nRAIN_INTENSITY 10\nRAIN_DURATION 3\n"
      "WATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY sum.out\nOUTLET_HYDRO q.out\n");
  stdout_capture capture;
  EXPECT_EQ(run_project("p.prj", nullptr), 0);
  const std::string out = capture.stop();
  EXPECT_EQ(run_error.error_fatal, 0) << out;
  EXPECT_NE(out.find("Running....\n"), std::string::npos) << out;
  // Steps 0 to 5 of one minute each, one hydrograph line per step ("%8.2lf" minutes, then the
  // discharge), and none after the end.
  const std::string hydro = read_file(dir_.file("q.out"));
  std::vector<std::string> times;
  // Takes the first eight characters of each line, which is the time column. When the file ends
  // with a newline, at reaches size and the loop ends.
  for (std::size_t at = 0; at < hydro.size(); at = hydro.find('\n', at) + 1) {
    times.push_back(hydro.substr(at, 8));
    // When the last line has no newline, find returns npos, and npos + 1 would wrap to 0 and start
    // over. Breaking here avoids that.
    if (hydro.find('\n', at) == std::string::npos) break;
  }
  EXPECT_EQ(times, (std::vector<std::string>{"    0.00", "    1.00", "    2.00", "    3.00",
                                             "    4.00", "    5.00"}))
      << hydro;
}

TEST_F(RunDriver, ModelStepsRefuseACardNotSupportedYetBeforeAnyFileIsOpened) {
  const std::string project =
      "TORVAPROJECT\nROWS 2\nCOLS 3\nGRIDSIZE 30\nTIMESTEP 10\nTOT_TIME 60\nOUTSLOPE 0.01\n"
      "OVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY 10\nRAIN_DURATION 30\nWATERSHED_MASK "
      "mask.asc\n"
      "ELEVATION elev.asc\nSUMMARY sum.out\nOUTLET_HYDRO q.out\n";
  // One refused project. The cards are appended to the base project, and the message must appear
  // verbatim.
  struct refused {
    std::string cards;
    const char* message;  // what the run prints
    bool not_supported;   // the message is that of a card not supported
  };
  // Covers an unsupported card, a card that needs another process, and a conflict between options.
  const refused cases[] = {
      {"SOIL_EROSION 12\n",
       "Error: size classes carried as overland constituents (a value of 10 or more) (the "
       "SOIL_EROSION card) is not supported by this version.\n\n",
       true},
      // A card that needs another process: an input error saying what it needs.
      {"LAKE_PUMP pumps.txt\n",
       "Error: LAKE_PUMP needs channel routing (CHAN_EXPLIC): lake pumps draw from the lakes of "
       "the channel network.\n\n",
       false},
      // A conflict of the chosen options is reported before: its code's message alone.
      {"WATER_TABLE wt.asc\nGW_SIMULATION\nGW_UNIF_POROSITY 0.3\nGW_UNIF_HYCOND 1e-5\n"
       "SACRAMENTO s.txt\n",
       "\nError: You have specified both groundwater routing and Sacramento soil moisture\n",
       false},
  };
  // Each case rewrites p.prj in the same folder. The absence checks below therefore also confirm
  // that an earlier case left no files behind.
  for (const refused& r : cases) {
    torva_test::write_file(dir_.file("p.prj"), project + r.cards);
    stdout_capture capture;
    EXPECT_EQ(run_project("p.prj", nullptr), 0);
    const std::string out = capture.stop();
    EXPECT_EQ(run_error.error_fatal, 1) << r.cards;
    EXPECT_NE(out.find(r.message), std::string::npos) << out;
    // The "is not supported" wording must appear exactly when the flag is set, so the two input
    // errors must not use it.
    EXPECT_EQ(out.find("is not supported") != std::string::npos, r.not_supported) << out;
    EXPECT_EQ(out.find("Running...."), std::string::npos) << out;
    // Neither the summary file nor the hydrograph exists, which shows the refusal came before any
    // output file was opened.
    EXPECT_FALSE(torva_test::file_exists(dir_.file("sum.out"))) << r.cards;
    EXPECT_FALSE(torva_test::file_exists(dir_.file("q.out"))) << r.cards;
  }
}

// The model's overland point-source step, and a leak after it: at the third step it takes half
// the water off every cell without booking it anywhere, as no process of the model may.
step_fn model_point_sources = nullptr;
// Counts wrapper calls in the current run. It is reset before each run so that the leak hits that
// run's third step.
int leak_calls = 0;
void point_sources_and_a_leak(model_state& ms) {
  // The model's step runs first, so the leak removes water on top of the normal point-source work.
  model_point_sources(ms);
  if (++leak_calls != 3) return;
  // Cells are numbered from 1 to cell_count. Halving every depth removes water that no balance
  // term records.
  for (int c = 1; c <= ms.cell_count; ++c) ms.overland.ov_depth[c] *= 0.5;
}

// A run ends normally with its summary either way; the run whose books do not close (the leak
// above loses far more than 1 % of its rain) ends with a warning on the console and leaves the
// exit status of unclosed books, distinct from a fatal error's; the same run without the leak
// closes and leaves status 0.
TEST_F(RunDriver, ARunWhoseBooksDoNotCloseEndsWithAWarningAndAStatusOfItsOwn) {
  const std::string header = torva_test::grid_header(2, 3, 60.0, 0.0, 90.0, 0.0);
  torva_test::write_file(dir_.file("mask.asc"), header + "1 1 1\n1 1 1\n");
  torva_test::write_file(dir_.file("elev.asc"), header + "10 9 8\n9 8 7\n");
  torva_test::write_file(
      dir_.file("p.prj"),
      "TORVAPROJECT\nROWS 2\nCOLS 3\nGRIDSIZE 30\nTIMESTEP 60\nTOT_TIME 5\nHYD_FREQ 1\n"
      "OUTROW 2\nOUTCOL 3\nOUTSLOPE 0.01\nMANNING_N 0.05\nOVERTYPE explicit\nSTART_DATE 2005 3 14\n"
      "START_TIME 6 30\nPRECIP_UNIF\nRAIN_INTENSITY 10\nRAIN_DURATION 3\n"
      "WATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY sum.out\nOUTLET_HYDRO q.out\n");
  const char* warning = "Warning: the overall mass balance error of the run is ";
  // The clean run comes first, then the leaking run, each on a fresh copy of the default steps.
  for (const bool leak : {false, true}) {
    SCOPED_TRACE(leak ? "with the leak" : "without the leak");
    run_steps steps = default_run_steps();
    int replaced = 0;
    // The real step is saved before it is replaced, so the wrapper can call it. In the clean run
    // the step is kept as it is.
    for (loop_step& step : steps.time_loop) {
      if (std::string(step.name) != "apply_overland_point_sources") continue;
      model_point_sources = step.fn;
      if (leak) step.fn = point_sources_and_a_leak;
      ++replaced;
    }
    // Exactly one step may carry this name. Otherwise the wrapper would be missing or would be
    // installed twice.
    ASSERT_EQ(replaced, 1);
    leak_calls = 0;
    stdout_capture capture;
    // The return value is the pending code, which run_exit_status combines with run_error below.
    const int pending = run_project("p.prj", nullptr, steps);
    const std::string out = capture.stop();
    EXPECT_EQ(run_error.error_fatal, 0) << out;
    const std::string summary = read_file(dir_.file("sum.out"));
    const std::size_t at = summary.find("Overall mass balance error =");
    ASSERT_NE(at, std::string::npos) << summary;
    // The label "Overall mass balance error =" is 28 characters long, and strtod skips the spaces
    // after it before reading the number.
    const double error = std::strtod(summary.c_str() + at + 28, nullptr);
    if (leak) {
      // Halving all depths at the third step pushes the balance error above 10.
      EXPECT_GT(error, 10.0) << summary;
      EXPECT_NE(out.find(warning), std::string::npos) << out;
      EXPECT_EQ(run_error.error_balance, 1);
      // Unclosed books give their own exit status, which differs from both 0 and 1.
      EXPECT_EQ(run_exit_status(pending, run_error), exit_status_water_balance);
      EXPECT_NE(exit_status_water_balance, 1);
      EXPECT_NE(exit_status_water_balance, 0);
    } else {
      // The same project without the leak closes its books to within 1e-6.
      EXPECT_LT(std::fabs(error), 1e-6) << summary;
      EXPECT_EQ(out.find(warning), std::string::npos) << out;
      EXPECT_EQ(run_error.error_balance, 0);
      EXPECT_EQ(run_exit_status(pending, run_error), 0);
    }
  }
}

}  // namespace
