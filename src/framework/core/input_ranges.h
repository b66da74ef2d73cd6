// The ranges of the quantities the input files give, in the units the files give them: one table
// that the readers check each value against as they read it and that the ranges table of
// docs/INPUTS.md repeats row by row. The core holds it so that every reader, whatever its room,
// takes its bounds from the one table.
#pragma once

#include <string>
#include <vector>

#include "framework/core/raw_arrays.h"

// The values one quantity may take: from `low` to `high`, each bound excluded when its flag says
// so. NaN and the infinities lie in no range.
struct input_range {
  const char* quantity;  // as the ranges table of docs/INPUTS.md names it
  const char* where;     // the file (or card of the file) that gives it, as the table names it
  const char* unit;      // of the bounds, "" for a pure number
  double low;
  bool low_excluded;
  double high;
  bool high_excluded;
};

// Ground and water surfaces lie between the sea's deepest floor and above the highest summit.
inline constexpr input_range ground_elevation_range = {
    "ground elevation", "`ELEVATION` map", "m", -1000.0, false, 10000.0, false};
inline constexpr input_range water_table_range = {
    "starting water table head", "`WATER_TABLE` map", "m", -11000.0, false, 10000.0, false};
// A head kilometres above or below its cell's ground is no water table a run could start from.
inline constexpr input_range water_table_height_range = {
    "starting water table head above its cell's ground",
    "`WATER_TABLE` map",
    "m",
    -1000.0,
    false,
    1000.0,
    false};
inline constexpr input_range aquifer_bottom_range = {
    "aquifer bottom elevation", "`AQUIFER_BOTTOM` map", "m", -11000.0, false, 10000.0, false};
// Overland water deeper than this is a lake's, not a sheet flowing over the ground.
inline constexpr input_range overland_depth_range = {
    "overland hotstart depth", "`READ_OV_HOTSTART` map", "m", 0.0, false, 100.0, false};
inline constexpr input_range soil_moisture_hotstart_range = {
    "soil moisture hotstart", "`READ_SM_HOTSTART` map", "", 0.0, false, 1.0, false};
inline constexpr input_range snow_swe_range = {
    "initial snow water equivalent", "`INIT_SWE_DEPTH` map", "m", 0.0, false, 100.0, false};
inline constexpr input_range retention_depth_range = {
    "retention depth", "`RETEN_DEPTH` map or `RETENTION` table", "mm", 0.0, false, 1000.0, false};
inline constexpr input_range interception_capacity_range = {
    "interception storage capacity",
    "`STORAGE_CAPACITY` map or `INTERCEPTION` table",
    "mm",
    0.0,
    false,
    100.0,
    false};
inline constexpr input_range interception_coeff_range = {
    "interception coefficient",
    "`INTERCEPTION_COEFF` map or `INTERCEPTION` table",
    "",
    0.0,
    false,
    1.0,
    false};
inline constexpr input_range area_reduction_range = {
    "area reduction", "`AREA_REDUCTION` map or table", "", 0.0, false, 1.0, false};
inline constexpr input_range roughness_range = {
    "overland Manning n", "`ROUGHNESS` map or table", "", 0.0, true, 1.0, false};

// The soil, as the Green and Ampt maps and tables give it. The largest saturated conductivity is
// that of open gravel, 1 m/s; the largest capillary head, 100 m, lies far above a clay's few
// metres of suction; a pore distribution index above 20 would be a soil of pores all of one size.
inline constexpr input_range ks_range = {"saturated hydraulic conductivity",
                                         "`CONDUCTIVITY` map or `GREEN_AMPT_INFILTRATION` table",
                                         "cm/h",
                                         0.0,
                                         false,
                                         360000.0,
                                         false};
inline constexpr input_range hc_range = {"capillary head",
                                         "`CAPILLARY` map or `GREEN_AMPT_INFILTRATION` table",
                                         "cm",
                                         0.0,
                                         false,
                                         10000.0,
                                         false};
inline constexpr input_range porosity_range = {
    "porosity", "`POROSITY` map or `GREEN_AMPT_INFILTRATION` table", "", 0.0, true, 1.0, false};
inline constexpr input_range pore_index_range = {
    "pore distribution index",
    "`PORE_INDEX` map or `GREEN_AMPT_INFILTRATION` table",
    "",
    0.0,
    true,
    20.0,
    false};
inline constexpr input_range residual_range = {
    "residual saturation",
    "`RESIDUAL_SAT` map or `GREEN_AMPT_INFILTRATION` table",
    "",
    0.0,
    false,
    1.0,
    false};
inline constexpr input_range field_capacity_range = {
    "field capacity", "`GREEN_AMPT_INFILTRATION` table", "", 0.0, false, 1.0, false};
inline constexpr input_range wilting_point_range = {
    "wilting point",
    "`WILTING_POINT` map or `GREEN_AMPT_INFILTRATION` table",
    "",
    0.0,
    false,
    1.0,
    false};
inline constexpr input_range moisture_range = {
    "initial moisture",
    "`MOISTURE` map or `GREEN_AMPT_INITIAL_SOIL_MOISTURE` table",
    "",
    0.0,
    false,
    1.0,
    false};
inline constexpr input_range albedo_range = {
    "albedo", "`ALBEDO` map or `EVAPOTRANSPIRATION` table", "", 0.0, false, 1.0, false};

// The aquifer: its conductivity takes the bound of the card GW_UNIF_HYCOND.
inline constexpr input_range gw_conductivity_range = {"groundwater hydraulic conductivity",
                                                      "`GW_HYCOND_MAP` map or `GROUNDWATER` table",
                                                      "cm/h",
                                                      0.0,
                                                      false,
                                                      1000000.0,
                                                      false};
inline constexpr input_range gw_porosity_range = {"groundwater porosity",
                                                  "`GW_POROSITY_MAP` map or `GROUNDWATER` table",
                                                  "",
                                                  0.0,
                                                  true,
                                                  1.0,
                                                  false};

// The gauges of the precipitation file: no storm comes near these; a larger value is a unit slip
// or a missing-value code that would flood the plane in one step.
inline constexpr input_range rain_rate_range = {
    "rainfall rate (`RATES`)", "precipitation file", "mm/h", 0.0, false, 5000.0, false};
inline constexpr input_range rain_depth_range = {
    "rainfall depth (`GAGES`)", "precipitation file", "mm", 0.0, false, 5000.0, false};
inline constexpr input_range accumulated_rain_range = {
    "accumulated rainfall (`ACCUM`)", "precipitation file", "mm", 0.0, false, 100000.0, false};

// The hourly weather. The sun gives at most 1361 W/m2 above the air; a value beyond 2000 W/m2
// cannot be meant. Winds and pressures lie within the Earth's records with
// room to spare.
inline constexpr input_range obu_radiation_range = {
    "direct and global radiation", "OBU weather file", "W/m2", 0.0, false, 2000.0, false};
inline constexpr input_range obu_pressure_range = {
    "air pressure", "OBU weather file", "inches of mercury", 0.0, true, 40.0, false};
inline constexpr input_range obu_wind_range = {
    "wind speed", "OBU weather file", "knots", 0.0, false, 300.0, false};
inline constexpr input_range samson_radiation_range = {
    "direct and global radiation", "SAMSON weather file", "W/m2", 0.0, false, 2000.0, false};
inline constexpr input_range samson_wind_range = {
    "wind speed", "SAMSON weather file", "m/s", 0.0, false, 150.0, false};

inline constexpr input_range samson_pressure_range = {
    "air pressure", "SAMSON weather file", "millibars", 0.0, true, 1200.0, false};
inline constexpr input_range sa_radiation_range = {"direct and global radiation",
                                                   "Surface Airways weather file",
                                                   "tenths of W/m2",
                                                   0.0,
                                                   false,
                                                   20000.0,
                                                   false};
inline constexpr input_range sa_pressure_range = {"air pressure",
                                                  "Surface Airways weather file",
                                                  "thousandths of an inch of mercury",
                                                  0.0,
                                                  true,
                                                  40000.0,
                                                  false};

// The evapotranspiration maps and the Surface Airways wind. The tallest trees stand below 120 m;
// a transmission coefficient is the share of the sun's beam that passes the canopy; no leaf,
// its stomata shut, resists the vapour by more than 100000 s/m. The Surface Airways wind takes
// the bound of the OBU wind, both in knots.
inline constexpr input_range vegetation_height_range = {
    "vegetation height",
    "`VHEIGHT` map or `EVAPOTRANSPIRATION` table",
    "m",
    0.0,
    false,
    150.0,
    false};
inline constexpr input_range transmission_coeff_range = {
    "transmission coefficient",
    "`TCOEFF` map or `EVAPOTRANSPIRATION` table",
    "",
    0.0,
    false,
    1.0,
    false};
inline constexpr input_range canopy_resistance_range = {
    "canopy resistance",
    "`CANOPY` map or `EVAPOTRANSPIRATION` table",
    "s/m",
    0.0,
    false,
    100000.0,
    false};
inline constexpr input_range sa_wind_range = {
    "wind speed", "Surface Airways weather file", "knots", 0.0, false, 300.0, false};

// Every range above, in the order of the ranges table of docs/INPUTS.md.
const std::vector<const input_range*>& input_range_table();

// True when `value` is finite and lies in `range`.
bool value_in_range(const input_range& range, double value);

// The range in words, as the ranges table writes it: "0 to 1", "above 0 to 1", "-1000 to
// 10000 m".
std::string input_range_text(const input_range& range);

// Every cell 1..n of `values` (read before any change of units) within `range`; the first that is
// not stops the run with "Error: the <quantity> <value> of cell <c> (row <r>, column <k>) read
// from <source> lies outside its range, <range text>.", reported at once. The row and column are
// found in `index_map`, the cell numbers of the grid's rows 1..rows and columns 1..cols.
bool cells_within(const raw_array1d<double>& values, int n, const input_range& range,
                  const char* source, const raw_array2d<int>& index_map, int rows, int cols);
