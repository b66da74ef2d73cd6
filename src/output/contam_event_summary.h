// The contaminants' sections of the event runoff summary: per contaminant the soil column's, the
// overland water's and the channels' books over the event just closed, each with its balance
// error. Written by write_event_summary after its groundwater block.
#pragma once

#include <cstdio>

struct model_state;

// Takes every contaminant's stocks and run totals at an event's start (called when the event's
// books are opened); nothing without overland constituent transport.
void open_contam_event_books(model_state& ms);

// One contaminant's books over the event (kg): the stocks at its start and end and the event's
// share of every run total, with the three balance errors (percent of what came in, 0 when
// nothing did). A term a medium does not exchange is 0.
struct contam_event_books {
  double soil_init = 0.0, soil_final = 0.0, soil_infil = 0.0, soil_seep_down = 0.0;
  double soil_seep_up = 0.0, soil_exfil = 0.0, soil_decay = 0.0, soil_to_water = 0.0;
  double water_to_soil = 0.0, soil_sediment = 0.0, soil_error = 0.0;
  double ov_init = 0.0, ov_final = 0.0, bound_final = 0.0, land_init = 0.0, land_final = 0.0;
  double ov_point = 0.0, ov_exfil = 0.0, ov_precip = 0.0, ov_uptake = 0.0, ov_infil = 0.0;
  double ov_out = 0.0, ov_to_stream = 0.0, ov_decay = 0.0, ov_to_lakes = 0.0;
  double ov_from_lakes = 0.0, ov_to_land = 0.0, ov_neg = 0.0, sed_source = 0.0;
  double bound_to_channels = 0.0, bound_out = 0.0, bound_to_lakes = 0.0, ov_error = 0.0;
  double chan_init = 0.0, chan_final = 0.0, chan_in = 0.0, chan_point = 0.0, chan_gw = 0.0;
  double chan_out = 0.0, chan_decay = 0.0, chan_from_lakes = 0.0, chan_to_lakes = 0.0;
  double chan_lake_nodes = 0.0, chan_released = 0.0, chan_restored = 0.0;
  double chan_bound_final = 0.0, chan_bound_out = 0.0, chan_error = 0.0;
};

// The event books of contaminant k (1..num_contaminants) since its event start.
contam_event_books contam_event(const model_state& ms, int k);

// The soil, overland and channel sections of every contaminant (the nutrient species have their
// own); each writes nothing without its medium's transport.
void write_contam_event_soil(FILE* fp, const model_state& ms);
void write_contam_event_overland(FILE* fp, const model_state& ms);
void write_contam_event_channels(FILE* fp, const model_state& ms);
