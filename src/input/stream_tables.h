// Stream mapping tables: parameters of the channel network given per link and node through the
// stream mapping-table file (ST_MAPPING_TABLE) and its stream index maps. The start-up check is
// called while the run parameters are copied; the table readers by the nutrient and channel set-up.
#pragma once

#include <cstddef>
#include <string>

#include "framework/core/raw_arrays.h"
#include "input/input_steps.h"

struct file_handle;

// Results of read_stream_index_map other than 0. The first four are reported by the caller with
// the stream-map codes err_stream_map_not_open to err_stream_map_data_short
// (report_stream_index_map_failure); the last has printed its own message.
inline constexpr int stream_map_open_failed = -1;    // the file does not open
inline constexpr int stream_map_bad_header = -2;     // line 1 does not begin with STREAM_MAP
inline constexpr int stream_map_wrong_links = -3;    // the link count differs from the network's
inline constexpr int stream_map_bad_value = -4;      // a link's value is missing or not a number
inline constexpr int stream_map_bad_arguments = -5;  // the network or arrays do not fit together

// Kind of the keyword that begins `line`, tested in the order NSM_N, NSM_P, NSM_OTH, NSM_C,
// NUM_IDS, ST_INDEX_MAP, DISPERSION, each over its own prefix length; 0 when none. ROUGHNESS is
// not among them: readers test a line for ROUGHNESS first (stream_line_is_roughness).
int stream_table_kind(const std::string& line);
// True when `line` begins with ROUGHNESS (9 characters).
bool stream_line_is_roughness(const std::string& line);
// Values per row of a table of `kind` (0 for kinds that are no table).
int stream_values_per_row(int kind);
// Writes the label of `kind` ("NSM_N (Stream)", ...) into `buffer` (usually error_file_kind),
// cut to `size`; a kind without a label writes nothing.
void stream_table_label(int kind, char* buffer, std::size_t size);

// Searches the open table file from its start for the table of `kind` and the index map it
// names. Returns 1 with the index map's file name in `map_file` and the handle just after the
// table's header line; 0 when the file does not begin with "TORVA_STREAM_INDEX_MAP_TABLES", holds
// no such table, or no index map line (directly after line 1) has the table's map name. Of two
// index map lines with one name the later wins. `map_file` is cleared first.
int stream_table_find(file_handle& file, int kind, std::string& map_file);
// Reads the next line: the row count of a NUM_IDS line, else 0 (the line is consumed). A line
// without a count gives 0; a negative count is returned as it stands; a word that is not wholly a
// decimal number ("1e9", "12abc", "inf") is reported, naming the file, the line and the word, and
// gives stream_count_unreadable.
inline constexpr int stream_count_unreadable = -2147483647 - 1;
int stream_table_read_num_ids(file_handle& file);

// Outcome of reading one row of a mapping table.
enum class table_row_status {
  read,            // id and every value read
  missing_values,  // id read; the line ends before the k-th value (the rest are left alone)
  cut,             // as missing_values, but the file ends inside the line: the row was cut off
  end_of_file,     // no line left
  no_id,           // no number in the first 6 characters
  bad_value,       // a word from column 87 on is not a finite number
  misplaced,       // a value stands before column 87 (see table_misplaced_value)
};

// A row whose values begin before column 87, where a row's values begin: a word runs across
// the column, or the text before it ends in a number while the row holds fewer than its values
// from the column on or that number ends at most one blank before the column (values written
// one blank apart from further left). Such a row is refused rather than read shifted or as 0.
struct table_misplaced_value {
  std::string word;      // the word that runs across the column or the number before it
  bool crosses = false;  // the word runs across the column
  int got = 0;           // the values the row holds from the column on (at most k)
};

// Reads one row of a mapping table (stream or overland: the same fixed columns): the id with
// "%d" from the first 6 characters and `k` values with "%lf" from column 87 on, one per word
// (words separated by blanks and tabs), into values[0..k-1]. A line that ends first leaves the
// values it does not hold as they were; a word that is not a finite number stops the row there.
// `got`, when given, receives the number of values read. A row whose values begin before column
// 87 is `misplaced`, described in `misplaced` when given.
// `extra`, when given, receives the words a row that holds its k values has after them (empty
// when the row ends with its values), or the word that is not a number of a bad_value row.
table_row_status table_read_row_status(file_handle& file, int& id, int k, double* values,
                                       int* got = nullptr,
                                       table_misplaced_value* misplaced = nullptr,
                                       std::string* extra = nullptr);
// Prints the refusal of a row whose values begin before column 87: the file, its line, the row,
// its id, the table, the misplaced word and the values the row holds from the column on.
void report_values_before_column(const char* file_name, long line, int row, int id,
                                 const char* table, int k, const table_misplaced_value& misplaced);

// Whether `line` reads as a row of a table: a whole-number id as the first word of its first 6
// characters, and no table keyword at its start.
bool table_row_line(const std::string& line);

// The same as 1 (read) or 0 (the id or a value missing or unreadable).
int table_read_row(file_handle& file, int& id, int k, double* values);

// How the rows of a table were gathered by table_read_rows.
enum class table_rows_status {
  read,          // every row read
  end_of_file,   // the file ends before row `row`
  cut,           // the file ends inside row `row` (id `id`), before its k-th value
  no_id,         // row `row` has no id in its first 6 characters
  id_below_one,  // row `row` has the id `id`, below 1
  bad_value,     // row `row` (id `id`) holds a word from column 87 on that is not a number
  misplaced,     // row `row` (id `id`) has values before column 87 (`misplaced`)
  no_memory,     // the rows cannot be stored; the allocation message has been printed
};

// The rows of a table that end before their k-th value, whose missing values read as 0.0.
// Also the rows that hold words after their k values, which the reader passes over.
struct table_short_rows {
  int count = 0;           // how many rows are short
  int row = 0;             // the first of them (1-based row number)
  int id = 0;              // its id
  int values = 0;          // the values it holds
  int long_count = 0;      // how many rows hold words after their k values
  int long_row = 0;        // the first of them (1-based row number)
  int long_id = 0;         // its id
  long long_line = 0;      // its line in the file
  std::string long_words;  // the words after its values
  std::string bad_word;    // the word that is not a number, of the row the reading stopped at
};

// Reads the n rows (n >= 1) of a table of k values per row, gathering them as they are read, and
// only then stores them in ids[1..n] ("Table IDs") and data[1..n][1..k] ("Table Data"): a count
// far beyond the rows present costs no memory before the table is found short. Values missing
// at the end of a row are 0.0 (`short_rows`, when given, counts such rows and names the first);
// a row the file ends inside before its last value is a cut table, not a short row.
// `largest_id` receives the largest row id. On any other outcome than read, `row` and `id` name
// the row where reading stopped and ids and data are left empty; nothing but the allocation
// message is printed, the caller reports the fault.
table_rows_status table_read_rows(file_handle& file, int n, int k, raw_array1d<int>& ids,
                                  raw_array2d<double>& data, int& largest_id, int& row, int& id,
                                  table_short_rows* short_rows = nullptr,
                                  table_misplaced_value* misplaced = nullptr);

// Writes the value of each link's id into output[link][node] for nodes 1..nodes_per_link[link]
// of links 1..link_count; nodes whose id is 0 (or has no value) keep what they hold. The index
// table is [node][link].
void stream_assign_values(raw_array2d<double>& output, const raw_array1d<double>& values_by_id,
                          const raw_array2d<int>& index_table, int link_count,
                          const raw_array1d<int>& nodes_per_link);

// One line of the start-up check: `present` becomes 1 when the open table file holds a table of
// `kind` whose index map opens, else 0; prints "  " + label, dots up to 35 characters, Y or N.
void stream_table_check_one(file_handle& file, int kind, const char* label, int& present);
// Start-up check of the stream mapping-table file: fills the six present flags (roughness,
// nitrogen, phosphorus, other, carbon, dispersion) and prints the check report. A file that
// does not open is err_mapping_table_not_open, reported at once. A file that does not begin with
// "TORVA_STREAM_INDEX_MAP_TABLES" holds no table: every line of the report says N and the run
// goes on.
void check_stream_table_file(const char* file_name, int (&present)[6]);
