// Checks and readers several whole-run case files share: the rows of numbers of an output
// series, and the closing of a run's water books as its summary prints them.
#pragma once

#include <string>
#include <vector>

#include "support/summary_reader.h"

namespace torva_test {

// The numbers of each line of `text` that holds any, the first `skip` lines left out: a series
// output's time and values, one row a line.
std::vector<std::vector<double>> number_rows(const std::string& text, int skip = 0);

// The water books of a summary close: the run's overall error and the error of its surface
// components print as 0 to six decimals of a percent, and with `event` so does the (last)
// event's error. A summary without its totals, or without its event summary when `event` is
// asked, is a fatal failure of the check: a test that reads on calls it under
// ASSERT_NO_FATAL_FAILURE. A failure prints `summary`, the text `s` was read from, when given.
void expect_water_books_close(const summary_balance& s, bool event = true,
                              const std::string& summary = "");

// Runs the torva executable on the project file `project` and expects the run to fail with
// `message` on the console. When `summary` names the run's summary file: a run refused at
// start-up has written no summary; one stopped once running has it record why it stopped.
void expect_run_refused(const std::string& project, const std::string& message,
                        const std::string& summary = "");

}  // namespace torva_test
