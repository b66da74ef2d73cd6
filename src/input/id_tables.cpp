// Tables of the mapping-table file read by id with the index map that gives every cell its id:
// the count line, the rows and the map, shared by the readers of the sediment, erosion, well and
// wetland tables in their subsystems.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "input/mapping_tables.h"
#include "input/parameter_tables.h"

// Reads one count line of `key` ("%s %d"). Returns the count; 0 when the line is no such line
// or holds no value (the line is consumed either way); -1 after a reported fault: a negative
// count, or a value that is no count ("nan", "inf").
int read_table_count(file_handle& h, int key, const char* file_name, const char* table) {
  std::string line;
  if (read_text_line(line, h) == 0) return 0;
  if (map_line_id(line.c_str()) != key) return 0;
  // A count line without a value reads as no rows; a value that is not wholly a decimal number
  // ("nan", "inf", "1e9", "12abc") is refused rather than read as none or as its first digits.
  std::string rest = skip_first_word(line.c_str());
  std::string token;
  if (next_token(rest, token) == 0) return 0;
  int v = 0;
  if (!parse_whole_number(token, v)) {
    stop_with_message(
        "Error: line %ld of mapping table file %s gives table %s the count \"%.80s\"; a count "
        "line takes a whole number of at least 0\n",
        h.lines_read, file_name, table, token.c_str());
    return -1;
  }
  if (v < 0) {
    stop_with_message("Error: the count line of table %s in mapping table file %s gives %d rows\n",
                      table, file_name, v);
    return -1;
  }
  return v;
}

// After the count line: passes the column-header line, reads the n rows of k values and the
// index map, whose watershed cells must each name a row unless the table's id 0 means none.
// True when read; false after a reported fault.
bool read_id_table_rows(model_state& ms, file_handle& h, const char* file_name, int table_id, int k,
                        id_table& t) {
  const char* keyword = map_table_keyword(table_id);
  map_table_skip(h);
  if (map_table_read_rows(h, file_name, keyword, t.n, k, t.ids, t.data, t.largest_id, false,
                          t.count_line) == 0)
    return false;
  file_handle index;
  if (!file_handle_open(index, t.index_file.c_str(), "r")) {
    report_file_error_now(err_index_map_not_open, nullptr, t.index_file.c_str());
    return false;
  }
  // A well outside the watershed would pump from no cell: the well map keeps every id for the
  // placement to refuse.
  const int read = map_read_category_values(ms, index, t.index_file.c_str(), t.grid, t.largest_id,
                                            table_id == map_table_wells);
  file_handle_close(index);
  if (read == 0) return false;
  return cells_name_table_rows(ms, t.grid, t.index_file.c_str(), table_id, keyword, file_name);
}

// Finds table `table_id` and its count (err_mapping_table_empty when missing or empty). True when
// found with a positive count; false after a reported fault.
bool find_id_table(file_handle& h, const char* file_name, int table_id, id_table& t) {
  if (map_table_find(h, table_id, t.index_file) == 0) {
    report_missing_map_table(file_name, table_id);
    return false;
  }
  t.n = read_table_count(h, map_key_num_ids, file_name, map_table_keyword(table_id));
  t.count_line = h.lines_read;
  if (t.n < 0) return false;
  if (t.n == 0) {
    report_missing_map_table(file_name, table_id);
    return false;
  }
  return true;
}

bool open_id_table(model_state& ms, file_handle& h, const char* file_name, int table_id,
                   id_table& t) {
  if (ms.input.series.index_loaded == 0 && map_table_link_series(ms.input.series, file_name) == 0)
    return false;
  if (!file_handle_open(h, file_name, "r")) {
    report_file_error_now(err_mapping_table_not_open, nullptr, file_name);
    return false;
  }
  return find_id_table(h, file_name, table_id, t);
}
