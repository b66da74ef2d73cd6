// Runs refused at start-up: each names its cause (the file, the card, the value as written and
// what the card takes, or the card that is missing), and none leaves a trace in its folder: no
// output is made, emptied or appended to before every start-up check has passed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/pipe_case_files.h"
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

namespace refusal_cases {

// A case folder of the tests or an example watershed, with its project file.
struct source {
  std::string folder;
  std::string project;
};
const source small = {std::string(TORVA_SOURCE_DIR) + "/tests/cases/small", "small.prj"};
const source strip = {std::string(TORVA_SOURCE_DIR) + "/tests/cases/groundwater_strip",
                      "groundwater.prj"};
const source column = {std::string(TORVA_SOURCE_DIR) + "/tests/cases/richards_column",
                       "richards.prj"};
const source channel = {std::string(TORVA_SOURCE_DIR) + "/examples/channel", "channel.prj"};
const source nutrient = {std::string(TORVA_SOURCE_DIR) + "/examples/small_nutrient",
                         "nutrient.prj"};
const source contaminant = {std::string(TORVA_SOURCE_DIR) + "/examples/small_contaminant",
                            "contam.prj"};
const source boundary = {std::string(TORVA_SOURCE_DIR) + "/tests/cases/boundary_plane",
                         "boundary_plane.prj"};

struct refusal {
  const char* what;
  source from;
  std::vector<std::string> drop;    // cards whose lines leave the project (matched whole word)
  std::string add;                  // lines added at the project's end
  std::function<void()> edit;       // edits of the copy's files beside the project's cards
  std::vector<std::string> said;    // texts the console must hold
  std::vector<std::string> unsaid;  // texts it must not hold
};

// An edit that writes `text` over the file `name`.
std::function<void()> write(const std::string& name, const std::string& text) {
  return [=] { write_file(name, text); };
}

// An edit that replaces `from` by `to` in the file `name`, where it must be.
std::function<void()> replace(const std::string& name, const std::string& from,
                              const std::string& to) {
  return [=] {
    std::string text = read_file(name);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << name << ": " << from;
    write_file(name, text.replace(at, from.size(), to));
  };
}

// An edit that keeps the first `count` lines of the file `name`, or drops its first line when
// `count` is -1, or puts a blank before line `count` when `shift` is set.
std::function<void()> lines(const std::string& name, int count, bool shift = false) {
  return [=] {
    std::istringstream in(read_file(name));
    std::string text;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      if (count == -1 && number == 1) continue;
      if (!shift && count >= 0 && number > count) break;
      text += (shift && number == count ? " " : "") + line + "\n";
    }
    write_file(name, text);
  };
}

// Every file of the folder (and of its sub-folders) with its content.
std::map<std::string, std::string> folder_listing(const std::string& folder);

// The project's text without the lines of the cards in `drop`, and `add` after it.
std::string edited_project(const std::string& text, const std::vector<std::string>& drop,
                           const std::string& add) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    bool dropped = false;
    for (const std::string& card : drop) dropped = dropped || first == card;
    if (!dropped) out += line + "\n";
  }
  return out + add;
}

// Copies the case, edits it as the row says and runs it: the run must stop at start-up, without
// a fault, having said what the row says.
command_result run_refused(const refusal& r) {
  if (!r.from.folder.empty()) copy_folder_files(r.from.folder);
  if (r.edit) r.edit();
  if (std::filesystem::is_regular_file(r.from.project))
    write_file(r.from.project,
               edited_project(read_file(r.from.project), r.drop, "NUM_THREADS 1\n" + r.add));
  // A run refused at start-up makes, empties or changes no file of its folder.
  const std::string folder = std::filesystem::current_path().string();
  const std::map<std::string, std::string> before = folder_listing(folder);
  const command_result run = run_command(torva_exe(), {r.from.project});
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  for (const std::string& text : r.said) EXPECT_TRUE(contains(run.out, text)) << run.out;
  for (const std::string& text : r.unsaid) EXPECT_FALSE(contains(run.out, text)) << run.out;
  EXPECT_EQ(folder_listing(folder), before) << run.out;
  return run;
}

// Every file of the folder (and of its sub-folders) with its content.
std::map<std::string, std::string> folder_listing(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    files[std::filesystem::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? read_file(entry.path().string()) : std::string("(folder)");
  return files;
}

TEST(RefusalCases, ARunRefusedAtStartUpNamesItsCause) {
  const std::string no_file =
      " names no file: the project leaves it out or gives it no file "
      "name, and ";
  const refusal rows[] = {
      // The project file itself.
      {"a first line without the header",
       small,
       {"TORVAPROJECT"},
       "",
       nullptr,
       {"File Does not Appear to be a Valid TORVA/BRENLO Project file\n",
        "Error: the project file small.prj begins with the line \"# A small hand-made "
        "watershed: 10 rows by 12 columns of 30 m...\"; a project's first line "
        "is TORVAPROJECT (or BRENLOPROJECT) alone, in capitals.\n"},
       {"finished reading project file"}},
      {"a header in lower case",
       small,
       {},
       "",
       replace("small.prj", "TORVAPROJECT\n", "torvaproject\n"),
       {"Error: the project file small.prj begins with the line \"torvaproject\"; a project's "
        "first line is TORVAPROJECT"},
       {"finished reading project file"}},
      {"a folder as the project",
       {small.folder, "plan.prj"},
       {},
       "",
       [] {
         std::filesystem::remove("plan.prj");
         std::filesystem::create_directory("plan.prj");
       },
       {"Error: the input plan.prj is a folder, not a regular file; inputs are read from files.\n"},
       {"finished reading project file"}},
      {"a binary file as the project",
       small,
       {},
       "",
       write("small.prj", std::string("\x7f"
                                      "ELF\x02\x01\x01",
                                      7) +
                              std::string(3, '\0') + "x\n"),
       {"Error: the project file small.prj begins with the line \"\\x7FELF\\x02\\x01\\x01\\x00"
        "\\x00\\x00x\"; a project's first line is TORVAPROJECT"},
       {"finished reading project file"}},
      // The clock and the outlet.
      {"a time step too short to take",
       small,
       {"TIMESTEP"},
       "TIMESTEP 0.0005\n",
       nullptr,
       {"TIMESTEP 0.0005 is outside its range; it takes a number above 0.001 s and at most "
        "86400 s.\n"},
       {}},
      {"an outlet slope too small to route",
       small,
       {"OUTSLOPE"},
       "OUTSLOPE 3e-11\n",
       nullptr,
       {"Error: Outlet slope not specified.\nError: the OUTSLOPE card gives 3e-11; the outlet "
        "slope must be from 1e-09 to 1000.\n"},
       {}},
      // Files every run needs, or its cards call for, that no card names.
      {"no SUMMARY card",
       small,
       {"SUMMARY"},
       "",
       nullptr,
       {"Error: Unable to open output summary file.\n  (File: )\n",
        "Error: the SUMMARY card" + no_file + "every run needs it.\n"},
       {}},
      {"no OUT_HYD_LOCATION card for the locations of IN_HYD_LOCATION",
       channel,
       {"OUT_HYD_LOCATION"},
       "",
       nullptr,
       {"Error: Can't open hydrograph location output file: out hydrograph file\n",
        "Error: no OUT_HYD_LOCATION card names the output file of the locations that "
        "IN_HYD_LOCATION channel_hyd_locations.txt gives: the card is left out or has no file "
        "name.\n"},
       {}},
      {"a ROUGHNESS card without its file name",
       small,
       {"MANNING_N"},
       "ROUGHNESS\n",
       nullptr,
       {"Error: Unable to open Manning roughness file.\n  (File: )\n",
        "Error: the ROUGHNESS card" + no_file + "this run needs it.\n"},
       {}},
      {"an AQUIFER_BOTTOM card without its file name",
       strip,
       {"AQUIFER_BOTTOM"},
       "AQUIFER_BOTTOM\n",
       nullptr,
       {"Error: Unable to open aquifer bottom file.\n  (File: )\n",
        "Error: the AQUIFER_BOTTOM card" + no_file + "this run needs it.\n"},
       {}},
      {"a PORE_INDEX card without its file name",
       small,
       {},
       "INF_REDIST\nPORE_INDEX\n",
       nullptr,
       {"Error: Unable to open pore dist. index file.\n  (File: )\n",
        "Error: the PORE_INDEX card" + no_file + "this run needs it.\n"},
       {}},
      {"neither GW_BOUNDFILE nor a GROUNDWATER_BOUNDARY table",
       strip,
       {"GW_BOUNDFILE"},
       "",
       nullptr,
       {"Error: Unable to open groundwater boundary file.\n  (File: )\n",
        "Error: the groundwater needs the type of every boundary cell: give its map with the "
        "GW_BOUNDFILE card or a GROUNDWATER_BOUNDARY table in the mapping-table file; the project "
        "gives neither.\n"},
       {}},
      // A map header's count beyond an int, named as written.
      {"a map header of more rows than an int counts",
       strip,
       {},
       "",
       replace("gs_bottom.asc", "rows: 3\n", "rows: 40000000000\n"),
       {"Error: header line 5 of map gs_bottom.asc gives the rows \"40000000000\"; it takes a "
        "whole number from 1 to 2147483647.\n"},
       {"rows and 11 columns"}},
      // Uniform rain that does not fall.
      {"RAIN_DURATION without a value",
       small,
       {"RAIN_DURATION"},
       "RAIN_DURATION\n",
       nullptr,
       {"You have not specified a precipitation card in your project file.",
        "Error: uniform rainfall (PRECIP_UNIF, or no precipitation card) falls at RAIN_INTENSITY "
        "25 mm/h for RAIN_DURATION 0 minutes; both must be above 0 (a card left out or given "
        "without a value counts 0).\n"},
       {}},
      {"RAIN_INTENSITY 0",
       small,
       {"RAIN_INTENSITY"},
       "RAIN_INTENSITY 0\n",
       nullptr,
       {"falls at RAIN_INTENSITY 0 mm/h for RAIN_DURATION 30 minutes; both must be above 0"},
       {}},
      // A card refused as it is read is the one error said.
      {"SOIL_MOIST_DEPTH below 0 and no TOP_LAYER_DEPTH",
       small,
       {},
       "SOIL_MOIST_DEPTH -2.5\n",
       nullptr,
       {"SOIL_MOIST_DEPTH -2.5 is outside its range; it takes a number above 0 m and at most "
        "100 m.\n"},
       {"TOP_LAYER_DEPTH", "finished reading project file"}},
      // The Richards column's table form.
      {"no RICHARDS_C_OPTION for the Richards soil table",
       column,
       {"RICHARDS_C_OPTION"},
       "",
       nullptr,
       {"Error: the soil table rc_table.txt is read in the form that RICHARDS_C_OPTION names, and "
        "the project gives no RICHARDS_C_OPTION card. Give RICHARDS_C_OPTION havercamp for rows "
        "of 12 values a layer (saturated hydraulic conductivity, porosity, residual moisture, "
        "initial moisture, wilting point, field capacity, thickness, Havercamp alpha, Havercamp "
        "beta, Havercamp A, Havercamp B, node thickness) or RICHARDS_C_OPTION brooks for rows of "
        "10 ("},
       {"has form 0"}},
      // A choice of words.
      {"an OVERTYPE word that names no scheme",
       small,
       {"OVERTYPE"},
       "OVERTYPE kinematic\n",
       nullptr,
       {"OVERTYPE \"kinematic\" is not one of its words; it takes the word explicit, ade or "
        "ade-pc, or a whole number from 1 to 3.\n"},
       {}},
      // Network files.
      {"more than 20 links upstream of a link",
       channel,
       {},
       "",
       // Link 3 of the example takes 2 upstream links; 23 are more than a link may take.
       replace("channel.chn", "CONNECT 3 0 2 1 2", "CONNECT 3 0 23 1 2"),
       {"Whoa there pardner!",
        "Error: line 14 of the channel input file channel.chn: CONNECT gives link 3 23 upstream "
        "links; a link takes at most 20.\n"},
       {}},
      {"PIPECELLS not above 0 for a leaky tile drain",
       {"", "tile.prj"},
       {},
       "",
       [] {
         torva_test::write_tile_strip("10");
         write_file("tiles.slk",
                    "Tile drain under the middle cell\nCONNECT 1 1 2\n"
                    "SJUNC 1 20.0 5.9 0.0 888 1 2 0 0\nSJUNC 2 20.0 6.0 1.0 0 1 2 0 0\n"
                    "SLINK 1 1\nNODE 1 20.0 5.95 0 0 1 2 0 0\nNODE 2 20.0 6.0 0 0 1 2 0 0\n"
                    "PIPE 1 1 0.1 0 0.001 0.012 50 36.0 20.0\n");
         write_file("tiles.gpi",
                    "GRIDPIPEFILE\nPIPECELLS -3\nCELLIJ 1 2\nNUMPIPES 1\n"
                    "SPIPE 1 1 1.0\n");
         write_file("tile.prj", torva_test::tile_strip_project(120.0, 600, 60, 0.01));
       },
       {"must be greater than 0.  File format error, program terminating\n"
        "Error: line 2 of the grid-pipe file tiles.gpi: PIPECELLS gives \"-3\"; it takes a "
        "whole number above 0.\n"},
       {}},
  };
  for (const refusal& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    run_refused(r);
  }
}

// The refusals that once named no file, no line or the wrong cause, or came after outputs were
// written or with progress lines after them: each stops at start-up, names the card or file, the
// line and the value, and nothing but the run's time follows its message.
TEST(RefusalCases, TheLeastClearRefusalsNameTheirCardOrFileLineAndValue) {
  const std::string threads = " is outside its range; it takes a whole number from 1 to 256.\n";
  const std::string frame_folder =
      "names a file, not a folder: under MAP_TYPE 0 the frames of a map are written into the "
      "folder its card names.\n";
  const std::string header_cards =
      ": its first cards are ALPHA, BETA, THETA, LINKS and MAXNODES.\n";
  const refusal rows[] = {
      // The thread count.
      {"NUM_THREADS 0",
       small,
       {},
       "NUM_THREADS 0\n",
       nullptr,
       {"Error: unable to set the thread level to 0.\n",
        "of the project file small.prj: NUM_THREADS 0" + threads},
       {"finished reading project file"}},
      {"NUM_THREADS -1",
       small,
       {},
       "NUM_THREADS -1\n",
       nullptr,
       {"Error: unable to set the thread level to -1.\n",
        "of the project file small.prj: NUM_THREADS -1" + threads},
       {}},
      {"NUM_THREADS without a value",
       small,
       {},
       "NUM_THREADS\n",
       nullptr,
       {"Error: unable to set the thread level to 0.\n",
        "of the project file small.prj: NUM_THREADS gives no value; it takes a whole number from "
        "1 to 256.\n"},
       {}},
      {"NUM_THREADS 1e3",
       small,
       {},
       "NUM_THREADS 1e3\n",
       nullptr,
       {"of the project file small.prj: NUM_THREADS 1e3" + threads},
       {"Setting the thread level to 1000"}},
      // A map card without its file, and a frame folder that is a file.
      {"SNOW_SWE_FILE without its file name",
       small,
       {},
       "SNOW_SWE_FILE\n",
       nullptr,
       {"of the project file small.prj: SNOW_SWE_FILE gives no file name; it names the map's "
        "dataset file (under MAP_TYPE 0 the folder of its frames).\n"},
       {"finished reading project file", "Can't open output file"}},
      {"DEPTH without its folder under MAP_TYPE 0",
       small,
       {"MAP_TYPE", "DEPTH"},
       "MAP_TYPE 0\nDEPTH\n",
       nullptr,
       {"of the project file small.prj: DEPTH gives no file name"},
       {"finished reading project file"}},
      {"DEPTH naming a file under MAP_TYPE 0",
       small,
       {"MAP_TYPE", "DEPTH"},
       "MAP_TYPE 0\nDEPTH notes.txt\n",
       write("notes.txt", "the modeller's notes\n"),
       {"Error: DEPTH notes.txt " + frame_folder},
       {"opening file"}},
      // The channel file cut short.
      {"a channel file cut after its comments",
       channel,
       {},
       "",
       lines("channel.chn", 6),
       {"Premature end-of-file in the channel input file.\n",
        "Error: the channel input file channel.chn ends at line 6 without its ALPHA card" +
            header_cards},
       {}},
      {"a channel file cut before its LINKS card",
       channel,
       {},
       "",
       lines("channel.chn", 9),
       {"Premature end-of-file in the channel input file.\n",
        "Error: the channel input file channel.chn ends at line 9 without its LINKS card" +
            header_cards},
       {}},
      {"a channel file cut after its second CONNECT card",
       channel,
       {},
       "",
       lines("channel.chn", 13),
       {"Your channel input file contains 3 links, and 2 CONNECT cards\n",
        "Error: the channel input file channel.chn (13 lines) gives LINKS 3 and 2 CONNECT cards: "
        "every link has one, after the five first cards.\n"},
       {}},
      // The aquatic environment of the nutrients.
      {"an aquatic environment id of 0",
       nutrient,
       {},
       "",
       replace("aquatic_env.txt", "\n1\nDEFAULT", "\n0\nDEFAULT"),
       {"Error: line 6 of the aquatic environment file aquatic_env.txt: the environment id \"0\" "
        "is not a whole number of at least 1.\n"},
       {"Allocating memory"}},
      {"an emptied aquatic environment index map",
       nutrient,
       {},
       "",
       write("nutrient_soil.idx", ""),
       {"Unexpected end of file in file: nutrient_soil.idx\n"
        "Error: the map nutrient_soil.idx is empty: a map begins with six header lines"},
       {"Allocating memory"}},
      // The contaminant table.
      {"an emptied contaminant table",
       contaminant,
       {},
       "",
       write("contam.cmt", ""),
       {"Error: The number of contaminants is not a positive value.\n",
        "Error: the mapping table file contam.cmt is empty.\n"},
       {"holds no CONTAMINANT_TRANSPORT table"}},
      {"a contaminant table without its first line",
       contaminant,
       {},
       "",
       lines("contam.cmt", -1),
       {"Error: The number of contaminants is not a positive value.\n",
        "Error: the mapping table file contam.cmt does not begin with TORVA_INDEX_MAP_TABLES.\n"},
       {"holds no CONTAMINANT_TRANSPORT table"}},
      // The boundary table with a line moved off its first column.
      {"a boundary table's index-map line shifted one column",
       boundary,
       {},
       "",
       lines("bdy_boundary.cmt", 2, true),
       {"OVERLAND_BOUNDARY table was not found...\n",
        "Error: line 2 of the mapping table file bdy_boundary.cmt reads \" INDEX_MAP bdy_edges.idx "
        "Plane edges\": the keyword INDEX_MAP is read only from the line's first column, and this "
        "line begins with a blank.\n"},
       {}},
      {"a boundary table's keyword line shifted one column",
       boundary,
       {},
       "",
       lines("bdy_boundary.cmt", 3, true),
       {"OVERLAND_BOUNDARY table was not found...\n",
        "Error: line 3 of the mapping table file bdy_boundary.cmt reads \" OVERLAND_BOUNDARY"},
       {}},
      // A map card's file that cannot be opened: the card and the file, not the model's own name.
      {"CAPILLARY naming no file there is",
       small,
       {"CAPILLARY"},
       "CAPILLARY cap_v2.asc\n",
       nullptr,
       {"Error: Unable to open Hc file.\n",
        "Error: the CAPILLARY card names the file cap_v2.asc, which cannot be opened to read.\n"},
       {}},
      {"a DEPTH dataset in no folder there is",
       small,
       {"DEPTH"},
       "DEPTH no_folder/depth.dat\n",
       nullptr,
       {"Error: Can't open output file: no_folder/depth.dat\n",
        "Error: the DEPTH card names the map dataset file no_folder/depth.dat, which cannot be "
        "opened to write.\n"},
       {}},
  };
  for (const refusal& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    const command_result run = run_refused(r);
    // Nothing but the run's time comes after the refusal's last line.
    const std::string& last = r.said.back();
    const std::size_t at = run.out.find(last);
    if (at == std::string::npos) continue;  // run_refused has said it is missing
    // The rest of the line the text ends in belongs to the refusal.
    const std::size_t end = last.back() == '\n' ? at + last.size() : run.out.find('\n', at);
    std::istringstream after(end == std::string::npos ? "" : run.out.substr(end));
    for (std::string line; std::getline(after, line);)
      EXPECT_TRUE(line.find_first_not_of(' ') == std::string::npos ||
                  line.find("Run time:") != std::string::npos || line.rfind("Error: ", 0) == 0 ||
                  line.rfind("  ", 0) == 0)
          << line << "\n"
          << run.out;
  }
}

TEST(RefusalCases, ARunRefusedAtStartUpLeavesItsFolderAsItFoundIt) {
  // The groundwater strip writing well levels, its outputs there from an earlier run.
  const std::string earlier = "written by an earlier run\n";
  const std::vector<std::pair<std::string, std::string>> outputs = {
      {"gs_summary.out", earlier}, {"gs_outlet.out", earlier}, {"gs_wells.out", earlier}};
  const std::string wells = "GW_WELL_LEVEL gs_wells.out\nOUT_WELL_LOCATION gs_wells.txt\n";
  const std::string rows_too_many =
      "north: 1150.0\nsouth: 1000.0\neast: 1050.0\nwest: 500.0\nrows: 5000000000\ncols: 11\n";
  struct refused {
    const char* what;
    std::vector<std::string> drop;
    std::string add;
    std::vector<std::pair<std::string, std::string>> files;
    const char* said;
  };
  const refused rows[] = {
      {"the summary named like an input",
       {"SUMMARY"},
       "SUMMARY gs_head.asc\n" + wells,
       {{"gs_wells.txt", "1\n2 5\n"}},
       "names the same file as"},
      {"a map read after the outputs opened",
       {},
       wells,
       {{"gs_wells.txt", "1\n2 5\n"}, {"gs_bottom.asc", rows_too_many}},
       "gives the rows \"5000000000\""},
      {"the well list refused after the well levels opened",
       {},
       wells,
       {{"gs_wells.txt", "0\n"}},
       "the first line must hold the number of wells"},
  };
  for (const refused& r : rows) {
    SCOPED_TRACE(r.what);
    temp_dir dir;
    copy_folder_files(strip.folder);
    write_file(strip.project,
               edited_project(read_file(strip.project), r.drop, "NUM_THREADS 1\n" + r.add));
    for (const auto& [name, text] : r.files) write_file(name, text);
    for (const auto& [name, text] : outputs) write_file(name, text);
    const std::map<std::string, std::string> before = folder_listing(dir.path());
    const command_result run = run_command(torva_exe(), {strip.project});
    EXPECT_NE(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(faulted(run)) << run.err;
    EXPECT_TRUE(contains(run.out, r.said)) << run.out;
    EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
    EXPECT_EQ(folder_listing(dir.path()), before) << run.out;
  }

  // The same strip with its well list whole runs, and writes every output afresh.
  temp_dir dir;
  copy_folder_files(strip.folder);
  write_file(strip.project, read_file(strip.project) + "NUM_THREADS 1\n" + wells);
  write_file("gs_wells.txt", "1\n2 5\n");
  for (const auto& [name, text] : outputs) write_file(name, text);
  const command_result run = run_command(torva_exe(), {strip.project});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const auto& [name, text] : outputs) {
    EXPECT_FALSE(contains(read_file(name), earlier)) << name;
    EXPECT_GT(read_file(name).size(), 0u) << name;
  }
  EXPECT_EQ(read_file("out_time.out").rfind("total time (s): ", 0), 0u);
}

// A groundwater run without GW_BOUNDFILE takes its boundary types from the GROUNDWATER_BOUNDARY
// table of its mapping-table file: the strip with the table (ids of the boundary map's own types,
// each giving its own type) runs to the same heads as with the map.
TEST(RefusalCases, TheGroundwaterBoundaryTableStandsInForTheBoundaryMap) {
  std::string heads[2];
  for (int with_table = 0; with_table < 2; ++with_table) {
    SCOPED_TRACE(with_table);
    temp_dir dir;
    copy_folder_files(strip.folder);
    std::string project = read_file(strip.project) + "NUM_THREADS 1\n";
    if (with_table == 1) {
      char rows[2][128];
      snprintf(rows[0], sizeof rows[0], "%6d %-80s%d\n", 1, "active", 1);
      snprintf(rows[1], sizeof rows[1], "%6d %-80s%d\n", 2, "fixed head", 2);
      write_file("gs_table.cmt", std::string("TORVA_INDEX_MAP_TABLES\nINDEX_MAP gs_bound.asc "
                                             "Aquifer\nGROUNDWATER_BOUNDARY Aquifer\nNUM_IDS 2\n"
                                             "ID    DESCRIPTION   VALUES\n") +
                                     rows[0] + rows[1]);
      project = edited_project(project, {"GW_BOUNDFILE"}, "MAPPING_TABLE gs_table.cmt\n");
    }
    write_file(strip.project, project);
    const command_result run = run_command(torva_exe(), {strip.project});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    if (with_table == 1) {
      EXPECT_TRUE(contains(run.out, "reading the groundwater boundary file from the mapping table"))
          << run.out;
    }
    heads[with_table] = read_file("hotstart_file");
  }
  EXPECT_FALSE(heads[0].empty());
  EXPECT_EQ(heads[1], heads[0]);
}

}  // namespace refusal_cases
