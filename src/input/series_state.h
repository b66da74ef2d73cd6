// The run's named series as the subsystems hold them: time series (Julian time, value) and
// elevation series (x, y) read from series files, the rows that tie a mapping-table index to a
// time series, and the pumps whose rate one of them gives. The time series and their index
// table are held by the run's input record (input_state), the elevation series and the channel
// pumps by its channel record (channel_state), so a run sees only its own and they go with it.
#pragma once

#include <atomic>
#include <deque>
#include <string>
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
  // The time series files that opened but gave no series, each with what it lacks ("is
  // empty", "holds no TORVA_TS block"), named when a series is looked for in vain.
  std::vector<std::string> files_without_series;
};

struct elevation_series {
  std::vector<double> x;         // argument of pairs 0..count-1: depth, stage or elevation (m)
  std::vector<double> y;         // value of pairs 0..count-1: a flow or a level
  char name[ts_name_size] = {};  // series name, at most 149 characters
  int count = 0;                 // number of pairs
};

// Flow types of a pump.
inline constexpr int pump_flow_elev = 0;  // rate from the rating series at the depth or stage
inline constexpr int pump_flow_ts = 1;    // rate from the time series at the current time

struct pump_spec {
  int cell = 0;                        // cell an overland pump draws from (overland pumps only)
  int pumpto_a = 0;                    // first integer of the PUMPTO card
  int pumpto_b = 0;                    // second integer; 1 when the link's type value is 4
  int flow_type = pump_flow_elev;      // pump_flow_elev or pump_flow_ts
  time_series* series = nullptr;       // flow type TS: the series, null when not found
  elevation_series* rating = nullptr;  // flow type ELEV: the series, null when not found
};

// The run's elevation series and channel pumps. Deques: adding one leaves those made before
// where they are, so the pointers that structures and nodes hold stay valid for the whole run.
struct elevation_series_store {
  std::deque<elevation_series> series;  // in reading order
  std::deque<pump_spec> pumps;          // in the order of their PUMPTO cards
};
