// The well table: its rows of constant or series wells, with the faults of its count and rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/raw_arrays.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/time_series.h"
#include "subsurface/groundwater/well_table.h"
#include "subsurface/groundwater/wells.h"
#include "support/table_fixtures.h"
#include "support/test_support.h"

using torva_test::small_index_map;
using torva_test::stdout_capture;
using torva_test::table_row;
using torva_test::temp_dir;
using torva_test::write_file;

namespace well_table_tests {

// The case texts below are built by joining these shared fixture strings, so each case starts as a
// mapping-table file of the expected form.
const std::string& magic = torva_test::table_file_magic;
const std::string& column_header = torva_test::table_column_header;

// On the small watershed, 1 2 0 / 3 4 5, cells numbered row by row.
class WellTable : public torva_test::small_watershed_test {};

// ---------------------------------------------------------------------------------------------
// WELL_TABLE

TEST_F(WellTable, WellRowsGiveConstantOrSeriesWellsNewestFirst) {
  // raw_array indices start at 1, which is why the fill loop runs r and c from 1 to 3.
  raw_array1d<int> ids;
  raw_array2d<double> data;
  ids.allocate(3);
  data.allocate(3, 3);
  // Column 1 is the mode. Column 2 is the rate for mode 0 and the series index otherwise. Column 3
  // is read by neither case. Row {0.0, 0.5, 99.0} gives mode 0, rate 0.5 and ts_index 0, and its
  // 99 is dropped. Row {2.0, 7.0, 0.0} gives mode 2, ts_index 7 and rate 0.
  const double rows[3][3] = {{0.0, 0.5, 99.0}, {2.0, 7.0, 0.0}, {1.9, 3.7, 0.0}};
  for (int r = 1; r <= 3; ++r) {
    ids[r] = 10 * r;
    for (int c = 1; c <= 3; ++c) data[r][c] = rows[r - 1][c - 1];
  }
  std::vector<well_record> got;
  // A return of 1 means every row converted; the list then holds one well_record per row.
  ASSERT_EQ(make_well_list("t.cmt", ids, data, 3, got), 1);
  ASSERT_EQ(got.size(), 3u);
  // Table order; a mode of 1.9 is truncated to 1 and its series index 3.7 to 3.
  EXPECT_EQ(got[2].id, 30);
  EXPECT_EQ(got[2].mode, 1);
  EXPECT_EQ(got[2].ts_index, 3);
  EXPECT_DOUBLE_EQ(got[2].rate, 0.0);
  EXPECT_EQ(got[1].id, 20);
  EXPECT_EQ(got[1].mode, 2);
  EXPECT_EQ(got[1].ts_index, 7);
  EXPECT_DOUBLE_EQ(got[1].rate, 0.0);
  EXPECT_EQ(got[0].id, 10);
  EXPECT_EQ(got[0].mode, 0);
  EXPECT_EQ(got[0].ts_index, 0);
  EXPECT_DOUBLE_EQ(got[0].rate, 0.5);
}

TEST_F(WellTable, WellModeBeyondWholeNumbersIsRefusedAndTheListFreed) {
  raw_array1d<int> ids;
  raw_array2d<double> data;
  ids.allocate(2);
  data.allocate(2, 3);
  ids[1] = 1;
  ids[2] = 2;
  data[1][1] = 0.0;
  data[1][2] = 1.0;
  data[2][1] = 3.0;
  // Row 2 is a series well, so its column 2 must convert to an int index; 1e12 cannot, and the
  // whole call fails.
  data[2][2] = 1e12;  // a series index no int can hold
  std::vector<well_record> rows;
  stdout_capture capture;
  // A refused row leaves nothing behind: the return is 0, the output list is emptied, the fatal
  // flag is set, and the message names the row, its well id, the table and the file.
  EXPECT_EQ(make_well_list("t.cmt", ids, data, 2, rows), 0);
  const std::string printed = capture.stop();
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_NE(printed.find("row 2 (well 2) of table WELL_TABLE in mapping table file t.cmt"),
            std::string::npos)
      << printed;
}

TEST_F(WellTable, WellTableIsReadAndItsFaultsReported) {
  // wells.idx places map id 3 at row 1, column 2, a watershed cell. So a table must hold id 3, or
  // the map names a well the table lacks.
  const std::string head = magic + "INDEX_MAP wells.idx Wells\nWELL_TABLE Wells\n";
  write_file(dir_.file("wells.idx"), small_index_map("0 3 0\n0 0 0\n"));
  struct well_case {
    const char* label;
    std::string table;
    int result;
    const char* message;
  };
  const std::vector<well_case> cases = {
      {"a good table", head + "NUM_IDS 1\n" + column_header + table_row(3, "0 0.25 0"), 1, ""},
      {"no table", magic + "INDEX_MAP wells.idx Wells\n", 0,
       "no entries found in table WELL_TABLE"},
      {"NUM_IDS 0", head + "NUM_IDS 0\n" + column_header, 0,
       "no entries found in table WELL_TABLE"},
      {"a row short of its unused third value",
       head + "NUM_IDS 1\n" + column_header + table_row(3, "0 0.25"), 1, ""},
      {"a value that is not a number",
       head + "NUM_IDS 1\n" + column_header + table_row(3, "0 fast 0"), 0,
       "holds a value that is not a number"},
      {"map id above the table", head + "NUM_IDS 1\n" + column_header + table_row(2, "0 1 0"), 0,
       "Index ID exceeds table limit"},
  };
  // Each case writes its own t.cmt over the last one and reads it with a fresh error state.
  for (const well_case& c : cases) {
    SCOPED_TRACE(c.label);
    // run_error is process-wide, so it is reset here; otherwise a fatal flag from an earlier case
    // would carry into this one.
    run_error = error_state{};
    write_file(dir_.file("t.cmt"), c.table);
    stdout_capture capture;
    const int result = read_well_table(*ms_, dir_.file("t.cmt").c_str());
    const std::string printed = capture.stop();
    EXPECT_EQ(result, c.result) << printed;
    // The fatal flag is expected to be set exactly when the read returns 0.
    EXPECT_EQ(run_error.error_fatal, c.result == 1 ? 0 : 1);
    // The passing cases give an empty message, which find always locates at position 0, so for
    // them only the result and flag checks bite.
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
  }

  // A mapping-table file that does not open is named, and nothing is placed.
  run_error = error_state{};
  // The good-table case has already placed a well; clearing here makes the emptiness check below
  // reflect only the unopened file.
  ms_->groundwater.active_wells.clear();
  const std::string absent = dir_.file("absent.cmt");
  stdout_capture capture;
  EXPECT_EQ(read_well_table(*ms_, absent.c_str()), 0);
  EXPECT_NE(capture.stop().find("Unable to open Mapping Table file: " + absent), std::string::npos);
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_TRUE(ms_->groundwater.active_wells.empty());
}

}  // namespace well_table_tests
