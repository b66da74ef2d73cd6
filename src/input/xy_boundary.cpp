// XY boundary inputs: reads the overland depth, groundwater head and stream hydrograph tables
// (the layout the XY outputs write) and the stream time-series file at their project cards,
// checks the points' cells at start-up and applies the overland and groundwater points.
#include "input/xy_boundary.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "input/time_series.h"

namespace {

// Lowers each byte through unsigned char, because std::tolower is undefined for negative char
// values other than EOF; the stream keyword and header checks compare the result against lowercase
// literals.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The point count of the second line: its first token. A line without a token counts 0 points
// (reported by the caller as a file without points); a token that is not a whole number is a
// fault, reported here.
bool read_point_count(file_handle& h, const char* what, const char* name, int& n) {
  // n starts at 0 so that an empty second line returns true with 0 points, which the caller
  // reports as a warning rather than a fault.
  n = 0;
  std::string line;
  read_text_line(line, h);
  std::string rest = line;
  std::string token;
  // Only the first token is read, so "3 points" gives 3; "three" fails parse_int and is reported
  // as a fault.
  if (next_token(rest, token) == 0 || parse_int(token, n)) return true;
  echo_message(
      "Error: the second line of the %s xy boundary input file %s must give the number of "
      "points; it reads: %s\n",
      what, name, line.c_str());
  raise_own_message();
  return false;
}

// The series table that follows the header lines: n columns named from `base`. False, after a
// message (the table reader's own for a bad value), when a row is malformed, a date does not
// read or no row precedes END_TS.
bool read_point_series(series_store& store, file_handle& h, int n, const char* base,
                       const char* what, const char* name, std::vector<time_series*>& columns) {
  // The table reader reports a bad value only through run_error, so a change in error_code across
  // the call is the sign that it failed.
  const int code_before = run_error.error_code;
  columns = ts_read_columns(store, h, n, base);
  if (run_error.error_code != code_before) return false;
  // The row count and the dates are judged on the first column alone.
  const time_series* first = columns.empty() ? nullptr : columns.front();
  if (first == nullptr || first->count == 0) {
    echo_message("Error: the %s xy boundary input file %s holds no rows of values before END_TS\n",
                 what, name);
    raise_own_message();
    return false;
  }
  // The table reader gives a row whose date does not read the time -1.0.
  for (int row = 0; row < first->count; ++row) {
    if (first->times[static_cast<std::size_t>(row)] != -1.0) continue;
    echo_message(
        "Error: row %d of the %s xy boundary input file %s does not begin with year, month, "
        "day, hour and minute as whole numbers\n",
        row + 1, what, name);
    raise_own_message();
    return false;
  }
  return true;
}

// n coordinates of a line whose first token (X or Y) is skipped.
bool read_coordinates(file_handle& h, int n, const char* axis, const char* name,
                      std::vector<double>& out) {
  // Cleared so that a reused vector never keeps values from an earlier line.
  out.clear();
  std::string line;
  read_text_line(line, h);
  std::string rest = line;
  std::string token;
  // The label token is skipped without checking that it really is X or Y.
  next_token(rest, token);
  double v = 0.0;
  while (static_cast<int>(out.size()) < n && take_double(rest, v)) out.push_back(v);
  if (static_cast<int>(out.size()) == n) return true;
  echo_message(
      "Error: the stream xy boundary input file %s has %d points, but its %s line holds %d "
      "readable %s coordinates\n",
      name, n, axis, static_cast<int>(out.size()), axis);
  raise_own_message();
  return false;
}

// True when the point may be applied to an array of cells 1..cells; otherwise the run stops.
bool point_applicable(const char* what, int point, int cell, const time_series* series, int cells) {
  // cells is the length of the array that will be written, so a cell beyond it stops the run
  // instead of writing past the array.
  if (cell < 1 || cell > cells) {
    stop_with_message(
        "Error: %s xy boundary point %d is cell %d, outside the cells 1 to %d it is applied "
        "to\n",
        what, point, cell, cells);
    return false;
  }
  if (series == nullptr) {
    ts_value(0.0, nullptr);  // reports the missing series and stops the run
    return false;
  }
  return true;
}

// Points are 1-based; a count of 0 returns true. Only the first bad point is printed, and the run
// is not stopped here, leaving that to the caller.
bool check_points(const guarded_array<xy_point>& points, int count, const char* what,
                  const char* name, int cell_count) {
  for (int i = 1; i <= count; ++i) {
    const int cell = points[i].cell;
    if (cell >= 1 && cell <= cell_count) continue;
    printf(
        "Error: point %d of the %s xy boundary input file %s is cell %d, but the watershed "
        "has cells 1 to %d only\n",
        i, what, name, cell, cell_count);
    return false;
  }
  return true;
}

}  // namespace

void read_xy_bdy_file(xy_input& xy, series_store& store, const char* file_name,
                      const char* kind_word, const char* header_word, time_series*& first_series,
                      guarded_array<xy_point>& points, int& point_count) {
  // Null arguments become empty strings so that the string functions below never receive null.
  const char* name = file_name != nullptr ? file_name : "";
  const char* kind = kind_word != nullptr ? kind_word : "";
  const char* header = header_word != nullptr ? header_word : "";
  file_handle h;
  if (!file_handle_open(h, name, "r")) {
    printf("Error: unable to open %s xy boundary input file.\n", kind);
    return;
  }
  std::string line;
  read_text_line(line, h);
  // A prefix test with case kept: the first line only has to begin with the header word, and
  // anything after it is ignored.
  if (std::strncmp(line.c_str(), header, std::strlen(header)) != 0) {
    printf(
        "Error: file used for %s xy boundary input file is not of appropriate type. File "
        "header does not match %s.\n",
        kind, header);
    file_handle_close(h);
    return;
  }
  // From here on the file replaces any points of an earlier card of this kind.
  point_count = 0;
  first_series = nullptr;

  int n = 0;
  if (!read_point_count(h, kind, name, n)) {
    file_handle_close(h);
    return;
  }
  // The earlier points are already dropped, so a file with 0 points leaves this kind with none,
  // even if an earlier card gave some.
  if (n < 1) {
    printf("Warning: No points in %s xy boundary input file.\n", kind);
    file_handle_close(h);
    return;
  }

  // Third line: DATE and TIME, then the cell number of each point.
  read_text_line(line, h);
  std::string rest = line;
  std::string token;
  // The DATE and TIME tokens are skipped unchecked.
  next_token(rest, token);
  next_token(rest, token);
  std::vector<int> cells;
  // At most n cell numbers are taken, so extra ones are ignored. Only the lower bound is checked
  // here, since the upper bound (cell_count) is checked by check_xy_bdy_cells once the mask is
  // read.
  while (static_cast<int>(cells.size()) < n && next_token(rest, token) != 0) {
    int cell = 0;
    if (!parse_int(token, cell) || cell < 1) {
      echo_message(
          "Error: point %d of the %s xy boundary input file %s has the cell number [%s]; "
          "cell numbers are whole numbers from 1\n",
          static_cast<int>(cells.size()) + 1, kind, name, token.c_str());
      raise_own_message();
      file_handle_close(h);
      return;
    }
    cells.push_back(cell);
  }
  if (static_cast<int>(cells.size()) < n) {
    echo_message(
        "Error: the %s xy boundary input file %s has %d points, but its third line holds %d "
        "cell numbers after DATE and TIME\n",
        kind, name, n, static_cast<int>(cells.size()));
    raise_own_message();
    file_handle_close(h);
    return;
  }

  std::vector<time_series*> columns;
  // The header word is the base from which the n column names are made.
  if (!read_point_series(store, h, n, header, kind, name, columns)) {
    file_handle_close(h);
    return;
  }
  // Closed before the array grows, so the returns below have no handle left open.
  file_handle_close(h);
  if (!points.grow(n)) {
    echo_message("Error: no room for the %d points of the %s xy boundary input file %s\n", n, kind,
                 name);
    raise_own_message();
    return;
  }
  // The points are 1-based while cells and columns are 0-based, hence the i - 1.
  for (int i = 1; i <= n; ++i) {
    points[i].cell = cells[static_cast<std::size_t>(i) - 1];
    points[i].series = columns[static_cast<std::size_t>(i) - 1];
  }
  // first_series is the first point's column; point_count is set last, after every point is
  // filled.
  first_series = columns.front();
  point_count = n;
  // The address of the array tells which kind was read, so its file name is kept for the messages
  // of check_points.
  if (&points == &xy.ovpts) copy_text(xy.ov_file, sizeof xy.ov_file, name);
  if (&points == &xy.gwpts) copy_text(xy.gw_file, sizeof xy.gw_file, name);
}

void read_xy_stream_bdy_file(xy_input& xy, series_store& store, const char* file_name) {
  const char* name = file_name != nullptr ? file_name : "";
  const char* what = "stream";
  file_handle h;
  if (!file_handle_open(h, name, "r")) {
    printf("Error: unable to open stream xy boundary input file.\n");
    return;
  }
  std::string line;
  read_text_line(line, h);
  std::string token;
  // Unlike the other header check, this compares the whole first token without regard to case.
  next_token(line, token);
  if (lower(token) != "xy_stream_hydrographs") {
    printf(
        "Error: file used for stream xy boundary input file is not of appropriate type. File "
        "header does not match XY_STREAM_HYDROGRAPHS.\n");
    file_handle_close(h);
    return;
  }
  // Cleared once the header matches, so a file that fails after this point leaves no stream series
  // recorded.
  xy.st_series = nullptr;

  int n = 0;
  if (!read_point_count(h, what, name, n)) {
    file_handle_close(h);
    return;
  }
  if (n < 1) {
    printf("Warning: No points in the stream xy boundary input file.\n");
    file_handle_close(h);
    return;
  }
  std::vector<double> x;
  std::vector<double> y;
  std::vector<time_series*> columns;
  // The short-circuit order matters: the Y line is read only after a good X line, and the table
  // only after both.
  if (!read_coordinates(h, n, "X", name, x) || !read_coordinates(h, n, "Y", name, y) ||
      !read_point_series(store, h, n, "XY_STREAM_HYDROGRAPHS", what, name, columns)) {
    file_handle_close(h);
    return;
  }
  file_handle_close(h);

  // The points follow those read before, so that no stream point of an earlier card is lost.
  const int base = xy.stpts.upper();
  // With 3 points before and n = 2, the new points go to indices 4 and 5 (base + i).
  if (!xy.stpts.grow(n)) {
    echo_message("Error: no room for the %d points of the stream xy boundary input file %s\n", n,
                 name);
    raise_own_message();
    return;
  }
  for (int i = 1; i <= n; ++i) {
    xy_stream_point& p = xy.stpts[base + i];
    p.x = x[static_cast<std::size_t>(i) - 1];
    p.y = y[static_cast<std::size_t>(i) - 1];
    p.series = columns[static_cast<std::size_t>(i) - 1];
  }
  // The recorded stream series is the first column of the latest file.
  xy.st_series = columns.front();
  xy.num_stpts = xy.stpts.upper();
}

int xy_st_ts_keyword(std::string& line) {
  std::string word;
  if (next_token(line, word) == 0) return 0;
  word = lower(word);
  if (word == "torva_xy_st_bdy_ts") return 1;
  if (word == "torva_ts") return 2;
  if (word == "linknode") return 4;
  if (word == "timeseries") return 6;
  if (word == "xy") return 3;
  if (word == "end_ts") return 5;
  return 0;
}

void read_xy_stream_ts_file(xy_input& xy, series_store& store, const char* file_name) {
  const char* name = file_name != nullptr ? file_name : "";
  file_handle h;
  if (!file_handle_open(h, name, "r")) {
    printf("Error: unable to open stream xy boundary input file.\n");
    return;
  }
  std::string line;
  read_text_line(line, h);
  // The header keyword must be the first token of the first line; anything else stops reading with
  // a message only.
  if (xy_st_ts_keyword(line) != 1) {
    file_handle_close(h);
    printf(
        "Error: incorrectly formatted header for stream xy time series boundary input "
        "file.\n");
    return;
  }

  // One point per TORVA_TS block; the points are added once the whole file has been read.
  std::vector<xy_stream_point> blocks;
  bool in_block = false;
  int line_number = 1;
  while (read_text_line(line, h) != 0) {
    ++line_number;
    // Kept because xy_st_ts_keyword cuts the keyword off line, and the message shows the whole
    // line.
    const std::string original = line;
    const int keyword = xy_st_ts_keyword(line);
    // A new TORVA_TS opens a fresh block even without an END_TS, so the previous block simply ends
    // there.
    if (keyword == 2) {
      blocks.emplace_back();
      in_block = true;
      continue;
    }
    if (keyword == 5) {
      in_block = false;
      continue;
    }
    // Blank lines, unknown words and the header keyword are passed over silently.
    if (keyword != 3 && keyword != 4 && keyword != 6) continue;
    const char* problem = nullptr;
    if (!in_block) {
      problem = "a value line outside a TORVA_TS ... END_TS block";
    } else if (keyword == 3) {
      // Values go to the latest block; a second XY in the same block overwrites the first.
      xy_stream_point& p = blocks.back();
      if (!take_double(line, p.x) || !take_double(line, p.y))
        problem = "XY must be followed by the x and y coordinates";
    } else if (keyword == 4) {
      xy_stream_point& p = blocks.back();
      // Short-circuit order: if the link does not read, the node is not read either, and the line
      // is reported.
      if (!take_int(line, p.link) || !take_int(line, p.node) || p.link < 1 || p.node < 1)
        problem = "LINKNODE must be followed by a link and a node number, each from 1";
      p.linknode_given = 1;
    } else {
      std::string series_name;
      next_token(line, series_name);
      str_strip_quotes(series_name);
      // Only series already in the store can be found, which is why the order of the cards
      // matters.
      time_series* s = ts_find(store, series_name.c_str());
      if (s == nullptr) {
        printf(
            "Error!!! unable to find time series [%s] for the xy boundary stream time series "
            "file.\n",
            series_name.c_str());
        printf(
            "         Perhaps the related TIME_SERIES_FILE card in the project file is below "
            "the XYBDYINPUT_STTIMESERIES card?\n");
      }
      // When the name is not found, the point keeps a null series and reading goes on.
      blocks.back().series = s;
    }
    if (problem != nullptr) {
      echo_message("Error: line %d of the stream xy time series boundary input file %s: %s: %s\n",
                   line_number, name, problem, original.c_str());
      raise_own_message();
      file_handle_close(h);
      return;
    }
  }
  file_handle_close(h);
  // A file with no TORVA_TS block changes no stream point.
  if (blocks.empty()) return;

  const int base = xy.stpts.upper();
  // This guard keeps base + 1 + k within int: with base = INT_MAX - 3, up to 2 blocks are
  // accepted, and the last index is INT_MAX - 1.
  if (blocks.size() > static_cast<std::size_t>(INT_MAX - 1 - base) ||
      !xy.stpts.grow(static_cast<int>(blocks.size()))) {
    echo_message(
        "Error: no room for the points of the stream xy time series boundary input file %s\n",
        name);
    raise_own_message();
    return;
  }
  for (std::size_t k = 0; k < blocks.size(); ++k)
    xy.stpts[base + 1 + static_cast<long>(k)] = blocks[k];
  xy.num_stpts = xy.stpts.upper();
}

bool check_xy_bdy_cells(const xy_input& xy, int cell_count) {
  // Short-circuit: the groundwater points are checked only when every overland point passes, so at
  // most one bad point is printed.
  return check_points(xy.ovpts, xy.num_ovpts, "overland", xy.ov_file, cell_count) &&
         check_points(xy.gwpts, xy.num_gwpts, "groundwater", xy.gw_file, cell_count);
}

void apply_xy_ov_bdy(xy_input& xy, raw_array1d<double>& depth, double dx, double& added,
                     double& removed, double t) {
  // The totals cover this call only; they are not sums over the run.
  added = 0.0;
  removed = 0.0;
  const double area = dx * dx;
  for (int i = 1; i <= xy.num_ovpts; ++i) {
    const xy_point& p = xy.ovpts[i];
    // Returns at the first bad point, so the points before it stay applied and the totals cover
    // only them.
    if (!point_applicable("overland", i, p.cell, p.series, depth.count())) return;
    const double v = ts_value(t, p.series);
    // Example: depth 0.2, series value 0.5 and dx 10 give d = 0.3 and add 0.3 × 100 = 30 to added.
    const double d = v - depth[p.cell];
    if (d < 0.0) {
      removed += -d * area;
    } else {
      added += d * area;
    }
    depth[p.cell] = v;
  }
}

void apply_xy_gw_bdy(xy_input& xy, raw_array1d<double>& head, const raw_array1d<double>& storage,
                     double dx, double& added, double& removed, double t) {
  added = 0.0;
  removed = 0.0;
  const double area = dx * dx;
  // The smaller of the two counts bounds the cells, so neither head nor storage is indexed past
  // its end.
  const int cells = head.count() < storage.count() ? head.count() : storage.count();
  for (int i = 1; i <= xy.num_gwpts; ++i) {
    const xy_point& p = xy.gwpts[i];
    if (!point_applicable("groundwater", i, p.cell, p.series, cells)) return;
    const double v = ts_value(t, p.series);
    // Example: head 10, series value 9.5, dx 10 and storage 0.2 give d = −0.5 and add 0.5 × 100 ×
    // 0.2 = 10 to removed.
    const double d = v - head[p.cell];
    if (d < 0.0) {
      removed += -d * area * storage[p.cell];
    } else {
      added += d * area * storage[p.cell];
    }
    head[p.cell] = v;
  }
}
