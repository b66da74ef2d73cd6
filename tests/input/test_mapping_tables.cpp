// Mapping-table file: keyword ids and names, the table search through the index-map lines, the
// count and column-header lines, the quoted strings of the contaminant lines, the series index
// table, the Richards map lookup and the start-up check report with its flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/mapping_tables.h"
#include "input/run_parameters.h"
#include "input/time_series.h"
#include "support/test_support.h"

using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace mapping_tables_tests {

const std::string magic = "TORVA_INDEX_MAP_TABLES\n";

// Builds the padding that lines up the check report: for example "  Roughness" is 11 characters
// and dots(26) brings it to 37, so the Y or N lands in the 38th column, as it does for "
// Groundwater Boundary" (22 characters) with dots(15).
std::string dots(std::size_t n) {
  return std::string(n, '.');
}

class MappingTables : public testing::Test {
 protected:
  // Writes `text` as the mapping-table file "t.cmt" and opens it in `h`.
  void open_table_file(file_handle& h, const std::string& text) {
    // An ASSERT inside a void helper ends only this helper when it fails, so the calling test
    // carries on and its own checks then fail on the unopened handle.
    write_file(dir_.file("t.cmt"), text);
    ASSERT_TRUE(file_handle_open(h, "t.cmt", "r"));
  }

  // The next line of `h`, or "<eof>".
  static std::string next_line(file_handle& h) {
    std::string line;
    // A zero result from read_text_line is taken as the end of the file, so one string comparison
    // shows where a reader left the handle.
    return read_text_line(line, h) != 0 ? line : "<eof>";
  }

  torva_test::process_state_guard process_state_;  // destroyed after the folder
  temp_dir dir_;
};

// The two id functions differ only on ROUGHNESS, which has table id 0 and line id 1. Every other
// row gives the same number from both.
TEST_F(MappingTables, KeywordIdsNamesAndValueCounts) {
  struct id_case {
    const char* line;
    int table_id;  // map_table_id
    int line_id;   // map_line_id, ROUGHNESS first
  };
  // A keyword is matched as a case-sensitive prefix at the very start of the line, with no word
  // boundary, so "ROUGHNESSX" and "NUM_IDSX 4" still match. "GROUNDWATER_BOUNDARY soils" also
  // begins with GROUNDWATER, yet it gives 18 rather than 17, so the longer keyword wins.
  const id_case cases[] = {
      {"ROUGHNESS land use", 0, 1},
      {"ROUGHNESSX", 0, 1},
      {"roughness land use", 0, 0},  // upper case only
      {" ROUGHNESS", 0, 0},          // at the start of the line only
      {"GROUNDWATER_BOUNDARY soils", 18, 18},
      {"GROUNDWATER soils", 17, 17},
      {"NUM_IDSX 4", 137, 137},
      {"INDEX_MAP a.idx soils", 138, 138},
      {"NUM_CONTAM 2", 139, 139},
      {"NUM_SED 3", 140, 140},
      {"MULTI_LAYER_SOIL soils", 201, 201},
      {"RICHARDS_EQN_INFILTRAIION_HAVERCAMP soils", 6, 6},
      {"RICHARDS_EQN_INFILTRATION_HAVERCAMP soils", 0, 0},  // only the file spelling counts
      {"RICHARDS_EQN_INFILTRATION_BROOKS soils", 7, 7},
      {"GREEN_AMPT_INITIAL_SOIL_MOISTURE soils", 5, 5},
      {"GREEN_AMPT_INFILTRATION soils", 4, 4},
      {"NSM_OTHER soils", 23, 23},
      {"NSM_SOIL_KOC soils", 32, 32},
      {"NSM_SOIL_KM soils", 31, 31},
      {"NSM_GW_OTH soils", 30, 30},
      {"PRECIP_CONC 1 2", 50000, 50000},
      {"PARTITION 0.5", 60000, 60000},
      {"ID  DESCRIPTION  VALUE", 0, 0},
      {"", 0, 0},
  };
  for (const id_case& c : cases) {
    // Streaming the line names the failing row, because a single loop covers every case.
    EXPECT_EQ(map_table_id(c.line), c.table_id) << c.line;
    EXPECT_EQ(map_line_id(c.line), c.line_id) << c.line;
  }

  // The name of every keyword id gives that id back.
  std::vector<int> ids;
  for (int id = 1; id <= map_table_last; ++id) ids.push_back(id);
  for (int id : {137, 138, 139, 140, 50000, 60000}) ids.push_back(id);
  for (int id : ids) {
    // Presetting the buffer means an id that yields no name leaves "unchanged" in place, which
    // maps to no id and shows as a mismatch.
    char name[60] = "unchanged";
    map_table_name(id, name, sizeof name);
    EXPECT_EQ(map_line_id(name), id) << name;
  }
  char name[60] = "unchanged";
  // Ids 0 and 33 name no keyword: both calls leave the buffer exactly as it was.
  map_table_name(0, name, sizeof name);
  map_table_name(33, name, sizeof name);
  EXPECT_STREQ(name, "unchanged");
  char small[6] = {};
  // A six-byte buffer holds five characters plus the terminator, so the name arrives cut to its
  // first five characters rather than refused.
  map_table_name(map_table_evapotranspiration, small, sizeof small);
  EXPECT_STREQ(small, "EVAPO");  // cut to the buffer

  // Each pair is a table id and its expected value count. The count is 0 both outside the tables
  // (ids 0 and 33) and for some tables inside them (ids 9 and 13).
  const int counts[][2] = {{1, 1},  {2, 2},  {4, 7},  {6, 9},  {7, 11}, {9, 0}, {11, 8},
                           {13, 0}, {16, 3}, {26, 5}, {32, 6}, {0, 0},  {33, 0}};
  for (const auto& c : counts) EXPECT_EQ(map_table_value_count(c[0]), c[1]) << c[0];
}

TEST_F(MappingTables, TableSearchThroughTheIndexMapLines) {
  struct find_case {
    const char* what;
    std::string text;
    int id;
    int found;
    const char* index_file;
  };
  // The cases set the search rules. The index-map lines must follow the first line directly, and
  // their run ends at the first other line. A later line for the same map name replaces an earlier
  // one. The map name is the rest of the line with leading blanks dropped, but a trailing blank
  // kept, so "Land use " does not match. The first header of the wanted table decides the result.
  // The contaminant and series index tables are found with no index map at all.
  const find_case cases[] = {
      {"a table and its index map", magic + "INDEX_MAP lu.idx Land use\nROUGHNESS Land use\n", 1, 1,
       "lu.idx"},
      {"two blanks after the file token",
       magic + "INDEX_MAP lu.idx  Land use\nROUGHNESS Land use\n", 1, 1, "lu.idx"},
      {"a trailing blank on the index-map line",
       magic + "INDEX_MAP lu.idx Land use \nROUGHNESS Land use\n", 1, 0, ""},
      {"a quoted file name with blanks",
       magic + "INDEX_MAP \"my maps/lu one.idx\" Land use\nINTERCEPTION Land use\n", 2, 1,
       "my maps/lu one.idx"},
      {"a blank line before the index-map lines",
       magic + "\nINDEX_MAP lu.idx Land use\nROUGHNESS Land use\n", 1, 0, ""},
      {"the later of two index-map lines of one name",
       magic + "INDEX_MAP a.idx soils\nINDEX_MAP b.idx soils\nRETENTION soils\n", 3, 1, "b.idx"},
      {"the first of two headers decides",
       magic + "INDEX_MAP a.idx soils\nRETENTION other\nRETENTION soils\n", 3, 0, ""},
      {"other tables and comments before the header",
       magic + "INDEX_MAP a.idx soils\nINDEX_MAP b.idx land\n# comment\nROUGHNESS land\n"
               "NUM_IDS 1\n\nGROUNDWATER soils\n",
       17, 1, "a.idx"},
      {"an INDEX_MAP line after the run is ordinary",
       magic + "INDEX_MAP a.idx soils\n\nINDEX_MAP b.idx land\nROUGHNESS land\n", 1, 0, ""},
      {"GROUNDWATER_BOUNDARY is no GROUNDWATER header",
       magic + "INDEX_MAP a.idx soils\nGROUNDWATER_BOUNDARY soils\n", 17, 0, ""},
      {"no table", magic + "INDEX_MAP a.idx soils\nROUGHNESS soils\n", 2, 0, ""},
      {"another first line", "INDEX_MAP_TABLES\nINDEX_MAP a.idx soils\nROUGHNESS soils\n", 1, 0,
       ""},
      {"an empty file", "", 1, 0, ""},
      {"the file ends within the index-map lines", magic + "INDEX_MAP a.idx soils\n", 1, 0, ""},
      {"the contaminant table is not looked up",
       magic + "CONTAMINANT_TRANSPORT whatever\nNUM_CONTAM 1\n", 11, 1, ""},
      {"the series index table is not looked up", magic + "TIME_SERIES_INDEX x\nNUM_IDS 1\n", 15, 1,
       ""},
      {"an id that is no table", magic + "INDEX_MAP a.idx soils\nnothing\n", 0, 0, ""},
  };
  for (const find_case& c : cases) {
    file_handle h;
    open_table_file(h, c.text);
    // Presetting "stale" shows that the search writes its output every time: an empty string
    // whenever it finds nothing, or finds a table that needs no index map.
    std::string index_file = "stale";
    EXPECT_EQ(map_table_find(h, c.id, index_file), c.found) << c.what;
    EXPECT_EQ(index_file, c.index_file) << c.what;
  }

  // The handle is left just after the header; the search keeps the index-map list.
  file_handle h;
  open_table_file(h, magic +
                         "INDEX_MAP a.idx soils\nINDEX_MAP b.idx soils\nINDEX_MAP c.idx land\n"
                         "WELL_TABLE \"soils\" x\nNUM_IDS 2\n");
  index_map_list maps;
  std::string header;
  // map_table_locate returns the header text after the keyword and its blank, quotes kept. It
  // leaves the handle on the next line, so the following count read gets 2.
  ASSERT_EQ(map_table_locate(h, map_table_wells, maps, header), 1);
  EXPECT_EQ(header, "\"soils\" x");
  // Three lines give three entries, both "soils" lines among them, and the lookup returns the
  // later one (b.idx). The lookup needs an exact name: "soil" finds nothing.
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(index_map_lookup(maps, "soils")->file_name, "b.idx");
  EXPECT_EQ(index_map_lookup(maps, "land")->file_name, "c.idx");
  EXPECT_EQ(index_map_lookup(maps, "soil"), nullptr);
  EXPECT_EQ(map_table_read_num_ids(h), 2);

  // A map name far beyond 39 characters and a long file name are held whole.
  const std::string long_name(300, 'n');
  const std::string long_file(400, 'f');
  file_handle g;
  // The first index-map line ends its name in "x", so only the second line matches the header. Its
  // file name comes back at its full 401 characters.
  open_table_file(g, magic + "INDEX_MAP " + long_file + " " + long_name + "x\nINDEX_MAP " +
                         long_file + "2 " + long_name + "\nROUGHNESS " + long_name + "\n");
  std::string index_file;
  EXPECT_EQ(map_table_find(g, map_table_roughness, index_file), 1);
  EXPECT_EQ(index_file, long_file + "2");
}

// The sediment search needs the marker first line, but not a matching index map: "no such map"
// names no index-map line and the header is still found. The handle is left on NUM_SED.
TEST_F(MappingTables, SedimentHeaderIsFoundWithoutItsMapName) {
  file_handle h;
  open_table_file(h, magic +
                         "INDEX_MAP a.idx soils\nROUGHNESS soils\nSEDIMENTS no such map\n"
                         "NUM_SED 3\n");
  EXPECT_EQ(map_table_find_sed(h), 1);
  EXPECT_EQ(map_table_read_num_sed(h), 3);

  file_handle none;
  open_table_file(none, magic + "ROUGHNESS soils\nNUM_IDS 1\n");
  // The file has no SEDIMENTS line, so the search returns 0.
  EXPECT_EQ(map_table_find_sed(none), 0);
  file_handle other;
  open_table_file(other, "something else\nSEDIMENTS x\n");
  // Here SEDIMENTS is present, but the first line is not the marker, so the search fails.
  EXPECT_EQ(map_table_find_sed(other), 0);
}

// Each read consumes exactly one line whatever it holds. A read that meets another keyword, a
// keyword with no number, or the end of the file returns 0. Only an unreadable value gives -1.
TEST_F(MappingTables, CountLinesAndTheColumnHeaderLine) {
  // Each count reader takes only its own keyword; every line is consumed.
  file_handle h;
  open_table_file(h,
                  "NUM_IDS 5\nNUM_IDSX 4\nNUM_SED 3\nNUM_SED 3\nNUM_CONTAM 2\nNUM_IDS\n"
                  "NUM_IDS x\nROUGHNESS 7\nNUM_IDS -2\nNUM_IDS 6\n");
  EXPECT_EQ(map_table_read_num_ids(h), 5);
  EXPECT_EQ(map_table_read_num_ids(h), 4);
  EXPECT_EQ(map_table_read_num_ids(h), 0);  // a NUM_SED line
  EXPECT_EQ(map_table_read_num_sed(h), 3);
  // map_table_read_count takes the NUM_CONTAM line and returns its value.
  EXPECT_EQ(map_table_read_count(h), 2);
  EXPECT_EQ(map_table_read_num_ids(h), 0);  // no number
  {
    // A value that is no count is refused, naming the line and the value.
    stdout_capture capture;
    EXPECT_EQ(map_table_read_num_ids(h), -1);
    const std::string out = capture.stop();
    // Line numbers count from 1 over the whole file: "NUM_IDS x" is its seventh line.
    EXPECT_NE(out.find("line 7 of mapping table file"), std::string::npos) << out;
    EXPECT_NE(out.find("gives the count \"x\""), std::string::npos) << out;
    EXPECT_EQ(run_error.error_code, error_code_own_message);
    // The refusal leaves its code in run_error, so the state is cleared before the later reads are
    // checked.
    run_error = error_state{};
  }
  EXPECT_EQ(map_table_read_num_ids(h), 0);  // a ROUGHNESS line
  {
    stdout_capture capture;
    // A negative count is reported but returned as 0, not refused with -1.
    EXPECT_EQ(map_table_read_num_ids(h), 0);  // a negative count
    const std::string out = capture.stop();
    EXPECT_NE(out.find("NUM_IDS -2"), std::string::npos) << out;
    EXPECT_NE(out.find("negative count"), std::string::npos) << out;
  }
  EXPECT_EQ(map_table_read_num_ids(h), 6);
  EXPECT_EQ(map_table_read_num_ids(h), 0);  // end of the file

  // The count is the whole word after the keyword, a decimal number: a word that only begins
  // with digits, or writes its number in another form, is refused rather than read as its first
  // digits.
  struct count_case {
    const char* line;
    int count;  // -1: refused
  };
  // The value is the word up to the next blank, and it must be a whole decimal number that fits an
  // int. So "+40" and "40.0" give 40, while "4.5", "40rows", "0x28", "infinity" and an
  // eleven-digit number are refused.
  const count_case counts[] = {
      {"NUM_IDS 4.5", -1}, {"NUM_IDS 40rows", -1},   {"NUM_IDS 0x28", -1},
      {"NUM_IDS 4.5", -1}, {"NUM_IDS infinity", -1}, {"NUM_IDS 99999999999", -1},
      {"NUM_IDS +40", 40}, {"NUM_IDS 40.0", 40},     {"NUM_IDS 40 rows follow", 40},
  };
  for (const count_case& c : counts) {
    SCOPED_TRACE(c.line);
    run_error = error_state{};
    file_handle f;
    open_table_file(f, std::string(c.line) + "\n");
    stdout_capture capture;
    EXPECT_EQ(map_table_read_num_ids(f), c.count);
    const std::string out = capture.stop();
    // Only a refusal prints a message, so accepted counts need no further check.
    if (c.count >= 0) continue;
    EXPECT_NE(out.find("line 1 of mapping table file"), std::string::npos) << out;
    // Skipping 8 characters drops "NUM_IDS " so that the expected text quotes just the value, for
    // example gives the count "0x28".
    EXPECT_NE(out.find(std::string("gives the count \"") + (c.line + 8) + "\""), std::string::npos)
        << out;
    EXPECT_EQ(run_error.error_code, error_code_own_message);
  }
  // Clears the code left by the last refused case before the skip cases run.
  run_error = error_state{};

  // The column-header line is consumed; keyword lines before it are passed over with it.
  struct skip_case {
    const char* what;
    std::string text;
    int at_end;
    const char* next;
  };
  // map_table_skip passes over keyword lines and consumes the first line that is not one. It
  // returns 1 when the file ends first. "ROUGHNESS VALUES" counts as a keyword line, so the first
  // data row is taken as the header.
  const skip_case cases[] = {
      {"a plain column header", "ID DESCRIPTION VALUE\n     1 row\n", 0, "     1 row"},
      {"a header that begins with a keyword loses the first row",
       "ROUGHNESS VALUES\n     1 first row\n     2 second row\n", 0, "     2 second row"},
      {"keyword lines before the header", "PRECIP_CONC 1 2\nNUM_IDS 3\nID\n     1 row\n", 0,
       "     1 row"},
      {"the file ends on keyword lines", "NUM_IDS 3\nPARTITION 2\n", 1, "<eof>"},
      {"the file is at its end", "", 1, "<eof>"},
  };
  for (const skip_case& c : cases) {
    file_handle s;
    open_table_file(s, c.text);
    EXPECT_EQ(map_table_skip(s), c.at_end) << c.what;
    EXPECT_EQ(next_line(s), c.next) << c.what;
  }
}

TEST_F(MappingTables, QuotedStringsOfAContaminantLine) {
  // quote_extract moves to the first quote and takes everything through the closing quote, quotes
  // included. It then cuts the line so that it starts at the next quote, dropping the blanks in
  // between.
  std::string line = "  \"Lead, dissolved\"  \"lead map\"  \"out/lead.out\"";
  std::string out;
  quote_extract(line, out);
  EXPECT_EQ(out, "\"Lead, dissolved\"");
  EXPECT_EQ(line, "\"lead map\"  \"out/lead.out\"");
  quote_extract(line, out);
  EXPECT_EQ(out, "\"lead map\"");  // the index-map name keeps its quotes
  EXPECT_EQ(line, "\"out/lead.out\"");
  quote_extract(line, out);
  EXPECT_EQ(out, "\"out/lead.out\"");
  EXPECT_EQ(line, "");
  quote_strip(out);
  EXPECT_EQ(out, "out/lead.out");

  std::string empty;
  // With no quote in the input, the output is a lone quote character and the line stays empty.
  quote_extract(empty, out);
  EXPECT_EQ(out, "\"");
  EXPECT_EQ(empty, "");
  std::string unclosed = "x \"open text";
  // A quote that is never closed is taken through the end of the line, and the line is emptied.
  quote_extract(unclosed, out);
  EXPECT_EQ(out, "\"open text");
  EXPECT_EQ(unclosed, "");

  // quote_strip removes every quote character wherever it stands, so five quotes and three letters
  // leave "abc". It accepts a std::string as well as a character array.
  char text[] = "\"a\"b\"\"c\"";
  quote_strip(text);
  EXPECT_STREQ(text, "abc");
}

// Adds a series of one row named `name` to the run's series.
time_series* add_series(series_store& store, const char* name, double value) {
  time_series* s = ts_create(store);
  // The name is copied with the destination's size as its bound. The count is set to match the
  // single time and value.
  copy_text(s->name, sizeof s->name, name);
  s->times = {0.0};
  s->values = {value};
  s->count = 1;
  return s;
}

TEST_F(MappingTables, SeriesIndexTableTiesIdsToSeries) {
  series_store store;
  time_series* inflow = add_series(store, "inflow_north", 1.0);
  time_series* stage = add_series(store, "stage", 2.0);
  // A ROUGHNESS table comes first, so the series search has to pass over another table. An id is
  // read from the first six characters, so "     3inflow" gives id 3 and name "inflow". Only the
  // first word after the id is the name. Quotes around a name are dropped.
  write_file(dir_.file("t.cmt"), magic +
                                     "INDEX_MAP a.idx soils\nROUGHNESS soils\nNUM_IDS 1\n"
                                     "TIME_SERIES_INDEX whatever\nNUM_IDS 5\nID  NAME\n"
                                     "     3inflow\n"  // digit in the sixth character
                                     "    12 stage extra words\n"
                                     "     4 missing\n"
                                     "     7 \"stage\"\n"
                                     "     7 inflow_north\n");
  stdout_capture capture;
  // A row that names no series is reported with "Failure" and kept with a null series. The reading
  // still returns 1 and run_error stays non-fatal.
  EXPECT_EQ(map_table_link_series(store, "t.cmt"), 1);
  const std::string out = capture.stop();
  EXPECT_EQ(store.index_loaded, 1);
  // "inflow" matches no series exactly, so the first series whose name begins with it is taken,
  // and a warning is printed.
  EXPECT_NE(out.find("Adding table to list: inflow... Warning: no time series is named "
                     "\"inflow\"; the series \"inflow_north\", whose name begins with it, is "
                     "taken in its place.\nSuccess!\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Adding table to list: missing... Failure, table not found.\n"),
            std::string::npos)
      << out;

  // In reading order; a lookup takes the last row of a repeated index.
  std::vector<std::pair<int, time_series*>> entries;
  // Every row is kept in reading order, the unmatched one included, and repeated id 7 keeps both
  // of its rows.
  for (const ts_index_entry& e : store.index) entries.emplace_back(e.index, e.series);
  const std::vector<std::pair<int, time_series*>> expected = {
      {3, inflow}, {12, stage}, {4, nullptr}, {7, stage}, {7, inflow}};
  EXPECT_EQ(entries, expected);
  // For id 7 the lookup uses the last row, inflow_north, so the value at time 0 is 1.0 rather than
  // stage's 2.0.
  EXPECT_DOUBLE_EQ(ts_table_value(store, 7, 0.0), 1.0);
  EXPECT_EQ(run_error.error_fatal, 0);

  // Without the table nothing is added and the reading succeeds.
  series_store other;
  write_file(dir_.file("none.cmt"), magic + "ROUGHNESS soils\n");
  // A file without the series table still counts as read: the result is 1 and index_loaded is set.
  EXPECT_EQ(map_table_link_series(other, "none.cmt"), 1);
  EXPECT_TRUE(other.index.empty());
  EXPECT_EQ(other.index_loaded, 1);
}

TEST_F(MappingTables, SeriesIndexTableFaultsStopTheRun) {
  series_store store;
  add_series(store, "flow", 1.0);
  struct fault_case {
    const char* what;
    std::string rows;  // NUM_IDS line and rows
    const char* message;
  };
  const fault_case cases[] = {
      {"fewer rows than the count", "NUM_IDS 3\nID NAME\n     1 flow\n     2 flow\n",
       "Error: table TIME_SERIES_INDEX of mapping table file t.cmt ends after 2 of its 3 rows\n"},
      {"a row without an id", "NUM_IDS 2\nID NAME\n     1 flow\n  x   flow\n",
       "Error: row 2 of table TIME_SERIES_INDEX in mapping table file t.cmt has no id in its "
       "first six characters\n"},
      {"a row without a name", "NUM_IDS 1\nID NAME\n     5\n",
       "Error: row 1 (id 5) of table TIME_SERIES_INDEX in mapping table file t.cmt names no "
       "series\n"},
      {"more rows than the count", "NUM_IDS 2\nID NAME\n     1 flow\n     2 flow\n     3 flow\n\n",
       "Error: line 3 of mapping table file t.cmt gives table TIME_SERIES_INDEX NUM_IDS 2, but 3 "
       "rows follow it (lines 5 to 7): the count must be the number of the table's rows\n"},
  };
  for (const fault_case& c : cases) {
    run_error = error_state{};
    write_file(dir_.file("t.cmt"), magic + "TIME_SERIES_INDEX x\n" + c.rows);
    stdout_capture capture;
    EXPECT_EQ(map_table_link_series(store, "t.cmt"), 0) << c.what;
    const std::string out = capture.stop();
    EXPECT_NE(out.find(c.message), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(run_error.error_fatal, 1) << c.what;
    EXPECT_EQ(run_error.error_code, 0) << c.what;  // reported at once
    store = series_store{};
  }

  run_error = error_state{};
  stdout_capture capture;
  // When the file cannot be opened the run is stopped, and index_loaded is still set to 1.
  EXPECT_EQ(map_table_link_series(store, "absent.cmt"), 0);
  const std::string out = capture.stop();
  EXPECT_NE(out.find("Unable to open Mapping Table file: absent.cmt\n"), std::string::npos) << out;
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_EQ(store.index_loaded, 1);
}

TEST_F(MappingTables, RichardsMapOfEachForm) {
  write_file(dir_.file("t.cmt"), magic +
                                     "INDEX_MAP brooks.idx soils\nINDEX_MAP haver.idx soils2\n"
                                     "RICHARDS_EQN_INFILTRATION_BROOKS soils\n"
                                     "RICHARDS_EQN_INFILTRAIION_HAVERCAMP soils2\n");
  char name[1024] = "unchanged";
  // Form 1 reads the BROOKS table and form 2 reads the table spelled INFILTRAIION_HAVERCAMP. Form
  // 3 finds nothing.
  EXPECT_EQ(find_richards_map("t.cmt", 1, name, sizeof name), 1);
  EXPECT_STREQ(name, "brooks.idx");
  EXPECT_EQ(find_richards_map("t.cmt", 2, name, sizeof name), 1);
  EXPECT_STREQ(name, "haver.idx");
  copy_text(name, sizeof name, "unchanged");
  EXPECT_EQ(find_richards_map("t.cmt", 3, name, sizeof name), 0);
  {
    stdout_capture quiet;
    // A missing file returns 0 here without setting error_fatal, which the check after the next
    // call confirms.
    EXPECT_EQ(find_richards_map("absent.cmt", 1, name, sizeof name), 0);
  }
  write_file(dir_.file("none.cmt"), magic + "INDEX_MAP a.idx soils\nROUGHNESS soils\n");
  EXPECT_EQ(find_richards_map("none.cmt", 2, name, sizeof name), 0);
  // Each failed lookup above left the buffer untouched.
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(run_error.error_fatal, 0);

  // A file name that does not fit the caller's buffer is refused, not cut.
  char small[8] = "keep";
  stdout_capture capture;
  // "brooks.idx" is 10 characters, but an 8-byte buffer holds only 7 plus the terminator. The
  // lookup refuses it, leaves "keep" in place and stops the run.
  EXPECT_EQ(find_richards_map("t.cmt", 1, small, sizeof small), 0);
  const std::string out = capture.stop();
  EXPECT_STREQ(small, "keep");
  EXPECT_NE(out.find("Error: the index map file name of table RICHARDS_EQN_INFILTRATION_BROOKS "
                     "in mapping table file t.cmt is longer than 7 characters\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(run_error.error_fatal, 1);
}

TEST_F(MappingTables, CheckReportRecordsTheTablesPresent) {
  write_file(dir_.file("lu.idx"), "index map\n");
  write_file(dir_.file("gw.idx"), "index map\n");
  // A table counts as present only if its header is found, its index-map line exists, and that
  // map's file is on disk. Interception fails because gone.idx was never written, and retention
  // fails because no index-map line names "nowhere". Sediments and contaminants fail on the
  // unmatched map name and the zero count.
  write_file(dir_.file("t.cmt"),
             magic +
                 "INDEX_MAP lu.idx land\nINDEX_MAP gw.idx aquifer\nINDEX_MAP gone.idx lost\n"
                 "ROUGHNESS land\nNUM_IDS 1\n"
                 "INTERCEPTION lost\nNUM_IDS 1\n"             // its index map is missing
                 "RETENTION nowhere\nNUM_IDS 1\n"             // no index-map line
                 "SEDIMENTS sediment classes\nNUM_SED 2\n"    // map name unmatched
                 "CONTAMINANT_TRANSPORT x\nNUM_CONTAM 0\n"    // a count of 0
                 "GROUNDWATER_BOUNDARY aquifer\nNUM_IDS 1\n"  // not GROUNDWATER
                 "WETLAND_PROPERTIES land\nNUM_IDS 2\n"
                 "NSM_SOIL_KOC aquifer\nNUM_IDS 1\n");
  int flags[map_checked_tables];
  // Seeding every slot with 7 shows which slots the check writes: each one ends up 1 or 0.
  for (int& f : flags) f = 7;
  stdout_capture capture;
  check_map_tables("t.cmt", flags);
  const std::string out = capture.stop();

  const int present[] = {0, 11, 15, 29};  // roughness, wetlands, groundwater boundary, soil Koc
  for (int i = 0; i < map_checked_tables; ++i) {
    const bool expected = std::find(std::begin(present), std::end(present), i) != std::end(present);
    EXPECT_EQ(flags[i], expected ? 1 : 0) << "table " << i;
  }
  // rfind with start 0 matches only at position 0, so the report must open with a blank line, the
  // heading and then the roughness line.
  EXPECT_EQ(out.rfind("\nChecking 2D grid mapping tables...\n  Roughness" + dots(26) + "Y\n", 0),
            0u)
      << out;
  const std::string lines[] = {
      "  Interception" + dots(23) + "N\n",
      "  Sediments" + dots(26) + "N\n",
      "  Contaminants" + dots(23) + "N\n",
      "  Wetlands" + dots(27) + "Y\n",
      "  Groundwater" + dots(24) + "N\n  Groundwater Boundary" + dots(15) + "Y\n",
      "  NSM Other" + dots(26) + "N\n  NSM Carbon" + dots(25) + "N\n",
      "  NSM Soil Koc" + dots(23) + "Y\n",
  };
  for (const std::string& l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << out;
  // The position of the full padded line must equal that of the bare name, so the first Richards
  // Havercamp entry has to be the N line.
  EXPECT_EQ(out.find("Richards Havercamp" + dots(17) + "N\n"), out.find("Richards Havercamp"));

  // A positive count makes the contaminant and sediment tables count.
  write_file(dir_.file("c.cmt"), magic +
                                     "INDEX_MAP lu.idx land\nCONTAMINANT_TRANSPORT x\n"
                                     "NUM_CONTAM 2\nSEDIMENTS land\nNUM_SED 3\n");
  stdout_capture again;
  check_map_tables("c.cmt", flags);
  again.stop();
  // A positive NUM_CONTAM and NUM_SED turn on slots 10 and 8. Roughness, which this file lacks, is
  // written back to 0 rather than left at its earlier 1.
  EXPECT_EQ(flags[10], 1);
  EXPECT_EQ(flags[8], 1);
  EXPECT_EQ(flags[0], 0);

  // A display name of 35 characters or more gets no dots.
  int flag = 0;
  stdout_capture one;
  // The name is 36 characters, one more than the 35 at which padding stops, so the Y follows it
  // directly. The flag is set because roughness is present in t.cmt with lu.idx on disk.
  map_table_present(flag, map_table_roughness, "t.cmt", std::string(36, 'R').c_str());
  EXPECT_EQ(one.stop(), "  " + std::string(36, 'R') + "Y\n");
  EXPECT_EQ(flag, 1);
}

TEST_F(MappingTables, CheckOfAFileThatDoesNotOpenIsCode64) {
  int flags[map_checked_tables];
  for (int& f : flags) f = 7;
  stdout_capture capture;
  // The open failure is reported and stops the run. The report heading is never printed, and every
  // flag keeps its seeded 7.
  check_map_tables("absent.cmt", flags);
  const std::string out = capture.stop();
  EXPECT_NE(out.find("Unable to open Mapping Table file: absent.cmt\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Checking"), std::string::npos) << out;
  EXPECT_EQ(run_error.error_fatal, 1);
  for (int f : flags) EXPECT_EQ(f, 7);
}

TEST_F(MappingTables, RunParametersCheckTheMappingTableFile) {
  write_file(dir_.file("lu.idx"), "index map\n");
  // Three tables share the one index map lu.idx. Slots 0 and 11 are roughness and wetlands, as in
  // the check test above, so the remaining slot 7 belongs to evapotranspiration.
  write_file(dir_.file("t.cmt"), magic +
                                     "INDEX_MAP lu.idx land\nROUGHNESS land\nNUM_IDS 1\n"
                                     "WETLAND_PROPERTIES land\nNUM_IDS 1\n"
                                     "EVAPOTRANSPIRATION land\nNUM_IDS 1\n");
  write_file(dir_.file("p.prj"),
             "TORVAPROJECT\nROWS 2\nCOLS 3\nGRIDSIZE 30\nTIMESTEP 10\nTOT_TIME 60\n"
             "PRECIP_UNIF\nRAIN_INTENSITY 10\nRAIN_DURATION 30\nMAPPING_TABLE t.cmt\n");
  auto ms = std::make_unique<model_state>();
  stdout_capture capture;
  // The MAPPING_TABLE card makes read_run_parameters run the table check and store the flags in
  // input.table_present.
  read_run_parameters(*ms, "p.prj");
  const std::string out = capture.stop();
  EXPECT_NE(out.find("Checking 2D grid mapping tables...\n"), std::string::npos) << out;
  EXPECT_EQ(run_error.error_fatal, 0) << out;
  EXPECT_EQ(ms->input.table_present[0], 1);
  EXPECT_EQ(ms->input.table_present[7], 1);
  EXPECT_EQ(ms->input.table_present[11], 1);
  EXPECT_EQ(ms->input.table_present[1], 0);
  // The choices that read the flags see them.
  EXPECT_EQ(ms->overland.roughness_on, 1);
  EXPECT_EQ(ms->input.wetland_table_on, 1);
  EXPECT_EQ(ms->subsurface.albedo_on, 1);

  // Without the card the file is not checked.
  write_file(dir_.file("p.prj"),
             "TORVAPROJECT\nROWS 2\nCOLS 3\nGRIDSIZE 30\nTIMESTEP 10\nTOT_TIME 60\n"
             "PRECIP_UNIF\nRAIN_INTENSITY 10\nRAIN_DURATION 30\n");
  auto plain = std::make_unique<model_state>();
  stdout_capture quiet;
  // Without the card there is no check, no heading is printed, and the dependent settings stay 0.
  read_run_parameters(*plain, "p.prj");
  EXPECT_EQ(quiet.stop().find("Checking 2D"), std::string::npos);
  EXPECT_EQ(plain->overland.roughness_on, 0);
  EXPECT_EQ(plain->input.wetland_table_on, 0);
}

}  // namespace mapping_tables_tests
