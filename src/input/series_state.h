// Named time series of a run: the tables of (Julian time, value) rows read from the series
// files and the index table of the mapping tables that ties a table index to a series. Held by
// the run's input record (input_state), so a run sees only its own series and they go with it.
#pragma once

#include <atomic>
#include <deque>
#include <vector>

// Size of a series name buffer: at most 149 characters and the terminator; longer names are
// cut to fit.
inline constexpr int ts_name_size = 150;

struct time_series {
  std::vector<double> times;     // Julian days of rows 0..count-1; a RELATIVE series holds days
                                 // from the run's start until ts_shift_relative
  std::vector<double> values;    // value of rows 0..count-1, in the unit of the series' user
  int relative = 0;              // 1 when the block said RELATIVE, else 0
  char name[ts_name_size] = {};  // series name
  int count = 0;                 // number of rows
  std::atomic<int> cursor{0};    // row that began the last bracket found by ts_value, 0..count-2
};

// One row of the mapping table that ties a table index to a named series.
struct ts_index_entry {
  int index = 0;                  // series index used in the mapping tables
  time_series* series = nullptr;  // the series of that name, null when none was found
};

// The run's series and their index table.
struct series_store {
  // Every series of the run, in reading order. A deque: adding a series leaves the series
  // already read where they are, so the pointers that boundaries, pumps and structures hold
  // stay valid for the whole run.
  std::deque<time_series> series;
  // The rows of the index table in reading order; a lookup by index takes the latest row of
  // that index.
  std::vector<ts_index_entry> index;
  int index_loaded = 0;  // 1 once the run's series index table has been read
};
