// The run totals and stocks of the contaminants and of the channel sediment as they stood when
// the current event began, against which the event summary forms the event's own books.
#pragma once

#include <vector>

// One contaminant's stocks and run totals (kg), as the run's books held them at the event
// start; each flux is the run total then, so the event's share is the total now less it.
struct contam_event_terms {
  // Stocks: the soil column (with what waits for the soil step), the overland water, the land
  // surface, the sediment-bound phase on the plane and in the channels, the channel water.
  double soil = 0.0, ov = 0.0, land = 0.0, bound = 0.0, chan = 0.0, chan_bound = 0.0;
  // The soil column's exchanges.
  double soil_infil = 0.0, soil_uptake = 0.0, soil_decay = 0.0, soil_seep_up = 0.0;
  double soil_exfil = 0.0, soil_seep_down = 0.0, sed_eroded = 0.0, sed_deposited = 0.0;
  // The overland water's.
  double ov_point = 0.0, ov_precip = 0.0, ov_uptake = 0.0, ov_infil = 0.0, ov_out = 0.0;
  double ov_decay = 0.0, ov_to_land = 0.0, ov_neg = 0.0, ov_exfil = 0.0, ov_to_stream = 0.0;
  double ov_to_lakes = 0.0, olake_from_ov = 0.0, olake_spill = 0.0, sed_source = 0.0;
  double sed_out = 0.0, bound_to_channels = 0.0, bound_to_lakes = 0.0;
  // The channels'.
  double chan_in = 0.0, chan_out = 0.0, chan_decay = 0.0, chan_restored = 0.0, chan_gw = 0.0;
  double chan_point = 0.0, chan_released = 0.0, chan_bound_out = 0.0;
  double lake_to_chan = 0.0, lake_from_chan = 0.0, lake_nodes = 0.0;
};

// The channel sediment at the event start (m3): the run totals of what the overland plane
// handed the channels (per class 1..num_sed_classes, index 0 unused), of sand and wash load in
// and out, the stocks of sand in the beds and wash load in suspension, and per channel lake
// 1..num_lakes (index 0 unused) its run totals of wash load from (1) and to (2) the channels,
// net from the plane (3), settled (4) and overland sand settled on its shore (5), with the
// wash load it held in suspension (6) and the sand the channels had carried into it (7).
struct sediment_event_terms {
  std::vector<double> to_chan;
  double sand_stock = 0.0, sand_in = 0.0, sand_out = 0.0, sand_to_lakes = 0.0;
  double wash_stock = 0.0, wash_in = 0.0, wash_out = 0.0, wash_to_lakes = 0.0;
  double wash_from_lakes = 0.0;
  static constexpr int lake_slots = 7;
  std::vector<double> lakes;  // (lake x lake_slots + slot - 1), lakes 1..num_lakes
  // m3/s: the largest wash-load discharge (all fine classes) leaving the outlet node in any
  // channel step of the event, kept by the channel sediment step.
  double wash_peak = 0.0;
};

struct event_constituent_books {
  std::vector<contam_event_terms> contam;  // per constituent 1..num_contaminants (0 unused)
  sediment_event_terms sediment;
};
