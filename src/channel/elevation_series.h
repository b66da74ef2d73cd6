// Elevation series and channel pumps: named (x, y) tables (rating and rule curves) read for the
// ELEV_SERIES_FILE card into the run's channel record and evaluated by the channel structures at
// every routing step, and the pump definitions of the channel input file's PUMPTO cards.
#pragma once

#include <string>
#include <vector>

#include "channel/elevation_series_state.h"
#include "input/input_steps.h"

struct file_handle;
class loop_fault;

// A new empty series (no pairs, empty name), appended at the end of the run's series.
elevation_series* elev_series_new(elevation_series_store& store);

// Reads the next block of an open elevation-series file into `store`. Returns 1 when a block
// was read, 0 at the end of the file or when the block is malformed; a malformed block has
// printed a message naming the file and the series and set run_error's code to 4000.
int read_elev_series(elevation_series_store& store, file_handle& h);
// Reads every block of the file `name` (ELEV_SERIES_FILE card). A file that does not open is
// reported and the run goes on.
void read_elev_series_file(elevation_series_store& store, const char* name);

// The first elevation series of `store` whose name begins with `name` (compared over the
// length of `name`, cut as stored names are); null for an empty or null name or when none
// matches.
elevation_series* elev_series_find(elevation_series_store& store, const char* name);

// Linear lookup of `s` at `x`: linear between the two pairs around x, the first y below the
// first x and the last y from the last x on; where pairs share an x the later pair's y holds at
// that x. A null or empty series is fatal and gives 0.0. With `fault` given (a parallel loop)
// faults are recorded there under `loop_index` (see series_lookup_fault).
double elev_series_interp(double x, elevation_series* s, loop_fault* fault = nullptr,
                          long loop_index = 0);
// Step lookup of `s` at `x`: the y of the lower pair of the first bracket of x, so an inner
// x equal to a pair's x gives the y of the pair before it; the first y up to the first x and
// the last y from the last x on. Faults as elev_series_interp.
double elev_series_step(double x, elevation_series* s, loop_fault* fault = nullptr,
                        long loop_index = 0);

// Parses the rest of a PUMPTO line (two integers, the flow type word ELEV... or TS..., the
// series name, looked up in `series` for flow type TS and in `store` for ELEV) of link `link`
// whose type value is `link_type`, and adds the new pump to the pumps of `store`. A flow type word
// that is neither prints a message naming the link, reports code 4000 and gives null.
pump_spec* read_pump_spec(series_store& series, elevation_series_store& store,
                          const std::string& rest, int link, int link_type);
