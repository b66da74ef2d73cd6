// Reads the WELL_TABLE of the mapping-table file and places its wells on the cells of its index
// map.
#include "subsurface/groundwater/well_table.h"

#include <climits>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "subsurface/groundwater/wells.h"

namespace {

constexpr int well_columns = 3;

// A table value truncated to an int, as the well table takes its mode and series index; false
// for a value outside the int range.
bool truncate_to_int(double v, int& out) {
  if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0))
    return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int make_well_list(const char* file_name, const raw_array1d<int>& ids,
                   const raw_array2d<double>& data, int n, std::vector<well_record>& rows) {
  for (int row = 1; row <= n; ++row) {
    int mode = 0;
    int series = 0;
    const bool constant = data[row][1] == 0.0;
    if (!truncate_to_int(data[row][1], mode) ||
        (!constant && !truncate_to_int(data[row][2], series))) {
      rows.clear();
      stop_with_message(
          "Error: row %d (well %d) of table WELL_TABLE in mapping table file %s has a mode or "
          "series index beyond the range of whole numbers\n",
          row, ids[row], file_name);
      return 0;
    }
    // A constant rate, in m3/s: one a well cannot give stops the run before the well is made.
    if (constant && !value_in_range(well_rate_range, data[row][2])) {
      rows.clear();
      stop_with_message(
          "Error: row %d (well %d) of table WELL_TABLE in mapping table file %s gives the %s "
          "%.10g, outside its range, %s\n",
          row, ids[row], file_name, well_rate_range.quantity, data[row][2],
          input_range_text(well_rate_range).c_str());
      return 0;
    }
    well_record& w = rows.emplace_back();
    w.id = ids[row];
    w.mode = mode;
    w.rate = constant ? data[row][2] : 0.0;
    w.ts_index = constant ? 0 : series;
  }
  return 1;
}

int read_well_table(model_state& ms, const char* file_name) {
  file_handle h;
  id_table t;
  if (!open_id_table(ms, h, file_name, map_table_wells, t)) return 0;
  if (!read_id_table_rows(ms, h, file_name, map_table_wells, well_columns, t)) return 0;
  std::vector<well_record> table_wells;
  if (make_well_list(file_name, t.ids, t.data, t.n, table_wells) == 0) return 0;
  // The rates of a well's series, as the series file gave them, are held to the well's range
  // before the run starts; a series the index table does not find is the run's to report.
  for (std::size_t k = 0; k < table_wells.size(); ++k) {
    const well_record& w = table_wells[k];
    const time_series* s = w.mode == 0 ? nullptr : ts_of_index(ms.input.series, w.ts_index);
    if (s == nullptr) continue;
    for (std::size_t r = 0; r < s->values.size(); ++r) {
      if (value_in_range(well_rate_range, s->values[r])) continue;
      stop_with_message(
          "Error: row %zu (well %d) of table WELL_TABLE in mapping table file %s takes the time "
          "series [%s] (index %d), whose row %zu gives the %s %.10g, outside its range, %s\n",
          k + 1, w.id, file_name, s->name, w.ts_index, r + 1, well_rate_range.quantity,
          s->values[r], input_range_text(well_rate_range).c_str());
      return 0;
    }
  }
  wells_from_index_map(ms, t.grid, table_wells, t.index_file.c_str(), file_name);
  return 1;
}
