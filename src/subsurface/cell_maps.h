// Map-or-table reading shared by the subsurface start-up readers of read_maps (the soil inputs
// and the groundwater inputs): whether the mapping table holds a table, a table's column for an
// array, one per-cell map read from its file, and the check of a value that cannot be negative.
#pragma once

#include <string>

#include "framework/core/raw_arrays.h"

struct file_handle;
struct model_state;

namespace subsurface_maps {

// Positions of the tables the subsurface readers use in input_state::table_present (check-report
// order).
inline constexpr int present_green_ampt = 3;
inline constexpr int present_initial_moisture = 4;
inline constexpr int present_evapotranspiration = 7;
inline constexpr int present_groundwater = 14;
inline constexpr int present_groundwater_boundary = 15;
inline constexpr int present_area_reduction = 16;

// True once the run has been stopped (run_error fatal).
bool stopped();

// True when the mapping table file is read and holds the table at `position` of
// input_state::table_present.
bool table_on(const model_state& ms, int position);

// A destination of a table column: null for an array the run does not hold.
raw_array1d<double>* column(raw_array1d<double>& a);

// The cells 1..cell_count that the array holds.
int cells_held(const model_state& ms, const raw_array1d<double>& a);

// Opens `h` on `name` unless it is open already. False after "Can't open <what> file named: %s".
bool ensure_open(file_handle& h, const char* name, const char* what);

// Reads one per-cell double map from the open handle (mode 1 or 3) into `dest` and closes it.
bool read_cell_map(model_state& ms, file_handle& h, const char* name, int mode,
                   raw_array1d<double>& dest);

// A conductivity below zero (or not a number) cannot be used by any flow law: a cell holding one
// stops the run with a message naming the cell, `what` and its `source`.
bool check_not_negative(const model_state& ms, const raw_array1d<double>& a, const char* what,
                        const std::string& source);

}  // namespace subsurface_maps
