// The run's model state: what a fresh record holds, and what its destruction releases, closes
// and empties, so that a second run in the same process sees nothing of the first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "calibration/run_result.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/elevation_series.h"
#include "input/replacement.h"
#include "input/run_parameters.h"
#include "input/time_series.h"
#include "output/output_steps.h"
#include "run/run_driver.h"
#include "subsurface/groundwater/wells.h"
#include "support/test_support.h"

using torva_test::read_file;
using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// Runs build and destroy model states, report errors and read series: the process-wide state
// is kept and given back.
class ModelState : public ::testing::Test {
 protected:
  torva_test::process_state_guard process_state_;
};

}  // namespace

TEST_F(ModelState, FreshRecordHoldsItsDefaultsAndNothingElse) {
  auto ms = std::make_unique<model_state>();
  struct double_default {
    const char* name;
    double value;
    double expected;
  };
  const double_default doubles[] = {
      {"cfs_factor", ms->cfs_factor, 35.314667},
      {"layer1_depth_cm", ms->transport.layer1_depth_cm, 40.0},
      {"layer2_depth_cm", ms->transport.layer2_depth_cm, 40.0},
      {"soil_depth_cm", ms->transport.soil_depth_cm, 40.0},
      {"contam_factor", ms->transport.contam_factor, 1.0},
      {"snow_param_a", ms->subsurface.snow_param_a, 27.0},
      {"snow_param_b", ms->subsurface.snow_param_b, 80.0},
      {"gw_solve_factor", ms->groundwater.gw_solve_factor, 1.0},
      {"chan_gw_factor", ms->channel.chan_gw_factor, 1.0},
      {"latitude", ms->grid_params.latitude, 32.0},
      {"longitude", ms->grid_params.longitude, -90.0},
      {"current_time", ms->current_time, 0.0},
  };
  for (const auto& d : doubles) EXPECT_EQ(d.value, d.expected) << d.name;
  struct int_default {
    const char* name;
    int value;
    int expected;
  };
  const int_default ints[] = {
      {"float_grass_maps", ms->float_grass_maps, 1},
      {"ov_route_option", ms->overland.ov_route_option, 1},
      {"ov_sweep_parity", ms->overland.ov_sweep_parity, 1},
      {"ov_contam_sweep_parity", ms->transport.ov_contam_sweep_parity, 1},
      {"chan_option", ms->channel.chan_option, 2},
      {"lake_option", ms->channel.lake_option, 1},
      {"cur_event", ms->overland.cur_event, 1},
      {"sed_option", ms->transport.sediment.sed_option, 4},
      {"gw_sweep_parity", ms->groundwater.gw_sweep_parity, 1},
      {"gw_summary_flag", ms->groundwater.gw_summary_flag, 1},
      {"contam_uniform_pending", ms->transport.contam_uniform_pending, -1},
      {"flush_buffer", ms->output.flush_buffer, 5000},
      {"layer_index", ms->transport.layer_work.layer_index, -1},
      {"rain_interpolation", ms->rain_params.rain_interpolation, 1},
      {"map frame", ms->output.rain_map.frame_counter, 1},
      {"map enabled", ms->output.depth_map.enabled, 1},
      {"run_flag", ms->run_flag, 0},
      {"cell_count", ms->cell_count, 0},
      {"rain_event_state", ms->overland.rain_event_state, 0},
  };
  for (const auto& d : ints) EXPECT_EQ(d.value, d.expected) << d.name;
  EXPECT_STREQ(ms->transport.con_output_name, "con_output");

  // Files closed, arrays empty, objects made on demand absent.
  for (const file_handle* h :
       {&ms->output.summary_file, &ms->input.elevation_file, &ms->channel.outlet_hydro_file,
        &ms->transport.con_output_file, &ms->output.daily.daily_file}) {
    EXPECT_EQ(h->fp, nullptr);
    EXPECT_EQ(h->fp_check, nullptr);
    EXPECT_STREQ(h->path, "");
    EXPECT_STREQ(h->mode, "");
  }
  EXPECT_TRUE(ms->index_map.empty());
  EXPECT_TRUE(ms->overland.ov_depth.empty());
  EXPECT_EQ(ms->transport.ov_sed, nullptr);
  EXPECT_EQ(ms->transport.nsm, nullptr);
  EXPECT_EQ(ms->output.r7, nullptr);
  EXPECT_EQ(ms->calibration.driver_result, nullptr);
  EXPECT_EQ(ms->output.analyzer_list, nullptr);

  // The named mass-balance arrays carry their names, empty.
  EXPECT_STREQ(ms->transport.precip_conc.array_name(), "precip_conc");
  EXPECT_STREQ(ms->transport.GLOBAL_GW_MASS.array_name(), "GLOBAL_GW_MASS");
  EXPECT_STREQ(ms->transport.water_soil_partition_coef.array_name(), "water_soil_partition_coef");
  EXPECT_EQ(ms->transport.OV_MASS_INIT.upper(), 0);

  // Every soil type and precipitation record is zero; ids 0..9999 address their own record.
  for (int id : {0, 1, 5000, max_soil_types - 1}) {
    const soil_table_record& r = ms->subsurface.soil_types[id];
    for (int slot = 0; slot < 50; ++slot) EXPECT_EQ((&r.layer_capillary_head[0])[slot], 0.0);
  }
  EXPECT_NE(&ms->subsurface.soil_types[1], &ms->subsurface.soil_types[0]);
  for (int i : {0, 1, max_rain_records}) EXPECT_EQ(ms->overland.rain_events[i].value[5], 0);
}

TEST_F(ModelState, DestroyedStraightAfterConstructionPrintsNothing) {
  stdout_capture capture;
  { auto ms = std::make_unique<model_state>(); }
  EXPECT_EQ(capture.stop(), "");
}

TEST_F(ModelState, DestructionClosesWhatTheRunLeftOpenOnce) {
  temp_dir dir;
  stdout_capture capture;
  {
    auto ms = std::make_unique<model_state>();
    ASSERT_TRUE(file_handle_open(ms->output.summary_file, "left_open.out", "w"));
    fputs("summary line\n", ms->output.summary_file.fp);
    ASSERT_TRUE(file_handle_open(ms->channel.outlet_hydro_file, "closed.out", "w"));
    file_handle_close(ms->channel.outlet_hydro_file);
    ms->overland.ov_depth.allocate(100);
    ms->index_map.allocate(20, 30);
  }
  EXPECT_EQ(capture.stop(), "");
  EXPECT_EQ(read_file(dir.file("left_open.out")), "summary line\n");
}

TEST_F(ModelState, MessagesAfterTheRecordIsGoneReachTheConsoleOnly) {
  temp_dir dir;
  {
    auto ms = std::make_unique<model_state>();
    ASSERT_TRUE(file_handle_open(ms->output.summary_file, "summary.out", "w"));
    run_error.error_echo_file = &ms->output.summary_file;
  }
  EXPECT_EQ(run_error.error_echo_file, nullptr);
  run_error.error_code = err_time_step_zero;
  stdout_capture capture;
  error_report(run_error);
  EXPECT_EQ(capture.stop(), "\nError: Time step is 0 seconds.\n");
  EXPECT_EQ(read_file(dir.file("summary.out")), "");
}

TEST_F(ModelState, CalibrationHolderKeepsItsEventArraysButLosesItsLocationArrays) {
  run_result holder;
  holder.peaks = new double[4]{0, 1, 2, 3};
  holder.loc_peaks = new double[10]();
  holder.loc_volumes = new double[10]();
  {
    auto ms = std::make_unique<model_state>();
    ms->calibration.driver_result = &holder;
  }
  EXPECT_EQ(holder.loc_peaks, nullptr);
  EXPECT_EQ(holder.loc_volumes, nullptr);
  ASSERT_NE(holder.peaks, nullptr);
  EXPECT_EQ(holder.peaks[3], 3.0);
  delete[] holder.peaks;
}

namespace {

// The series file each run reads, set by the test before the run.
std::string series_file_of_run;

// Reads the run's series file into its record and places one well.
void read_series_of_run(model_state& ms, const char*) {
  read_time_series_file(ms.input.series, series_file_of_run.c_str());
  read_elev_series_file(ms.channel.elevations, series_file_of_run.c_str());
  ms.groundwater.active_wells.push_back(well_record{7, 1, 0.5, 0});
}

// What the run's first step after the project file can find by name in its own record.
struct run_sight {
  bool inflow_a = false;
  bool inflow_b = false;
  bool rating_a = false;
  std::size_t wells = 0;
  std::size_t pumps = 0;
};
run_sight sight_of_run;

run_steps steps_looking_around() {
  run_steps steps = torva_test::no_op_steps();
  steps.read_run_parameters = read_series_of_run;
  steps.check_project_options = [](model_state& ms) {
    sight_of_run.inflow_a = ts_find(ms.input.series, "InflowA") != nullptr;
    sight_of_run.inflow_b = ts_find(ms.input.series, "InflowB") != nullptr;
    sight_of_run.rating_a = elev_series_find(ms.channel.elevations, "RatingA") != nullptr;
    sight_of_run.wells = ms.groundwater.active_wells.size();
    sight_of_run.pumps = ms.channel.elevations.pumps.size();
  };
  return steps;
}

}  // namespace

TEST_F(ModelState, SecondRunSeesNothingOfTheFirst) {
  temp_dir dir;
  write_file(dir.file("first.ts"),
             "TORVA_TS\nInflowA\nABSOLUTE\n2000 1 1 0 0 5.0\nEND_TS\n"
             "TORVA_ES\nRatingA\n0 0\n1 10\nEND_ES\n");
  write_file(dir.file("second.ts"),
             "TORVA_TS\nInflowB\nABSOLUTE\n2000 1 1 0 0 7.0\nEND_TS\n"
             "TORVA_ES\nRatingB\n0 0\n2 10\nEND_ES\n");
  const run_steps steps = steps_looking_around();

  stdout_capture capture;
  series_file_of_run = "first.ts";
  run_project("p.prj", nullptr, steps);
  EXPECT_TRUE(sight_of_run.inflow_a);
  EXPECT_FALSE(sight_of_run.inflow_b);
  EXPECT_TRUE(sight_of_run.rating_a);
  EXPECT_EQ(sight_of_run.wells, 1u);
  // The line reader keeps nothing of the run that ended.
  EXPECT_EQ(registered_line_filter().context, nullptr);

  series_file_of_run = "second.ts";
  run_project("p.prj", nullptr, steps);
  capture.stop();
  EXPECT_FALSE(sight_of_run.inflow_a);
  EXPECT_TRUE(sight_of_run.inflow_b);
  EXPECT_FALSE(sight_of_run.rating_a);
  EXPECT_EQ(sight_of_run.wells, 1u);
  EXPECT_EQ(run_error.error_fatal, 0);
}

// Two records alive at once, as when a driver keeps one run's record while other runs go from
// start to end in the same process: the second run sees none of the first's series, elevation
// series, pumps or wells, and its end leaves the first's untouched.
TEST_F(ModelState, RunsAliveAtOnceShareNoSeriesPumpsOrWells) {
  temp_dir dir;
  write_file(dir.file("first.ts"),
             "TORVA_TS\nInflowA\nABSOLUTE\n2000 1 1 0 0 5.0\nEND_TS\n"
             "TORVA_ES\nRatingA\n0 0\n1 10\nEND_ES\n");
  write_file(dir.file("second.ts"),
             "TORVA_TS\nInflowB\nABSOLUTE\n2000 1 1 0 0 7.0\nEND_TS\n"
             "TORVA_ES\nRatingB\n0 0\n2 10\nEND_ES\n");
  stdout_capture capture;
  auto first = std::make_unique<model_state>();
  series_file_of_run = "first.ts";
  read_series_of_run(*first, "p.prj");
  pump_spec* pump =
      read_pump_spec(first->input.series, first->channel.elevations, "1 2 TS InflowA", 3, 1);
  ASSERT_NE(pump, nullptr);
  ASSERT_NE(pump->series, nullptr);

  series_file_of_run = "second.ts";
  run_project("p.prj", nullptr, steps_looking_around());
  EXPECT_FALSE(sight_of_run.inflow_a);
  EXPECT_TRUE(sight_of_run.inflow_b);
  EXPECT_FALSE(sight_of_run.rating_a);
  EXPECT_EQ(sight_of_run.wells, 1u);  // its own well only
  EXPECT_EQ(sight_of_run.pumps, 0u);

  // The first run's series, pump and well outlived the second run.
  EXPECT_EQ(ts_find(first->input.series, "InflowA"), pump->series);
  EXPECT_EQ(ts_value(2451545.0, pump->series), 5.0);
  EXPECT_EQ(ts_find(first->input.series, "InflowB"), nullptr);
  elevation_series* rating = elev_series_find(first->channel.elevations, "RatingA");
  ASSERT_NE(rating, nullptr);
  EXPECT_EQ(elev_series_interp(0.5, rating), 5.0);
  ASSERT_EQ(first->groundwater.active_wells.size(), 1u);
  EXPECT_EQ(first->groundwater.active_wells[0].id, 7);
  EXPECT_EQ(first->channel.elevations.pumps.size(), 1u);
  capture.stop();
  EXPECT_EQ(run_error.error_fatal, 0);
}

namespace {

// Reads the first line of `path` through the line reader, as every input reader does.
std::string first_line_as_read(const std::string& path) {
  file_handle h;
  std::string line;
  if (file_handle_open(h, path.c_str(), "r")) read_text_line(line, h);
  file_handle_close(h);
  return line;
}

// What the second run saw of its own columns, read from its own replaced COLS card.
int cols_of_run = 0;

}  // namespace

// Two records alive at once: each run keeps its own replacement values and its own inflow table
// of the reservoir model. The second run, from start to end, neither frees the first's values
// nor closes or takes over the first's table, and the first's later lines are read and written
// with its own.
TEST_F(ModelState, RunsAliveAtOnceKeepTheirOwnReplacementValuesAndReservoirTable) {
  temp_dir dir;
  const std::string cards =
      "ROWS 2\nCOLS [C]\nGRIDSIZE 30\nTIMESTEP 10\nTOT_TIME 60\nPRECIP_UNIF\n"
      "RAIN_INTENSITY 12.5\nRAIN_DURATION 45\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\n";
  write_file(dir.file("list.txt"), "1\n[C] \"%d\"\n");
  write_file(dir.file("first_vals.txt"), "3\n");
  write_file(dir.file("second_vals.txt"), "4\n");
  write_file(dir.file("first.prj"),
             "TORVAPROJECT\nREPLACE_PARAMS list.txt\nREPLACE_VALS first_vals.txt\n"
             "R7_INPUT first_r7.out\n" +
                 cards);
  write_file(dir.file("second.prj"),
             "TORVAPROJECT\nREPLACE_PARAMS list.txt\nREPLACE_VALS second_vals.txt\n"
             "R7_INPUT second_r7.out\n" +
                 cards);
  write_file(dir.file("tagged.txt"), "width [C]\n");

  stdout_capture capture;
  auto first = std::make_unique<model_state>();
  read_run_parameters(*first, "first.prj");
  ASSERT_EQ(run_error.error_code, 0) << capture.stop();
  EXPECT_EQ(first->grid_params.cols, 3);

  run_steps steps = torva_test::no_op_steps();
  steps.read_run_parameters = read_run_parameters;
  steps.check_project_options = [](model_state& ms) { cols_of_run = ms.grid_params.cols; };
  run_project("second.prj", nullptr, steps);
  EXPECT_EQ(cols_of_run, 4);
  EXPECT_EQ(run_error.error_fatal, 0);

  // The first run goes on: its lines still take its own value, its inflow line goes to its table.
  EXPECT_EQ(first_line_as_read(dir.file("tagged.txt")), "width 3");
  first->hyd_freq_steps = 1;
  first->step_number = 1;
  first->day_of_year = 73;
  first->cur_hour = 12;
  first->outlet_q = 4.25;
  write_series_outputs(*first);
  first.reset();
  const std::string printed = capture.stop();
  EXPECT_EQ(printed.find("unable to match"), std::string::npos) << printed;

  const std::string header = "  output from TORVA\n\n    JDAY     QIN\n";
  EXPECT_EQ(read_file(dir.file("first_r7.out")), header + "73.5     4.2    \n");
  EXPECT_EQ(read_file(dir.file("second_r7.out")), header);
  // Both runs are over: a line is read as it stands.
  EXPECT_EQ(first_line_as_read(dir.file("tagged.txt")), "width [C]");
}
