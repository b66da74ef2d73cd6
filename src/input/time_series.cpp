// Named time series: the series-file reader of the TIME_SERIES_FILE card, the column table of
// the XY boundary readers, the lookups by name and by index, and the interpolating lookup that
// boundary cells, pumps, wells and structures call at every step of the time loop.
#include "input/time_series.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/julian_time.h"
#include "framework/core/text_tokens.h"

namespace {

// Julian date of year, month, day, hour and minute 0: the origin of RELATIVE row times.
constexpr double relative_origin = 1721028.5;

// Longest base name of a column table; the "_%04d" suffix follows it.
constexpr std::size_t column_base_max = 100;

// Report-only lookup faults inside a loop are recorded this far behind the loop index, so that
// any fatal fault of the same loop wins the lowest-index rule of loop_fault.
constexpr long report_only_rank = LONG_MAX / 2;

const char* path_of(const file_handle& h) {
  return h.path;
}

// The name line of a block: spaces cut from both ends, then one leading and one trailing double
// quote removed, cut to the name buffer.
void store_block_name(time_series& s, const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  std::string name;
  if (first != std::string::npos) name = line.substr(first, line.find_last_not_of(' ') - first + 1);
  str_strip_quotes(name);
  copy_text(s.name, sizeof s.name, name.c_str());
}

bool is_number_separator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\n' || c == '\r';
}

// The next separated token of a row from `p`, moved past; empty when the row has no more.
std::string_view next_row_token(const char*& p) {
  while (*p != '\0' && is_number_separator(*p)) ++p;
  const char* begin = p;
  while (*p != '\0' && !is_number_separator(*p)) ++p;
  return {begin, static_cast<std::size_t>(p - begin)};
}

// The next number of a row, read whole by the strict readers: a token that is missing or is
// not wholly a finite number gives false.
bool scan_row_double(const char*& p, double& out) {
  return parse_double(next_row_token(p), out);
}
bool scan_row_int(const char*& p, int& out) {
  return parse_int(next_row_token(p), out);
}

// A dated row: year, month, day, hour, minute and value, each token a whole number of its kind.
// `after` receives what follows the value.
bool scan_dated_row(const std::string& line, int (&date)[5], double& value, std::string& after) {
  const char* p = line.c_str();
  for (int& field : date)
    if (!scan_row_int(p, field)) return false;
  if (!scan_row_double(p, value)) return false;
  after = words_after_values(p);
  return true;
}

}  // namespace

bool series_row_within(const input_range& range, double value, const char* file, long line,
                       const char* kind, int row, const char* name) {
  if (value_in_range(range, value)) return true;
  echo_message(
      "Error: line %ld of the file %s, row %d of %s [%s]: the %s %.10g lies outside its range, "
      "%s.\n",
      line, file, row, kind, name, range.quantity, value, input_range_text(range).c_str());
  raise_own_message();
  return false;
}

time_series* ts_create(series_store& store) {
  return &store.series.emplace_back();
}

ts_index_entry* ts_index_add(series_store& store, int index, time_series* series) {
  return &store.index.emplace_back(ts_index_entry{index, series});
}

namespace {

// The latest index row of `index`, or none.
const ts_index_entry* index_row(const series_store& store, int index) {
  for (auto e = store.index.rbegin(); e != store.index.rend(); ++e)
    if (e->index == index) return &*e;
  return nullptr;
}

}  // namespace

time_series* ts_of_index(const series_store& store, int index) {
  const ts_index_entry* e = index_row(store, index);
  return e != nullptr ? e->series : nullptr;
}

bool ts_index_known(const series_store& store, int index) {
  return index_row(store, index) != nullptr;
}

int ts_keyword(const char* line) {
  if (line == nullptr) return 4;
  if (strncmp(line, "END_TS", 6) == 0) return 3;
  if (strncmp(line, "ABSOLUTE", 8) == 0) return 2;
  if (strncmp(line, "RELATIVE", 8) == 0) return 1;
  if (strncmp(line, "TORVA_TS", 8) == 0) return 0;
  return 4;
}

namespace {

// Reads one block; a malformed one has printed its message and set the code.
series_block read_block(series_store& store, file_handle& h) {
  if (h.fp == nullptr) return series_block::end_of_file;
  std::string line;
  do {
    if (read_text_line(line, h) == 0) return series_block::end_of_file;
  } while (ts_keyword(line.c_str()) != 0);

  time_series* s = ts_create(store);
  if (read_text_line(line, h) == 0) {
    echo_message("Error: time series block without a name at the end of file %s\n", path_of(h));
    raise_own_message();
    return series_block::malformed;
  }
  store_block_name(*s, line);
  if (read_text_line(line, h) == 0) {
    echo_message("Error: time series [%s] of file %s ends before its RELATIVE or ABSOLUTE line\n",
                 s->name, path_of(h));
    raise_own_message();
    return series_block::malformed;
  }
  s->relative = ts_keyword(line.c_str()) == 1 ? 1 : 0;

  // Rows up to END_TS or the end of the file, read in one pass: the arrays hold exactly the
  // rows that were read. Blank lines hold no row.
  while (read_text_line(line, h) != 0 && ts_keyword(line.c_str()) != 3) {
    if (series_blank_line(line)) continue;
    const std::size_t comma = decimal_comma_at(line);
    if (comma != std::string::npos) {
      echo_message(
          "Error: line %ld of the file %s holds \"%s\", a comma between two digits: a number "
          "takes a decimal point (1.5), and two values are separated by a blank (1 5 or 1, 5).\n",
          h.lines_read, path_of(h), word_around(line, comma).c_str());
      raise_own_message();
      return series_block::malformed;
    }
    int date[5];
    double value;
    std::string after;
    if (!scan_dated_row(line, date, value, after)) {
      echo_message("Error: bad row %d in time series [%s] of file %s: %s\n", s->count + 1, s->name,
                   path_of(h), line.c_str());
      echo_message("       A row holds year, month, day, hour, minute and value.\n");
      raise_own_message();
      return series_block::malformed;
    }
    // Nothing follows the value: a seventh column would be a value read by nobody.
    const std::string what = "the value of row " + std::to_string(s->count + 1) +
                             " of time series [" + std::string(s->name) + "]";
    if (!line_ends_after_values(path_of(h), h.lines_read, after, what.c_str(), true)) {
      raise_own_message();
      return series_block::malformed;
    }
    // An ABSOLUTE row is a calendar date; a RELATIVE row a time after the start, whose fields
    // may pass their calendar range. Either must stay within what the day count can hold.
    const std::string outside =
        date_fields_outside(date, s->relative ? date_offset_limits : calendar_date_limits);
    if (!outside.empty()) {
      echo_message("Error: bad row %d in time series [%s] of file %s: %s\n", s->count + 1, s->name,
                   path_of(h), line.c_str());
      echo_message("       %s.\n", outside.c_str());
      raise_own_message();
      return series_block::malformed;
    }
    double t = julian_from_date(date[0], date[1], date[2], date[3], date[4], 0.0);
    if (s->relative) t -= relative_origin;
    if ((s->relative && !series_row_within(relative_time_range, t, path_of(h), h.lines_read,
                                           "time series", s->count + 1, s->name)) ||
        !series_row_within(series_value_range, value, path_of(h), h.lines_read, "time series",
                           s->count + 1, s->name))
      return series_block::malformed;
    // The lookup brackets a time between rows that go forward: a row dated before the one
    // above it would leave times that no bracket holds.
    if (!s->times.empty() && t < s->times.back()) {
      echo_message("Error: bad row %d in time series [%s] of file %s: %s\n", s->count + 1, s->name,
                   path_of(h), line.c_str());
      echo_message(
          "       It is dated before row %d above it; the rows of a series go forward "
          "in time.\n",
          s->count);
      raise_own_message();
      return series_block::malformed;
    }
    s->times.push_back(t);
    s->values.push_back(value);
    ++s->count;
  }
  printf("Read time series %s\n", s->name);
  return series_block::done;
}

}  // namespace

int ts_read_block(series_store& store, file_handle& h) {
  return read_block(store, h) == series_block::done ? 1 : 0;
}

void read_time_series_file(series_store& store, const char* name) {
  const int blocks = read_series_file(
      name, [&store](file_handle& h) { return read_block(store, h); },
      "Error: Time series file not found [%s]\n", "%d time series read from file %s\n");
  if (blocks != 0 || run_error.error_code != 0) return;
  // A file that opened and gave nothing: kept, with what it lacks, for the lookups to name.
  file_handle h;
  if (name == nullptr || !file_handle_open(h, name, "r")) return;
  std::string line;
  bool blank = true;
  while (blank && read_text_line(line, h) != 0) blank = series_blank_line(line);
  file_handle_close(h);
  store.files_without_series.push_back(std::string(name) +
                                       (blank ? " is empty" : " holds no TORVA_TS block"));
}

bool series_blank_line(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t') return false;
  return true;
}

int read_series_file(const char* name, const std::function<series_block(file_handle&)>& read_block,
                     const char* missing_format, const char* count_format) {
  if (name == nullptr) name = "";
  file_handle h;
  if (!file_handle_open(h, name, "r")) {
    printf(missing_format, name);
    file_handle_close(h);
    return -1;
  }
  int blocks = 0;
  series_block result;
  while ((result = read_block(h)) == series_block::done) ++blocks;
  // A malformed block has stopped the reading with its own message.
  if (result == series_block::end_of_file) printf(count_format, blocks, name);
  file_handle_close(h);
  return blocks;
}

std::vector<time_series*> ts_read_columns(series_store& store, file_handle& h, int n,
                                          const char* base_name) {
  std::vector<time_series*> columns;
  if (n <= 0) return columns;
  std::string base = base_name != nullptr ? base_name : "";
  if (base.size() > column_base_max) base.resize(column_base_max);

  for (int i = 0; i < n; ++i) {
    time_series* s = ts_create(store);
    snprintf(s->name, sizeof s->name, "%s_%04d", base.c_str(), i);
    columns.push_back(s);
  }
  const time_series* first = columns.front();

  // Rows up to END_TS or the end of the file, one per line, whatever the line's length.
  std::string line;
  int row = 0;
  while (h.fp != nullptr && read_text_line(line, h) != 0 && ts_keyword(line.c_str()) != 3) {
    if (series_blank_line(line)) continue;
    ++row;
    const char* p = line.c_str();
    int date[5];
    bool dated = true;
    for (int& field : date) dated = scan_row_int(p, field) && dated;
    // The rows are calendar dates, as the XY outputs write them.
    const std::string outside = dated ? date_fields_outside(date, calendar_date_limits) : "";
    if (!outside.empty()) {
      echo_message("Error: bad row %d in time series [%s] of file %s: %s\n", row, first->name,
                   path_of(h), outside.c_str());
      raise_own_message();
      return columns;
    }
    const double t =
        dated ? julian_from_date(date[0], date[1], date[2], date[3], date[4], 0.0) : -1.0;
    if (dated && first->count > 0 && t < first->times.back()) {
      echo_message(
          "Error: bad row %d in time series [%s] of file %s: it is dated before row %d above it; "
          "the rows of a series go forward in time.\n",
          row, first->name, path_of(h), row - 1);
      raise_own_message();
      return columns;
    }
    for (int i = 0; i < n; ++i) {
      time_series* s = columns[static_cast<std::size_t>(i)];
      double value = 0.0;
      if (!scan_row_double(p, value)) {
        echo_message(
            "Error: bad row %d in time series [%s] of file %s: value %d of %d is missing or "
            "not a number\n",
            row, s->name, path_of(h), i + 1, n);
        raise_own_message();
        return columns;
      }
      if (!series_row_within(series_value_range, value, path_of(h), h.lines_read, "time series",
                             row, s->name))
        return columns;
      s->times.push_back(t);
      s->values.push_back(value);
      ++s->count;
    }
  }
  return columns;
}

namespace {

// The length of `name` as a stored name keeps it: cut to the name buffer.
std::size_t stored_length(const char* name) {
  const std::size_t len = strlen(name);
  return len > ts_name_size - 1 ? ts_name_size - 1 : len;
}

}  // namespace

time_series* ts_find(series_store& store, const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  const std::size_t len = stored_length(name);
  for (time_series& s : store.series)
    if (strncmp(s.name, name, len) == 0 && s.name[len] == '\0') return &s;
  // A series named by the start of its name is still found, as stored projects name them, and
  // said, naming both names, so that a series missing from its file is not taken silently.
  for (time_series& s : store.series)
    if (strncmp(s.name, name, len) == 0) {
      echo_message(
          "Warning: no time series is named \"%.*s\"; the series \"%s\", whose name begins with "
          "it, is taken in its place.\n",
          static_cast<int>(len), name, s.name);
      return &s;
    }
  return nullptr;
}

void series_lookup_fault(loop_fault* fault, long loop_index, bool fatal, const char* message) {
  if (fault != nullptr) {
    if (fatal) {
      fault->record(loop_index, error_code_own_message, 0, 0, message);
    } else {
      fault->record(loop_index + report_only_rank, 0, 0, 0, message);
    }
    return;
  }
  if (fatal)
    stop_with_message("%s", message);
  else
    fputs(message, stdout);
}

double ts_value(double t, time_series* s, loop_fault* fault, long loop_index) {
  // Messages are composed on the stack: the lookup allocates nothing.
  char message[400];
  if (s == nullptr) {
    series_lookup_fault(fault, loop_index, true,
                        "Error: attempting to extract a value from a time series that does not "
                        "exist.\n");
    return 0.0;
  }
  const int n = s->count;
  if (n <= 0) {
    snprintf(message, sizeof message,
             "Error: attempting to extract a value from a time series [%s] with no entries.\n",
             s->name);
    series_lookup_fault(fault, loop_index, true, message);
    return 0.0;
  }
  const double* times = s->times.data();
  const double* values = s->values.data();
  if (n == 1) return values[0];
  if (t < times[0]) return values[0];
  if (t >= times[n - 1]) return values[n - 1];

  // The bracket is the last row at or before t, limited to the last interval: rows that share
  // a time give way to the later one, and every interval used is longer than zero. The search
  // walks on from the cursor and, when the cursor is already past t, once from the first row;
  // the bracket found is the same whatever the cursor held.
  int i = s->cursor.load(std::memory_order_relaxed);
  if (i < 0 || i > n - 2 || !(times[i] <= t)) i = 0;
  while (i < n - 2 && times[i + 1] <= t) ++i;
  if (!(times[i] <= t && t < times[i + 1])) {
    // Only a time or row time that is not a number gets here.
    snprintf(message, sizeof message,
             "Error: something is really messed up with your time series [%s].\n", s->name);
    series_lookup_fault(fault, loop_index, false, message);
    return 0.0;
  }
  s->cursor.store(i, std::memory_order_relaxed);
  const double w = (t - times[i]) / (times[i + 1] - times[i]);
  return (1.0 - w) * values[i] + w * values[i + 1];
}

double ts_table_value(const series_store& store, int index, double t, loop_fault* fault,
                      long loop_index) {
  if (const ts_index_entry* e = index_row(store, index))
    return ts_value(t, e->series, fault, loop_index);
  char message[400];
  snprintf(message, sizeof message,
           "Error: attempting to extract a value from an unknown time series in the time "
           "series table.    Check the mapping table file (.cmt). The specified time series "
           "index is %d, but the \nindex is not found in the time series index table.\n",
           index);
  series_lookup_fault(fault, loop_index, true, message);
  return 0.0;
}

void ts_shift_relative(series_store& store, double start_time) {
  for (time_series& s : store.series) {
    if (!s.relative) continue;
    for (double& t : s.times) t += start_time;
  }
}
