// Services of the calibration subsystem that the other subsystems call: the result holder
// through which a run reports each finished event's peaks and volumes to its calibration driver.
#pragma once

#include "calibration/run_result_state.h"

struct model_state;

// After each channel sediment step of `dt` seconds, with OPTIMIZE_SED: books the step's wash
// load at the outlet and at the sediment locations into the event's peaks and volumes.
void book_sediment_results(model_state& ms, double dt);

// Stores one finished event's outlet and per-location values: slot stride * (event - 1) + 1
// and the slots after it. An event number outside 1..event_count only warns on the console.
void store_event_result(run_result& holder, int event, double peak, double volume,
                        const double* loc_peaks, const double* loc_volumes, int locations);
