// The result holder through which a run reports its per-event peaks and volumes to the
// calibration driver that started it: the record the run's calibration state holds.
#pragma once

struct driver_file_list;

struct run_result {
  int event_count = 0;            // precipitation events of the run (num_events)
  int stride = 0;                 // slots per event: locations + 1
  double* peaks = nullptr;        // slot stride * (e - 1) + 1: event e's outlet peak, then
                                  // + k + 1: its peak at location k; event_count * stride + 2
                                  // elements (m3/s, or cfs with QOUT_CFS)
  double* volumes = nullptr;      // the event volumes in the same slots (m3, or cubic feet)
  double* loc_peaks = nullptr;    // per location 1..stride - 1: the last finished event's peak;
                                  // stride + 1 elements, released by the run
  double* loc_volumes = nullptr;  // the same for the volumes
  int events_filled = 0;          // events whose slots hold values (events end in order)
  const char* replace_file = nullptr;    // the trial's replacement list
  const double* trial_values = nullptr;  // per list entry 1..trial_value_count: the trial's
                                         // values, which the run substitutes; null: none
  int trial_value_count = 0;             // values in trial_values
  int replacement_unused = 0;  // set-up found a list entry that no input of the project uses
  int run_prefix = -1;         // the number of the "%04d_" prefix of the files the run writes;
                               // -1: no prefix
  driver_file_list* driver_files = nullptr;  // the driver's own files, which the run's outputs
                                             // must spare; null: none
};
