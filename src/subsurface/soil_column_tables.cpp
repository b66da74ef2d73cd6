// Reads the soil-column tables of the mapping-table file with their soil-type index maps and
// hands each table to the soil-column reader of its scheme.
#include "subsurface/soil_column_tables.h"

#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "subsurface/green_ampt/soil_table_state.h"
#include "subsurface/green_ampt/soil_tables.h"

namespace {

// Opens the soil-type index map of a soil-column table (found by map_table_locate) and reads it
// in category mode into soil_type, refusing ids beyond the soil-type table. False after a
// reported fault.
bool read_soil_index_map(model_state& ms, const char* file_name, int table_id,
                         const index_map_list& maps, const std::string& header_map_name,
                         raw_array1d<int>& soil_type) {
  const index_map_entry* e = index_map_lookup(maps, header_map_name);
  const std::string index_file = e != nullptr ? e->file_name : header_map_name;
  file_handle index;
  if (e == nullptr || !file_handle_open(index, index_file.c_str(), "r")) {
    report_file_error_now(err_richards_soil_type_map_missing, nullptr, index_file.c_str());
    return false;
  }
  read_ascii_map(index, index_file.c_str(), map_store_cell_category, ms.map_north, ms.map_south,
                 ms.map_east, ms.map_west, ms.map_rows, ms.map_cols, ms.index_map, nullptr, nullptr,
                 &soil_type, ms.rows, ms.cols, &ms.mask_header);
  file_handle_close(index);
  if (run_error.error_fatal != 0) return false;
  const int cells = ms.cell_count < soil_type.count() ? ms.cell_count : soil_type.count();
  for (int cell = 1; cell <= cells; ++cell) {
    if (soil_type[cell] < max_soil_types) continue;
    stop_with_message(
        "Error: cell %d has the soil type id %d in index map %s of table %s (mapping table "
        "file %s); soil type ids go up to %d\n",
        cell, soil_type[cell], index_file.c_str(), map_table_keyword(table_id), file_name,
        max_soil_types - 1);
    return false;
  }
  return true;
}

// Opens the mapping-table file and places it at the soil-column table `table_id`, with the
// table's index maps. A file that does not open, or holds no such table (and so no soil-type
// index map), is reported at once; false then.
bool open_soil_column_table(const char* file_name, int table_id, file_handle& h,
                            index_map_list& maps, std::string& header_map_name) {
  if (!file_handle_open(h, file_name, "r")) {
    report_file_error_now(err_mapping_table_not_open, nullptr, file_name);
    return false;
  }
  if (map_table_locate(h, table_id, maps, header_map_name) == 0) {
    report_file_error_now(err_richards_soil_type_map_missing, nullptr, "");
    return false;
  }
  return true;
}

}  // namespace

int read_richards_soil_table(model_state& ms, const char* file_name, int form,
                             raw_array1d<int>& soil_type) {
  int table_id = 0;
  if (form == 1) table_id = map_table_richards_brooks;
  if (form == 2) table_id = map_table_richards_havercamp;
  if (table_id == 0) return 0;
  file_handle h;
  index_map_list maps;
  std::string header_map_name;
  if (!open_soil_column_table(file_name, table_id, h, maps, header_map_name)) return -1;
  if (!read_soil_index_map(ms, file_name, table_id, maps, header_map_name, soil_type)) return -1;
  return read_layered_soil_table(ms, h, form);
}

int read_multilayer_table(model_state& ms, const char* file_name, soil_table_record* soil_types,
                          raw_array1d<int>& soil_type) {
  file_handle h;
  index_map_list maps;
  std::string header_map_name;
  if (!open_soil_column_table(file_name, map_key_multi_layer_soil, h, maps, header_map_name))
    return -1;
  if (soil_types == nullptr) {
    stop_with_message("Error: no soil-type table to take table MULTI_LAYER_SOIL of %s\n",
                      file_name);
    return -1;
  }
  if (!read_soil_index_map(ms, file_name, map_key_multi_layer_soil, maps, header_map_name,
                           soil_type))
    return -1;
  return read_multilayer_soil_block(ms, h, soil_types);
}
