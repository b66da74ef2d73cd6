// The result holder through which a run reports its per-event peaks and volumes to the
// calibration driver that started it (or to itself under the OPTIMIZE card): sized at start-up,
// filled at the end of every event, read by the objective after the run.
#pragma once

#include "calibration/calibration_steps.h"
#include "calibration/run_result_state.h"

struct model_state;

// Start-up: sizes the run's result holder when results are collected for a driver (or under
// OPTIMIZE), creating one when the run was started without a driver.
void alloc_driver_results(model_state& ms);

// Start of a calibration trial, before its project is read: reads the driver's replacement list
// into the run's replacement state, gives entry k the trial's value k (an integer entry the
// value rounded to the nearest whole number; an entry past the trial's values keeps what it
// holds) and switches the run's replacement on. Nothing for a run without trial values.
void take_trial_values(model_state& ms);

// End of start-up of a calibration trial: every entry of the replacement list must have been
// substituted into some input of the project, else the trial values would change nothing; such
// an entry stops the run with a message naming it and the list file. False when it did.
bool check_calibration_replacement(model_state& ms);

// Releases the value arrays (the driver's share) and the location arrays (the run's share).
void release_event_values(run_result& holder);
void release_location_values(run_result& holder);
