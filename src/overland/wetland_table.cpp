// Reads the WETLAND_PROPERTIES table of the mapping-table file and numbers the wetlands of its
// index map.
#include "overland/wetland_table.h"

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/text_tokens.h"
#include "framework/core/units.h"
#include "framework/model_state.h"
#include "input/input_steps.h"

namespace {

constexpr int wetland_columns = 7;

// The quantity of each value column of a row (1..7), in the table's units, and its range.
struct wetland_column {
  const char* name;
  const input_range& range;
};
const wetland_column wetland_column_ranges[wetland_columns] = {
    {"initial depth", wetland_depth_range},
    {"vegetated layer depth", wetland_depth_range},
    {"conductance of the vegetated layer", wetland_conductance_range},
    {"transition depth above the layer", wetland_depth_range},
    {"conductance above the layer", wetland_conductance_range},
    {"Manning n", wetland_roughness_range},
    {"lowering of the ground", wetland_depth_range},
};

// Every value of every row within its range; the first that is not stops the run naming the
// file, the row, its id, the quantity and the value.
bool wetland_rows_within(const char* file_name, const id_table& t) {
  for (int row = 1; row <= t.n; ++row) {
    for (int v = 1; v <= wetland_columns; ++v) {
      const wetland_column& column = wetland_column_ranges[v - 1];
      const double value = t.data[row][v];
      if (value_in_range(column.range, value)) continue;
      stop_with_message(
          "Error: row %d (id %d) of table WETLAND_PROPERTIES in mapping table file %s gives the "
          "%s %.10g, outside its range, %s.\n",
          row, t.ids[row], file_name, column.name, value, input_range_text(column.range).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int read_wetland_table(model_state& ms, const char* file_name, int& wetland_count,
                       raw_array1d<wetland_record>& wetlands, raw_array1d<int>& wetland_mask) {
  file_handle h;
  if (!file_handle_open(h, file_name, "r")) {
    report_file_error_now(err_mapping_table_not_open, nullptr, file_name);
    return 0;
  }
  id_table t;
  if (!find_id_table(h, file_name, map_table_wetlands, t)) return 0;
  if (!read_id_table_rows(ms, h, file_name, map_table_wetlands, wetland_columns, t)) return 0;
  if (!wetland_rows_within(file_name, t)) return 0;

  // Compact numbers by id, in the order the ids are met row by row.
  raw_array1d<int> compact;
  if (!compact.allocate(t.largest_id)) {
    raw_report_alloc_failure("wetland numbers");
    stop_with_message("Error: no memory for the wetland ids of mapping table file %s\n", file_name);
    return 0;
  }
  int distinct = 0;
  int largest_map_id = 0;
  for (int r = 1; r <= ms.rows; ++r) {
    for (int c = 1; c <= ms.cols; ++c) {
      const int id = t.grid[r][c];
      if (id < 1) continue;
      if (id > largest_map_id) largest_map_id = id;
      if (compact[id] == 0) compact[id] = ++distinct;
    }
  }
  if (distinct != t.n) {
    set_error_values(distinct, t.n);
    report_error_now(err_wetland_id_count_mismatch);
    return 0;
  }
  if (largest_map_id > max_wetland_ids) {
    report_error_now(err_wetland_ids_too_many);
    return 0;
  }
  if (wetland_mask.count() < ms.cell_count) {
    alloc_1d_int(wetland_mask, ms.cell_count, "wetland_mask");
    if (wetland_mask.empty() && ms.cell_count > 0) {
      stop_with_message("Error: no memory for the wetland mask of %d cells\n", ms.cell_count);
      return 0;
    }
  }

  struct_alloc(largest_map_id, wetlands);
  if (wetlands.empty()) {
    stop_with_message("Error: no memory for the %d wetlands of mapping table file %s\n", t.n,
                      file_name);
    return 0;
  }
  // A map id without a row keeps its compact number: its cells are that wetland, whose
  // properties stay 0.0.
  wetland_count = t.n;
  for (int row = 1; row <= t.n; ++row) {
    const int number = compact[t.ids[row]];
    if (number == 0) continue;  // an id the map does not use
    const double* v = t.data[row];
    double* slot = wetlands[number].slot;
    slot[0] = v[1] / 1000.0;
    slot[1] = v[2] / 1000.0;
    slot[2] = v[3] / seconds_per_day;
    slot[3] = v[4] / 1000.0;
    slot[4] = v[5] / seconds_per_day;
    slot[5] = 0.0;
    slot[6] = v[6];
    slot[7] = v[7] / 1000.0;
  }
  for (int r = 1; r <= ms.rows; ++r) {
    for (int c = 1; c <= ms.cols; ++c) {
      const int cell = ms.index_map[r][c];
      if (cell < 1 || cell > wetland_mask.count()) continue;
      const int id = t.grid[r][c];
      wetland_mask[cell] = id >= 1 ? compact[id] : 0;
    }
  }
  return 1;
}
