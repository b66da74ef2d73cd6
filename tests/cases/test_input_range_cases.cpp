// Every quantity of the input ranges table, given just outside its range in an example of the
// input file reference (or in an example watershed of examples/), stops the run at start-up:
// the torva executable exits nonzero, names the file, the row and column (the cell, the line)
// and the value, and makes no output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/input_ranges.h"
#include "support/constituent_checks.h"
#include "support/doc_examples.h"
#include "support/groundwater_case_files.h"
#include "support/table_fixtures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using torva_test::command_result;
using torva_test::contains;
using torva_test::faulted;
using torva_test::run_command;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

namespace {

// One change to an example's file: in line `line` (from 1), `from` becomes `to`; with line 0,
// `to` is added at the end of the file (a new file when the example has none of that name).
struct range_edit {
  // Name of the file in the example's set of files. An edit that names a file the example lacks
  // starts from an empty text, so a line-0 edit creates that file whole.
  std::string file;
  // Counted from 1 in the file as the earlier edits of the same case have left it. 0 means
  // "append", and then `from` is ignored.
  int line;
  std::string from;
  std::string to;
};

// One refusal to check: the table entry it covers, the example it starts from, the edits that push
// one value out of range, and the console texts the refusal must hold. Several cases may share one
// entry, as the four hotstart-depth cases do. The final test only needs each entry held once.
struct range_case {
  // Compared by address with the entries of input_range_table() in the final check. It must
  // therefore point into that table, not at a copy.
  const input_range* range;  // the quantity given outside its range
  // A name that begins "examples/" is read from the source tree; any other name must be a key of
  // input_reference_examples().
  std::string folder;        // the example of docs/INPUTS.md, or a folder "examples/<name>"
  std::vector<range_edit> edits;
  // Each text is only looked for inside the console output, so a fragment such as a message's
  // tail, or a message without its "Error: " start, is enough.
  std::vector<std::string> expected;  // texts of the refusal on the console
};

// A 3 by 3 map of the grid example holding `fill` in every cell but row 1, column 2.
std::string range_map_with(const std::string& fill, const std::string& value) {
  // One full row of `fill` values, used for rows 2 and 3. The header spans 90 m each way over 3
  // rows and 3 columns, so cells are 30 m. For example, fill "0" and value "1" give the rows "0 1
  // 0", "0 0 0", "0 0 0". The odd value is thus cell 2, which is why the refusals name "cell 2
  // (row 1, column 2)".
  const std::string row = fill + " " + fill + " " + fill + "\n";
  return "north: 1090.0\nsouth: 1000.0\neast: 590.0\nwest: 500.0\nrows: 3\ncols: 3\n" + fill + " " +
         value + " " + fill + "\n" + row + row;
}

std::string apply_edit(const std::string& text, const range_edit& e) {
  if (e.line == 0) return text + e.to;
  std::istringstream in(text);
  std::ostringstream out;
  std::string line;
  // `n` counts the lines of the input text. An edit whose line lies past the last line leaves the
  // text as it was.
  for (int n = 1; std::getline(in, line); ++n) {
    if (n == e.line) {
      const std::size_t at = line.find(e.from);
      // A missing `from` fails the test but does not stop it. The line then stays as it was, and
      // the run goes on with the unedited value.
      EXPECT_NE(at, std::string::npos) << e.file << " line " << n << " holds no " << e.from;
      // Replaces `from.size()` characters at the match, so `to` may be longer or shorter than
      // `from`.
      if (at != std::string::npos) line.replace(at, e.from.size(), e.to);
    }
    // Every line is written back, edited or not, so the file keeps its line count apart from the
    // lines `to` itself adds.
    out << line << "\n";
  }
  // The rebuilt text; every line of it ends in "\n".
  return out.str();
}

// Runs the example with its edits; returns the run, and in `made` the files the run left in the
// folder that were not its inputs.
command_result run_range_case(const range_case& rc, std::set<std::string>& made) {
  // Built on the first call and shared by every later case in the process, so the reference
  // examples are collected only once.
  static const std::map<std::string, torva_test::doc_example> examples =
      torva_test::input_reference_examples();
  // Kept ordered by name. Later this order decides which project file is picked when there are
  // several.
  std::map<std::string, std::string> files;
  // A prefix test: rfind anchored at position 0 matches only at the start of the name.
  if (rc.folder.rfind("examples/", 0) == 0) {
    const fs::path from = fs::path(TORVA_SOURCE_DIR) / rc.folder;
    EXPECT_TRUE(fs::is_directory(from)) << from;
    // A missing folder has already failed the test through the EXPECT above. A default-constructed
    // result is returned, and no run takes place.
    if (!fs::is_directory(from)) return {};
    // Only regular files directly in the folder are copied; subfolders and their contents are left
    // behind.
    for (const fs::directory_entry& e : fs::directory_iterator(from))
      if (e.is_regular_file())
        files[e.path().filename().string()] = torva_test::read_file(e.path().string());
  } else {
    const auto found = examples.find(rc.folder);
    EXPECT_NE(found, examples.end()) << rc.folder;
    if (found == examples.end()) return {};
    // A copy of the example's files, so the shared map stays unedited for the next case.
    files = found->second.files;
  }
  for (const range_edit& e : rc.edits) files[e.file] = apply_edit(files[e.file], e);
  // The folder for this one run. It belongs to this call and ends with it, after the made files
  // have been listed.
  temp_dir dir;
  std::string project;
  // Every file, edited or new, is written into the run's folder before anything runs.
  for (const auto& [name, content] : files) {
    write_file(dir.file(name), content);
    // The last ".prj" name in name order becomes the project. A name must be longer than the
    // suffix alone. With no project file the empty name is passed on as it stands.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".prj") == 0) project = name;
  }
  // Only the project's name is passed, as in the other run helpers. The project's cards name the
  // other inputs by their bare names.
  const command_result run = run_command(torva_exe(), {project});
  // Cleared first, so the caller's set holds only this run's files, even when the set is reused
  // between cases.
  made.clear();
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
    if (files.count(e.path().filename().string()) == 0) made.insert(e.path().filename().string());
  return run;
}

// Checks one refusal. The run must end with a nonzero status and must not have faulted; a crash
// also exits nonzero, so it is checked on its own. Every expected text must appear. The run must
// stop before the time loop prints "Running....". The folder must end with no file beyond the
// inputs.
void expect_range_refused(const range_case& rc) {
  // Labels each failure with the example and the quantity, since one test runs many cases in a
  // loop.
  SCOPED_TRACE(rc.folder + ": " + rc.range->quantity + " (" + rc.range->where + ")");
  std::set<std::string> made;
  // `made` is filled by the run from what is left in the run's folder.
  const command_result run = run_range_case(rc, made);
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  for (const std::string& text : rc.expected) EXPECT_TRUE(contains(run.out, text)) << run.out;
  EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  // Joins the made file names into one line for the failure message.
  std::string listed;
  for (const std::string& f : made) listed += f + " ";
  EXPECT_TRUE(made.empty()) << "the refused run made " << listed;
}

// The channel network and its lakes: the channel example of docs/INPUTS.md (its file
// channel.chn, its grid-stream file and the hotstart example's channel hotstart) and the lake
// example (examples/lake: a lake, a round culvert and a break-point link).
std::vector<range_case> channel_range_cases() {
  // The channel example's input file, which most cases of this group edit.
  const std::string chn = "channel.chn";
  // A folder of the source tree, read whole by run_range_case rather than taken from the reference
  // examples.
  const std::string lake = "examples/lake";
  // The card `card` added to the culvert's block of the lake example, after its ROUGH_COEFF.
  auto culvert_card = [&](const std::string& card) {
    return range_edit{"lake.chn", 72, "ROUGH_COEFF 0.015", "ROUGH_COEFF 0.015\n" + card};
  };
  // The line in each expected refusal is the line after the edits, so cases that append a card
  // name the line below the one edited.
  return {
      {&chan_bed_elevation_range,
       "channel",
       {{chn, 18, "ELEV 100.25", "ELEV 10000.5"}},
       {"Error: the ELEV card on line 18 of the channel input file channel.chn gives 10000.5: a "
        "bed elevation lies between -1000 and 10000 m."}},
      {&chan_node_spacing_range,
       "channel",
       {{chn, 13, "DX 30.0", "DX 100000.5"}},
       {"Error: the DX card on line 13 of the channel input file channel.chn gives 100000.5, "
        "outside the range of the channel node length, 0 to 100000 m."}},
      {&chan_mannings_n_range,
       "channel",
       {{chn, 15, "MANNINGS_N 0.035", "MANNINGS_N 1.05"}},
       {"Error: the MANNINGS_N card on line 15 of the channel input file channel.chn gives 1.05, "
        "outside the range of the channel Manning n, 1e-08 to 1."}},
      {&chan_bottom_width_range,
       "channel",
       {{chn, 20, "BOTTOM_WIDTH 1.0", "BOTTOM_WIDTH 5000.5"}},
       {"Error: the BOTTOM_WIDTH card on line 20 of the channel input file channel.chn gives "
        "5000.5, outside the range of the channel bottom width, 0 to 5000 m."}},
      {&chan_bankfull_depth_range,
       "channel",
       {{chn, 21, "SIDE_SLOPE 1.0", "SIDE_SLOPE 1.0\nBANKFULL_DEPTH 500.5"}},
       {"Error: the BANKFULL_DEPTH card on line 22 of the channel input file channel.chn gives "
        "500.5, outside the range of the channel bankfull depth, 0 to 500 m."}},
      {&chan_side_slope_range,
       "channel",
       {{chn, 21, "SIDE_SLOPE 1.0", "SIDE_SLOPE 10000.5"}},
       {"Error: the SIDE_SLOPE card on line 21 of the channel input file channel.chn gives "
        "10000.5, outside the range of the channel side slope (horizontal per vertical), 0 to "
        "10000."}},
      {&chan_erodible_depth_range,
       "channel",
       {{chn, 21, "SIDE_SLOPE 1.0", "SIDE_SLOPE 1.0\nMAX_EROSION 1000.5"}},
       {"Error: the MAX_EROSION card on line 22 of the channel input file channel.chn gives "
        "1000.5, outside the range of the channel erodible depth, 0 to 1000 m."}},
      {&chan_station_range,
       lake,
       {{"lake.chn", 88, "X1 7.0 0.1", "X1 100000.5 0.1"}},
       {"Error: the X1 card on line 88 of the channel input file lake.chn gives 100000.5, outside "
        "the range of the break-point station, -100000 to 100000 m."}},
      {&chan_section_elevation_range,
       lake,
       {{"lake.chn", 88, "X1 7.0 0.1", "X1 7.0 -1000.5"}},
       {"Error: the X1 card on line 88 of the channel input file lake.chn gives -1000.5, outside "
        "the range of the break-point elevation, -1000 to 10000 m."}},
      {&chan_node_position_range,
       "channel",
       {{chn, 17, "X_Y 545.0 1090.0", "X_Y 545.0 1e9"}},
       {"Error: the X_Y card on line 17 of the channel input file channel.chn gives 1000000000, "
        "outside the range of the channel node coordinate, -100000000 to 100000000 m."}},
      {&chan_bed_conductivity_range,
       "channel",
       {{chn, 15, "MANNINGS_N 0.035", "MANNINGS_N 0.035\nGW_BED_CONDUCTIVITY 3600.5"}},
       {"Error: the GW_BED_CONDUCTIVITY card on line 16 of the channel input file channel.chn "
        "gives 3600.5, outside the range of the channel bed hydraulic conductivity, 0 to 3600 "
        "m/h."}},
      {&chan_bed_thickness_range,
       "channel",
       {{chn, 15, "MANNINGS_N 0.035", "MANNINGS_N 0.035\nGW_BED_THICKNESS -0.5"}},
       {"Error: the GW_BED_THICKNESS card on line 16 of the channel input file channel.chn gives "
        "-0.5, outside the range of the channel bed thickness, 0 to 1000 m."}},
      {&structure_elevation_range,
       lake,
       {{"lake.chn", 70, "DOWNINVERT 102.40", "DOWNINVERT -1000.5"}},
       {"Error: the DOWNINVERT card on line 70 of the channel input file lake.chn gives -1000.5, "
        "outside the range of the structure invert or crest elevation, -1000 to 10000 m."}},
      {&structure_coefficient_range,
       lake,
       {{"lake.chn", 73, "INLET_DISCH_COEFF 0.6", "INLET_DISCH_COEFF 100.5"}},
       {"Error: the INLET_DISCH_COEFF card on line 73 of the channel input file lake.chn gives "
        "100.5, outside the range of the structure discharge coefficient, 0 to 100."}},
      {&structure_slope_range,
       lake,
       {culvert_card("SLOPE 1.05")},
       {"Error: the SLOPE card on line 73 of the channel input file lake.chn gives 1.05, outside "
        "the range of the culvert barrel slope, -1 to 1."}},
      {&structure_length_range,
       lake,
       {{"lake.chn", 68, "LENGTH 30.0", "LENGTH 10000.5"}},
       {"Error: the LENGTH card on line 68 of the channel input file lake.chn gives 10000.5, "
        "outside the range of the structure length, 0 to 10000 m."}},
      {&structure_size_range,
       lake,
       {{"lake.chn", 71, "DIAMETER 0.3", "DIAMETER 100.5"}},
       {"Error: the DIAMETER card on line 71 of the channel input file lake.chn gives 100.5, "
        "outside the range of the structure opening size, 0 to 100 m."}},
      {&structure_roughness_range,
       lake,
       {{"lake.chn", 72, "ROUGH_COEFF 0.015", "ROUGH_COEFF 1.05"}},
       {"Error: the ROUGH_COEFF card on line 72 of the channel input file lake.chn gives 1.05, "
        "outside the range of the culvert Manning n, 0 to 1."}},
      {&structure_crest_slope_range,
       lake,
       {culvert_card("STEEP_SLOPE -0.5")},
       {"Error: the STEEP_SLOPE card on line 73 of the channel input file lake.chn gives -0.5, "
        "outside the range of the sag weir crest slope, 0 to 10000."}},
      {&lake_surface_range,
       lake,
       {{"lake.chn", 59, "MAXWSE 105.0", "MAXWSE 10000.5"}},
       {"Error: the MAXWSE card on line 59 of the channel input file lake.chn gives 10000.5: a "
        "water surface elevation lies between -1000 and 10000 m."}},
      {&lake_bed_thickness_range,
       lake,
       {{"lake.chn", 57, "MINWSE 103.6", "MLAKE 100000.5\nMINWSE 103.6"}},
       {"Error: the MLAKE card on line 57 of the channel input file lake.chn gives 100000.5, "
        "outside the range of the lake bed thickness, 0 to 100000 cm."}},
      {&stream_cell_share_range,
       "channel",
       {{"channel.gst", 5, "LINKNODE 1 1 1.0", "LINKNODE 1 1 1.05"}},
       {"Error: the LINKNODE card on line 5 of the grid-stream file channel.gst gives node 1 of "
        "link 1 a share of 1.05; a share of a stream cell lies between 0 and 1."}},
      {&chan_hotstart_level_range,
       "hotstart",
       {{"chan.dht", 2, "2 1 99.90", "2 1 10000.5"}},
       {"Error: line 2 of the channel hotstart file chan.dht gives link 1 node 2 the channel "
        "hotstart water surface 10000.5, outside its range, -1000 to 10000 m."}},
      {&chan_hotstart_area_range,
       "hotstart",
       {{"chan.dht", 3, "3 1 99.60", "3 1 99.60 -0.5"}},
       {"Error: line 3 of the channel hotstart file chan.dht gives link 1 node 3 the channel "
        "hotstart flow area -0.5, outside its range, 0 to 10000000 m2."}},
  };
}

// The weather example run by Penman-Monteith, its vegetation from maps of 0.3 m high grass, a
// transmission coefficient of 0.8 and a canopy resistance of 70 s/m, with a wilting point of 0.1:
// the map named `odd_file` holds `odd` in row 1, column 2.
std::vector<range_edit> penman_weather(const std::string& odd_file, const std::string& odd) {
  // A line-0 edit that writes one whole map. Only the map named `odd_file` gets `odd`, in row 1,
  // column 2; the other maps hold their fill value in all nine cells.
  const auto map = [&](const std::string& file, const std::string& fill) {
    return range_edit{file, 0, "", range_map_with(fill, file == odd_file ? odd : fill)};
  };
  return {{"weather.prj", 23, "ET_CALC_DEARDORFF",
           "ET_CALC_PENMAN\nVHEIGHT vh.asc\nTCOEFF tc.asc\nCANOPY rs.asc\nWILTING_POINT wp.asc"},
          map("vh.asc", "0.3"),
          map("tc.asc", "0.8"),
          map("rs.asc", "70"),
          map("wp.asc", "0.1")};
}

// The soil columns, the stream tables and the nutrient pools: the Richards example of
// docs/INPUTS.md (its soil table soils.txt, in Brooks and Corey rows or, turned to Havercamp
// rows, with the shape values of a sand), the nutrient example's cards and the soil pools of
// the nutrient watershed of examples/.
std::vector<range_case> soil_stream_pool_range_cases() {
  const std::string soils = "soils.txt";
  // The two values each layer row holds in Brooks and Corey form. The Havercamp edits replace
  // exactly this text in each row.
  const std::string brooks = "0.5 20";
  // The three layer rows in Havercamp form, the first with `first` for its alpha, beta, A and B.
  const auto havercamp = [&](const std::string& first) {
    return std::vector<range_edit>{{"richards.prj", 24, "brooks", "havercamp"},
                                   {soils, 4, brooks, first},
                                   {soils, 5, brooks, "36.9 3.96 1.175e6 4.74"},
                                   {soils, 6, brooks, "36.9 3.96 1.175e6 4.74"}};
  };
  const std::string at = "Error: soil id 3 of the layered soil table in soils.txt (line 4) has ";
  // Each case changes one value of the first layer row. The Havercamp cases change it through the
  // lambda above.
  return {
      {&soil_layer_thickness_range,
       "richards",
       {{soils, 4, "0.25 10 0.5", "0.25 100001 0.5"}},
       {at + "a layer 1 thickness of 100001, outside its range, above 0 to 100000 cm."}},
      {&soil_node_thickness_range,
       "richards",
       {{soils, 4, "0.5 20 1", "0.5 20 100001"}},
       {at + "a layer 1 node thickness of 100001, outside its range, above 0 to 100000 cm."}},
      {&bubbling_pressure_range,
       "richards",
       {{soils, 4, "0.5 20 1", "0.5 -100001 1"}},
       {at + "a layer 1 bubbling pressure of -100001, outside its range, -100000 to 100000 cm."}},
      {&havercamp_alpha_range,
       "richards",
       havercamp("100001 3.96 1.175e6 4.74"),
       {at + "a layer 1 Havercamp alpha of 100001, outside its range, above 0 to 100000 cm."}},
      {&havercamp_exponent_range,
       "richards",
       havercamp("36.9 3.96 1.175e6 20.5"),
       {at + "a layer 1 Havercamp B of 20.5, outside its range, above 0 to 20."}},
      {&havercamp_a_range,
       "richards",
       havercamp("36.9 3.96 2e30 4.74"),
       {at + "a layer 1 Havercamp A of 2e+30, outside its range, above 0 to 1e+30."}},
      {&nutrient_carbon_range,
       "nutrient",
       {{"nutrient.prj", 0, "", "OV_DOC_INIT 1000001\n"}},
       {"Error: the nutrient input card gives cell 1 (row 1, column 1) the Dissolved Org. Carbon "
        "dissolved organic carbon 1000001, outside its range, 0 to 1000000 g/m3."}},
      {&nutrient_carbon_fraction_range,
       "nutrient",
       {{"nutrient.prj", 0, "", "OV_DOC_FOC 1.5\n"}},
       {"Error: the nutrient input card gives cell 1 (row 1, column 1) the Dissolved Org. "
        "Carbon, Fraction Org. C. organic-carbon fraction 1.5, outside its range, 0 to 1."}},
      {&nutrient_dispersion_range,
       "nutrient",
       {{"nutrient.prj", 0, "", "OV_DISPERSION 100001\n"}},
       {"Error: the nutrient input card gives cell 1 (row 1, column 1) the Dispersion "
        "coefficient overland dispersion coefficient 100001, outside its range, 0 to 100000 "
        "m2/s."}},
      {&soil_pool_range,
       "examples/small_nutrient",
       {{"nutrient.cmt", 16, "0.5 2.0", "0.5 1.5e12"}},
       {"Error: the nutrient input nutrient.cmt gives cell 1 (row ",
        "the Organic Stable Nitrogen soil nutrient pool 1.5e+12, outside its range, 0 to 1e+12 kg "
        "per cell."}},
  };
}

// The sediment and wetland tables: the sediment example of docs/INPUTS.md (two classes, silt
// and fine sand, on one soil) and the grid example given a wetland table of one wetland, id 1,
// in row 1, column 2.
std::vector<range_case> sediment_range_cases() {
  // The sediment example's mapping table.
  const std::string cmt = "sediment.cmt";
  const std::string soil = "60 2e-5 1.0 0.5 1.0 0.6 0.4";
  const auto erosion = [&](const std::string& row) {
    return std::vector<range_edit>{{cmt, 12, soil, row}};
  };
  // The refusal all erosion cases share, with only the quantity, its value and its range told
  // apart.
  const auto erosion_refusal = [](const std::string& what, const std::string& range) {
    return std::vector<std::string>{
        "Error: row 1 (id 1) of table SOIL_EROSION_PROPS in mapping table file sediment.cmt "
        "gives the " +
        what + ", outside its range, " + range + "."};
  };
  // Adds three files' worth of edits to the grid example. A MAPPING_TABLE card goes into grid.prj.
  // wet.cmt is built from the shared table helpers with one row of `values`. wet.idx puts id 1 in
  // row 1, column 2 and 0 in the other cells.
  const auto wetland = [](const std::string& values) {
    return std::vector<range_edit>{
        {"grid.prj", 0, "", "MAPPING_TABLE wet.cmt\n"},
        {"wet.cmt", 0, "",
         torva_test::table_file_magic +
             "INDEX_MAP wet.idx Wetlands\nWETLAND_PROPERTIES Wetlands\nNUM_IDS 1\n" +
             torva_test::table_column_header + torva_test::table_row(1, values, "marsh")},
        {"wet.idx", 0, "", range_map_with("0", "1")}};
  };
  // The start every wetland refusal shares; each case appends the quantity, its value and its
  // range.
  const std::string wetland_refusal =
      "Error: row 1 (id 1) of table WETLAND_PROPERTIES in mapping table file wet.cmt gives the ";
  // Each wetland case changes one of the seven row values. The depth is the second value, the
  // conductance the fifth and the Manning n the sixth.
  return {
      {&sed_specific_gravity_range,
       "sediment",
       {{cmt, 6, "2.65 0.02 0.0", "25.5 0.02 0.0"}},
       {"Error: size class 1 of table SEDIMENTS in mapping table file sediment.cmt gives the "
        "specific gravity 25.5, outside its range, above 1 to 25."}},
      {&sed_diameter_range,
       "sediment",
       {{cmt, 7, "2.65 0.2 0.0", "2.65 1000 0.0"}},
       {"Error: size class 2 of table SEDIMENTS in mapping table file sediment.cmt gives the "
        "particle diameter 1000, outside its range, above 0 to below 1000 mm."}},
      {&sed_bound_fraction_range,
       "sediment",
       {{cmt, 6, "2.65 0.02 0.0", "2.65 0.02 1.05"}},
       {"Error: size class 1 of table SEDIMENTS in mapping table file sediment.cmt has the bound "
        "fraction 1.05; it must lie from 0 to 1"}},
      {&splash_coeff_range, "sediment", erosion("1000001 2e-5 1.0 0.5 1.0 0.6 0.4"),
       erosion_refusal("rain splash coefficient (`SPLASH_K`) 1000001", "above 0 to 1000000")},
      {&detach_coeff_range, "sediment", erosion("60 1000.5 1.0 0.5 1.0 0.6 0.4"),
       erosion_refusal("flow detachment coefficient (`DETACH_COEF`) 1000.5", "above 0 to 1000")},
      {&detach_exponent_range, "sediment", erosion("60 2e-5 100.5 0.5 1.0 0.6 0.4"),
       erosion_refusal("flow detachment exponent (`DETACH_EXP`) 100.5", "above 0 to 100")},
      {&detach_critical_range, "sediment", erosion("60 2e-5 1.0 1.5e9 1.0 0.6 0.4"),
       erosion_refusal("critical value of the flow detachment (`DETACH_CRIT`) 1500000000",
                       "0 to 1000000000")},
      {&sed_k_range, "sediment", erosion("60 2e-5 1.0 0.5 1000001 0.6 0.4"),
       erosion_refusal("transport coefficient (`SED_K`) 1000001", "0 to 1000000")},
      // The fractions sum to 1: the first alone lies outside its range.
      {&soil_class_fraction_range,
       "sediment",
       erosion("60 2e-5 1.0 0.5 1.0 1.25 -0.25"),
       {"Error: the fraction of size class 1 of id 1 in table SOIL_EROSION_PROPS of mapping "
        "table file sediment.cmt is 1.25; it must lie from 0 to 1"}},
      {&wetland_depth_range,
       "grid",
       wetland("10 100000.5 8640 400 86400 0.5 0"),
       {wetland_refusal + "vegetated layer depth 100000.5, outside its range, 0 to 100000 mm."}},
      {&wetland_conductance_range,
       "grid",
       wetland("10 200 8640 400 -1 0.5 0"),
       {wetland_refusal +
        "conductance above the layer -1, outside its range, 0 to 1000000 1/day."}},
      {&wetland_roughness_range,
       "grid",
       wetland("10 200 8640 400 86400 10.5 0"),
       {wetland_refusal + "Manning n 10.5, outside its range, 0 to 10."}},
  };
}

// The nutrient groundwater and sorption tables, added to the mapping table of the nutrient
// watershed of examples/ over its soil map; the three-layer Green and Ampt rows of the layered
// example; the long-term line of the Richards example's soil table; and the values read and not
// used, of the channel example's header and the nutrient example's aquatic environment.
std::vector<range_case> nutrient_soil_unused_range_cases() {
  // The nutrient watershed of the source tree, whose nutrient.cmt the table cases extend.
  const std::string nutrient = "examples/small_nutrient";
  // Appends one nutrient table, keyed to the Soils index map, to nutrient.cmt as a line-0 edit.
  // The cases vary only the table's keyword and its values.
  const auto table = [](const std::string& keyword, const std::string& values) {
    return std::vector<range_edit>{
        {"nutrient.cmt", 0, "", torva_test::nutrient_table(keyword, "Soils", values, "", "clay")}};
  };
  // The start of a refusal naming a cell of nutrient.cmt. The row is left open because the cell's
  // place follows it.
  const std::string cell = "Error: the nutrient input nutrient.cmt gives cell 1 (row ";
  // A stream table row: the id in characters 1 to 6, the values from character 87.
  std::string stream_row = "     1 the channel";
  // Pads the 18 characters of the id and description with 68 spaces to 86. The values appended in
  // the stream case thus begin at character 87.
  stream_row.resize(86, ' ');
  // Two refusals may share one range entry, as the NSM_GW_N and NSM_GW_P cases and the two Km
  // cases do.
  return {
      {&nutrient_gw_conc_range,
       nutrient,
       table("NSM_GW_N", "0 1000001 0 0"),
       {cell,
        "the NSM_GW_N column 2 nutrient concentration in the groundwater 1000001, outside "
        "its range, 0 to 1000000 g/m3."}},
      // The fourth column of NSM_GW_P goes to no species and is held all the same.
      {&nutrient_gw_conc_range,
       nutrient,
       table("NSM_GW_P", "0.1 0.2 0 1000001"),
       {cell, "the NSM_GW_P column 4 nutrient concentration in the groundwater 1000001"}},
      {&nutrient_km_range,
       nutrient,
       table("NSM_SOIL_KM", "0 0 100000001 0 0 0"),
       {cell,
        "the NSM_SOIL_KM column 3 nutrient sorption coefficient Km 100000001, outside its "
        "range, 0 to 100000000 L/kg."}},
      {&nutrient_koc_range,
       nutrient,
       table("NSM_SOIL_KOC", "0 0 0 0 0 100000001"),
       {cell,
        "the NSM_SOIL_KOC column 6 nutrient organic-carbon sorption coefficient Koc "
        "100000001, outside its range, 0 to 100000000 L/kg."}},
      // Below 0 a table's value is refused as a number no concentration or coefficient can
      // be, naming the cell's place too.
      {&nutrient_km_range,
       nutrient,
       table("NSM_SOIL_KM", "0 -1 0 0 0 0"),
       {cell,
        "1, column 3) the NSM_SOIL_KM column 2 value -1; it must be a number of at least 0."}},
      // The third value of a phosphorus row goes to no species and is held all the same, in the
      // grid's mapping table and in the stream's.
      {&nutrient_unused_value_range,
       nutrient,
       {{"nutrient.cmt", 12, "0.05 0.1 0", "0.05 0.1 2e12"}},
       {cell,
        "the NSM_P column 3 third value of a phosphorus table row (read, not used) 2e+12, "
        "outside its range, -1e+12 to 1e+12."}},
      {&nutrient_unused_value_range,
       "nutrient",
       {{"stream.stm", 0, "",
         "NSM_P reaches\nNUM_IDS 1\nID    DESCRIPTION\n" + stream_row + "0.1 0.2 -2e12"}},
       {"Error: the NSM_P table of the stream mapping table stream.stm gives node 1 of link 1 the "
        "third value of a phosphorus table row (read, not used) -2e+12, outside its range, -1e+12 "
        "to 1e+12."}},
      {&layer_pore_index_range,
       "layered",
       {{"layers.txt", 4, "0.65 0.234 16.68", "0.65 20.5 16.68"}},
       {"Error: soil id 2 of the soil layer file in layers.txt (line 4) has a layer 1 pore "
        "distribution index of 20.5, outside its range, 0 to 20."}},
      // The weather example, a long-term run, turned to Richards columns of one soil.
      {&long_term_soil_value_range,
       "weather",
       {{"weather.prj", 25, "INF_REDIST",
         "INF_RICHARDS\nRICHARDS_C_OPTION brooks\nSOIL_TYPE_MAP soils.asc\n"
         "SOIL_LAYER_INPUT_FILE soils.txt"},
        {"soils.asc", 0, "", range_map_with("3", "3")},
        {"soils.txt", 0, "",
         "1\n0\n3\n0.5 1 -2e12 4\n1.5 0.45 0.05 0.15 0.10 0.25 10 0.5 20 1\n"
         "1.5 0.45 0.05 0.15 0.10 0.25 10 0.5 20 2\n1.5 0.45 0.05 0.15 0.10 0.25 30 0.5 20 5\n"}},
       {"Error: soil id 3 of the layered soil table in soils.txt (line 4) has the long-term "
        "value 3 of -2e+12, outside its range, -1e+12 to 1e+12."}},
      {&chan_header_value_range,
       "channel",
       {{"channel.chn", 6, "THETA 1.0", "THETA -2e12"}},
       {"Error: the THETA card on line 6 of the channel input file channel.chn gives -2e+12, "
        "outside the range of the channel header value (read, not used), -1e+12 to 1e+12."}},
      {&aq_env_value_range,
       "nutrient",
       {{"env.txt", 6, "DEFAULT", "0 0 2e12 0 0 0 0"}},
       {"Error: line 6 of the aquatic environment file env.txt (id 1, value line 1): value 3, "
        "the aquatic environment parameter (read, not used) 2e+12, lies outside its range, "
        "-1e+12 to 1e+12."}},
  };
}

}  // namespace

// The values outside their ranges that passed the start-up before and failed inside the run, or
// ran to a normal end: each is refused before anything is written.
TEST(InputRangeCases, AValueThatOnceFailedInsideTheRunIsRefusedAtTheStartUp) {
  // Values far beyond their range, such as 2147483648 and 1e+300, next to one just outside it.
  // Each must be refused by the same start-up check as a value only slightly out. Some cases give
  // only a fragment of the message, which is enough for the contains check.
  const range_case cases[] = {
      {&water_table_range,
       "groundwater",
       {{"head.asc", 7, "99.5 99.0 99.0", "99.5 2147483648 99.0"}},
       {"Error: the starting water table head 2147483648 of cell 2 (row 1, column 2) read from "
        "head.asc lies outside its range, -11000 to 10000 m."}},
      {&overland_depth_range,
       "hotstart",
       {{"depth.asc", 8, "0.0 0.01 0.0", "0.0 1e3 0.0"}},
       {"Error: the overland hotstart depth 1000 of cell 5 (row 2, column 2) read from depth.asc "
        "lies outside its range, 0 to 100 m."}},
      {&overland_depth_range,
       "hotstart",
       {{"depth.asc", 8, "0.0 0.01 0.0", "0.0 2147483648 0.0"}},
       {"overland hotstart depth 2147483648 of cell 5 (row 2, column 2) read from depth.asc"}},
      {&overland_depth_range,
       "hotstart",
       {{"depth.asc", 8, "0.0 0.01 0.0", "0.0 1e300 0.0"}},
       {"overland hotstart depth 1e+300 of cell 5 (row 2, column 2) read from depth.asc"}},
      {&obu_radiation_range,
       "weather",
       {{"weather.obu", 9, "144.0 240.0", "1e300 240.0"}},
       {"Error: line 9 of the hydrometeorological file weather.obu: the direct radiation (field "
        "10) reads 1e+300, outside its physical range (0 to 2000 W/m2)"}},
      {&pore_index_range,
       "weather",
       {{"pore.asc", 7, "0.25 0.25 0.25", "0.25 1e300 0.25"}},
       {"Error: the pore distribution index 1e+300 of cell 2 (row 1, column 2) read from pore.asc "
        "is physically impossible: it must be above 0 and at most 20"}},
  };
  // Each case is checked alone. A failing case does not stop the rest from running.
  for (const range_case& rc : cases) expect_range_refused(rc);
}

// One row per quantity of the ranges table, its value just outside the range.
TEST(InputRangeCases, EveryQuantityJustOutsideItsRangeIsRefusedNamingFilePlaceAndValue) {
  const std::string ga_row = "0.65 16.68 0.501 0.234 0.015 0.284 0.135";
  const std::string sam_hour = " 20 06 01 08                       60     120";
  const std::string contam_row = "0.5 0.1 0 0 0 0 0 0";
  // One case for every entry of the ranges table, together with the groups built by the functions
  // above.
  const range_case cases[] = {
      {&ground_elevation_range,
       "grid",
       {{"elev.asc", 7, "100.9 100.6 100.9", "100.9 10000.5 100.9"}},
       {"Error: the elevation 10000.5 m in map elev.asc at row 1 column 2 lies outside -1000 to "
        "10000 m."}},
      {&water_table_range,
       "groundwater",
       {{"head.asc", 7, "99.5 99.0 99.0", "99.5 10000.5 99.0"}},
       {"the starting water table head 10000.5 of cell 2 (row 1, column 2) read from head.asc lies "
        "outside its range, -11000 to 10000 m."}},
      {&water_table_height_range,
       "groundwater",
       {{"head.asc", 7, "99.5 99.0 99.0", "99.5 1100.7 99.0"}},
       {"Error: the starting water table head 1100.7 m at row 1, column 2 of map head.asc stands "
        "1000.1 m above its cell's ground at 100.6 m; the starting water table head above its "
        "cell's ground lies in -1000 to 1000 m."}},
      {&aquifer_bottom_range,
       "groundwater",
       {{"bottom.asc", 7, "90.0 90.0 90.0", "90.0 -11000.5 90.0"}},
       {"the aquifer bottom elevation -11000.5 of cell 2 (row 1, column 2) read from bottom.asc "
        "lies outside its range, -11000 to 10000 m."}},
      {&overland_depth_range,
       "hotstart",
       {{"depth.asc", 8, "0.0 0.01 0.0", "0.0 100.5 0.0"}},
       {"the overland hotstart depth 100.5 of cell 5 (row 2, column 2) read from depth.asc lies "
        "outside its range, 0 to 100 m."}},
      {&soil_moisture_hotstart_range,
       "hotstart",
       {{"moisture.asc", 8, "0.30 0.35 0.30", "0.30 1.05 0.30"}},
       {"Error: the soil moisture hotstart 1.05 of cell 5 (row 2, column 2) read from "
        "moisture.asc lies outside its range, 0 to 1."}},
      {&snow_swe_range,
       "weather",
       {{"weather.prj", 0, "", "INIT_SWE_DEPTH swe.asc\n"},
        {"swe.asc", 0, "", range_map_with("0.1", "100.5")}},
       {"the initial snow water equivalent 100.5 of cell 2 (row 1, column 2) read from swe.asc "
        "lies outside its range, 0 to 100 m."}},
      {&retention_depth_range,
       "grid",
       {{"grid.prj", 0, "", "RETEN_DEPTH ret.asc\n"},
        {"ret.asc", 0, "", range_map_with("1", "1000.5")}},
       {"the retention depth 1000.5 of cell 2 (row 1, column 2) read from ret.asc lies outside "
        "its range, 0 to 1000 mm."}},
      {&interception_capacity_range,
       "grid",
       {{"grid.prj", 0, "",
         "INTERCEPTION\nSTORAGE_CAPACITY cap.asc\nINTERCEPTION_COEFF coef.asc\n"},
        {"cap.asc", 0, "", range_map_with("1", "100.5")},
        {"coef.asc", 0, "", range_map_with("0.5", "0.5")}},
       {"the interception storage capacity 100.5 of cell 2 (row 1, column 2) read from cap.asc "
        "lies outside its range, 0 to 100 mm."}},
      {&interception_coeff_range,
       "grid",
       {{"grid.prj", 0, "",
         "INTERCEPTION\nSTORAGE_CAPACITY cap.asc\nINTERCEPTION_COEFF coef.asc\n"},
        {"cap.asc", 0, "", range_map_with("1", "1")},
        {"coef.asc", 0, "", range_map_with("0.5", "1.05")}},
       {"interception coefficient 1.05 at grid cell 2 is not between 0 and 1 (from coef.asc)"}},
      {&area_reduction_range,
       "tables",
       {{"tables.prj", 0, "", "AREA_REDUCTION ar.asc\n"},
        {"ar.asc", 0, "", range_map_with("0.1", "1.05")}},
       {"Error: the area reduction 1.05 of cell 2 (row 1, column 2) read from ar.asc lies "
        "outside its range, 0 to 1."}},
      {&roughness_range,
       "tables",
       {{"tables.cmt", 8, "0.10", "1.05"}},
       {"the overland Manning n 1.05 of grid cell 1 (from tables.cmt) lies outside its range; it "
        "takes a number above 0 and at most 1"}},
      {&ks_range,
       "weather",
       {{"ks.asc", 7, "0.5 0.5 0.5", "0.5 360001 0.5"}},
       {"the saturated hydraulic conductivity 360001 of cell 2 (row 1, column 2) read from ks.asc "
        "is physically impossible: it must be from 0 to 360000 cm/h"}},
      {&hc_range,
       "weather",
       {{"hc.asc", 7, "10.0 10.0 10.0", "10.0 10000.5 10.0"}},
       {"the capillary head 10000.5 of cell 2 (row 1, column 2) read from hc.asc is physically "
        "impossible: it must be from 0 to 10000 cm"}},
      {&porosity_range,
       "weather",
       {{"porosity.asc", 7, "0.45 0.45 0.45", "0.45 1.05 0.45"}},
       {"the porosity 1.05 of cell 2 (row 1, column 2) read from porosity.asc is physically "
        "impossible: it must be above 0 and at most 1"}},
      {&pore_index_range,
       "weather",
       {{"pore.asc", 7, "0.25 0.25 0.25", "0.25 20.5 0.25"}},
       {"the pore distribution index 20.5 of cell 2 (row 1, column 2) read from pore.asc is "
        "physically impossible: it must be above 0 and at most 20"}},
      {&residual_range,
       "weather",
       {{"residual.asc", 7, "0.02 0.02 0.02", "0.02 1.05 0.02"}},
       {"the residual saturation 1.05 of cell 2 (row 1, column 2) read from residual.asc is "
        "physically impossible: it must be from 0 to 1"}},
      {&field_capacity_range,
       "samson",
       {{"soils.cmt", 7, ga_row, "0.65 16.68 0.501 0.234 0.015 1.05 0.135"}},
       {"the field capacity 1.05 of soil id 1 in table GREEN_AMPT_INFILTRATION of mapping table "
        "file soils.cmt is physically impossible: it must be from 0 to 1"}},
      {&wilting_point_range,
       "samson",
       {{"soils.cmt", 7, ga_row, "0.65 16.68 0.501 0.234 0.015 0.284 1.05"}},
       {"the wilting point 1.05 of soil id 1 in table GREEN_AMPT_INFILTRATION of mapping table "
        "file soils.cmt is physically impossible: it must be from 0 to 1"}},
      {&moisture_range,
       "weather",
       {{"moisture.asc", 7, "0.2 0.2 0.2", "0.2 1.05 0.2"}},
       {"the initial moisture 1.05 of cell 2 (row 1, column 2) read from moisture.asc is "
        "physically impossible: it must be from 0 to 1"}},
      {&albedo_range,
       "weather",
       {{"albedo.asc", 7, "0.2 0.2 0.2", "0.2 1.05 0.2"}},
       {"the albedo 1.05 of cell 2 (row 1, column 2) read from albedo.asc is physically "
        "impossible: it must be from 0 to 1"}},
      {&gw_conductivity_range,
       "groundwater",
       {{"groundwater.prj", 28, "GW_UNIF_HYCOND   36", "GW_HYCOND_MAP k.asc"},
        {"k.asc", 0, "", range_map_with("36", "1000001")}},
       {"the groundwater hydraulic conductivity 1000001 of cell 2 (row 1, column 2) read from "
        "k.asc "
        "lies outside its range, 0 to 1000000 cm/h."}},
      {&gw_porosity_range,
       "groundwater",
       {{"groundwater.prj", 27, "GW_UNIF_POROSITY 0.2", "GW_POROSITY_MAP phi.asc"},
        {"phi.asc", 0, "", range_map_with("0.2", "1.05")}},
       {"the groundwater porosity 1.05 of cell 2 (row 1, column 2) read from phi.asc lies outside "
        "its range, above 0 to 1."}},
      {&rain_rate_range,
       "gauges",
       {{"storm.gag", 7, "15.0 25.0", "15.0 5000.5"}},
       {"in the precipitation file storm.gag, line 7, reads 5000.5; a rainfall rate (RATES) is at "
        "most 5000 mm/h."}},
      {&rain_depth_range,
       "gauges",
       {{"storm.gag", 6, "RATES", "GAGES"},
        {"storm.gag", 7, "RATES 2020 6 1 12 10 15.0 25.0", "GAGES 2020 6 1 12 10 15.0 5000.5"},
        {"storm.gag", 8, "RATES", "GAGES"}},
       {"in the precipitation file storm.gag, line 7, reads 5000.5; a rainfall depth (GAGES) is at "
        "most 5000 mm."}},
      {&accumulated_rain_range,
       "gauges",
       {{"storm.gag", 6, "RATES", "ACCUM"},
        {"storm.gag", 7, "RATES 2020 6 1 12 10 15.0 25.0", "ACCUM 2020 6 1 12 10 45.0 35.0"},
        {"storm.gag", 8, "RATES 2020 6 1 12 20 0.0 0.0", "ACCUM 2020 6 1 12 20 100001 40.0"}},
       {"in the precipitation file storm.gag, line 8, reads 100001; an accumulated rainfall depth "
        "(ACCUM) is at most 100000 mm."}},
      {&obu_radiation_range,
       "weather",
       {{"weather.obu", 9, "144.0 240.0", "144.0 2000.5"}},
       {"line 9 of the hydrometeorological file weather.obu: the global radiation (field 11) reads "
        "2000.5, outside its physical range (0 to 2000 W/m2)"}},
      {&obu_pressure_range,
       "weather",
       {{"weather.obu", 9, "29.92", "40.5"}},
       {"line 9 of the hydrometeorological file weather.obu: the pressure (field 5) reads 40.5, "
        "outside its physical range (above 0 to 40 inches of mercury)"}},
      {&obu_wind_range,
       "weather",
       {{"weather.obu", 9, "30 5 68", "30 301 68"}},
       {"line 9 of the hydrometeorological file weather.obu: the wind speed (field 8) reads 301, "
        "outside its physical range (0 to 300 knots)"}},
      {&samson_radiation_range,
       "samson",
       {{"weather.sam", 10, sam_hour, " 20 06 01 08                     2001     120"}},
       {"line 10 of the hydrometeorological file weather.sam: the direct radiation (columns "
        "34-37) reads 2001, outside its physical range (0 to 2000 W/m2)"}},
      {&samson_wind_range,
       "samson",
       {{"weather.sam", 10, "1013       2.5", "1013     150.5"}},
       {"line 10 of the hydrometeorological file weather.sam: the wind speed (columns 80-85) reads "
        "150.5, outside its physical range (0 to 150 m/s)"}},
      {&samson_pressure_range,
       "samson",
       {{"weather.sam", 10, "70 1013", "70 1201"}},
       {"line 10 of the hydrometeorological file weather.sam: the pressure (columns 72-75) reads "
        "1201, outside its physical range (above 0 to 1200 millibars)"}},
      {&sa_radiation_range,
       "airways",
       {{"weather.sa", 1, "0100 00000", "0100 20001"}},
       {"line 1 of the hydrometeorological file weather.sa: the direct radiation of value 2 "
        "(columns 48-52) reads 20001, outside its physical range (0 to 20000 tenths of W/m2)"}},
      {&sa_pressure_range,
       "airways",
       {{"weather.sa", 3, "0100 29920", "0100 40001"}},
       {"line 3 of the hydrometeorological file weather.sa: the pressure of value 2 (columns "
        "48-52) reads 40001, outside its physical range (above 0 to 40000 thousandths of an inch "
        "of mercury)"}},
      // The series, the constituent tables, the wells and the exchanges.
      {&relative_time_range,
       "series",
       {{"series.txt", 3, "ABSOLUTE", "RELATIVE"},
        {"series.txt", 4, "2020 6 1 12 0 0.0", "0 0 3652501 0 0 0.0"}},
       {"Error: line 4 of the file series.txt, row 1 of time series [outlet pump]: the time of a "
        "`RELATIVE` row from the run's start 3652501 lies outside its range, -3652500 to 3652500 "
        "days."}},
      {&series_value_range,
       "series",
       {{"series.txt", 5, "2020 6 1 12 10 0.002", "2020 6 1 12 10 -3.4e38"}},
       {"Error: line 5 of the file series.txt, row 2 of time series [outlet pump]: the value of a "
        "row -3.4e+38 lies outside its range, -1e+12 to 1e+12."}},
      {&elevation_level_range,
       "lakepump",
       {{"lakepump.prj", 0, "", "ELEV_SERIES_FILE levels.es\n"},
        {"levels.es", 0, "", "TORVA_ES\nrating\n99.5 0.0\n10000.5 0.01\nEND_ES\n"}},
       {"Error: line 4 of the file levels.es, row 2 of elevation series [rating]: the level "
        "of a pair 10000.5 lies outside its range, -11000 to 10000 m."}},
      {&elevation_value_range,
       "lakepump",
       {{"lakepump.prj", 0, "", "ELEV_SERIES_FILE levels.es\n"},
        {"levels.es", 0, "", "TORVA_ES\nrating\n99.5 0.0\n100.5 -2e9\nEND_ES\n"}},
       {"Error: line 4 of the file levels.es, row 2 of elevation series [rating]: the value "
        "of a pair -2000000000 lies outside its range, -1000000000 to 1000000000."}},
      {&pump_rate_range,
       "series",
       {{"series.txt", 5, "2020 6 1 12 10 0.002", "2020 6 1 12 10 10000.5"}},
       {"Error: line 2 of the overland pump file pumps.txt names the time series "
        "\"outlet\", whose row 2 gives the pump rate 10000.5 m3/s; a pump rate lies in 0 to 10000 "
        "m3/s."}},
      {&contam_precip_conc_range,
       "contaminant",
       {{"contaminant.cmt", 7, "PRECIP_CONC 100", "PRECIP_CONC 2e12"}},
       {"Error: contaminant 1 (Tracer) of the CONTAMINANT_TRANSPORT table in contaminant.cmt has "
        "the concentration in the rain (`PRECIP_CONC`) 2e+12, outside its range, 0 to 1e+12"
        " g/m3."}},
      {&contam_partition_range,
       "contaminant",
       {{"contaminant.cmt", 8, "PARTITION 0", "PARTITION 100000001"}},
       {"Error: contaminant 1 (Tracer) of the CONTAMINANT_TRANSPORT table in contaminant.cmt has "
        "the partition coefficient (`PARTITION`) 100000001, outside its range, 0 to 100000000 "
        "L/kg."}},
      {&contam_dispersion_range,
       "contaminant",
       {{"contaminant.cmt", 11, contam_row, "100000.5 0.1 0 0 0 0 0 0"}},
       {"Error: contaminant 1 (Tracer) of the CONTAMINANT_TRANSPORT table in contaminant.cmt "
        "gives cell 1 (row 1, column 1) the dispersion coefficient 100000.5, outside its range, 0 "
        "to 100000 m2/s."}},
      {&contam_decay_range,
       "contaminant",
       {{"contaminant.cmt", 11, contam_row, "0.5 1000001 0 0 0 0 0 0"}},
       {"gives cell 1 (row 1, column 1) the decay rate 1000001, outside its range, 0 to 1000000 "
        "1/day."}},
      {&contam_exchange_range,
       "contaminant",
       {{"contaminant.cmt", 11, contam_row, "0.5 0.1 1000001 0 0 0 0 0"}},
       {"gives cell 1 (row 1, column 1) the water-soil exchange rate 1000001, outside its range, "
        "0 to 1000000 1/day."}},
      {&contam_load_range,
       "contaminant",
       {{"contaminant.cmt", 11, contam_row, "0.5 0.1 0 1.5e12 0 0 0 0"}},
       {"gives cell 1 (row 1, column 1) the land mass load 1.5e+12, outside its range, 0 to 1e+12"
        " kg per cell or mg/kg."}},
      {&contam_gw_conc_range,
       "contaminant",
       {{"contaminant.cmt", 11, contam_row, "0.5 0.1 0 0 2e12 0 0 0"}},
       {"gives cell 1 (row 1, column 1) the concentration in the groundwater 2e+12, "
        "outside its range, 0 to 1e+12 g/m3."}},
      {&contam_water_conc_range,
       "contaminant",
       {{"contaminant.cmt", 11, contam_row, "0.5 0.1 0 0 0 2e12 0 0"}},
       {"gives cell 1 (row 1, column 1) the initial concentration in the water 2e+12, "
        "outside its range, 0 to 1e+12 g/m3."}},
      {&contam_soil_partition_range,
       "contaminant",
       {{"contaminant.cmt", 11, contam_row, "0.5 0.1 0 0 0 0 100000001 0"}},
       {"gives cell 1 (row 1, column 1) the soil partition coefficient 100000001, outside its "
        "range, 0 to 100000000 L/kg."}},
      {&contam_land_conc_range,
       "contaminant",
       {{"contaminant.cmt", 11, contam_row, "0.5 0.1 0 0 0 0 0 2e12"}},
       {"gives cell 1 (row 1, column 1) the land store concentration 2e+12, outside "
        "its range, 0 to 1e+12 g/m3."}},
      {&overland_nutrient_conc_range,
       "nutrient",
       {{"nutrient.prj", 29, "OV_INIT_NO3      2.0", "OV_INIT_NO3      no3.asc"},
        {"no3.asc", 0, "", range_map_with("2.0", "1000001")}},
       {"Error: the nutrient input no3.asc gives cell 2 (row 1, column 2) the Nitrate (NO3-) "
        "overland nutrient starting concentration 1000001, outside its range, 0 to 1000000 "
        "g/m3."}},
      {&stream_nutrient_conc_range,
       "nutrient",
       {{"stream.stm", 6, "0.0 5.0 2.0 0.0", "0.0 1000001 2.0 0.0"}},
       {"Error: the stream nutrient input stream.stm gives node 1 of link 1 the Nitrate (NO3-) "
        "stream nutrient starting concentration 1000001, outside its range, 0 to 1000000 "
        "g/m3."}},
      {&well_rate_range,
       "groundwater",
       {{"groundwater.prj", 0, "", "MAPPING_TABLE wells.cmt\nUSE_WELLS\n"},
        {"wells.cmt", 0, "",
         "TORVA_INDEX_MAP_TABLES\nINDEX_MAP wells.idx Wells\nWELL_TABLE Wells\nNUM_IDS 1\n"
         "ID    DESCRIPTION   VALUES\n" +
             torva_test::well_table_row(1, 0, 100.5)},
        {"wells.idx", 0, "", range_map_with("0", "1")}},
       {"Error: row 1 (well 1) of table WELL_TABLE in mapping table file wells.cmt gives the "
        "well rate 100.5, outside its range, -100 to 100 m3/s"}},
      {&well_rate_range,
       "groundwater",
       {{"groundwater.prj", 0, "",
         "TIME_SERIES_FILE wells.ts\nMAPPING_TABLE wells.cmt\nUSE_WELLS\n"},
        {"wells.ts", 0, "",
         "TORVA_TS\npumping\nABSOLUTE\n2020 6 1 12 0 0.01\n2020 6 1 13 0 -150\nEND_TS\n"},
        {"wells.cmt", 0, "",
         "TORVA_INDEX_MAP_TABLES\nINDEX_MAP wells.idx Wells\nWELL_TABLE Wells\nNUM_IDS 1\n"
         "ID    DESCRIPTION   VALUES\n" +
             torva_test::well_table_row(1, 1, 4) +
             "TIME_SERIES_INDEX Wells\nNUM_IDS 1\nID    NAME\n     4 pumping\n"},
        {"wells.idx", 0, "", range_map_with("0", "1")}},
       {"Error: row 1 (well 1) of table WELL_TABLE in mapping table file wells.cmt takes the time "
        "series [pumping] (index 4), whose row 2 gives the well rate -150, outside its range, -100 "
        "to 100 m3/s"}},
      {&static_flux_range,
       "groundwater",
       {{"groundwater.prj", 0, "", "GW_FLUXBOUNDTABLE flux.txt\n"},
        {"flux.txt", 0, "", "1\n2 2 -8640001\n"}},
       {"Error: line 2 of static flux table flux.txt gives well 1 at row 2 column 2 the static "
        "well flux -8640001, outside its range, -8640000 to 8640000 m3/day"}},
      {&vegetation_height_range,
       "weather",
       penman_weather("vh.asc", "150.5"),
       {"Error: the vegetation height 150.5 of cell 2 (row 1, column 2) read from vh.asc is "
        "physically impossible: it must be from 0 to 150 m"}},
      {&transmission_coeff_range,
       "weather",
       penman_weather("tc.asc", "1.05"),
       {"Error: the transmission coefficient 1.05 of cell 2 (row 1, column 2) read from tc.asc is "
        "physically impossible: it must be from 0 to 1"}},
      {&canopy_resistance_range,
       "weather",
       penman_weather("rs.asc", "-1"),
       {"Error: the canopy resistance -1 of cell 2 (row 1, column 2) read from rs.asc is "
        "physically impossible: it must be from 0 to 100000 s/m"}},
      {&sa_wind_range,
       "airways",
       {{"weather.sa", 7, "0100 27005", "0100 27301"}},
       {"line 7 of the hydrometeorological file weather.sa: the wind speed of value 2 (columns "
        "48-52) reads 301, outside its physical range (0 to 300 knots)"}},
  };
  // Collects the table entries that some case refused. It is a set, so entries shared by several
  // cases count once.
  std::set<const input_range*> held;
  // Each group records its entries and then checks each of its refusals.
  for (const range_case& rc : cases) {
    held.insert(rc.range);
    expect_range_refused(rc);
  }
  // The channel, structure, lake, grid-stream and channel hotstart cases.
  for (const range_case& rc : channel_range_cases()) {
    held.insert(rc.range);
    expect_range_refused(rc);
  }
  // The layered soil table, the nutrient example's cards and the nutrient watershed's soil pool.
  for (const range_case& rc : soil_stream_pool_range_cases()) {
    held.insert(rc.range);
    expect_range_refused(rc);
  }
  // The sediment classes, the soil erosion rows and the wetland table.
  for (const range_case& rc : sediment_range_cases()) {
    held.insert(rc.range);
    expect_range_refused(rc);
  }
  // The nutrient groundwater and sorption tables, the layer file, the long-term soil line and the
  // values read but not used.
  for (const range_case& rc : nutrient_soil_unused_range_cases()) {
    held.insert(rc.range);
    expect_range_refused(rc);
  }
  // Every entry of the ranges table must have been refused by at least one case above. An entry
  // added to the table without a case fails here, and the message names its quantity and where it
  // is read.
  for (const input_range* r : input_range_table())
    EXPECT_EQ(held.count(r), 1u) << "no case holds the range of " << r->quantity << " (" << r->where
                                 << ")";
}
