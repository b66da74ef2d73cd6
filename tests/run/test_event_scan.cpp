// Start-up of the run's time line and water state: the event scan of the precipitation file
// (event table, its capacity, TEV, the optimisation output), the hour-24 carry of the
// hydrometeorological dates, the lake and soil reset, the initial overland volume and the
// simulation clock with every process schedule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/julian_time.h"
#include "framework/core/raw_arrays.h"
#include "framework/model_state.h"
#include "run/event_control.h"
#include "support/test_support.h"

using torva_test::read_file;
using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// One event of one gauge with three records, ten minutes apart, starting at the given time.
std::string gauge_event(int y, int mo, int d, int h, int mi) {
  // Holds the three GAGES records of one event, the second and third ten and twenty minutes after
  // the first. The minutes are written as given, with no carry into the hour, so every call here
  // keeps mi + 20 below 60 (the largest mi used is 30).
  char text[256];
  snprintf(text, sizeof text,
           "EVENT storm\nNRGAG 1\nNRPDS 3\nCOORD 10 20\n"
           "GAGES %d %d %d %d %d 1.0\nGAGES %d %d %d %d %d 2.0\nGAGES %d %d %d %d %d 0.0\n",
           y, mo, d, h, mi, y, mo, d, h, mi + 10, y, mo, d, h, mi + 20);
  // The text is copied into the returned std::string before the local buffer goes out of scope.
  return text;
}

// Each test works on a fresh model_state in its own temporary folder. Tests that go through
// several cases call SetUp again to drop the state of the previous case.
class EventScan : public ::testing::Test {
 protected:
  void SetUp() override {
    process_state_.reset();  // a test that starts over calls SetUp again
    // Replacing the pointer releases the previous case's state before the new one is used.
    ms_ = std::make_unique<model_state>();
  }

  // Writes the precipitation text into the temporary folder and opens it for reading. Only the
  // bare name "rain.gag" goes into the project names, which is why the messages checked below
  // quote it without a folder. An ASSERT in this void helper ends only the helper, not the calling
  // test.
  void open_precip(const std::string& text) {
    write_file(dir_.file("rain.gag"), text);
    snprintf(ms_->input.names.precip_file, sizeof ms_->input.names.precip_file, "rain.gag");
    ASSERT_TRUE(file_handle_open(ms_->input.raingage_file, dir_.file("rain.gag").c_str(), "r"));
  }
  // Runs a start-up step; returns what it printed.
  std::string run(void (*step)(model_state&)) {
    // Everything the step prints to standard output between here and stop() is returned as one
    // string.
    stdout_capture capture;
    step(*ms_);
    return capture.stop();
  }

  torva_test::process_state_guard process_state_;  // destroyed after the folder and the state
  temp_dir dir_;
  std::unique_ptr<model_state> ms_;
};

// Five events on 2, 4, 6, 8 and 10 March 2002 at 06:30. With long_term as a fresh state has it,
// only one event is simulated, yet the table keeps all five starts from index 1.
TEST_F(EventScan, AnEventRunListsEveryEventButSimulatesTheFirst) {
  std::string text;
  for (int d = 1; d <= 5; ++d) text += gauge_event(2002, 3, d * 2, 6, 30);
  open_precip(text);
  const std::string out = run(scan_precip_events);
  // A zero error code means the scan finished without stopping the run.
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_EQ(ms_->overland.num_events, 1);
  EXPECT_NE(out.find("End of precipitation input file reached.\n"
                     "Precip. file contains 5 events, simulating first event only\n"
                     "because LONG_TERM project file card not set in project file.\n"),
            std::string::npos);
  for (int d = 1; d <= 5; ++d)
    EXPECT_DOUBLE_EQ(ms_->event_start_jday[d], julian_from_date(2002, 3, d * 2, 6, 30, 0.0));
  // The file is rewound for the events' own reading.
  EXPECT_EQ(ftell(ms_->input.raingage_file.fp), 0L);
}

// In both cases all three events count. A TEV run also clears long_term, and its message ends with
// a period where the plain long-term message has none.
TEST_F(EventScan, LongTermAndTevRunsSimulateEveryEvent) {
  struct kind_case {
    int long_term, tev;
    const char* line;
    int long_term_after;  // inside TEV every run is an event run
  };
  const kind_case cases[] = {{1, 0, "Precip. file contains 3 events\n", 1},
                             {1, 1, "Precip. file contains 3 events.\n", 0}};
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.line);
    SetUp();
    open_precip(gauge_event(2002, 3, 1, 0, 0) + gauge_event(2002, 3, 5, 0, 0) +
                gauge_event(2002, 4, 1, 0, 0));
    // Each case sets both flags explicitly, so no case inherits the other's settings.
    ms_->long_term = c.long_term;
    ms_->tev = c.tev;
    // The event listing of the scan (the hydrometeorological span is read before it).
    const std::string out = run(list_precip_events);
    EXPECT_NE(out.find(c.line), std::string::npos);
    EXPECT_EQ(ms_->overland.num_events, 3);
    EXPECT_DOUBLE_EQ(ms_->event_start_jday[3], julian_from_date(2002, 4, 1, 0, 0, 0.0));
    // With tev = 1 this has to be 0 even though long_term was 1 going in.
    EXPECT_EQ(ms_->long_term, c.long_term_after);
  }
}

// In a quiet run the scan prints the file name in place of the event count and writes the same
// line to the summary file.
TEST_F(EventScan, QuietRunsNameTheFileInsteadOfCountingEvents) {
  open_precip(gauge_event(2002, 3, 1, 0, 0));
  ASSERT_TRUE(file_handle_open(ms_->output.summary_file, dir_.file("summary.out").c_str(), "w"));
  ms_->quiet = 1;
  const std::string out = run(scan_precip_events);
  EXPECT_EQ(out, "using precipitation data from file: rain.gag\n");
  file_handle_close(ms_->output.summary_file);
  EXPECT_EQ(read_file(dir_.file("summary.out")), "using precipitation data from file: rain.gag\n");
}

// One event more than max_precip_events. The table keeps the first max_precip_events and reports
// the overflow instead of writing past its end.
TEST_F(EventScan, MoreEventsThanTheTableHoldsIsAnErrorNotAnOverflow) {
  // One event a month, in order: a long-term run refuses events out of order.
  std::string text;
  // k runs up to max_precip_events inclusive, which gives 2001 events. Event k starts on the first
  // day of month 1 + k % 12 of year 1990 + k / 12.
  for (int k = 0; k <= max_precip_events; ++k)
    text += gauge_event(1990 + k / 12, 1 + k % 12, 1, 0, 0);
  open_precip(text);
  ms_->long_term = 1;
  const std::string out = run(list_precip_events);
  EXPECT_NE(out.find("Error: the precipitation file rain.gag holds more than 2000 events"),
            std::string::npos);
  // error_code_own_message marks an error whose message the scan has already printed itself.
  EXPECT_EQ(run_error.error_code, error_code_own_message);
  // The table holds the first 2000 events and nothing was written past it.
  EXPECT_DOUBLE_EQ(ms_->event_start_jday[max_precip_events],
                   julian_from_date(1990 + 1999 / 12, 1 + 1999 % 12, 1, 0, 0, 0.0));

  // Exactly 2000 events fit.
  SetUp();
  text.clear();
  // k stops one short here, so the table is exactly full and no error is raised.
  for (int k = 0; k < max_precip_events; ++k)
    text += gauge_event(1990 + k / 12, 1 + k % 12, 1, 0, 0);
  open_precip(text);
  ms_->long_term = 1;
  run(list_precip_events);
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_EQ(ms_->overland.num_events, max_precip_events);
}

TEST_F(EventScan, AFileThatEndsInsideAnEventOrHoldsNoEventStopsTheRun) {
  // The third event declares two records (NRPDS 2) but the file ends after its first GAGES line.
  // The message numbers that event and quotes the start date of the event before it.
  open_precip(gauge_event(2002, 3, 1, 0, 0) + gauge_event(2002, 3, 9, 0, 0) +
              "EVENT cut\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nGAGES 2002 4 1 0 0 1.0\n");
  ms_->long_term = 1;
  std::string out = run(list_precip_events);
  EXPECT_NE(out.find("Unexpected end of file in rain gage data file.\n"
                     "Check the format of the data file.\nProgram terminated."
                     "Check rain event 3, event after 2002 3 9 \n"),
            std::string::npos);
  EXPECT_EQ(run_error.error_code, error_code_own_message);

  SetUp();
  // A file with no EVENT card at all is an error of its own, separate from an early end of file.
  open_precip("# nothing in here\n");
  out = run(list_precip_events);
  EXPECT_NE(out.find("Error: the precipitation file rain.gag holds no event.\n"),
            std::string::npos);
  EXPECT_EQ(run_error.error_code, error_code_own_message);

  // A format error reported by the reader stops the scan there.
  SetUp();
  // Unlike the well-formed event before it, the second event has no COORD line. The reader stops
  // on it before reaching the end of the file, so the end-of-file message must be absent.
  open_precip(gauge_event(2002, 3, 1, 0, 0) +
              "EVENT bad\nNRGAG 1\nNRPDS 1\nGAGES 2002 4 1 0 0 1\n");
  out = run(list_precip_events);
  EXPECT_EQ(out.find("End of precipitation input file reached."), std::string::npos);
  EXPECT_EQ(run_error.error_code, error_code_own_message);
}

// The gauge and record counts are whole numbers; a word that only begins with one, or no
// number at all (other than the radar-file word after NRGAG), stops the run naming the card.
TEST_F(EventScan, GaugeAndRecordCountsThatAreNotWholeNumbersStopTheRun) {
  // The first three cases reject a trailing suffix, a word with no number, and a fraction. The
  // last also puts NRPDS before NRGAG, so the check does not depend on the order of the cards.
  const struct {
    const char* counts;
    const char* card;
  } cases[] = {
      {"NRGAG 1x\nNRPDS 1\n", "NRGAG"},
      {"NRGAG many\nNRPDS 1\n", "NRGAG"},
      {"NRGAG 1\nNRPDS 1.5\n", "NRPDS"},
      {"NRPDS 2abc\nNRGAG 1\n", "NRPDS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    SetUp();
    open_precip(std::string("EVENT odd\n") + c.counts + "COORD 0 0\nGAGES 2002 4 1 0 0 1.0\n");
    const std::string out = run(list_precip_events);
    // The message names the card that failed and says its value is not a whole number. The
    // captured output is streamed on failure to help diagnosis.
    EXPECT_NE(out.find(std::string("The ") + c.card + " card of the event"), std::string::npos)
        << out;
    EXPECT_NE(out.find("which is not a whole number"), std::string::npos) << out;
    EXPECT_EQ(run_error.error_code, error_code_own_message);
  }
}

// A TEV run that asks for event number 0 only writes the event summary and stops without
// simulating. The messages appear even though quiet is set.
TEST_F(EventScan, TevSummaryModeWritesTheEventStartsAndSimulatesNothing) {
  // The summary goes into an "exchange" folder, which must already exist. The check reads it back
  // from the temporary folder.
  ASSERT_EQ(mkdir(dir_.file("exchange").c_str(), 0755), 0);
  open_precip(gauge_event(2002, 3, 1, 6, 15) + gauge_event(2002, 11, 30, 23, 5));
  ms_->tev = 1;
  ms_->tev_event_num_given = 1;
  ms_->tev_event_num = 0;
  ms_->quiet = 1;
  const std::string out = run(scan_precip_events);
  EXPECT_NE(out.find("\n\nReading precip file to write TEV summary in file: TEV_PRECIP.SUM\n"),
            std::string::npos);
  EXPECT_NE(out.find("TORVA wrote precipitation data event summary to file: "
                     "exchange/TEV_PRECIP.SUM\nNo simulations performed.  TORVA terminated.\n\n"),
            std::string::npos);
  EXPECT_EQ(run_error.error_code, error_code_own_message);
  // The first line holds the event count. Each following line holds one event start, year first,
  // then month, day, hour and minute right-aligned in two columns.
  EXPECT_EQ(read_file(dir_.file("exchange/TEV_PRECIP.SUM")),
            "2\n2002  3  1  6 15\n2002 11 30 23  5\n");
}

TEST_F(EventScan, TevAskingForAnEventTheFileLacksStopsTheRun) {
  // The file holds events 1 to 5, so both 7 and -1 are out of range. The message quotes the number
  // asked for exactly as given.
  for (int asked : {7, -1}) {
    SCOPED_TRACE(asked);
    SetUp();
    std::string text;
    for (int d = 1; d <= 5; ++d) text += gauge_event(2002, 5, d, 0, 0);
    open_precip(text);
    ms_->tev = 1;
    ms_->tev_event_num_given = 1;
    ms_->tev_event_num = asked;
    const std::string out = run(scan_precip_events);
    EXPECT_NE(out.find("\n\nTEV has requested that TORVA run event " + std::to_string(asked) +
                       ".\nThe precip file specified in the project file: rain.gag\n"
                       "contains only 5 events.  PROGRAM TERMINATED.\n\n"),
              std::string::npos);
    EXPECT_EQ(run_error.error_code, error_code_own_message);
  }
}

// With optimisation on and no name set, the scan opens "torva_optim.out" and allocates 100 entries
// for each of the two peak tables.
TEST_F(EventScan, OptimisationOutputIsOpenedWithItsDefaultName) {
  open_precip(gauge_event(2002, 3, 1, 0, 0));
  ms_->calibration.optimize_on = 1;
  run(scan_precip_events);
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_STREQ(ms_->calibration.optimize_name, "torva_optim.out");
  EXPECT_TRUE(ms_->input.optimize_file.is_open());
  EXPECT_EQ(ms_->calibration.loc_peak.count(), 100);
  EXPECT_EQ(ms_->calibration.loc_peak_aux.count(), 100);

  // A name that cannot be opened stops the run.
  SetUp();
  open_precip(gauge_event(2002, 3, 1, 0, 0));
  ms_->calibration.optimize_on = 1;
  // The parent folders do not exist, so opening the file fails.
  snprintf(ms_->calibration.optimize_name, sizeof ms_->calibration.optimize_name, "%s",
           dir_.file("no/such/folder/opt.out").c_str());
  // The message and the report of its code share the console stream, in this order.
  testing::internal::CaptureStderr();
  // A captureless lambda converts to the function pointer run() takes. Calling error_report inside
  // it keeps the report in the same captured output as the scan's message.
  const std::string out = run([](model_state& ms) {
    scan_precip_events(ms);
    EXPECT_EQ(run_error.error_code, error_code_own_message);
    error_report(run_error);
  });
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string message =
      "Problem opening optimization output file named:" + dir_.file("no/such/folder/opt.out") +
      " for writing\n";
  const std::size_t at = out.find(message);
  ASSERT_NE(at, std::string::npos) << out;
  // After the message, the report adds only one newline, and nothing is written to standard error.
  EXPECT_EQ(out.substr(at), message + "\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(run_error.error_fatal, 1);
  // When the open fails, no peak table is left allocated.
  EXPECT_TRUE(ms_->calibration.loc_peak.empty());
}

// NRGAG takes the word "files" here instead of a gauge count, and the RADAR card gives the full
// path of a 2 x 2 grid header.
TEST_F(EventScan, RadarEventsPrepareTheRadarMappingRecord) {
  write_file(dir_.file("r.asc"), "ncols 2\nnrows 2\nxll 0\nyll 0\ncellsize 10\nnodata -1\n");
  open_precip("EVENT r\nNRGAG files\nNRPDS 1\nRADAR 2002 3 1 0 0 " + dir_.file("r.asc") + "\n");
  // A model grid of 3 rows by 2 columns, 6 cells of 30 m, with its north-west corner at (500,
  // 900). The radar record has to copy each of these values.
  ms_->cell_count = 6;
  ms_->gridsize = 30.0;
  ms_->map_west = 500.0;
  ms_->map_north = 900.0;
  ms_->map_rows = 3;
  ms_->map_cols = 2;
  run(scan_precip_events);
  const radar_grid_record& radar = ms_->overland.radar_grid;
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_DOUBLE_EQ(radar.model_west, 500.0);
  EXPECT_DOUBLE_EQ(radar.model_north, 900.0);
  EXPECT_DOUBLE_EQ(radar.model_cell_size, 30.0);
  EXPECT_EQ(radar.model_rows, 3);
  EXPECT_EQ(radar.model_cols, 2);
  EXPECT_EQ(radar.model_cell_count, 6);
  // One radar index per cell, in a raw array the per-cell rainfall loops can share.
  const raw_array1d<int>& radar_index = ms_->overland.torva_to_precip;
  ASSERT_EQ(radar_index.count(), 6);
  // Slots 0 through 6 are read, and all of them start at zero.
  for (int cell = 0; cell <= 6; ++cell) EXPECT_EQ(radar_index[cell], 0) << cell;
}

// In a long-term run the span comes from the weather file: first record 28 February 2002 22:00,
// last record hour 24 of the same day.
TEST_F(EventScan, LongTermRunsTakeTheirSpanFromTheWeatherFile) {
  open_precip(gauge_event(2002, 3, 1, 0, 0));
  ms_->long_term = 1;
  ms_->quiet = 1;
  // The weather file is read only because this flag is set; the checks below rely on that.
  ms_->subsurface.hmet_obu = 1;
  // Three hourly records, the last at hour 24 of 28 February: hour 0 of 1 March.
  write_file(dir_.file("weather.txt"),
             "2002 2 28 22 29.92 50 30 10 50 0.0 0.0\n2002 2 28 23 29.92 50 30 10 50 0.0 0.0\n"
             "2002 2 28 24 29.92 50 30 10 50 0.0 0.0\n");
  snprintf(ms_->input.names.hmet_file, sizeof ms_->input.names.hmet_file, "weather.txt");
  ASSERT_TRUE(file_handle_open(ms_->input.hmet_file, dir_.file("weather.txt").c_str(), "r"));
  run(scan_precip_events);
  EXPECT_EQ(run_error.error_code, 0);
  // 2002 is not a leap year, so hour 24 of 28 February is carried to 1 March, hour 0. The first
  // date is left at hour 22.
  const int first[4] = {2002, 2, 28, 22}, last[4] = {2002, 3, 1, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ms_->hmet_first_date[i], first[i]) << i;
    EXPECT_EQ(ms_->hmet_last_date[i], last[i]) << i;
  }
  EXPECT_EQ(ms_->weather.record_count, 3);
  // The start date and time are packed as yyyymmdd and hhmm from the first record.
  EXPECT_EQ(ms_->start_yyyymmdd, 20020228);
  EXPECT_EQ(ms_->start_hhmm, 2200);
  EXPECT_EQ(ms_->overland.num_events, 1);
}

// Hour 24 rolls over into the next day, and from there into the next month and year. Hour 23 stays
// as it is. In these cases 2024 and 2100 both get a 29 February; 2023 does not.
TEST_F(EventScan, HourTwentyFourCarriesIntoTheNextDayMonthAndYear) {
  struct carry_case {
    int in[4];
    int out[4];
  };
  const carry_case cases[] = {
      {{2000, 12, 31, 24}, {2001, 1, 1, 0}}, {{2024, 2, 28, 24}, {2024, 2, 29, 0}},
      {{2024, 2, 29, 24}, {2024, 3, 1, 0}},  {{2023, 2, 28, 24}, {2023, 3, 1, 0}},
      {{2100, 2, 28, 24}, {2100, 2, 29, 0}}, {{2001, 4, 30, 24}, {2001, 5, 1, 0}},
      {{2001, 4, 12, 24}, {2001, 4, 13, 0}}, {{2001, 4, 12, 23}, {2001, 4, 12, 23}},
  };
  // Twice over: a date carried before does not change the result of the next.
  for (int pass = 0; pass < 2; ++pass) {
    for (const carry_case& c : cases) {
      int date[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
      // The date is changed in place in its four-int array: year, month, day, hour.
      carry_hour_24(date);
      SCOPED_TRACE(std::to_string(c.in[0]) + "-" + std::to_string(c.in[1]) + "-" +
                   std::to_string(c.in[2]) + " in pass " + std::to_string(pass));
      for (int i = 0; i < 4; ++i) EXPECT_EQ(date[i], c.out[i]);
    }
  }
}

// ---- Lake and soil reset, initial overland volume ----

class EventScanState : public EventScan {
 protected:
  // A grid of `n` cells 10 m square with elevations 100, 101, ...
  void cells(int n) {
    // Each cell is 10 m square, 100 m² of area. Cell c stands at elevation 99 + c.
    ms_->cell_count = n;
    ms_->gridsize = 10.0;
    ms_->cell_elev.allocate(n);
    for (int c = 1; c <= n; ++c) ms_->cell_elev[c] = 99.0 + c;
  }
};

// Lake 2 covers cells 1 and 3. Its surface of 101.5 m is above cell 1 (100 m) but below cell 3
// (102 m), and the message names that cell and the lake.
TEST_F(EventScanState, ALakeBelowOneOfItsCellsStopsTheRunNamingBoth) {
  cells(3);
  overland_state& ov = ms_->overland;
  ov.overland_lake_map = 1;
  ov.oland_lake_mask.allocate(3);
  ov.oland_lake_mask[1] = 2;
  ov.oland_lake_mask[3] = 2;
  ov.olake_count = 2;
  ov.ov_lakes.allocate(2);
  ov.ov_lakes[2].surface_elev = 101.5;  // above cell 1 (100), below cell 3 (102)
  // The reset prints the warning itself and stops the run with error_code_own_message.
  const std::string out = run(init_lake_and_soil_state);
  EXPECT_EQ(out,
            "\nWARNING: initial water surface elevation in lake 2 is 101.500000 which is\n"
            "less than the land surface elevation in grid cell 3, 102.000000.\n"
            "You should either raise your initial lake elevation or lower that grid\n"
            "cell elevation.  Program stopped.\n");
  EXPECT_EQ(run_error.error_code, error_code_own_message);

  // Raised above every cell: the lake's water is counted.
  SetUp();
  cells(3);
  ms_->overland.overland_lake_map = 1;
  ms_->overland.oland_lake_mask.allocate(3);
  ms_->overland.oland_lake_mask[1] = 1;
  ms_->overland.oland_lake_mask[3] = 1;
  ms_->overland.olake_count = 1;
  ms_->overland.ov_lakes.allocate(1);
  // At 102.5 m the lake stands 2.5 m over cell 1 and 0.5 m over cell 3. Over 100 m² each, that
  // makes 300 m³.
  ms_->overland.ov_lakes[1].surface_elev = 102.5;
  EXPECT_EQ(run(init_lake_and_soil_state), "");
  EXPECT_DOUBLE_EQ(ms_->lake_vol_initial, (2.5 + 0.5) * 100.0);
}

// Three cells on grounds of 100, 101 and 102 m. The groundwater head sets each cell's water table,
// which fixes the depth of its unsaturated zone, capped at 150 cm.
TEST_F(EventScanState, RedistributionStartsFromTheWaterTableAndCountsTheSoilWater) {
  cells(3);
  subsurface_state& ss = ms_->subsurface;
  ss.inf_redist = 1;
  ss.redistribution_on = 1;
  ms_->groundwater.gw_simulation = 1;
  ss.init_unsat_depth_cm = 150.0;
  // A zero upper-zone depth is replaced by init_unsat_depth_cm, 150 cm.
  ss.zone_depth_upper = 0.0;  // takes the default unsaturated depth
  ss.single_unsat_sat = 0.5;
  ms_->groundwater.water_table_on = 1;
  for (auto* a : {&ss.theta_init, &ss.porosity_cell, &ss.wt_depth_cm, &ss.zone_water_upper,
                  &ss.zone_water_lower, &ss.soil_water_total, &ss.redist_front_theta,
                  &ss.surf_moist, &ms_->groundwater.gw_inf_redist_theta,
                  &ms_->groundwater.gw_porosity, &ms_->groundwater.elevgw,
                  &ms_->groundwater.bottom_elev, &ms_->groundwater.gw_flux, &ss.inf_depth_cum})
    a->allocate(3);
  ss.yes_exfil.allocate(3);
  for (int c = 1; c <= 3; ++c) {
    ss.theta_init[c] = 0.2;
    ss.porosity_cell[c] = 0.4;
    ms_->groundwater.gw_porosity[c] = 0.3;
    ms_->groundwater.bottom_elev[c] = 90.0;
    ms_->groundwater.gw_flux[c] = 7.0;
    ss.inf_depth_cum[c] = 0.3;
  }
  // The initial water table is the groundwater head.
  ms_->groundwater.elevgw[1] = 98.0;   // 2 m down: deeper than 150 cm, the default depth holds
  ms_->groundwater.elevgw[2] = 100.5;  // 0.5 m down: the depth shortens to 50 cm
  ms_->groundwater.elevgw[3] = 103.0;  // above the surface: saturated
  EXPECT_EQ(run(init_lake_and_soil_state), "");
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_DOUBLE_EQ(ss.zone_depth_upper, 150.0);
  EXPECT_DOUBLE_EQ(ss.wt_depth_cm[1], 150.0);
  // The 50 cm is 101 − 100.5 m; it is compared with a tolerance because it is computed from
  // elevations.
  EXPECT_NEAR(ss.wt_depth_cm[2], 50.0, 1e-9);
  EXPECT_DOUBLE_EQ(ss.wt_depth_cm[3], 0.0);
  // A head above the ground marks the cell for exfiltration and sets gw_at_surface for the run.
  EXPECT_EQ(ss.yes_exfil[3], 1);
  EXPECT_EQ(ss.yes_exfil[1], 0);
  EXPECT_EQ(ms_->gw_at_surface, 1);
  // Cell 3 has no unsaturated zone, so it is held at its porosity and adds no soil water.
  EXPECT_DOUBLE_EQ(ss.theta_init[3], 0.4);          // saturated to its porosity
  EXPECT_DOUBLE_EQ(ss.redist_front_theta[1], 0.2);  // the front starts at the initial moisture
  EXPECT_DOUBLE_EQ(ms_->groundwater.gw_inf_redist_theta[2], 0.15);
  EXPECT_DOUBLE_EQ(ms_->groundwater.gw_flux[1], 0.0);
  EXPECT_DOUBLE_EQ(ss.inf_depth_cum[2], 0.0);
  // Soil water: 0.2 x 150 cm and 0.2 x 50 cm over 100 m2.
  const double soil = (0.2 * 150.0 + 0.2 * 50.0) / 100.0 * 100.0;
  EXPECT_NEAR(ms_->soil_vol_initial, soil, 1e-9);
  EXPECT_NEAR(ss.vadose_vol_initial, soil, 1e-9);
  // Groundwater over 100 m2, the soil 1.5 m deep on grounds of 100, 101 and 102 m: below the
  // soil the aquifer's porosity 0.3 over the saturated thickness alone (the unsaturated zone
  // between the table and the soil is no groundwater); inside the soil its porosity 0.4; above
  // the ground open water.
  const double gw = ((98.0 - 90.0) * 0.3 +                         // table below the soil
                     (99.5 - 90.0) * 0.3 + (100.5 - 99.5) * 0.4 +  // table inside the soil
                     (100.5 - 90.0) * 0.3 + 1.5 * 0.4 + (103.0 - 102.0) * 1.0) *
                    100.0;
  EXPECT_NEAR(ms_->gw_vol_initial, gw, 1e-9);
  EXPECT_NEAR(ss.subsurface_vol_initial, soil + gw, 1e-9);
  // 0.2 × 150 cm: the cell's starting moisture over the full unsaturated depth.
  EXPECT_DOUBLE_EQ(ss.zone_water_upper[1], 30.0);
}

// Overland water 0.01 c m deep on cell c: 0.1 m of depth summed over 100 m² gives 10 m³.
TEST_F(EventScanState, InitialOverlandVolumeLeavesOutTheLakeCells) {
  cells(4);
  overland_state& ov = ms_->overland;
  ov.ov_depth.allocate(4);
  for (int c = 1; c <= 4; ++c) ov.ov_depth[c] = 0.01 * c;
  run(compute_initial_overland_volume);
  EXPECT_NEAR(ms_->ov_vol_initial, (0.01 + 0.02 + 0.03 + 0.04) * 100.0, 1e-12);

  // Channel lakes: their cells are left out.
  ms_->perennial_lakes = 1;
  ms_->channel.lake_mask.allocate(4);
  ms_->channel.lake_mask[2] = 1;
  // With perennial lakes on, the channel lake mask drops cell 2 and its 0.02 m.
  run(compute_initial_overland_volume);
  EXPECT_NEAR(ms_->ov_vol_initial, (0.01 + 0.03 + 0.04) * 100.0, 1e-12);

  // Overland lakes take the place of the channel lakes in the test.
  ov.overland_lake_map = 1;
  ov.oland_lake_mask.allocate(4);
  ov.oland_lake_mask[4] = 1;
  // Once the overland lake map is on, only its mask is used. Cell 4 is dropped, and cell 2 is
  // counted again even though the channel mask still marks it.
  run(compute_initial_overland_volume);
  EXPECT_NEAR(ms_->ov_vol_initial, (0.01 + 0.02 + 0.03) * 100.0, 1e-12);
}

// ---- The simulation clock ----

class EventScanClock : public EventScan {
 protected:
  // A 60 s step and three events starting on 1, 10 and 20 April 2005 at midnight.
  void SetUp() override {
    EventScan::SetUp();
    ms_->grid_params.timestep = 60.0;
    ms_->timestep = ms_->dt_seconds = 60.0;
    ms_->overland.num_events = 3;
    ms_->event_start_jday[1] = julian_from_date(2005, 4, 1, 0, 0, 0.0);
    ms_->event_start_jday[2] = julian_from_date(2005, 4, 10, 0, 0, 0.0);
    ms_->event_start_jday[3] = julian_from_date(2005, 4, 20, 0, 0, 0.0);
  }
};

// In an event run the clock starts at the first event's start.
TEST_F(EventScanClock, AnEventRunStartsAtItsEventWithEveryScheduleDue) {
  ms_->subsurface.green_ampt = 1;
  ms_->channel.chan_explic = 1;
  EXPECT_EQ(run(init_simulation_clock), "");
  const double start = ms_->event_start_jday[1];
  EXPECT_DOUBLE_EQ(ms_->hmet_start_jday, start);
  EXPECT_DOUBLE_EQ(ms_->current_time, start);
  EXPECT_DOUBLE_EQ(ms_->start_time_jday, start);
  // 0.01 s expressed in days (0.01 / 86400).
  EXPECT_DOUBLE_EQ(ms_->time_tolerance, 1.1574074074074074e-07);
  EXPECT_DOUBLE_EQ(ms_->dt_days, 60.0 / 86400.0);
  EXPECT_DOUBLE_EQ(ms_->ov_clock.next, start);
  // The overland clock's last step is set one step back, which makes its next step due at the
  // start itself. Infiltration follows one step after it.
  EXPECT_DOUBLE_EQ(ms_->ov_clock.last, start - 60.0 / 86400.0);
  EXPECT_DOUBLE_EQ(ms_->infil_clock.last, start);
  EXPECT_DOUBLE_EQ(ms_->infil_clock.next, start + 60.0 / 86400.0);
  EXPECT_DOUBLE_EQ(ms_->chan_clock.interval_seconds, 60.0);
  EXPECT_DOUBLE_EQ(ms_->chan_clock.last, start);
  EXPECT_DOUBLE_EQ(ms_->next_event_time, start);
  EXPECT_EQ(ms_->overland.rain_event_state, 0);
  EXPECT_EQ(ms_->overland.cur_event, 1);
  EXPECT_EQ(ms_->run_flag, 1);
  EXPECT_EQ(ms_->step_number, 0);
  EXPECT_EQ(ms_->clock_calls, 0);
}

// The long-term span runs from 31 March 18:00 to 1 May 00:00. The first event starts six hours
// after the span does.
TEST_F(EventScanClock, ALongTermRunWaitsForItsFirstEventWhileDry) {
  ms_->long_term = 1;
  ms_->subsurface.inf_redist = 1;
  ms_->subsurface.redistribution_on = 1;
  ms_->hmet_first_date[0] = 2005;
  ms_->hmet_first_date[1] = 3;
  ms_->hmet_first_date[2] = 31;
  ms_->hmet_first_date[3] = 18;
  const int last[4] = {2005, 5, 1, 0};
  for (int i = 0; i < 4; ++i) ms_->hmet_last_date[i] = last[i];
  run(init_simulation_clock);
  const double start = julian_from_date(2005, 3, 31, 18, 0, 0.0);
  EXPECT_DOUBLE_EQ(ms_->hmet_start_jday, start);
  EXPECT_DOUBLE_EQ(ms_->hmet_end_jday, julian_from_date(2005, 5, 1, 0, 0, 0.0));
  EXPECT_EQ(ms_->start_hhmm, 1800);
  EXPECT_EQ(ms_->start_yyyymmdd, 20050331);
  EXPECT_DOUBLE_EQ(ms_->current_time, start);
  // Overland flow and infiltration are parked until the first event.
  EXPECT_DOUBLE_EQ(ms_->ov_clock.next, ms_->event_start_jday[1]);
  EXPECT_DOUBLE_EQ(ms_->infil_clock.last, ms_->event_start_jday[1]);
  EXPECT_DOUBLE_EQ(ms_->hmet_clock.next, start);
  // The weather clock steps every hour, 1/24 of a day. Soil evapotranspiration starts one hour
  // after the start.
  EXPECT_DOUBLE_EQ(ms_->hmet_clock.interval_days, 0.041666666666666664);
  EXPECT_DOUBLE_EQ(ms_->soil_et_clock.last, start);
  EXPECT_DOUBLE_EQ(ms_->soil_et_clock.next, start + 0.041666666666666664);
  EXPECT_EQ(ms_->subsurface.inf_active, 0);

  // Overland water at the start keeps them running from the start.
  SetUp();
  ms_->long_term = 1;
  ms_->subsurface.inf_redist = 1;
  ms_->ov_water_present = 1;
  for (int i = 0; i < 4; ++i) ms_->hmet_first_date[i] = ms_->hmet_last_date[i] = last[i];
  run(init_simulation_clock);
  EXPECT_DOUBLE_EQ(ms_->ov_clock.next, ms_->current_time);
  EXPECT_DOUBLE_EQ(ms_->infil_clock.last, ms_->current_time);
  EXPECT_EQ(ms_->subsurface.inf_active, 1);
}

// 15 April 06:30 falls between event 2 (10 April) and event 3 (20 April). The run starts on that
// date, and the overland clock waits for event 3.
TEST_F(EventScanClock, AStartDateBetweenEventsStartsWithTheNextEvent) {
  ms_->long_term = 1;
  const int first[4] = {2005, 3, 1, 0};
  for (int i = 0; i < 4; ++i) ms_->hmet_first_date[i] = ms_->hmet_last_date[i] = first[i];
  grid_time_params& g = ms_->grid_params;
  g.start_year = 2005;
  g.start_month = 4;
  g.start_day = 15;
  g.start_hour = 6;
  g.start_minute = 30;
  run(init_simulation_clock);
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_EQ(ms_->start_date_given, 1);
  EXPECT_EQ(ms_->first_event, 3);
  // event_number counts the events before the start date; first_event names the one that comes
  // next.
  EXPECT_EQ(ms_->event_number, 2);
  EXPECT_DOUBLE_EQ(ms_->current_time, julian_from_date(2005, 4, 15, 6, 30, 0.0));
  EXPECT_DOUBLE_EQ(ms_->start_time_jday, ms_->current_time);
  EXPECT_EQ(ms_->start_hhmm, 630);
  EXPECT_EQ(ms_->start_yyyymmdd, 20050415);
  EXPECT_DOUBLE_EQ(ms_->next_event_time, ms_->event_start_jday[3]);
  EXPECT_DOUBLE_EQ(ms_->ov_clock.last, ms_->event_start_jday[3]);
  EXPECT_DOUBLE_EQ(ms_->ov_clock.next, ms_->event_start_jday[3] + 60.0 / 86400.0);
}

// 20 April 00:01 is one minute after the last event's start, so no event is left to run.
TEST_F(EventScanClock, AStartDateAfterEveryEventLeavesNothingToSimulate) {
  ms_->long_term = 1;
  ms_->grid_params.start_year = 2005;
  ms_->grid_params.start_month = 4;
  ms_->grid_params.start_day = 20;
  ms_->grid_params.start_minute = 1;  // one minute after the last event's start
  const std::string out = run(init_simulation_clock);
  EXPECT_NE(out.find("Error: the start date 04/20/2005 00:01 lies after the start of every event "
                     "in the precipitation file"),
            std::string::npos);
  EXPECT_EQ(run_error.error_code, error_code_own_message);
  EXPECT_EQ(ms_->run_flag, 0);
}

// 45 minutes of uniform rain in 20 s steps gives 45 × 60 / 20 = 135 precipitation records. The
// event starts at the run's own start.
TEST_F(EventScanClock, UniformRainStartsItsEventWithTheRun) {
  overland_state& ov = ms_->overland;
  ov.uniform_rain = 1;
  ov.rain_duration = 45.0;
  ms_->grid_params.timestep = 20.0;
  ms_->cur_year = 2006;  // the start date and time as the run parameters give them
  ms_->current_time = ms_->hmet_start_jday = julian_from_date(2006, 8, 1, 12, 0, 0.0);
  run(init_simulation_clock);
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_EQ(ms_->event_number, 1);
  EXPECT_EQ(ov.rain_event_state, 1);
  EXPECT_EQ(ov.precip_record_count, 135);  // 45 minutes of 20 s
  EXPECT_DOUBLE_EQ(ms_->next_event_time, ms_->hmet_start_jday);
  EXPECT_DOUBLE_EQ(ms_->current_time, ms_->hmet_start_jday);
  EXPECT_DOUBLE_EQ(ms_->event_start_time, ms_->hmet_start_jday);
  EXPECT_EQ(ms_->run_flag, 1);

  // Without START_DATE the run cannot start.
  SetUp();
  ms_->overland.uniform_rain = 1;
  const std::string out = run(init_simulation_clock);
  // rfind from position 0 checks that the output begins with this message.
  EXPECT_EQ(out.rfind("You did not specify the starting date and time in the\n"
                      "project file.  You must do this for simulations with\n"
                      "uniform precipitation using the START_DATE and START_TIME\n"
                      "cards.  Edit the project file.   Program terminated.\n",
                      0),
            0u);
  // Left for the driver's check right after the step; its report stops the run.
  EXPECT_EQ(run_error.error_code, error_code_own_message);
  // error_fatal is left at 0; stopping the run is left to the caller.
  EXPECT_EQ(run_error.error_fatal, 0);
  EXPECT_EQ(ms_->run_flag, 0);
}

// TEV picks event 2 (10 April). The clock starts there instead of at event 1.
TEST_F(EventScanClock, TevEventModeStartsAtTheAskedEvent) {
  ms_->tev = 1;
  ms_->tev_event_num_given = 1;
  ms_->tev_event_num = 2;
  ms_->subsurface.green_ampt = 1;
  run(init_simulation_clock);
  const double start = ms_->event_start_jday[2];
  EXPECT_DOUBLE_EQ(ms_->current_time, start);
  EXPECT_DOUBLE_EQ(ms_->next_event_time, start);
  EXPECT_DOUBLE_EQ(ms_->ov_clock.next, start);
  EXPECT_DOUBLE_EQ(ms_->infil_clock.next, start + 60.0 / 86400.0);
}

// Green-Ampt infiltration at 60 s is shorter than the 900 s groundwater step, so groundwater takes
// the 60 s interval and starts at once.
TEST_F(EventScanClock, GroundwaterFollowsAShorterInfiltrationInterval) {
  subsurface_state& ss = ms_->subsurface;
  ms_->groundwater.gw_simulation = 1;
  ms_->groundwater.gw_time_step = 900.0;
  ss.green_ampt = 1;
  run(init_simulation_clock);
  EXPECT_DOUBLE_EQ(ms_->gw_clock.interval_seconds, 60.0);
  EXPECT_DOUBLE_EQ(ms_->gw_clock.last, ms_->current_time);
  EXPECT_DOUBLE_EQ(ms_->gw_clock.next, ms_->current_time + 60.0 / 86400.0);

  // With redistribution it keeps its own interval.
  SetUp();
  ms_->groundwater.gw_simulation = 1;
  ms_->groundwater.gw_time_step = 900.0;
  ms_->subsurface.inf_redist = 1;
  ms_->subsurface.redistribution_on = 1;
  run(init_simulation_clock);
  EXPECT_DOUBLE_EQ(ms_->gw_clock.interval_seconds, 900.0);
  // Under redistribution, the soil evapotranspiration schedule follows infiltration.
  EXPECT_DOUBLE_EQ(ms_->soil_et_clock.next, ms_->infil_clock.next);
}

// The run starts on 1 March and the first event on 1 April. The pipe clock starts at the run start
// only when the water table reaches the surface, or when leaky pipes drain simulated groundwater.
// Otherwise it waits for the event.
TEST_F(EventScanClock, PipesWaitForTheFirstEventUnlessSomethingMovesBetweenEvents) {
  struct pipe_case {
    const char* what;
    int gw_at_surface, leaky, groundwater;
    bool from_start;
  };
  const pipe_case cases[] = {
      {"dry start", 0, 0, 0, false},
      {"water table at the surface", 1, 0, 0, true},
      {"leaky pipes draining the groundwater", 0, 1, 1, true},
      {"leaky pipes without groundwater", 0, 1, 0, false},
      {"groundwater without leaky pipes", 0, 0, 1, false},
  };
  for (const pipe_case& pc : cases) {
    SCOPED_TRACE(pc.what);
    SetUp();
    ms_->long_term = 1;
    const int first[4] = {2005, 3, 1, 0};
    for (int i = 0; i < 4; ++i) ms_->hmet_first_date[i] = ms_->hmet_last_date[i] = first[i];
    ms_->channel.storm_sewer = 1;
    ms_->gw_at_surface = pc.gw_at_surface;
    ms_->channel.superlink_leaky = pc.leaky;
    ms_->groundwater.gw_simulation = pc.groundwater;
    ms_->groundwater.gw_time_step = 900.0;
    run(init_simulation_clock);
    ASSERT_EQ(run_error.error_code, 0);
    const double last =
        pc.from_start ? julian_from_date(2005, 3, 1, 0, 0, 0.0) : ms_->event_start_jday[1];
    EXPECT_DOUBLE_EQ(ms_->superlink_clock.interval_seconds, 60.0);
    EXPECT_DOUBLE_EQ(ms_->superlink_clock.last, last);
    EXPECT_DOUBLE_EQ(ms_->superlink_clock.next, last + 60.0 / 86400.0);
  }
}

// Lake 1 starts below its minimum and never counts. Lake 2 alone decides whether the channel runs
// from the start.
TEST_F(EventScanClock, AChannelLakeAboveItsMinimumRunsTheChannelFromTheStart) {
  struct lake_case {
    const char* what;
    int perennial;
    double timestep;     // s
    double second_lake;  // initial level of lake 2 (minimum 100 m)
    double interval;     // s, 0: the channel waits for the first event
  };
  const lake_case cases[] = {
      {"lake above its minimum, short step", 1, 20.0, 100.5, 60.0},
      {"lake above its minimum, long step", 1, 90.0, 100.5, 90.0},
      {"lakes at their minimum", 1, 20.0, 100.0, 0.0},
      {"lakes that are not perennial", 0, 20.0, 100.5, 0.0},
  };
  for (const lake_case& lc : cases) {
    SCOPED_TRACE(lc.what);
    SetUp();
    ms_->long_term = 1;
    const int first[4] = {2005, 3, 1, 0};
    for (int i = 0; i < 4; ++i) ms_->hmet_first_date[i] = ms_->hmet_last_date[i] = first[i];
    ms_->timestep = ms_->dt_seconds = lc.timestep;
    ms_->perennial_lakes = lc.perennial;
    channel_state& ch = ms_->channel;
    ch.chan_explic = 1;
    ch.num_lakes = 2;
    ch.minwse.allocate(2);
    ch.initwse.allocate(2);
    ch.minwse[1] = 50.0;
    ch.initwse[1] = 49.0;  // below its minimum
    ch.minwse[2] = 100.0;
    ch.initwse[2] = lc.second_lake;
    run(init_simulation_clock);
    ASSERT_EQ(run_error.error_code, 0);
    const double start = julian_from_date(2005, 3, 1, 0, 0, 0.0);
    // In these cases a running channel steps at the larger of the model step and 60 s: 20 s gives
    // 60 s, and 90 s stays 90 s.
    if (lc.interval > 0.0) {
      EXPECT_DOUBLE_EQ(ms_->chan_clock.interval_seconds, lc.interval);
      EXPECT_DOUBLE_EQ(ms_->chan_clock.last, start);
      EXPECT_DOUBLE_EQ(ms_->chan_clock.next, start + lc.interval / 86400.0);
      EXPECT_EQ(ch.chan_lake_flag, 1);
      EXPECT_EQ(ch.lake_growing, 1);
    } else {
      // A waiting channel keeps the model step and starts at event 1.
      EXPECT_DOUBLE_EQ(ms_->chan_clock.interval_seconds, lc.timestep);
      EXPECT_DOUBLE_EQ(ms_->chan_clock.last, ms_->event_start_jday[1]);
      EXPECT_EQ(ch.chan_lake_flag, 0);
      EXPECT_EQ(ch.lake_growing, 0);
    }
    // The channel's own step is the model step in every case, whichever interval its clock uses.
    EXPECT_DOUBLE_EQ(ch.chan_timestep, lc.timestep);
  }
}

}  // namespace
