// Shared test helpers that touch the model's own state: the guard of the process-wide state of
// a run, and a run-step table whose steps do nothing.
#include <omp.h>

#include <cstring>
#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/process_info.h"
#include "framework/core/text_tokens.h"
#include "input/elevation_series.h"
#include "input/run_parameters.h"
#include "run/entry.h"
#include "run/run_driver.h"
#include "support/test_support.h"

namespace torva_test {

// Saves each piece of process-wide state a run can change: the line filter, the error state with
// its echo file, the pause flag, the OpenMP thread count, and the process thread count and rank.
// The destructor restores them. places_binding_ is built from *places_, so places_ must be
// declared, and so constructed, before it.
process_state_guard::process_state_guard()
    : places_(std::make_unique<file_places>()),
      places_binding_(std::make_unique<file_places_binding>(*places_)),
      line_filter_(registered_line_filter()),
      run_error_(run_error),
      error_echo_file_(run_error.error_echo_file),
      pause_on_exit_(pause_on_exit),
      threads_(omp_get_max_threads()),
      process_threads_(process_info.num_threads),
      process_rank_(process_info.process_rank) {
  // Starting from defaults here means every test sees the same state, whatever ran before it.
  reset();
}

// The thread counts are left as they are here and only restored by the destructor. The rank goes
// to 0.
void process_state_guard::reset() {
  *places_ = file_places{};
  set_line_filter(line_filter_hook{});
  run_error = error_state{};
  // The echo file is cleared explicitly after the error state is replaced, so no echo file from an
  // earlier run stays set.
  run_error.error_echo_file = nullptr;
  pause_on_exit = 0;
  process_info.process_rank = 0;
}

// Restores the whole saved error state first and then its echo file. places_binding_ and places_
// are torn down after this body, as members.
process_state_guard::~process_state_guard() {
  set_line_filter(line_filter_);
  run_error = run_error_;
  run_error.error_echo_file = error_echo_file_;
  pause_on_exit = pause_on_exit_;
  omp_set_num_threads(threads_);
  process_info.num_threads = process_threads_;
  process_info.process_rank = process_rank_;
}

// Starts from the default table, so any member not overwritten here keeps its default action. Each
// listed step becomes a no-op.
run_steps no_op_steps() {
  run_steps steps = default_run_steps();
  const step_fn none = [](model_state&) {};
  // These two steps take an extra const char* argument, so they need lambdas of their own rather
  // than none.
  steps.read_run_parameters = [](model_state&, const char*) {};
  for (step_fn* fn : {&steps.check_project_options,
                      &steps.open_run_files,
                      &steps.print_replace_values,
                      &steps.set_time_parameters,
                      &steps.read_maps,
                      &steps.open_map_datasets,
                      &steps.write_linknode_run_headers,
                      &steps.setup_contam_map_outputs,
                      &steps.setup_contam_channel_outputs,
                      &steps.build_cell_connectivity,
                      &steps.compute_overland_slopes,
                      &steps.scan_precip_events,
                      &steps.init_lake_and_soil_state,
                      &steps.init_channel_storage,
                      &steps.alloc_driver_results,
                      &steps.read_volp_exchange_start,
                      &steps.init_xy_output,
                      &steps.compute_initial_overland_volume,
                      &steps.contam_soil_layer_init,
                      &steps.init_simulation_clock,
                      &steps.print_replace_usage,
                      &steps.write_run_summary})
    *fn = none;
  steps.read_analyzer_file = [](model_state&, const char*) {};
  // Only each loop step's function is replaced; the time loop keeps its number of steps and their
  // other fields.
  for (loop_step& step : steps.time_loop) step.fn = none;
  return steps;
}

}  // namespace torva_test
