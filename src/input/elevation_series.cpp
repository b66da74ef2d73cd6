// Elevation series and channel pumps: the reader of the ELEV_SERIES_FILE card, the linear and
// step lookups that the channel structures and pumps call at every routing step, and the
// PUMPTO card parser called by the channel input reader.
#include "input/elevation_series.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/text_tokens.h"
#include "input/time_series.h"

namespace {

bool is_end_line(const std::string& line) {
  return strncmp(line.c_str(), "END_ES", 6) == 0;
}

// Reads one block; a malformed one has printed its message and set the code.
series_block read_block(elevation_series_store& store, file_handle& h) {
  if (h.fp == nullptr) return series_block::end_of_file;
  std::string line;
  do {
    if (read_text_line(line, h) == 0) return series_block::end_of_file;
  } while (strncmp(line.c_str(), "TORVA_ES", 8) != 0);

  elevation_series* s = elev_series_new(store);
  if (read_text_line(line, h) == 0) {
    echo_message("Error: elevation series block without a name at the end of file %s\n", h.path);
    raise_own_message();
    return series_block::malformed;
  }
  std::string name;
  next_token(line, name);
  str_strip_quotes(name);
  copy_text(s->name, sizeof s->name, name.c_str());

  // Pairs up to END_ES or the end of the file, read in one pass: the arrays hold exactly the
  // pairs that were read. Blank lines hold no pair.
  while (read_text_line(line, h) != 0 && !is_end_line(line)) {
    if (series_blank_line(line)) continue;
    // Values are separated by blanks: "1,5" is a decimal comma, never two values.
    const std::size_t comma = decimal_comma_at(line);
    if (comma != std::string::npos) {
      echo_message("%s", decimal_comma_refusal(h.path, h.lines_read, "", line, comma).c_str());
      raise_own_message();
      return series_block::malformed;
    }
    // Each of the two is read whole as a finite number, and nothing follows them: a third
    // column would be a value read by nobody.
    double x = 0.0, y = 0.0;
    std::string rest = line;
    if (!take_double(rest, x) || !take_double(rest, y)) {
      echo_message("Error: bad pair %d in elevation series [%s] of file %s: %s\n", s->count + 1,
                   s->name, h.path, line.c_str());
      echo_message("       A pair holds x and y.\n");
      raise_own_message();
      return series_block::malformed;
    }
    const std::string what = "the pair of elevation series [" + std::string(s->name) + "]";
    if (!line_ends_after_values(h.path, h.lines_read, rest, what.c_str(), true)) {
      raise_own_message();
      return series_block::malformed;
    }
    if (!series_row_within(elevation_level_range, x, h.path, h.lines_read, "elevation series",
                           s->count + 1, s->name) ||
        !series_row_within(elevation_value_range, y, h.path, h.lines_read, "elevation series",
                           s->count + 1, s->name))
      return series_block::malformed;
    s->x.push_back(x);
    s->y.push_back(y);
    ++s->count;
  }
  return series_block::done;
}

// The faults every lookup shares: a null or empty series (fatal). Returns true when `s` can be
// looked up.
bool lookup_ready(elevation_series* s, loop_fault* fault, long loop_index) {
  if (s == nullptr) {
    series_lookup_fault(fault, loop_index, true,
                        "Error: attempting to extract a value from an elevation series that "
                        "does not exist.\n");
    return false;
  }
  if (s->count <= 0) {
    char message[400];
    snprintf(message, sizeof message,
             "Error: attempting to extract a value from an elevation series [%s] with no "
             "entries.\n",
             s->name);
    series_lookup_fault(fault, loop_index, true, message);
    return false;
  }
  return true;
}

// A failed bracket search (only an x that is not a number, or pairs that are not numbers,
// gets here): reported, no code.
double no_bracket(elevation_series* s, loop_fault* fault, long loop_index) {
  char message[400];
  snprintf(message, sizeof message,
           "Error: something is really messed up with your elevation series [%s].\n", s->name);
  series_lookup_fault(fault, loop_index, false, message);
  return 0.0;
}

}  // namespace

elevation_series* elev_series_new(elevation_series_store& store) {
  return &store.series.emplace_back();
}

int read_elev_series(elevation_series_store& store, file_handle& h) {
  return read_block(store, h) == series_block::done ? 1 : 0;
}

void read_elev_series_file(elevation_series_store& store, const char* name) {
  read_series_file(
      name, [&store](file_handle& h) { return read_block(store, h); },
      "Error: Elevation series file not found [%s]\n", "%d elevation series read from file %s\n");
}

elevation_series* elev_series_find(elevation_series_store& store, const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  // A query is compared as a stored name would be: cut to the name buffer, and whole.
  std::size_t len = strlen(name);
  if (len > ts_name_size - 1) len = ts_name_size - 1;
  for (elevation_series& s : store.series)
    if (strncmp(s.name, name, len) == 0 && s.name[len] == '\0') return &s;
  for (elevation_series& s : store.series)
    if (strncmp(s.name, name, len) == 0) {
      echo_message(
          "Warning: no elevation series is named \"%.*s\"; the series \"%s\", whose name begins "
          "with it, is taken in its place.\n",
          static_cast<int>(len), name, s.name);
      return &s;
    }
  return nullptr;
}

double elev_series_interp(double x, elevation_series* s, loop_fault* fault, long loop_index) {
  if (!lookup_ready(s, fault, loop_index)) return 0.0;
  const int n = s->count;
  const double* xs = s->x.data();
  const double* ys = s->y.data();
  if (n == 1) return ys[0];
  if (x < xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  // The bracket is the last pair at or below x, limited to the last interval: pairs that share
  // an x give way to the later one, and every interval used is longer than zero.
  int i = 0;
  while (i < n - 2 && xs[i + 1] <= x) ++i;
  if (!(xs[i] <= x && x < xs[i + 1])) return no_bracket(s, fault, loop_index);
  const double w = (x - xs[i]) / (xs[i + 1] - xs[i]);
  return (1.0 - w) * ys[i] + w * ys[i + 1];
}

double elev_series_step(double x, elevation_series* s, loop_fault* fault, long loop_index) {
  if (!lookup_ready(s, fault, loop_index)) return 0.0;
  const int n = s->count;
  const double* xs = s->x.data();
  const double* ys = s->y.data();
  if (n == 1) return ys[0];
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  // The lower pair of the first bracket: no interval length is used.
  for (int i = 0; i < n - 1; ++i)
    if (xs[i] <= x && x <= xs[i + 1]) return ys[i];
  return no_bracket(s, fault, loop_index);
}

pump_spec* read_pump_spec(series_store& series, elevation_series_store& store,
                          const std::string& rest, int link, int link_type) {
  std::string line = rest;
  int a = 0;
  int b = 0;
  // The two ends are whole numbers (absent: 0), read by the one number reader of the inputs.
  for (int* end : {&a, &b}) {
    std::string typed;
    if (next_token_whole(line, *end, typed) < 0) {
      stop_with_message(
          "Error: the PUMPTO card of link %d in the channel input file gives \"%.64s\" where a "
          "whole number is taken.\n",
          link, typed.c_str());
      return nullptr;
    }
  }
  if (link_type == 4) b = 1;
  std::string word;
  std::string name;
  next_token(line, word);
  next_token(line, name);

  int flow_type;
  if (strncmp(word.c_str(), "ELEV", 4) == 0) {
    flow_type = pump_flow_elev;
  } else if (strncmp(word.c_str(), "TS", 2) == 0) {
    flow_type = pump_flow_ts;
  } else {
    stop_with_message(
        "\n\nError in the channel input file: Flow type for pump is incorrectly\n"
        "defined for link %d. Must be ELEV or TS.\n",
        link);
    return nullptr;
  }

  pump_spec* p = &store.pumps.emplace_back();
  p->pumpto_a = a;
  p->pumpto_b = b;
  p->flow_type = flow_type;
  // A PUMPTO card without a series name finds no series (an empty name would match any).
  if (flow_type == pump_flow_ts) {
    p->series = ts_find(series, name.c_str());
  } else {
    p->rating = elev_series_find(store, name.c_str());
  }
  return p;
}
