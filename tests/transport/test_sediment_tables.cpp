// The sediment tables: the sediment classes and the erosion properties per class, with the
// faults of their counts, rows and index maps.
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
#include "support/table_fixtures.h"
#include "support/test_support.h"
#include "transport/sediment_tables.h"
#include "transport/transport_records_state.h"

using torva_test::small_index_map;
using torva_test::stdout_capture;
using torva_test::table_row;
using torva_test::temp_dir;
using torva_test::write_file;

namespace sediment_table_tests {

const std::string& magic = torva_test::table_file_magic;
const std::string& column_header = torva_test::table_column_header;

// A SEDIMENTS row: free text in characters 1 to 40, the values from character 41 on.
std::string sed_row(const std::string& name, const std::string& values) {
  std::string line = name;
  // resize pads a short name with blanks to exactly 40 characters and cuts a longer one, so the
  // values always start at character 41; "clay" gets 36 blanks.
  line.resize(40, ' ');
  return line + values + "\n";
}

// On the small watershed, 1 2 0 / 3 4 5, cells numbered row by row.
class SedimentTables : public torva_test::small_watershed_test {};

// ---------------------------------------------------------------------------------------------
// SEDIMENTS

struct sed_result {
  // Starting at -1 lets a test tell that the reader set these: a 0 or 1 afterwards can only come
  // from the call.
  int result = -1;
  int count = -1;
  // The reader fills these from index 1, as the tests read [1] and [2]; names likewise holds one
  // more entry than the class count, with entry 0 unused.
  raw_array1d<double> spec_grav, part_diam, f_bind;
  std::vector<std::string> names;
  std::string printed;
};

// Standard output is captured while the reader runs, so that a test can search its messages in
// printed.
void read_sed(const std::string& path, sed_result& r) {
  stdout_capture capture;
  r.result = read_sed_table(path.c_str(), r.count, r.spec_grav, r.part_diam, r.names, r.f_bind);
  r.printed = capture.stop();
}

// The second row separates its values by a tab and quotes a file name that holds a blank; the
// quotes are dropped from the stored name.
TEST_F(SedimentTables, SedimentClassesReadFromCharacter41) {
  // The first class name holds blanks and digits in its 40 free characters.
  write_file(dir_.file("t.cmt"),
             magic + "INDEX_MAP lu.idx Land use\nROUGHNESS Land use\nNUM_IDS 0\n" +
                 "SEDIMENTS\nNUM_SED 2\n" + "CLASS        SPEC_GRAV  DIAM  FBIND  FILE\n" +
                 sed_row("fine sand 0.1 2.0 9 9", "2.65 0.125 0.5 sand.out") +
                 sed_row("clay", "2.6\t0.002  1.0 \"clay out.dat\""));
  sed_result r;
  read_sed(dir_.file("t.cmt"), r);
  ASSERT_EQ(r.result, 1) << r.printed;
  EXPECT_EQ(run_error.error_fatal, 0);
  ASSERT_EQ(r.count, 2);
  EXPECT_DOUBLE_EQ(r.spec_grav[1], 2.65);
  EXPECT_DOUBLE_EQ(r.part_diam[1], 0.125);
  EXPECT_DOUBLE_EQ(r.f_bind[1], 0.5);
  EXPECT_DOUBLE_EQ(r.spec_grav[2], 2.6);
  EXPECT_DOUBLE_EQ(r.part_diam[2], 0.002);
  EXPECT_DOUBLE_EQ(r.f_bind[2], 1.0);
  // Two classes give three names because entry 0 is unused.
  ASSERT_EQ(r.names.size(), 3u);
  EXPECT_EQ(r.names[1], "sand.out");
  EXPECT_EQ(r.names[2], "clay out.dat");
}

// A file with no SEDIMENTS table and a table with NUM_SED 0 are both accepted: result 1, count 0,
// no fatal error, and no array is allocated.
TEST_F(SedimentTables, SedimentTableMissingOrEmptyGivesNoClasses) {
  struct no_classes {
    const char* label;
    std::string text;
  };
  const std::vector<no_classes> cases = {
      {"no SEDIMENTS table", magic + "INDEX_MAP lu.idx Land use\nROUGHNESS Land use\n"},
      {"NUM_SED 0", magic + "SEDIMENTS\nNUM_SED 0\n" + column_header},
  };
  for (const no_classes& c : cases) {
    SCOPED_TRACE(c.label);
    // run_error is shared state that the reader sets; resetting it keeps one case's fatal flag
    // from showing in the next.
    run_error = error_state{};
    write_file(dir_.file("t.cmt"), c.text);
    sed_result r;
    read_sed(dir_.file("t.cmt"), r);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(run_error.error_fatal, 0);
    EXPECT_TRUE(r.spec_grav.empty());
  }
}

// Every fault returns 0, leaves the count at 0, sets the fatal flag and prints a message that
// names the file t.cmt.
TEST_F(SedimentTables, SedimentTableFaultsAreFatalAndNameTheFile) {
  struct fault {
    const char* label;
    std::string rows;
    const char* message;
  };
  // One valid row, reused where a case needs rows that are read without fault.
  const std::string good = sed_row("silt", "2.65 0.01 0.2 silt.out");
  // Two values, a letter in place of a number, and a row that ends before character 41 all give
  // the same message. A name of 1024 characters is one past the 1023 allowed. The gravity 25.01
  // lies just above the top of 25, and a diameter of 1000 is not below 1000 mm.
  const std::vector<fault> cases = {
      {"more classes than rows", "NUM_SED 3\n" + column_header + good + good,
       "ends after 2 of its 3"},
      {"negative count", "NUM_SED -2\n" + column_header + good, "gives -2 rows"},
      {"too few values", "NUM_SED 1\n" + column_header + sed_row("silt", "2.65 0.01"),
       "needs a specific gravity"},
      {"a value that is no number", "NUM_SED 1\n" + column_header + sed_row("silt", "2.65 x 0.2 f"),
       "needs a specific gravity"},
      {"a row shorter than 41 characters", "NUM_SED 1\n" + column_header + "silt 2.65 0.01 0.2 f\n",
       "needs a specific gravity"},
      {"no file name", "NUM_SED 1\n" + column_header + sed_row("silt", "2.65 0.01 0.2"),
       "needs an output file name"},
      {"a file name too long",
       "NUM_SED 1\n" + column_header + sed_row("silt", "2.65 0.01 0.2 " + std::string(1024, 'f')),
       "needs an output file name of at most 1023"},
      {"a grain heavier than any metal",
       "NUM_SED 2\n" + column_header + good + sed_row("lead", "25.01 0.01 0.2 lead.out"),
       "gives the specific gravity 25.01, outside its range, above 1 to 25.\n"},
      {"a grain a metre across",
       "NUM_SED 1\n" + column_header + sed_row("boulder", "2.65 1000 0.2 boulder.out"),
       "gives the particle diameter 1000, outside its range, above 0 to below 1000 mm.\n"},
  };
  for (const fault& c : cases) {
    SCOPED_TRACE(c.label);
    run_error = error_state{};
    // Each case's rows follow the magic line and the SEDIMENTS line, so only the count, header and
    // rows differ between cases.
    write_file(dir_.file("t.cmt"), magic + "SEDIMENTS\n" + c.rows);
    sed_result r;
    read_sed(dir_.file("t.cmt"), r);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(run_error.error_fatal, 1);
    EXPECT_NE(r.printed.find(c.message), std::string::npos) << r.printed;
    EXPECT_NE(r.printed.find("t.cmt"), std::string::npos) << r.printed;
  }
}

// A grain at the top of its ranges is read: the specific gravity 25, a diameter just below a
// metre, all of it bound.
TEST_F(SedimentTables, GrainsAtTheTopsOfTheirRangesAreRead) {
  // The tops are inclusive for specific gravity (25) and for the bound fraction (1), but exclusive
  // for the diameter, so 999.99 passes where 1000 fails in the test above.
  write_file(dir_.file("t.cmt"), magic + "SEDIMENTS\nNUM_SED 1\n" + column_header +
                                     sed_row("boulder", "25 999.99 1 boulder.out"));
  sed_result r;
  read_sed(dir_.file("t.cmt"), r);
  ASSERT_EQ(r.result, 1) << r.printed;
  EXPECT_EQ(run_error.error_fatal, 0);
  ASSERT_EQ(r.count, 1);
  EXPECT_DOUBLE_EQ(r.spec_grav[1], 25.0);
  EXPECT_DOUBLE_EQ(r.part_diam[1], 999.99);
  EXPECT_DOUBLE_EQ(r.f_bind[1], 1.0);
}

TEST_F(SedimentTables, SedimentFileThatDoesNotOpenIsCode64) {
  sed_result r;
  // No file is written under this name, so opening it fails; the reader returns 0 and sets the
  // fatal flag.
  read_sed(dir_.file("absent.cmt"), r);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_NE(r.printed.find("Unable to open Mapping Table file: "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// SOIL_EROSION_PROPS

std::string erosion_file(int num_sed, const std::string& rows, int num_ids = 3) {
  // The table refers to the index map ero.idx. Each row holds five column values and then one soil
  // fraction per sediment class, so NUM_SED must match the number of trailing values in a row.
  return magic + "INDEX_MAP ero.idx Erosion\nSOIL_EROSION_PROPS Erosion\nNUM_IDS " +
         std::to_string(num_ids) + "\nNUM_SED " + std::to_string(num_sed) + "\n" + column_header +
         rows;
}

struct erosion_outputs {
  raw_array1d<double> column[5];
  // allocate receives the highest slot index, not the slot count: the reads below use slots 0 to 4
  // and cells 1 to 5.
  raw_array3d<double> sed_fract;  // [cell][class][slot], every slot -1 so that writes show
  erosion_outputs(int cells, int classes) {
    for (auto& c : column) {
      c.allocate(cells);
      // Every entry starts at -1, so an entry the reader writes shows as changed and an entry it
      // skips keeps -1.
      std::fill_n(c.data(), c.element_count(), -1.0);
    }
    sed_fract.allocate(cells, classes, sed_fract_slot_count - 1);
    std::fill_n(sed_fract.data(), sed_fract.element_count(), -1.0);
  }
};

TEST_F(SedimentTables, ErosionColumnsAndClassFractionsReachTheCells) {
  write_file(dir_.file("t.cmt"), erosion_file(2, table_row(1, "1 2 3 4 5 0.25 0.75") +
                                                     table_row(2, "10 20 30 40 50 0.6 0.4") +
                                                     table_row(3, "7 7 7 7 7 1 0")));
  // Cells 1 to 5 have ids 1, 2, 3, 2 and 1.
  write_file(dir_.file("ero.idx"), small_index_map("1 2 3\n3 2 1\n"));
  erosion_outputs out(5, 2);
  // Column 3 is not wanted.
  const erosion_columns wanted{&out.column[0], &out.column[1], nullptr, &out.column[3],
                               &out.column[4]};
  stdout_capture capture;
  // The final 2 is the class count from the sediment table; the reader checks it against the
  // table's NUM_SED.
  const int result = read_erosion_table(*ms_, dir_.file("t.cmt").c_str(), wanted, out.sed_fract, 2);
  const std::string printed = capture.stop();
  ASSERT_EQ(result, 1) << printed;
  EXPECT_EQ(run_error.error_fatal, 0);
  // Index 0 is unused. For example, cell 3 carries id 3, so it reads row 3's value of 7 in every
  // column; cells 2 and 4 carry id 2 and read 10, 20 and 50.
  const double expect_c1[6] = {0, 1, 10, 7, 10, 1};
  const double expect_c2[6] = {0, 2, 20, 7, 20, 2};
  const double expect_c5[6] = {0, 5, 50, 7, 50, 5};
  for (int cell = 1; cell <= 5; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_DOUBLE_EQ(out.column[0][cell], expect_c1[cell]);
    EXPECT_DOUBLE_EQ(out.column[1][cell], expect_c2[cell]);
    // Column 3 was passed as null, so the reader leaves its cells at the starting -1.
    EXPECT_DOUBLE_EQ(out.column[2][cell], -1.0);
    EXPECT_DOUBLE_EQ(out.column[4][cell], expect_c5[cell]);
  }
  // The soil fraction of each class goes to slot 1 of the cell's entry of five; the other
  // slots belong to the sediment step and are left alone.
  ASSERT_EQ(sed_fract_slot_count, 5);
  ASSERT_EQ(sed_fract_soil_slot, 1);
  // fract[class][cell]. Cell 3 has id 3, whose row ends "1 0", so class 1 gets 1.0 and class 2
  // gets 0.0.
  const double fract[3][6] = {{}, {0, 0.25, 0.6, 1.0, 0.6, 0.25}, {0, 0.75, 0.4, 0.0, 0.4, 0.75}};
  for (int cell = 1; cell <= 5; ++cell) {
    for (int s = 1; s <= 2; ++s) {
      SCOPED_TRACE("cell " + std::to_string(cell) + " class " + std::to_string(s));
      for (int slot = 0; slot <= 4; ++slot)
        EXPECT_DOUBLE_EQ(out.sed_fract[cell][s][slot], slot == 1 ? fract[s][cell] : -1.0)
            << "slot " << slot;
    }
  }
  // The index map's header is kept in the model state.
  EXPECT_EQ(ms_->map_rows, 2);
  EXPECT_DOUBLE_EQ(ms_->map_north, 100.0);
}

// An id of the index map that has no row (below the first row id or between two) gives its
// cells 0.0 in every column and a soil fraction of 0.0 in every class; the run goes on.
TEST_F(SedimentTables, ErosionIdsWithoutARowReadZero) {
  // NUM_IDS 2 with rows for ids 2 and 4 only, so ids 1 and 3 fall outside the rows that are given.
  write_file(
      dir_.file("t.cmt"),
      erosion_file(2, table_row(2, "10 20 30 40 50 0.6 0.4") + table_row(4, "1 2 3 4 5 0.25 0.75"),
                   2));
  // Cells 1..5 carry the ids 1, 2, 3, 4, 3: ids 1 and 3 have no row.
  write_file(dir_.file("ero.idx"), small_index_map("1 2 0\n3 4 3\n"));
  erosion_outputs out(5, 2);
  const erosion_columns wanted{&out.column[0], &out.column[1], &out.column[2], &out.column[3],
                               &out.column[4]};
  stdout_capture capture;
  const int result = read_erosion_table(*ms_, dir_.file("t.cmt").c_str(), wanted, out.sed_fract, 2);
  const std::string printed = capture.stop();
  ASSERT_EQ(result, 1) << printed;
  EXPECT_EQ(run_error.error_fatal, 0) << printed;
  // Id 3, held by cells 3 and 5, causes a printed note, but neither the result nor the fatal flag
  // changes.
  EXPECT_NE(printed.find("In map ero.idx category 3 has 2 values\n"), std::string::npos) << printed;
  struct cell_case {
    int cell;
    double columns[5];
    double fractions[2];
  };
  const cell_case cases[] = {
      {1, {0, 0, 0, 0, 0}, {0, 0}},           // id 1: below the first row
      {2, {10, 20, 30, 40, 50}, {0.6, 0.4}},  // id 2
      {3, {0, 0, 0, 0, 0}, {0, 0}},           // id 3: between the rows
      {4, {1, 2, 3, 4, 5}, {0.25, 0.75}},     // id 4
      {5, {0, 0, 0, 0, 0}, {0, 0}},           // id 3
  };
  for (const cell_case& c : cases) {
    SCOPED_TRACE("cell " + std::to_string(c.cell));
    for (int column = 1; column <= 5; ++column)
      EXPECT_DOUBLE_EQ(out.column[column - 1][c.cell], c.columns[column - 1]) << column;
    for (int s = 1; s <= 2; ++s) {
      EXPECT_DOUBLE_EQ(out.sed_fract[c.cell][s][sed_fract_soil_slot], c.fractions[s - 1]) << s;
      // Slot 0 keeps its starting -1: cells without a row get 0.0 in the soil slot only.
      EXPECT_DOUBLE_EQ(out.sed_fract[c.cell][s][0], -1.0);  // the sediment step's slots
    }
  }
}

TEST_F(SedimentTables, ErosionClassCountMustMatchTheSedimentTable) {
  write_file(dir_.file("t.cmt"), erosion_file(2, table_row(1, "1 2 3 4 5 0.25 0.75")));
  write_file(dir_.file("ero.idx"), small_index_map("1 1 1\n1 1 1\n"));
  erosion_outputs out(5, 3);
  // No column is wanted; the reader still fails on the class count before any output matters.
  const erosion_columns wanted{};
  stdout_capture capture;
  const int result = read_erosion_table(*ms_, dir_.file("t.cmt").c_str(), wanted, out.sed_fract, 3);
  const std::string printed = capture.stop();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(run_error.error_fatal, 1);
  // The message names both counts: 3 passed in from the sediment table, 2 read from NUM_SED.
  EXPECT_NE(printed.find("SEDIMENTS table is 3 while"), std::string::npos) << printed;
  EXPECT_NE(printed.find("SED_EROS_PROPS table is 2. The values must match."), std::string::npos)
      << printed;
}

TEST_F(SedimentTables, ErosionTableFaults) {
  struct fault {
    const char* label;
    std::string table;
    std::string map;
    int fract_cells;
    const char* message;
    // The test default is the full slot count; one case lowers it to 2, and the reader rejects
    // such an array.
    int fract_slots = sed_fract_slot_count;  // doubles of each cell's and class's entry
  };
  const std::string rows = table_row(1, "1 2 3 4 5 0.5") + table_row(2, "1 2 3 4 5 0.5");
  // The id 3 at row 2 column 2 exceeds NUM_IDS 2. An array for 4 cells cannot cover the 5
  // watershed cells. A value of 1e30 in the fifth column is printed as 1e+30 and lies above its
  // top of 1000000.
  const std::vector<fault> cases = {
      {"no table", magic + "INDEX_MAP ero.idx Erosion\n", small_index_map("1 1 1\n1 1 1\n"), 5,
       "no entries found in table SOIL_EROSION_PROPS"},
      {"NUM_IDS 0", erosion_file(1, "", 0), small_index_map("1 1 1\n1 1 1\n"), 5,
       "no entries found in table SOIL_EROSION_PROPS"},
      {"more rows counted than present", erosion_file(1, rows, 3),
       small_index_map("1 1 1\n1 1 1\n"), 5, "ends after 2 of its 3 rows"},
      {"a value that is not a number", erosion_file(1, table_row(1, "1 2 3 4 5 half"), 1),
       small_index_map("1 1 1\n1 1 1\n"), 5, "holds a value that is not a number"},
      {"a watershed id above the rows", erosion_file(1, rows, 2), small_index_map("1 2 0\n1 3 1\n"),
       5, "Index ID exceeds table limit"},
      // Every watershed cell takes the erosion values of a row: id 0 names none.
      {"a watershed cell of id 0", erosion_file(1, rows, 2), small_index_map("1 2 0\n0 1 1\n"), 5,
       "the watershed cell at row 2 column 1 of index map "},
      {"sediment fractions for too few cells", erosion_file(1, rows, 2),
       small_index_map("1 1 1\n1 1 1\n"), 4,
       "of 4 cells and 1 classes (5 slots each) cannot take table"},
      {"sediment fractions of two slots", erosion_file(1, rows, 2),
       small_index_map("1 1 1\n1 1 1\n"), 5,
       "of 5 cells and 1 classes (2 slots each) cannot take table SOIL_EROSION_PROPS", 2},
      {"index map missing", erosion_file(1, rows, 2), "", 5, "Unable to open index file"},
      // Above the top of a range: the second row names its row and id.
      {"an exponent above 100",
       erosion_file(1, table_row(1, "1 2 3 4 5 1") + table_row(2, "1 2 100.5 4 5 1"), 2),
       small_index_map("1 1 1\n1 2 1\n"), 5,
       "row 2 (id 2) of table SOIL_EROSION_PROPS in mapping table file "},
      {"an erodibility of a missing-value code", erosion_file(1, table_row(1, "1 2 3 4 1e30 1"), 1),
       small_index_map("1 1 1\n1 1 1\n"), 5,
       "gives the transport coefficient (`SED_K`) 1e+30, outside its range, 0 to 1000000.\n"},
  };
  for (const fault& c : cases) {
    SCOPED_TRACE(c.label);
    run_error = error_state{};
    write_file(dir_.file("t.cmt"), c.table);
    // The map from the previous case is removed first, so the case with an empty map text really
    // finds no index file.
    std::remove(dir_.file("ero.idx").c_str());
    if (!c.map.empty()) write_file(dir_.file("ero.idx"), c.map);
    erosion_outputs out(5, 1);
    // This replaces the constructor's 5-cell, 5-slot array with the case's size; the highest index
    // is passed, as in erosion_outputs.
    out.sed_fract.allocate(c.fract_cells, 1, c.fract_slots - 1);
    // Only the first column is wanted, which is enough to reach each fault.
    const erosion_columns wanted{&out.column[0]};
    stdout_capture capture;
    const int result =
        read_erosion_table(*ms_, dir_.file("t.cmt").c_str(), wanted, out.sed_fract, 1);
    const std::string printed = capture.stop();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(run_error.error_fatal, 1);
    EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
  }
}

}  // namespace sediment_table_tests
