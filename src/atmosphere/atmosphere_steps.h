// Steps of the atmosphere that the run driver calls in the time loop: the start of each
// precipitation event, the per-record update of the rainfall intensity on the cells, the rain of
// each step onto the cells, lakes and stores, and the hourly hydromet step of long-term runs with
// its start-up set-up. Each step decides itself whether it is due.
#pragma once

struct model_state;

// Start-up of a long-term run, once its clock has its start: TIMESTEP must divide the hour of
// the weather's records and every event must start on a step of the clock. False (the run
// stopped, naming the step and the spacing it misses) otherwise.
bool long_term_steps_meet_records(model_state& ms);

void start_precip_event(model_state& ms);    // time loop 2
void update_precip_record(model_state& ms);  // time loop 4
void apply_rainfall(model_state& ms);        // time loop 5
void hydromet_et_step(model_state& ms);      // time loop 8

// Allocates the weather's per-cell arrays and the soil account's, lays a uniform initial snow
// cover and raises the snow flag where snow lies; long-term runs only. False after a fault
// (reported).
bool weather_setup(model_state& ms);
