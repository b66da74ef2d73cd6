// The sediment tables of the mapping-table file: the sediment size classes and the soil erosion
// properties per class, read by the sediment set-up.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "framework/core/raw_arrays.h"

struct model_state;

// Reads the SEDIMENTS table of the mapping-table file `file_name`: its NUM_SED count into
// class_count and, per class 1..class_count, the specific gravity, particle diameter, binding
// fraction and output file name of the row (values from character 41 on). The three double
// arrays are allocated here to class_count; output_filename receives class_count + 1 names
// (element 0 empty). A file without the table, or with a count of 0, gives class_count 0 and
// result 1. Returns 0 after a reported fault: err_mapping_table_not_open (the file does not open)
// or code 4000 after a message naming the file and the table (a negative count, a missing or short
// row, a value that is no number, a file name longer than 1023 characters).
// After "Sediment transport specified but sediments table missing": one line saying why, naming
// the mapping-table file (null or empty when no MAPPING_TABLE card gives one) and what it holds
// where the table was looked for: nothing (empty), a folder, a first line that is not the
// file's magic word (shown as text), no SEDIMENTS header, or the line after the header when it
// is not a count of at least 1.
void report_missing_sed_table(const char* file_name);

int read_sed_table(const char* file_name, int& class_count, raw_array1d<double>& spec_grav,
                   raw_array1d<double>& part_diam, std::vector<std::string>& output_filename,
                   raw_array1d<double>& f_bind);

// Per-cell destinations of the five erosion columns (splash_K, detach_coef, detach_exp,
// detach_crit, sed_K); a null entry leaves its column out.
using erosion_columns = std::array<raw_array1d<double>*, 5>;

// Reads the SOIL_EROSION_PROPS table (id 10) and its index map: columns 1..5 go to the given
// per-cell outputs, column 5 + s to the soil-fraction slot of sed_fract[cell][s]
// (sed_fract_soil_slot, transport_records_state.h) for classes s = 1..class_count (a cell whose id
// is 0 gets 0.0); the other slots are left alone. An id that has no row of its own gives its cells
// 0.0 in every column and class. The table's NUM_SED must equal class_count
// (err_sediment_count_mismatch). The index map's header goes to map_north..map_cols of the model
// state. Returns 1, or 0 after a reported fault (the file, the index map or the table missing, the
// sediment count, the index-map codes, or 4000 after a message of its own).
int read_erosion_table(model_state& ms, const char* file_name, const erosion_columns& outputs,
                       raw_array3d<double>& sed_fract, int class_count);
