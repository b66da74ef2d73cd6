// Soil and infiltration inputs of read_maps: allocates the soil's per-cell arrays, then reads the
// Green and Ampt, area-reduction, evapotranspiration, initial moisture and Richards soil inputs
// from their maps or mapping tables; the water table it needs comes from the groundwater inputs.
#include "subsurface/soil_inputs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/core/cell_allocator.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/raw_arrays.h"
#include "framework/core/text_tokens.h"
#include "framework/core/units.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "subsurface/cell_maps.h"
#include "subsurface/green_ampt/infiltration.h"
#include "subsurface/green_ampt/soil_tables.h"
#include "subsurface/groundwater/groundwater_input.h"
#include "subsurface/richards/richards_setup.h"
#include "subsurface/soil_column_tables.h"
#include "subsurface/subsurface_steps.h"

namespace {

using subsurface_maps::cells_held;
using subsurface_maps::check_not_negative;
using subsurface_maps::column;
using subsurface_maps::ensure_open;
using subsurface_maps::present_area_reduction;
using subsurface_maps::present_evapotranspiration;
using subsurface_maps::present_green_ampt;
using subsurface_maps::present_initial_moisture;
using subsurface_maps::read_cell_map;
using subsurface_maps::stopped;
using subsurface_maps::table_on;

// Work counts of the Richards column solver.
constexpr int richards_work_counts = 151;

// One map-or-table parameter: with its card on, read from its file when the handle is open,
// else announce that the values came from the table (read before by the table call). A card on
// whose handle is closed while the table is absent leaves no source: that stops the run.
// `source` receives the file name or a mention of the mapping table, for later messages.
bool read_param_map(model_state& ms, file_handle& h, const char* name, bool table,
                    const char* file_line, const char* table_line, const char* what,
                    raw_array1d<double>& dest, std::string& source) {
  if (h.is_open()) {
    input_reading_line(ms, file_line, name);
    source = name;
    return read_cell_map(ms, h, name, map_store_cell_double, dest);
  }
  if (table) {
    input_reading_line(ms, "%s", table_line);
    source = "the mapping table file";
    return true;
  }
  stop_with_message(
      "Error: the %s map %s could not be opened and the mapping table file holds no table for "
      "it\n",
      what, name);
  return false;
}

// A parameter the redistribution scheme cannot do without: from its map when its card is on and
// the file opened, else from the table; with neither, `missing_line` stops the run. Both lines
// of the message go where error_report writes, so that they stay in order with its output.
bool read_redist_param(model_state& ms, int card_on, file_handle& h, const char* name, bool table,
                       const char* file_line, const char* table_line, const char* missing_line,
                       const char* what, raw_array1d<double>& dest, std::string& source) {
  if ((card_on && h.is_open()) || table)
    return read_param_map(ms, h, name, table, file_line, table_line, what, dest, source);
  stop_with_message("%sProgram stopped.\n", missing_line);
  return false;
}

// --- Physical ranges of the soil values ---------------------------------------------------

// The values a soil parameter can physically take, in the units it is read in, are the input
// ranges of framework/core/input_ranges.h. Bounds that depend on another parameter of the same soil
// (a water content cannot exceed the porosity) are checked where both are known.
using soil_range = input_range;

bool within(double v, const soil_range& r) {
  return value_in_range(r, v);
}

// "above 0 and at most 1", "from 0 to 360000 cm/h".
std::string range_text(const soil_range& r) {
  char text[96];
  const char* blank = r.unit[0] != '\0' ? " " : "";
  if (r.low_excluded)
    snprintf(text, sizeof text, "above %g and at most %g%s%s", r.low, r.high, blank, r.unit);
  else
    snprintf(text, sizeof text, "from %g to %g%s%s", r.low, r.high, blank, r.unit);
  return text;
}

// Row and column of cell `c` in the index map, for messages; 0 and 0 when not found.
void cell_place(const model_state& ms, int c, int& row, int& col) {
  index_map_place(ms.index_map, ms.rows, ms.cols, c, row, col);
}

// Every cell's value of one parameter, as read (before any change of units), must lie within
// its physical range; the first that does not stops the run, named with its cell and source.
bool check_cells_within(const model_state& ms, const raw_array1d<double>& a, const soil_range& r,
                        const std::string& source) {
  const int n = cells_held(ms, a);
  for (int c = 1; c <= n; ++c) {
    if (within(a[c], r)) continue;
    int row = 0;
    int col = 0;
    cell_place(ms, c, row, col);
    stop_with_message(
        "Error: the %s %g of cell %d (row %d, column %d) read from %s is physically impossible: "
        "it must be %s\n",
        r.quantity, a[c], c, row, col, source.c_str(), range_text(r).c_str());
    return false;
  }
  return true;
}

// A water content of every cell may not exceed (or, with `strict`, reach) the cell's porosity.
bool check_cells_below_porosity(const model_state& ms, const raw_array1d<double>& a,
                                const char* field, const std::string& source,
                                const char* porosity_source, bool strict) {
  const raw_array1d<double>& phi = ms.subsurface.porosity_cell;
  const int n = std::min(cells_held(ms, a), cells_held(ms, phi));
  for (int c = 1; c <= n; ++c) {
    if (strict ? a[c] < phi[c] : a[c] <= phi[c]) continue;
    int row = 0;
    int col = 0;
    cell_place(ms, c, row, col);
    stop_with_message(
        "Error: the %s %g of cell %d (row %d, column %d) read from %s %s the porosity %g read "
        "from %s\n",
        field, a[c], c, row, col, source.c_str(), strict ? "is not below" : "exceeds", phi[c],
        porosity_source);
    return false;
  }
  return true;
}

// The rows of the GREEN_AMPT_INFILTRATION and soil-moisture tables: each value the run uses
// within its range, and the water contents of a soil within its porosity.
bool green_ampt_row_ok(const char* file_name, const char* keyword, int id, const double* v, int k,
                       const table_columns& used) {
  const bool moisture_table = k == 1;
  static constexpr const soil_range* green_ampt_columns[7] = {
      &ks_range,           &hc_range,       &porosity_range,
      &pore_index_range,   &residual_range, &field_capacity_range,
      &wilting_point_range};
  for (int col = 1; col <= k && col <= 7; ++col) {
    if (used[static_cast<std::size_t>(col - 1)] == nullptr) continue;
    const soil_range& r = moisture_table ? moisture_range : *green_ampt_columns[col - 1];
    if (within(v[col], r)) continue;
    stop_with_message(
        "Error: the %s %g of soil id %d in table %s of mapping table file %s is physically "
        "impossible: it must be %s\n",
        r.quantity, v[col], id, keyword, file_name, range_text(r).c_str());
    return false;
  }
  if (moisture_table || k < 3 || used[2] == nullptr) return true;
  // Water contents of the soil against its porosity: the residual content below it (a soil
  // holding all its pores' water as residual could not drain), the others at most equal to it.
  for (int col = 5; col <= k && col <= 7; ++col) {
    if (used[static_cast<std::size_t>(col - 1)] == nullptr) continue;
    const bool strict = col == 5;
    if (strict ? v[col] < v[3] : v[col] <= v[3]) continue;
    stop_with_message(
        "Error: the %s %g of soil id %d in table %s of mapping table file %s %s its porosity "
        "%g\n",
        green_ampt_columns[col - 1]->quantity, v[col], id, keyword, file_name,
        strict ? "is not below" : "exceeds", v[3]);
    return false;
  }
  return true;
}

void scale_cells(const model_state& ms, raw_array1d<double>& a, double divisor) {
  const int n = cells_held(ms, a);
  for (int c = 1; c <= n; ++c) a[c] /= divisor;
}

void copy_cells(const model_state& ms, const raw_array1d<double>& from, raw_array1d<double>& to) {
  if (from.empty() || to.empty()) return;
  const int n =
      cells_held(ms, from) < cells_held(ms, to) ? cells_held(ms, from) : cells_held(ms, to);
  for (int c = 1; c <= n; ++c) to[c] = from[c];
}

// --- Green and Ampt and the layered soil --------------------------------------------------

// Copies each cell's initial moisture into the working moisture array; with redistribution also
// into the front and surface moisture of the scheme.
void hand_over_moisture(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  copy_cells(ms, ss.theta_init, ss.theta_work);
  if (!ss.inf_redist) return;
  copy_cells(ms, ss.theta_init, ss.redist_front_theta);
  copy_cells(ms, ss.theta_init, ss.surf_moist);
}

// The saturated conductivity, capillary head and porosity, then (with redistribution) the pore
// index and residual saturation.
bool read_green_ampt_maps(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  input_state& in = ms.input;
  run_file_names& n = in.names;
  const bool table = table_on(ms, present_green_ampt);
  if (table) {
    const table_columns cols = {column(ss.ks_cell),       column(ss.hc_cell),
                                column(ss.porosity_cell), column(ss.pore_index_cell),
                                column(ss.residual_cell), column(ss.theta_fc_cell),
                                column(ss.theta_wp_cell)};
    read_map_table(ms, map_table_green_ampt, cols, 0, nullptr, green_ampt_row_ok);
    if (stopped()) return false;
    // The long-term soil account takes the table's field capacity and wilting point.
    if (!ss.theta_fc_cell.empty()) ss.soil_account.contents_from_table = 1;
  }
  std::string source;
  if (ss.conductivity_on) {
    if (!read_param_map(ms, in.conductivity_file, n.conductivity, table,
                        "reading saturated hydraulic conductivity map from file: %s\n",
                        "reading saturated hydraulic conductivity table and map from the master "
                        "table file\n",
                        "saturated hydraulic conductivity", ss.ks_cell, source))
      return false;
    if (!check_cells_within(ms, ss.ks_cell, ks_range, source)) return false;
    scale_cells(ms, ss.ks_cell, cm_per_h_in_m_per_s);  // cm/h to m/s
  }
  if (ss.capillary_on) {
    if (!read_param_map(ms, in.capillary_file, n.capillary, table,
                        "reading capillary drive map from file: %s\n",
                        "reading capillary drive map from the master table file\n",
                        "capillary drive", ss.hc_cell, source) ||
        !check_cells_within(ms, ss.hc_cell, hc_range, source))
      return false;
    scale_cells(ms, ss.hc_cell, 100.0);  // cm to m
  }
  if (ss.porosity_on &&
      (!read_param_map(ms, in.porosity_file, n.porosity, table,
                       "reading porosity map from file: %s\n",
                       "reading porosity table and map from the master table file\n", "porosity",
                       ss.porosity_cell, source) ||
       !check_cells_within(ms, ss.porosity_cell, porosity_range, source)))
    return false;
  copy_text(in.porosity_source, sizeof in.porosity_source, source.c_str());
  if (!ss.inf_redist) return true;

  if (!read_redist_param(ms, ss.pore_index_on, in.pore_index_file, n.pore_index, table,
                         "reading pore distribution index map from file: %s\n",
                         "reading pore distribution index map from master table file\n",
                         "For infiltration redistribution, pore index map must be specified\n",
                         "pore distribution index", ss.pore_index_cell, source) ||
      !check_cells_within(ms, ss.pore_index_cell, pore_index_range, source) ||
      !read_redist_param(ms, ss.residual_sat_on, in.residual_sat_file, n.residual_sat, table,
                         "reading residual saturation map from file: %s\n",
                         "reading residual saturation map from the master table file\n",
                         "For infiltration redistribution, the pore index map must be specified\n",
                         "residual saturation", ss.residual_cell, source) ||
      !check_cells_within(ms, ss.residual_cell, residual_range, source) ||
      !check_cells_below_porosity(ms, ss.residual_cell, residual_range.quantity, source,
                                  in.porosity_source, true))
    return false;
  return true;
}

// The soil type of every cell of the layered-soil scheme, from its map or the MULTI_LAYER_SOIL
// table, then the layer table and each cell's starting layer moisture.
// The soil type of every cell from the open soil-type map.
bool read_soil_type_map(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  input_state& in = ms.input;
  {
    const char* name = in.names.soil_type_map;
    input_reading_line(ms, "reading soil map from file: %s\n", name);
    read_ascii_map(in.soil_type_file, name, map_store_grid_int, ms.map_north, ms.map_south,
                   ms.map_east, ms.map_west, ms.map_rows, ms.map_cols, ss.soil_type_grid, nullptr,
                   nullptr, nullptr, ms.rows, ms.cols, &ms.mask_header);
    file_handle_close(in.soil_type_file);
    if (stopped()) return false;
    for (int r = 1; r <= ms.rows; ++r) {
      for (int c = 1; c <= ms.cols; ++c) {
        const int cell = ms.index_map[r][c];
        if (cell <= 0 || cell > ss.soiltype.count()) continue;
        const int id = ss.soil_type_grid[r][c];
        if (id < 0 || id >= max_soil_types) {
          stop_with_message(
              "Error: soil type %d at row %d column %d of soil map %s lies outside 0 to %d\n", id,
              r, c, name, max_soil_types - 1);
          return false;
        }
        ss.soiltype[cell] = id;
      }
    }
  }
  return true;
}

// Every watershed cell of the soil map takes a soil type the soil layer file gives layers to.
// The file's first layers are all above 0 cm thick, so a type it does not list (the 0 of a cell
// left without a soil, an id missing from the file) has a first layer of 0 cm, and its cells
// would take layers of no soil: the run stops naming the map, the cell's row and column, the type
// and the file.
bool cells_have_listed_soil_types(const model_state& ms, const char* map_name,
                                  const char* layer_file) {
  const subsurface_state& ss = ms.subsurface;
  for (int r = 1; r <= ms.rows; ++r) {
    for (int c = 1; c <= ms.cols; ++c) {
      const int cell = ms.index_map[r][c];
      if (cell <= 0 || cell > ss.soiltype.count()) continue;
      const int id = ss.soil_type_grid[r][c];
      if (id >= 0 && id < max_soil_types && ss.soil_types[id].layer_depth[0] > 0.0) continue;
      stop_with_message(
          "Error: the watershed cell at row %d column %d of soil map %s has the soil type %d, "
          "which the soil layer file %s does not list\n",
          r, c, map_name, id, layer_file);
      return false;
    }
  }
  return true;
}

bool read_layered_soil_types(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  input_state& in = ms.input;
  const bool from_map = in.soil_type_file.is_open();
  if (from_map) {
    if (!read_soil_type_map(ms)) return false;
  } else if (read_multilayer_table(ms, in.names.mapping_table, ss.soil_types, ss.soiltype) < 0 ||
             stopped()) {
    if (!stopped()) stop_now();
    return false;
  }
  if (ss.multi_layer_soil_file.is_open()) {
    read_soil_layer_file(ms, ss.multi_layer_soil_file, ss.soil_types);
    if (stopped()) return false;
    if (from_map &&
        !cells_have_listed_soil_types(ms, in.names.soil_type_map, ss.multi_layer_soil_file.path))
      return false;
  }
  // Each cell starts with the moisture of its soil type's layers.
  if (ss.THETA_ML.empty() || ss.soiltype.empty()) return true;
  const int n =
      ss.THETA_ML.row_count() < ss.soiltype.count() ? ss.THETA_ML.row_count() : ss.soiltype.count();
  for (int c = 1; c <= n && c <= ms.cell_count; ++c) {
    const int id = ss.soiltype[c];
    if (id < 0 || id >= max_soil_types) {
      stop_with_message("Error: cell %d has soil type %d, outside 0 to %d\n", c, id,
                        max_soil_types - 1);
      return false;
    }
    for (int k = 1; k <= 3 && k <= ss.THETA_ML.col_count(); ++k)
      ss.THETA_ML[c][k] = ss.soil_types[id].layer_init_moisture[k - 1];
  }
  return true;
}

}  // namespace

// --- Readers called by read_maps ------------------------------------------------------------

void soil_cells_setup(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  const int n = ms.cell_count;
  cell_allocator a(n);
  a.integer(ss.yes_exfil, "yes_exfil");

  if (ss.conductivity_on) a.dbl(ss.ks_cell, "ks_cell");
  if (ss.capillary_on) a.dbl(ss.hc_cell, "hc_cell");
  if (ss.porosity_on) a.dbl(ss.porosity_cell, "porosity_cell");
  if (ss.pore_index_on) a.dbl(ss.pore_index_cell, "pore_index_cell");
  if (ss.residual_sat_on) a.dbl(ss.residual_cell, "residual_cell");

  const bool any_scheme = ss.green_ampt || ss.inf_redist || ss.inf_layered_soil || ss.inf_richards;
  if (any_scheme) {
    a.dbl(ss.theta_init, "theta_init");
    a.dbl(ss.theta_work, "theta_work");
    a.dbl(ss.inf_depth_cum, "inf_depth_cum");
    a.dbl(ss.inf_depth_prev, "inf_depth_prev");
    a.dbl(ss.inf_rate, "inf_rate");
    a.dbl(ss.inf_depth_total, "inf_depth_total");
    a.dbl(ss.inf_depth_longterm, "inf_depth_longterm");
    a.dbl(ss.exfil_cum, "exfil_cum");
    a.dbl(ss.redist_front_theta, "redist_front_theta");
    a.dbl(ss.redist_front_depth, "redist_front_depth");
    a.dbl(ss.surf_moist, "surf_moist");
  } else {
    if (ms.groundwater.gw_simulation) {
      // Without a soil the aquifer still gives the surface the water its table raises above the
      // ground: the constituents count it by cell.
      a.dbl(ss.exfil_cum, "exfil_cum");
    }
    // Without infiltration the soil keeps the moisture it starts with, which the soil-moisture
    // series and hotstart write.
    if (ms.cards.in_theta_location_given || ms.cards.write_sm_hotstart_given) {
      a.dbl(ss.theta_init, "theta_init");
      a.dbl(ss.surf_moist, "surf_moist");
    }
  }
  if (ss.inf_redist) {
    a.integer(ss.iter_pond_1, "iter_pond_1");
    a.integer(ss.iter_n, "iter_n");
    a.integer(ss.no_wat_prof, "no_wat_prof");
    a.integer(ss.iter_i_less_k, "iter_i_less_k");
  }
  if (ss.inf_redist || ss.inf_layered_soil) {
    a.dbl(ss.zone_water_upper, "zone_water_upper");
    a.dbl(ss.zone_water_lower, "zone_water_lower");
    a.dbl(ss.soil_water_total, "soil_water_total");
    a.dbl(ss.wt_depth_cm, "wt_depth_cm");
    a.dbl(ss.recharge_inc, "recharge_inc");
    a.dbl(ss.et_cum_cell, "et_cum_cell");
    if (ms.groundwater.gw_simulation) {
      a.dbl(ss.sm_bottom_loss, "sm_bottom_loss");
      // What the zones give the aquifer (or take from it) as the table moves, in any run.
      a.dbl(ss.recharge_cum, "recharge_cum");
    }
  }
  if (ss.inf_layered_soil || ss.inf_richards) a.integer(ss.soiltype, "soiltype");
  if (ss.inf_layered_soil) {
    a.dbl(ss.wetdep, "wetdep");
    a.grid(ss.THETA_ML, 4, "THETA_ML");
  }
  if (ss.inf_richards) {
    a.dbl(ss.VOLCHANGE, "VOLCHANGE");
    a.dbl(ss.MASSERROR, "MASSERROR");
    a.dbl(ss.dtr, "dtr");
    a.dbl(ss.avgks, "avgks");
    a.dbl(ss.totaldz, "totaldz");
    a.integer(ss.num1, "num1", richards_work_counts);
    a.integer(ss.num2, "num2");
    a.integer(ss.num3, "num3");
    a.integer(ss.numcells, "numcells");
    a.integer(ss.numtot, "numtot");
    a.integer(ss.bound_type, "bound_type");
    a.dbl(ss.inf_rich, "inf_rich");
    a.dbl(ss.rich_et_step, "rich_et_step");
    a.dbl(ss.surf_theta, "surf_theta");
    a.dbl(ss.recharge_inc, "recharge_inc");
    a.dbl(ss.recharge_cum, "recharge_cum");
    a.dbl(ss.et_cum_cell, "et_cum_cell");
  }
  if (ms.groundwater.gw_simulation) a.integer(ss.num_unsat_cells, "num_unsat_cells");
  if (ms.long_term) {
    a.dbl(ss.albedo_cell, "albedo_cell");
    a.dbl(ss.vheight_cell, "vheight_cell");
    a.dbl(ss.tcoeff_cell, "tcoeff_cell");
    a.dbl(ss.canopy_cell, "canopy_cell");
    a.dbl(ss.theta_wp_cell, "theta_wp_cell");
    a.dbl(ss.theta_fc_cell, "theta_fc_cell");
    a.dbl(ss.et_rate_water, "et_rate_water");
    a.dbl(ss.et_rate_soil, "et_rate_soil");
    a.dbl(ss.et_cum_cell, "et_cum_cell");
    a.dbl(ss.recharge_inc, "recharge_inc");
  }
}

void read_area_reduction_map(model_state& ms) {
  overland_state& ov = ms.overland;
  if (!ov.area_reduction) return;
  char* name = ms.cards.area_reduction;
  std::string source;
  if (name[0] != '\0') {
    file_handle& h = ms.input.area_reduction_file;
    if (!file_handle_open(h, name, "r")) {
      stop_with_message("Can't open area reduction file named: %s\n", name);
      return;
    }
    input_reading_line(ms, "reading area reduction map from file: %s\n", name);
    source = name;
    if (!read_cell_map(ms, h, name, map_store_cell_double_2, ov.area_reduction_cell)) return;
  } else if (table_on(ms, present_area_reduction)) {
    input_reading_line(ms, "reading area reduction map from the mapping table file.\n");
    source = "the AREA_REDUCTION table";
    const table_columns cols = {column(ov.area_reduction_cell)};
    read_map_table(ms, map_table_area_reduction, cols);
    if (stopped()) return;
  } else {
    stop_with_message(
        "Error: AREA_REDUCTION names no map file and the mapping table file holds no "
        "AREA_REDUCTION table\n");
    return;
  }
  const int n = cells_held(ms, ov.area_reduction_cell);
  // Each fraction within 0 to 1 as read, named by its cell's row and column when it is not.
  if (!cells_within(ov.area_reduction_cell, n, area_reduction_range, source.c_str(), ms.index_map,
                    ms.rows, ms.cols))
    return;
  for (int c = 1; c <= n; ++c) ov.area_reduction_cell[c] = 1.0 - ov.area_reduction_cell[c];
}

void read_et_param_maps(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  input_state& in = ms.input;
  run_file_names& n = in.names;
  std::string source;
  if (ms.long_term) {
    const bool table = table_on(ms, present_evapotranspiration);
    if (table) {
      const table_columns cols = {column(ss.albedo_cell), column(ss.vheight_cell),
                                  column(ss.tcoeff_cell), column(ss.canopy_cell)};
      read_map_table(ms, map_table_evapotranspiration, cols);
      if (stopped()) return;
    }
    if (ss.albedo_on &&
        !read_param_map(ms, in.albedo_file, n.albedo, table, "reading albedo map from file: %s\n",
                        "reading albedo table and map from the master table file\n", "albedo",
                        ss.albedo_cell, source))
      return;
    if ((ss.albedo_on || table) &&
        !check_cells_within(ms, ss.albedo_cell, albedo_range,
                            source.empty() ? "the mapping table file" : source))
      return;
    // Only a map read from its file gives the soil account its wilting point: the mapping
    // table's evapotranspiration table holds none.
    const bool wilting_map = in.wilting_point_file.is_open();
    if (ss.et_penman) {
      struct et_map {
        int on;
        file_handle& h;
        char* name;
        const char* file_line;
        const char* table_line;
        const char* what;
        raw_array1d<double>& dest;
        const input_range* range;  // null: checked below, against the porosity's soil
      };
      et_map maps[] = {
          {ss.vheight_on, in.vheight_file, n.vheight,
           "reading vegetation-height map from file: %s\n",
           "reading vegetation-height table and map from the master table file\n",
           "vegetation-height", ss.vheight_cell, &vegetation_height_range},
          {ss.tcoeff_on, in.tcoeff_file, n.tcoeff,
           "reading transmission-coefficient map from file: %s\n",
           "reading transmission-coefficient table and map from the master table file\n",
           "transmission-coefficient", ss.tcoeff_cell, &transmission_coeff_range},
          {ss.canopy_on, in.canopy_file, n.canopy, "reading canopy resistance map from file: %s\n",
           "reading canopy resistance table and map from the master table file\n",
           "canopy resistance", ss.canopy_cell, &canopy_resistance_range},
          {ss.wilting_point_on, in.wilting_point_file, n.wilting_point,
           "reading wilting point map from file: %s\n",
           "reading wilting point table and map from the master table file\n", "wilting point",
           ss.theta_wp_cell, nullptr},
      };
      for (et_map& m : maps) {
        if (m.on && !read_param_map(ms, m.h, m.name, table, m.file_line, m.table_line, m.what,
                                    m.dest, source))
          return;
        // The vegetation the rate is computed with, from its map or the table, within its range.
        if (m.range != nullptr && (m.on || table) &&
            !check_cells_within(ms, m.dest, *m.range,
                                m.on ? source : std::string("the mapping table file")))
          return;
      }
      ss.soil_account.wilting_point_from_map = wilting_map;
    } else if (wilting_map) {
      // Bulk evaporation: the wilting point of the redistribution soil's account.
      if (!read_param_map(ms, in.wilting_point_file, n.wilting_point, false,
                          "reading wilting point map from file: %s\n", "", "wilting point",
                          ss.theta_wp_cell, source))
        return;
      ss.soil_account.wilting_point_from_map = 1;
    }
    if (wilting_map && !check_cells_within(ms, ss.theta_wp_cell, wilting_point_range, source))
      return;
    if (ms.cards.wilting_point_given && !ss.inf_redist && ms.cell_count > 0)
      printf(
          "Warning: the wilting point map %s is not used: only the INF_REDIST soil takes its "
          "wilting point from a map; %s\n",
          n.wilting_point,
          ss.inf_richards ? "the Richards columns take theirs from their soil table"
                          : "the layered soil takes its layers' from its soil table");
  }
  read_initial_moisture(ms);
}

// The initial soil moisture of every cell (MOISTURE), between 0 and the cell's porosity.
void read_initial_moisture(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  input_state& in = ms.input;
  run_file_names& n = in.names;
  std::string source;
  if (!ss.moisture_on || ss.theta_init.empty()) return;
  const bool table = table_on(ms, present_initial_moisture);
  if (table && !in.moisture_file.is_open()) {
    const table_columns cols = {column(ss.theta_init)};
    read_map_table(ms, map_table_green_ampt_moisture, cols, 0, nullptr, green_ampt_row_ok);
    if (stopped()) return;
  }
  if (!read_param_map(ms, in.moisture_file, n.moisture, table,
                      "reading soil moisture map from file: %s\n",
                      "reading soil moisture table and map from the master table file\n",
                      "soil moisture", ss.theta_init, source))
    return;
  // The initial moisture lies between 0 and the cell's porosity.
  if (!check_cells_within(ms, ss.theta_init, moisture_range, source)) return;
  if ((ss.green_ampt || ss.inf_redist) && ss.porosity_on)
    check_cells_below_porosity(ms, ss.theta_init, moisture_range.quantity, source,
                               in.porosity_source, false);
}

void read_soil_table(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  if (ss.inf_richards != 1) return;
  const char* table = ss.multi_layer_soil_file.is_open() ? ss.multi_layer_soil_file.path
                                                         : ms.input.names.mapping_table;
  if (!soil_table_form_named(table, ss.richards_c_option)) return;
  printf("Reading Soil Table");
  int nodes = 0;
  if (ss.multi_layer_soil_file.is_open()) {
    if (!ms.input.soil_type_file.is_open()) {
      stop_with_message(
          "\nError: the Richards soil table %s needs the soil type of every cell: give its map "
          "with SOIL_TYPE_MAP\n",
          ss.multi_layer_soil_file.path);
      return;
    }
    printf("\n");
    if (!read_soil_type_map(ms)) return;
    nodes = read_layered_soil_table(ms, ss.multi_layer_soil_file, ss.richards_c_option, false);
  } else
    nodes = read_richards_soil_table(ms, ms.input.names.mapping_table, ss.richards_c_option,
                                     ss.soiltype);
  if (stopped()) return;
  if (nodes <= 0) {
    stop_with_message(
        "\nError: the Richards soil table gives no soil nodes (form %d); Richards infiltration "
        "needs a soil table with nodes in every column\n",
        ss.richards_c_option);
    return;
  }
  ss.richards_node_count = nodes;
  cell_allocator a(ms.cell_count);
  struct node_grid {
    raw_array2d<double>& grid;
    const char* name;
  };
  const node_grid grids[] = {
      {ss.PHEAD, "PHEAD"},
      {ss.KHEAD, "KHEAD"},
      {ss.THETA, "THETA"},
      {ss.WATCAP, "WATCAP"},
      {ss.WATFLUX, "WATFLUX"},
      {ss.SOURCE, "SOURCE"},
      {ss.THETAS, "THETAS"},
      {ss.THETAR, "THETAR"},
      {ss.THETAWP, "THETAWP"},
      {ss.THETAFC, "THETAFC"},
      {ss.thehac, "thehac"},
      {ss.BChc, "BChc"},
      {ss.root_depth, "root_depth"},
      {ss.AHAV, "AHAV"},
      {ss.BHAV, "BHAV"},
      {ss.ALPHA, "ALPHA"},
      {ss.BETA, "BETA"},
      {ss.DZ, "DZ"},
      {ss.KS, "KS"},
      {ss.BP, "BP"},
      {ss.LAM, "LAM"},
  };
  for (const node_grid& g : grids) {
    g.grid.reset();
    a.grid(g.grid, nodes, g.name);
    if (!a.ok()) return;
  }
  printf("   Done\n");
  printf("Initialize Richards Params");
  richards_init_soil_columns(ms);
}

void read_soil_maps(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  if (!(ss.green_ampt == 1 || ss.inf_redist == 1 || ss.inf_layered_soil || ss.inf_richards)) {
    // Without infiltration: the moisture the soil keeps, when an output writes it and the
    // project gives it (the run files open the map only for the Green and Ampt soils).
    input_state& in = ms.input;
    const bool table = table_on(ms, present_initial_moisture);
    const bool map = ms.cards.moisture_given && !ss.theta_init.empty();
    if (map && !table && !ensure_open(in.moisture_file, in.names.moisture, "soil moisture map"))
      return;
    if (map || table) read_initial_moisture(ms);
    if (!stopped()) update_surface_moisture(ms);
    return;
  }
  read_area_reduction_map(ms);
  if (stopped()) return;
  if ((ss.green_ampt || ss.inf_redist) && !read_green_ampt_maps(ms)) return;
  if (ss.inf_layered_soil && !read_layered_soil_types(ms)) return;
  read_et_param_maps(ms);
  if (stopped()) return;
  // The initial moisture is final once MOISTURE is read and checked.
  if (ss.green_ampt || ss.inf_redist) hand_over_moisture(ms);
  read_water_table_maps(ms);
  if (stopped()) return;
  read_soil_table(ms);
  if (stopped()) return;
  infiltration_setup(ms);
  if (!stopped()) update_surface_moisture(ms);
}
