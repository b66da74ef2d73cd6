// The table of the input quantities' ranges and the check that holds each cell's value to one.
// The readers of read_maps, the precipitation, the weather and the channel readers take their
// bounds from here; the docs test compares the table with the ranges table of docs/INPUTS.md.
#include "framework/core/input_ranges.h"

#include <cmath>
#include <cstdio>

#include "framework/core/error_state.h"

const std::vector<const input_range*>& input_range_table() {
  static const std::vector<const input_range*> table = {
      &ground_elevation_range,
      &water_table_range,
      &water_table_height_range,
      &aquifer_bottom_range,
      &overland_depth_range,
      &soil_moisture_hotstart_range,
      &snow_swe_range,
      &retention_depth_range,
      &interception_capacity_range,
      &interception_coeff_range,
      &area_reduction_range,
      &roughness_range,
      &ks_range,
      &hc_range,
      &porosity_range,
      &pore_index_range,
      &residual_range,
      &field_capacity_range,
      &wilting_point_range,
      &moisture_range,
      &albedo_range,
      &gw_conductivity_range,
      &gw_porosity_range,
      &rain_rate_range,
      &rain_depth_range,
      &accumulated_rain_range,
      &obu_radiation_range,
      &obu_pressure_range,
      &obu_wind_range,
      &samson_radiation_range,
      &samson_wind_range,
      &samson_pressure_range,
      &sa_radiation_range,
      &sa_pressure_range,
      // The channel network and its lakes.
      &chan_bed_elevation_range,
      &chan_node_spacing_range,
      &chan_mannings_n_range,
      &chan_bottom_width_range,
      &chan_bankfull_depth_range,
      &chan_side_slope_range,
      &chan_erodible_depth_range,
      &chan_station_range,
      &chan_section_elevation_range,
      &chan_node_position_range,
      &chan_bed_conductivity_range,
      &chan_bed_thickness_range,
      &structure_elevation_range,
      &structure_coefficient_range,
      &structure_slope_range,
      &structure_length_range,
      &structure_size_range,
      &structure_roughness_range,
      &structure_crest_slope_range,
      &lake_surface_range,
      &lake_bed_thickness_range,
      &stream_cell_share_range,
      &chan_hotstart_level_range,
      &chan_hotstart_area_range,
      // The series, the constituent tables, the wells and the exchanges.
      &relative_time_range,
      &series_value_range,
      &elevation_level_range,
      &elevation_value_range,
      &pump_rate_range,
      &contam_precip_conc_range,
      &contam_partition_range,
      &contam_dispersion_range,
      &contam_decay_range,
      &contam_exchange_range,
      &contam_load_range,
      &contam_gw_conc_range,
      &contam_water_conc_range,
      &contam_soil_partition_range,
      &contam_land_conc_range,
      &overland_nutrient_conc_range,
      &stream_nutrient_conc_range,
      &well_rate_range,
      &static_flux_range,
      // The evapotranspiration maps and the Surface Airways wind.
      &vegetation_height_range,
      &transmission_coeff_range,
      &canopy_resistance_range,
      &sa_wind_range,
      // The soil columns, the stream tables and the nutrient pools.
      &soil_layer_thickness_range,
      &soil_node_thickness_range,
      &bubbling_pressure_range,
      &havercamp_alpha_range,
      &havercamp_exponent_range,
      &havercamp_a_range,
      &nutrient_carbon_range,
      &nutrient_carbon_fraction_range,
      &nutrient_dispersion_range,
      &soil_pool_range,
      // The sediment and wetland tables.
      &sed_specific_gravity_range,
      &sed_diameter_range,
      &sed_bound_fraction_range,
      &splash_coeff_range,
      &detach_coeff_range,
      &detach_exponent_range,
      &detach_critical_range,
      &sed_k_range,
      &soil_class_fraction_range,
      &wetland_depth_range,
      &wetland_conductance_range,
      &wetland_roughness_range,
      // The nutrient groundwater and sorption tables, the soil rows' pore index and long-term
      // values, and the values read and not used.
      &nutrient_gw_conc_range,
      &nutrient_km_range,
      &nutrient_koc_range,
      &layer_pore_index_range,
      &long_term_soil_value_range,
      &chan_header_value_range,
      &aq_env_value_range,
      &nutrient_unused_value_range,
  };
  return table;
}

bool value_in_range(const input_range& r, double v) {
  if (!std::isfinite(v)) return false;
  const bool above_low = r.low_excluded ? v > r.low : v >= r.low;
  const bool below_high = r.high_excluded ? v < r.high : v <= r.high;
  return above_low && below_high;
}

std::string input_range_text(const input_range& r) {
  char text[128];
  snprintf(text, sizeof text, "%s%.10g to %s%.10g%s%s", r.low_excluded ? "above " : "", r.low,
           r.high_excluded ? "below " : "", r.high, r.unit[0] != '\0' ? " " : "", r.unit);
  return text;
}

void index_map_place(const raw_array2d<int>& index_map, int rows, int cols, int c, int& row,
                     int& col) {
  row = col = 0;
  for (int r = 1; r <= rows && r <= index_map.row_count(); ++r)
    for (int k = 1; k <= cols && k <= index_map.col_count(); ++k)
      if (index_map[r][k] == c) {
        row = r;
        col = k;
        return;
      }
}

bool cells_within(const raw_array1d<double>& values, int n, const input_range& range,
                  const char* source, const raw_array2d<int>& index_map, int rows, int cols) {
  if (n > values.count()) n = values.count();
  for (int c = 1; c <= n; ++c) {
    if (value_in_range(range, values[c])) continue;
    int row = 0;
    int col = 0;
    index_map_place(index_map, rows, cols, c, row, col);
    stop_with_message(
        "Error: the %s %.10g of cell %d (row %d, column %d) read from %s lies outside its range, "
        "%s.\n",
        range.quantity, values[c], c, row, col, source, input_range_text(range).c_str());
    return false;
  }
  return true;
}
