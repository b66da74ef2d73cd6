// Whole runs in one process that must not share their file places or their console: a batch
// whose first run writes into an output folder under its run prefix and whose second run names no
// output folder, and the same two runs made one after the other in this process. The second run's
// outputs land where a run of its own would put them, never in the folder of the run before it,
// and the process is back in its working directory after each run. A batch whose one run is quiet
// (SUPER_QUIET) and whose other is not prints the console lines of the one that is not.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "run/run_driver.h"
#include "support/test_support.h"

using torva_test::command_result;
using torva_test::file_exists;
using torva_test::read_file;
using torva_test::run_command;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

namespace {

// A 3 x 3 tilted plane under uniform rain: its maps in `folder` ("" or "proj/") and the project
// `folder` + `name` with `cards` above the plane's own.
void write_places_plane(const std::string& folder, const std::string& name,
                        const std::vector<std::string>& cards, int threads) {
  const std::string header = torva_test::grid_header(3, 3, 10.0);
  write_file(folder + "m.asc", header + "1 1 1\n1 1 1\n1 1 1\n");
  write_file(folder + "e.asc", header + "10.2 10.1 10.0\n10.2 10.1 10.0\n10.2 10.1 10.0\n");
  std::string project = "TORVAPROJECT\n";
  for (const std::string& card : cards) project += card + "\n";
  project +=
      "WATERSHED_MASK m.asc\nELEVATION e.asc\nSUMMARY s.out\nOUTLET_HYDRO o.out\n"
      "ROWS 3\nCOLS 3\nGRIDSIZE 10.0\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\nTIMESTEP 1\n"
      "TOT_TIME 30\nOUTROW 3\nOUTCOL 3\nOUTSLOPE 0.01\nHYD_FREQ 1\nMANNING_N 0.05\n"
      "OVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY 100\nRAIN_DURATION 20\nNUM_THREADS " +
      std::to_string(threads) + "\n";
  write_file(folder + name, project);
}

// The plane p.prj whose card line "[C] <rest>" is written by the replacement: run i of a batch
// takes line i of the value file `values`, the card each run's line starts with.
void write_batch_plane(const std::string& folder, std::vector<std::string> cards,
                       const std::string& values, const std::string& rest, int threads) {
  write_file(folder + "list.txt", "1\n[C] \"%s\"\n");
  write_file(folder + "vals.txt", values);
  for (const std::string& card : {std::string("REPLACE_PARAMS list.txt"),
                                  std::string("REPLACE_VALS vals.txt"), "[C] " + rest})
    cards.push_back(card);
  write_places_plane(folder, "p.prj", cards, threads);
}

std::string current_folder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

}  // namespace

// Each case: the project's folder, its fixed cards, the folder the first run's OUTPUT_FOLDER
// names, and where each run's outputs must be (from the launch folder). The second run sets no
// output folder: its outputs go where the first would have put them without the card, under its
// own prefix, and the folder of the first run holds none of them.
TEST(RunPlacesCases, ASecondRunOfABatchNeverWritesIntoTheFirstRunsOutputFolder) {
  struct places_case {
    const char* what;
    std::string folder;              // where the project and its inputs are
    std::vector<std::string> cards;  // cards before the replaced line
    std::string output_folder;       // the first run's OUTPUT_FOLDER
    std::string first_outputs_in;    // where the first run's outputs must be
    std::string second_outputs_in;   // where the second run's outputs must be
  };
  const places_case cases[] = {
      {"an output folder in the launch folder", "", {}, "results", "results/", ""},
      // The first run moves into an output folder below its project folder; the next run starts
      // again from the launch folder and finds its project there.
      {"an output folder below a project folder named from the launch folder",
       "proj/",
       {"PROJECT_FOLDER proj"},
       "proj/made",
       "proj/made/",
       "proj/"},
  };
  for (const places_case& c : cases) {
    std::string hydrographs[2][2];
    for (int k = 0; k < torva_test::compared_runs; ++k) {
      const int threads = torva_test::compared_thread_counts[k];
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      temp_dir dir;
      if (!c.folder.empty()) {
        ASSERT_EQ(mkdir(dir.file(c.folder).c_str(), 0777), 0);
      }
      // The first run's line is OUTPUT_FOLDER, the second's a card the model ignores.
      write_batch_plane(c.folder, c.cards, "OUTPUT_FOLDER\nMETRIC\n", c.output_folder, threads);
      ASSERT_EQ(mkdir(dir.file(c.output_folder).c_str(), 0777), 0);
      const command_result batch = run_command(torva_exe(), {"-b2", c.folder + "p.prj"});
      ASSERT_EQ(batch.status, 0) << batch.out << batch.err;

      // The first run's outputs are in its output folder under its prefix.
      EXPECT_TRUE(file_exists(dir.file(c.first_outputs_in + "0000_s.out")));
      hydrographs[k][0] = read_file(dir.file(c.first_outputs_in + "0000_o.out"));
      // The second run's are where it puts them alone, under its own prefix.
      EXPECT_TRUE(file_exists(dir.file(c.second_outputs_in + "0001_s.out")));
      hydrographs[k][1] = read_file(dir.file(c.second_outputs_in + "0001_o.out"));
      for (const char* name : {"0001_s.out", "0001_o.out", "0001_out_time.out"})
        EXPECT_FALSE(file_exists(dir.file(c.first_outputs_in + name))) << name;
      // Nothing is written without a prefix or into the folder the second run does not use.
      for (const char* name : {"s.out", "o.out", "0000_o.out"})
        EXPECT_FALSE(file_exists(dir.file(c.second_outputs_in + name))) << name;
      EXPECT_FALSE(hydrographs[k][0].empty());
    }
    // Only the folder differs between the two runs: the same hydrograph, on every thread count.
    for (int k = 0; k < torva_test::compared_runs; ++k)
      for (int run = 0; run < 2; ++run) EXPECT_EQ(hydrographs[k][run], hydrographs[0][0]) << c.what;
  }
}

// The same two runs made one after the other in this process through run_project: the first
// with its project folder, an output folder below it and the prefix of run 7, the second with
// neither output folder nor prefix. Each starts from empty places, leaves the process in the
// folder it started in and gives the places bound outside it back as they were.
TEST(RunPlacesCases, TwoRunsInOneProcessEachResolveTheirFilesInTheirOwnPlaces) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  ASSERT_EQ(mkdir("proj", 0777), 0);
  ASSERT_EQ(mkdir("proj/made", 0777), 0);
  write_places_plane("proj/", "first.prj", {"PROJECT_FOLDER proj", "OUTPUT_FOLDER proj/made"}, 1);
  write_places_plane("proj/", "second.prj", {"PROJECT_FOLDER proj"}, 1);
  const std::string launch = current_folder();
  const int saved_threads = omp_get_max_threads();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    torva_test::stdout_capture capture;
    if (run == 0)
      run_project("proj/first.prj", nullptr, default_run_steps(), 0, 7);
    else
      run_project("proj/second.prj", nullptr, default_run_steps(), 0);
    const std::string out = capture.stop();
    ASSERT_EQ(run_error.error_fatal, 0) << out;
    EXPECT_EQ(current_folder(), launch);
    // The places outside the run are the guard's, untouched by the run.
    EXPECT_EQ(&file_places_in_force(), &guard.places());
    EXPECT_STREQ(guard.places().project_dir, "");
    EXPECT_FALSE(guard.places().output_dir_set);
    EXPECT_FALSE(guard.places().run_prefix_on);
  }
  omp_set_num_threads(saved_threads);
  const std::string first = read_file("proj/made/0007_o.out");
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(read_file("proj/o.out"), first);
  for (const char* name :
       {"proj/made/0007_s.out", "proj/made/0007_out_time.out", "proj/s.out", "proj/out_time.out"})
    EXPECT_TRUE(file_exists(name)) << name;
  for (const char* name : {"proj/made/s.out", "proj/made/o.out", "proj/made/out_time.out",
                           "proj/0007_s.out", "proj/0007_o.out", "s.out", "o.out"})
    EXPECT_FALSE(file_exists(name)) << name;
}

// A batch of two runs of one project whose replaced card line is SUPER_QUIET in one run and a
// card the model ignores in the other: each run's console is as its own project says. The quiet
// run prints none of its start-up, replacement and event lines; the other prints them all, after
// a quiet run as before one. Both summaries keep the replacement report.
TEST(RunPlacesCases, EachRunOfABatchIsAsQuietAsItsOwnProjectSays) {
  struct quiet_case {
    const char* values;  // the value file: the card of run 0, then of run 1
    bool quiet[2];       // which run gives SUPER_QUIET
  };
  const quiet_case cases[] = {{"SUPER_QUIET\nMETRIC\n", {true, false}},
                              {"METRIC\nSUPER_QUIET\n", {false, true}}};
  const char* const run_lines[] = {"finished reading project file", "Using replacement values:",
                                   "Was replacement value used?:", "finished event"};
  for (const quiet_case& c : cases) {
    for (int k = 0; k < torva_test::compared_runs; ++k) {
      const int threads = torva_test::compared_thread_counts[k];
      SCOPED_TRACE(std::string(c.values) + "threads " + std::to_string(threads));
      temp_dir dir;
      write_batch_plane("", {}, c.values, "", threads);
      const command_result batch = run_command(torva_exe(), {"-b2", "p.prj"});
      ASSERT_EQ(batch.status, 0) << batch.out << batch.err;
      // Each run's console text ends at its line "Run time:".
      const std::size_t first_end = batch.out.find("Run time:");
      ASSERT_NE(first_end, std::string::npos) << batch.out;
      ASSERT_NE(batch.out.find("Run time:", first_end + 1), std::string::npos) << batch.out;
      const std::string console[2] = {batch.out.substr(0, first_end), batch.out.substr(first_end)};
      for (int run = 0; run < 2; ++run) {
        for (const char* line : run_lines)
          EXPECT_EQ(torva_test::contains(console[run], line), !c.quiet[run])
              << "run " << run << ": " << line << "\n"
              << console[run];
        const std::string summary = read_file(run == 0 ? "0000_s.out" : "0001_s.out");
        EXPECT_TRUE(torva_test::contains(summary, "Using replacement values:")) << run;
      }
    }
  }
}
