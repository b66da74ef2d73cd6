// Run driver: one call of run_project is one run of a project, from the construction of its
// model_state through start-up and the time loop to the closing of its files. Called by the
// program entry for single and batch runs and by the calibration callback once per trial.
#include "run/run_driver.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <optional>

#include "atmosphere/atmosphere_steps.h"
#include "calibration/calibration_drivers.h"
#include "channel/channel_steps.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/julian_time.h"
#include "framework/core/process_info.h"
#include "framework/core/run_interrupt.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/option_checks.h"
#include "input/output_paths.h"
#include "input/replacement.h"
#include "input/run_files.h"
#include "input/run_parameters.h"
#include "input/time_series.h"
#include "output/analyzers/analyzer.h"
#include "output/output_steps.h"
#include "overland/overland_steps.h"
#include "run/event_control.h"
#include "run/read_maps.h"
#include "run/sim_clock.h"
#include "subsurface/subsurface_steps.h"
#include "transport/transport_steps.h"

namespace {

const run_steps model_steps = {
    read_run_parameters,
    // The conflicts of the chosen options, then the cards whose process is off and the inputs
    // this version does not read: both stop the run before any file is opened.
    [](model_state& ms) {
      check_project_options(ms);
      if (run_error.error_code == 0) check_inputs_supported(ms);
    },
    open_run_files,
    [](model_state& ms) {
      print_replace_values(ms.input.replace, ms.output.summary_file, ms.super_quiet != 0);
    },
    set_time_parameters,
    read_maps,
    open_map_datasets,
    write_linknode_run_headers,
    setup_contam_map_outputs,
    setup_contam_channel_outputs,
    build_cell_connectivity,
    compute_overland_slopes,
    scan_precip_events,
    init_lake_and_soil_state,
    init_channel_storage,
    alloc_driver_results,
    read_volp_exchange_start,
    init_xy_output,
    compute_initial_overland_volume,
    contam_soil_layer_init,
    init_simulation_clock,
    read_analyzer_file,
    [](model_state& ms) {
      print_replace_usage(ms.input.replace, ms.output.summary_file, ms.super_quiet != 0);
    },
    {
        {"advance_time_step", advance_time_step},
        {"start_precip_event", start_precip_event},
        {"init_event", init_event},
        {"update_precip_record", update_precip_record},
        {"apply_rainfall", apply_rainfall},
        {"apply_overland_point_sources", apply_overland_point_sources},
        {"soil_et_step", soil_et_step},
        {"hydromet_et_step", hydromet_et_step},
        {"infiltration_step", infiltration_step},
        {"sacramento_step", sacramento_step},
        {"soil_contam_partition_step", soil_contam_partition_step},
        {"overland_flow_step", overland_flow_step},
        {"superlink_step", superlink_step},
        {"overland_contam_processes", overland_contam_processes},
        {"overland_contam_mass_update", overland_contam_mass_update},
        {"groundwater_step", groundwater_step},
        {"overland_lake_step", overland_lake_step},
        {"channel_routing_step", channel_routing_step},
        {"chan_point_input_step", chan_point_input_step},
        {"track_peaks", track_peaks},
        {"channel_contam_sources", channel_contam_sources},
        {"channel_lake_contam_routing", channel_lake_contam_routing},
        {"print_progress_line", print_progress_line},
        {"check_event_end", check_event_end},
        {"write_volp_exchange_end", write_volp_exchange_end},
        {"finish_event_balance", finish_event_balance},
        {"write_series_outputs", write_series_outputs},
        {"write_output_maps", write_output_maps},
    },
    // The constituents take up what the aquifer gave the surface in the last step (the
    // groundwater step runs after them) before the books are written.
    [](model_state& ms) {
      exfiltration_mass(ms);
      write_run_summary(ms);
    },
};

// How a run leaves start-up or the time loop.
enum class run_end { normal, after_error, fatal, interrupted };

// The error check after a step: a pending code is reported; true when the run must stop.
bool check_fatal() {
  if (run_error.error_code > 0) error_report(run_error);
  return run_error.error_fatal != 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void summary_write(model_state& ms, const char* text) {
  if (ms.output.summary_file.fp != nullptr) fputs(text, ms.output.summary_file.fp);
}

run_end start_up(model_state& ms, const run_steps& steps,
                 std::chrono::steady_clock::time_point start) {
  // The start-up steps in their order; the run stops at the first that leaves a fatal error.
  const std::function<void()> start_up_steps[] = {
      [&] { steps.read_run_parameters(ms, ms.project_path); },
      [&] {
        if (ms.calibration.driver_result != nullptr) ms.calibration.optimize_on = 1;
        steps.check_project_options(ms);
      },
      [&] { steps.open_run_files(ms); },
      [&] {
        if (ms.output.summary_file.fp != nullptr) {
          fprintf(ms.output.summary_file.fp, "\n\n");
          fprintf(ms.output.summary_file.fp, "_________TORVA start-up information________\n");
          fprintf(ms.output.summary_file.fp, "Run parameters read from VRO project file: %s\n",
                  ms.project_path);
          // The line above is kept as every summary has it; the project need not come from VRO.
          fprintf(ms.output.summary_file.fp,
                  "(the run's own project file, whatever program wrote it)\n");
        }
        if (ms.input.replace.replace_active) steps.print_replace_values(ms);
      },
      [&] { steps.set_time_parameters(ms); },
      [&] { steps.read_maps(ms); },
      [&] { steps.open_map_datasets(ms); },
      [&] { steps.write_linknode_run_headers(ms); },
      [&] {
        if (!ms.output.all_contam_output) return;
        if (ms.transport.ov_con_trans) steps.setup_contam_map_outputs(ms);
        if (ms.transport.chan_con_trans) steps.setup_contam_channel_outputs(ms);
      },
      [&] { steps.build_cell_connectivity(ms); },
      [&] { steps.compute_overland_slopes(ms); },
      [&] { steps.scan_precip_events(ms); },
      [&] { steps.init_lake_and_soil_state(ms); },
      [&] { steps.init_channel_storage(ms); },
      [&] {
        steps.alloc_driver_results(ms);
        steps.read_volp_exchange_start(ms);
      },
      // Series given relative to the start become Julian times, once per run.
      [&] {
        ts_shift_relative(ms.input.series, ms.current_time);
        steps.init_xy_output(ms);
      },
      [&] {
        steps.compute_initial_overland_volume(ms);
        steps.contam_soil_layer_init(ms);
        steps.init_simulation_clock(ms);
      },
      [&] {
        if (ms.cards.analyzers_given) steps.read_analyzer_file(ms, ms.cards.analyzers);
      },
  };
  // Nothing the run writes reaches its file before every start-up check has passed.
  file_handle_hold_outputs();
  for (const std::function<void()>& step : start_up_steps) {
    step();
    // A signal ends start-up after the step it came in; a reader that heard it stopped
    // without an error of its own. An error found before the signal is reported as ever.
    if (interrupt_signal != 0 && run_error.error_code == 0) return run_end::interrupted;
    if (check_fatal()) return run_end::fatal;
  }
  analyzers_notify(ms, analyzer_startup_done);

  const double init_seconds = seconds_since(start);
  if (ms.input.replace.replace_active) {
    steps.print_replace_usage(ms);
    if (!check_calibration_replacement(ms) && check_fatal()) return run_end::fatal;
  }
  if (!ms.super_quiet) printf("total time to init(s): %8.1lf\n", init_seconds);
  if (run_error.error_code != 0) return run_end::after_error;
  if (!file_handle_write_held_outputs()) return run_end::fatal;
  if (!ms.super_quiet) printf("Running....\n");
  summary_write(ms, "Running.... \n\n");
  return run_end::normal;
}

// `unfinished` is set when a signal stops the run inside a pass of the loop: the steps after the
// one it stopped in, outputs included, have not run.
run_end time_loop(model_state& ms, const run_steps& steps, bool& unfinished) {
  unfinished = false;
  for (;;) {
    for (const loop_step& step : steps.time_loop) {
      step.fn(ms);
      if (check_fatal()) return run_end::fatal;
      // A sub-step loop that saw a signal left its step unfinished: no later step and no
      // output takes that state. A signal that left the steps whole ends the run after the pass,
      // its outputs written.
      if (ms.step_cut_short != 0 && run_error.error_code == 0) {
        unfinished = true;
        return run_end::interrupted;
      }
    }
    analyzers_notify(ms, analyzer_step_done);
    if (run_error.error_code != 0) return run_end::after_error;
    if (interrupt_signal != 0) return run_end::interrupted;
    if (ms.run_flag == 0) break;
  }
  steps.write_run_summary(ms);
  if (check_fatal()) return run_end::fatal;
  analyzers_notify(ms, analyzer_normal_end);
  return run_end::normal;
}

}  // namespace

const run_steps& default_run_steps() {
  return model_steps;
}

int run_project(const char* project_path, run_result* result) {
  return run_project(project_path, result, model_steps);
}

int run_project(const char* project_path, run_result* result, const run_steps& steps) {
  return run_project(project_path, result, steps, 0);
}

int run_project_at_value_line(const char* project_path, int value_line, int run_prefix) {
  return run_project(project_path, nullptr, model_steps, value_line, run_prefix);
}

int run_project(const char* project_path, run_result* result, const run_steps& steps,
                int value_line, int run_prefix) {
  const auto start = std::chrono::steady_clock::now();
  model_state* ms = new (std::nothrow) model_state;
  run_error.error_code = 0;
  run_error.error_fatal = 0;
  run_error.error_balance = 0;
  run_error.error_cause[0] = '\0';
  if (ms == nullptr) {
    printf("\nError: not enough memory to hold the model state of the run.\n");
    run_error.error_fatal = 1;
    return 0;
  }
  if (result != nullptr) {
    ms->calibration.optimize_on = 1;
    ms->calibration.driver_result = result;
  }
  copy_text(ms->project_path, sizeof ms->project_path, project_path);
  // Every file of the run resolves against the run's own places, bound until its end: they
  // start empty, so nothing of a run before it (its folders, its prefix, the folder it moved
  // into) reaches this one, and nothing of this one outlives it.
  const int prefix = result != nullptr && result->run_prefix >= 0 ? result->run_prefix : run_prefix;
  if (prefix >= 0) {
    ms->input.places.run_prefix_on = true;
    ms->input.places.run_number = prefix;
  }
  std::optional<file_places_binding> places(std::in_place, ms->input.places);
  // While this run runs, the line reader substitutes with its own replacement values; the filter
  // of a run still alive outside it is given back at its end.
  ms->input.replace.replace_line_index = value_line;
  const line_filter_hook outer_filter = set_line_filter(replace_filter_hook(ms->input.replace));
  take_trial_values(*ms);

  // A path that does not fit the record is refused rather than read under a cut name.
  run_end end = run_end::fatal;
  bool unfinished = false;
  bool started = false;  // the start-up passed and the run's outputs were written
  if (strlen(project_path) >= sizeof ms->project_path) {
    echo_message("Error: the project file path is longer than %d characters: %s\n",
                 static_cast<int>(sizeof ms->project_path) - 1, project_path);
    raise_own_message();
    check_fatal();
  } else {
    end = start_up(*ms, steps, start);
    started = end == run_end::normal;
    if (end == run_end::normal)
      end = interrupt_signal != 0 ? run_end::interrupted : time_loop(*ms, steps, unfinished);
  }
  if (end == run_end::interrupted) {
    // The outputs are whole; the summary and the console say where the run stopped: at the
    // last step whose outputs were written when the signal cut the step after it short.
    double minutes = ms->elapsed_minutes;
    int date[6] = {ms->cur_year, ms->cur_month,  ms->cur_day,
                   ms->cur_hour, ms->cur_minute, ms->cur_second};
    if (unfinished && ms->step_number > 0) {
      minutes = (ms->step_number - 1) * ms->timestep / 60.0;
      double seconds = 0.0;
      date_from_julian((ms->step_number - 1) * ms->dt_days + ms->start_time_jday, date[0], date[1],
                       date[2], date[3], date[4], seconds);
      date[5] = static_cast<int>(seconds);
    }
    echo_message(
        "\nThe run was interrupted by signal %d at the simulated time of %.4lf minutes "
        "(%04d-%02d-%02d %02d:%02d:%02d).\n",
        static_cast<int>(interrupt_signal), minutes, date[0], date[1], date[2], date[3], date[4],
        date[5]);
    // How promptly the loops heard it: the units of work they began after it.
    echo_message(
        "It began %ld rows, records, lines, sub-steps or rounds of work after the signal.\n",
        work_after_signal.load(std::memory_order_relaxed));
  }
  if (end == run_end::after_error || end == run_end::interrupted)
    analyzers_notify(*ms, analyzer_error_end);

  // A run refused at start-up leaves every file as it found it: what it wrote is dropped.
  file_handle_drop_held_outputs();
  close_all_files(*ms);
  fflush(stdout);
  fflush(stderr);
  // A run refused at start-up writes no wall-time line, like any other output. A project that
  // reads a file of the wall-time log's name stopped at start-up: the log must leave that input
  // as it is, and so a calibration's control, list and observation files. A calibration trial
  // refused because a file of it is one of the calibration's own writes nothing at all.
  const bool driver_clash =
      result != nullptr && result->driver_files != nullptr && result->driver_files->clashed;
  const bool time_log_spared =
      started && !driver_clash &&
      own_output_spares_inputs("out_time.out", ms->cards, ms->grid_params, ms->rain_params,
                               ms->project_path, ms->transport.nsm.get(),
                               result != nullptr ? result->driver_files : nullptr);
  set_line_filter(outer_filter);
  // The wall-time log is named in the run's places: written before they go with the record.
  const double total_seconds = seconds_since(start);
  file_handle time_file;
  if (time_log_spared && file_handle_open(time_file, "out_time.out", "a"))
    fprintf(time_file.fp, "total time (s): %8.2lf\n", total_seconds);
  file_handle_close(time_file);
  places.reset();
  delete ms;

  if (process_info.num_threads > 1)
    printf("%d: Run time: %6.2lf(s) \n", process_info.process_rank, total_seconds);
  else
    printf("Run time: %6.2lf(s) \n", total_seconds);
  fflush(stdout);
  return run_error.error_code;
}

void close_all_files(model_state& ms) {
  // Messages after the run go to the console only: the summary file is about to close.
  run_error.error_echo_file = nullptr;
  file_handle_close(ms.output.summary_file);
}
