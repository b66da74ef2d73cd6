// Every quantity of the input ranges table, given just outside its range in an example of the
// input file reference, stops the run at start-up: the torva executable exits nonzero, names the
// file, the row and column (the cell, the line) and the value, and makes no output file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/input_ranges.h"
#include "support/doc_examples.h"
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
  std::string file;
  int line;
  std::string from;
  std::string to;
};

struct range_case {
  const input_range* range;  // the quantity given outside its range
  std::string folder;        // the example of docs/INPUTS.md
  std::vector<range_edit> edits;
  std::vector<std::string> expected;  // texts of the refusal on the console
};

// A 3 by 3 map of the grid example holding `fill` in every cell but row 1, column 2.
std::string range_map_with(const std::string& fill, const std::string& value) {
  const std::string row = fill + " " + fill + " " + fill + "\n";
  return "north: 1090.0\nsouth: 1000.0\neast: 590.0\nwest: 500.0\nrows: 3\ncols: 3\n" + fill + " " +
         value + " " + fill + "\n" + row + row;
}

std::string apply_edit(const std::string& text, const range_edit& e) {
  if (e.line == 0) return text + e.to;
  std::istringstream in(text);
  std::ostringstream out;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n == e.line) {
      const std::size_t at = line.find(e.from);
      EXPECT_NE(at, std::string::npos) << e.file << " line " << n << " holds no " << e.from;
      if (at != std::string::npos) line.replace(at, e.from.size(), e.to);
    }
    out << line << "\n";
  }
  return out.str();
}

// Runs the example with its edits; returns the run, and in `made` the files the run left in the
// folder that were not its inputs.
command_result run_range_case(const range_case& rc, std::set<std::string>& made) {
  static const std::map<std::string, torva_test::doc_example> examples =
      torva_test::input_reference_examples();
  const auto found = examples.find(rc.folder);
  EXPECT_NE(found, examples.end()) << rc.folder;
  if (found == examples.end()) return {};
  std::map<std::string, std::string> files = found->second.files;
  for (const range_edit& e : rc.edits) files[e.file] = apply_edit(files[e.file], e);
  temp_dir dir;
  std::string project;
  for (const auto& [name, content] : files) {
    write_file(dir.file(name), content);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".prj") == 0) project = name;
  }
  const command_result run = run_command(torva_exe(), {project});
  made.clear();
  for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
    if (files.count(e.path().filename().string()) == 0) made.insert(e.path().filename().string());
  return run;
}

void expect_range_refused(const range_case& rc) {
  SCOPED_TRACE(rc.folder + ": " + rc.range->quantity + " (" + rc.range->where + ")");
  std::set<std::string> made;
  const command_result run = run_range_case(rc, made);
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  for (const std::string& text : rc.expected) EXPECT_TRUE(contains(run.out, text)) << run.out;
  EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  std::string listed;
  for (const std::string& f : made) listed += f + " ";
  EXPECT_TRUE(made.empty()) << "the refused run made " << listed;
}

// The weather example run by Penman-Monteith, its vegetation from maps of 0.3 m high grass, a
// transmission coefficient of 0.8 and a canopy resistance of 70 s/m, with a wilting point of 0.1:
// the map named `odd_file` holds `odd` in row 1, column 2.
std::vector<range_edit> penman_weather(const std::string& odd_file, const std::string& odd) {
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

}  // namespace

// The values outside their ranges that passed the start-up before and failed inside the run, or
// ran to a normal end: each is refused before anything is written.
TEST(InputRangeCases, AValueThatOnceFailedInsideTheRunIsRefusedAtTheStartUp) {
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
  for (const range_case& rc : cases) expect_range_refused(rc);
}

// One row per quantity of the ranges table, its value just outside the range.
TEST(InputRangeCases, EveryQuantityJustOutsideItsRangeIsRefusedNamingFilePlaceAndValue) {
  const std::string ga_row = "0.65 16.68 0.501 0.234 0.015 0.284 0.135";
  const std::string sam_hour = " 20 06 01 08                       60     120";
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
  std::set<const input_range*> held;
  for (const range_case& rc : cases) {
    held.insert(rc.range);
    expect_range_refused(rc);
  }
  for (const input_range* r : input_range_table())
    EXPECT_EQ(held.count(r), 1u) << "no case holds the range of " << r->quantity << " (" << r->where
                                 << ")";
}
