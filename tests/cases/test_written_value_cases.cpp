// Values taken as they are written, or refused: a decimal comma, words after a line's values, a
// file name cut at a comma, a NUL byte in a map header and a series found by the start of its
// name are each refused at start-up by the torva executable, naming the file, the line and what
// was written there; words after a mapping-table row's values, or after a series name of the
// series index, are passed over with a warning.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using torva_test::command_result;
using torva_test::contains;
using torva_test::copy_folder_files;
using torva_test::faulted;
using torva_test::read_file;
using torva_test::run_command;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

namespace written_value_cases {

// A case folder of the tests or an example watershed, with its project file.
struct source {
  std::string folder;
  std::string project;
};
const source small = {std::string(TORVA_SOURCE_DIR) + "/tests/cases/small", "small.prj"};
const source channel = {std::string(TORVA_SOURCE_DIR) + "/examples/channel", "channel.prj"};
const source boundary = {std::string(TORVA_SOURCE_DIR) + "/tests/cases/boundary_plane",
                         "boundary_plane.prj"};
const source lake = {std::string(TORVA_SOURCE_DIR) + "/examples/lake", "lake.prj"};

// One edited case: `edit` changes its files; the run must stop at start-up with a message that
// holds "line <n>" (n the line of `file` that holds `marker` after the edit), the file's name
// and every text of `said`.
struct written_case {
  const char* what;
  source from;
  std::function<void()> edit;
  std::string file;    // the file whose line the message names
  std::string marker;  // a text of that line after the edit
  std::vector<std::string> said;
};

// An edit that replaces the first `from` by `to` in the file `name`, where it must be.
std::function<void()> replace(const std::string& name, const std::string& from,
                              const std::string& to) {
  return [=] {
    std::string text = read_file(name);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << name << ": " << from;
    write_file(name, text.replace(at, from.size(), to));
  };
}

// An edit that writes `text` to the file `name`.
std::function<void()> write(const std::string& name, const std::string& text) {
  return [=] { write_file(name, text); };
}

// Two edits, one after the other.
std::function<void()> both(std::function<void()> a, std::function<void()> b) {
  return [=] {
    a();
    b();
  };
}

// The number of the first line of `name` that holds `marker`; 0 when none does.
long line_of(const std::string& name, const std::string& marker) {
  std::istringstream in(read_file(name));
  long number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (contains(line, marker)) return number;
  }
  return 0;
}

// Runs the edited case: refused at start-up, without a fault, naming the file, the line and
// what the row says.
void expect_refused(const written_case& c) {
  copy_folder_files(c.from.folder);
  c.edit();
  const long line = line_of(c.file, c.marker);
  ASSERT_GT(line, 0) << c.file << ": " << c.marker;
  const command_result run = run_command(torva_exe(), {c.from.project});
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  EXPECT_TRUE(contains(run.out, "line " + std::to_string(line) + " of ")) << line << "\n"
                                                                          << run.out;
  EXPECT_TRUE(contains(run.out, c.file)) << run.out;
  for (const std::string& text : c.said) EXPECT_TRUE(contains(run.out, text)) << run.out;
}

void expect_all_refused(const std::vector<written_case>& cases) {
  for (const written_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    expect_refused(c);
  }
}

// The text every refusal of a decimal comma holds after the word.
const std::string comma_rule = "a comma between two digits";

TEST(WrittenValueCases, ADecimalCommaIsRefusedInEveryReaderNamingTheFileLineAndValue) {
  expect_all_refused({
      {"the run's length",
       small,
       replace("small.prj", "TOT_TIME           120", "TOT_TIME 1,5"),
       "small.prj",
       "TOT_TIME",
       {"holds \"1,5\", " + comma_rule}},
      {"the outlet's column",
       small,
       replace("small.prj", "OUTCOL             6", "OUTCOL 1,5"),
       "small.prj",
       "OUTCOL",
       {"holds \"1,5\", " + comma_rule}},
      {"a depth of the mixing layer",
       small,
       replace("small.prj", "GREEN_AMPT\n", "GREEN_AMPT\nMIXING_LAYER_DEPTH 1,5\n"),
       "small.prj",
       "MIXING_LAYER_DEPTH",
       {"holds \"1,5\", " + comma_rule}},
      {"a stream cell of the grid-stream file",
       channel,
       replace("channel.gst", "CELLIJ 2 6", "CELLIJ 1,5 6"),
       "channel.gst",
       "CELLIJ 1,5",
       {"holds \"1,5\", " + comma_rule}},
      {"a node elevation of the channel file",
       channel,
       replace("channel.chn", "ELEV 104.70", "ELEV 104,70"),
       "channel.chn",
       "ELEV 104,70",
       {"holds \"104,70\", " + comma_rule}},
      {"a value of a time series",
       boundary,
       replace("bdy_inflow.ts", "2005 3 14 0 0 0.001", "2005 3 14 0 0 0,001"),
       "bdy_inflow.ts",
       "0,001",
       {"holds \"0,001\", " + comma_rule}},
      // A comma separates a map's values: a row that so holds more values than the map's
      // columns is refused as written with a decimal comma.
      {"a value of a map row",
       small,
       replace("small_elev.asc", "106.60 106.20", "106,60 106.20"),
       "small_elev.asc",
       "106,60",
       {"(row 1 of the map) holds \"106,60\", " + comma_rule}},
      {"a cell of a map of whole numbers",
       small,
       replace("small_mask.asc", "0 0 1 1", "0 0 1,5 1"),
       "small_mask.asc",
       "1,5",
       {"(row 1, column 3 of the map) holds \"1,5\", " + comma_rule}},
      {"an id of an index map",
       boundary,
       replace("bdy_edges.idx", "3 4\n1 1 1", "3 4\n1,0 1 1"),
       "bdy_edges.idx",
       "1,0",
       {"(row 2, column 1 of the index map) holds \"1,0\", " + comma_rule}},
      {"a value of a mapping table row",
       boundary,
       replace("bdy_boundary.cmt", "1 0.01", "1 0,01"),
       "bdy_boundary.cmt",
       "0,01",
       {"(row 2, id 2, of table OVERLAND_BOUNDARY) holds \"0,01\", " + comma_rule}},
      {"a pair of an elevation series",
       small,
       both(write("rating.es", "TORVA_ES\nweir\n100.0 0.0\n101,0 2.5\nEND_ES\n"),
            replace("small.prj", "GREEN_AMPT\n", "GREEN_AMPT\nELEV_SERIES_FILE rating.es\n")),
       "rating.es",
       "101,0",
       {"holds \"101,0\", " + comma_rule}},
      {"a node of a hydrograph location list",
       channel,
       replace("channel_hyd_locations.txt", "1 4", "1 4,0"),
       "channel_hyd_locations.txt",
       "4,0",
       {"holds \"4,0\", " + comma_rule}},
  });
}

// What a refusal of words after a line's values says.
std::string follows(const std::string& words) {
  return "\"" + words + "\" follows ";
}

TEST(WrittenValueCases, WordsAfterTheValuesOfALineAreRefusedNamingTheFileLineAndWords) {
  const std::string rating =
      "TORVA_ES\nweir\n100.0 0.0\n101.0 2.5 7.5\nEND_ES\n";  // a third column on line 4
  const std::string series =
      "TORVA_TS\nfeed\nABSOLUTE\n2005 3 14 0 0 0.5 0.7\nEND_TS\n";  // a seventh on line 4
  expect_all_refused({
      {"a channel node",
       channel,
       replace("channel.chn", "NODE 3\n", "NODE 3 7\n"),
       "channel.chn",
       "NODE 3 7",
       {follows("7") + "the values of the NODE card"}},
      {"a channel connection",
       channel,
       replace("channel.chn", "CONNECT 1 3 0", "CONNECT 1 3 0 2"),
       "channel.chn",
       "CONNECT 1 3 0 2",
       {follows("2") + "the values of the CONNECT card"}},
      {"a stream cell",
       channel,
       replace("channel.gst", "CELLIJ 2 6", "CELLIJ 2 6 9"),
       "channel.gst",
       "CELLIJ 2 6 9",
       {follows("9") + "the values of the CELLIJ card"}},
      {"a node of a stream cell",
       channel,
       replace("channel.gst", "LINKNODE 1 1 1.0", "LINKNODE 1 1 1.0 0.5"),
       "channel.gst",
       "LINKNODE 1 1 1.0 0.5",
       {follows("0.5") + "the values of the LINKNODE card"}},
      {"a rating-table line",
       small,
       both(write("rating.es", rating),
            replace("small.prj", "GREEN_AMPT\n", "GREEN_AMPT\nELEV_SERIES_FILE rating.es\n")),
       "rating.es",
       "101.0 2.5 7.5",
       {follows("7.5") + "the pair of elevation series [weir]"}},
      {"a time-series row",
       small,
       both(write("feed.ts", series),
            replace("small.prj", "GREEN_AMPT\n", "GREEN_AMPT\nTIME_SERIES_FILE feed.ts\n")),
       "feed.ts",
       "0.5 0.7",
       {follows("0.7") + "the value of row 1 of time series [feed]"}},
      // A location list's numbers may break their lines anywhere: a word that is no number
      // where one is taken, or words after the last location, are refused.
      {"a word where a location's number stands",
       channel,
       replace("channel_hyd_locations.txt", "2\n", "2 gauges\n"),
       "channel_hyd_locations.txt",
       "2 gauges",
       {"holds \"gauges\" where location 1 takes a whole number"}},
      {"the end of a location list",
       channel,
       replace("channel_hyd_locations.txt", "3 6", "3 6 outlet"),
       "channel_hyd_locations.txt",
       "3 6 outlet",
       {follows("outlet") + "location 2, the last of the list; the file holds nothing more"}},
      {"a structure's type",
       lake,
       replace("lake.chn", "STRUCTTYPE ROUND_CULVERT", "STRUCTTYPE ROUND_CULVERT 2"),
       "lake.chn",
       "ROUND_CULVERT 2",
       {follows("2") + "the values of the STRUCTTYPE card"}},
  });
}

TEST(WrittenValueCases, AFileNameIsTakenWholeOrRefused) {
  // Cut at its comma, the name would open "small_capillary" or another file of that name.
  expect_all_refused({
      {"a map name with a comma",
       small,
       both(write("cap,v2.asc", ""),
            replace("small.prj", "CAPILLARY          small_capillary.asc", "CAPILLARY cap,v2.asc")),
       "small.prj",
       "CAPILLARY",
       {"the value \"cap,v2.asc\" of CAPILLARY holds a comma",
        "a file name with a comma is written in double quotes"}},
  });
  // In double quotes the name is taken whole, and the run reads the map it names.
  temp_dir dir;
  copy_folder_files(small.folder);
  write_file("cap,v2.asc", read_file("small_capillary.asc"));
  replace("small.prj", "CAPILLARY          small_capillary.asc", "CAPILLARY \"cap,v2.asc\"")();
  write_file("small.prj", read_file("small.prj") + "TOT_TIME 10\n");
  const command_result run = run_command(torva_exe(), {small.project});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "cap,v2.asc")) << run.out;
}

TEST(WrittenValueCases, ANulByteInAMapHeaderLineIsRefusedAsANul) {
  const std::string nul(1, '\0');
  expect_all_refused({
      {"after the south edge",
       small,
       replace("small_elev.asc", "south: 1000.00\n", "south: 1000.00" + nul + "abc\n"),
       "small_elev.asc",
       "south",
       {"header line 2 of map small_elev.asc holds a NUL byte (\"south: 1000.00\\000abc\")"}},
      {"inside the row count",
       small,
       replace("small_mask.asc", "rows: 10\n", "rows: 1" + nul + "0\n"),
       "small_mask.asc",
       "rows",
       {"header line 5 of map small_mask.asc holds a NUL byte"}},
  });
}

TEST(WrittenValueCases, WordsAfterAMapHeaderValueAreRefused) {
  expect_all_refused({
      {"after the south edge",
       small,
       replace("small_elev.asc", "south: 1000.00\n", "south: 1000.00 abc\n"),
       "small_elev.asc",
       "south",
       {"header line 2 of map small_elev.asc holds \"abc\" after its value 1000.00"}},
  });
}

// Runs the case after `edit` with a short clock: it must run to its end, and say each text.
void expect_run_saying(const source& from, const std::function<void()>& edit,
                       const std::vector<std::string>& said) {
  temp_dir dir;
  copy_folder_files(from.folder);
  edit();
  write_file(from.project, read_file(from.project) + "TOT_TIME 10\n");
  const command_result run = run_command(torva_exe(), {from.project});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string& text : said) EXPECT_TRUE(contains(run.out, text)) << run.out;
}

TEST(WrittenValueCases, WordsAfterTheValuesOfAProjectCardAreSaidAsANote) {
  // A project line may carry a note after its values: the run goes on, and a warning names the
  // file, the line and the words, so that a value typed beside another is never lost unsaid.
  const struct {
    const char* what;
    const char* from;
    const char* to;
    const char* said;
  } cases[] = {
      {"the cell size", "GRIDSIZE           30.0", "GRIDSIZE 30.0 junk",
       "\"junk\" after the values of GRIDSIZE is passed over as a note"},
      {"the rows", "ROWS               10", "ROWS 10 junk",
       "\"junk\" after the values of ROWS is passed over as a note"},
      {"the time step", "TIMESTEP           10.0", "TIMESTEP 60.0 junk",
       "\"junk\" after the values of TIMESTEP is passed over as a note"},
      {"a map name", "ELEVATION          small_elev.asc", "ELEVATION small_elev.asc junk",
       "\"junk\" after the values of ELEVATION is passed over as a note"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expect_run_saying(small, [&] { replace("small.prj", c.from, c.to)(); },
                      {std::string("Warning: line "), " of the file small.prj: ", c.said});
  }
}

TEST(WrittenValueCases, ASeriesFoundOnlyByTheStartOfItsNameIsSaidNamingBoth) {
  // With the block of "inflow" gone, the table's "inflow" is taken by "inflow_cfs", as projects
  // that name series by the start of their names rely on; the run says so, naming both.
  const std::string cfs_only =
      "TORVA_TS\ninflow_cfs\nABSOLUTE\n2005 3 14 0 0 0.05\n2005 3 15 0 0 0.05\nEND_TS\n";
  expect_run_saying(boundary, write("bdy_inflow.ts", cfs_only),
                    {"Warning: no time series is named \"inflow\"; the series \"inflow_cfs\", "
                     "whose name begins with it, is taken in its place.\n"});
}

TEST(WrittenValueCases, WordsAfterAMappingTableRowArePassedOverWithAWarning) {
  // A note after a row's values: the run goes on, and the warning names the line and the words.
  temp_dir dir;
  copy_folder_files(boundary.folder);
  replace("bdy_boundary.cmt", "1 0.01", "1 0.01 normal depth")();
  write_file("boundary_plane.prj", read_file("boundary_plane.prj") + "TOT_TIME 10\n");
  const long line = line_of("bdy_boundary.cmt", "normal depth");
  const command_result run = run_command(torva_exe(), {boundary.project});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Warning: line " + std::to_string(line) +
                                    " of mapping table file bdy_boundary.cmt (row 2, id 2, of "
                                    "table OVERLAND_BOUNDARY): \"normal depth\" after its 2 "
                                    "values is passed over as a note"))
      << run.out;
}

TEST(WrittenValueCases, WordsAfterASeriesNameOfTheSeriesIndexArePassedOverWithAWarning) {
  // The name is the row's one value: a note after it, and the run takes the series it names.
  temp_dir dir;
  copy_folder_files(boundary.folder);
  replace("bdy_boundary.cmt", "     1 inflow\n", "     1 inflow from upstream\n")();
  write_file("boundary_plane.prj", read_file("boundary_plane.prj") + "TOT_TIME 10\n");
  const long line = line_of("bdy_boundary.cmt", "from upstream");
  const command_result run = run_command(torva_exe(), {boundary.project});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Warning: line " + std::to_string(line) +
                                    " of mapping table file bdy_boundary.cmt (row 1, id 1, of "
                                    "table TIME_SERIES_INDEX): \"from upstream\" after its series "
                                    "name is passed over as a note"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "Adding table to list: inflow... Success!")) << run.out;
}

}  // namespace written_value_cases
