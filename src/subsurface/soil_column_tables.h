// The soil-column tables of the mapping-table file: the Richards tables and the
// MULTI_LAYER_SOIL table, each with its soil-type index map. Read by the soil input readers.
#pragma once

#include "framework/core/raw_arrays.h"

struct model_state;
struct soil_table_record;

// Reads the soil-type index map of the Richards table of `form` (1 Brooks-Corey: table 7,
// 2 Havercamp: table 6) into soil_type (one id per watershed cell) and hands the table to the
// soil-column reader read_layered_soil_table. Returns that reader's result (the number of
// Richards nodes per cell), 0 for another form, -1 after a reported fault
// (err_mapping_table_not_open, err_richards_soil_type_map_missing for a missing table or index map,
// or the map reader's fault).
int read_richards_soil_table(model_state& ms, const char* file_name, int form,
                             raw_array1d<int>& soil_type);

// The same for the MULTI_LAYER_SOIL table: the soil-type index map into soil_type, then
// read_multilayer_soil_block fills soil_types. Returns the block reader's result, -1 after a
// reported fault (err_mapping_table_not_open, err_richards_soil_type_map_missing for a missing
// table or index map, or the map reader's fault).
int read_multilayer_table(model_state& ms, const char* file_name, soil_table_record* soil_types,
                          raw_array1d<int>& soil_type);
