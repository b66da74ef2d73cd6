// Whole runs in this process with some steps of the time loop watched: each named step is
// replaced by a watcher, which calls the step itself and keeps what it did for the test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "run/run_driver.h"
#include "support/test_support.h"

namespace torva_test {

struct watched_step {
  const char* name;  // the time-loop step the watcher replaces
  step_fn watcher;
};

// The run driver's steps with every named time-loop step replaced by its watcher. Each name
// must be that of exactly one step: the calling test fails on one that is not.
inline run_steps watched_steps(std::initializer_list<watched_step> watched) {
  run_steps steps = default_run_steps();
  for (const watched_step& w : watched) {
    int replaced = 0;
    for (loop_step& step : steps.time_loop)
      if (std::string(step.name) == w.name) {
        step.fn = w.watcher;
        ++replaced;
      }
    EXPECT_EQ(replaced, 1) << "time-loop step " << w.name;
  }
  return steps;
}

// Runs `project` in this process with the named steps watched; returns what the run printed.
inline std::string run_watched(const std::string& project,
                               std::initializer_list<watched_step> watched) {
  const run_steps steps = watched_steps(watched);
  stdout_capture capture;
  run_project(project.c_str(), nullptr, steps);
  return capture.stop();
}

}  // namespace torva_test
