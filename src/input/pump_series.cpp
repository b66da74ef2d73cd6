// The series of a pump line, shared by the overland and lake pump files.
#include <cstdio>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/elevation_series.h"
#include "input/input_steps.h"
#include "input/stream_tables.h"
#include "input/time_series.h"

namespace {

// A pump only takes water: a negative rate in its series would be a source booked as pumping,
// and one beyond pump_rate_range no pump gives; an elevation series whose levels go back down has
// no single rate at a level. Each is refused, naming the pump line, the series and the value.
bool pump_series_sound(const char* kind, const char* file, long line_no, const std::string& name,
                       const time_series* series, const elevation_series* rating) {
  const std::vector<double>& rates = series != nullptr ? series->values : rating->y;
  for (std::size_t i = 0; i < rates.size(); ++i) {
    if (rates[i] < 0.0) {
      stop_at_line(kind, file, line_no,
                   "names the %s \"%s\", whose row %zu gives the negative pump rate %g m3/s; a "
                   "pump rate must be 0 or more.\n",
                   series != nullptr ? "time series" : "elevation series", name.c_str(), i + 1,
                   rates[i]);
      return false;
    }
    if (!value_in_range(pump_rate_range, rates[i])) {
      stop_at_line(kind, file, line_no,
                   "names the %s \"%s\", whose row %zu gives the pump rate %.10g m3/s; a %s lies "
                   "in %s.\n",
                   series != nullptr ? "time series" : "elevation series", name.c_str(), i + 1,
                   rates[i], pump_rate_range.quantity, input_range_text(pump_rate_range).c_str());
      return false;
    }
  }
  if (rating == nullptr) return true;
  for (std::size_t i = 1; i < rating->x.size(); ++i) {
    if (rating->x[i] < rating->x[i - 1]) {
      stop_at_line(kind, file, line_no,
                   "names the elevation series \"%s\", whose row %zu gives the level %g after %g; "
                   "its levels must not decrease.\n",
                   name.c_str(), i + 1, rating->x[i], rating->x[i - 1]);
      return false;
    }
  }
  return true;
}

}  // namespace

bool read_pump_series(model_state& ms, std::string& rest, const char* kind, const char* file,
                      long line_no, time_series*& series, elevation_series*& rating) {
  series = nullptr;
  rating = nullptr;
  std::string type, name;
  const bool has_type = next_token(rest, type) != 0;
  const bool has_name = has_type && next_token(rest, name) != 0;
  const bool is_ts = has_type && card_match(type, "TS") != 0;
  const bool is_elev = has_type && card_match(type, "ELEV") != 0;
  if (!is_ts && !is_elev) {
    stop_at_line(kind, file, line_no,
                 "gives the flow type \"%s\"; it must be TS (a time series) or ELEV (an elevation "
                 "series).\n",
                 type.c_str());
    return false;
  }
  if (!has_name) {
    stop_at_line(kind, file, line_no, "names no series for its pump.\n");
    return false;
  }
  if (is_ts) series = ts_find(ms.input.series, name.c_str());
  if (is_elev) rating = elev_series_find(ms.channel.elevations, name.c_str());
  if (series == nullptr && rating == nullptr) {
    stop_at_line(kind, file, line_no, "names the %s \"%s\", which no %s defines.\n",
                 is_ts ? "time series" : "elevation series", name.c_str(),
                 is_ts ? "TIME_SERIES_FILE" : "ELEV_SERIES_FILE");
    return false;
  }
  return pump_series_sound(kind, file, line_no, name, series, rating);
}

bool read_pump_file(const char* file, const char* kind, const char* card,
                    const std::function<bool(std::string& rest, long line_no)>& read_line) {
  file_handle h;
  char name[sizeof h.path];
  snprintf(name, sizeof name, "%s", file);
  if (!file_handle_open(h, name, "r")) {
    stop_with_message("Error: the %s file %s (%s card) could not be opened.\n", kind, file, card);
    return false;
  }
  std::string line;
  long line_no = 0;
  int pumps = 0;
  while (read_text_line(line, h) != 0) {
    ++line_no;
    std::string rest = line;
    std::string word;
    if (next_token(rest, word) == 0 || word[0] == '#') continue;
    if (card_match(word, "PUMP") == 0) {
      stop_at_line(kind, file, line_no, "begins with \"%s\"; each pump line begins with PUMP.\n",
                   word.c_str());
      return false;
    }
    if (!read_line(rest, line_no)) {
      // The line's reader has stopped the run with its message; a refused line never lets the
      // run go on without its pump.
      if (run_error.error_fatal == 0) stop_now();
      return false;
    }
    ++pumps;
  }
  if (run_error.error_fatal) return false;
  if (pumps == 0) {
    stop_with_message("Error: the %s file %s (%s card) defines no pump.\n", kind, file, card);
    return false;
  }
  return true;
}
