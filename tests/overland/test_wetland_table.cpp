// The wetland table: the numbering of the wetlands in the order the map meets their ids and
// their properties, with the faults of its count, rows and index map.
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
#include "overland/wetland_table.h"
#include "support/table_fixtures.h"
#include "support/test_support.h"

using torva_test::small_index_map;
using torva_test::stdout_capture;
using torva_test::table_row;
using torva_test::temp_dir;
using torva_test::write_file;

namespace wetland_table_tests {

const std::string& magic = torva_test::table_file_magic;
const std::string& column_header = torva_test::table_column_header;

// On the small watershed, 1 2 0 / 3 4 5, cells numbered row by row.
class WetlandTable : public torva_test::small_watershed_test {};

// ---------------------------------------------------------------------------------------------
// WETLAND_PROPERTIES

struct wetland_read {
  int result = -1;
  int count = -1;
  raw_array1d<wetland_record> wetlands;
  raw_array1d<int> mask;
  std::string printed;
};

void read_wetlands(model_state& ms, const std::string& path, wetland_read& w) {
  stdout_capture capture;
  w.result = read_wetland_table(ms, path.c_str(), w.count, w.wetlands, w.mask);
  w.printed = capture.stop();
}

std::string wetland_file(int count, const std::string& rows) {
  return magic + "INDEX_MAP wet.idx Wetlands\nWETLAND_PROPERTIES Wetlands\nNUM_IDS " +
         std::to_string(count) + "\n" + column_header + rows;
}

TEST_F(WetlandTable, WetlandsAreNumberedInTheOrderTheirIdsAreMet) {
  // Id 4 is met first row by row: it becomes wetland 1, id 9 wetland 2. The table lists 9 first.
  write_file(dir_.file("t.cmt"),
             wetland_file(2, table_row(9, "100 200 8640 400 86400 6.5 700") +
                                 table_row(4, "1000 2000 86400 4000 43200 0.5 250")));
  write_file(dir_.file("wet.idx"), small_index_map("0 4 9\n9 0 4\n"));
  wetland_read w;
  read_wetlands(*ms_, dir_.file("t.cmt"), w);
  ASSERT_EQ(w.result, 1) << w.printed;
  EXPECT_EQ(run_error.error_fatal, 0);
  EXPECT_EQ(w.count, 2);
  // Millimetres to metres, per day to per second.
  const double first[8] = {1.0, 2.0, 1.0, 4.0, 0.5, 0.0, 0.5, 0.25};
  const double second[8] = {0.1, 0.2, 0.1, 0.4, 1.0, 0.0, 6.5, 0.7};
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    EXPECT_DOUBLE_EQ(w.wetlands[1].slot[s], first[s]);
    EXPECT_DOUBLE_EQ(w.wetlands[2].slot[s], second[s]);
  }
  // Cells 1..5: (1,1) id 0, (1,2) id 4, (2,1) id 9, (2,2) id 0, (2,3) id 4; (1,3) is outside.
  const int mask[6] = {0, 0, 1, 2, 0, 1};
  ASSERT_GE(w.mask.count(), 5);
  for (int cell = 1; cell <= 5; ++cell) EXPECT_EQ(w.mask[cell], mask[cell]) << cell;
}

// A map id without a table row is numbered like any other id met in the map: its cells become
// that wetland, whose properties are all 0.0, and the run goes on. A row whose id the map does
// not use is passed over.
TEST_F(WetlandTable, WetlandIdWithoutARowIsAWetlandOfZeroProperties) {
  const std::string table = wetland_file(
      2, table_row(4, "1000 2000 86400 4000 43200 0.5 250") + table_row(9, "1 1 1 1 1 1 1"));
  const double row_4[8] = {1.0, 2.0, 1.0, 4.0, 0.5, 0.0, 0.5, 0.25};
  struct gap_case {
    const char* what;
    const char* ids;  // index map rows; id 7 has no row
    int number_of_4;  // the compact numbers of ids 4 and 7
    int number_of_7;
    int mask[6];  // cells 1..5
  };
  const gap_case cases[] = {
      {"the id without a row met last", "4 7 0\n4 4 0\n", 1, 2, {0, 1, 2, 1, 1, 0}},
      {"the id without a row met first", "7 4 0\n0 7 4\n", 2, 1, {0, 1, 2, 0, 1, 2}},
  };
  for (const gap_case& c : cases) {
    SCOPED_TRACE(c.what);
    run_error = error_state{};
    write_file(dir_.file("t.cmt"), table);
    write_file(dir_.file("wet.idx"), small_index_map(c.ids));
    wetland_read w;
    read_wetlands(*ms_, dir_.file("t.cmt"), w);
    ASSERT_EQ(w.result, 1) << w.printed;
    EXPECT_EQ(run_error.error_fatal, 0) << w.printed;
    EXPECT_EQ(w.count, 2);
    ASSERT_GE(w.wetlands.count(), 2);
    for (int s = 0; s < 8; ++s) {
      SCOPED_TRACE(s);
      EXPECT_DOUBLE_EQ(w.wetlands[c.number_of_4].slot[s], row_4[s]);
      EXPECT_DOUBLE_EQ(w.wetlands[c.number_of_7].slot[s], 0.0);
    }
    ASSERT_GE(w.mask.count(), 5);
    for (int cell = 1; cell <= 5; ++cell) EXPECT_EQ(w.mask[cell], c.mask[cell]) << cell;
  }
}

TEST_F(WetlandTable, WetlandTableFaults) {
  struct fault {
    const char* label;
    std::string table;
    std::string map;
    std::string message;
  };
  const std::vector<fault> cases = {
      {"three rows, two ids in the map",
       wetland_file(3, table_row(4, "1 1 1 1 1 1 1") + table_row(9, "1 1 1 1 1 1 1") +
                           table_row(12, "1 1 1 1 1 1 1")),
       small_index_map("4 9 0\n9 4 4\n"),
       "It contains\n2 ID's, while the mapping table file contains 3 ID's."},
      {"an id above 300",
       wetland_file(2, table_row(4, "1 1 1 1 1 1 1") + table_row(301, "1 1 1 1 1 1 1")),
       small_index_map("4 301 0\n4 4 4\n"), "is over 300!"},
      {"no table", magic + "INDEX_MAP wet.idx Wetlands\n", small_index_map("4 4 0\n4 4 4\n"),
       "no entries found in table WETLAND_PROPERTIES"},
      {"a count beyond the rows", wetland_file(5, table_row(4, "1 1 1 1 1 1 1")),
       small_index_map("4 4 0\n4 4 4\n"), "ends after 1 of its 5 rows"},
      {"a map of the wrong size", wetland_file(1, table_row(4, "1 1 1 1 1 1 1")),
       torva_test::grid_header(3, 3, 1.0, 0.0, 1.0, 0.0) + "4 4 4\n4 4 4\n4 4 4\n",
       "Incorrect number of rows in map"},
      // A value outside its range, named with its row, id, file and quantity.
      {"a negative initial depth in the second row",
       wetland_file(2, table_row(4, "1 1 1 1 1 1 1") + table_row(9, "-1 1 1 1 1 1 1")),
       small_index_map("4 9 0\n9 4 4\n"),
       "Error: row 2 (id 9) of table WETLAND_PROPERTIES in mapping table file " +
           dir_.file("t.cmt") +
           " gives the initial depth -1, outside its range, 0 to 100000 mm.\n"},
      {"a conductance of the vegetated layer above a million a day",
       wetland_file(1, table_row(4, "1 1 10000000 1 1 1 1")), small_index_map("4 4 0\n4 4 4\n"),
       "gives the conductance of the vegetated layer 10000000, outside its range, 0 to 1000000 "
       "1/day."},
      {"a transition depth beyond 100 m", wetland_file(1, table_row(4, "1 1 1 100000.5 1 1 1")),
       small_index_map("4 4 0\n4 4 4\n"),
       "gives the transition depth above the layer 100000.5, outside its range, 0 to 100000 mm."},
      {"a negative lowering of the ground", wetland_file(1, table_row(4, "1 1 1 1 1 1 -0.5")),
       small_index_map("4 4 0\n4 4 4\n"),
       "gives the lowering of the ground -0.5, outside its range, 0 to 100000 mm.\n"},
  };
  for (const fault& c : cases) {
    SCOPED_TRACE(c.label);
    run_error = error_state{};
    write_file(dir_.file("t.cmt"), c.table);
    write_file(dir_.file("wet.idx"), c.map);
    wetland_read w;
    read_wetlands(*ms_, dir_.file("t.cmt"), w);
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(run_error.error_fatal, 1);
    EXPECT_NE(w.printed.find(c.message), std::string::npos) << w.printed;
    EXPECT_TRUE(w.wetlands.empty());
  }
}

// Every value at either end of its range is read: 0 everywhere, and the tops (100 m of depth,
// a million a day of conductance, a Manning n of 10).
TEST_F(WetlandTable, ValuesAtTheEndsOfTheirRangesAreRead) {
  write_file(dir_.file("t.cmt"),
             wetland_file(2, table_row(4, "0 0 0 0 0 0 0") +
                                 table_row(9, "100000 100000 1000000 100000 1000000 10 100000")));
  write_file(dir_.file("wet.idx"), small_index_map("4 9 0\n9 4 4\n"));
  wetland_read w;
  read_wetlands(*ms_, dir_.file("t.cmt"), w);
  ASSERT_EQ(w.result, 1) << w.printed;
  EXPECT_EQ(run_error.error_fatal, 0) << w.printed;
  const double per_second = 1000000.0 / 86400.0;
  const double top[8] = {100.0, 100.0, per_second, 100.0, per_second, 0.0, 10.0, 100.0};
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    EXPECT_DOUBLE_EQ(w.wetlands[1].slot[s], 0.0);
    EXPECT_DOUBLE_EQ(w.wetlands[2].slot[s], top[s]);
  }
}

}  // namespace wetland_table_tests
