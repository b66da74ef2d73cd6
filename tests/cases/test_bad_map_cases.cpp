// Grid maps, mapping tables and series that a run cannot use: each edit of a small project's
// inputs stops the run with a nonzero status, without a fault, and with the words on the console
// that name the file, the line or row and the value; where a refusal keeps its own old message,
// the line after it names what it lacks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using torva_test::command_result;
using torva_test::contains;
using torva_test::faulted;
using torva_test::read_file;
using torva_test::run_command;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

namespace {

using text_edit = std::function<std::string(const std::string&)>;

// The text with its line `n` (from 1) replaced by `line`.
text_edit set_line(int n, const std::string& line) {
  // Each line read by getline gets a "\n" back, so the result always ends in a newline even when
  // the input did not. When `n` lies past the last line, the text comes back unchanged, and
  // expect_input_refused's ASSERT_NE then stops that case.
  return [n, line](const std::string& text) {
    std::istringstream in(text);
    std::string out, l;
    for (int k = 1; std::getline(in, l); ++k) out += (k == n ? line : l) + "\n";
    return out;
  };
}

// The text's first `n` lines.
text_edit first_lines(int n) {
  // The loop stops after `n` lines or at the end of the text. For example, first_lines(11) on
  // small_elev.asc keeps its six header lines and five data rows of 12: 60 of the 120 values, so
  // the map ends in row 6.
  return [n](const std::string& text) {
    std::istringstream in(text);
    std::string out, l;
    for (int k = 1; k <= n && std::getline(in, l); ++k) out += l + "\n";
    return out;
  };
}

// The text with every `from` replaced by `to`.
text_edit replace_all(const std::string& from, const std::string& to) {
  // The captures are copies, so the edit can be stored in a case table and applied later.
  return [from, to](const std::string& text) {
    std::string out = text;
    // The search resumes after the inserted `to`, so a `to` that contains `from` is never matched
    // again and cannot loop without end.
    for (std::size_t at = out.find(from); at != std::string::npos;
         at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
    return out;
  };
}

// Adds `more` at the end of the text; on a missing file, whose text is empty, the result is `more`
// alone.
text_edit append(const std::string& more) {
  return [more](const std::string& text) { return text + more; };
}

// One edit of one file's text; a case may hold several, applied in order.
struct file_edit {
  std::string file;  // a file of the case, or a new one written from the empty text
  text_edit edit;
};

// One input a run must refuse. `what` labels the case in the failure trace, and `words` are
// fragments of the console text, so a message need only be matched in part.
struct refused_input {
  const char* what;
  const char* folder;   // the case under tests/cases copied
  const char* project;  // its project file
  std::vector<file_edit> edits;
  std::vector<std::string> words;  // each must be on the console
  bool during_run = false;         // refused at a map output of the time loop, not at start-up
};

// Copies the input files of the case folder tests/cases/<folder> into `dir`.
void copy_case_inputs(const temp_dir& dir, const char* folder) {
  // TORVA_SOURCE_DIR is a build-time definition. Only the folder's top level is read, subfolders
  // are skipped, and case.txt is left out of the inputs.
  const std::string from = std::string(TORVA_SOURCE_DIR) + "/tests/cases/" + folder;
  for (const auto& entry : std::filesystem::directory_iterator(from))
    if (entry.is_regular_file() && entry.path().filename() != "case.txt")
      write_file(dir.file(entry.path().filename().string()), read_file(entry.path().string()));
}

// Copies a case, makes its edits, runs torva on the project and checks how the refusal looks. Each
// call works in its own temp_dir, so no case's edits reach another.
void expect_input_refused(const refused_input& c) {
  SCOPED_TRACE(c.what);
  temp_dir dir;
  copy_case_inputs(dir, c.folder);
  // The card is added before the edits. An edit of the project file therefore sees it, and an
  // appended card (the GW_OUTPUT case) lands after NUM_THREADS 1.
  write_file(dir.file(c.project), read_file(dir.file(c.project)) + "NUM_THREADS 1\n");
  for (const file_edit& e : c.edits) {
    const std::string path = dir.file(e.file);
    // A file that does not exist is edited from the empty text, which lets a case write a new
    // input such as small_rough.asc.
    const std::string before = std::filesystem::exists(path) ? read_file(path) : "";
    const std::string after = e.edit(before);
    // An edit that changes nothing, such as a replace_all whose `from` is not in the file, would
    // test the unedited inputs. ASSERT_NE leaves only this call, so the test's loop goes on to its
    // next case.
    ASSERT_NE(after, before) << e.file;
    write_file(path, after);
  }
  const command_result run = run_command(torva_exe(), {c.project});
  // A nonzero status alone would also pass on a crash, so the next check requires that the run did
  // not fault as well.
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  // Each fragment is looked for on its own in stdout, not in order. A case with two fragments (an
  // old message and the line after it) passes only when both appear.
  for (const std::string& w : c.words) EXPECT_TRUE(contains(run.out, w)) << w << "\n" << run.out;
  // A start-up refusal must come before the time loop's "Running...." banner; cases marked
  // during_run skip that check.
  if (!c.during_run) {
    EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  }
}

}  // namespace

// Every grid input repeats the mask's header and holds exactly its rows x cols values.
TEST(BadMapCases, AMapThatIsNotTheMasksGridStopsTheRunNamingTheMapAndWhatDiffers) {
  // The small case's grid is 10 rows of 12 columns, so its maps need 120 values; the fragment is
  // shared by the first two cases' messages.
  const std::string small_size = " 10 rows of 12 columns";
  const refused_input cases[] = {
      {"a row of elevations more than the header's",
       "small",
       "small.prj",
       {{"small_elev.asc", append("1 2 3 4 5 6 7 8 9 10 11 12\n")}},
       {"Error: map small_elev.asc holds more data than its header's" + small_size +
        ": the surplus starts in data row 11.\n"}},
      {"a value too many in the mask's second row, the rest shifted",
       "small",
       "small.prj",
       {{"small_mask.asc", set_line(8, "0 1 1 1 1 1 1 1 1 1 1 0 0")}},
       {"Error: map small_mask.asc holds more data than its header's" + small_size +
        ": the surplus starts in data row 10.\n"}},
      {"a porosity map whose north edge is endless",
       "small",
       "small.prj",
       {{"small_porosity.asc", set_line(1, "north: inf")}},
       {"Error: header line 1 of map small_porosity.asc gives the north edge \"inf\"; it takes a "
        "finite decimal number.\n"}},
      {"a conductivity map whose north edge is its south edge",
       "small",
       "small.prj",
       {{"small_conductivity.asc", set_line(1, "north: 1000.00")}},
       {"Error: the header of map small_conductivity.asc gives north 1000, south 1000"}},
      {"a capillary map shifted north by two thirds of a cell",
       "small",
       "small.prj",
       {{"small_capillary.asc", set_line(1, "north: 1320.00")}},
       {"Error: the header of map small_capillary.asc gives the north edge 1320 m; the watershed "
        "mask's is 1300 m, and the edges of the run's maps may differ by at most 3 m.\n"}},
      {"a moisture map of one row more",
       "small",
       "small.prj",
       {{"small_moisture.asc", set_line(5, "rows: 11")}},
       {"Incorrect number of rows in map: small_moisture.asc\n",
        "Error: the header of map small_moisture.asc gives 11 rows and 12 columns; the project's "
        "ROWS and COLS give 10 rows and 12 columns.\n"}},
      {"an elevation map that ends after five rows",
       "small",
       "small.prj",
       {{"small_elev.asc", first_lines(11)}},
       {"Unexpected end of file in file: small_elev.asc\n",
        "Error: the data of map small_elev.asc ends in row 6: 60 values were found where its "
        "header's 10 rows of 12 columns need 120.\n"}},
      {"an aquifer bottom whose east edge is endless",
       "groundwater_strip",
       "groundwater.prj",
       {{"gs_bottom.asc", set_line(3, "east: inf")}},
       {"Error: header line 3 of map gs_bottom.asc gives the east edge \"inf\"; it takes a "
        "finite decimal number.\n"}},
      {"a groundwater boundary map of one data row more",
       "groundwater_strip",
       "groundwater.prj",
       {{"gs_bound.asc", append("0 0 0 0 0 0 0 0 0 0 0\n")}},
       {"Error: map gs_bound.asc holds more data than its header's 3 rows of 11 columns: the "
        "surplus starts in data row 4.\n"}},
      {"an index map of one row more",
       "sediment_plane",
       "sp.prj",
       {{"sp_soil.idx", append("1 1 1 1\n")}},
       {"Error: map sp_soil.idx holds more data than its header's 3 rows of 4 columns: the "
        "surplus starts in data row 4.\n"}},
      {"an index map shifted west by a cell",
       "sediment_plane",
       "sp.prj",
       {{"sp_soil.idx", set_line(4, "west: -10")}},
       {"Error: the header of map sp_soil.idx gives the west edge -10 m; the watershed mask's is "
        "0 m"}},
      {"an index map that ends in its last row",
       "sediment_plane",
       "sp.prj",
       {{"sp_soil.idx", set_line(9, "1 1")}},
       {"Unexpected end of file in file: sp_soil.idx\n",
        "Error: the data of map sp_soil.idx ends in row 3: 10 values were found where its "
        "header's 3 rows of 4 columns need 12.\n"}},
  };
  // The cases are independent: a failed one is reported under its `what` and the rest still run.
  for (const refused_input& c : cases) expect_input_refused(c);
}

// A grid too large to hold is refused from the project's cards before anything is allocated
// or written (the numbered mask "maskmap" included).
TEST(BadMapCases, AGridOfTenBillionPositionsIsRefusedBeforeAnythingIsWritten) {
  // Only the small case's files are copied here; the mask and the project are then overwritten by
  // hand.
  temp_dir dir;
  copy_case_inputs(dir, "small");
  // The header holds no data rows, so the run must refuse from the header and cards before reading
  // any values. Its extents give 30 m cells: (3001000 - 1000) / 100000.
  write_file(dir.file("small_mask.asc"),
             "north: 3001000\nsouth: 1000\neast: 3002000\nwest: 2000\nrows: 100000\n"
             "cols: 100000\n");
  const std::string project = read_file(dir.file("small.prj"));
  // 100000 x 100000 gives 10^10 positions, a hundred times the run's limit of 10^8 named in the
  // message.
  write_file(dir.file("small.prj"), project + "ROWS 100000\nCOLS 100000\nNUM_THREADS 1\n");
  const command_result run = run_command(torva_exe(), {"small.prj"});
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  EXPECT_TRUE(contains(run.out,
                       "Error: the project's grid of ROWS 100000 by COLS 100000 has 10000000000 "
                       "positions; its two index grids alone would take 80004800064 bytes, and a "
                       "run takes at most 100000000 positions.\n"))
      << run.out;
  // The absence of maskmap in the folder shows the refusal came before any output was written.
  EXPECT_FALSE(std::filesystem::exists(dir.file("maskmap")));
}

// Values of a mapping-table row written before character 87, where a table's values begin: the
// run stops naming the file, the line and the column, where it ran on the row's values read as
// zeros or shifted into another column (a boundary's inflow lost, a soil's contaminant
// properties all 0). Counts that do not match the rows after them stop it too.
TEST(BadMapCases, ATableRowWhoseValuesBeginBeforeTheirColumnStopsTheRun) {
  // Row 3 of the boundary plane's table with its type "5" ending at character 85 and its series
  // "1" at character 87.
  std::string type_before = "     3 upper edge: inflow series 1 (m3/s)";
  // Padding to 84 characters puts "5" at character 85 and, after one space, "1" at character 87.
  // The row thus holds 1 of its 2 values from character 87 on.
  type_before.resize(84, ' ');
  type_before += "5 1";
  // This is the middle shared by the three column messages, joined after the quoted number and
  // before the count of values.
  const std::string refusal = "\" stands before character 87, where the values of a row begin; ";
  // These edits single-space a row, shift one value of a row, empty a count line and understate a
  // count. The first case also needs the line that follows its refusal.
  const refused_input cases[] = {
      {"the boundary plane's ft3/s inflow row single-spaced",
       "boundary_plane",
       "boundary_plane.prj",
       {{"bdy_boundary.cmt",
         set_line(9, "     4 upper edge, last column: inflow series 2 (ft3/s) 4 2")}},
       {"Error: line 9 of mapping table file bdy_boundary.cmt (row 4, id 4, of table "
        "OVERLAND_BOUNDARY): the number \"2" +
            refusal + "the row holds 0 of its 2 values from there on.",
        "Write the values from character 87 on.\n"}},
      {"the boundary plane's m3/s inflow type before the column, its series at it",
       "boundary_plane",
       "boundary_plane.prj",
       {{"bdy_boundary.cmt", set_line(8, type_before)}},
       {"Error: line 8 of mapping table file bdy_boundary.cmt (row 3, id 3, of table "
        "OVERLAND_BOUNDARY): the number \"5" +
        refusal + "the row holds 1 of its 2 values from there on."}},
      {"the contaminant plane's soil row single-spaced",
       "contam_plane",
       "cp.prj",
       {{"cp_tables.cmt", set_line(10, "     1 soil 0.5 8.64 1.0 1000 0 200 1.0 0")}},
       {"Error: line 10 of mapping table file cp_tables.cmt (row 1, id 1, of table "
        "CONTAMINANT_TRANSPORT (contaminant 1)): the number \"0" +
        refusal + "the row holds 0 of its 8 values from there on."}},
      {"the contaminant plane's NUM_IDS without its count",
       "contam_plane",
       "cp.prj",
       {{"cp_tables.cmt", set_line(8, "NUM_IDS")}},
       {"Error: line 8 of mapping table file cp_tables.cmt reads \"NUM_IDS\" where contaminant 1 "
        "(tracer) of table CONTAMINANT_TRANSPORT gives its NUM_IDS line"}},
      {"the boundary plane's NUM_IDS below its rows",
       "boundary_plane",
       "boundary_plane.prj",
       {{"bdy_boundary.cmt", set_line(4, "NUM_IDS 3")}},
       {"Error: line 4 of mapping table file bdy_boundary.cmt gives table OVERLAND_BOUNDARY "
        "NUM_IDS 3, but 4 rows follow it (lines 6 to 9): the count must be the number of the "
        "table's rows\n"}},
  };
  // Each case copies its folder afresh, so the second boundary_plane case does not see the first
  // one's edit.
  for (const refused_input& c : cases) expect_input_refused(c);
}

// Tables and series that hold no usable rows or values.
TEST(BadMapCases, ATableOrSeriesWithoutUsableRowsStopsTheRunNamingTheFileAndValue) {
  // The same tables file is edited by the first four cases, each from its own copy.
  const std::string tables = "sp_tables.cmt";
  // replace_all changes every matching line, so a file with several "NUM_IDS 1" lines gets the new
  // count on all of them.
  const refused_input cases[] = {
      {"NUM_IDS nan",
       "sediment_plane",
       "sp.prj",
       {{tables, replace_all("NUM_IDS 1", "NUM_IDS nan")}},
       {"Error: line 9 of mapping table file sp_tables.cmt gives table SOIL_EROSION_PROPS the "
        "count \"nan\"; a count line takes a whole number of at least 0\n"}},
      {"NUM_IDS inf",
       "sediment_plane",
       "sp.prj",
       {{tables, replace_all("NUM_IDS 1", "NUM_IDS inf")}},
       {"the count \"inf\""}},
      {"NUM_IDS 0",
       "sediment_plane",
       "sp.prj",
       {{tables, replace_all("NUM_IDS 1", "NUM_IDS 0")}},
       {"Problem reading mapping table file -- no entries found in table SOIL_EROSION_PROPS "
        "(NUM_IDS is 0)\n",
        "Error: table SOIL_EROSION_PROPS of the mapping table file sp_tables.cmt has no rows: its "
        "NUM_IDS line is missing or gives 0.\n"}},
      {"a bound fraction of 2",
       "sediment_plane",
       "sp.prj",
       {{tables, replace_all("2.65 0.3 0.0", "2.65 0.3 2.0")}},
       {"Error: size class 2 of table SEDIMENTS in mapping table file sp_tables.cmt has the bound "
        "fraction 2; it must lie from 0 to 1\n"}},
      {"an empty nutrient mapping table",
       "nutrient_plane",
       "np.prj",
       {{"np_tables.cmt", [](const std::string&) { return std::string(); }}},
       {"Error: Nutrient constituent to use mapping table for input value but no mapping table "
        "exists (Grid): Nitrite (NO2-)\n",
        "Error: the mapping table file np_tables.cmt is empty.\n"}},
      {"SOILS_NSM_N without its table",
       "nutrient_plane",
       "np.prj",
       {{"np_tables.cmt", replace_all("NSM_SOIL_N Land", "NSM_SOIL_X Land")}},
       {"Error: SOILS_NSM_N takes the soil pools from table NSM_SOIL_N of the mapping table file "
        "np_tables.cmt, which holds no such table.\n"}},
      {"an empty time series file",
       "boundary_plane",
       "boundary_plane.prj",
       {{"bdy_inflow.ts", [](const std::string&) { return std::string(); }}},
       {"Failure, table not found.\n", "       The time series file bdy_inflow.ts is empty.\n"}},
      {"a time series whose dates go back",
       "boundary_plane",
       "boundary_plane.prj",
       {{"bdy_inflow.ts", replace_all("2005 3 15 0 0 0.001", "2005 3 13 0 0 0.001")}},
       {"Error: bad row 2 in time series [inflow] of file bdy_inflow.ts: 2005 3 13 0 0 0.001\n",
        "       It is dated before row 1 above it; the rows of a series go forward in time.\n"}},
      {"a roughness of 1e308",
       "small",
       "small.prj",
       {{"small_rough.asc",
         [](const std::string&) {
           // The new roughness map repeats the small mask's header sizes and edges, so only its
           // values can be refused.
           std::string map =
               "north: 1300.00\nsouth: 1000.00\neast: 2360.00\nwest: 2000.00\n"
               "rows: 10\ncols: 12\n";
           // All 120 cells get 0.05 except row 5, column 6, which gets 1e308; the run echoes it as
           // 1e+308.
           for (int r = 1; r <= 10; ++r) {
             for (int c = 1; c <= 12; ++c) map += r == 5 && c == 6 ? "1e308 " : "0.05 ";
             map += "\n";
           }
           // The second edit of this case swaps the project's MANNING_N card for a ROUGHNESS card
           // naming this map. That match includes the exact spacing, or ASSERT_NE stops the case.
           return map;
         }},
        {"small.prj", replace_all("MANNING_N          0.05\n", "ROUGHNESS small_rough.asc\n")}},
       {"Error: the overland Manning n 1e+308 of grid cell ",
        " (from small_rough.asc) lies "
        "outside its range; it takes a number above 0 and at most 1.\n"}},
      {"a location count of 2147483647",
       "watershed",
       "watershed.prj",
       {{"watershed_hyd_locations.txt", set_line(1, "2147483647")}},
       {"End of file reached in file watershed_hyd_locations.txt, exiting\n",
        "Error: line 1 of file watershed_hyd_locations.txt gives 2147483647 locations, but the "
        "file ends after 2 of them, at location 3, which it does not give.\n"}},
      {"GW_OUTPUT naming an input file",
       "groundwater_strip",
       "groundwater.prj",
       {{"groundwater.prj", append("MAP_TYPE 0\nMAP_FREQ 1440\nGW_OUTPUT gs_elev.asc\n")}},
       // Judged at start-up, before any frame is opened.
       {"gs_bound.asc category 2 has 6 values\nError: GW_OUTPUT gs_elev.asc names a file, not a "
        "folder: under MAP_TYPE 0 the frames of a map are written into the folder its card "
        "names.\n"},
       true},
  };
  // The start-up check of the "Running...." banner is skipped only for cases that set during_run.
  for (const refused_input& c : cases) expect_input_refused(c);
}
