// Elevation series and channel pumps: named (x, y) tables (rating and rule curves) read for the
// ELEV_SERIES_FILE card into the run's channel record and evaluated by the channel structures at
// every routing step, and the pump definitions of the channel input file's PUMPTO cards.
#pragma once

#include <string>
#include <vector>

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
