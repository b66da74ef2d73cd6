// Wells of the groundwater model: the run's list of active wells, placed at start-up from the
// well map and the well table (read_maps, through the WELL_TABLE reader), and their pumping per
// cell, taken by the groundwater solve at every groundwater step.
#include "subsurface/groundwater/wells.h"

#include <cstdio>

#include "framework/core/error_state.h"
#include "framework/model_state.h"
#include "input/input_steps.h"

namespace {

// The last row of `id` in the table, or none.
const well_record* table_well(const std::vector<well_record>& table_wells, int id) {
  for (auto w = table_wells.rbegin(); w != table_wells.rend(); ++w)
    if (w->id == id) return &*w;
  return nullptr;
}

}  // namespace

// Adds the well of table row `id` at `cell` to the active wells; false after the
// message of a well the table does not hold, naming the id, where the well map places it and the
// table that lacks it.
static bool well_add(std::vector<well_record>& active_wells, const series_store& series,
                     const std::vector<well_record>& table_wells, int id, int cell, int row,
                     int col, const char* map_file, const char* table_file) {
  const well_record* w = table_well(table_wells, id);
  if (w == nullptr) {
    stop_with_message(
        "Error: A well was found in the index map (cell [%d,%d]) that \n  was not found in the "
        "well table.\nThe well map %s gives well id %d on row %d, column %d; the WELL_TABLE of "
        "%s has no row for it.\n",
        row, col, map_file, id, row, col, table_file);
    return false;
  }
  // A scheduled well names its series by index: an index without a series would stop the run
  // at its first groundwater step, so it stops it here.
  if (w->mode != 0 && !ts_index_known(series, w->ts_index)) {
    stop_with_message(
        "Error: attempting to extract a value from an unknown time series in the time series "
        "table.    Check the mapping table file (.cmt). The specified time series index is %d, "
        "but the \nindex is not found in the time series index table.\n",
        w->ts_index);
    return false;
  }
  well_record& active = active_wells.emplace_back(*w);
  active.id = cell;
  return true;
}

void wells_from_index_map(model_state& ms, const raw_array2d<int>& well_ids,
                          const std::vector<well_record>& table_wells, const char* map_file,
                          const char* table_file) {
  const int rows = ms.rows < well_ids.row_count() ? ms.rows : well_ids.row_count();
  const int cols = ms.cols < well_ids.col_count() ? ms.cols : well_ids.col_count();
  for (int r = 1; r <= rows && !run_error.error_fatal; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const int id = well_ids[r][c];
      if (id == 0) continue;
      const int cell = ms.index_map.empty() ? 0 : ms.index_map[r][c];
      // A well outside the watershed has no cell of the aquifer to pump from.
      if (cell < 1 || cell > ms.cell_count) {
        stop_with_message(
            "Error: the well map places well %d at row %d, column %d, outside the watershed; "
            "wells lie in cells of the watershed mask.\n",
            id, r, c);
        break;
      }
      if (!well_add(ms.groundwater.active_wells, ms.input.series, table_wells, id, cell, r, c,
                    map_file, table_file))
        break;
    }
  }
}

void well_fluxes(const std::vector<well_record>& wells, const series_store& series,
                 raw_array1d<double>& flux, double t, double dx) {
  const double area = dx * dx;
  // Latest placed first: where wells share a cell, the first placed writes last.
  for (auto w = wells.rbegin(); w != wells.rend(); ++w) {
    if (w->id < 1 || w->id > flux.count()) continue;
    const double rate = w->mode == 0 ? w->rate : ts_table_value(series, w->ts_index, t);
    flux[w->id] = rate / area;
  }
}
