// The precipitation file reader: events of gauge and radar-file records, the data-card and date
// checks, the counts the event table can hold, and the ends of the file inside and between
// events.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "atmosphere/precip_file.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/model_state.h"
#include "support/test_support.h"

using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// Each test gets a fresh model state and a temporary folder. open() must run before read(),
// because read() reads from the rain-gauge handle that open() sets.
class PrecipFile : public ::testing::Test {
 protected:
  // A new model_state per test keeps event counts, card flags and tables from carrying over
  // between tests. Tests that loop over cases replace ms_ themselves for the same reason.
  void SetUp() override { ms_ = std::make_unique<model_state>(); }

  // Writes the precipitation file and opens it as the run's rain-gauge file.
  void open(const std::string& text) {
    write_file(dir_.file("rain.gag"), text);
    // The bare name "rain.gag" is stored, not the folder path. The reader's messages quote this
    // stored name ("in the precipitation file rain.gag"), while the handle below opens the full
    // path.
    snprintf(ms_->input.names.precip_file, sizeof ms_->input.names.precip_file, "rain.gag");
    // A fatal assertion in a helper returns only from open(). A failed open is reported, but the
    // calling test still goes on to read().
    ASSERT_TRUE(file_handle_open(ms_->input.raingage_file, dir_.file("rain.gag").c_str(), "r"));
  }
  // Reads one event; the console output is kept in out_.
  int read() {
    // Standard output is captured for the length of one read, so a test can match the reader's
    // messages exactly or check that it printed nothing.
    stdout_capture capture;
    const int result = read_precip_event(*ms_, ms_->input.raingage_file);
    out_ = capture.stop();
    return result;
  }
  // The five ints of record k (counted from 1) are year, month, day, hour and minute, as the
  // expected arrays in the first test show.
  const int* date(int k) const { return ms_->overland.rain_events[k].value; }

  // It is declared first, so it is constructed before the folder and the model state and destroyed
  // after both.
  torva_test::process_state_guard process_state_;  // destroyed after the folder and the state
  temp_dir dir_;
  std::unique_ptr<model_state> ms_;
  std::string out_;
};

// Two events back to back. The first has a CRLF line end, a two-digit year and a minute written
// "00". The second gives NRGAG and NRPDS on one line in the other order, after a blank line and a
// # note.
TEST_F(PrecipFile, ReadsGaugeEventsOneAfterAnotherThenTheEndOfTheFile) {
  open(
      "EVENT \"Storm of May\"\r\n"
      "NRPDS 3\nNRGAG 2\n"
      "COORD 100.5 200.0 gauge one\n"
      "COORD 300.0 400.25\n"
      "GAGES 99 5 1 10 00  1.0 2.0\n"
      "GAGES 1999 5 1 10 30  3.0 4.0\n"
      "GAGES 2000 1 2 0 0  5.0 6.0\n"
      "\n# notes between storms are passed over\n"
      "EVENT second\nNRGAG 1 NRPDS 2\nCOORD 0 0\n"
      "RATES 2001 6 1 0 0 12.5\nRATES 2001 6 1 1 0 0.0\n");
  overland_state& ov = ms_->overland;
  // A return of 1 means an event was read and its tables are filled.
  ASSERT_EQ(read(), 1);
  // The CR is dropped from the title, but the quotes are kept as written.
  EXPECT_EQ(ov.precip_event_title, "\"Storm of May\"");
  EXPECT_EQ(ov.precip_gage_count, 2);
  EXPECT_EQ(ov.precip_record_count, 3);
  EXPECT_EQ(ov.precip_gages, 1);
  // Only the flag of the card type actually used (GAGES here) is set.
  EXPECT_EQ(ov.precip_rates + ov.precip_accum + ov.precip_radar, 0);
  // Gauge coordinates are indexed from 1 by gauge, in the order of the COORD cards.
  EXPECT_DOUBLE_EQ(ov.precip_gage_x[1], 100.5);
  EXPECT_DOUBLE_EQ(ov.precip_gage_y[2], 400.25);
  // The values table is indexed [gauge][record]. For example, 4.0 is gauge 2's value on record 2,
  // and 6.0 is gauge 2's value on record 3.
  EXPECT_DOUBLE_EQ(ov.precip_values[1][1], 1.0);
  EXPECT_DOUBLE_EQ(ov.precip_values[2][2], 4.0);
  EXPECT_DOUBLE_EQ(ov.precip_values[2][3], 6.0);
  // A two-digit year is in the 1900s.
  const int first[5] = {1999, 5, 1, 10, 0};
  const int third[5] = {2000, 1, 2, 0, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(date(1)[i], first[i]);
    EXPECT_EQ(date(3)[i], third[i]);
  }

  // The second read starts where the first event's NRPDS records ended.
  ASSERT_EQ(read(), 1);
  EXPECT_EQ(ov.precip_event_title, "second");
  EXPECT_EQ(ov.precip_gage_count, 1);
  EXPECT_EQ(ov.precip_record_count, 2);
  EXPECT_EQ(ov.precip_rates, 1);
  EXPECT_EQ(ov.precip_gages, 0);  // the flags start afresh with each event
  EXPECT_DOUBLE_EQ(ov.precip_values[1][1], 12.5);
  // Record 2 of the second event was written at hour 1.
  EXPECT_EQ(date(2)[3], 1);
  // The event count accumulates across reads, unlike the per-event flags.
  EXPECT_EQ(ov.precip_event_count, 2);

  // An end of file between events returns 0, prints nothing and sets no error code. An end inside
  // an event returns -1 instead (see the end-of-file test below).
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(out_, "");
  EXPECT_EQ(run_error.error_code, 0);
}

// A file saved as UTF-8 by a Windows editor opens with a byte-order mark: the first EVENT card
// after it is read as any other, where its first word would otherwise be lost with the event.
TEST_F(PrecipFile, AByteOrderMarkBeforeTheFirstEventIsPassedOver) {
  // std::string makes the + work here, since two string literals cannot be added. Every line of
  // this file ends in CRLF.
  open("\xEF\xBB\xBF" + std::string("EVENT marked\r\nNRGAG 1\r\nNRPDS 2\r\nCOORD 0 0\r\n") +
       "RATES 2001 6 1 0 0 7.5\r\nRATES 2001 6 1 1 0 0.0\r\n");
  // On failure, the reader's console output is shown to explain why.
  ASSERT_EQ(read(), 1) << out_;
  EXPECT_EQ(ms_->overland.precip_event_title, "marked");
  EXPECT_EQ(ms_->overland.precip_record_count, 2);
  EXPECT_DOUBLE_EQ(ms_->overland.precip_values[1][1], 7.5);
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(run_error.error_code, 0);
}

// A radar grid file of 4 columns and 3 rows with the given header.
std::string radar_file(const std::string& header =
                           "ncols 4\nnrows 3\nxllcorner 1000.0\nyllcorner 2000.0\n"
                           "cellsize 50.0\nNODATA_value -9999\n") {
  // There are twelve zero cells: three rows of four, matching the default header's ncols and
  // nrows. Callers that pass their own header keep this body.
  return header + "0 0 0 0\n0 0 0 0\n0 0 0 0\n";
}

// "FiLeS" in mixed case still marks a radar-file event, so the card word is matched without regard
// to case. The first filename ends in CRLF and the second in LF.
TEST_F(PrecipFile, RadarFileEventsKeepOneFileNamePerRecordAndReadTheFirstHeader) {
  write_file(dir_.file("r1.asc"), radar_file());
  write_file(dir_.file("r2.asc"), radar_file());
  open(
      "EVENT radar\nNRGAG FiLeS\nNRPDS 2\n"
      "RADAR 2003 7 4 12 0 " +
      dir_.file("r1.asc") + "\r\nRADAR 2003 7 4 12 15 " + dir_.file("r2.asc") + "\n");
  overland_state& ov = ms_->overland;
  ASSERT_EQ(read(), 1);
  EXPECT_EQ(ov.precip_radar, 2);
  // A radar event counts as one gauge.
  EXPECT_EQ(ov.precip_gage_count, 1);
  // Four slots for two records: slot 0 is unused, and one slot past the last record repeats the
  // last name.
  ASSERT_EQ(ov.radar_filenames.size(), 4u);
  EXPECT_EQ(ov.radar_filenames[1], dir_.file("r1.asc"));
  EXPECT_EQ(ov.radar_filenames[2], dir_.file("r2.asc"));
  EXPECT_EQ(ov.radar_filenames[3], dir_.file("r2.asc"));  // the last name once more
  EXPECT_EQ(date(2)[4], 15);
  const radar_grid_record& radar = ov.radar_grid;
  EXPECT_EQ(radar.cols, 4);
  EXPECT_EQ(radar.rows, 3);
  EXPECT_DOUBLE_EQ(radar.west_edge, 1000.0);
  // The north edge is derived as yllcorner + rows × cellsize = 2000 + 3 × 50 = 2150.
  EXPECT_DOUBLE_EQ(radar.north_edge, 3 * 50.0 + 2000.0);
  EXPECT_DOUBLE_EQ(radar.nodata, -9999.0);
  // Room is made for ncols × nrows = 12 values.
  EXPECT_EQ(radar.values.count(), 12);
}

// Without a problem argument, an unopenable file and a header of only two of its six lines both
// give -1. Neither leaves a grid allocated.
TEST_F(PrecipFile, RadarHeaderOfAMissingOrShortFileIsRefused) {
  radar_grid_record radar;
  stdout_capture capture;
  EXPECT_EQ(read_radar_header(radar, dir_.file("none.asc").c_str()), -1);
  write_file(dir_.file("short.asc"), "ncols 4\nnrows 3\n");
  EXPECT_EQ(read_radar_header(radar, dir_.file("short.asc").c_str()), -1);
  EXPECT_TRUE(radar.values.empty());
}

// Header values that cannot size or place a radar grid are refused before they are used, and
// what is wrong is told by line.
TEST_F(PrecipFile, RadarHeaderValuesThatAreNoGridAreRefused) {
  // The tail supplies the four lines after ncols and nrows, so each case below changes a single
  // value.
  const std::string tail = "xllcorner 1000.0\nyllcorner 2000.0\ncellsize 50.0\nNODATA_value -9\n";
  const struct {
    std::string header;
    const char* problem;
  } cases[] = {
      {"ncols 4\nnrows 2e14\n" + tail,
       "line 2 (nrows 2e+14): the columns and rows of a radar grid are whole numbers from 1, "
       "at most 20000000 cells in all"},
      {"ncols nan\nnrows 3\n" + tail, "line 1 (ncols nan): not a number"},
      {"ncols 0x4\nnrows 3\n" + tail, "line 1 (ncols 0x4): not a number"},
      {"ncols 4.5\nnrows 3\n" + tail, "line 1 (ncols 4.5): the columns and rows"},
      {"ncols 0\nnrows 3\n" + tail, "line 1 (ncols 0): the columns and rows"},
      {"ncols 5000\nnrows 5000\n" + tail, "at most 20000000 cells in all"},
      {"ncols 4\nnrows 3\nxllcorner inf\nyllcorner 2000\ncellsize 50\nNODATA_value -9\n",
       "line 3 (xllcorner inf): not a number"},
      {"ncols 4\nnrows 3\nxllcorner 1\nyllcorner 2\ncellsize 0\nNODATA_value -9\n",
       "line 5 (cellsize 0): the cell size of a radar grid is a number above 0"},
      {"ncols 4\nnrows 3\nxllcorner 1\nyllcorner 2\ncellsize 50\nNODATA_value\n",
       "line 6 does not hold a keyword and a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    radar_grid_record radar;
    write_file(dir_.file("bad.asc"), radar_file(c.header));
    std::string problem;
    EXPECT_EQ(read_radar_header(radar, dir_.file("bad.asc").c_str(), &problem), -1);
    // Messages are matched as substrings, so some cases give only the distinctive part. 2e14 is
    // echoed as "2e+14", showing the value is read as a number and printed back. The 5000 × 5000
    // case is 25,000,000 cells, above the 20,000,000 bound.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_TRUE(radar.values.empty());
    // A refused header leaves the record untouched: no rows and no values.
    EXPECT_EQ(radar.rows, 0);
  }
  std::string problem;
  radar_grid_record radar;
  // The problem text for a file that cannot be opened is fixed, not tied to a line.
  EXPECT_EQ(read_radar_header(radar, dir_.file("none.asc").c_str(), &problem), -1);
  EXPECT_EQ(problem, "the file cannot be opened");
}

// A radar event stops at the scan when its grids cannot be read: a file that is not there, or a
// first file whose header does not read.
TEST_F(PrecipFile, RadarEventsWhoseFilesCannotBeReadStopTheRun) {
  // The lower-case "files" is read the same as "FiLeS" above.
  const std::string head = "EVENT radar storm\nNRGAG files\nNRPDS 2\n";
  const std::string r1 = dir_.file("r1.asc");
  const std::string r2 = dir_.file("r2.asc");
  const struct {
    const char* name;
    std::string first;   // contents of r1.asc; empty: no such file
    std::string second;  // contents of r2.asc
    std::string message;
  } cases[] = {
      {"second file missing", radar_file(), "",
       "Error: the radar file " + r2 +
           " of record 2 of the EVENT titled:\n radar storm\nin the precipitation file "
           "rain.gag cannot be opened.\n"},
      {"first file missing", "", radar_file(), "Error: the radar file " + r1 + " of record 1"},
      {"first header short", "ncols 4\nnrows 3\n", radar_file(),
       "Error: unable to read radar header in file " + r1 +
           "\n       line 3 does not hold a keyword and a number"},
      {"first header of absurd size",
       radar_file("ncols 4\nnrows 2e14\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value 0\n"),
       radar_file(),
       "Error: unable to read radar header in file " + r1 + "\n       line 2 (nrows 2e+14)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The global error state and the model state are reset per case, since every case ends in an
    // error.
    run_error = error_state{};
    ms_ = std::make_unique<model_state>();
    // Both grid files are removed so that no file written for an earlier case survives into this
    // one.
    remove(r1.c_str());
    remove(r2.c_str());
    if (!c.first.empty()) write_file(r1, c.first);
    if (!c.second.empty()) write_file(r2, c.second);
    open(head + "RADAR 2003 7 4 12 0 " + r1 + "\nRADAR 2003 7 4 12 15 " + r2 + "\n");
    // A radar file that cannot be read makes the read return 0 with the own-message error code,
    // not the -1 of a cut-off file. A header problem is printed on its own indented line after the
    // file name.
    EXPECT_EQ(read(), 0);
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
    EXPECT_EQ(run_error.error_code, error_code_own_message);
  }
}

// Format errors: each prints its lines, sets code 4000 and returns 0.
TEST_F(PrecipFile, FormatErrorsStopWithTheirMessages) {
  struct error_case {
    const char* name;
    std::string text;
    const char* message;
  };
  const std::string head = "EVENT bad one\nNRGAG 1\nNRPDS 3\nCOORD 0 0\n";
  std::string many_words;
  // 10001 words exceed the ten thousand words the reader searches through; see the missing EVENT
  // card test below.
  for (int i = 0; i < 10001; ++i) many_words += "word ";
  const error_case cases[] = {
      {"two data cards",
       head + "RATES 2001 1 1 0 0 1\nGAGES 2001 1 1 0 5 1\nRATES 2001 1 1 0 9 1\n",
       "More than one precipitation data card type has been specified.\n"},
      {"no data card", head + "FOO 2001 1 1 0 0 1\n",
       "At least one precipitation data card type must be specified."},
      {"earlier record",
       head + "RATES 2001 1 1 0 5 1\nRATES 2001 1 1 0 5 2\nRATES 2001 1 1 0 4 3\n",
       "On line no. 3, the given time of the recorded data is:    1/1/2001 0:04\n"
       "Which is earlier than the date/time on the previous line:  1/1/2001 0:05\n"},
      {"accumulation falls",
       head + "ACCUM 2001 1 1 0 0 1.0\nACCUM 2001 1 1 0 5 3.0\nACCUM 2001 1 1 0 9 2.5\n",
       "On line no. 3, the accumulated precip. for gage number 1 is:  2.50000 mm\n"
       "Which is less than the accumulated precip. on the previous line:  3.00000 mm\n"},
      {"no coordinates", "EVENT nc\nNRGAG 1\nNRPDS 1\nGAGES 2001 1 1 0 0 1\n",
       "\nCannot find gage coordinate card in rainfall input file for event entitled:\n"
       "       nc\n\n"},
      {"records beyond the table", "EVENT big\nNRGAG 1\nNRPDS 100001\nCOORD 0 0\n",
       "has 100001 records (NRPDS); an event holds 1 to 100000 records."},
      {"no records", "EVENT none\nNRGAG 1\nNRPDS 0\nCOORD 0 0\n",
       "has 0 records (NRPDS); an event holds 1 to 100000 records."},
      {"too many gauge values", "EVENT wide\nNRGAG 1000000\nNRPDS 100000\n",
       "an event holds at most 20000000 gauge values."},
      {"no counts", "EVENT lost\n" + many_words + "\n",
       "find the NRPDS or NRGAG card for the event entitled:\n   lost\n"},
      // Dates that are no calendar dates, and gauge values that are no rainfall.
      {"month outside the calendar", head + "RATES 2001 13 1 0 0 1\n",
       "The date of record 1 of the EVENT titled:\n bad one\nin the precipitation file "
       "rain.gag is no calendar date: month 13 is outside 1 to 12.\n"},
      {"year past the day count", head + "RATES 2001 1 1 0 0 1\nRATES 1500000 1 1 0 0 1\n",
       "The date of record 2 of the EVENT titled:\n bad one\nin the precipitation file "
       "rain.gag is no calendar date: year 1500000 is outside 0 to 9999.\n"},
      {"minute past the day count", head + "RATES 2001 1 1 0 40000000 1\n",
       "minute 40000000 is outside 0 to 59.\n"},
      // Days past the end of their month, which would carry into the next one: the file's line
      // (blank lines and notes counted) and the date are named.
      {"31 February", head + "RATES 2005 1 31 6 0 1\n\n  RATES 2005 2 31 6 0 1\n",
       "The date of record 2 of the EVENT titled:\n bad one\nin the precipitation file "
       "rain.gag, line 7, is 2/31/2005 6:00, a day that does not exist: February 2005 has 28 "
       "days.\n"},
      {"30 February", head + "GAGES 2004 2 30 23 59 1\n",
       "line 5, is 2/30/2004 23:59, a day that does not exist: February 2004 has 29 days.\n"},
      {"31 April", head + "ACCUM 2005 4 1 0 0 1\nACCUM 2005 4 31 0 0 1\n",
       "line 6, is 4/31/2005 0:00, a day that does not exist: April 2005 has 30 days.\n"},
      {"29 February of a common year, two-digit year",
       head + "RATES 2001 1 1 0 0 1\nRATES 2001 1 1 0 5 1\nRATES 99 2 29 0 0 1\n",
       "line 7, is 2/29/1999 0:00, a day that does not exist: February 1999 has 28 days.\n"},
      {"29 February of a century year",
       "EVENT r\nNRGAG files\nNRPDS 1\nRADAR 1900 2 29 12 0 frame.asc\n",
       "line 4, is 2/29/1900 12:00, a day that does not exist: February 1900 has 28 days.\n"},
      {"negative gauge value", head + "RATES 2001 1 1 0 0 -1.5\n",
       "Gage 1 of record 1 of the EVENT titled:\n bad one\nin the precipitation file rain.gag "
       "reads -1.5; a gauge value is a rainfall rate or depth of 0 or more.\n"},
      // A gauge value is a decimal number as written: its line and the value are named.
      {"gauge value not a number", head + "GAGES 2001 1 1 0 0 1\nGAGES 2001 1 1 0 5 nan\n",
       "Gage 1 of record 2 of the EVENT titled:\n bad one\nin the precipitation file rain.gag, "
       "line 6, reads \"nan\"; a gauge value is a decimal number.\n"},
      {"gauge value infinite", head + "ACCUM 2001 1 1 0 0 inf\n",
       "line 5, reads \"inf\"; a gauge value is a decimal number.\n"},
      {"gauge value in hexadecimal", head + "RATES 2001 1 1 0 0 0x14\n",
       "line 5, reads \"0x14\"; a gauge value is a decimal number.\n"},
      {"gauge value with text after it", head + "RATES 2001 1 1 0 0 12abc\n",
       "line 5, reads \"12abc\"; a gauge value is a decimal number.\n"},
      {"a record of fewer values than gauges",
       "EVENT bad one\nNRGAG 2\nNRPDS 2\nCOORD 0 0\nCOORD 1 1\nRATES 2001 1 1 0 0 1\n"
       "RATES 2001 1 1 0 5 1 1\n",
       "Gage 2 of record 1 of the EVENT titled:\n bad one\nin the precipitation file rain.gag, "
       "line 6, reads \"RATES\"; a gauge value is a decimal number.\n"},
      // Gauge values no storm comes near: the file's line is named with the bound.
      {"gauge rate of 1e308 mm/h", head + "RATES 2001 1 1 0 0 1e308\n",
       "Gage 1 of record 1 of the EVENT titled:\n bad one\nin the precipitation file rain.gag, "
       "line 5, reads 1e+308; a rainfall rate (RATES) is at most 5000 mm/h.\n"},
      {"gauge depth beyond any storm", head + "GAGES 2001 1 1 0 0 1\nGAGES 2001 1 1 0 5 6000\n",
       "line 6, reads 6000; a rainfall depth (GAGES) is at most 5000 mm.\n"},
      {"accumulated depth beyond any storm",
       head + "ACCUM 2001 1 1 0 0 1\nACCUM 2001 1 1 0 5 200000\n",
       "line 6, reads 200000; an accumulated rainfall depth (ACCUM) is at most 100000 mm.\n"},
      // Gauge coordinates that are no place: the second gauge of the event is named.
      {"gauge easting not a number",
       "EVENT bad one\nNRGAG 2\nNRPDS 1\nCOORD 0 0\nCOORD nan 200\nRATES 2001 1 1 0 0 1 1\n",
       "Cannot read the coordinates of gage 2 in rainfall input file for event entitled:\n"
       "       bad one\n\nCheck rainfall input file format.\n  precipitation file rain.gag, "
       "line 5 reads \"COORD nan 200\"\n"},
      {"gauge northing infinite", "EVENT bad one\nNRGAG 1\nNRPDS 1\nCOORD 10 -inf\n",
       "line 4 reads \"COORD 10 -inf\"\n"},
      {"gauge easting in hexadecimal", "EVENT bad one\nNRGAG 1\nNRPDS 1\nCOORD 0x10 5\n",
       "line 4 reads \"COORD 0x10 5\"\n"},
      // NRPDS counts the event's records: those after the last it counts would be passed over
      // on the way to the next event, their rain lost.
      {"NRPDS below the records of the event",
       head + "RATES 2001 1 1 0 0 1\nRATES 2001 1 1 0 5 2\nRATES 2001 1 1 0 10 3\n" +
           "  rates 2001 1 1 0 15 4\n# a note\nRATES 2001 1 1 0 20 5\n\nEVENT next\nNRGAG 1\n" +
           "NRPDS 1\nCOORD 0 0\nRATES 2001 1 2 0 0 1\n",
       "The EVENT titled:\n bad one\nin the precipitation file rain.gag gives NRPDS 3 on line 3, "
       "but 5 RATES records follow it: NRPDS must be the number of the event's records.\n"},
      {"NRPDS below the radar records of the event",
       "EVENT r\nNRGAG files\nNRPDS 1\nRADAR 2003 7 4 12 0 f1.asc\nRADAR 2003 7 4 12 15 f2.asc\n",
       "gives NRPDS 1 on line 3, but 2 RADAR records follow it"},
  };
  // Every case starts from a reset error state and a fresh model state. Each must return 0, print
  // its message and set the own-message error code.
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    run_error = error_state{};
    ms_ = std::make_unique<model_state>();
    open(c.text);
    EXPECT_EQ(read(), 0);
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
    EXPECT_EQ(run_error.error_code, error_code_own_message);
  }
}

// 2000 and 2004 both have a 29 February. 30 April is that month's last day, and hour 24 of it is
// accepted. 31 December at 23:59 is the last minute of the year.
TEST_F(PrecipFile, TheLastDayOfEveryMonthIsADate) {
  open(
      "EVENT ends\nNRGAG 1\nNRPDS 4\nCOORD 0 0\nRATES 2000 2 29 0 0 1\nRATES 2004 2 29 0 0 1\n"
      "RATES 2005 4 30 24 0 1\nRATES 2005 12 31 23 59 1\n");
  EXPECT_EQ(read(), 1) << out_;
  // Record 3 is 2005 4 30 24 0, kept exactly as written.
  EXPECT_EQ(date(3)[2], 30);
  EXPECT_EQ(date(3)[3], 24);
}

// Only a time strictly earlier than the previous record is refused. An equal time is kept, and its
// value fills record 2.
TEST_F(PrecipFile, RecordsOfTheSameTimeAreAccepted) {
  open("EVENT same\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nGAGES 2001 1 1 0 5 1\nGAGES 2001 1 1 0 5 2\n");
  EXPECT_EQ(read(), 1);
  EXPECT_DOUBLE_EQ(ms_->overland.precip_values[1][2], 2.0);
}

TEST_F(PrecipFile, AFileWithoutAnEventCardIsReportedAfterTenThousandWords) {
  std::string words;
  for (int i = 0; i < 10001; ++i) words += "word ";
  open(words);
  EXPECT_EQ(read(), 0);
  EXPECT_NE(out_.find("find the first event card."), std::string::npos);
  // Left for the driver, like every fault of the file: the event scan returns to it at once.
  EXPECT_EQ(run_error.error_code, error_code_own_message);
  EXPECT_EQ(run_error.error_fatal, 0);
}

// A file that ends partway through an event returns -1 with no error code. An empty expected
// message matches any output, so the first two cases check only the return value and the error
// code.
TEST_F(PrecipFile, AnEndOfTheFileInsideAnEventIsMinusOne) {
  struct end_case {
    const char* name;
    const char* text;
    const char* message;
  };
  const end_case cases[] = {
      {"in the counts", "EVENT cut\nNRGAG 2\n", ""},
      {"in the coordinates", "EVENT cut\nNRGAG 2\nNRPDS 2\nCOORD 1 1\n", ""},
      {"in the records", "EVENT cut\nNRGAG 1\nNRPDS 3\nCOORD 1 1\nRATES 2001 2 3 4 5 1.0\n",
       "\n last year 2001 last month 2 last day 3 last hour 4 last minute 5 \n"},
      {"in a gauge value",
       "EVENT cut\nNRGAG 2\nNRPDS 1\nCOORD 1 1\nCOORD 2 2\nRATES 2001 2 3 4 5 1.0\n",
       "\n check out gage input for precip record 1\n look at gage 2 \n"},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    ms_ = std::make_unique<model_state>();
    open(c.text);
    EXPECT_EQ(read(), -1);
    EXPECT_NE(out_.find(c.message), std::string::npos) << out_;
    EXPECT_EQ(run_error.error_code, 0);
  }
}

// A 400-character title is kept as its first 255 characters.
TEST_F(PrecipFile, ALongTitleIsCutTo255Characters) {
  open("EVENT " + std::string(400, 't') + "\nNRGAG 1\nNRPDS 1\nCOORD 0 0\nRATES 2001 1 1 0 0 1\n");
  ASSERT_EQ(read(), 1);
  EXPECT_EQ(ms_->overland.precip_event_title, std::string(255, 't'));
}

}  // namespace

namespace {

// The date check of a long-term run: weather from 3 March 2005 10:00 to 20 June 2007 15:00. The
// first test that fails prints its lines; the rain start at either end hour, or in any year
// between, passes.
TEST(PrecipHmetDates, RainOutsideTheWeatherFailsWithTheLinesOfItsTest) {
  // The start and end hold year, month, day and hour.
  const int start[4] = {2005, 3, 3, 10};
  const int end[4] = {2007, 6, 20, 15};
  const struct {
    int rain[4];
    const char* lines;  // empty: the check passes
  } cases[] = {
      {{2004, 12, 31, 23},
       "\nRaingage Data starts in 2004, hydromet data doesn't start until 2005.\n"
       "Program terminating.  Check your dates.\n"},
      {{2008, 1, 1, 0},
       "\nRaingage Data starts in 2008, hydromet data ends in 2007.\n"
       "Program terminating.  Check your dates.\n"},
      {{2005, 2, 28, 12},
       "\nRaingage Data starts in month 2 of 2005 while hmet data starts in\nmonth 3 of 2005\n"
       "Program terminating.  Check your dates.\n"},
      {{2005, 3, 2, 12},
       "\nRaingage data starts on day 2 of month 3 in year 2005\n"
       "while the hmet data begins on day 3 of month 3 in year 2005\n"
       "Program terminating.  Check your dates.\n"},
      {{2005, 3, 3, 9},
       "\nRaingage data starts on hour 9 day 3 month 3 in year 2005\n"
       "while the hmet data begins on hour 10 day 3 of month 3 in year 2005\n"
       "Program terminating.  Check your times and dates.\n"},
      {{2007, 7, 1, 0},
       "\nRaingage Data starts in month 7 of 2007 while hmet data ends in\nmonth 6 of 2007\n"
       "Program terminating.  Check your dates.\n"},
      {{2007, 6, 21, 0},
       "\nRaingage data starts on day 21 of month 6 in year 2007\n"
       "while the hmet data ends on day 20 of month 6 in year 2007\n"
       "Program terminating.  Check your dates.\n"},
      {{2007, 6, 20, 16},
       "\nRaingage data starts on hour 16 day 20 month 6 in year 2007\n"
       "while the hmet data ends on hour 15 day 20 of month 6 in year 2007\n"
       "Program terminating.  Check your times and dates.\n"},
      {{2005, 3, 3, 10}, ""},
      {{2007, 6, 20, 15}, ""},
      {{2006, 1, 1, 0}, ""},
      {{2005, 12, 1, 3}, ""},
  };
  // Each case is labelled with the rain start as year/month/day hour.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rain[0]) + "/" + std::to_string(c.rain[1]) + "/" +
                 std::to_string(c.rain[2]) + " " + std::to_string(c.rain[3]));
    stdout_capture capture;
    const int result = check_precip_hmet_dates(start, end, c.rain);
    const std::string out = capture.stop();
    // An empty expected text means the check passes and returns 1 with no output. Any other text
    // means it returns 0 and prints exactly that text. Hours are compared only on the first or
    // last day. 2006 passes in any month, and December 2005 is past the starting month.
    EXPECT_EQ(result, c.lines[0] == '\0' ? 1 : 0);
    EXPECT_EQ(out, c.lines);
  }
}

}  // namespace
