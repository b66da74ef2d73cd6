// Map-or-table reading shared by the soil and groundwater start-up readers of read_maps: the
// mapping table's tables, table columns, per-cell maps read from their files, and the check of a
// value that cannot be negative.
#include "subsurface/cell_maps.h"

#include <cmath>
#include <cstdio>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/model_state.h"
#include "input/input_steps.h"

namespace subsurface_maps {

bool stopped() {
  return run_error.error_fatal != 0;
}

bool table_on(const model_state& ms, int position) {
  return ms.input.mapping_table_on != 0 && ms.input.table_present[position] != 0;
}

// A destination of a table column: null for an array the run does not hold.
raw_array1d<double>* column(raw_array1d<double>& a) {
  return a.empty() ? nullptr : &a;
}

// The cells 1..cell_count that the array holds.
int cells_held(const model_state& ms, const raw_array1d<double>& a) {
  return a.count() < ms.cell_count ? a.count() : ms.cell_count;
}

// Opens `h` on `name` unless it is open already. False after "Can't open <what> file named: %s".
bool ensure_open(file_handle& h, const char* name, const char* what) {
  if (h.is_open()) return true;
  if (file_handle_open(h, name, "r")) return true;
  stop_with_message("Can't open %s file named: %s\n", what, name);
  return false;
}

// Reads one per-cell double map from the open handle (mode 1 or 3) into `dest` and closes it.
bool read_cell_map(model_state& ms, file_handle& h, const char* name, int mode,
                   raw_array1d<double>& dest) {
  raw_array1d<double>* first = mode == map_store_cell_double ? &dest : nullptr;
  raw_array1d<double>* second = mode == map_store_cell_double ? nullptr : &dest;
  read_ascii_map(h, name, mode, ms.map_north, ms.map_south, ms.map_east, ms.map_west, ms.map_rows,
                 ms.map_cols, ms.index_map, first, second, nullptr, ms.rows, ms.cols,
                 &ms.mask_header);
  file_handle_close(h);
  return !stopped();
}

// A conductivity below zero cannot be used by any flow law: it stops the run.
bool check_not_negative(const model_state& ms, const raw_array1d<double>& a, const char* what,
                        const std::string& source) {
  const int n = cells_held(ms, a);
  for (int c = 1; c <= n; ++c) {
    if (a[c] < 0.0 || std::isnan(a[c])) {
      stop_with_message("Error: the %s %g of cell %d read from %s is negative or not a number\n",
                        what, a[c], c, source.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace subsurface_maps
