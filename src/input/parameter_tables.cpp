// Parameter tables and index maps: reads a table's rows by id and its index map, checks the map
// against the project grid and the table, and gives every watershed cell the values of its id.
// Called at start-up by the grid-input readers of read_maps and by the nutrient set-up.
#include "input/parameter_tables.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/ascii_grid.h"
#include "input/elevation_series.h"
#include "input/mapping_tables.h"
#include "input/stream_tables.h"
#include "input/time_series.h"

namespace {

// Room for one token of an index map; a token that fills it is no id.
constexpr std::size_t id_token_size = 64;

// The token at p as a number, read by the one decimal reader of the inputs: true and the value
// when the whole token is a finite decimal number.
bool scan_double(const char* p, double& out) {
  return parse_double(p, out);
}

// The next whitespace-separated token of an index map into `token`; false at the end of the
// file. `length` is its length, which may fill the buffer when the token is longer.
// The next white-space separated token of an index map ("%63s"); `newlines` counts the line ends
// passed, so that a token's data row is known. False at the end of the file before any token.
bool next_map_token(FILE* fp, char (&token)[id_token_size], std::size_t& length, long& newlines) {
  int ch = getc(fp);
  while (ch != EOF && isspace(ch)) {
    if (ch == '\n') ++newlines;
    ch = getc(fp);
  }
  if (ch == EOF) return false;
  length = 0;
  while (ch != EOF && !isspace(ch) && length < id_token_size - 1) {
    token[length++] = static_cast<char>(ch);
    ch = getc(fp);
  }
  token[length] = '\0';
  // A longer token goes on as the next one, as "%63s" leaves it; the line end after the token
  // is left to the next skip, which counts it.
  if (ch != EOF && (!isspace(ch) || ch == '\n')) ungetc(ch, fp);
  return true;
}

// The whole token as an int, read by the one reader of the inputs' whole numbers; false for
// anything else (a fraction, a word, hexadecimal, a NUL byte inside it, a value beyond int).
bool parse_id(const char* token, std::size_t length, int& out) {
  if (length == 0 || length >= id_token_size - 1) return false;
  return parse_int(std::string_view(token, length), out);
}

// The six header lines of an index map; false after a reported fault. `lines` counts the line
// ends passed, the blank lines after the header included.
bool read_index_header(model_state& ms, FILE* fp, const char* name, long& lines) {
  for (int line = 1; line <= 6; ++line) {
    int result = 0;
    switch (line) {
      case 1:
        result = scan_header_value(fp, name, line, 6, ms.map_north, &lines);
        break;
      case 2:
        result = scan_header_value(fp, name, line, 6, ms.map_south, &lines);
        break;
      case 3:
        result = scan_header_value(fp, name, line, 5, ms.map_east, &lines);
        break;
      case 4:
        result = scan_header_value(fp, name, line, 5, ms.map_west, &lines);
        break;
      default:
        result = scan_header_count(fp, name, line, line == 5 ? ms.map_rows : ms.map_cols, &lines);
        break;
    }
    if (result == header_line_refused) return false;
    if (result == 2) continue;
    if (result == EOF && feof(fp)) {
      report_file_error_now(err_unexpected_end_of_file, nullptr, name);
    } else {
      stop_with_message("Error: line %d of the header of index map %s cannot be read\n", line,
                        name);
    }
    return false;
  }
  return true;
}

}  // namespace

int map_table_read_rows(file_handle& h, const char* file_name, const char* table_label, int n,
                        int k, raw_array1d<int>& ids, raw_array2d<double>& data, int& largest_id,
                        bool warn_short_rows, long count_line, bool warn_extra_words) {
  largest_id = 0;
  if (n < 1 || k < 0) {
    stop_with_message("Error: table %s of mapping table file %s has %d rows of %d values\n",
                      table_label, file_name, n, k);
    return 0;
  }
  int row = 0;
  int id = 0;
  table_short_rows short_rows;
  table_misplaced_value misplaced;
  const long first_row_line = h.lines_read + 1;
  switch (table_read_rows(h, n, k, ids, data, largest_id, row, id, &short_rows, &misplaced)) {
    case table_rows_status::read:
      if (!map_table_count_covers_rows(h, file_name, table_label, n, count_line, first_row_line))
        return 0;
      if (warn_short_rows && short_rows.count > 0)
        echo_message(
            "Warning: row %d (id %d) of table %s in mapping table file %s holds %d of its %d "
            "values (short rows in the table: %d); the values a row lacks read as 0\n",
            short_rows.row, short_rows.id, table_label, file_name, short_rows.values, k,
            short_rows.count);
      // Words after a row's values are no value of the table: passed over as a note, and said.
      if (warn_extra_words && short_rows.long_count > 0)
        echo_message(
            "Warning: line %ld of mapping table file %s (row %d, id %d, of table %s): \"%s\" "
            "after its %d values is passed over as a note (rows with words after their values "
            "in the table: %d)\n",
            short_rows.long_line, file_name, short_rows.long_row, short_rows.long_id, table_label,
            printable_text(short_rows.long_words, 60).c_str(), k, short_rows.long_count);
      return 1;
    case table_rows_status::end_of_file:
      stop_with_message("Error: table %s of mapping table file %s ends after %d of its %d rows\n",
                        table_label, file_name, row - 1, n);
      return 0;
    case table_rows_status::cut:
      stop_with_message(
          "Error: mapping table file %s ends inside row %d (id %d) of table %s, before the last "
          "of its %d values: the table is cut off\n",
          file_name, row, id, table_label, k);
      return 0;
    case table_rows_status::no_id:
      stop_with_message(
          "Error: row %d of table %s in mapping table file %s has no id in its first six "
          "characters\n",
          row, table_label, file_name);
      return 0;
    case table_rows_status::id_below_one:
      stop_with_message(
          "Error: row %d of table %s in mapping table file %s has the id %d; ids are 1 or more\n",
          row, table_label, file_name, id);
      return 0;
    case table_rows_status::bad_value:
      // Blanks separate a row's values: "0,05" is a number written with a decimal comma.
      if (const std::size_t comma = decimal_comma_at(short_rows.bad_word);
          comma != std::string::npos) {
        const std::string where = " (row " + std::to_string(row) + ", id " + std::to_string(id) +
                                  ", of table " + table_label + ")";
        stop_with_message("%s", decimal_comma_refusal(file_name, h.lines_read, where.c_str(),
                                                      short_rows.bad_word, comma, false)
                                    .c_str());
        return 0;
      }
      stop_with_message(
          "Error: row %d (id %d) of table %s in mapping table file %s holds a value that is not "
          "a number (values from character 87 on)\n",
          row, id, table_label, file_name);
      return 0;
    case table_rows_status::misplaced:
      report_values_before_column(file_name, h.lines_read, row, id, table_label, k, misplaced);
      stop_now();
      return 0;
    case table_rows_status::no_memory:
      break;
  }
  stop_with_message("Error: table %s of mapping table file %s: no memory for its %d rows\n",
                    table_label, file_name, n);
  return 0;
}

bool alloc_values_by_id(raw_array1d<double>& values_by_id, int largest_id) {
  if (largest_id >= 0 && values_by_id.allocate(largest_id)) return true;
  raw_report_alloc_failure("Values by ID");
  stop_with_message("Error: no memory for the values of %d table ids\n", largest_id);
  return false;
}

int map_read_category_values(model_state& ms, file_handle& index_file, const char* index_file_name,
                             raw_array2d<int>& index_grid, int largest_id, bool keep_outside) {
  const char* name = index_file_name != nullptr ? index_file_name : "";
  const int rows = ms.rows;
  const int cols = ms.cols;
  index_grid.reset();
  if (index_file.fp == nullptr) {
    stop_with_message("Error: index map %s is not open for reading\n", name);
    return 0;
  }
  if (rows <= 0 || cols <= 0 || ms.index_map.empty() || ms.index_map.row_count() < rows ||
      ms.index_map.col_count() < cols) {
    stop_with_message(
        "Error: index map %s cannot be read before the watershed mask of %d rows and "
        "%d columns\n",
        name, rows, cols);
    return 0;
  }
  if (!index_grid.allocate(rows, cols)) {
    raw_report_alloc_failure("Index File Data");
    stop_with_message("Error: no memory for index map %s\n", name);
    return 0;
  }
  raw_array1d<int> counts;
  if (largest_id < 0 || !counts.allocate(largest_id)) {
    raw_report_alloc_failure("Category counts");
    stop_with_message("Error: no memory for the category counts of index map %s\n", name);
    return 0;
  }

  FILE* fp = index_file.fp;
  skip_byte_order_mark(index_file);
  long header_lines = 0;
  if (!read_index_header(ms, fp, name, header_lines)) return 0;
  if (ms.map_rows != rows || ms.map_cols != cols) {
    const char* wrong = ms.map_rows != rows && ms.map_cols != cols ? "rows and columns"
                        : ms.map_rows != rows                      ? "rows"
                                                                   : "columns";
    echo_message("Incorrect number of %s in map: %s\n", wrong, name);
    stop_with_message(
        "Error: the header of index map %s gives %d rows and %d columns; the project's ROWS and "
        "COLS give %d rows and %d columns.\n",
        name, ms.map_rows, ms.map_cols, rows, cols);
    return 0;
  }
  const grid_header header{ms.map_north, ms.map_south, ms.map_east,
                           ms.map_west,  ms.map_rows,  ms.map_cols};
  if (!map_header_is_sound(name, header)) return 0;
  // Once the mask is read, every index map lies on its grid.
  if (ms.mask_header.rows > 0 && !map_header_repeats_mask(name, header, ms.mask_header)) return 0;

  // The rest of the header's last line, so that the line ends counted are those of the data.
  int ch = getc(fp);
  while (ch == ' ' || ch == '\t' || ch == '\r') ch = getc(fp);
  if (ch != '\n' && ch != EOF) ungetc(ch, fp);
  char token[id_token_size];
  long newlines = 0;  // line ends passed since the first id
  for (int r = 1; r <= rows; ++r) {
    const int* mask_row = ms.index_map[r];
    int* grid_row = index_grid[r];
    for (int c = 1; c <= cols; ++c) {
      std::size_t length = 0;
      if (!next_map_token(fp, token, length, newlines)) {
        report_map_data_short(name, r, static_cast<long>(r - 1) * cols + (c - 1), rows, cols);
        return 0;
      }
      int id = 0;
      if (!parse_id(token, length, id)) {
        // Blanks separate the ids: "1,5" is a number written with a decimal comma.
        const std::string_view word(token, length);
        if (const std::size_t comma = decimal_comma_at(word); comma != std::string::npos) {
          const std::string where =
              " (row " + std::to_string(r) + ", column " + std::to_string(c) + " of the index map)";
          stop_with_message("%s", decimal_comma_refusal(name, header_lines + newlines + 1,
                                                        where.c_str(), word, comma, false)
                                      .c_str());
          return 0;
        }
        stop_with_message("Error: \"%s\" at row %d column %d of index map %s is not an id\n",
                          printable_text(std::string_view(token, length), length).c_str(), r, c,
                          name);
        return 0;
      }
      if (mask_row[c] == 0 && !keep_outside) continue;  // outside the watershed: read, ignored
      if (id > largest_id) {
        set_error_values(r, c);
        report_file_error_now(err_index_id_beyond_table, nullptr, name);
        return 0;
      }
      if (id < 0) {
        stop_with_message(
            "Error: the watershed cell at row %d column %d of index map %s has the "
            "negative id %d\n",
            r, c, name, id);
        return 0;
      }
      grid_row[c] = id;
      if (id > 0) ++counts[id];
    }
  }
  // An id after the last position means the map's rows are not the ones its header declares.
  std::size_t length = 0;
  if (next_map_token(fp, token, length, newlines)) {
    report_map_data_surplus(name, static_cast<int>(std::min<long>(newlines + 1, INT_MAX)), rows,
                            cols);
    return 0;
  }

  file_handle& summary = ms.output.summary_file;
  for (int id = 1; id <= largest_id; ++id) {
    if (counts[id] <= 0) continue;
    printf("In map %s category %d has %d values\n", name, id, counts[id]);
    if (summary.fp != nullptr)
      fprintf(summary.fp, "In map %s category %d has %d values\n", name, id, counts[id]);
  }
  return 1;
}

bool map_id_zero_means_none(int table_id) {
  return table_id == map_table_wells || table_id == map_table_wetlands;
}

bool cells_name_table_rows(const model_state& ms, const raw_array2d<int>& grid,
                           const char* index_file, int table_id, const char* table,
                           const char* file_name) {
  if (map_id_zero_means_none(table_id) || ms.index_map.empty() || grid.empty()) return true;
  const int rows = std::min({ms.rows, ms.index_map.row_count(), grid.row_count()});
  const int cols = std::min({ms.cols, ms.index_map.col_count(), grid.col_count()});
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      if (ms.index_map[r][c] <= 0 || grid[r][c] >= 1) continue;
      stop_with_message(
          "Error: the watershed cell at row %d column %d of index map %s has the id %d; the ids "
          "of table %s in mapping table file %s begin at 1\n",
          r, c, index_file != nullptr ? index_file : "", grid[r][c], table != nullptr ? table : "",
          file_name != nullptr ? file_name : "");
      return false;
    }
  }
  return true;
}

int map_gather_values(double* out, int out_highest, const raw_array1d<double>& values_by_id,
                      const raw_array2d<int>& index_grid, const raw_array2d<int>& index_map,
                      int rows, int cols) {
  if (index_grid.empty() || index_map.empty()) return 1;
  if (rows > index_grid.row_count()) rows = index_grid.row_count();
  if (cols > index_grid.col_count()) cols = index_grid.col_count();
  if (rows > index_map.row_count()) rows = index_map.row_count();
  if (cols > index_map.col_count()) cols = index_map.col_count();
  // Every cell number must have its element before anything is written.
  int largest_cell = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c)
      if (index_map[r][c] > largest_cell) largest_cell = index_map[r][c];
  if (out == nullptr || largest_cell > out_highest) {
    stop_with_message("Error: a per-cell parameter array of %d cells cannot take cell %d\n",
                      out == nullptr ? 0 : out_highest, largest_cell);
    return 0;
  }
  const int top = values_by_id.empty() ? 0 : values_by_id.count();
  for (int r = 1; r <= rows; ++r) {
    const int* grid_row = index_grid[r];
    const int* mask_row = index_map[r];
    for (int c = 1; c <= cols; ++c) {
      const int cell = mask_row[c];
      const int id = grid_row[c];
      if (cell > 0 && id >= 1 && id <= top) out[cell] = values_by_id[id];
    }
  }
  return 1;
}

int map_gather_values(raw_array1d<double>& out, const raw_array1d<double>& values_by_id,
                      const raw_array2d<int>& index_grid, const raw_array2d<int>& index_map,
                      int rows, int cols) {
  return map_gather_values(out.data(), out.count(), values_by_id, index_grid, index_map, rows,
                           cols);
}

int map_table_read_precip_conc(file_handle& h, int k, double* values, int* got) {
  if (got != nullptr) *got = k;
  std::string line;
  if (read_text_line(line, h) == 0) return 1;
  if (map_line_id(line.c_str()) != map_key_precip_conc) return 1;  // it was the column header
  std::string rest = line;
  std::string token;
  next_token(rest, token);  // the keyword
  int result = 1;
  int read = 0;
  for (int i = 1; i <= k; ++i) {
    double v = 0.0;  // a number the line lacks reads as 0.0
    if (next_token(rest, token) != 0) {
      if (!scan_double(token.c_str(), v)) {
        result = 0;
        break;
      }
      ++read;
    }
    if (values != nullptr) values[i] = v;
  }
  if (got != nullptr) *got = read;
  read_text_line(line, h);  // the column-header line
  return result;
}

int read_map_table(model_state& ms, int table_id, const table_columns& outputs, int precip_count,
                   double* precip_values, table_row_check check) {
  const char* file_name = ms.input.names.mapping_table;
  if (table_id < 1 || table_id > map_table_last) {
    stop_with_message("Error: %d is not a table id of the mapping table file %s\n", table_id,
                      file_name);
    return 0;
  }
  const char* keyword = map_table_keyword(table_id);
  if (ms.input.series.index_loaded == 0 && map_table_link_series(ms.input.series, file_name) == 0)
    return 0;

  file_handle h;
  if (!file_handle_open(h, file_name, "r")) {
    report_file_error_now(err_mapping_table_not_open, nullptr, file_name);
    return 0;
  }
  std::string index_file;
  int n = 0;
  long count_line = 0;
  if (map_table_find(h, table_id, index_file) != 0) {
    n = map_table_read_num_ids(h);
    count_line = h.lines_read;
  }
  if (n < 0) return 0;
  if (n == 0) {
    report_missing_map_table(file_name, table_id);
    return 0;
  }
  if (precip_count >= 1 && precip_values != nullptr) {
    int got = 0;
    if (map_table_read_precip_conc(h, precip_count, precip_values, &got) == 0) {
      stop_with_message(
          "Error: the PRECIP_CONC line of table %s in mapping table file %s holds a value that "
          "is not a number\n",
          keyword, file_name);
      return 0;
    }
    if (got < precip_count)
      echo_message(
          "Warning: the PRECIP_CONC line of table %s in mapping table file %s holds %d of its %d "
          "values; the values it lacks read as 0\n",
          keyword, file_name, got, precip_count);
  } else {
    map_table_skip(h);
  }

  const int k = map_table_value_count(table_id);
  raw_array1d<int> ids;
  raw_array2d<double> data;
  int largest_id = 0;
  // The transport tables (the nutrient sub-model's) say which rows lack values.
  const bool warn_short_rows = table_id >= map_table_nsm_n;
  if (map_table_read_rows(h, file_name, keyword, n, k, ids, data, largest_id, warn_short_rows,
                          count_line, true) == 0)
    return 0;
  if (check != nullptr) {
    for (int row = 1; row <= n; ++row)
      if (!check(file_name, keyword, ids[row], data[row], k, outputs)) return 0;
  }

  file_handle index;
  if (!file_handle_open(index, index_file.c_str(), "r")) {
    report_file_error_now(err_index_map_not_open, nullptr, index_file.c_str());
    return 0;
  }
  raw_array2d<int> grid;
  const int map_read = map_read_category_values(ms, index, index_file.c_str(), grid, largest_id);
  file_handle_close(index);
  if (grid.empty()) return 0;

  // Every watershed cell needs an id: a cell of id 0 would take no value and break the
  // cell-by-cell order of the values. An id without a row of its own reads 0.0, the value
  // table_store_row leaves under it.
  if (map_read != 0 &&
      !cells_name_table_rows(ms, grid, index_file.c_str(), table_id, keyword, file_name))
    return 0;

  raw_array1d<double> values_by_id;
  if (!alloc_values_by_id(values_by_id, largest_id)) return 0;
  const int columns = k < static_cast<int>(outputs.size()) ? k : static_cast<int>(outputs.size());
  for (int column = 1; column <= columns; ++column) {
    raw_array1d<double>* out = outputs[static_cast<std::size_t>(column - 1)];
    if (out == nullptr) continue;
    table_store_row(data, n, column, ids, largest_id, values_by_id);
    if (map_gather_values(*out, values_by_id, grid, ms.index_map, ms.rows, ms.cols) == 0) return 0;
  }
  return 1;
}
