// Parameter tables and index maps: turns a table of the mapping-table file and its index map
// into per-cell parameter arrays. read_map_table serves the grid-input readers of read_maps and
// the nutrient set-up; its row, index-map and gathering operations serve the readers of the
// tables with a layout of their own and the stream tables.
#pragma once

#include <array>

#include "framework/core/raw_arrays.h"
#include "input/input_steps.h"

struct file_handle;
struct model_state;

// Reads the line after a count line: when it is a PRECIP_CONC line, its k numbers go to
// values[1..k] (0.0 for each number the line lacks) and the column-header line after it is
// consumed as well; otherwise the line read was the column-header line. Returns 0 when a value
// of the PRECIP_CONC line is not a number (those before it stay), else 1. Prints nothing. `got`,
// when given, receives how many numbers a PRECIP_CONC line held (k when there was none).
int map_table_read_precip_conc(file_handle& h, int k, double* values, int* got = nullptr);

// Whether id 0 at a watershed cell of the index map of table `table_id` means the cell has none
// of what the table describes: true for the well and wetland maps, which mark the few cells that
// hold a well or a wetland; false for every table that gives each cell its parameters (a soil, a
// land use, an erosion class, a constituent's properties), where 0 names no row.
bool map_id_zero_means_none(int table_id);
