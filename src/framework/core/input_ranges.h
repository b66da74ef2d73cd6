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

// The channel network and its lakes. Beds, lake surfaces and structure inverts lie where the
// ground may; no channel is 5 km wide or 500 m deep, no node stands for more than 100 km of its
// link, no Manning n exceeds 1. The bed conductivity takes the bound of open gravel, 1 m/s.
inline constexpr input_range chan_bed_elevation_range = {"channel bed elevation",
                                                         "`ELEV` card of the channel file",
                                                         "m",
                                                         -1000.0,
                                                         false,
                                                         10000.0,
                                                         false};
inline constexpr input_range chan_node_spacing_range = {
    "channel node length", "`DX` card of the channel file", "m", 0.0, false, 100000.0, false};
inline constexpr input_range chan_mannings_n_range = {
    "channel Manning n", "`MANNINGS_N` card of the channel file", "", 1e-8, false, 1.0, false};
inline constexpr input_range chan_bottom_width_range = {"channel bottom width",
                                                        "`BOTTOM_WIDTH` card of the channel file",
                                                        "m",
                                                        0.0,
                                                        false,
                                                        5000.0,
                                                        false};
inline constexpr input_range chan_bankfull_depth_range = {
    "channel bankfull depth",
    "`BANKFULL_DEPTH` card of the channel file",
    "m",
    0.0,
    false,
    500.0,
    false};
inline constexpr input_range chan_side_slope_range = {
    "channel side slope (horizontal per vertical)",
    "`SIDE_SLOPE` card of the channel file",
    "",
    0.0,
    false,
    10000.0,
    false};
inline constexpr input_range chan_erodible_depth_range = {"channel erodible depth",
                                                          "`MAX_EROSION` card of the channel file",
                                                          "m",
                                                          0.0,
                                                          false,
                                                          1000.0,
                                                          false};
inline constexpr input_range chan_station_range = {
    "break-point station", "`X1` card of the channel file", "m", -100000.0, false, 100000.0, false};
inline constexpr input_range chan_section_elevation_range = {
    "break-point elevation", "`X1` card of the channel file", "m", -1000.0, false, 10000.0, false};
inline constexpr input_range chan_node_position_range = {"channel node coordinate",
                                                         "`X_Y` card of the channel file",
                                                         "m",
                                                         -100000000.0,
                                                         false,
                                                         100000000.0,
                                                         false};
inline constexpr input_range chan_bed_conductivity_range = {
    "channel bed hydraulic conductivity",
    "`GW_BED_CONDUCTIVITY` card of the channel file",
    "m/h",
    0.0,
    false,
    3600.0,
    false};
inline constexpr input_range chan_bed_thickness_range = {
    "channel bed thickness",
    "`GW_BED_THICKNESS` card of the channel file",
    "m",
    0.0,
    false,
    1000.0,
    false};
inline constexpr input_range structure_elevation_range = {
    "structure invert or crest elevation",
    "`UPINVERT`, `DOWNINVERT` or `CREST_LOW_ELEV` card of the channel file",
    "m",
    -1000.0,
    false,
    10000.0,
    false};
inline constexpr input_range structure_coefficient_range = {
    "structure discharge coefficient",
    "`INLET_DISCH_COEFF`, `REV_FLOW_DISCH_COEFF`, `DISCHARGE_COEFF_FORWARD` or "
    "`DISCHARGE_COEFF_REVERSE` card of the channel file",
    "",
    0.0,
    false,
    100.0,
    false};
inline constexpr input_range structure_slope_range = {
    "culvert barrel slope", "`SLOPE` card of the channel file", "", -1.0, false, 1.0, false};
inline constexpr input_range structure_length_range = {
    "structure length",
    "`LENGTH`, `CREST_LENGTH` or `CREST_LOW_LOC` card of the channel file",
    "m",
    0.0,
    false,
    10000.0,
    false};
inline constexpr input_range structure_size_range = {
    "structure opening size",
    "`WIDTH`, `HEIGHT`, `DIAMETER`, `A_VALUE` or `B_VALUE` card of the channel file",
    "m",
    0.0,
    false,
    100.0,
    false};
inline constexpr input_range structure_roughness_range = {
    "culvert Manning n", "`ROUGH_COEFF` card of the channel file", "", 0.0, false, 1.0, false};
inline constexpr input_range structure_crest_slope_range = {
    "sag weir crest slope",
    "`STEEP_SLOPE` or `SHALLOW_SLOPE` card of the channel file",
    "",
    0.0,
    false,
    10000.0,
    false};
inline constexpr input_range lake_surface_range = {
    "lake water surface elevation",
    "`MINWSE`, `INITWSE` or `MAXWSE` card of the channel file",
    "m",
    -1000.0,
    false,
    10000.0,
    false};
inline constexpr input_range lake_bed_thickness_range = {
    "lake bed thickness", "`MLAKE` card of the channel file", "cm", 0.0, false, 100000.0, false};
inline constexpr input_range stream_cell_share_range = {
    "stream cell share", "`LINKNODE` card of the grid-stream file", "", 0.0, false, 1.0, false};
inline constexpr input_range chan_hotstart_level_range = {"channel hotstart water surface",
                                                          "`READ_CHAN_HOTSTART` file",
                                                          "m",
                                                          -1000.0,
                                                          false,
                                                          10000.0,
                                                          false};
inline constexpr input_range chan_hotstart_area_range = {
    "channel hotstart flow area", "`READ_CHAN_HOTSTART` file", "m2", 0.0, false, 10000000.0, false};
// The series, the constituent tables, the wells and the exchanges.
// A RELATIVE row counts days from the run's start; a row before the start is kept (the series
// then begins before the run), but no run reaches 10000 years either way.
inline constexpr input_range relative_time_range = {"time of a `RELATIVE` row from the run's start",
                                                    "time series file",
                                                    "days",
                                                    -3652500.0,
                                                    false,
                                                    3652500.0,
                                                    false};
// What a series means is known only to the input that names it (a flow, a stage, a
// concentration, which may be a tracer's in a unit of its own): its values are held to the bound
// of the constituents' concentrations, which still refuses the missing-value codes and
// overflows (1e30, 3.4e38) that no input can mean.
inline constexpr input_range series_value_range = {
    "value of a row", "time series file or XY boundary series", "", -1e12, false, 1e12, false};
// An elevation series' levels are depths, stages or elevations, between the sea's deepest floor
// and above the highest summit; its values are flows or levels, held as a time series' are.
inline constexpr input_range elevation_level_range = {
    "level of a pair", "elevation series file", "m", -11000.0, false, 10000.0, false};
inline constexpr input_range elevation_value_range = {
    "value of a pair", "elevation series file", "", -1e9, false, 1e9, false};
// No pump lifts a great river: 10000 m3/s is more than the largest pumping station on Earth.
inline constexpr input_range pump_rate_range = {
    "pump rate", "series of an `OV_PUMP` or `LAKE_PUMP` line", "m3/s", 0.0, false, 10000.0, false};

// The constituents of the CONTAMINANT_TRANSPORT table. A tracer may be carried in a unit of its
// own, so the concentrations are held only to 10^12, far beyond the density of any substance in
// g/m3: what that refuses is a missing-value code or a slip of many orders. A decay or exchange
// rate of 10^6 a day is a half-life below a tenth of a second; no river disperses faster than
// 10^5 m2/s; no sorbent binds beyond a partition coefficient of 10^8 L/kg.
inline constexpr input_range contam_precip_conc_range = {
    "concentration in the rain (`PRECIP_CONC`)",
    "`CONTAMINANT_TRANSPORT` table",
    "g/m3",
    0.0,
    false,
    1e12,
    false};
inline constexpr input_range contam_partition_range = {"partition coefficient (`PARTITION`)",
                                                       "`CONTAMINANT_TRANSPORT` table",
                                                       "L/kg",
                                                       0.0,
                                                       false,
                                                       1e8,
                                                       false};
inline constexpr input_range contam_dispersion_range = {
    "dispersion coefficient", "`CONTAMINANT_TRANSPORT` table", "m2/s", 0.0, false, 100000.0, false};
inline constexpr input_range contam_decay_range = {
    "decay rate", "`CONTAMINANT_TRANSPORT` table", "1/day", 0.0, false, 1e6, false};
inline constexpr input_range contam_exchange_range = {
    "water-soil exchange rate", "`CONTAMINANT_TRANSPORT` table", "1/day", 0.0, false, 1e6, false};
// A load of 10^12 kg is more than the soil of a square kilometre cell to a metre's depth.
inline constexpr input_range contam_load_range = {
    "land mass load",
    "`CONTAMINANT_TRANSPORT` table or `CONTAM_MAP` map",
    "kg per cell or mg/kg",
    0.0,
    false,
    1e12,
    false};
inline constexpr input_range contam_gw_conc_range = {"concentration in the groundwater",
                                                     "`CONTAMINANT_TRANSPORT` table",
                                                     "g/m3",
                                                     0.0,
                                                     false,
                                                     1e12,
                                                     false};
inline constexpr input_range contam_water_conc_range = {"initial concentration in the water",
                                                        "`CONTAMINANT_TRANSPORT` table",
                                                        "g/m3",
                                                        0.0,
                                                        false,
                                                        1e12,
                                                        false};
inline constexpr input_range contam_soil_partition_range = {
    "soil partition coefficient", "`CONTAMINANT_TRANSPORT` table", "L/kg", 0.0, false, 1e8, false};
inline constexpr input_range contam_land_conc_range = {
    "land store concentration", "`CONTAMINANT_TRANSPORT` table", "g/m3", 0.0, false, 1e12, false};
// The nutrient species' starting concentrations from maps and tables take the bound of their
// OV_INIT_ and ST_INIT_ cards.
inline constexpr input_range overland_nutrient_conc_range = {
    "overland nutrient starting concentration",
    "`OV_INIT_...` card or map, or `NSM_...` table",
    "g/m3",
    0.0,
    false,
    1000000.0,
    false};
inline constexpr input_range stream_nutrient_conc_range = {
    "stream nutrient starting concentration",
    "`ST_INIT_...` card or map, or `ST_MAPPING_TABLE` table",
    "g/m3",
    0.0,
    false,
    1000000.0,
    false};

// The wells: either sign (a positive rate pumps out of the aquifer). 100 m3/s is a river's
// flow, not a well's; the static fluxes take the same bound in m3/day.
inline constexpr input_range well_rate_range = {
    "well rate", "`WELL_TABLE` table or its time series", "m3/s", -100.0, false, 100.0, false};
inline constexpr input_range static_flux_range = {
    "static well flux", "`GW_FLUXBOUNDTABLE` file", "m3/day", -8640000.0, false, 8640000.0, false};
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

// The soil columns, the stream tables and the nutrient pools. No soil layer or node is a
// kilometre thick and no soil holds its water at a suction of a kilometre of water; the
// Havercamp alpha is a head of the retention curve, its beta and B exponents of a curve's
// steepness that no soil takes beyond 20, and its A a head raised to B, held only below the
// overflows no table can mean.
inline constexpr input_range soil_layer_thickness_range = {
    "soil layer thickness",
    "layered soil table, `MULTI_LAYER_SOIL` table or soil layer file",
    "cm",
    0.0,
    true,
    100000.0,
    false};
inline constexpr input_range soil_node_thickness_range = {
    "soil node thickness", "layered soil table", "cm", 0.0, true, 100000.0, false};
inline constexpr input_range bubbling_pressure_range = {
    "bubbling pressure", "layered soil table", "cm", -100000.0, false, 100000.0, false};
inline constexpr input_range havercamp_alpha_range = {
    "Havercamp alpha", "layered soil table", "cm", 0.0, true, 100000.0, false};
inline constexpr input_range havercamp_exponent_range = {
    "Havercamp beta or B", "layered soil table", "", 0.0, true, 20.0, false};
inline constexpr input_range havercamp_a_range = {
    "Havercamp A", "layered soil table", "", 0.0, true, 1e30, false};

// The overland carbon takes the bound of the nutrient species' concentrations, its organic
// fraction is a share, and the dispersion takes the bound of the constituents'. A soil pool of
// 10^12 kg takes the bound of a land mass load.
inline constexpr input_range nutrient_carbon_range = {"dissolved organic carbon",
                                                      "`OV_DOC_INIT` card or map, or `NSM_C` table",
                                                      "g/m3",
                                                      0.0,
                                                      false,
                                                      1000000.0,
                                                      false};
inline constexpr input_range nutrient_carbon_fraction_range = {
    "organic-carbon fraction",
    "`OV_DOC_FOC` card or map, or `NSM_C` table",
    "",
    0.0,
    false,
    1.0,
    false};
inline constexpr input_range nutrient_dispersion_range = {
    "overland dispersion coefficient",
    "`OV_DISPERSION` card or map, or `DISPERSION` table",
    "m2/s",
    0.0,
    false,
    100000.0,
    false};
inline constexpr input_range soil_pool_range = {"soil nutrient pool",
                                                "`NSM_SOIL_N`, `NSM_SOIL_P` or `NSM_SOIL_C` table",
                                                "kg per cell",
                                                0.0,
                                                false,
                                                1e12,
                                                false};

// The sediment and wetland tables. A grain is heavier than water and lighter than the densest
// metal, and a grain a metre across is a boulder no flow carries as sediment; a share of a class
// or of a soil lies from 0 to 1. The erosion coefficients are held far above any soil's (the
// splash coefficient near 60, the detachment coefficient near 2e-5, the exponent near 1): what
// they refuse is a slip of many orders. A critical value far above any flow's turns the flow
// detachment off, which a project may mean: only a missing-value code or overflow is refused. A
// wetland's depths are held to the bound of the overland water, 100 m, its conductances to a layer
// that drains a million times a day, its Manning n to 10, ten times the overland bound, for the
// resistance of dense standing vegetation.
inline constexpr input_range sed_specific_gravity_range = {
    "specific gravity", "`SEDIMENTS` table", "", 1.0, true, 25.0, false};
inline constexpr input_range sed_diameter_range = {
    "particle diameter", "`SEDIMENTS` table", "mm", 0.0, true, 1000.0, true};
inline constexpr input_range sed_bound_fraction_range = {
    "bound fraction", "`SEDIMENTS` table", "", 0.0, false, 1.0, false};
inline constexpr input_range splash_coeff_range = {"rain splash coefficient (`SPLASH_K`)",
                                                   "`SOIL_EROSION_PROPS` table",
                                                   "",
                                                   0.0,
                                                   true,
                                                   1e6,
                                                   false};
inline constexpr input_range detach_coeff_range = {"flow detachment coefficient (`DETACH_COEF`)",
                                                   "`SOIL_EROSION_PROPS` table",
                                                   "",
                                                   0.0,
                                                   true,
                                                   1000.0,
                                                   false};
inline constexpr input_range detach_exponent_range = {"flow detachment exponent (`DETACH_EXP`)",
                                                      "`SOIL_EROSION_PROPS` table",
                                                      "",
                                                      0.0,
                                                      true,
                                                      100.0,
                                                      false};
inline constexpr input_range detach_critical_range = {
    "critical value of the flow detachment (`DETACH_CRIT`)",
    "`SOIL_EROSION_PROPS` table",
    "",
    0.0,
    false,
    1e9,
    false};
inline constexpr input_range sed_k_range = {
    "transport coefficient (`SED_K`)", "`SOIL_EROSION_PROPS` table", "", 0.0, false, 1e6, false};
inline constexpr input_range soil_class_fraction_range = {
    "size-class fraction of a soil", "`SOIL_EROSION_PROPS` table", "", 0.0, false, 1.0, false};
inline constexpr input_range wetland_depth_range = {
    "wetland initial depth, vegetated layer depth, transition depth or lowering of the ground",
    "`WETLAND_PROPERTIES` table",
    "mm",
    0.0,
    false,
    100000.0,
    false};
inline constexpr input_range wetland_conductance_range = {
    "wetland conductance of the vegetated layer or above it",
    "`WETLAND_PROPERTIES` table",
    "1/day",
    0.0,
    false,
    1e6,
    false};
inline constexpr input_range wetland_roughness_range = {
    "wetland Manning n", "`WETLAND_PROPERTIES` table", "", 0.0, false, 10.0, false};

// The nutrient groundwater and sorption tables. The groundwater's species take the bound of the
// species' starting concentrations; a sorption coefficient, Km or Koc, takes the bound of the
// constituents' partition coefficients, beyond any sorbent's.
inline constexpr input_range nutrient_gw_conc_range = {
    "nutrient concentration in the groundwater",
    "`NSM_GW_N`, `NSM_GW_P` or `NSM_GW_OTH` table",
    "g/m3",
    0.0,
    false,
    1e6,
    false};
inline constexpr input_range nutrient_km_range = {
    "nutrient sorption coefficient Km", "`NSM_SOIL_KM` table", "L/kg", 0.0, false, 1e8, false};
inline constexpr input_range nutrient_koc_range = {
    "nutrient organic-carbon sorption coefficient Koc",
    "`NSM_SOIL_KOC` table",
    "L/kg",
    0.0,
    false,
    1e8,
    false};
// The pore index of the three-layer Green and Ampt rows, which the layered scheme does not use:
// 0 stands for "not given", a given index takes the bound of the map's.
inline constexpr input_range layer_pore_index_range = {
    "pore distribution index (0: not given)",
    "`MULTI_LAYER_SOIL` table or soil layer file",
    "",
    0.0,
    false,
    pore_index_range.high,
    false};
// Values read and kept that no part of the model uses yet: the four values of a soil id's
// long-term line, the channel file's ALPHA, BETA and THETA and the aquatic environment's
// parameters. What they mean is not settled, so they take either sign; they are held to the
// bound of a series' value, which still refuses a missing-value code or an overflow.
inline constexpr input_range long_term_soil_value_range = {
    "value of a soil id's long-term line (read, not used)",
    "layered soil table with `LONG_TERM`",
    "",
    -1e12,
    false,
    1e12,
    false};
inline constexpr input_range chan_header_value_range = {
    "channel header value (read, not used)",
    "`ALPHA`, `BETA` or `THETA` card of the channel file",
    "",
    -1e12,
    false,
    1e12,
    false};
inline constexpr input_range aq_env_value_range = {"aquatic environment parameter (read, not used)",
                                                   "`AQ_ENV` file",
                                                   "",
                                                   -1e12,
                                                   false,
                                                   1e12,
                                                   false};
// The third value of a phosphorus table's row, in the grid's mapping table and in the stream
// mapping table: read, and given to no species.
inline constexpr input_range nutrient_unused_value_range = {
    "third value of a phosphorus table row (read, not used)",
    "`NSM_P` table of `MAPPING_TABLE` or `ST_MAPPING_TABLE`",
    "",
    -1e12,
    false,
    1e12,
    false};

// Every range above, in the order of the ranges table of docs/INPUTS.md.
const std::vector<const input_range*>& input_range_table();

// True when `value` is finite and lies in `range`.
bool value_in_range(const input_range& range, double value);

// The row and column of cell `c` in `index_map`, the cell numbers of the grid's rows 1..rows and
// columns 1..cols, for messages; 0 and 0 when no place holds it.
void index_map_place(const raw_array2d<int>& index_map, int rows, int cols, int c, int& row,
                     int& col);

// The range in words, as the ranges table writes it: "0 to 1", "above 0 to 1", "-1000 to
// 10000 m".
std::string input_range_text(const input_range& range);

// Every cell 1..n of `values` (read before any change of units) within `range`; the first that is
// not stops the run with "Error: the <quantity> <value> of cell <c> (row <r>, column <k>) read
// from <source> lies outside its range, <range text>.", reported at once. The row and column are
// found in `index_map`, the cell numbers of the grid's rows 1..rows and columns 1..cols.
bool cells_within(const raw_array1d<double>& values, int n, const input_range& range,
                  const char* source, const raw_array2d<int>& index_map, int rows, int cols);
