// The WETLAND_PROPERTIES table of the mapping-table file: the wetlands' properties and the
// wetland of every cell. Read by the wetland map reader.
#pragma once

#include "framework/core/raw_arrays.h"

struct model_state;
struct wetland_record;

// Wetlands a mapping table may define: compact wetland numbers 1..max_wetland_ids.
inline constexpr int max_wetland_ids = 300;

// Reads the WETLAND_PROPERTIES table (id 12) and its index map: numbers the distinct ids of the
// map 1, 2, ... in the order they are met row by row, stores the table's count in
// wetland_count, fills records 1..count of `wetlands` (allocated here) and writes every
// watershed cell's compact number into wetland_mask (0 for id 0). A map id without a table row
// is numbered like the others and its record stays all 0.0. Returns 1, or 0 after a reported
// fault (the file, the index map or the table missing, the wetland id count or too many ids,
// the index-map codes, or 4000 after a message of its own).
int read_wetland_table(model_state& ms, const char* file_name, int& wetland_count,
                       raw_array1d<wetland_record>& wetlands, raw_array1d<int>& wetland_mask);
