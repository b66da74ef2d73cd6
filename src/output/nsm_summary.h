// The nutrient sections of the end-of-run summary. The constituent summary writes, each after the
// contaminants' of the same medium, the soil column's books of every soil pool, and the overland
// water's, the channels' and the whole system's books of every water species; then
// write_nsm_run_summary adds the sub-model's exchange totals, the books of nitrogen and phosphorus
// over the water and the soil pools and, with channel lakes, each lake's un-ionised ammonia and
// nitrogen and phosphorus totals at the end of the run. Each writes nothing without the nutrient
// sub-model (the channel sections nothing without channel constituents, the soil sections nothing
// without the soil column's pools).
#pragma once

#include <cstdio>

#include "transport/nutrients/nsm_model_state.h"

struct model_state;

void write_nsm_soil_sections(FILE* fp, const model_state& ms);
void write_nsm_overland_sections(FILE* fp, const model_state& ms);
void write_nsm_channel_sections(FILE* fp, const model_state& ms);
void write_nsm_global_sections(FILE* fp, const model_state& ms);
void write_nsm_run_summary(FILE* fp, model_state& ms);

// The balance errors (percent of what came in) of every nutrient book the end-of-run summary
// prints: per water species (1..9) its overland, channel and global books, per soil pool (1..13)
// its soil column's books, and the nitrogen and phosphorus books.
struct nsm_run_errors {
  bool on = false;        // the run has the nutrient sub-model
  bool channels = false;  // the channels carry the species
  bool pools = false;     // the soil column holds the pools
  double overland[nsm_species_count + 1] = {};
  double channel[nsm_species_count + 1] = {};
  double global[nsm_species_count + 1] = {};
  double pool[nsm_pool_count + 1] = {};
  double nitrogen = 0.0, phosphorus = 0.0;
};
nsm_run_errors nsm_run_book_errors(const model_state& ms);

// The nutrient sections of the event runoff summary, each after the contaminants' section of the
// same medium: per soil pool the soil column's books, per species the overland water's and the
// channels' books over the event just closed.
void write_nsm_event_soil(FILE* fp, const model_state& ms);
void write_nsm_event_overland(FILE* fp, const model_state& ms);
void write_nsm_event_channels(FILE* fp, const model_state& ms);
