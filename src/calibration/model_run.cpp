// The model-run callback of the calibration drivers: one trial puts its parameter values into
// the replacement list, runs the project once through the registered runner with a result
// holder, and scores the run's event peaks and volumes with the driver's objective.
#include <cmath>
#include <cstdio>
#include <string>

#include "calibration/calibration_drivers.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/process_info.h"
#include "framework/core/text_tokens.h"
#include "input/input_steps.h"

namespace {

// The run driver's entry, registered by the program entry: the calibration drivers sit below it.
struct runner_hook {
  project_runner fn = nullptr;
};
runner_hook& hook() {
  static runner_hook h;
  return h;
}

// True when every entry of the list has a format with one of the letters d, f and s; else prints
// the file, the line, the name and the format.
bool formats_sound(const char* replace_file) {
  file_handle h;
  if (replace_file == nullptr || !file_handle_open(h, replace_file, "r")) return true;
  std::string line;
  while (read_text_line(line, h) == 1) {
    if (h.lines_read == 1) continue;  // the count of the entries
    const std::size_t close = line.rfind(']');
    if (line.rfind('[') == std::string::npos || close == std::string::npos) continue;
    std::string rest = line.substr(close + 1), format;
    next_token(rest, format);
    if (format.find_last_of("dfs") != std::string::npos) continue;
    printf(
        "Error: replacement list %s, line %ld: the format \"%s\" of %s has none of the letters "
        "d, f and s; the calibration writes its trial values with a format such as \"%%8.6lf\".\n",
        replace_file, h.lines_read, format.c_str(),
        line.substr(line.rfind('['), close - line.rfind('[') + 1).c_str());
    file_handle_close(h);
    return false;
  }
  file_handle_close(h);
  return true;
}

}  // namespace

void set_project_runner(project_runner runner) {
  hook().fn = runner;
}

bool calibration_list_sound(const char* replace_file) {
  replacement_state list;
  if (read_replace_params(list, replace_file) != 0) {
    printf(
        "Error: the calibration stops before its first trial: its parameter list %s cannot be "
        "read.\n",
        replace_file != nullptr ? replace_file : "");
    return false;
  }
  return formats_sound(replace_file);
}

void add_driver_outputs(driver_file_list& files, int rank) {
  char cost[64], obs[64];
  snprintf(cost, sizeof cost, "%d_cost.out", rank);
  snprintf(obs, sizeof obs, "%d_obs.log", rank);
  add_driver_file(files, "the calibration's results table", "results_all.out", true, rank);
  add_driver_file(files, "the calibration's cost log", cost, true, rank);
  add_driver_file(files, "the calibration's observation log", obs, true, rank);
}

double calib_model_run(const char* replace_file, const char* project_file, const double* params,
                       objective* obj, int n) {
  run_result holder{};
  holder.replace_file = replace_file;
  // The trial's files carry the process's prefix, and from the first trial on so do the
  // files the calibration writes itself.
  holder.run_prefix = process_info.process_rank;
  set_run_prefix(true, process_info.process_rank);
  // Every trial writes the files of the one before afresh: their streams are kept open between
  // trials and emptied rather than the files made anew.
  file_handle_keep_streams();
  // The run reads the list into its own record and substitutes these values (take_trial_values).
  holder.trial_values = params;
  holder.trial_value_count = n;
  holder.driver_files = obj != nullptr ? obj->driver_files : nullptr;
  if (holder.driver_files != nullptr) holder.driver_files->clashed = false;
  if (hook().fn != nullptr) hook().fn(project_file, &holder);
  if (holder.driver_files != nullptr && holder.driver_files->clashed) {
    // The trial stopped before it wrote anything; scoring it would write the cost and
    // observation logs, which may be the very file it spared.
    obj->files_clash = 1;
    release_event_values(holder);
    release_location_values(holder);
    return objective_no_data;
  }
  const bool run_failed = run_error.error_fatal != 0;
  simulated_values sim;
  sim.peaks = holder.peaks;
  sim.volumes = holder.volumes;
  sim.slots = static_cast<long>(holder.events_filled) * holder.stride;
  double cost = objective_no_data;
  if (obj != nullptr) {
    cost = objective_eval(*obj, sim, process_info.process_rank, n, params);
    obj->trial_refused = holder.replacement_unused;
    ++obj->trials_run;
    // A trial whose run stopped, or that gave too few events to score, failed: the drivers
    // must not report it as a result.
    if (run_failed || !(cost < objective_no_data)) {
      ++obj->trials_failed;
      if (obj->first_failure == 0) {
        obj->first_failure = obj->trials_run;
        char text[256];
        if (run_failed)
          snprintf(text, sizeof text, "its run of project %s stopped with the error printed above",
                   project_file);
        else
          snprintf(text, sizeof text,
                   "it could not be scored: its run of project %s gave %ld event values for %d "
                   "observation rows, or a negative one",
                   project_file, sim.slots, obj->obs_count);
        obj->first_failure_reason = text;
      }
    }
  }
  release_event_values(holder);
  release_location_values(holder);
  return cost;
}
