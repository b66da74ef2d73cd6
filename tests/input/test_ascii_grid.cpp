// The ASCII grid map reader: the header and its size checks, the match of a map's header with
// the mask's, the four storage modes, the zero-value warnings and category counts, and the
// faults of a bad map (a value that is no number, a short row, an early end, data beyond its
// rows and columns, a category outside the table), each stopping with its message and the fatal
// flag, never with a wrong value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/raw_arrays.h"
#include "input/ascii_grid.h"
#include "input/replacement.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// The header of a map of `rows` x `cols` cells between north 100, south 0, east 200 and west 0,
// its first line opened by `north_word`.
std::string header(int rows, int cols, const std::string& north_word = "north:") {
  return north_word + torva_test::grid_header(rows, cols, 100.0, 0.0, 200.0, 0.0).substr(6);
}

class AsciiGrid : public ::testing::Test {
 protected:
  // An index grid of rows x cols (with the zero border) whose non-zero positions are the given
  // ones, numbered row by row, one text row per grid row ("1 0 1").
  void set_mask(const std::vector<std::string>& rows) {
    const int nr = static_cast<int>(rows.size());
    int nc = 0;
    for (char ch : rows[0])
      if (ch != ' ') ++nc;
    ASSERT_TRUE(grid_.allocate(nr + 1, nc + 1));
    int number = 0;
    for (int r = 1; r <= nr; ++r) {
      int c = 1;
      for (char ch : rows[static_cast<std::size_t>(r - 1)]) {
        if (ch == ' ') continue;
        grid_[r][c++] = ch == '0' ? 0 : ++number;
      }
    }
  }

  // Writes `text` as map.asc, reads it in `mode` against the expected size and returns what
  // the reader printed.
  // With `mask` given, the map's header must repeat it.
  std::string read(const std::string& text, int mode, int expected_rows, int expected_cols,
                   const grid_header* mask = nullptr) {
    write_file(dir_.file("map.asc"), text);
    file_handle h;
    EXPECT_TRUE(file_handle_open(h, dir_.file("map.asc").c_str(), "r"));
    stdout_capture capture;
    read_ascii_map(h, "map.asc", mode, north_, south_, east_, west_, rows_, cols_, grid_, &first_,
                   &second_, &ids_, expected_rows, expected_cols, mask);
    return capture.stop();
  }

  torva_test::process_state_guard process_state_;  // destroyed after the folder
  temp_dir dir_;
  raw_array2d<int> grid_;
  raw_array1d<double> first_;
  raw_array1d<double> second_;
  raw_array1d<int> ids_;
  double north_ = -1.0, south_ = -1.0, east_ = -1.0, west_ = -1.0;
  int rows_ = -1, cols_ = -1;
};

TEST_F(AsciiGrid, ModesOneAndThreeStoreTheWatershedCellsInRowOrder) {
  set_mask({"1 0 1", "0 1 1"});  // 4 watershed cells of 6 positions
  for (int mode : {1, 3}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(first_.allocate(4));
    ASSERT_TRUE(second_.allocate(4));
    const std::string out = read(header(2, 3) + "1.5 -2 3e2\n4 0.25 +6\n", mode, 2, 3);
    EXPECT_EQ(run_error.error_fatal, 0);
    EXPECT_EQ(out, "");
    EXPECT_DOUBLE_EQ(north_, 100.0);
    EXPECT_DOUBLE_EQ(south_, 0.0);
    EXPECT_DOUBLE_EQ(east_, 200.0);
    EXPECT_DOUBLE_EQ(west_, 0.0);
    EXPECT_EQ(rows_, 2);
    EXPECT_EQ(cols_, 3);
    const raw_array1d<double>& filled = mode == 1 ? first_ : second_;
    const raw_array1d<double>& untouched = mode == 1 ? second_ : first_;
    const double expected[] = {1.5, 300.0, 0.25, 6.0};
    for (int k = 1; k <= 4; ++k) {
      EXPECT_DOUBLE_EQ(filled[k], expected[k - 1]) << k;
      EXPECT_DOUBLE_EQ(untouched[k], 0.0) << k;
    }
  }
}

TEST_F(AsciiGrid, ModeTwoStoresEveryPositionFreeFormAndModeFourCountsCategories) {
  set_mask({"1 0 1", "0 1 1"});
  // Mode 2: the line layout does not matter; every position is stored, the border stays 0.
  std::string out = read(header(2, 3) + "7 0\n-9999\n3\n\n 4 5\n", 2, 2, 3);
  EXPECT_EQ(run_error.error_fatal, 0);
  EXPECT_EQ(out, "");
  const int grid[3][4] = {{0, 0, 0, 0}, {0, 7, 0, -9999}, {0, 3, 4, 5}};
  for (int r = 0; r <= 2; ++r)
    for (int c = 0; c <= 3; ++c) EXPECT_EQ(grid_[r][c], grid[r][c]) << r << "," << c;
  EXPECT_EQ(grid_[3][4], 0);

  // Mode 4 against a mask: only the watershed cells are stored and counted; the value outside
  // the watershed (-9999) is not a category.
  set_mask({"1 0 1", "0 1 1"});
  ASSERT_TRUE(ids_.allocate(4));
  out = read(header(2, 3) + "2 -9999 10000\n0 2 2\n", 4, 2, 3);
  EXPECT_EQ(run_error.error_fatal, 0);
  EXPECT_EQ(ids_[1], 2);
  EXPECT_EQ(ids_[2], 10000);
  EXPECT_EQ(ids_[3], 2);
  EXPECT_EQ(ids_[4], 2);
  EXPECT_EQ(out,
            "In map map.asc category 2 has 3 values\n"
            "In map map.asc category 10000 has 1 values\n");

  // A second map reports only its own counts.
  out = read(header(2, 3) + "5 0 5\n0 0 1\n", 4, 2, 3);
  EXPECT_EQ(out,
            "In map map.asc category 1 has 1 values\n"
            "In map map.asc category 5 has 2 values\n");
}

TEST_F(AsciiGrid, HeaderWordsAreNotTestedAndWindowsLineEndsRead) {
  set_mask({"1 1"});
  ASSERT_TRUE(first_.allocate(2));
  std::string out = read(header(1, 2, "NORTH") + "1 2\n", 1, 1, 2);
  EXPECT_EQ(run_error.error_fatal, 0);
  EXPECT_DOUBLE_EQ(north_, 100.0);
  EXPECT_DOUBLE_EQ(first_[2], 2.0);

  out = read("north: 5\r\nsouth: 0\r\neast: 5\r\nwest: 0\r\nrows: 1\r\ncols: 2\r\n8.5 9.5\r\n", 1,
             1, 2);
  EXPECT_EQ(run_error.error_fatal, 0) << out;
  EXPECT_DOUBLE_EQ(first_[1], 8.5);
  EXPECT_DOUBLE_EQ(first_[2], 9.5);
  out =
      read("north: 5\r\nsouth: 0\r\neast: 5\r\nwest: 0\r\nrows: 1\r\ncols: 2\r\n1 0\r\n", 2, 1, 2);
  EXPECT_EQ(run_error.error_fatal, 0) << out;
  EXPECT_EQ(grid_[1][1], 1);
  EXPECT_EQ(grid_[1][2], 0);
}

TEST_F(AsciiGrid, SizeFaultsStopBeforeAnyValueIsStored) {
  struct size_case {
    const char* what;
    int rows, cols;  // of the header; the project has 2 x 3
    const char* message;
  };
  // Each message is followed by a line naming the size found and the size expected.
  const std::string expected = "; the project's ROWS and COLS give 2 rows and 3 columns.\n";
  const size_case cases[] = {
      {"rows", 3, 3,
       "Incorrect number of rows in map: map.asc\n"
       "Error: the header of map map.asc gives 3 rows and 3 columns"},
      {"cols", 2, 4,
       "Incorrect number of columns in map: map.asc\n"
       "Error: the header of map map.asc gives 2 rows and 4 columns"},
      {"both", 11, 4,
       "Incorrect number of rows and columns in map: map.asc\n"
       "Error: the header of map map.asc gives 11 rows and 4 columns"},
  };
  for (const size_case& sc : cases) {
    SCOPED_TRACE(sc.what);
    run_error = error_state{};
    set_mask({"1 1 1", "1 1 1"});
    ASSERT_TRUE(first_.allocate(6));
    std::fill_n(first_.data(), first_.element_count(), -1.0);
    std::string values;
    for (int i = 0; i < sc.rows; ++i) values += "1 2 3 4\n";
    const std::string out = read(header(sc.rows, sc.cols) + values, 1, 2, 3);
    EXPECT_EQ(out, std::string(sc.message) + expected + "\n");
    EXPECT_EQ(run_error.error_fatal, 1);
    EXPECT_EQ(run_error.error_code, 0);  // reported at once
    for (int k = 1; k <= 6; ++k) EXPECT_DOUBLE_EQ(first_[k], -1.0);
  }

  // A header of no rows (or negative columns) is no grid, even where the project says so.
  for (const auto& [rows, cols] : {std::pair{0, 3}, std::pair{2, -3}}) {
    run_error = error_state{};
    set_mask({"1 1 1", "1 1 1"});
    const std::string out = read(header(rows, cols), 2, rows, cols);
    EXPECT_TRUE(contains(out, "a map needs at least one of each")) << out;
    EXPECT_EQ(run_error.error_fatal, 1);
  }
}

TEST_F(AsciiGrid, UnreadableHeaderLinesAndEmptyFilesStop) {
  set_mask({"1 1"});
  std::string out =
      read("north: 1\nsouth: 0\neast: 1\nwest: 0\nrows: many\ncols: 2\n1 1\n", 2, 1, 2);
  EXPECT_EQ(out, "Error: unreadable header line 5 in map map.asc\n\n");
  EXPECT_EQ(run_error.error_fatal, 1);

  // An empty map, and a header that ends before its rows or its columns: the message says where
  // the map ends.
  const std::string header =
      "(north, south, east, west, rows, cols) and then its rows of values.\n\n";
  const struct {
    const char* text;
    std::string said;
  } cuts[] = {
      {"", "Error: the map map.asc is empty: a map begins with six header lines " + header},
      {"north: 1\nsouth: 0\neast: 1\nwest: 0\n",
       "Error: the map map.asc ends after header line 4: a map begins with six header lines " +
           header},
      {"north: 1\nsouth: 0\neast: 1\nwest: 0\nrows: 1\n",
       "Error: the map map.asc ends after header line 5: a map begins with six header lines " +
           header},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.text);
    run_error = error_state{};
    out = read(cut.text, 2, 1, 2);
    EXPECT_EQ(out, "Unexpected end of file in file: map.asc\n" + cut.said);
    EXPECT_EQ(run_error.error_fatal, 1);
  }
}

// The edges of the header are decimal numbers read whole by the one reader of the inputs:
// hexadecimal, an infinity and a number with text after it are refused naming the map, the line
// and the value as written, and no value of the map is stored.
TEST_F(AsciiGrid, HeaderEdgesAreDecimalNumbersAsWritten) {
  const char* const edges[] = {"north", "south", "east", "west"};
  const char* const words[] = {"north:", "south:", "east:", "west:"};
  const char* const sound[] = {"100", "0", "200", "0"};
  for (int line = 1; line <= 4; ++line) {
    for (const std::string bad : {"0x10", "inf", "12abc"}) {
      SCOPED_TRACE("line " + std::to_string(line) + " " + bad);
      run_error = error_state{};
      set_mask({"1 1"});
      first_.allocate(2);
      first_[1] = first_[2] = -7.0;
      std::string text;
      for (int k = 1; k <= 4; ++k)
        text += std::string(words[k - 1]) + " " + (k == line ? bad : sound[k - 1]) + "\n";
      text += "rows: 1\ncols: 2\n1.5 2.5\n";
      const std::string out = read(text, 1, 1, 2);
      EXPECT_EQ(out, "Error: header line " + std::to_string(line) + " of map map.asc gives the " +
                         edges[line - 1] + " edge \"" + bad +
                         "\"; it takes a finite decimal number.\n\n");
      EXPECT_EQ(run_error.error_fatal, 1);
      EXPECT_EQ(first_[1], -7.0);
    }
  }
}

TEST_F(AsciiGrid, AValueThatIsNoNumberIsAnErrorNamingItsPlace) {
  struct bad_case {
    int mode;
    const char* values;  // 2 x 3
    const char* message;
  };
  const bad_case cases[] = {
      {1, "1 2 3\n4 abc 6\n", "Error: bad value \"abc\" in map map.asc at row 2 column 2\n"},
      {1, "1 2 3.5x\n4 5 6\n", "Error: bad value \"3.5x\" in map map.asc at row 1 column 3\n"},
      {3, "1 2 3\n4 5 1e\n", "Error: bad value \"1e\" in map map.asc at row 2 column 3\n"},
      {2, "1 0 1\n1.0 1 1\n", "Error: bad value \"1.0\" in map map.asc at row 2 column 1\n"},
      {2, "1 0 x\n1 1 1\n", "Error: bad value \"x\" in map map.asc at row 1 column 3\n"},
      {4, "1 2 3\n4 5 99999999999\n",
       "Error: bad value \"99999999999\" in map map.asc at row 2 column 3\n"},
  };
  for (const bad_case& bc : cases) {
    SCOPED_TRACE(bc.values);
    run_error = error_state{};
    set_mask({"1 1 1", "1 1 1"});
    ASSERT_TRUE(first_.allocate(6));
    ASSERT_TRUE(second_.allocate(6));
    ASSERT_TRUE(ids_.allocate(6));
    const std::string out = read(header(2, 3) + bc.values, bc.mode, 2, 3);
    EXPECT_EQ(out, std::string(bc.message) + "\n");
    EXPECT_EQ(run_error.error_fatal, 1);
  }
  // The values before the fault stay stored; nothing after it is invented.
  EXPECT_EQ(ids_[5], 5);
  EXPECT_EQ(ids_[6], 0);
}

TEST_F(AsciiGrid, ShortRowsAndEarlyEndsAreErrors) {
  struct end_case {
    int mode;
    const char* values;  // 2 x 3
    std::string message;
  };
  const auto ends = [](int row, int found) {
    return "Error: the data of map map.asc ends in row " + std::to_string(row) + ": " +
           std::to_string(found) +
           " values were found where its header's 2 rows of 3 columns "
           "need 6.\n";
  };
  const end_case cases[] = {
      // A row of doubles split over two lines is short; the next line does not complete it.
      {1, "1 2\n3\n4 5 6\n", "Error: row 1 of map map.asc holds 2 values where 3 are expected\n"},
      {3, "1 2 3\n\n4 5 6\n", "Error: row 2 of map map.asc holds 0 values where 3 are expected\n"},
      // The last row missing, with and without a newline after the row before it: the end is
      // named with the row it fell in and the values found.
      {1, "1 2 3\n", "Unexpected end of file in file: map.asc\n" + ends(2, 3)},
      {1, "1 2 3", "Unexpected end of file in file: map.asc\n" + ends(2, 3)},
      {2, "1 2 3\n4 5\n", "Unexpected end of file in file: map.asc\n" + ends(2, 5)},
      {4, "1 2 3\n", "Unexpected end of file in file: map.asc\n" + ends(2, 3)},
  };
  for (const end_case& ec : cases) {
    SCOPED_TRACE(ec.values);
    run_error = error_state{};
    set_mask({"1 1 1", "1 1 1"});
    ASSERT_TRUE(first_.allocate(6));
    ASSERT_TRUE(second_.allocate(6));
    ASSERT_TRUE(ids_.allocate(6));
    const std::string out = read(header(2, 3) + ec.values, ec.mode, 2, 3);
    EXPECT_EQ(out, ec.message + "\n");
    EXPECT_EQ(run_error.error_fatal, 1);
  }
}

// Data after the header's rows x cols values is refused, named by the data row where the
// surplus starts: a row of doubles with a value too many, a row after the last, a value after the
// last in the free-form modes. Blank lines after the last row are no data, and the free-form
// modes take any line layout of exactly rows x cols values.
TEST_F(AsciiGrid, DataBeyondTheHeadersRowsAndColumnsIsRefusedNamingTheRow) {
  struct surplus_case {
    int mode;
    const char* values;  // for a header of 2 x 3
    int row;             // the data row named; 0 when the map is read
  };
  const surplus_case cases[] = {
      {1, "1 2 3\n4 5 6\n7 8 9\n", 3}, {3, "1 2 3 9\n4 5 6\n", 1},  {1, "1 2 3\n4 5 6\n\n\n7\n", 5},
      {3, "1 2 3\n4 5 6\n\n  \n", 0},  {2, "1 2 3\n4 5 6\n7\n", 3}, {2, "1 2 3\n4 5 6 7\n", 2},
      {4, "1 2 3\n4 5 6\n\n1\n", 4},   {4, "1 2 3 4\n5 6\n", 0},
  };
  for (const surplus_case& sc : cases) {
    SCOPED_TRACE(sc.values);
    run_error = error_state{};
    set_mask({"1 1 1", "1 1 1"});
    ASSERT_TRUE(first_.allocate(6));
    ASSERT_TRUE(second_.allocate(6));
    ASSERT_TRUE(ids_.allocate(6));
    const std::string out = read(header(2, 3) + sc.values, sc.mode, 2, 3);
    if (sc.row == 0) {
      EXPECT_EQ(run_error.error_fatal, 0) << out;
      continue;
    }
    EXPECT_EQ(out,
              "Error: map map.asc holds more data than its header's 2 rows of 3 columns: the "
              "surplus starts in data row " +
                  std::to_string(sc.row) + ".\n\n");
    EXPECT_EQ(run_error.error_fatal, 1);
  }
}

// Every map but the mask repeats the mask's header: its size, and each edge within a tenth of a
// cell (here cells of 50 m: 5 m). Edges that are not finite, or that enclose nothing, are
// refused in any map, the mask's own included.
TEST_F(AsciiGrid, AHeaderMustBeSoundAndRepeatTheMasks) {
  const grid_header mask{100.0, 0.0, 200.0, 0.0, 2, 3};
  EXPECT_DOUBLE_EQ(map_edge_tolerance(mask), 5.0);
  struct header_case {
    const char* header;  // six lines; the data is 2 x 3
    bool against_mask;
    const char* message;  // empty when the map is read
  };
  const header_case cases[] = {
      {"north: 104.9\nsouth: -4\neast: 200\nwest: 0\nrows: 2\ncols: 3\n", true, ""},
      {"north: 106\nsouth: 0\neast: 200\nwest: 0\nrows: 2\ncols: 3\n", true,
       "Error: the header of map map.asc gives the north edge 106 m; the watershed mask's is 100 "
       "m, and the edges of the run's maps may differ by at most 5 m.\n"},
      {"north: 100\nsouth: 0\neast: 200\nwest: -30\nrows: 2\ncols: 3\n", true,
       "Error: the header of map map.asc gives the west edge -30 m; the watershed mask's is 0 m, "
       "and the edges of the run's maps may differ by at most 5 m.\n"},
      // A shifted map is no error without a mask to compare with (the mask itself).
      {"north: 1100\nsouth: 1000\neast: 200\nwest: 0\nrows: 2\ncols: 3\n", false, ""},
      // An edge that is no finite decimal number is refused as it is read.
      {"north: inf\nsouth: 0\neast: 200\nwest: 0\nrows: 2\ncols: 3\n", false,
       "Error: header line 1 of map map.asc gives the north edge \"inf\"; it takes a finite "
       "decimal number.\n"},
      {"north: 100\nsouth: 100\neast: 200\nwest: 0\nrows: 2\ncols: 3\n", true,
       "Error: the header of map map.asc gives north 100, south 100, east 200 and west 0: its "
       "edges must be finite, with north above south and east above west.\n"},
      {"north: 100\nsouth: 0\neast: nan\nwest: 0\nrows: 2\ncols: 3\n", true,
       "Error: header line 3 of map map.asc gives the east edge \"nan\"; it takes a finite "
       "decimal number.\n"},
  };
  for (const header_case& hc : cases) {
    SCOPED_TRACE(hc.header);
    run_error = error_state{};
    set_mask({"1 1 1", "1 1 1"});
    ASSERT_TRUE(first_.allocate(6));
    std::fill_n(first_.data(), first_.element_count(), -1.0);
    const std::string out =
        read(std::string(hc.header) + "1 2 3\n4 5 6\n", 1, 2, 3, hc.against_mask ? &mask : nullptr);
    if (hc.message[0] == '\0') {
      EXPECT_EQ(run_error.error_fatal, 0) << out;
      EXPECT_DOUBLE_EQ(first_[6], 6.0);
      continue;
    }
    EXPECT_EQ(out, std::string(hc.message) + "\n");
    EXPECT_EQ(run_error.error_fatal, 1);
    EXPECT_DOUBLE_EQ(first_[1], -1.0);  // nothing stored
  }
  // A size other than the mask's is named with both.
  run_error = error_state{};
  const grid_header wide{100.0, 0.0, 200.0, 0.0, 2, 4};
  EXPECT_FALSE(map_header_repeats_mask("map.asc", mask, wide));
  EXPECT_EQ(run_error.error_fatal, 1);
}

TEST_F(AsciiGrid, CategoriesOutsideTheTableAreErrorsInsideTheWatershed) {
  for (const char* id : {"10001", "-1"}) {
    SCOPED_TRACE(id);
    run_error = error_state{};
    set_mask({"1 1", "0 1"});
    ASSERT_TRUE(ids_.allocate(3));
    const std::string out = read(header(2, 2) + "1 " + id + "\n" + id + " 1\n", 4, 2, 2);
    EXPECT_EQ(out, "Error: category " + std::string(id) +
                       " in map map.asc at row 1 column 2 is outside 0 to 10000\n\n");
    EXPECT_EQ(run_error.error_fatal, 1);
  }
}

TEST_F(AsciiGrid, ZeroValueWarnings) {
  set_mask({"1 0", "1 1"});
  ASSERT_TRUE(first_.allocate(3));
  std::string out = read(header(2, 2) + "0 0\n0.0 -0\n", 1, 2, 2);
  EXPECT_EQ(out,
            "Warning: Map contains only zero values. Map: map.asc\n"
            "Warning: Map contains 3 cells with zero values. Map: map.asc\n");
  EXPECT_EQ(run_error.error_fatal, 0);

  // A non-zero value outside the watershed still counts as one; the zero cells are counted.
  out = read(header(2, 2) + "0 5\n1 0\n", 1, 2, 2);
  EXPECT_EQ(out, "Warning: Map contains 2 cells with zero values. Map: map.asc\n");

  // Integer maps warn of only zeros but count no zero cells.
  out = read(header(2, 2) + "0 0 0 0\n", 2, 2, 2);
  EXPECT_EQ(out, "Warning: Map contains only zero values. Map: map.asc\n");
}

TEST_F(AsciiGrid, RowsOfThousandsOfColumnsReadExactly) {
  const int cols = 5000;
  ASSERT_TRUE(grid_.allocate(2, cols + 1));
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= cols; ++c) grid_[r][c] = (r - 1) * cols + c;
  ASSERT_TRUE(first_.allocate(2 * cols));

  // Values of many digits and forms, the row far longer than any fixed line buffer.
  std::string text = header(2, cols);
  std::vector<std::string> tokens;
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= cols; ++c) {
      char token[64];
      const double v = (c % 7 == 0 ? -1.0 : 1.0) * (1234.56789012345 + c * 0.001953125 + r) /
                       (c % 3 == 0 ? 1e6 : 1.0);
      snprintf(token, sizeof token, c % 5 == 0 ? "%.17g" : (c % 5 == 1 ? "%+.9e" : "%.6f"), v);
      tokens.push_back(token);
      text += token;
      text += c % 11 == 0 ? "," : (c % 13 == 0 ? "\t" : " ");
    }
    text += "\n";
  }
  ASSERT_GT(text.size(), 2u * 60000u);
  const std::string out = read(text, 1, 2, cols);
  EXPECT_EQ(out, "");
  ASSERT_EQ(run_error.error_fatal, 0);
  for (int k = 1; k <= 2 * cols; ++k) {
    const double expected = strtod(tokens[static_cast<std::size_t>(k - 1)].c_str(), nullptr);
    ASSERT_EQ(first_[k], expected) << "cell " << k << " token " << tokens[k - 1];
  }
}

TEST_F(AsciiGrid, ReplacementAppliesToMapsOfDoublesOnly) {
  replacement_state rs;
  {
    stdout_capture quiet;
    ASSERT_EQ(parse_replace_param_line(rs, "[KS] \"%4.1lf\""), 0);
  }
  rs.replace_list->param_dvalue = 2.5;
  replace_switch_on(rs);
  set_mask({"1 1"});
  ASSERT_TRUE(first_.allocate(2));
  std::string out = read(header(1, 2) + "[KS] 1\n", 1, 1, 2);
  EXPECT_EQ(run_error.error_fatal, 0) << out;
  EXPECT_DOUBLE_EQ(first_[1], 2.5);
  EXPECT_DOUBLE_EQ(first_[2], 1.0);

  // Mode 2 reads no replacement: the tag is a bad value there.
  out = read(header(1, 2) + "[KS] 1\n", 2, 1, 2);
  EXPECT_TRUE(contains(out, "Error: bad value \"[KS]\" in map map.asc at row 1 column 1\n")) << out;
  EXPECT_EQ(run_error.error_fatal, 1);
}

TEST_F(AsciiGrid, MissingHandlesAndSmallDestinationsStopWithoutAWrite) {
  set_mask({"1 1", "1 1"});
  file_handle closed;
  {
    stdout_capture capture;
    read_ascii_map(closed, "gone.asc", 1, north_, south_, east_, west_, rows_, cols_, grid_,
                   &first_, nullptr, nullptr, 2, 2);
    EXPECT_EQ(capture.stop(), "Error: map gone.asc is not open for reading\n\n");
  }
  EXPECT_EQ(run_error.error_fatal, 1);

  // Four watershed cells against a destination of three; a missing destination alike.
  run_error = error_state{};
  ASSERT_TRUE(first_.allocate(3));
  std::fill_n(first_.data(), first_.element_count(), -1.0);
  std::string out = read(header(2, 2) + "1 2\n3 4\n", 1, 2, 2);
  EXPECT_EQ(out, "Error: map map.asc has 4 watershed cells but its destination holds 3\n\n");
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_DOUBLE_EQ(first_[3], -1.0);

  run_error = error_state{};
  write_file(dir_.file("map.asc"), header(2, 2) + "1 2\n3 4\n");
  file_handle h;
  ASSERT_TRUE(file_handle_open(h, dir_.file("map.asc").c_str(), "r"));
  {
    stdout_capture capture;
    read_ascii_map(h, "map.asc", 4, north_, south_, east_, west_, rows_, cols_, grid_, nullptr,
                   nullptr, nullptr, 2, 2);
    EXPECT_EQ(capture.stop(),
              "Error: map map.asc has 4 watershed cells but its destination holds 0\n\n");
  }
  EXPECT_EQ(run_error.error_fatal, 1);

  // A grid without watershed cells needs no destination: the map is read and nothing stored.
  run_error = error_state{};
  set_mask({"0 0", "0 0"});
  file_handle none;
  ASSERT_TRUE(file_handle_open(none, dir_.file("map.asc").c_str(), "r"));
  {
    stdout_capture capture;
    read_ascii_map(none, "map.asc", 1, north_, south_, east_, west_, rows_, cols_, grid_, nullptr,
                   nullptr, nullptr, 2, 2);
    EXPECT_EQ(capture.stop(), "");
  }
  EXPECT_EQ(run_error.error_fatal, 0);
}

}  // namespace
