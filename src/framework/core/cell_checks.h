// Checks of a map's values cell by cell, shared by the readers that refuse a cell's value.
#pragma once

#include <cmath>

#include "framework/core/raw_arrays.h"

// The first cell 1..cell_count whose value fails `ok`, or 0 when every value passes.
template <class Ok>
int first_bad_cell(const raw_array1d<double>& values, int cell_count, Ok ok) {
  for (int c = 1; c <= cell_count; ++c)
    if (!ok(values[c])) return c;
  return 0;
}

// A finite value of at least 0.
inline bool non_negative(double v) {
  return std::isfinite(v) && v >= 0.0;
}
