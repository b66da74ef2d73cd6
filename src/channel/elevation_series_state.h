// Elevation series and channel pumps of a run: the named (x, y) tables (rating and rule curves)
// of the ELEV_SERIES_FILE card and the pumps of the channel input file's PUMPTO cards. Held by
// the run's channel record (channel_state), so a run sees only its own and they go with it.
#pragma once

#include <deque>
#include <vector>

#include "input/series_state.h"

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
