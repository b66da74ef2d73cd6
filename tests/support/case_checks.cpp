// Checks and readers several whole-run case files share (see case_checks.h).
#include "support/case_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/test_support.h"

namespace torva_test {

// Lines are counted from 0, and the first `skip` are dropped. Each remaining line is read number
// by number until the first non-number, so "1 2 x 3" yields {1, 2}. Lines that start with text
// yield nothing and are left out.
std::vector<std::vector<double>> number_rows(const std::string& text, int skip) {
  std::istringstream in(text);
  std::string line;
  std::vector<std::vector<double>> rows;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < skip) continue;
    std::istringstream fields(line);
    std::vector<double> row;
    double v = 0;
    while (fields >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// The ASSERTs return only from this function. The event check runs first, so a missing event
// section is reported before missing totals.
void expect_water_books_close(const summary_balance& s, bool event, const std::string& summary) {
  if (event) {
    ASSERT_TRUE(s.has_event) << summary;
  }
  ASSERT_TRUE(s.has_totals) << summary;
  if (event) {
    EXPECT_LT(std::fabs(s.event_error_percent), 1e-6) << summary;
  }
  EXPECT_LT(std::fabs(s.run_overall_error), 1e-6) << summary;
  EXPECT_LT(std::fabs(s.run_surface_error), 1e-6) << summary;
}

void expect_run_refused(const std::string& project, const std::string& message,
                        const std::string& summary) {
  // run_command runs torva_exe() with the project as its only argument and captures its status and
  // console output.
  const command_result run = run_command(torva_exe(), {project});
  EXPECT_NE(run.status, 0);
  EXPECT_TRUE(contains(run.out, message)) << run.out;
  if (summary.empty()) return;
  // Refused at start-up, the run writes no summary; refused once running, its summary records
  // why it stopped.
  if (!contains(run.out, "Running....")) {
    EXPECT_FALSE(file_exists(summary)) << read_file(summary);
  } else {
    EXPECT_TRUE(contains(read_file(summary), message)) << read_file(summary);
  }
}

}  // namespace torva_test
