// The soil-column tables: the soil-type index maps they read, with the faults of their counts,
// rows and index maps.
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
#include "subsurface/soil_column_tables.h"
#include "support/table_fixtures.h"
#include "support/test_support.h"

using torva_test::small_index_map;
using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace soil_column_table_tests {

// Every table below starts with the fixture's file header; the "not a mapping-table file" fault
// leaves it out and is rejected.
const std::string& magic = torva_test::table_file_magic;

// On the small watershed, 1 2 0 / 3 4 5, cells numbered row by row.
class SoilColumnTables : public torva_test::small_watershed_test {};

// ---------------------------------------------------------------------------------------------
// Soil-column tables

TEST_F(SoilColumnTables, SoilColumnTablesReadTheirSoilTypeMap) {
  // The form picks the reader: 0 calls read_multilayer_table, and 1 or 2 are passed through as the
  // form argument of read_richards_soil_table.
  struct soil_case {
    const char* label;
    std::string table;
    int form;  // 0: the layered-soil table
  };
  // The INDEX_MAP card names soil.idx "Soils", and each form's card then refers to its map by that
  // name.
  const std::string maps = magic + "INDEX_MAP soil.idx Soils\n";
  const std::vector<soil_case> cases = {
      {"Brooks-Corey", maps + "RICHARDS_EQN_INFILTRATION_BROOKS Soils\nNUM_IDS 0\nNUM_X 3\nID\n",
       1},
      {"Havercamp", maps + "RICHARDS_EQN_INFILTRAIION_HAVERCAMP Soils\nNUM_IDS 0\nNUM_X 3\nID\n",
       2},
      {"layered soil", maps + "MULTI_LAYER_SOIL Soils\nNUM_IDS 0\nNUM_SOIL_LAYERS 3\nID\n", 0},
  };
  // Laid over the 1 2 0 / 3 4 5 watershed, this map gives cells 1 to 5 the ids 3, 9999, 0, 1 and
  // 3. The 77 falls on the position outside the watershed, so no cell reads it. 9999 shows that
  // the largest accepted id passes, while 10000 is a fault below.
  write_file(dir_.file("soil.idx"), small_index_map("3 9999 77\n0 1 3\n"));
  for (const soil_case& c : cases) {
    SCOPED_TRACE(c.label);
    // Resetting the error state keeps a fatal flag from one case out of the next.
    run_error = error_state{};
    write_file(dir_.file("t.cmt"), c.table);
    raw_array1d<int> soil_type;
    soil_type.allocate(5);
    // Starting at -1 means a cell the reader never writes fails against its expected id, including
    // the expected 0.
    std::fill_n(soil_type.data(), soil_type.element_count(), -1);
    stdout_capture capture;
    const int result =
        c.form == 0 ? read_multilayer_table(*ms_, dir_.file("t.cmt").c_str(),
                                            ms_->subsurface.soil_types, soil_type)
                    : read_richards_soil_table(*ms_, dir_.file("t.cmt").c_str(), c.form, soil_type);
    const std::string printed = capture.stop();
    EXPECT_GE(result, 0) << printed;
    EXPECT_EQ(run_error.error_fatal, 0);
    // Slot 0 is a placeholder, because the cells are numbered from 1.
    const int expected[6] = {0, 3, 9999, 0, 1, 3};
    for (int cell = 1; cell <= 5; ++cell) EXPECT_EQ(soil_type[cell], expected[cell]) << cell;
  }
}

// When the file has no card for the requested form, the reader returns 0 without raising a fatal
// error.
TEST_F(SoilColumnTables, RichardsTableOfAnotherFormReadsNothing) {
  write_file(dir_.file("t.cmt"), magic + "INDEX_MAP soil.idx Soils\n");
  raw_array1d<int> soil_type;
  soil_type.allocate(5);
  EXPECT_EQ(read_richards_soil_table(*ms_, dir_.file("t.cmt").c_str(), 3, soil_type), 0);
  EXPECT_EQ(run_error.error_fatal, 0);
}

// Each fault must return -1, set error_fatal to 1 and print text containing its message.
TEST_F(SoilColumnTables, SoilColumnTableFaults) {
  struct fault {
    const char* label;
    std::string table;
    std::string map;
    int form;
    const char* message;
  };
  const std::string maps = magic + "INDEX_MAP soil.idx Soils\n";
  const std::string brooks = maps + "RICHARDS_EQN_INFILTRATION_BROOKS Soils\n";
  const std::string good_map = small_index_map("1 2 0\n1 1 1\n");
  // When no card matches the requested form, or the file header is missing, the message names an
  // empty index map filename. When the map is named but its file is absent, it names soil.idx.
  // Out-of-range ids are reported by id, and for the layered table also by cell.
  const std::vector<fault> cases = {
      {"index map missing", brooks, "", 1,
       "valid soil type index map.\nIndex map filename = soil.idx"},
      {"map name not among the index maps", maps + "RICHARDS_EQN_INFILTRATION_BROOKS Other\n",
       good_map, 1, "Index map filename = Other"},
      {"no Havercamp table", brooks, good_map, 2,
       "valid soil type index map.\nIndex map filename = \n"},
      {"no layered-soil table", brooks, good_map, 0,
       "valid soil type index map.\nIndex map filename = \n"},
      {"not a mapping-table file", "RICHARDS_EQN_INFILTRATION_BROOKS Soils\n", good_map, 1,
       "valid soil type index map.\nIndex map filename = \n"},
      {"a soil id above 9999", brooks, small_index_map("1 10000 0\n1 1 1\n"), 1,
       "soil type id 10000 in index map soil.idx"},
      {"a layered soil id above 9999", maps + "MULTI_LAYER_SOIL Soils\n",
       small_index_map("1 1 0\n1 1 10000\n"), 0, "cell 5 has the soil type id 10000"},
  };
  for (const fault& c : cases) {
    SCOPED_TRACE(c.label);
    run_error = error_state{};
    write_file(dir_.file("t.cmt"), c.table);
    // Deleting soil.idx before each case stops the previous case's map from being reused, so the
    // "index map missing" case really has no map file.
    std::remove(dir_.file("soil.idx").c_str());
    if (!c.map.empty()) write_file(dir_.file("soil.idx"), c.map);
    raw_array1d<int> soil_type;
    soil_type.allocate(5);
    stdout_capture capture;
    const int result =
        c.form == 0 ? read_multilayer_table(*ms_, dir_.file("t.cmt").c_str(),
                                            ms_->subsurface.soil_types, soil_type)
                    : read_richards_soil_table(*ms_, dir_.file("t.cmt").c_str(), c.form, soil_type);
    const std::string printed = capture.stop();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(run_error.error_fatal, 1);
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
  }
}

// A table file that does not exist makes both readers return -1. Both failures go to one capture,
// so the open-failure text is checked once for the pair.
TEST_F(SoilColumnTables, SoilColumnTableFileThatDoesNotOpenIsCode64) {
  raw_array1d<int> soil_type;
  soil_type.allocate(5);
  stdout_capture capture;
  EXPECT_EQ(read_richards_soil_table(*ms_, dir_.file("absent.cmt").c_str(), 1, soil_type), -1);
  EXPECT_EQ(read_multilayer_table(*ms_, dir_.file("absent.cmt").c_str(), ms_->subsurface.soil_types,
                                  soil_type),
            -1);
  const std::string printed = capture.stop();
  EXPECT_NE(printed.find("Unable to open Mapping Table file: "), std::string::npos) << printed;
  EXPECT_EQ(run_error.error_fatal, 1);
}

}  // namespace soil_column_table_tests
