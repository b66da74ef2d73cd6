// Whole runs of the torva executable whose input card names no regular file: a device that never
// ends (/dev/zero, /dev/urandom), a FIFO no one writes to, or a folder. Each run stops at start-up
// with one message naming the card, the file and what it is, and ends well within the time limit
// the test gives it (a run that would read for ever is killed there and fails).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "support/test_support.h"

namespace input_kind_cases {

using torva_test::command_result;
using torva_test::contains;
using torva_test::copy_folder_files;
using torva_test::read_file;
using torva_test::run_command_within;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

// Sets the value of the project's `card` line to `value`; false when the project has no such card.
bool set_card_value(const std::string& project, const std::string& card, const std::string& value) {
  std::istringstream in(read_file(project));
  std::string text, line;
  bool found = false;
  while (std::getline(in, line)) {
    if (line.rfind(card + " ", 0) == 0) {
      line = card + " " + value;
      found = true;
    }
    text += line + "\n";
  }
  write_file(project, text);
  return found;
}

// The cards of the cases, each on the case folder whose project gives it: the precipitation file,
// the nutrient sub-model's aquatic environment file, the channel's grid-stream file, the pipe
// network, the channel input file, a time series file read with the project, and a map.
struct card_case {
  const char* card;
  const char* folder;  // under tests/cases
  const char* project;
};
constexpr card_case card_cases[] = {
    {"PRECIP_FILE", "watershed", "watershed.prj"},
    {"AQ_ENV", "nutrient_plane", "np.prj"},
    {"STREAM_CELL", "watershed", "watershed.prj"},
    {"STORM_SEWER", "pipe_network", "pn.prj"},
    {"CHANNEL_INPUT", "watershed", "watershed.prj"},
    {"TIME_SERIES_FILE", "boundary_plane", "boundary_plane.prj"},
    {"ELEVATION", "watershed", "watershed.prj"},
};

// What the card names instead of its file, and how the refusal names it. The FIFO and the folder
// are made in the run's folder.
struct kind_case {
  const char* name;
  const char* kind;
};
constexpr kind_case kind_cases[] = {
    {"/dev/zero", "a device"},
    {"/dev/urandom", "a device"},
    {"gauge_feed", "a FIFO"},
    {"old_inputs", "a folder"},
};

// A run that would never end is killed after this many seconds; a refusal takes a fraction of one.
constexpr double run_limit_seconds = 20.0;

TEST(InputKindCases, ACardNamingADeviceAFifoOrAFolderIsRefusedByCardAndFile) {
  for (const card_case& c : card_cases) {
    for (const kind_case& k : kind_cases) {
      SCOPED_TRACE(std::string(c.card) + " " + k.name);
      temp_dir dir;
      copy_folder_files(std::string(TORVA_SOURCE_DIR) + "/tests/cases/" + c.folder);
      ASSERT_EQ(mkfifo(dir.file("gauge_feed").c_str(), 0644), 0);
      ASSERT_EQ(mkdir(dir.file("old_inputs").c_str(), 0755), 0);
      ASSERT_TRUE(set_card_value(dir.file(c.project), c.card, k.name));

      const command_result r = run_command_within(run_limit_seconds, torva_exe(), {c.project});
      ASSERT_FALSE(r.timed_out) << "still running after " << run_limit_seconds << " s";
      EXPECT_NE(r.status, 0) << r.out;
      const std::string said = std::string("Error: ") + c.card + " " + k.name + " is " + k.kind +
                               ", not a regular file; inputs are read from files.\n";
      EXPECT_TRUE(contains(r.out, said)) << r.out.substr(0, 4000);
      // Stopped before the time loop, nothing read from the file.
      EXPECT_FALSE(contains(r.out, "Running....")) << r.out.substr(0, 4000);
    }
  }
}

}  // namespace input_kind_cases
