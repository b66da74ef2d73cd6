// Surface inputs and hotstarts: the set-up of the overland per-cell arrays and the readers that
// read_maps calls at start-up for the wetlands, overland boundaries, interception, retention and
// roughness, and the snow and overland hotstarts with the initial head. Each per-cell parameter
// comes from its own grid map when its file is open, else from its table in the mapping-table file;
// every value is checked before the run may use it.
#include "overland/surface_inputs.h"

#include <cmath>
#include <cstdio>

#include "framework/core/cell_allocator.h"
#include "framework/core/cell_checks.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/raw_arrays.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "overland/wetland_table.h"

namespace {

// The largest overland Manning n a cell takes, the upper bound of MANNING_N.
constexpr double highest_manning_n = roughness_range.high;

// Positions of the surface tables in input_state::table_present (the check report's order).
constexpr int present_roughness = 0;
constexpr int present_interception = 1;
constexpr int present_retention = 2;
constexpr int present_overland_boundary = 12;

// Overland boundary types a cell may carry: 0 none, 1 normal depth .. 5 inflow series (m3/s).
constexpr int max_boundary_type = 5;

bool stopped() {
  return run_error.error_fatal != 0;
}

bool table_on(const model_state& ms, int present_index) {
  return ms.input.mapping_table_on != 0 && ms.input.table_present[present_index] != 0;
}

bool ensure_cell_ints(raw_array1d<int>& array, int cell_count, const char* name) {
  if (!array.empty() && array.count() >= cell_count) return true;
  alloc_1d_int(array, cell_count, name);
  if (cell_count <= 0 || !array.empty()) return true;
  stop_now();
  return false;
}

// Step 2 of the map-or-table pattern for one parameter: its grid map when the file is open
// (the map's values replace the table's), else the table that step 1 read. `source` receives
// the name of the file the values came from. False when the run stops.
bool map_or_table(model_state& ms, file_handle& h, const char* file_name, const char* role,
                  const char* file_line, const char* table_line, bool table_read,
                  raw_array1d<double>& dest, const char*& source) {
  if (h.is_open()) {
    input_reading_line(ms, file_line, file_name);
    source = file_name;
    return read_cell_map(ms, h, file_name, dest);
  }
  if (!table_read) {
    raise_file_error(err_file_not_open, role, file_name);
    return false;
  }
  input_reading_line(ms, "%s", table_line);
  source = ms.input.names.mapping_table;
  return true;
}

// Rejects (code 4000) a per-cell value that is negative or not a number; `what` names the
// parameter with its unit, `source` the file it came from.
bool check_non_negative(const raw_array1d<double>& values, int cell_count, const char* what,
                        const char* source) {
  const int bad = first_bad_cell(values, cell_count, non_negative);
  if (bad == 0) return true;
  stop_with_message("Error: %s %g at grid cell %d is negative or not a number (from %s).\n", what,
                    values[bad], bad, source);
  return false;
}

}  // namespace

void overland_cells_setup(model_state& ms) {
  overland_state& ov = ms.overland;
  const int n = ms.cell_count;
  cell_allocator a(n);
  if (n > 0) {
    a.dbl(ov.ov_depth, "ov_depth");
    a.dbl(ov.ov_depth_prev, "ov_depth_prev");
    a.dbl(ov.ov_depth_change, "ov_depth_change");
    a.dbl(ov.rain_cell, "rain_cell");
  }
  if (ov.ov_point_source) a.dbl(ov.ov_point_rate, "ov_point_rate");
  a.integer(ov.belowcon, "belowcon");
  a.integer(ov.rightcon, "rightcon");
  a.integer(ov.abovecon, "abovecon");
  a.integer(ov.leftcon, "leftcon");
  if (ov.area_reduction) a.dbl(ov.area_reduction_cell, "area_reduction_cell");
  if (ov.interception_on) {
    a.dbl(ov.interception_storage, "interception_storage");
    a.dbl(ov.interception_capacity, "interception_capacity");
    a.dbl(ov.interception_coeff, "interception_coeff");
    a.dbl(ov.net_rain_cell, "net_rain_cell");
  }
  if (ov.overland_lake_map) {
    a.integer(ov.oland_lake_mask, "oland_lake_mask");
    a.integer(ov.oland_lake_new, "oland_lake_new");
  }
}

void read_wetland_mask(model_state& ms) {
  if (!ms.input.wetland_table_on) return;
  overland_state& ov = ms.overland;
  alloc_1d_int(ov.wetland_mask, ms.cell_count, "wetland_mask");
  if (ms.cell_count > 0 && ov.wetland_mask.empty()) {
    stop_now();
    return;
  }
  if (read_wetland_table(ms, ms.input.names.mapping_table, ov.wetland_count, ov.wetlands,
                         ov.wetland_mask) == 0) {
    // The table reader has reported its fault; the run must not go on without the wetlands.
    run_error.error_fatal = 1;
    return;
  }
  if (input_console_on(ms)) printf("Simulating wetlands\n");
}

void read_overland_boundary(model_state& ms) {
  overland_state& ov = ms.overland;
  if (!ov.ov_boundary) return;
  if (!ensure_cell_doubles(ov.boundary_value, ms.cell_count, "boundary_value") ||
      !ensure_cell_doubles(ov.boundary_param, ms.cell_count, "boundary_param") ||
      !ensure_cell_ints(ov.boundary_type, ms.cell_count, "boundary_type"))
    return;
  if (!table_on(ms, present_overland_boundary)) {
    // The code's message, then what the mapping-table file lacks, naming the file and the line.
    report_error_now(err_overland_boundary_table_missing);
    explain_missing_map_table(ms.input.mapping_table_on != 0 ? ms.input.names.mapping_table : "",
                              map_table_overland_boundary);
    return;
  }
  table_columns columns{};
  columns[0] = &ov.boundary_value;
  columns[1] = &ov.boundary_param;
  read_map_table(ms, map_table_overland_boundary, columns);
  if (stopped()) return;
  // The type is the first value truncated toward zero; a type the boundary step does not know
  // would leave the cell silently without its boundary.
  const int bad = first_bad_cell(ov.boundary_value, ms.cell_count, [](double v) {
    return std::isfinite(v) && v >= 0.0 && v < max_boundary_type + 1.0;
  });
  if (bad != 0) {
    stop_with_message(
        "Error: the OVERLAND_BOUNDARY table of %s gives grid cell %d the boundary type %g; "
        "the types are 0 to %d.\n",
        ms.input.names.mapping_table, bad, ov.boundary_value[bad], max_boundary_type);
    return;
  }
  for (int c = 1; c <= ms.cell_count; ++c)
    ov.boundary_type[c] = static_cast<int>(ov.boundary_value[c]);
}

void read_interception_maps(model_state& ms) {
  overland_state& ov = ms.overland;
  if (!ov.interception_on) return;
  input_state& in = ms.input;
  if (!ensure_cell_doubles(ov.interception_capacity, ms.cell_count, "interception_capacity") ||
      !ensure_cell_doubles(ov.interception_coeff, ms.cell_count, "interception_coeff"))
    return;
  const bool table = table_on(ms, present_interception);
  if (table) {
    table_columns columns{};
    columns[0] = &ov.interception_capacity;
    columns[1] = &ov.interception_coeff;
    read_map_table(ms, map_table_interception, columns);
    if (stopped()) return;
  }
  const char* capacity_source = nullptr;
  if (!map_or_table(ms, in.interception_file, in.names.storage_capacity, "interception storage",
                    "reading interception storage from file: %s\n",
                    "reading interception storage table and map from master table file\n", table,
                    ov.interception_capacity, capacity_source))
    return;
  const char* coeff_source = nullptr;
  if (!map_or_table(ms, in.interception_coeff_file, in.names.interception_coeff,
                    "interception coeff.", "reading interception coeff. from file: %s\n",
                    "reading interception coeff. table and map from the master table file\n", table,
                    ov.interception_coeff, coeff_source))
    return;

  if (!check_non_negative(ov.interception_capacity, ms.cell_count,
                          "interception storage capacity (mm)", capacity_source) ||
      !cells_within(ov.interception_capacity, ms.cell_count, interception_capacity_range,
                    capacity_source, ms.index_map, ms.rows, ms.cols))
    return;
  // The coefficient is the share of the rain held once the storage is full: above 1 the net
  // rain would turn negative.
  const int bad = first_bad_cell(ov.interception_coeff, ms.cell_count, [](double v) {
    return value_in_range(interception_coeff_range, v);
  });
  if (bad != 0)
    stop_with_message(
        "Error: interception coefficient %g at grid cell %d is not between 0 and 1 "
        "(from %s).\n",
        ov.interception_coeff[bad], bad, coeff_source);
}

void read_retention_map(model_state& ms) {
  overland_state& ov = ms.overland;
  input_state& in = ms.input;
  if (!ensure_cell_doubles(ov.ov_retention, ms.cell_count, "ov_retention")) return;

  const bool table = table_on(ms, present_retention);
  bool per_cell = false;  // the depths come from the map or the table (mm)
  const char* source = nullptr;
  if (table) {
    table_columns columns{};
    columns[0] = &ov.ov_retention;
    read_map_table(ms, map_table_retention, columns);
    if (stopped()) return;
    per_cell = true;
    source = in.names.mapping_table;
  }
  if (ov.reten_depth_on && in.retention_file.is_open()) {
    input_reading_line(ms, "reading retention storage map from file: %s\n", in.names.reten_depth);
    source = in.names.reten_depth;
    if (!read_cell_map(ms, in.retention_file, in.names.reten_depth, ov.ov_retention)) return;
    per_cell = true;
  } else if (table) {
    input_reading_line(ms, "reading retention storage table and map from master table file\n");
  } else if (ov.reten_depth_on) {
    raise_file_error(err_file_not_open, "retention depth", in.names.reten_depth);
    return;
  }

  if (per_cell) {
    if (!check_non_negative(ov.ov_retention, ms.cell_count, "retention depth (mm)", source) ||
        !cells_within(ov.ov_retention, ms.cell_count, retention_depth_range, source, ms.index_map,
                      ms.rows, ms.cols))
      return;
    for (int c = 1; c <= ms.cell_count; ++c) ov.ov_retention[c] /= 1000.0;
    return;
  }
  const double depth_mm = ov.retention_on ? ov.uniform_retention : 0.0;
  if (!non_negative(depth_mm)) {
    stop_with_message(
        "Error: the uniform retention depth %g mm of the RETENTION card is negative or "
        "not a number.\n",
        depth_mm);
    return;
  }
  for (int c = 1; c <= ms.cell_count; ++c) ov.ov_retention[c] = depth_mm / 1000.0;
}

void read_roughness_map(model_state& ms) {
  overland_state& ov = ms.overland;
  input_state& in = ms.input;
  if (!ensure_cell_doubles(ov.ov_roughness, ms.cell_count, "ov_roughness")) return;

  if (!ov.roughness_on) {
    // One roughness for every cell; the overland flow divides by it.
    if (!(ov.manning_n > 1e-6) || !std::isfinite(ov.manning_n)) {
      stop_with_message(
          "\nInvalid spatially uniform overland flow Manning n value=%lf\n"
          "TORVA exiting.\n",
          ov.manning_n);
      return;
    }
    for (int c = 1; c <= ms.cell_count; ++c) ov.ov_roughness[c] = ov.manning_n;
    return;
  }

  const bool table = table_on(ms, present_roughness);
  if (table) {
    table_columns columns{};
    columns[0] = &ov.ov_roughness;
    read_map_table(ms, map_table_roughness, columns);
    if (stopped()) return;
  }
  const char* source = nullptr;
  if (!map_or_table(ms, in.roughness_file, in.names.roughness, "Manning roughness",
                    "reading roughness map from file: %s\n",
                    "reading roughness table and map from master table file\n", table,
                    ov.ov_roughness, source))
    return;
  // The roughness of a cell takes the range of the uniform MANNING_N: above 0 and at most 1. A
  // larger n holds the water on the cell, and the step that keeps its flow stable shrinks
  // toward nothing.
  const int bad = first_bad_cell(ov.ov_roughness, ms.cell_count,
                                 [](double n) { return value_in_range(roughness_range, n); });
  if (bad == 0) return;
  const double n = ov.ov_roughness[bad];
  if (n == 0.0)
    stop_with_message("Overland Manning n=0 at grid cell %d.  Program terminating.\n", bad);
  else if (std::isfinite(n) && n > 0.0)
    stop_with_message(
        "Error: the overland Manning n %g of grid cell %d (from %s) lies outside its range; it "
        "takes a number above 0 and at most %g.\n",
        n, bad, source, highest_manning_n);
  else
    stop_with_message(
        "Overland Manning n=%g at grid cell %d is not a positive number (from %s).  Program "
        "terminating.\n",
        n, bad, source);
}

void read_hotstart_maps(model_state& ms) {
  overland_state& ov = ms.overland;
  project_cards& c = ms.cards;

  if (c.init_swe_kind == 1) {
    subsurface_state& ss = ms.subsurface;
    if (!ensure_cell_doubles(ss.swe, ms.cell_count, "swe")) return;
    input_reading_line(ms, "reading initial snow swe map from file: %s\n", c.init_swe_map);
    file_handle swe_file;
    if (!file_handle_open(swe_file, static_cast<const char*>(c.init_swe_map), "r")) {
      raise_file_error(err_file_not_open, "initial snow swe", c.init_swe_map);
      return;
    }
    if (!read_cell_map(ms, swe_file, c.init_swe_map, ss.swe)) return;
    if (!check_non_negative(ss.swe, ms.cell_count, "initial snow water equivalent (m)",
                            c.init_swe_map) ||
        !cells_within(ss.swe, ms.cell_count, snow_swe_range, c.init_swe_map, ms.index_map, ms.rows,
                      ms.cols))
      return;
  }

  const bool hotstart = c.ov_init_depth_given != 0;
  const bool head = c.init_elev_head_given != 0;
  if (hotstart || head) {
    if (!ensure_cell_doubles(ov.ov_depth, ms.cell_count, "ov_depth") ||
        !ensure_cell_doubles(ov.ov_depth_prev, ms.cell_count, "ov_depth_prev"))
      return;
  }
  if (hotstart) {
    input_reading_line(ms, "reading overland hotstart map from file: %s\n", c.ov_init_depth);
    file_handle& h = ms.output.read_ov_hotstart_file;
    if (!h.is_open()) {
      raise_file_error(err_file_not_open, "overland hotstart", c.ov_init_depth);
      return;
    }
    if (!read_cell_map(ms, h, c.ov_init_depth, ov.ov_depth)) return;
    // A depth the overland scheme could not route stops the run here, naming its cell, rather
    // than in the first step.
    if (!check_non_negative(ov.ov_depth, ms.cell_count, "overland hotstart depth (m)",
                            c.ov_init_depth) ||
        !cells_within(ov.ov_depth, ms.cell_count, overland_depth_range, c.ov_init_depth,
                      ms.index_map, ms.rows, ms.cols))
      return;
    for (int i = 1; i <= ms.cell_count; ++i) ov.ov_depth_prev[i] = ov.ov_depth[i];
  }
  if (head) {
    // Every cell below the head elevation starts flooded up to it.
    const double level = c.init_elev_head;
    for (int i = 1; i <= ms.cell_count; ++i) {
      if (ms.cell_elev[i] < level) {
        ov.ov_depth[i] = level - ms.cell_elev[i];
        ov.ov_depth_prev[i] = ov.ov_depth[i];
      }
    }
  }
  if (ov.ov_depth.count() < ms.cell_count) return;
  for (int i = 1; i <= ms.cell_count; ++i) {
    if (ov.ov_depth[i] > 1e-16) {
      ms.ov_water_present = 1;
      break;
    }
  }
}
