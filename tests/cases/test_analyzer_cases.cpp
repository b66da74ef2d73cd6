// Analyzers in whole runs of the torva executable: on the channel example a discharge analyzer
// fires at every step from the moment the outlet hydrograph crosses its threshold, reporting
// the outlet discharge the hydrograph shows, and one whose threshold lies above the peak never
// fires; 1 and 8 threads write the same reports, and the run's books close. On the long-term
// example an analyzer of the event's end fires once per storm. A faulty control line stops the
// run before its first step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/summary_reader.h"
#include "support/test_support.h"

using torva_test::read_file;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// One firing of a list-layout report with values: its time (minutes after the start at 6:30)
// and the value of every (link, node) that passed, as written.
struct firing {
  double minutes = 0.0;
  std::map<std::pair<int, int>, std::string> passed;
};

std::vector<firing> read_firings(const std::string& text) {
  std::vector<firing> firings;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, link = 0, node = 0;
    double seconds = 0.0;
    char value[64] = {};
    if (std::sscanf(line.c_str(), "Values in the 2D stream array %*s at %d-%d-%d, %d:%d:%lf",
                    &month, &day, &year, &hour, &minute, &seconds) == 6) {
      firings.push_back({(hour - 6) * 60.0 + minute - 30.0 + seconds / 60.0, {}});
    } else if (std::sscanf(line.c_str(), "Link %d, Node %d: %63s", &link, &node, value) == 3) {
      EXPECT_FALSE(firings.empty()) << line;
      if (!firings.empty()) firings.back().passed[{link, node}] = value;
    }
  }
  return firings;
}

// The (minutes, discharge as written) lines of a hydrograph.
std::vector<std::pair<double, std::string>> read_hydrograph(const std::string& text) {
  std::vector<std::pair<double, std::string>> lines;
  std::istringstream in(text);
  double t = 0.0;
  std::string q;
  while (in >> t >> q) lines.emplace_back(t, q);
  return lines;
}

}  // namespace

TEST(AnalyzerCases, ADischargeAnalyzerFiresWhenTheOutletHydrographCrossesItsThreshold) {
  temp_dir dir;
  torva_test::copy_example("channel");
  std::string project = read_file("channel.prj");
  const std::string every_five = "HYD_FREQ           5";
  ASSERT_NE(project.find(every_five), std::string::npos);
  project.replace(project.find(every_five), every_five.size(), "HYD_FREQ           1");
  write_file("channel.prj",
             project + "SIG_OUTLET_HYDRO   channel_outlet_sig.out\nANALYZERS          watch.ana\n");
  // Every step: the nodes whose discharge is above 0.2 m3/s, and above 1 m3/s (more than the
  // peak of about 0.31 m3/s), with their values, each in its own file.
  write_file("watch.ana",
             "# discharge thresholds at every step\n"
             "2DS flow t > 0.2 tfd 0 rising.txt\n"
             "2DS FLOW t > 1 tfd 0 never.txt\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("channel.prj", [] {
    return read_file("rising.txt") + read_file("never.txt") + read_file("channel_outlet_sig.out") +
           read_file("channel_summary.out");
  });
  EXPECT_TRUE(torva_test::contains(runs.run[1].out, "Set up 2 analyzers...\n")) << runs.run[1].out;

  const std::vector<std::pair<double, std::string>> hydro =
      read_hydrograph(read_file("channel_outlet_sig.out"));
  const std::vector<firing> rising = read_firings(read_file("rising.txt"));
  ASSERT_GT(hydro.size(), 60u);
  // One firing per step of 10 s, the first at the start.
  ASSERT_GT(rising.size(), 6 * (hydro.size() - 1));
  EXPECT_NEAR(rising.front().minutes, 0.0, 1e-9);
  for (std::size_t k = 1; k < rising.size(); ++k)
    ASSERT_NEAR(rising[k].minutes - rising[k - 1].minutes, 10.0 / 60.0, 1e-6) << k;

  // The outlet is the last computational node of the last link (link 3, a break-point section
  // of 7 nodes, 6 computational). At every hydrograph time the analyzer's firing at that time
  // lists the outlet exactly when the hydrograph's discharge is above 0.2, with the same value.
  const std::pair<int, int> outlet{3, 6};
  std::map<long, const firing*> by_tenth;  // firings by the tenth of a second
  for (const firing& f : rising) by_tenth[std::lround(f.minutes * 600.0)] = &f;
  int above = 0;
  double first_above = -1.0;
  for (const auto& [minutes, q] : hydro) {
    const auto it = by_tenth.find(std::lround(minutes * 600.0));
    ASSERT_NE(it, by_tenth.end()) << minutes;
    const firing& f = *it->second;
    const bool over = std::stod(q) > 0.2;
    const auto listed = f.passed.find(outlet);
    EXPECT_EQ(listed != f.passed.end(), over) << minutes << " " << q;
    if (listed != f.passed.end()) {
      EXPECT_EQ(listed->second, q) << minutes;
    }
    if (over && first_above < 0.0) first_above = minutes;
    above += over;
  }
  ASSERT_GT(above, 5);
  // The first firing that lists the outlet lies within the minute before the first hydrograph
  // line above the threshold, and every firing until then lists nothing at the outlet.
  double first_fired = -1.0;
  for (const firing& f : rising)
    if (f.passed.count(outlet) != 0) {
      first_fired = f.minutes;
      break;
    }
  EXPECT_GT(first_fired, first_above - 1.0 - 1e-9);
  EXPECT_LE(first_fired, first_above + 1e-9);
  EXPECT_GT(first_fired, 10.0);

  // Above the peak: the same firings, and not one node listed.
  const std::vector<firing> never = read_firings(read_file("never.txt"));
  EXPECT_EQ(never.size(), rising.size());
  for (const firing& f : never) EXPECT_TRUE(f.passed.empty()) << f.minutes;

  const torva_test::summary_balance s =
      torva_test::read_summary_balance(read_file("channel_summary.out"));
  ASSERT_TRUE(s.has_event);
  ASSERT_TRUE(s.has_totals);
  EXPECT_LT(std::fabs(s.event_error_percent), 1e-6);
  EXPECT_LT(std::fabs(s.run_overall_error), 1e-6);
}

// The long-term example's two storms (12 March, rain until 09:00; 28 March, rain until 15:40)
// with an analyzer of the event's end: it fires once at the end of each storm, after its rain
// and before the next storm, not at every step between them; the run ends at the pass that ends
// the last storm. 1 and 8 threads write the same report.
TEST(AnalyzerCases, AnEventEndAnalyzerFiresOnceAtTheEndOfEachStormOfALongTermRun) {
  temp_dir dir;
  torva_test::copy_example("longterm");
  write_file("longterm.prj", read_file("longterm.prj") + "ANALYZERS          ends.ana\n");
  write_file("ends.ana", "2DS flow e > 1000 tfd event_ends.txt\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "longterm.prj", [] { return read_file("event_ends.txt"); });
  const std::string ends = read_file("event_ends.txt");
  std::vector<std::vector<int>> firings;  // month, day, hour, minute, second
  std::istringstream in(ends);
  std::string line;
  while (std::getline(in, line)) {
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(line.c_str(),
                    "Values in the 2D stream array flow at the end of an event at "
                    "%d-%d-%d, %d:%d:%d",
                    &month, &day, &year, &hour, &minute, &second) == 6)
      firings.push_back({month, day, hour, minute, second});
    else
      EXPECT_TRUE(line.empty()) << line;  // nothing is above 1000 m3/s
  }
  ASSERT_EQ(firings.size(), 2u) << ends;
  // Minutes from 1 March 00:00.
  const auto minutes = [](const std::vector<int>& f) {
    return (f[1] - 1) * 1440.0 + f[2] * 60.0 + f[3] + f[4] / 60.0;
  };
  EXPECT_GE(minutes(firings[0]), 11 * 1440.0 + 9 * 60.0);          // the first rain's end
  EXPECT_LT(minutes(firings[0]), 27 * 1440.0 + 14 * 60.0);         // the second storm
  EXPECT_GE(minutes(firings[1]), 27 * 1440.0 + 15 * 60.0 + 40.0);  // the second rain's end
  const std::string& out = runs.run[1].out;
  const std::size_t last = out.rfind(" 3/28/2005 ");
  ASSERT_NE(last, std::string::npos) << out;
  int hour = 0, minute = 0, second = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + last + 11, "%d:%d:%d", &hour, &minute, &second), 3);
  EXPECT_EQ((std::vector<int>{3, 28, hour, minute, second}), firings[1]);
}

// A faulty control line stops the run at start-up with its message: nothing of the time loop
// runs, and the exit status says the run failed.
TEST(AnalyzerCases, AFaultyControlLineStopsTheRunBeforeItsFirstStep) {
  temp_dir dir;
  torva_test::copy_example("channel");
  write_file("channel.prj", read_file("channel.prj") + "ANALYZERS          watch.ana\n");
  write_file("watch.ana", "2DS flow t > 0.2 tfd 10min rising.txt\n");
  const torva_test::command_result run = torva_test::run_with_threads("channel.prj", 1);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_TRUE(torva_test::contains(run.out,
                                   "Error: the firing interval on line 1 of the analyzer file "
                                   "watch.ana: \"10min\" is not a whole number of seconds, 0 or "
                                   "more.\n"))
      << run.out;
  EXPECT_FALSE(torva_test::contains(run.out, "Running....")) << run.out;
  EXPECT_FALSE(torva_test::contains(run.out, "elapsed time")) << run.out;
}

// Analyzers that can never test (an operator that is no comparison, a target that names no
// channel value of the run) stay on the list and the run goes on, but the console names each of
// them by its line and says why; the analyzer beside them that can test still reports, at 1 and
// 8 threads alike.
TEST(AnalyzerCases, AnAnalyzerThatCanNeverTestIsNamedOnTheConsoleAndTheRunGoesOn) {
  temp_dir dir;
  torva_test::copy_example("channel");
  write_file("channel.prj", read_file("channel.prj") + "ANALYZERS          watch.ana\n");
  write_file("watch.ana",
             "# analyzers that cannot test, and one that can\n"
             "2DS flow t => 0.2 tfd 0 reversed.txt\n"
             "2DS speed t > 0.2 tfd 0 speed.txt\n"
             "1DS conc_1 t > 0.2 tfd 0 conc.txt\n"
             "2DS flow t + 0.2 tfd 0 plus.txt\n"
             "2DS flow t > 0.2 tfd 0 rising.txt\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "channel.prj", [] { return read_file("rising.txt"); });
  const struct {
    int line;
    std::string why;
  } dead[] = {
      {2, "its operator \"=>\" is none of <, >, ==, <= and >=."},
      {3, "its target \"speed\" names no channel value this run holds."},
      {4, "its target \"conc_1\" names no channel value this run holds."},
      {5, "its operator \"+\" is none of <, >, ==, <= and >=."},
  };
  for (const torva_test::command_result& run : runs.run) {
    EXPECT_TRUE(torva_test::contains(run.out, "Set up 5 analyzers...\n")) << run.out;
    for (const auto& d : dead)
      EXPECT_TRUE(torva_test::contains(
          run.out, "Warning: the analyzer on line " + std::to_string(d.line) +
                       " of the analyzer file watch.ana never tests: " + d.why + "\n"))
          << d.line << "\n"
          << run.out;
    EXPECT_FALSE(torva_test::contains(run.out, "analyzer on line 6 ")) << run.out;
  }
  for (const char* never : {"reversed.txt", "speed.txt", "conc.txt", "plus.txt"})
    EXPECT_EQ(read_file(never), "") << never;
  EXPECT_TRUE(torva_test::contains(read_file("rising.txt"), "Values in the 2D stream array"));
}

// An analyzer file the run cannot use, one row per case: the run goes on to its end without the
// analyzers, but the console names the file and why it, or each of its lines, was not used.
TEST(AnalyzerCases, AnAnalyzerFileThatCannotBeUsedIsNamedWithWhyAndTheRunGoesOn) {
  temp_dir dir;
  torva_test::copy_example("channel");
  write_file("channel.prj", read_file("channel.prj") + "ANALYZERS          watch.ana\n");
  std::string binary(
      "\x7f"
      "ELF\x02\x01\x01",
      7);
  binary += std::string(9, '\0') + "\n\x03\x00\x3e\x00\n";
  const struct {
    const char* name;
    int kind;  // 0 none, 1 a file of `text`, 2 a folder
    std::string text;
    std::vector<std::string> words;
  } cases[] = {
      {"missing",
       0,
       "",
       {"Warning: the analyzer file watch.ana named by the ANALYZERS card cannot be opened (No "
        "such file or directory); the run goes on without analyzers.\n"}},
      {"empty",
       1,
       "",
       {"Warning: the analyzer file watch.ana holds no analyzer line: it is empty; the run goes "
        "on without analyzers.\n",
        "Set up 0 analyzers...\n"}},
      {"comments only",
       1,
       "# nothing yet\n\n",
       {"Warning: the analyzer file watch.ana holds no analyzer line: it is only comments and "
        "blank lines;",
        "Set up 0 analyzers...\n"}},
      {"binary",
       1,
       binary,
       {"Warning: line 1 of the analyzer file watch.ana is not used: it holds characters that are "
        "not text.\n",
        "Warning: line 2 of the analyzer file watch.ana is not used: it holds characters that are "
        "not text.\n",
        "Set up 0 analyzers...\n"}},
      {"a folder",
       2,
       "",
       {"Error: the input watch.ana is a folder, not a regular file; inputs are read from "
        "files.\n",
        "Warning: the analyzer file watch.ana named by the ANALYZERS card cannot be opened (Is a "
        "directory); the run goes on without analyzers.\n"}},
      {"types that make no analyzer",
       1,
       "3DS flow t > 1 s\n2DG flow t > 1 s\n2DS flow S > 1000 s\n",
       {"Warning: line 1 of the analyzer file watch.ana is not used: its first word \"3DS\" is no "
        "analyzer type (1DS or 2DS).\n",
        "Warning: line 2 of the analyzer file watch.ana is not used: its type \"2DG\" makes no "
        "analyzer in this model (1DS and 2DS do).\n",
        "Set up 1 analyzers...\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("watch.ana");
    if (c.kind == 1) write_file("watch.ana", c.text);
    if (c.kind == 2) std::filesystem::create_directory("watch.ana");
    std::filesystem::remove("channel_summary.out");
    const torva_test::command_result run = torva_test::run_with_threads("channel.prj", 1);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    for (const std::string& w : c.words)
      EXPECT_TRUE(torva_test::contains(run.out, w)) << w << "\n" << run.out;
    if (c.kind == 0) {
      EXPECT_FALSE(torva_test::contains(run.out, "Set up ")) << run.out;
    }
    // The run went to its end.
    EXPECT_TRUE(torva_test::contains(run.out, "Running....")) << run.out;
    EXPECT_TRUE(std::filesystem::exists("channel_summary.out"));
  }
}
