// Construction and destruction of the run's model_state. The constructor points the record's
// upward steps at the steps of the higher rooms; at the end of run_project the arrays, on-demand
// objects, series, pumps and wells of the run are released with their members and the run's
// replacement list is emptied and let go by the line reader, so the next run of a batch or
// calibration starts from a new record.
#include "framework/model_state.h"

#include "calibration/run_result.h"
#include "framework/core/error_state.h"
#include "input/replacement.h"
#include "output/analyzers/analyzer.h"
#include "output/r7_link.h"
#include "overland/overland_steps.h"
#include "transport/transport_steps.h"

void model_state_dtor(model_state& ms) {
  // Messages after the run reach the console only: the summary file goes with the record.
  if (run_error.error_echo_file == &ms.output.summary_file) run_error.error_echo_file = nullptr;

  // Arrays and objects made on demand. The member arrays release themselves with their
  // members; the holder of a calibration driver keeps its value arrays but loses its location
  // arrays.
  ms.transport.ov_sed.reset();
  if (run_result* holder = ms.calibration.driver_result) release_location_values(*holder);
  if (ms.calibration.own_result) release_event_values(*ms.calibration.own_result);
  r7_link_free(ms.output.r7);

  // The run's replacement list; the line reader no longer substitutes with it.
  replace_release(ms.input.replace);

  ms.transport.nsm.reset();
  analyzers_free_all(ms.output.analyzer_list);
}

model_state::model_state() {
  upward.channel_sediment_step = &channel_sediment_step;
  upward.wake_surface_schedules_at = &wake_surface_schedules_at;
}

model_state::~model_state() {
  model_state_dtor(*this);
}
