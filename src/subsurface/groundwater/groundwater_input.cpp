// Groundwater inputs of read_maps: the starting water table and aquifer bottom (read for the
// aquifer, the soils that end on the table and the stream beds), then the groundwater boundary
// map, the wells and static fluxes, and the aquifer's conductivity and porosity, from their maps
// or the mapping table; the last reader hands over to the groundwater set-up.
#include "subsurface/groundwater/groundwater_input.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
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
#include "subsurface/groundwater/groundwater_step.h"
#include "subsurface/groundwater/well_table.h"

namespace {

using subsurface_maps::cells_held;
using subsurface_maps::check_not_negative;
using subsurface_maps::column;
using subsurface_maps::ensure_open;
using subsurface_maps::present_groundwater;
using subsurface_maps::present_groundwater_boundary;
using subsurface_maps::read_cell_map;
using subsurface_maps::stopped;
using subsurface_maps::table_on;

// --- Static-flux wells ----------------------------------------------------------------------

// The whole token as an int or a double; false for anything else.
bool token_int(const std::string& token, long& out) {
  int value = 0;
  if (!parse_int(token, value)) return false;
  out = value;
  return true;
}
bool token_double(const std::string& token, double& out) {
  return parse_double(token, out);
}

// The next line that holds a token; false at the end of the file.
bool next_data_line(file_handle& h, std::string& line) {
  while (read_text_line(line, h) != 0) {
    std::string probe = line;
    std::string token;
    if (next_token(probe, token) != 0) return true;
  }
  return false;
}

// The static-flux table: the well count, then per well its row, column and flux (m3/day),
// stored per unit area (m/s) at the well's cell.
bool read_static_flux_table(model_state& ms) {
  groundwater_state& ss = ms.groundwater;
  const char* name = ms.input.names.gw_fluxboundtable;
  file_handle h;
  if (!file_handle_open(h, name, "r")) {
    stop_with_message("Can't open static flux table file: %s\n", name);
    return false;
  }
  std::string line;
  std::string token;
  long count = 0;
  if (!next_data_line(h, line) || next_token(line, token) == 0 || !token_int(token, count) ||
      count < 0) {
    stop_with_message("Error: static flux table %s must begin with a well count of 0 or more\n",
                      name);
    return false;
  }
  ss.static_well_count = static_cast<int>(count);
  if (count > 0 && !(ms.gridsize > 0.0)) {
    stop_with_message("Error: the static fluxes of %s need a grid size above 0 (it is %g)\n", name,
                      ms.gridsize);
    return false;
  }
  const double area = ms.gridsize * ms.gridsize;
  for (long w = 1; w <= count; ++w) {
    if (!next_data_line(h, line)) {
      stop_with_message("Error: static flux table %s ends after %ld of its %ld wells\n", name,
                        w - 1, count);
      return false;
    }
    const std::string text = line;
    long row = 0;
    long col = 0;
    double flux = 0.0;
    std::string t1, t2, t3;
    next_token(line, t1);
    next_token(line, t2);
    next_token(line, t3);
    if (!token_int(t1, row) || !token_int(t2, col) || !token_double(t3, flux)) {
      stop_with_message(
          "Error: well %ld of static flux table %s needs a row, a column and a flux: %s\n", w, name,
          text.c_str());
      return false;
    }
    if (row < 1 || row > ms.rows || col < 1 || col > ms.cols) {
      stop_with_message(
          "Error: well %ld of static flux table %s is at row %ld column %ld, outside the grid of "
          "%d rows and %d columns\n",
          w, name, row, col, ms.rows, ms.cols);
      return false;
    }
    if (!value_in_range(static_flux_range, flux)) {
      stop_with_message(
          "Error: line %ld of static flux table %s gives well %ld at row %ld column %ld the %s "
          "%.10g, outside its range, %s\n",
          h.lines_read, name, w, row, col, static_flux_range.quantity, flux,
          input_range_text(static_flux_range).c_str());
      return false;
    }
    const int cell = ms.index_map[row][col];
    if (cell <= 0) {
      stop_with_message(
          "Error: well %ld of static flux table %s is at row %ld column %ld, outside the "
          "watershed\n",
          w, name, row, col);
      return false;
    }
    if (cell <= ss.gw_static_flux.count()) ss.gw_static_flux[cell] = flux / seconds_per_day / area;
  }
  return true;
}

// --- Groundwater ------------------------------------------------------------------------------

bool read_gw_boundary(model_state& ms) {
  groundwater_state& ss = ms.groundwater;
  const char* name = ms.input.names.gw_boundfile;
  if (ss.gw_boundfile_file.is_open()) {
    input_reading_line(ms, "reading the groundwater boundary file: %s\n", name);
    read_ascii_map(ss.gw_boundfile_file, name, map_store_cell_category, ms.map_north, ms.map_south,
                   ms.map_east, ms.map_west, ms.map_rows, ms.map_cols, ms.index_map, nullptr,
                   nullptr, &ss.gwbound, ms.rows, ms.cols, &ms.mask_header);
    file_handle_close(ss.gw_boundfile_file);
    return !stopped();
  }
  if (!table_on(ms, present_groundwater_boundary)) {
    stop_with_message(
        "Error: the groundwater boundary map %s could not be opened and the mapping table file "
        "holds no GROUNDWATER_BOUNDARY table\n",
        name);
    return false;
  }
  input_reading_line(ms, "reading the groundwater boundary file from the mapping table\n");
  raw_array1d<double> types;
  if (ms.cell_count > 0 && !types.allocate(ms.cell_count)) {
    raw_report_alloc_failure("gwbound");
    stop_now();
    return false;
  }
  const table_columns cols = {column(types)};
  read_map_table(ms, map_table_groundwater_boundary, cols);
  if (stopped()) return false;
  const int n = ss.gwbound.count() < ms.cell_count ? ss.gwbound.count() : ms.cell_count;
  for (int c = 1; c <= n; ++c) {
    if (!(types[c] >= 0.0 && types[c] < static_cast<double>(INT_MAX))) {
      stop_with_message(
          "Error: the GROUNDWATER_BOUNDARY table gives cell %d the boundary type %g; types are "
          "whole numbers of 0 or more\n",
          c, types[c]);
      return false;
    }
    ss.gwbound[c] = static_cast<int>(types[c]);  // truncated toward zero
  }
  return true;
}

bool read_wells(model_state& ms) {
  groundwater_state& ss = ms.groundwater;
  if (ms.cards.use_wells_given) {
    input_reading_line(ms, "reading well map from the master table file\n");
    const int ok = read_well_table(ms, ms.input.names.mapping_table);
    if (stopped()) return false;
    if (ok == 0) {
      stop_now();
      return false;
    }
    return true;
  }
  int static_cells = 0;
  int dynamic_cells = 0;
  const int n = ss.gwbound.count() < ms.cell_count ? ss.gwbound.count() : ms.cell_count;
  for (int c = 1; c <= n; ++c) {
    if (ss.gwbound[c] == 6) ++static_cells;
    if (ss.gwbound[c] == 3) ++dynamic_cells;
  }
  ss.static_well_count = static_cells;
  ss.dynamic_well_count = dynamic_cells;
  if (static_cells > 0 || ms.grid_params.gw_fluxboundtable_given || ss.gw_fluxboundtable) {
    if (!read_static_flux_table(ms)) return false;
  }
  if (dynamic_cells > 0)
    printf(
        "You can't have a dynamic wells in the groundwater boundary map. You must use the\n"
        "WELL_TABLE table in the mapping table file\n");
  return true;
}

bool read_gw_conductivity(model_state& ms, bool table) {
  groundwater_state& ss = ms.groundwater;
  const char* name = ms.input.names.gw_hycond_map;
  std::string source;
  if (ss.gw_hycond_map_on && ss.gw_hycond_map_file.is_open()) {
    input_reading_line(ms, "reading ground water hydraulic conductivity map from file: %s\n", name);
    source = name;
    if (!read_cell_map(ms, ss.gw_hycond_map_file, name, map_store_cell_double_2, ss.gw_cond_x))
      return false;
  } else if (table) {
    input_reading_line(ms,
                       "reading ground water hydraulic conductivity map from the master table "
                       "file\n");
    source = "the GROUNDWATER table";
  } else if (ss.gw_unif_hycond_on) {
    source = "GW_UNIF_HYCOND";
    const int n = cells_held(ms, ss.gw_cond_x);
    for (int c = 1; c <= n; ++c) ss.gw_cond_x[c] = ss.gw_unif_hycond;
  } else {
    raise_error(err_groundwater_table_not_set_up);
    return false;
  }
  if (!check_not_negative(ms, ss.gw_cond_x, "groundwater hydraulic conductivity", source) ||
      !cells_within(ss.gw_cond_x, ms.cell_count, gw_conductivity_range, source.c_str(),
                    ms.index_map, ms.rows, ms.cols))
    return false;
  const int n = cells_held(ms, ss.gw_cond_x);
  for (int c = 1; c <= n; ++c) {
    ss.gw_cond_x[c] = ss.gw_cond_x[c] / 100.0 / seconds_per_hour;  // cm/h to m/s
    if (c <= ss.gw_cond_y.count()) ss.gw_cond_y[c] = ss.gw_cond_x[c];
  }
  return true;
}

bool read_gw_porosity(model_state& ms, bool table) {
  subsurface_state& ss = ms.subsurface;
  const char* name = ms.input.names.gw_porosity_map;
  std::string source;
  const int n = cells_held(ms, ms.groundwater.gw_porosity);
  if (ms.groundwater.gw_porosity_map_on && ms.groundwater.gw_porosity_map_file.is_open()) {
    input_reading_line(ms, "reading ground water porosity map from file: %s\n", name);
    source = name;
    if (!read_cell_map(ms, ms.groundwater.gw_porosity_map_file, name, map_store_cell_double_2,
                       ms.groundwater.gw_porosity) ||
        !cells_within(ms.groundwater.gw_porosity, ms.cell_count, gw_porosity_range, name,
                      ms.index_map, ms.rows, ms.cols))
      return false;
  } else if (table) {
    input_reading_line(ms, "reading ground water porosity map from the master table file\n");
    source = "the GROUNDWATER table";
  } else if (ms.groundwater.gw_unif_porosity_on) {
    source = "GW_UNIF_POROSITY";
    for (int c = 1; c <= n; ++c) ms.groundwater.gw_porosity[c] = ms.groundwater.gw_unif_porosity;
  } else {
    // The porosity of each cell's soil column: the Green and Ampt porosity, or the saturated
    // water content of the deepest Richards node.
    source = "the soil columns";
    const int nodes = ss.richards_node_count;
    for (int c = 1; c <= n; ++c) {
      if (c <= ss.porosity_cell.count() && !ss.porosity_cell.empty())
        ms.groundwater.gw_porosity[c] = ss.porosity_cell[c];
      else if (!ss.THETAS.empty() && c <= ss.THETAS.row_count() && nodes >= 1 &&
               nodes <= ss.THETAS.col_count())
        ms.groundwater.gw_porosity[c] = ss.THETAS[c][nodes];
    }
  }
  for (int c = 1; c <= n; ++c) {
    const double phi = ms.groundwater.gw_porosity[c];
    if (!(phi > 0.0 && phi <= 1.0)) {
      stop_with_message(
          "Error: the groundwater porosity %g of cell %d taken from %s must lie above 0 and at "
          "most 1\n",
          phi, c, source.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

void read_water_table_maps(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  input_state& in = ms.input;
  if (!ms.groundwater.water_table_on) return;
  if (ms.groundwater.elevgw.empty() || ms.groundwater.bottom_elev.empty()) {
    // Only groundwater, the soils that keep their moisture, Richards infiltration and the
    // stream beds use a groundwater head.
    if (ms.cell_count > 0)
      printf(
          "Warning: the water table map %s is not read: only groundwater simulation, the "
          "INF_REDIST, INF_LAYERED_SOIL and Richards soils and the stream beds use it\n",
          in.names.water_table);
    return;
  }
  const char* name = in.names.water_table;
  if (!ensure_open(in.water_table_file, name, "water table map")) return;
  input_reading_line(ms, "reading water table map from file: %s\n", name);
  if (!read_cell_map(ms, in.water_table_file, name, map_store_cell_double_2,
                     ms.groundwater.elevgw) ||
      !cells_within(ms.groundwater.elevgw, ms.cell_count, water_table_range, name, ms.index_map,
                    ms.rows, ms.cols))
    return;

  // The head stands within reach of its cell's ground.
  for (int r = 1; r <= ms.rows && r <= ms.index_map.row_count(); ++r)
    for (int k = 1; k <= ms.cols && k <= ms.index_map.col_count(); ++k) {
      const int c = ms.index_map[r][k];
      if (c < 1 || c > ms.groundwater.elevgw.count() || c > ms.cell_elev.count()) continue;
      const double height = ms.groundwater.elevgw[c] - ms.cell_elev[c];
      if (value_in_range(water_table_height_range, height)) continue;
      stop_with_message(
          "Error: the starting water table head %.10g m at row %d, column %d of map %s stands "
          "%.10g m above its cell's ground at %.10g m; the %s lies in %s.\n",
          ms.groundwater.elevgw[c], r, k, name, height, ms.cell_elev[c],
          water_table_height_range.quantity, input_range_text(water_table_height_range).c_str());
      return;
    }

  const int n = cells_held(ms, ms.groundwater.bottom_elev);
  if (ms.groundwater.gw_simulation) {
    const char* bottom = in.names.aquifer_bottom;
    if (!ensure_open(in.aquifer_bottom_file, bottom, "aquifer bottom map")) return;
    input_reading_line(ms, "reading aquifer bottom map from file: %s\n", bottom);
    if (!read_cell_map(ms, in.aquifer_bottom_file, bottom, map_store_cell_double_2,
                       ms.groundwater.bottom_elev) ||
        !cells_within(ms.groundwater.bottom_elev, ms.cell_count, aquifer_bottom_range, bottom,
                      ms.index_map, ms.rows, ms.cols))
      return;
    // A head below the aquifer bottom (the bottom as the run takes it: the ground where the map
    // puts it at or above the ground, below) is a negative saturated thickness: the solve would
    // fill it from nothing and the books would count the filling as an input.
    for (int c = 1; c <= n && c <= ms.groundwater.elevgw.count() && c <= ms.cell_elev.count();
         ++c) {
      const double floor = std::min(ms.groundwater.bottom_elev[c], ms.cell_elev[c]);
      if (ms.groundwater.elevgw[c] < floor) {
        stop_with_message(
            "Error: the starting water table of cell %d, %g m (from %s), lies below its aquifer "
            "bottom, %g m (from %s); the water table must lie at or above the aquifer bottom\n",
            c, ms.groundwater.elevgw[c], name, floor, bottom);
        return;
      }
    }
  } else if (ss.inf_richards) {
    // The Richards columns end on a thin aquifer just below the water table.
    for (int c = 1; c <= n && c <= ms.groundwater.elevgw.count(); ++c)
      ms.groundwater.bottom_elev[c] = ms.groundwater.elevgw[c] - 0.1;
    ms.groundwater.aquifer_delta_z = 0.1;
  } else {
    return;
  }
  // An aquifer bottom at or above the ground takes the ground; the warning says where both
  // elevations came from.
  for (int c = 1; c <= n && c <= ms.cell_elev.count(); ++c) {
    if (ms.groundwater.bottom_elev[c] >= ms.cell_elev[c]) {
      printf(
          "Aquifer bottom elevation %lf for cell %d is at or above ground surface elevation %lf \n",
          ms.groundwater.bottom_elev[c], c, ms.cell_elev[c]);
      printf("Aquifer bottom elevation set to ground elevation \n");
      if (ms.groundwater.gw_simulation)
        printf("  (the aquifer bottom from the map %s, the ground from the map %s)\n",
               in.names.aquifer_bottom, in.names.elevation);
      else
        printf(
            "  (the aquifer bottom 0.1 m below the water table of the map %s, the ground from the "
            "map %s)\n",
            name, in.names.elevation);
      ms.groundwater.bottom_elev[c] = ms.cell_elev[c];
    }
  }
}

void groundwater_cells_setup(model_state& ms) {
  groundwater_state& gw = ms.groundwater;
  const subsurface_state& ss = ms.subsurface;
  cell_allocator a(ms.cell_count);
  // The boundary map marks the cells whose table is held: read for the aquifer, and for the
  // stream beds, channel constituents and soil erosion that look at where water leaves.
  const transport_state& tr = ms.transport;
  if (gw.water_table_on || ms.channel.stream_loss || tr.chan_con_trans || tr.sediment.soil_erosion)
    a.integer(gw.gwbound, "gwbound");
  // The head, bottom and aquifer properties: the aquifer's own, the Richards columns' lower
  // boundary, and where the constituents meet the water the table brings up.
  const bool contaminants = tr.ov_con_trans || tr.chan_con_trans || tr.soil_con_trans;
  if (gw.gw_simulation || contaminants || tr.nutrients || ss.inf_richards) {
    a.dbl(gw.elevgw, "elevgw");
    a.dbl(gw.bottom_elev, "bottom_elev");
    a.dbl(gw.gw_flux, "gw_flux");
    a.dbl(gw.gw_porosity, "gw_porosity");
    a.dbl(gw.gw_cond_x, "gw_cond_x");
    a.dbl(gw.gw_cond_y, "gw_cond_y");
    a.dbl(gw.gw_static_flux, "gw_static_flux");
  } else if (gw.water_table_on && ((ms.channel.chan_explic && ms.channel.stream_loss) ||
                                   ss.inf_redist || ss.inf_layered_soil)) {
    // The stream beds exchange with a water table that stays where its map puts it; the soils
    // that keep their moisture end on it and take its water where it stands above the ground,
    // whether or not constituents come up with that water.
    a.dbl(gw.elevgw, "elevgw");
    a.dbl(gw.bottom_elev, "bottom_elev");
  }
  // Under the zone soils the aquifer keeps the moisture the table leaves behind it as it falls.
  if (gw.gw_simulation && (ss.inf_redist || ss.inf_layered_soil))
    a.dbl(gw.gw_inf_redist_theta, "gw_inf_redist_theta");
}

void read_aquifer_start_maps(model_state& ms) {
  const subsurface_state& ss = ms.subsurface;
  // The soil maps read the water table for the infiltration schemes; without one the aquifer
  // still starts from its water table and bottom, and the stream beds see the water table.
  const bool stream_beds =
      ms.groundwater.water_table_on && ms.channel.chan_explic && ms.channel.stream_loss;
  if ((ms.groundwater.gw_simulation != 1 && !stream_beds) || ss.green_ampt == 1 ||
      ss.inf_redist == 1 || ss.inf_layered_soil || ss.inf_richards)
    return;
  read_water_table_maps(ms);
}

void read_groundwater(model_state& ms) {
  groundwater_state& ss = ms.groundwater;
  if (ss.gw_simulation != 1) return;
  if (!read_gw_boundary(ms)) return;
  if (!read_wells(ms)) return;
  const bool table = table_on(ms, present_groundwater);
  if (table) {
    const table_columns cols = {column(ss.gw_cond_x), column(ss.gw_porosity)};
    read_map_table(ms, map_table_groundwater, cols);
    if (stopped()) return;
  }
  if (!read_gw_conductivity(ms, table)) return;
  read_gw_porosity(ms, table);
  if (stopped()) return;
  if (!groundwater_setup(ms)) stop_now();
}
