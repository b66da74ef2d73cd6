// ASCII grid map reader: reads the six header lines of a grid map, checks its size against the
// project grid and stores its values per watershed cell or per grid position. Called at start-up
// by the watershed mask and elevation readers and by every other grid-input reader.
#include "input/ascii_grid.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/process_info.h"
#include "framework/core/run_interrupt.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"

namespace {

// Longest part of a bad value that its message shows.
constexpr std::size_t shown_value_chars = 64;
// Room for one token of an integer map; anything longer is no int.
constexpr std::size_t int_token_size = 64;

const char* shown(const char* name) {
  return name != nullptr ? name : "";
}

// The map ends before header line `line` could be read: an empty file, or a header cut short.
void fail_end_of_file(const char* map_name, int line) {
  echo_message("Unexpected end of file in file: %s\n", shown(map_name));
  if (line <= 1)
    stop_with_message(
        "Error: the map %s is empty: a map begins with six header lines (north, south, east, "
        "west, rows, cols) and then its rows of values.\n",
        shown(map_name));
  else
    stop_with_message(
        "Error: the map %s ends after header line %d: a map begins with six header lines (north, "
        "south, east, west, rows, cols) and then its rows of values.\n",
        shown(map_name), line - 1);
}

void fail_bad_value(const char* token, std::size_t length, const char* map_name, int row, int col) {
  // A byte that prints nothing (a NUL, a control character) is shown by its octal escape.
  stop_with_message("Error: bad value \"%s\" in map %s at row %d column %d\n",
                    printable_text(std::string_view(token, std::min(length, shown_value_chars)),
                                   shown_value_chars)
                        .c_str(),
                    shown(map_name), row, col);
}

// Separators of the values of a map of doubles (the token rules of every text input).
bool is_value_sep(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\n';
}

// The token [s, e) as a double, read by the one decimal reader of the inputs: the whole token
// is the number ("1.5abc", "0x1A", "x" and a token holding a NUL byte are no values).
bool parse_double(const char* s, const char* e, double& out) {
  return ::parse_double(std::string_view(s, static_cast<std::size_t>(e - s)), out);
}

// The token [s, e) as an int: an optional sign and decimal digits, the whole token, in range.
bool parse_int(const char* s, const char* e, int& out) {
  const char* b = s;
  if (b < e && *b == '+') ++b;
  if (b < e && *b == '-' && b == s) {
    if (b + 1 >= e || !std::isdigit(static_cast<unsigned char>(b[1]))) return false;
  } else if (b >= e || !std::isdigit(static_cast<unsigned char>(*b))) {
    return false;
  }
  const auto result = std::from_chars(b, e, out);
  return result.ec == std::errc() && result.ptr == e;
}

// Holds the lock of a stream while its characters are read with getc_unlocked.
class stream_lock {
 public:
  explicit stream_lock(FILE* fp) : fp_(fp) { flockfile(fp_); }
  ~stream_lock() { funlockfile(fp_); }
  stream_lock(const stream_lock&) = delete;
  stream_lock& operator=(const stream_lock&) = delete;

 private:
  FILE* fp_;
};

// The next white-space separated token of the stream (the input of "%d"): its first
// buffer-size - 1 characters go into buf, its full length into length; `newlines` counts the
// line ends passed before it. False at the end of the file before any token.
bool next_stream_token(FILE* fp, char* buf, std::size_t size, std::size_t& length, long& newlines) {
  int ch = getc_unlocked(fp);
  while (ch != EOF && std::isspace(ch)) {
    if (ch == '\n') ++newlines;
    ch = getc_unlocked(fp);
  }
  if (ch == EOF) return false;
  length = 0;
  while (ch != EOF && !std::isspace(ch)) {
    if (length < size - 1) buf[length] = static_cast<char>(ch);
    ++length;
    ch = getc_unlocked(fp);
  }
  // The line end after the token is left to the next skip, which counts it.
  if (ch == '\n') ungetc(ch, fp);
  buf[length < size - 1 ? length : size - 1] = '\0';
  return true;
}

struct value_summary {
  bool nonzero = false;  // some position, inside the watershed or not, holds a non-zero value
  int zero_cells = 0;    // watershed cells whose value is 0.0 (modes 1 and 3)
};

// A signal heard between two rows of a map: the reading stops at once, without a message of its
// own (the driver says where the run stopped), and the run's start-up stops with it.
bool stopped_by_signal() {
  if (!run_interrupted()) return false;
  stop_now();
  return true;
}

// Modes 1 and 3: one text line per grid row, the values of columns 1..cols in it.
// dest may be null only when the grid holds no watershed cell.
bool read_cell_doubles(file_handle& file, const char* map_name, int rows, int cols,
                       const raw_array2d<int>& grid, raw_array1d<double>* dest,
                       value_summary& summary) {
  std::string line;
  double* out = dest != nullptr ? dest->data() : nullptr;
  int k = 0;
  for (int r = 1; r <= rows; ++r) {
    if (stopped_by_signal()) return false;
    note_work_unit();
    if (read_text_line(line, file) == 0) {
      report_map_data_short(map_name, r, static_cast<long>(r - 1) * cols, rows, cols);
      return false;
    }
    const char* p = line.data();
    const char* const end = p + line.size();
    const int* grid_row = grid[r];
    for (int c = 1; c <= cols; ++c) {
      while (p < end && is_value_sep(*p)) ++p;
      if (p == end) {
        stop_with_message("Error: row %d of map %s holds %d values where %d are expected\n", r,
                          shown(map_name), c - 1, cols);
        return false;
      }
      const char* token = p;
      while (p < end && !is_value_sep(*p)) ++p;
      double value = 0.0;
      if (!parse_double(token, p, value)) {
        fail_bad_value(token, static_cast<std::size_t>(p - token), map_name, r, c);
        return false;
      }
      if (value != 0.0) summary.nonzero = true;
      if (grid_row[c] != 0) {
        // A cell of the watershed takes only a finite value: one NaN or infinity would spread
        // through every sum the cell enters.
        if (!std::isfinite(value)) {
          fail_bad_value(token, static_cast<std::size_t>(p - token), map_name, r, c);
          return false;
        }
        out[++k] = value;
        if (value == 0.0) ++summary.zero_cells;
      }
    }
    while (p < end && is_value_sep(*p)) ++p;
    if (p != end) {
      // A comma separates a map's values, so "1,5" reads as two: a row that holds more values
      // than the map's columns and a comma between two digits was written with decimal commas.
      const std::size_t comma = decimal_comma_at(line);
      if (comma != std::string::npos) {
        const std::string where = " (row " + std::to_string(r) + " of the map)";
        stop_with_message("%s", decimal_comma_refusal(shown(map_name), file.lines_read,
                                                      where.c_str(), line, comma)
                                    .c_str());
        return false;
      }
      report_map_data_surplus(map_name, r, rows, cols);
      return false;
    }
  }
  // Only blank lines may follow the last row: a value after it means the rows of the map are
  // not the rows its header declares.
  for (int r = rows + 1; read_text_line(line, file) != 0; ++r) {
    if (line.find_first_not_of(" \t\r\n\f\v") == std::string::npos) continue;
    report_map_data_surplus(map_name, r, rows, cols);
    return false;
  }
  return true;
}

// Modes 2 and 4: free-form integer tokens, row by row. Mode 2 stores every position into the
// grid; mode 4 stores the ids of the watershed cells into dest (null only when the grid holds
// no watershed cell) and counts them per id. A token after the last position is refused, named
// by its data row as the lines of the file count them (one row a line).
bool read_ints(file_handle& file, const char* map_name, int mode, int rows, int cols,
               raw_array2d<int>& grid, raw_array1d<int>* dest, value_summary& summary,
               std::array<int, max_map_category + 1>& counts) {
  stream_lock lock(file.fp);
  char token[int_token_size];
  int k = 0;
  long newlines = 0;  // line ends passed since the first value
  for (int r = 1; r <= rows; ++r) {
    if (stopped_by_signal()) return false;
    note_work_unit();
    int* grid_row = grid[r];
    for (int c = 1; c <= cols; ++c) {
      std::size_t length = 0;
      if (!next_stream_token(file.fp, token, sizeof token, length, newlines)) {
        report_map_data_short(map_name, r, static_cast<long>(r - 1) * cols + (c - 1), rows, cols);
        return false;
      }
      int value = 0;
      if (length >= sizeof token || !parse_int(token, token + length, value)) {
        const std::string_view word(token, std::min(length, sizeof token - 1));
        const std::size_t comma = decimal_comma_at(word);
        if (comma != std::string::npos) {
          // The token's line: the lines before the data, then the line ends passed since.
          const std::string where =
              " (row " + std::to_string(r) + ", column " + std::to_string(c) + " of the map)";
          stop_with_message("%s",
                            decimal_comma_refusal(shown(map_name), file.lines_read + newlines + 1,
                                                  where.c_str(), word, comma, false)
                                .c_str());
          return false;
        }
        fail_bad_value(token, length, map_name, r, c);
        return false;
      }
      if (value != 0) summary.nonzero = true;
      if (mode == map_store_grid_int) {
        grid_row[c] = value;
      } else if (grid_row[c] != 0) {
        if (value < 0 || value > max_map_category) {
          stop_with_message("Error: category %d in map %s at row %d column %d is outside 0 to %d\n",
                            value, shown(map_name), r, c, max_map_category);
          return false;
        }
        (*dest)[++k] = value;
        ++counts[static_cast<std::size_t>(value)];
      }
    }
  }
  std::size_t length = 0;
  if (next_stream_token(file.fp, token, sizeof token, length, newlines)) {
    const long row = newlines + 1;
    report_map_data_surplus(map_name, static_cast<int>(row < INT_MAX ? row : INT_MAX), rows, cols);
    return false;
  }
  return true;
}

// Watershed positions (non-zero) of the grid inside rows 1..rows, columns 1..cols.
long count_watershed_positions(const raw_array2d<int>& grid, int rows, int cols) {
  long n = 0;
  for (int r = 1; r <= rows; ++r) {
    const int* row = grid[r];
    for (int c = 1; c <= cols; ++c) n += row[c] != 0 ? 1 : 0;
  }
  return n;
}

// The six header lines, in order; the first that cannot be read stops the header (after its
// message and the report) and leaves the later ones unread.
bool read_header(FILE* fp, const char* map_name, double& north, double& south, double& east,
                 double& west, int& rows, int& cols, long& lines) {
  for (int line = 1; line <= 6; ++line) {
    int result = 0;
    switch (line) {
      case 1:
        result = scan_header_value(fp, map_name, line, 6, north, &lines);
        break;
      case 2:
        result = scan_header_value(fp, map_name, line, 6, south, &lines);
        break;
      case 3:
        result = scan_header_value(fp, map_name, line, 5, east, &lines);
        break;
      case 4:
        result = scan_header_value(fp, map_name, line, 5, west, &lines);
        break;
      default:
        result = scan_header_count(fp, map_name, line, line == 5 ? rows : cols, &lines);
        break;
    }
    if (result == header_line_refused) return false;
    if (result == 2) continue;
    if (result == EOF && feof(fp)) {
      fail_end_of_file(map_name, line);
    } else {
      stop_with_message("Error: unreadable header line %d in map %s\n", line, shown(map_name));
    }
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The keyword and the value of a header line as written, and what the line holds besides.
struct header_words {
  std::string word;   // the keyword, at most the scan's width
  std::string value;  // the value, at most header_value_chars characters
  bool cut = false;   // the value was longer than header_value_chars
};

// The characters of a header line's value that a scan keeps.
constexpr std::size_t header_value_chars = 71;
// The characters of a header line that are looked at: a line longer is refused as no header.
constexpr std::size_t header_line_chars = 4096;

// Reads header line `line` of a map from `fp`: blank lines before it are passed over, then the
// line is read to its end, its keyword (at most `word_width` characters of the first word) and
// the value after it taken. Each line of the header is a word and a number: a NUL byte in the
// line, or words after the value, are refused with a message naming the map and the line
// (header_line_refused, reported at once). EOF when the file ends before the line; 0 or 1 when
// the line holds no keyword or no value; 2 with both. After the counts of lines 5 and 6 the
// blank lines that follow are passed over too, so the data may start after them.
int scan_header_line(FILE* fp, const char* map_name, int line, int word_width, header_words& out,
                     long* lines) {
  long passed = 0;
  const auto next = [fp, &passed] {
    const int c = getc(fp);
    if (c == '\n') ++passed;
    return c;
  };
  // The line ends passed are counted on every way out.
  struct count_lines {
    long& passed;
    long* lines;
    ~count_lines() {
      if (lines != nullptr) *lines += passed;
    }
  } counted{passed, lines};
  int ch = next();
  while (ch != EOF && std::isspace(ch)) ch = next();
  if (ch == EOF) return EOF;
  std::string text;
  bool too_long = false;
  for (; ch != EOF && ch != '\n'; ch = next()) {
    if (text.size() < header_line_chars) {
      text.push_back(static_cast<char>(ch));
    } else {
      too_long = true;
    }
  }
  if (line >= 5) {
    // The counts' scan passes over the white space after them, blank lines included.
    ch = next();
    while (ch != EOF && std::isspace(ch)) ch = next();
    if (ch != EOF) ungetc(ch, fp);
  }
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    stop_with_message(
        "Error: header line %d of map %s holds a NUL byte (\"%s\"); a map header is text, a word "
        "and a number on each line.\n",
        line, shown(map_name), printable_text(text, shown_value_chars).c_str());
    return header_line_refused;
  }
  if (too_long) {
    stop_with_message("Error: header line %d of map %s is longer than %zu characters.\n", line,
                      shown(map_name), header_line_chars);
    return header_line_refused;
  }
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  const std::size_t width = word_width < 1 ? 1 : static_cast<std::size_t>(word_width);
  while (i < text.size() && !blank(text[i]) && out.word.size() < width)
    out.word.push_back(text[i++]);
  while (i < text.size() && blank(text[i])) ++i;
  if (i == text.size()) return 1;
  const std::size_t value_start = i;
  while (i < text.size() && !blank(text[i])) ++i;
  out.value = text.substr(value_start, std::min(i - value_start, header_value_chars));
  out.cut = i - value_start > header_value_chars;
  while (i < text.size() && blank(text[i])) ++i;
  if (i < text.size()) {
    stop_with_message(
        "Error: header line %d of map %s holds \"%s\" after its value %s; a map header line is a "
        "word and a number.\n",
        line, shown(map_name), printable_text(std::string_view(text).substr(i), 60).c_str(),
        printable_text(out.value, shown_value_chars).c_str());
    return header_line_refused;
  }
  return 2;
}

}  // namespace

int scan_header_count(FILE* fp, const char* map_name, int line, int& count, long* lines) {
  header_words h;
  const int result = scan_header_line(fp, map_name, line, 5, h, lines);
  if (result != 2 || (!h.cut && parse_whole_number(h.value, count))) return result;
  // A count that is no number at all is an unreadable line, as a scan of "%d" finds it.
  int scanned = 0;
  if (sscanf(h.value.c_str(), "%d", &scanned) != 1) return 0;
  stop_with_message(
      "Error: header line %d of map %s gives %s \"%s%s\"; it takes a whole number from 1 to %d.\n",
      line, shown(map_name), line == 5 ? "the rows" : "the columns", h.value.c_str(),
      h.cut ? "..." : "", INT_MAX);
  return header_line_refused;
}

int scan_header_value(FILE* fp, const char* map_name, int line, int word_width, double& value,
                      long* lines) {
  // The keyword is read at most word_width characters wide, as the header's fixed scans read it.
  header_words h;
  const int width = word_width < 1                  ? 1
                    : word_width < header_word_size ? word_width
                                                    : header_word_size - 1;
  const int result = scan_header_line(fp, map_name, line, width, h, lines);
  if (result != 2 || (!h.cut && parse_double(h.value, value))) return result;
  // A value that is no number at all is an unreadable line, as a scan of "%lf" finds it.
  double scanned = 0.0;
  if (sscanf(h.value.c_str(), "%lf", &scanned) != 1) return 0;
  static const char* const edges[] = {"the north edge", "the south edge", "the east edge",
                                      "the west edge"};
  stop_with_message(
      "Error: header line %d of map %s gives %s \"%s%s\"; it takes a finite decimal number.\n",
      line, shown(map_name), line >= 1 && line <= 4 ? edges[line - 1] : "the value",
      printable_text(h.value, header_value_chars).c_str(), h.cut ? "..." : "");
  return header_line_refused;
}

void report_map_data_short(const char* map_name, int row, long found, int rows, int cols) {
  echo_message("Unexpected end of file in file: %s\n", shown(map_name));
  stop_with_message(
      "Error: the data of map %s ends in row %d: %ld values were found where its header's %d rows "
      "of %d columns need %ld.\n",
      shown(map_name), row, found, rows, cols, static_cast<long>(rows) * cols);
}

void report_map_data_surplus(const char* map_name, int row, int rows, int cols) {
  stop_with_message(
      "Error: map %s holds more data than its header's %d rows of %d columns: the surplus starts "
      "in data row %d.\n",
      shown(map_name), rows, cols, row);
}

bool map_header_is_sound(const char* map_name, const grid_header& h) {
  if (std::isfinite(h.north) && std::isfinite(h.south) && std::isfinite(h.east) &&
      std::isfinite(h.west) && h.north > h.south && h.east > h.west)
    return true;
  stop_with_message(
      "Error: the header of map %s gives north %g, south %g, east %g and west %g: its edges must "
      "be finite, with north above south and east above west.\n",
      shown(map_name), h.north, h.south, h.east, h.west);
  return false;
}

bool map_header_repeats_mask(const char* map_name, const grid_header& h, const grid_header& mask) {
  if (h.rows != mask.rows || h.cols != mask.cols) {
    stop_with_message(
        "Error: the header of map %s gives %d rows and %d columns; the watershed mask gives %d "
        "rows and %d columns.\n",
        shown(map_name), h.rows, h.cols, mask.rows, mask.cols);
    return false;
  }
  const double tolerance = map_edge_tolerance(mask);
  const struct {
    const char* edge;
    double map_value;
    double mask_value;
  } edges[] = {{"north", h.north, mask.north},
               {"south", h.south, mask.south},
               {"east", h.east, mask.east},
               {"west", h.west, mask.west}};
  for (const auto& e : edges) {
    // Written so that a NaN edge fails too.
    if (std::fabs(e.map_value - e.mask_value) <= tolerance) continue;
    stop_with_message(
        "Error: the header of map %s gives the %s edge %.6g m; the watershed mask's is %.6g m, and "
        "the edges of the run's maps may differ by at most %.6g m.\n",
        shown(map_name), e.edge, e.map_value, e.mask_value, tolerance);
    return false;
  }
  return true;
}

double map_edge_tolerance(const grid_header& mask) {
  const double rows = mask.rows > 0 ? mask.rows : 1;
  const double cell = std::fabs(mask.north - mask.south) / rows;
  const double tenth = cell / 10.0;
  return std::isfinite(tenth) && tenth > 0.01 ? tenth : 0.01;
}

void read_ascii_map(file_handle& file, const char* map_name, int mode, double& north, double& south,
                    double& east, double& west, int& rows, int& cols, raw_array2d<int>& index_grid,
                    raw_array1d<double>* first, raw_array1d<double>* second,
                    raw_array1d<int>* categories, int expected_rows, int expected_cols,
                    const grid_header* mask) {
  if (file.fp == nullptr) {
    stop_with_message("Error: map %s is not open for reading\n", shown(map_name));
    return;
  }
  // The header is read in sequence: a failed line leaves the later ones unread.
  skip_byte_order_mark(file);
  // The data rows are read as lines of the file: the header's lines are counted before them, so
  // that a fault in a row names its line.
  long header_lines = 0;
  const bool header_read =
      read_header(file.fp, map_name, north, south, east, west, rows, cols, header_lines);
  file.lines_read += header_lines;
  if (!header_read) return;

  if (rows != expected_rows || cols != expected_cols) {
    const char* wrong = rows != expected_rows && cols != expected_cols ? "rows and columns"
                        : rows != expected_rows                        ? "rows"
                                                                       : "columns";
    echo_message("Incorrect number of %s in map: %s\n", wrong, shown(map_name));
    stop_with_message(
        "Error: the header of map %s gives %d rows and %d columns; the project's ROWS and COLS "
        "give %d rows and %d columns.\n",
        shown(map_name), rows, cols, expected_rows, expected_cols);
    return;
  }
  if (rows <= 0 || cols <= 0) {
    stop_with_message(
        "Error: map %s has %d rows and %d columns; a map needs at least one of each\n",
        shown(map_name), rows, cols);
    return;
  }

  if (!map_header_is_sound(map_name, grid_header{north, south, east, west, rows, cols})) return;
  // A mask not yet read (no rows) holds nothing to repeat.
  if (mask != nullptr && mask->rows > 0 &&
      !map_header_repeats_mask(map_name, grid_header{north, south, east, west, rows, cols}, *mask))
    return;

  value_summary summary;
  std::array<int, max_map_category + 1> counts{};
  const bool stores = mode >= map_store_cell_double && mode <= map_store_cell_category;
  if (stores) {
    if (index_grid.empty() || index_grid.row_count() < rows || index_grid.col_count() < cols) {
      stop_with_message("Error: map %s has more rows or columns than the run's grid holds\n",
                        shown(map_name));
      return;
    }
    if (mode != map_store_grid_int) {
      const long needed = count_watershed_positions(index_grid, rows, cols);
      long held = 0;
      if (mode == map_store_cell_double && first != nullptr) held = first->count();
      if (mode == map_store_cell_double_2 && second != nullptr) held = second->count();
      if (mode == map_store_cell_category && categories != nullptr) held = categories->count();
      if (held < needed) {
        stop_with_message("Error: map %s has %ld watershed cells but its destination holds %ld\n",
                          shown(map_name), needed, held);
        return;
      }
    }
  }

  bool read_ok = true;
  if (mode == map_store_cell_double) {
    read_ok = read_cell_doubles(file, map_name, rows, cols, index_grid, first, summary);
  } else if (mode == map_store_cell_double_2) {
    read_ok = read_cell_doubles(file, map_name, rows, cols, index_grid, second, summary);
  } else if (mode == map_store_grid_int || mode == map_store_cell_category) {
    read_ok = read_ints(file, map_name, mode, rows, cols, index_grid, categories, summary, counts);
  }
  if (!read_ok) return;

  if (mode == map_store_cell_category) {
    for (int id = 1; id <= max_map_category; ++id) {
      const int n = counts[static_cast<std::size_t>(id)];
      if (n > 0) printf("In map %s category %d has %d values\n", shown(map_name), id, n);
    }
  }
  if (!summary.nonzero)
    printf("Warning: Map contains only zero values. Map: %s\n", shown(map_name));
  if (summary.zero_cells > 0)
    printf("Warning: Map contains %d cells with zero values. Map: %s\n", summary.zero_cells,
           shown(map_name));
}

bool input_console_on(const model_state& ms) {
  return ms.super_quiet == 0 && process_info.process_rank == 0;
}

void input_reading_line(model_state& ms, const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (ms.output.summary_file.fp != nullptr) {
    va_list copy;
    va_copy(copy, args);
    vfprintf(ms.output.summary_file.fp, format, copy);
    va_end(copy);
  }
  if (input_console_on(ms)) vprintf(format, args);
  va_end(args);
}

bool ensure_cell_doubles(raw_array1d<double>& array, int cell_count, const char* name) {
  if (!array.empty() && array.count() >= cell_count) return true;
  alloc_1d_double(array, cell_count, name);
  if (cell_count <= 0 || !array.empty()) return true;
  stop_now();
  return false;
}

bool read_cell_map(model_state& ms, file_handle& h, const char* name, raw_array1d<double>& dest) {
  read_ascii_map(h, name, map_store_cell_double, ms.map_north, ms.map_south, ms.map_east,
                 ms.map_west, ms.map_rows, ms.map_cols, ms.index_map, &dest, nullptr, nullptr,
                 ms.rows, ms.cols, &ms.mask_header);
  file_handle_close(h);
  return run_error.error_fatal == 0;
}
