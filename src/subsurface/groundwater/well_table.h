// The WELL_TABLE of the mapping-table file: the wells' modes and rates, placed on the cells of
// its index map. Read by the groundwater input reader.
#pragma once

#include <vector>

#include "framework/core/raw_arrays.h"

struct model_state;
struct well_record;

// Reads the WELL_TABLE (id 16) and its index map and places the wells: every watershed cell
// whose id is not 0 gets the well of that id (wells_from_index_map). Returns 1, or 0 after a
// reported fault (the file, the index map or the table missing, the index-map codes, or 4000
// after a message of its own).
int read_well_table(model_state& ms, const char* file_name);

// The well-table rows 1..n (ids, data[row][1..3]), appended to `rows` in table order: mode = column
// 1 truncated; a mode column of 0.0 gives a constant rate of column 2 and series index 0, any other
// mode a rate of 0.0 and the series index column 2 truncated. Column 3 is not used. Returns 1; 0
// after a reported fault (a mode or series index beyond the int range, or a constant rate outside
// well_rate_range; own message naming the file, code 4000), with `rows` emptied.
int make_well_list(const char* file_name, const raw_array1d<int>& ids,
                   const raw_array2d<double>& data, int n, std::vector<well_record>& rows);
