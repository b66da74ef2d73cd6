// Stream mapping tables: finds a table of the stream mapping-table file and its index map, reads
// its rows and spreads the values over the links and nodes of the channel network. The check runs
// while the run parameters are copied; the readers run when the network's parameters are set up.
#include "input/stream_tables.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "input/input_steps.h"
#include "input/mapping_tables.h"

namespace {

constexpr char table_file_header[] = "TORVA_STREAM_INDEX_MAP_TABLES";
constexpr char index_map_header[] = "STREAM_MAP";
// Table rows: the id in the first 6 characters, the values from column 87 on.
constexpr std::size_t row_id_width = 6;
// Values of a row are looked for from this position on. A word that touches it from the left, or a
// number that ends just before it, makes table_value_start_of flag the row as misplaced.
constexpr std::size_t row_value_column = 86;  // zero-based position of column 87
// Labels of the check report are padded with dots to this width.
constexpr std::size_t check_label_width = 35;

// Keyword of each kind, the number of its characters that are compared, and its label.
struct kind_entry {
  // Kind constant that stream_table_kind returns for a line that matches this entry.
  int kind;
  const char* keyword;
  // Only the first `compared` characters of a line are tested. For example, DISPERSION compares 5,
  // so any line that begins "DISPE" is a dispersion header.
  std::size_t compared;
  // Number of values a row of this table holds from the value column on. NUM_IDS and ST_INDEX_MAP
  // lines hold no rows, so theirs is 0.
  int values_per_row;
  const char* label;
};

// In the order stream_table_kind tests them; ROUGHNESS last, as readers test it on their own.
constexpr kind_entry kind_table[] = {
    {stream_table_nsm_n, "NSM_N", 5, 4, "NSM_N (Stream)"},
    {stream_table_nsm_p, "NSM_P", 5, 3, "NSM_P (Stream)"},
    {stream_table_nsm_oth, "NSM_OTH", 6, 3, "NSM_OTH (Stream)"},
    {stream_table_nsm_c, "NSM_C", 5, 2, "NSM_C (Stream)"},
    {stream_table_num_ids, "NUM_IDS", 7, 0, "NUM_IDS (Stream)"},
    {stream_table_index_map, "ST_INDEX_MAP", 9, 0, "ST_INDEX_MAP (Stream)"},
    {stream_table_dispersion, "DISPERSION", 5, 1, "DISPERSION (Stream)"},
    {stream_table_roughness, "ROUGHNESS", 9, 1, "ROUGHNESS (Stream)"},
};
// stream_table_kind tests only the first tested_kinds entries, so this count must match the
// position of ROUGHNESS in kind_table.
constexpr std::size_t tested_kinds = 7;  // the entries before ROUGHNESS

// Searches all eight entries, ROUGHNESS included. An unknown kind gives null, and the callers then
// fall back to 0 values or leave the label untouched.
const kind_entry* find_kind(int kind) {
  for (const kind_entry& e : kind_table)
    if (e.kind == kind) return &e;
  return nullptr;
}

// A line shorter than n never matches, so memcmp never reads past the string.
bool starts_with(const std::string& line, const char* word, std::size_t n) {
  return line.size() >= n && std::memcmp(line.data(), word, n) == 0;
}

// Kind of a line as every reader takes it: ROUGHNESS first, then the other keywords.
int line_kind(const std::string& line) {
  // ROUGHNESS is tested before the seven other keywords, so a line that matches it is never taken
  // for another kind.
  return stream_line_is_roughness(line) ? stream_table_roughness : stream_table_kind(line);
}

// Only space and tab separate words; any other character, carriage return included, belongs to a
// word.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// What stands just before the value column of a row, from the end of its id word (`id_stop`) on:
// a word running across the column, or the last word before it when that is a number, and
// whether that number ends at most one blank before the column.
struct table_value_start {
  // Text that a misplaced-value report quotes.
  std::string word;
  // True when a word has characters both at the position before the column and at the column
  // itself.
  bool crosses = false;
  // True when the last word between the id and the column parses as a number.
  bool number_before = false;
  // True when that number ends at position column-1 or column-2, so at most one blank stands
  // between it and the values.
  bool close_before = false;
};

// For example, with id_stop 1 and "5" at position 84, a blank at 85 and values from 86 on: end
// drops to 85, the word "5" parses, and column - end is 1, so close_before is set. If "0.035" sat
// at positions 83..87 instead, the crossing branch would give word "0.035" with crosses set.
table_value_start table_value_start_of(const std::string& line, std::size_t id_stop) {
  table_value_start s;
  const std::size_t column = row_value_column;
  // id_stop < column keeps the id itself from ever being taken as a crossing word.
  if (line.size() > column && id_stop < column && !is_blank(line[column - 1]) &&
      !is_blank(line[column])) {
    std::size_t first = column - 1;
    while (first > id_stop && !is_blank(line[first - 1])) --first;
    std::size_t last = column;
    while (last < line.size() && !is_blank(line[last])) ++last;
    s.word.assign(line, first, last - first);
    s.crosses = true;
    return s;
  }
  std::size_t end = std::min(line.size(), column);
  while (end > id_stop && is_blank(line[end - 1])) --end;
  // Only blanks lie between the id and the column, so nothing is flagged.
  if (end <= id_stop) return s;
  std::size_t first = end;
  while (first > id_stop && !is_blank(line[first - 1])) --first;
  double value = 0.0;
  // A word before the column that is no number, such as a description, is not flagged.
  if (!parse_double(std::string_view(line).substr(first, end - first), value)) return s;
  s.word.assign(line, first, end - first);
  s.number_before = true;
  s.close_before = column - end <= 1;
  return s;
}

// Words of a stream index map, read across lines (blanks and tabs separate them).
class word_reader {
 public:
  // Holds a reference, so the file handle must outlive the reader. Lines are read only when the
  // current one runs out of words.
  explicit word_reader(file_handle& file) : file_(file) {}
  // Skips blank lines and trailing blanks and returns false only at end of file. A word never
  // spans two lines.
  bool next(std::string& word) {
    for (;;) {
      while (pos_ < line_.size() && is_blank(line_[pos_])) ++pos_;
      if (pos_ < line_.size()) break;
      if (read_text_line(line_, file_) == 0) return false;
      pos_ = 0;
    }
    const std::size_t start = pos_;
    while (pos_ < line_.size() && !is_blank(line_[pos_])) ++pos_;
    word.assign(line_, start, pos_ - start);
    return true;
  }

 private:
  file_handle& file_;
  std::string line_;
  std::size_t pos_ = 0;
};

// Checks that the network and the array the mode fills fit together, so that no write leaves
// the array; prints what does not fit.
bool index_map_arguments_fit(const char* file_name, int link_count, int max_nodes,
                             const raw_array1d<int>& nodes_per_link,
                             const raw_array2d<int>* index_table, const raw_array2d<double>* output,
                             int mode) {
  // Mode 0 fills index_table[node][link] with integer ids; mode 2 fills output[link][node] with
  // doubles.
  if (mode != 0 && mode != 2) {
    echo_message("Error: stream map file %s: %d is not a mode of the stream map reader\n",
                 file_name, mode);
    return false;
  }
  // nodes_per_link is read at 1..link_count, so it needs at least link_count entries.
  if (link_count < 0 || max_nodes < 0 || (link_count > 0 && nodes_per_link.count() < link_count)) {
    echo_message(
        "Error: stream map file %s: the channel network of %d links with at most %d nodes "
        "per link has no node count for every link\n",
        file_name, link_count, max_nodes);
    return false;
  }
  // Every node count must stay within max_nodes, because the fill loops of read_stream_index_map
  // run up to nodes_per_link[link] without clamping.
  for (int link = 1; link <= link_count; ++link) {
    if (nodes_per_link[link] < 0 || nodes_per_link[link] > max_nodes) {
      echo_message(
          "Error: stream map file %s: link %d has %d nodes, outside 0 to the largest node "
          "count %d\n",
          file_name, link, nodes_per_link[link], max_nodes);
      return false;
    }
  }
  // The two arrays are laid out transposed: the index table is [node][link], so it needs max_nodes
  // rows and link_count columns, while the output is [link][node].
  const bool fits = mode == 0
                        ? index_table != nullptr && !index_table->empty() &&
                              index_table->row_count() >= max_nodes &&
                              index_table->col_count() >= link_count
                        : output != nullptr && !output->empty() &&
                              output->row_count() >= link_count && output->col_count() >= max_nodes;
  if (!fits) {
    echo_message(
        "Error: stream map file %s: the array to fill is smaller than the channel network "
        "(%d links, at most %d nodes per link)\n",
        file_name, link_count, max_nodes);
    return false;
  }
  return true;
}

// An output of read_stream_table must hold every node of every link: [link][node].
bool output_fits(const raw_array2d<double>* out, int link_count, int max_nodes) {
  // A null output is a column the caller does not want, so it always fits.
  return out == nullptr ||
         (!out->empty() && out->row_count() >= link_count && out->col_count() >= max_nodes);
}

}  // namespace

// Tests the keyword entries in table order and returns the first match. A ROUGHNESS line gives
// stream_table_none here; line_kind catches it first.
int stream_table_kind(const std::string& line) {
  for (std::size_t i = 0; i < tested_kinds; ++i) {
    const kind_entry& e = kind_table[i];
    if (starts_with(line, e.keyword, e.compared)) return e.kind;
  }
  return stream_table_none;
}

bool stream_line_is_roughness(const std::string& line) {
  return starts_with(line, "ROUGHNESS", 9);
}

// Gives 0 for a kind that has no entry.
int stream_values_per_row(int kind) {
  const kind_entry* e = find_kind(kind);
  return e != nullptr ? e->values_per_row : 0;
}

// Slot of a kind in the six present flags of check_stream_table_file. These slots differ from the
// print order of its checks; for example, NSM_OTH is slot 3 but is printed fifth.
int stream_table_flag_index(int kind) {
  switch (kind) {
    case stream_table_roughness:
      return 0;
    case stream_table_nsm_n:
      return 1;
    case stream_table_nsm_p:
      return 2;
    case stream_table_nsm_oth:
      return 3;
    case stream_table_nsm_c:
      return 4;
    case stream_table_dispersion:
      return 5;
    default:
      return -1;
  }
}

// For an unknown kind the buffer is left as it was; read_stream_table zero-fills its buffer first.
void stream_table_label(int kind, char* buffer, std::size_t size) {
  const kind_entry* e = find_kind(kind);
  if (e != nullptr) copy_text(buffer, size, e->label);
}

// Reads from the file's current position, so stream_table_check_one rewinds before each call. On
// success the file is left just after the table's header line, so the next line read is the
// NUM_IDS line. On failure map_file is empty.
int stream_table_find(file_handle& file, int kind, std::string& map_file) {
  map_file.clear();
  if (!file.is_open()) return 0;
  std::string line;
  if (read_text_line(line, file) == 0 ||
      !starts_with(line, table_file_header, sizeof table_file_header - 1))
    return 0;

  // The index map lines that directly follow line 1: file name and map name of each.
  struct index_map_line {
    std::string file_name;
    std::string map_name;
  };
  std::vector<index_map_line> maps;
  int have = read_text_line(line, file);
  while (have != 0 && line_kind(line) == stream_table_index_map) {
    std::string rest = line;
    std::string keyword;
    index_map_line entry;
    // The first word is the keyword, the second is the map's file name, and whatever remains of
    // the line is the map name.
    next_token(rest, keyword);
    next_token(rest, entry.file_name);
    entry.map_name = rest;
    maps.push_back(std::move(entry));
    have = read_text_line(line, file);
  }

  // The table's header line; its map name is the rest of the line after the keyword's word.
  while (have != 0 && line_kind(line) != kind) have = read_text_line(line, file);
  if (have == 0) return 0;
  // The map name of the header is the rest of the line after its keyword word, and it must equal
  // an index-map line's name exactly.
  const std::string map_name = skip_first_word(line.c_str());
  // Searching from the back means that when two index-map lines share a map name, the later one
  // wins.
  for (auto it = maps.rbegin(); it != maps.rend(); ++it) {
    if (it->map_name == map_name) {
      map_file = it->file_name;
      return 1;
    }
  }
  return 0;
}

int stream_table_read_num_ids(file_handle& file) {
  std::string line;
  // Returns 0 when the line after the header is not a NUM_IDS line or has no count word;
  // read_stream_table then reports the table as empty.
  if (read_text_line(line, file) == 0 || line_kind(line) != stream_table_num_ids) return 0;
  std::string word;
  int count = 0;
  next_token(line, word);
  if (next_token(line, word) == 0) return 0;
  // The count is the whole word, a decimal number: "1e9" or "12abc" is not read as its digits.
  if (!parse_whole_number(word, count)) {
    echo_message(
        "Error: line %ld of stream mapping table file %s gives the count \"%.80s\"; a count line "
        "takes a whole number of at least 0\n",
        file.lines_read, file.path, word.c_str());
    return stream_count_unreadable;
  }
  return count;
}

table_row_status table_read_row_status(file_handle& file, int& id, int k, double* values, int* got,
                                       table_misplaced_value* misplaced, std::string* extra) {
  // Every output is reset first, so each return leaves defined values behind.
  id = 0;
  if (extra != nullptr) extra->clear();
  if (got != nullptr) *got = 0;
  if (misplaced != nullptr) *misplaced = table_misplaced_value{};
  std::string line;
  if (read_text_line(line, file) == 0) return table_row_status::end_of_file;
  // The id is the first word of the first row_id_width columns, after any leading blanks; a
  // description may follow it within those columns once a blank separates them. The word must
  // be a whole number: "1.5" or "12ab" is no id.
  std::string_view id_text = std::string_view(line).substr(0, row_id_width);
  while (!id_text.empty() && is_blank(id_text.front())) id_text.remove_prefix(1);
  std::size_t id_end = 0;
  while (id_end < id_text.size() && !is_blank(id_text[id_end])) ++id_end;
  if (!parse_int(id_text.substr(0, id_end), id)) {
    id = 0;
    return table_row_status::no_id;
  }
  // Absolute position just after the id word. It bounds the backward search in
  // table_value_start_of, so the id is never taken for a misplaced number.
  const std::size_t id_stop = static_cast<std::size_t>(id_text.data() - line.data()) + id_end;
  const table_value_start start = table_value_start_of(line, id_stop);
  std::size_t pos = row_value_column;
  int read = 0;
  table_row_status status = table_row_status::read;
  for (; read < k; ++read) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos >= line.size()) {
      // A line that no newline ends is the file's last: short of values there, the file was cut
      // inside the row, and its last number read may be cut too.
      status = feof(file.fp) != 0 ? table_row_status::cut : table_row_status::missing_values;
      break;
    }
    const std::size_t first = pos;
    while (pos < line.size() && !is_blank(line[pos])) ++pos;
    double value = 0.0;
    if (!parse_double(std::string_view(line).substr(first, pos - first), value)) {
      if (extra != nullptr) *extra = line.substr(first, pos - first);
      // A word cut by the column is said as such, whatever its piece after the column holds.
      if (!start.crosses) return table_row_status::bad_value;
      status = table_row_status::bad_value;
      break;
    }
    values[read] = value;
    if (got != nullptr) *got = read + 1;
  }
  // Values written from further left than the column: the row is refused rather than read
  // shifted or as zeros.
  const bool misplaced_values =
      k > 0 && (start.crosses || (start.number_before && (read < k || start.close_before)));
  if (!misplaced_values) {
    // Words after the k values are kept for the caller's warning and do not reject the row.
    if (extra != nullptr && status == table_row_status::read && pos < line.size())
      *extra = words_after_values(std::string_view(line).substr(pos));
    return status;
  }
  if (misplaced != nullptr) *misplaced = table_misplaced_value{start.word, start.crosses, read};
  return table_row_status::misplaced;
}

// Character positions are shown 1-based, so the report names character 87.
void report_values_before_column(const char* file_name, long line, int row, int id,
                                 const char* table, int k, const table_misplaced_value& misplaced) {
  echo_message(
      "Error: line %ld of mapping table file %s (row %d, id %d, of table %s): the %s \"%.40s\" "
      "%s character %zu, where the values of a row begin; the row holds %d of its %d values from "
      "there on. Write the values from character %zu on.\n",
      line, file_name, row, id, table, misplaced.crosses ? "word" : "number",
      misplaced.word.c_str(), misplaced.crosses ? "runs across" : "stands before",
      row_value_column + 1, misplaced.got, k, row_value_column + 1);
}

// Applies the same id rule as table_read_row_status, so the two agree on which lines are rows.
// Keyword lines are never rows.
bool table_row_line(const std::string& line) {
  if (line_kind(line) != stream_table_none) return false;
  std::string_view id_text = std::string_view(line).substr(0, row_id_width);
  while (!id_text.empty() && is_blank(id_text.front())) id_text.remove_prefix(1);
  std::size_t id_end = 0;
  while (id_end < id_text.size() && !is_blank(id_text[id_end])) ++id_end;
  int id = 0;
  return parse_int(id_text.substr(0, id_end), id);
}

// Only a fully read row gives 1; short rows, warnings and the kind of failure are lost.
int table_read_row(file_handle& file, int& id, int k, double* values) {
  return table_read_row_status(file, id, k, values) == table_row_status::read ? 1 : 0;
}

// Rows are gathered in temporary vectors, and ids and data are allocated only once all n rows have
// been read. So on every failure both stay empty, which read_stream_table tests. row and id name
// the row that failed.
table_rows_status table_read_rows(file_handle& file, int n, int k, raw_array1d<int>& ids,
                                  raw_array2d<double>& data, int& largest_id, int& row, int& id,
                                  table_short_rows* short_rows, table_misplaced_value* misplaced) {
  if (short_rows != nullptr) *short_rows = table_short_rows{};
  ids.reset();
  data.reset();
  largest_id = 0;
  row = 0;
  id = 0;
  // A negative k is treated as 0.
  if (k < 0) k = 0;
  std::vector<int> row_ids;
  std::vector<double> row_values;
  // Sized k + 1 so that values.data() is valid even when k is 0.
  std::vector<double> values(static_cast<std::size_t>(k) + 1, 0.0);
  for (row = 1; row <= n; ++row) {
    std::fill(values.begin(), values.end(), 0.0);  // what a short row does not hold stays 0.0
    int got = 0;
    std::string extra;
    switch (table_read_row_status(file, id, k, values.data(), &got, misplaced, &extra)) {
      case table_row_status::read:
        // The post-increment counts every long row but records only the first.
        if (short_rows != nullptr && !extra.empty() && short_rows->long_count++ == 0) {
          short_rows->long_row = row;
          short_rows->long_id = id;
          short_rows->long_line = file.lines_read;
          short_rows->long_words = extra;
        }
        break;
      case table_row_status::missing_values:
        if (short_rows != nullptr && id >= 1 && short_rows->count++ == 0) {
          short_rows->row = row;
          short_rows->id = id;
          short_rows->values = got;
        }
        break;
      case table_row_status::cut:
        return table_rows_status::cut;
      case table_row_status::end_of_file:
        return table_rows_status::end_of_file;
      case table_row_status::no_id:
        return table_rows_status::no_id;
      case table_row_status::bad_value:
        if (short_rows != nullptr) short_rows->bad_word = extra;
        return table_rows_status::bad_value;
      case table_row_status::misplaced:
        return table_rows_status::misplaced;
    }
    // Ids begin at 1; a row with id 0 or below ends the read.
    if (id < 1) return table_rows_status::id_below_one;
    row_ids.push_back(id);
    // Rows are packed k values at a time, in table order.
    row_values.insert(row_values.end(), values.begin(), values.begin() + k);
    if (id > largest_id) largest_id = id;
  }
  // The loop leaves row at n + 1, so it is set back to the number of rows read.
  row = n < 0 ? 0 : n;
  if (n < 1) return table_rows_status::read;  // nothing to store

  // Rows are stored 1-based: ids[1..n] and data[1..n][1..k].
  if (!ids.allocate(n)) {
    raw_report_alloc_failure("Table IDs");
    return table_rows_status::no_memory;
  }
  if (!data.allocate(n, k)) {
    // ids is reset as well, so both arrays stay empty together after a failed allocation.
    ids.reset();
    raw_report_alloc_failure("Table Data");
    return table_rows_status::no_memory;
  }
  for (int r = 1; r <= n; ++r) {
    const std::size_t first = static_cast<std::size_t>(r - 1) * static_cast<std::size_t>(k);
    ids[r] = row_ids[static_cast<std::size_t>(r - 1)];
    for (int c = 1; c <= k; ++c) data[r][c] = row_values[first + static_cast<std::size_t>(c - 1)];
  }
  return table_rows_status::read;
}

// Writes column `column` of each row under its id. Ids 1..top are zeroed first, so an id with no
// row reads 0.0. When an id appears twice, the later row wins, and ids beyond values_by_id are
// dropped.
void table_store_row(const raw_array2d<double>& data, int n, int column,
                     const raw_array1d<int>& ids, int largest_id,
                     raw_array1d<double>& values_by_id) {
  if (values_by_id.empty()) return;
  // top is the smaller of largest_id and the array's size, so no write leaves values_by_id.
  const int top = largest_id < values_by_id.count() ? largest_id : values_by_id.count();
  for (int id = 1; id <= top; ++id) values_by_id[id] = 0.0;
  if (data.empty() || ids.empty() || column < 0 || column > data.col_count()) return;
  int rows = n < ids.count() ? n : ids.count();
  if (rows > data.row_count()) rows = data.row_count();
  for (int r = 1; r <= rows; ++r) {
    const int id = ids[r];
    if (id >= 1 && id <= top) values_by_id[id] = data[r][column];
  }
}

// Sets output[link][node] to values_by_id[index_table[node][link]]. For example, if every node of
// link 2 carries id 4, output[2][1..] all get values_by_id[4]. Id 0, or an id beyond values_by_id,
// leaves the output cell as it was.
void stream_assign_values(raw_array2d<double>& output, const raw_array1d<double>& values_by_id,
                          const raw_array2d<int>& index_table, int link_count,
                          const raw_array1d<int>& nodes_per_link) {
  if (output.empty() || index_table.empty() || values_by_id.empty() || nodes_per_link.empty())
    return;
  // The link and node counts are clamped to every array, so out-of-range counts only shorten the
  // loops.
  int links = link_count;
  if (links > nodes_per_link.count()) links = nodes_per_link.count();
  if (links > output.row_count()) links = output.row_count();
  if (links > index_table.col_count()) links = index_table.col_count();
  for (int link = 1; link <= links; ++link) {
    int nodes = nodes_per_link[link];
    if (nodes > output.col_count()) nodes = output.col_count();
    if (nodes > index_table.row_count()) nodes = index_table.row_count();
    for (int node = 1; node <= nodes; ++node) {
      const int id = index_table[node][link];
      if (id >= 1 && id <= values_by_id.count()) output[link][node] = values_by_id[id];
    }
  }
}

// Returns 0, or a stream_map_* code for report_stream_index_map_failure. The file is closed on
// every path after it opens. The map gives one value per link, and every node of that link gets
// it.
int read_stream_index_map(const char* file_name, int link_count, int max_nodes,
                          const raw_array1d<int>& nodes_per_link, raw_array2d<int>* index_table,
                          raw_array2d<double>* output, int mode) {
  const char* name = file_name != nullptr ? file_name : "";
  if (!index_map_arguments_fit(name, link_count, max_nodes, nodes_per_link, index_table, output,
                               mode))
    return stream_map_bad_arguments;
  file_handle file;
  if (!file_handle_open(file, name, "r")) return stream_map_open_failed;
  std::string line;
  if (read_text_line(line, file) == 0 ||
      !starts_with(line, index_map_header, sizeof index_map_header - 1)) {
    file_handle_close(file);
    return stream_map_bad_header;
  }
  word_reader words(file);
  std::string word;
  int count = 0;
  // The first word after the header line is skipped. The second must be a whole number equal to
  // link_count exactly.
  if (!words.next(word) || !words.next(word) || !parse_int(word, count) || count != link_count) {
    file_handle_close(file);
    return stream_map_wrong_links;
  }
  for (int link = 1; link <= link_count; ++link) {
    bool ok = words.next(word);
    if (ok && mode == 0) {
      int id = 0;
      ok = parse_int(word, id);
      if (ok)
        for (int node = 1; node <= nodes_per_link[link]; ++node) (*index_table)[node][link] = id;
    } else if (ok) {
      double value = 0.0;
      ok = parse_double(word, value);
      if (ok)
        for (int node = 1; node <= nodes_per_link[link]; ++node) (*output)[link][node] = value;
    }
    if (!ok) {
      file_handle_close(file);
      return stream_map_bad_value;
    }
  }
  file_handle_close(file);
  return 0;
}

// stream_map_bad_arguments was already printed by index_map_arguments_fit, so the default case
// only stops.
void report_stream_index_map_failure(int result, const char* file_name) {
  switch (result) {
    case stream_map_open_failed:
      report_file_error_now(err_stream_map_not_open, nullptr, file_name);
      break;
    case stream_map_bad_header:
      report_file_error_now(err_stream_map_header_wrong, nullptr, file_name);
      break;
    case stream_map_wrong_links:
      report_file_error_now(err_stream_map_size_mismatch, nullptr, file_name);
      break;
    case stream_map_bad_value:
      report_file_error_now(err_stream_map_data_short, nullptr, file_name);
      break;
    default:
      stop_now();
      break;
  }
}

int read_stream_table(const char* file_name, int kind, raw_array2d<double>* out1,
                      raw_array2d<double>* out2, raw_array2d<double>* out3,
                      raw_array2d<double>* out4, int link_count, int max_nodes,
                      const raw_array1d<int>& nodes_per_link) {
  const char* name = file_name != nullptr ? file_name : "";
  // A kind outside this range, or one whose entry holds no values (NUM_IDS, ST_INDEX_MAP), gives k
  // 0 and is refused.
  const int k = kind >= stream_table_roughness && kind <= stream_table_dispersion
                    ? stream_values_per_row(kind)
                    : 0;
  if (k == 0) {
    stop_with_message("Error: stream mapping table file %s: %d is not a kind of stream table\n",
                      name, kind);
    return 0;
  }
  // Zero-filled so that an unknown kind leaves an empty label.
  char label[60] = {};
  stream_table_label(kind, label, sizeof label);
  raw_array2d<double>* outputs[4] = {out1, out2, out3, out4};
  // All four outputs are checked before the file is opened, so a bad argument stops the run before
  // any reading.
  for (int c = 1; c <= 4; ++c) {
    if (!output_fits(outputs[c - 1], link_count, max_nodes)) {
      stop_with_message(
          "Error: stream mapping table file %s: output %d of table %s is smaller than the "
          "channel network (%d links, at most %d nodes per link)\n",
          name, c, label, link_count, max_nodes);
      return 0;
    }
  }

  file_handle file;
  if (!file_handle_open(file, name, "r")) {
    report_file_error_now(err_mapping_table_not_open, nullptr, name);
    return 0;
  }
  std::string map_file;
  const int found = stream_table_find(file, kind, map_file);
  // When the table or its index map is not found, n stays 0 and the table is reported as empty.
  const int n = found != 0 ? stream_table_read_num_ids(file) : 0;
  // Line of the NUM_IDS count, passed on to map_table_count_covers_rows for its check of the count
  // against the rows.
  const long count_line = file.lines_read;
  if (n == stream_count_unreadable) {
    stop_now();
    return 0;
  }
  // n is 0 for a missing table, a map name with no index-map line, a missing NUM_IDS line or a
  // count of 0.
  if (n == 0) {
    report_file_error_now(err_mapping_table_empty, label, nullptr);
    return 0;
  }
  if (n < 0) {
    stop_with_message("Error: stream mapping table file %s: table %s has a negative NUM_IDS (%d)\n",
                      name, label, n);
    return 0;
  }

  // The column-header line, then the rows; a row whose values end early keeps 0.0 for the rest.
  map_table_skip(file);
  const long first_row_line = file.lines_read + 1;
  raw_array1d<int> ids;
  raw_array2d<double> data;
  int largest_id = 0;
  int row = 0;
  int row_id = 0;
  table_short_rows short_rows;
  table_misplaced_value misplaced;
  switch (
      table_read_rows(file, n, k, ids, data, largest_id, row, row_id, &short_rows, &misplaced)) {
    case table_rows_status::read:
      // Any further rows beyond the count are checked here; on refusal the function returns 0
      // without the stop that follows.
      if (!map_table_count_covers_rows(file, name, label, n, count_line, first_row_line)) return 0;
      if (short_rows.long_count > 0)
        echo_message(
            "Warning: line %ld of stream mapping table file %s (row %d, id %d, of table %s): "
            "\"%s\" after its %d values is passed over as a note (rows with words after their "
            "values in the table: %d)\n",
            short_rows.long_line, name, short_rows.long_row, short_rows.long_id, label,
            printable_text(short_rows.long_words, 60).c_str(), k, short_rows.long_count);
      break;
    case table_rows_status::end_of_file:
      echo_message("Error: stream mapping table file %s ends after %d of the %d rows of table %s\n",
                   name, row - 1, n, label);
      break;
    case table_rows_status::cut:
      echo_message(
          "Error: stream mapping table file %s ends inside row %d (id %d) of table %s, before "
          "the last of its %d values: the table is cut off\n",
          name, row, row_id, label, k);
      break;
    case table_rows_status::no_id:
      echo_message(
          "Error: stream mapping table file %s: row %d of table %s has no table id in its "
          "first 6 characters\n",
          name, row, label);
      break;
    case table_rows_status::id_below_one:
      echo_message(
          "Error: stream mapping table file %s: row %d of table %s has the table id %d; table "
          "ids begin at 1\n",
          name, row, label, row_id);
      break;
    case table_rows_status::bad_value:
      echo_message(
          "Error: stream mapping table file %s: row %d (id %d) of table %s holds a value that is "
          "not a number (values from column 87 on)\n",
          name, row, row_id, label);
      break;
    case table_rows_status::misplaced:
      report_values_before_column(name, file.lines_read, row, row_id, label, k, misplaced);
      break;
    case table_rows_status::no_memory:
      echo_message("Error: stream mapping table file %s: no memory for the %d rows of table %s\n",
                   name, n, label);
      break;
  }
  // table_read_rows leaves ids empty after every failure, and n is at least 1 here. This single
  // test therefore stops the run after any of the messages above.
  if (ids.empty()) {
    stop_now();
    return 0;
  }
  if (short_rows.count > 0)
    echo_message(
        "Warning: stream mapping table file %s: row %d (id %d) of table %s holds %d of its %d "
        "values (short rows in the table: %d); the values a row lacks read as 0\n",
        name, short_rows.row, short_rows.id, label, short_rows.values, k, short_rows.count);

  // An index-map line that held only its keyword leaves the file name empty.
  if (map_file.empty()) {
    stop_with_message(
        "Error: stream mapping table file %s: the index map line of table %s names no file\n", name,
        label);
    return 0;
  }
  raw_array2d<int> index_table;
  // Sized [max_nodes][link_count], the layout that mode 0 of read_stream_index_map requires.
  if (!index_table.allocate(max_nodes, link_count)) {
    raw_report_alloc_failure("filedata");
    stop_now();
    return 0;
  }
  const int result = read_stream_index_map(map_file.c_str(), link_count, max_nodes, nodes_per_link,
                                           &index_table, nullptr, 0);
  if (result != 0) {
    report_stream_index_map_failure(result, map_file.c_str());
    return 0;
  }

  // The id of every link must lie in 0..the largest row id: a negative id or one beyond the
  // table has no value at all. An id within the table that has no row of its own reads 0.0, the
  // value table_store_row leaves under it.
  for (int link = 1; link <= link_count; ++link) {
    for (int node = 1; node <= nodes_per_link[link]; ++node) {
      const int id = index_table[node][link];
      if (id >= 0 && id <= largest_id) continue;
      stop_with_message(
          "Error: stream map file %s gives link %d the table id %d, outside the ids 1 to %d of "
          "table %s of the stream mapping table file %s\n",
          map_file.c_str(), link, id, largest_id, label, name);
      return 0;
    }
  }

  raw_array1d<double> values_by_id;
  // largest_id is at least 1 here, since every row id is at least 1 and n is at least 1.
  if (!values_by_id.allocate(largest_id)) {
    raw_report_alloc_failure("values by id");
    stop_now();
    return 0;
  }
  // Column c of the table fills output c. For example, NSM_P has k 3, so out1..out3 are filled and
  // out4 is ignored. values_by_id is rezeroed for each column by table_store_row.
  for (int c = 1; c <= k && c <= 4; ++c) {
    if (outputs[c - 1] == nullptr) continue;
    table_store_row(data, n, c, ids, largest_id, values_by_id);
    stream_assign_values(*outputs[c - 1], values_by_id, index_table, link_count, nodes_per_link);
  }
  file_handle_close(file);
  return 1;
}

// present is 1 only when the table is found and its named index-map file opens. The label is then
// padded with dots to 35 characters: "Roughness", 9 characters, gets 26 dots, then Y or N.
void stream_table_check_one(file_handle& file, int kind, const char* label, int& present) {
  present = 0;
  if (file.is_open()) {
    std::rewind(file.fp);
    std::string map_file;
    present = stream_table_find(file, kind, map_file);
    if (present != 0) {
      file_handle map;
      if (file_handle_open(map, map_file.c_str(), "r"))
        file_handle_close(map);
      else
        present = 0;
    }
  }
  const char* text = label != nullptr ? label : "";
  std::printf("  %s", text);
  for (std::size_t i = std::strlen(text); i < check_label_width; ++i) std::putchar('.');
  std::printf(present != 0 ? "Y\n" : "N\n");
}

// All six flags are zeroed first, so a file that does not open leaves every table marked absent.
void check_stream_table_file(const char* file_name, int (&present)[6]) {
  for (int& flag : present) flag = 0;
  const char* name = file_name != nullptr ? file_name : "";
  file_handle file;
  if (!file_handle_open(file, name, "r")) {
    report_file_error_now(err_mapping_table_not_open, nullptr, name);
    return;
  }
  // A file that does not begin with its keyword holds no table: each check finds none.
  std::printf("\nChecking stream mapping table file...\n");
  struct check_entry {
    int kind;
    const char* label;
  };
  constexpr check_entry checks[] = {
      {stream_table_roughness, "Roughness"},  {stream_table_nsm_n, "NSM Nitrogen"},
      {stream_table_nsm_p, "NSM Phosphorus"}, {stream_table_nsm_c, "NSM Carbon"},
      {stream_table_nsm_oth, "NSM Other"},    {stream_table_dispersion, "Dispersion"},
  };
  // The loop order is only the print order; each result goes to the slot stream_table_flag_index
  // gives its kind.
  for (const check_entry& check : checks)
    stream_table_check_one(file, check.kind, check.label,
                           present[stream_table_flag_index(check.kind)]);
  file_handle_close(file);
}
