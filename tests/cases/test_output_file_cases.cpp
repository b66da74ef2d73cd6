// Whole runs of the torva executable on the small watershed about what a run does to its files
// and what it makes of bad counts, lines and numbers in them:
// an output card that names an input or another output, and a file the run names itself or
// derives from a card over an input, stop the run before anything is written; a write that fails
// stops the run with the file and the system's reason, every file ending on a whole line; a run
// interrupted by SIGTERM or SIGINT ends its outputs on whole lines and frames, says where it
// stopped and exits with the signal's conventional status; an output folder that takes no files
// is named with the folder the outputs went to; and the frames of MAP_TYPE 0 are written
// into the folder their card names, made when it is missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

using torva_test::command_result;
using torva_test::contains;
using torva_test::copy_small_case;
using torva_test::faulted;
using torva_test::file_exists;
using torva_test::occurrences;
using torva_test::read_file;
using torva_test::run_command;
using torva_test::small_case;
using torva_test::small_case_inputs;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

namespace {

// The steps a run took before it stopped: one console progress line per routed step.
int steps_taken_before_stop(const std::string& out) {
  int steps = 0;
  for (std::size_t at = out.find("elapsed time"); at != std::string::npos;
       at = out.find("elapsed time", at + 1))
    ++steps;
  return steps;
}

// The bound on a bad input's peak memory (kB). The peak a child reports holds the test program's
// own at the moment it starts the run, and a build with AddressSanitizer adds its shadow memory
// and quarantine to both, about 60 MB here: that build is held to 200 MB, which still catches a
// reader that allocates by a declared count (hundreds of MB).
#if defined(__SANITIZE_ADDRESS__)
constexpr long peak_limit_kb = 200 * 1024;
#else
constexpr long peak_limit_kb = 50 * 1024;
#endif

const std::string watershed_case = std::string(TORVA_SOURCE_DIR) + "/tests/cases/watershed";

// Copies every file of the watershed case (not its expected outputs) into the folder.
void copy_watershed_case(const temp_dir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(watershed_case))
    if (entry.is_regular_file() && entry.path().filename() != "case.txt")
      write_file(dir.file(entry.path().filename().string()), read_file(entry.path().string()));
}

// Starts torva on the project of the folder in the background, its console in console.out of
// the folder; the process id, or 0 when it could not be started.
pid_t start_in_background(const temp_dir& dir, const std::string& prj) {
  const std::string exe = torva_exe();
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(prj.c_str()),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dir.file("console.out").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Replaces the line of the project that holds `card` (and its arguments) by `line` (removes it
// when `line` is empty), or adds `line` when there is none.
void set_card(const temp_dir& dir, const std::string& card, const std::string& line,
              const std::string& project = "small.prj") {
  std::istringstream in(read_file(dir.file(project)));
  std::string text, current;
  bool found = false;
  while (std::getline(in, current)) {
    if (current == card || current.rfind(card + " ", 0) == 0) {
      found = true;
      if (!line.empty()) text += line + "\n";
      continue;
    }
    text += current + "\n";
  }
  if (!found) text += line + "\n";
  write_file(dir.file(project), text);
}

// The contents of every input of the small case in the folder.
std::map<std::string, std::string> inputs_of(const temp_dir& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : small_case_inputs) files[name] = read_file(dir.file(name));
  return files;
}

// The lines of a text; false when the text does not end with a newline (its last line is cut).
bool whole_lines(const std::string& text, std::vector<std::string>& lines) {
  lines.clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return text.empty() || text.back() == '\n';
}

TEST(OutputFileCases, AnOutputThatNamesAnInputOrAnotherOutputStopsTheRunWithNothingWritten) {
  struct clash_case {
    const char* what;
    std::vector<std::string> lines;  // cards replaced; "{dir}" is the run's folder
    const char* message;             // "{dir}" is the run's folder
  };
  const clash_case cases[] = {
      {"the hydrograph over the project file",
       {"OUTLET_HYDRO small.prj"},
       "Error: OUTLET_HYDRO small.prj names the project file small.prj: the output would "
       "destroy it.\n"},
      {"the summary over the elevation grid",
       {"SUMMARY small_elev.asc"},
       "Error: SUMMARY small_elev.asc names the same file as ELEVATION small_elev.asc: the "
       "output would destroy the input.\n"},
      {"the depth dataset over the elevation grid",
       {"DEPTH small_elev.asc"},
       "Error: DEPTH small_elev.asc names the same file as ELEVATION small_elev.asc: the output "
       "would destroy the input.\n"},
      // Two spellings of one file, one of them written on Windows, are one file.
      {"the depth dataset over the mask, spelled through a folder",
       {"DEPTH sub\\..\\small_mask.asc"},
       "Error: DEPTH sub\\..\\small_mask.asc names the same file as WATERSHED_MASK "
       "small_mask.asc: the output would destroy the input.\n"},
      {"the hydrograph over the moisture grid, named by its whole path",
       {"OUTLET_HYDRO {dir}/small_moisture.asc"},
       "Error: OUTLET_HYDRO {dir}/small_moisture.asc names the same file as MOISTURE "
       "small_moisture.asc: the output would destroy the input.\n"},
      // A series file is read with the project file, before any output is opened.
      {"the lake output over a series file",
       {"TIME_SERIES_FILE feed.ts", "LAKE_OUTPUT feed.ts"},
       "Error: LAKE_OUTPUT feed.ts names the same file as TIME_SERIES_FILE feed.ts: the output "
       "would destroy the input.\n"},
      {"the summary and the hydrograph on one name",
       {"SUMMARY both.out", "OUTLET_HYDRO ./both.out"},
       "Error: SUMMARY both.out and OUTLET_HYDRO ./both.out name the same output file.\n"},
  };
  for (const clash_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    copy_small_case(dir);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    write_file(dir.file("feed.ts"), "TORVA_TS\nfeed\nABSOLUTE\n2005 3 14 6 30 1.0\nEND_TS\n");
    auto in_dir = [&](std::string text) {
      const std::size_t at = text.find("{dir}");
      if (at != std::string::npos) text.replace(at, 5, dir.path());
      return text;
    };
    for (const std::string& line : c.lines)
      set_card(dir, line.substr(0, line.find(' ')), in_dir(line));
    const auto before = inputs_of(dir);
    const command_result run = run_command(torva_exe(), {"small.prj"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_FALSE(faulted(run)) << run.err;
    EXPECT_TRUE(contains(run.out, in_dir(c.message))) << run.out;
    // Refused at start-up: not one step was taken.
    EXPECT_EQ(steps_taken_before_stop(run.out), 0) << run.out;
    // Every input is as it was, and no output was made.
    for (const auto& [name, text] : inputs_of(dir))
      EXPECT_TRUE(text == before.at(name)) << name << " was changed";
    EXPECT_EQ(read_file(dir.file("feed.ts")),
              "TORVA_TS\nfeed\nABSOLUTE\n2005 3 14 6 30 1.0\nEND_TS\n");
    for (const char* output : {"small_summary.out", "small_outlet.out", "small_outlet_sig.out",
                               "small_depth.dat", "both.out", "maskmap"})
      EXPECT_FALSE(file_exists(dir.file(output))) << output;
  }
}

// The files the run writes under names of its own or derives from a card (the numbered mask,
// the wall-time log, the soil columns' evaporation log, the channel network's lists, the channel
// beds at the end, the pipe network's call log, the XY point series, a nutrient species' series,
// an analyzer's report) and an output card over an index map a mapping table lists: each stops
// the run before its first step naming both sides, and every input is left byte for byte.
TEST(OutputFileCases, AFileTheRunNamesItselfOrDerivesNeverOverwritesAnInput) {
  struct clash_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;  // card replaced, its new line
    std::vector<std::pair<std::string, std::string>> files;  // input made, the input it copies
    std::string message;
  };
  const std::string own = " (the program's own output)";
  const std::string destroys = ": the output would destroy the input.\n";
  const clash_case cases[] = {
      {"the numbered mask over the elevation grid",
       {{"ELEVATION", "ELEVATION maskmap"}},
       {{"maskmap", "small_elev.asc"}},
       "Error: maskmap" + own + " names the same file as ELEVATION maskmap" + destroys},
      {"the wall-time log over the moisture grid",
       {{"MOISTURE", "MOISTURE out_time.out"}},
       {{"out_time.out", "small_moisture.asc"}},
       "Error: out_time.out" + own + " names the same file as MOISTURE out_time.out" + destroys},
      {"the evaporation log of the soil columns over the porosity grid",
       {{"GREEN_AMPT", "INF_REDIST"}, {"POROSITY", "POROSITY evap_out"}},
       {{"evap_out", "small_porosity.asc"}},
       "Error: evap_out" + own + " names the same file as POROSITY evap_out" + destroys},
      {"the short-link list of the channel network over the capillary grid",
       {{"CHAN_EXPLIC", "CHAN_EXPLIC"}, {"CAPILLARY", "CAPILLARY short_links.out"}},
       {{"short_links.out", "small_capillary.asc"}},
       "Error: short_links.out" + own + " names the same file as CAPILLARY short_links.out" +
           destroys},
      {"the bed-above-ground list of the channel network over the mask",
       {{"CHAN_EXPLIC", "CHAN_EXPLIC"}, {"WATERSHED_MASK", "WATERSHED_MASK bad_thalweg.out"}},
       {{"bad_thalweg.out", "small_mask.asc"}},
       "Error: bad_thalweg.out" + own + " names the same file as WATERSHED_MASK bad_thalweg.out" +
           destroys},
      {"the channel beds at the end over the conductivity grid",
       {{"CHAN_EXPLIC", "CHAN_EXPLIC"},
        {"SOIL_EROSION", "SOIL_EROSION 1"},
        {"CONDUCTIVITY", "CONDUCTIVITY new_bed_elevations.txt"}},
       {{"new_bed_elevations.txt", "small_conductivity.asc"}},
       "Error: new_bed_elevations.txt" + own +
           " names the same file as CONDUCTIVITY new_bed_elevations.txt" + destroys},
      {"the pipe network's call log over the elevation grid",
       {{"STORM_SEWER", "STORM_SEWER pipes.txt"}, {"ELEVATION", "ELEVATION superlink_flows.out"}},
       {{"superlink_flows.out", "small_elev.asc"}},
       "Error: superlink_flows.out" + own +
           " names the same file as ELEVATION superlink_flows.out" + destroys},
      {"a summary over the numbered mask the run writes",
       {{"SUMMARY", "SUMMARY maskmap"}},
       {},
       "Error: SUMMARY maskmap and maskmap" + own + " name the same output file.\n"},
      {"the XY overland depth series over the elevation grid",
       {{"XYBDYOUTPUT_PTS", "XYBDYOUTPUT_PTS points.txt"},
        {"XYBDYOUTPUT_OVDEP", "XYBDYOUTPUT_OVDEP small_elev.asc"}},
       {},
       "Error: XYBDYOUTPUT_OVDEP small_elev.asc names the same file as ELEVATION small_elev.asc" +
           destroys},
      {"the XY stream series over the points file",
       {{"XYBDYOUTPUT_PTS", "XYBDYOUTPUT_PTS points.txt"},
        {"XYBDYOUTPUT_STFLOW", "XYBDYOUTPUT_STFLOW points.txt"}},
       {},
       "Error: XYBDYOUTPUT_STFLOW points.txt names the same file as XYBDYOUTPUT_PTS points.txt" +
           destroys},
      {"a nutrient species' outlet series over the moisture grid",
       {{"MOISTURE", "MOISTURE moist.conc"},
        {"NUTRIENTS", "NUTRIENTS"},
        {"OUT_HYD_NO3", "OUT_HYD_NO3 moist"}},
       {{"moist.conc", "small_moisture.asc"}},
       "Error: OUT_HYD_NO3 moist.conc names the same file as MOISTURE moist.conc" + destroys},
      {"the outlet sediment series over an index map of the mapping table",
       {{"MAPPING_TABLE", "MAPPING_TABLE table.cmt"},
        {"OUTLET_SED_FLUX", "OUTLET_SED_FLUX soils.idx"}},
       {{"soils.idx", "small_mask.asc"}},
       "Error: OUTLET_SED_FLUX soils.idx names the same file as the index map of MAPPING_TABLE "
       "table.cmt: soils.idx" +
           destroys},
      {"an analyzer's report over the elevation grid",
       {{"ANALYZERS", "ANALYZERS watch.ana"}},
       {},
       "Error: ANALYZERS watch.ana, line 2, output file small_elev.asc names the same file as "
       "ELEVATION small_elev.asc" +
           destroys},
  };
  for (const clash_case& c : cases) {
    for (const int threads : {1, 8}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      temp_dir dir;
      copy_small_case(dir);
      write_file(dir.file("points.txt"), "1\n100.0 200.0\n");
      write_file(dir.file("pipes.txt"), "no network\n");
      write_file(dir.file("table.cmt"), "TORVA_INDEX_MAP_TABLES\nINDEX_MAP soils.idx \"soils\"\n");
      write_file(dir.file("watch.ana"),
                 "# depth at the start\n2DS depth S > 0.5 tf small_elev.asc\n");
      for (const auto& [made, from] : c.files)
        write_file(dir.file(made), read_file(dir.file(from)));
      for (const auto& [card, line] : c.edits) set_card(dir, card, line);
      set_card(dir, "NUM_THREADS", "NUM_THREADS " + std::to_string(threads));
      std::map<std::string, std::string> before;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        before[entry.path().filename().string()] = read_file(entry.path().string());
      const command_result run = run_command(torva_exe(), {"small.prj"});
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_FALSE(faulted(run)) << run.err;
      EXPECT_TRUE(contains(run.out, c.message)) << run.out;
      EXPECT_EQ(steps_taken_before_stop(run.out), 0) << run.out;
      for (const auto& [name, text] : before)
        EXPECT_TRUE(read_file(dir.file(name)) == text) << name << " was changed";
    }
  }
}

// The files a run reads that no card names, named inside another input: the radar grids of the
// precipitation file's records, and of the nutrient sub-model the aquatic environment file, the
// overland environment map that file names and a map of initial values; and the files a run
// writes under a name another input gives (a constituent's maps). An output card, or an
// analyzer's report, on one of them stops the run before its first step naming both sides, and
// every file of the folder is left byte for byte.
TEST(OutputFileCases, AFileNamedInsideAnotherInputIsNeverOverwrittenByAnOutput) {
  struct clash_case {
    const char* what;
    const char* folder;                                      // the case copied
    std::vector<std::pair<std::string, std::string>> edits;  // card replaced, its new line
    std::string message;
    std::vector<std::pair<std::string, std::string>> files = {};  // input made, the one it copies
  };
  const std::string destroys = ": the output would destroy the input.\n";
  const std::string radar = "the radar grid of PRECIP_FILE rain.txt: ";
  const clash_case cases[] = {
      {"the hydrograph over a radar grid of the precipitation file",
       "small",
       {{"PRECIP_UNIF", "PRECIP_FILE rain.txt"}, {"OUTLET_HYDRO", "OUTLET_HYDRO frame2.asc"}},
       "Error: OUTLET_HYDRO frame2.asc names the same file as " + radar + "frame2.asc" + destroys},
      {"an analyzer's report over a radar grid of the precipitation file",
       "small",
       {{"PRECIP_UNIF", "PRECIP_FILE rain.txt"}, {"ANALYZERS", "ANALYZERS watch.ana"}},
       "Error: ANALYZERS watch.ana, line 2, output file frame1.asc names the same file as " +
           radar + "frame1.asc" + destroys},
      {"the total nitrogen maps over the aquatic environment file",
       "nutrient_plane",
       {{"TOTAL_OV_N", "TOTAL_OV_N np_env.txt"}},
       "Error: TOTAL_OV_N np_env.txt names the same file as AQ_ENV np_env.txt" + destroys},
      {"the hydrograph over the environment map the aquatic environment file names",
       "nutrient_plane",
       {{"OUTLET_HYDRO", "OUTLET_HYDRO np_env.idx"}},
       "Error: OUTLET_HYDRO np_env.idx names the same file as the overland map of AQ_ENV "
       "np_env.txt: np_env.idx" +
           destroys},
      {"the summary over the map of a species' initial values",
       "nutrient_plane",
       {{"SUMMARY", "SUMMARY np_dp.asc"}},
       "Error: SUMMARY np_dp.asc names the same file as OV_INIT_DP np_dp.asc" + destroys},
      // The concentration maps of a constituent are named after the output name its row of the
      // contaminant table gives, with ".conc" added.
      {"a constituent's concentration maps over the moisture grid",
       "contam_plane",
       {{"ALL_CONTAM_OUTPUT", "ALL_CONTAM_OUTPUT"},
        {"MAP_TYPE", "MAP_TYPE 1"},
        {"MAP_FREQ", "MAP_FREQ 5"},
        {"MOISTURE", "MOISTURE cp_tracer.out.conc"}},
       "Error: ALL_CONTAM_OUTPUT cp_tracer.out.conc names the same file as MOISTURE "
       "cp_tracer.out.conc" +
           destroys,
       {{"cp_tracer.out.conc", "cp_moisture.asc"}}},
  };
  // A radar frame over the small watershed's grid: 10 x 12 cells of 30 m.
  std::string frame =
      "ncols 12\nnrows 10\nxllcorner 2000\nyllcorner 1000\ncellsize 30\nNODATA_value -9999\n";
  for (int r = 0; r < 10; ++r) frame += "1 1 1 1 1 1 1 1 1 1 1 1\n";
  for (const clash_case& c : cases) {
    for (const int threads : {1, 8}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      temp_dir dir;
      const std::string from = std::string(TORVA_SOURCE_DIR) + "/tests/cases/" + c.folder;
      std::string project;
      for (const auto& entry : std::filesystem::directory_iterator(from)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name == "case.txt") continue;
        write_file(dir.file(name), read_file(entry.path().string()));
        if (entry.path().extension() == ".prj") project = name;
      }
      ASSERT_FALSE(project.empty());
      write_file(dir.file("frame1.asc"), frame);
      write_file(dir.file("frame2.asc"), frame);
      write_file(dir.file("rain.txt"),
                 "EVENT \"radar frames\"\nNRGAG files\nNRPDS 2\n"
                 "RADAR 2005 3 14 6 30 frame1.asc\nRADAR 2005 3 14 7 0 frame2.asc\n");
      write_file(dir.file("watch.ana"), "# depth at the start\n2DS depth S > 0.5 tf frame1.asc\n");
      for (const auto& [made, copied] : c.files)
        write_file(dir.file(made), read_file(dir.file(copied)));
      for (const auto& [card, line] : c.edits) set_card(dir, card, line, project);
      set_card(dir, "NUM_THREADS", "NUM_THREADS " + std::to_string(threads), project);
      std::map<std::string, std::string> before;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        before[entry.path().filename().string()] = read_file(entry.path().string());
      const command_result run = run_command(torva_exe(), {project});
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_FALSE(faulted(run)) << run.err;
      EXPECT_TRUE(contains(run.out, c.message)) << run.out;
      EXPECT_EQ(steps_taken_before_stop(run.out), 0) << run.out;
      for (const auto& [name, text] : before)
        EXPECT_TRUE(read_file(dir.file(name)) == text) << name << " was changed";
    }
  }
}

TEST(OutputFileCases, AFailedWriteStopsTheRunNamingTheFileAndTheReason) {
  // /dev/full takes every open and refuses every write with "No space left on device".
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  struct full_case {
    const char* card;
    const char* line;
    bool watershed;  // the example watershed, with its channel locations, instead of the small one
  };
  const full_case cases[] = {
      {"SUMMARY", "SUMMARY /dev/full", false},
      {"OUTLET_HYDRO", "OUTLET_HYDRO /dev/full", false},
      {"SIG_OUTLET_HYDRO", "SIG_OUTLET_HYDRO /dev/full", false},
      {"OUT_HYD_LOCATION", "OUT_HYD_LOCATION /dev/full", true},
      {"DEPTH", "DEPTH /dev/full", false},
  };
  for (const full_case& c : cases) {
    SCOPED_TRACE(c.line);
    temp_dir dir;
    const std::string prj = c.watershed ? "watershed.prj" : "small.prj";
    if (c.watershed)
      copy_watershed_case(dir);
    else
      copy_small_case(dir);
    set_card(dir, c.card, c.line, prj);
    const command_result run = run_command(torva_exe(), {prj});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_FALSE(faulted(run)) << run.err;
    EXPECT_TRUE(
        contains(run.out, "Error: could not write the file /dev/full: No space left on device\n"))
        << run.out;
    // The run stops at its first failed write, within the first hydrograph interval (30 steps
    // of 10 s), not after the 720 steps or more of the whole run.
    EXPECT_LE(steps_taken_before_stop(run.out), 30) << run.out;
  }
}

// A run whose files may grow to a few kilobytes only (a file-size limit, met as a full disk is: a
// write goes in up to the limit and the rest fails), each limit reached by some output in the
// middle of its lines: the run stops naming a file and the system's reason, every file it wrote
// ends on a whole line (the head of a line a failed write put on the disk is taken back), the
// hydrographs hold whole records, and the inputs are as they were.
TEST(OutputFileCases, AFullDiskLeavesEveryOutputEndingOnAWholeLine) {
  struct limit_case {
    int blocks;       // the file size allowed, in 512-byte blocks as the shell's ulimit takes it
    bool depth_maps;  // the depth dataset is written (it meets the limit first), else the
                      // location hydrograph meets it
  };
  const limit_case cases[] = {{7, true}, {25, true}, {3, false}, {6, false}};
  for (const limit_case& c : cases) {
    const int blocks = c.blocks;
    for (const int threads : {1, 8}) {
      SCOPED_TRACE("limit of " + std::to_string(blocks * 512) + " bytes" +
                   (c.depth_maps ? " with depth maps" : "") + ", threads " +
                   std::to_string(threads));
      temp_dir dir;
      copy_watershed_case(dir);
      const std::string prj = "watershed.prj";
      set_card(dir, "HYD_FREQ", "HYD_FREQ 1", prj);
      set_card(dir, "MAP_FREQ", "MAP_FREQ 5", prj);
      if (!c.depth_maps) set_card(dir, "DEPTH", "", prj);
      set_card(dir, "NUM_THREADS", "NUM_THREADS " + std::to_string(threads), prj);
      std::map<std::string, std::string> before;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        before[entry.path().filename().string()] = read_file(entry.path().string());
      // The limit is the program's alone; a write past it fails instead of ending the program by
      // its signal, which the shell ignores for it. The console reaches the test through a pipe,
      // which the limit does not bound, and the program's status with it.
      const std::string limited = "trap '' XFSZ; { ulimit -f " + std::to_string(blocks) +
                                  " && \"$0\" \"$@\"; echo \"exit status $?\"; } | cat";
      const command_result run = run_command("/bin/sh", {"-c", limited, torva_exe(), prj});
      EXPECT_TRUE(contains(run.out, "\nexit status 1\n")) << run.out << run.err;
      EXPECT_FALSE(faulted(run)) << run.err;
      EXPECT_TRUE(contains(run.out, "Error: could not write the file ")) << run.out;
      EXPECT_TRUE(contains(run.out, ": File too large\n")) << run.out;
      for (const auto& [name, text] : before)
        EXPECT_TRUE(read_file(dir.file(name)) == text) << name << " was changed";
      std::vector<std::string> lines;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (before.count(name) != 0) continue;
        const std::string text = read_file(entry.path().string());
        EXPECT_LE(text.size(), static_cast<std::size_t>(blocks) * 512) << name;
        EXPECT_TRUE(whole_lines(text, lines))
            << name << " ends in \"" << text.substr(text.size() > 40 ? text.size() - 40 : 0)
            << "\"";
      }
      // The outlet and location hydrographs: a time and its discharges on every line.
      for (const auto& [file, values] :
           {std::pair<std::string, int>{"watershed_outlet.out", 2}, {"watershed_hyd_out.out", 3}}) {
        if (!file_exists(dir.file(file))) continue;
        whole_lines(read_file(dir.file(file)), lines);
        for (const std::string& line : lines) {
          std::istringstream in(line);
          double v = 0.0;
          int read = 0;
          while (in >> v) ++read;
          EXPECT_EQ(read, values) << file << ": \"" << line << "\"";
        }
      }
    }
  }
}

// An output folder that takes no files leaves the outputs in the project folder, as the names are
// resolved, and the run goes on to its normal end; one line on the console and in the summary
// says where the outputs went. A folder that takes them gets them without a word.
TEST(OutputFileCases, AnOutputFolderThatTakesNoFilesIsNamedWithWhereTheOutputsWent) {
  struct folder_case {
    const char* what;
    std::vector<std::string> lines;  // cards added; "{dir}" is the run's folder
    const char* outputs_in;          // the folder the outputs must be in, below the run's folder
    const char* named;               // the folder the warning names; null: no warning
  };
  const folder_case cases[] = {
      {"a folder no file can be made in", {"OUTPUT_FOLDER ro"}, "", "ro"},
      {"a folder that is not there", {"OUTPUT_FOLDER missing"}, "", "missing"},
      {"a folder below the project folder that a file stands in the way of",
       {"PROJECT_FOLDER {dir}", "OUTPUT_FOLDER {dir}/blocked"},
       "",
       "{dir}/blocked"},
      {"a folder that takes them", {"OUTPUT_FOLDER results"}, "results/", nullptr},
      {"a folder below the project folder that takes them",
       {"PROJECT_FOLDER {dir}", "OUTPUT_FOLDER {dir}/made"},
       "made/",
       nullptr},
      // "." is the project folder itself: it takes the files, and nothing is said.
      {"the project folder itself", {"PROJECT_FOLDER {dir}", "OUTPUT_FOLDER ."}, "", nullptr},
      {"the current folder itself", {"OUTPUT_FOLDER ."}, "", nullptr},
  };
  for (const folder_case& c : cases) {
    for (const int threads : {1, 8}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      temp_dir dir;
      copy_small_case(dir);
      char real[PATH_MAX];
      ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
      auto in_dir = [&](std::string text) {
        const std::size_t at = text.find("{dir}");
        if (at != std::string::npos) text.replace(at, 5, real);
        return text;
      };
      // No file can be made among the system's processes, not even by the system's administrator.
      ASSERT_EQ(symlink("/proc", dir.file("ro").c_str()), 0);
      ASSERT_EQ(mkdir(dir.file("results").c_str(), 0777), 0);
      write_file(dir.file("blocked"), "a file, not a folder\n");
      for (const std::string& line : c.lines)
        set_card(dir, line.substr(0, line.find(' ')), in_dir(line));
      set_card(dir, "NUM_THREADS", "NUM_THREADS " + std::to_string(threads));
      const command_result run = run_command(torva_exe(), {"small.prj"});
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_FALSE(faulted(run)) << run.err;
      for (const char* output : {"small_summary.out", "small_outlet.out", "small_depth.dat"})
        EXPECT_TRUE(file_exists(dir.file(std::string(c.outputs_in) + output))) << output;
      const std::string summary =
          read_file(dir.file(std::string(c.outputs_in) + "small_summary.out"));
      if (c.named == nullptr) {
        EXPECT_FALSE(contains(run.out, "output folder")) << run.out;
        continue;
      }
      const std::string said = "Warning: the output folder " + in_dir(c.named) +
                               " takes no files: the outputs are written to " + real + "\n";
      EXPECT_TRUE(contains(run.out, said)) << run.out;
      EXPECT_TRUE(contains(summary, said)) << summary;
    }
  }
}

// The example watershed run for a long time under steady rain with a hydrograph line every
// minute at the outlet and at its channel locations, started in the background; SIGTERM or SIGINT
// is sent once its hydrographs have a few hundred lines.
TEST(OutputFileCases, AnInterruptedRunEndsOnWholeLinesAndFramesAndSaysSo) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    temp_dir dir;
    copy_watershed_case(dir);
    const std::string prj = "watershed.prj";
    set_card(dir, "TOT_TIME", "TOT_TIME 5000000", prj);
    set_card(dir, "HYD_FREQ", "HYD_FREQ 1", prj);
    set_card(dir, "MAP_FREQ", "MAP_FREQ 1", prj);
    // Rain for as long as the run lasts, so that no event ends it early.
    set_card(dir, "RAIN_INV_DISTANCE", "", prj);
    set_card(dir, "PRECIP_FILE", "PRECIP_UNIF\nRAIN_INTENSITY 5.0\nRAIN_DURATION 5000000", prj);

    const pid_t pid = start_in_background(dir, prj);
    ASSERT_NE(pid, 0);

    // Read while the run goes on, the hydrographs end on a whole line. A read can still meet a
    // line while the kernel copies it in (a line that crosses a page is copied page by page),
    // rarely; a program that left half lines in its files (a full buffer written out wherever
    // it ends) would show them in nearly every read.
    const std::string outlet = dir.file("watershed_outlet.out");
    const std::string located = dir.file("watershed_hyd_out.out");
    std::vector<std::string> lines;
    const auto start = std::chrono::steady_clock::now();
    int reads = 0, cut_reads = 0;
    for (;;) {
      reads += 2;
      const std::string at_locations = file_exists(located) ? read_file(located) : "";
      if (!whole_lines(at_locations, lines)) ++cut_reads;
      const std::string at_outlet = file_exists(outlet) ? read_file(outlet) : "";
      if (!whole_lines(at_outlet, lines)) ++cut_reads;
      if (lines.size() >= 300) break;
      if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > 60.0)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(cut_reads * 20, reads) << cut_reads << " of " << reads << " reads met half a line";
    ASSERT_EQ(kill(pid, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

    // Both hydrographs: whole lines, one a minute from 0, the same minutes in both.
    std::vector<std::string> outlet_lines, location_lines;
    ASSERT_TRUE(whole_lines(read_file(outlet), outlet_lines));
    ASSERT_TRUE(whole_lines(read_file(located), location_lines));
    ASSERT_GE(outlet_lines.size(), 300u);
    EXPECT_EQ(location_lines.size(), outlet_lines.size());
    double last = -1.0;
    for (std::size_t i = 0; i < outlet_lines.size(); ++i) {
      double t = 0.0, q = 0.0;
      char rest = 0;
      ASSERT_EQ(sscanf(outlet_lines[i].c_str(), "%lf %lf %c", &t, &q, &rest), 2) << outlet_lines[i];
      EXPECT_EQ(t, static_cast<double>(i));
      last = t;
      if (i < location_lines.size()) {
        double tl = 0.0, q1 = 0.0, q2 = 0.0;
        ASSERT_EQ(sscanf(location_lines[i].c_str(), "%lf %lf %lf %c", &tl, &q1, &q2, &rest), 3)
            << location_lines[i];
        EXPECT_EQ(tl, t);
      }
    }
    // The depth dataset: its header and whole frames of a time line and two values per cell.
    std::vector<std::string> depth_lines;
    ASSERT_TRUE(whole_lines(read_file(dir.file("watershed_depth.dat")), depth_lines));
    ASSERT_GE(depth_lines.size(), 7u + 241u);
    EXPECT_EQ((depth_lines.size() - 7) % 241, 0u) << depth_lines.size();
    EXPECT_EQ(depth_lines[depth_lines.size() - 241].rfind("TS 1 ", 0), 0u);

    // The summary and the console say when the run stopped: at or after its last hydrograph
    // line and before the next.
    const std::string summary = read_file(dir.file("watershed_summary.out"));
    const std::string console = read_file(dir.file("console.out"));
    const std::string said = "The run was interrupted by signal " + std::to_string(signal) +
                             " at the simulated time of ";
    const std::size_t at = summary.find(said);
    ASSERT_NE(at, std::string::npos)
        << summary.substr(summary.size() > 500 ? summary.size() - 500 : 0);
    const double minutes = atof(summary.c_str() + at + said.size());
    EXPECT_GE(minutes, last);
    EXPECT_LT(minutes, last + 1.0);
    EXPECT_TRUE(contains(console, said))
        << console.substr(console.size() > 500 ? console.size() - 500 : 0);
  }
}

TEST(OutputFileCases, MapType0FramesGoIntoTheFolderTheirCardNames) {
  struct frame_case {
    const char* depth;   // the DEPTH card's name
    const char* folder;  // where the frames are
  };
  // A folder written with the backslash, one level and two, and one that already is there.
  const frame_case cases[] = {
      {"frames", "frames"},
      {"maps\\depth\\", "maps/depth"},
      {"sub", "sub"},
  };
  for (const frame_case& c : cases) {
    SCOPED_TRACE(c.depth);
    temp_dir dir;
    copy_small_case(dir);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0777), 0);
    set_card(dir, "MAP_TYPE", "MAP_TYPE 0");
    set_card(dir, "DEPTH", std::string("DEPTH ") + c.depth);
    const command_result run = run_command(torva_exe(), {"small.prj"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // 120 minutes of steps of 10 s, a frame every 60 minutes from the first step: 2 frames.
    for (int frame = 1; frame <= 2; ++frame) {
      char name[64];
      snprintf(name, sizeof name, "/depth.%04d.asc", frame);
      const std::string path = dir.file(std::string(c.folder) + name);
      ASSERT_TRUE(file_exists(path)) << path << "\n" << run.out;
      std::vector<std::string> lines;
      ASSERT_TRUE(whole_lines(read_file(path), lines));
      ASSERT_EQ(lines.size(), 6u + 10u) << path;  // the six header lines and ten rows
      EXPECT_EQ(lines[0], "ncols \t12");
      EXPECT_EQ(lines[1], "nrows \t10");
    }
    char third[64];
    snprintf(third, sizeof third, "/depth.%04d.asc", 3);
    EXPECT_FALSE(file_exists(dir.file(std::string(c.folder) + third)));
  }
}

TEST(OutputFileCases, AMapType0FrameThatCannotBeWrittenStopsTheRun) {
  temp_dir dir;
  copy_small_case(dir);
  // The frames' folder would be a file that is there: no folder can be made in its place.
  write_file(dir.file("taken"), "a file, not a folder\n");
  set_card(dir, "MAP_TYPE", "MAP_TYPE 0");
  set_card(dir, "DEPTH", "DEPTH taken");
  const command_result run = run_command(torva_exe(), {"small.prj"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  EXPECT_TRUE(contains(run.out,
                       "Error: DEPTH taken names a file, not a folder: under MAP_TYPE 0 "
                       "the frames of a map are written into the folder its card names.\n"))
      << run.out;
  EXPECT_EQ(read_file(dir.file("taken")), "a file, not a folder\n");
  // The folder is judged at start-up: the run stops before its first step, no output written.
  EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("maskmap"))) << run.out;
}

}  // namespace

// Bad counts, lines and numbers in the inputs of the watershed case, each run by the program:
// every one stops with its message and a nonzero status, at once and in little memory, and
// leaves every input as it was.
TEST(OutputFileCases, BadCountsLinesAndNumbersStopTheRunAtOnce) {
  // A line far longer than any input holds, with no newline after it: appended to the file in
  // pieces, so that the test itself never holds it and the peak memory of the child (which
  // counts the memory of the process that started it) stays the child's.
  const std::string endless = "<9 MiB without a newline>";
  struct bad_case {
    const char* name;
    const char* file;      // the input changed
    std::string from, to;  // its first `from` replaced by `to`; an empty `from` appends `to`
    const char* message;
  };
  const bad_case cases[] = {
      {"STREAMCELLS far beyond its cells", "watershed.gst", "STREAMCELLS 14", "STREAMCELLS 5000000",
       "watershed.gst declares 5000000 stream cells, but the file holds 14 CELLIJ cards.\n"},
      {"STREAMCELLS above the limit", "watershed.gst", "STREAMCELLS 14", "STREAMCELLS 50000000000",
       "declares 50000000000 stream cells; at most 100000000 are"},
      {"LINKS far beyond the channel file's lines", "watershed.chn", "LINKS 3", "LINKS 950000",
       "Error: the channel input file watershed.chn declares 950000 links (LINKS) in "},
      {"grid-stream file cut after 3 cells", "watershed.gst", "CELLIJ 4 6", "",
       "watershed.gst declares 14 stream cells, but the file holds 3 CELLIJ cards.\n"},
      {"project line without end", "watershed.prj", "", endless,
       "watershed.prj is longer than 8388608 characters.\n"},
      {"channel line without end", "watershed.chn", "", endless,
       "watershed.chn is longer than 8388608 characters.\n"},
      {"TOT_TIME in floating form", "watershed.prj", "TOT_TIME           150", "TOT_TIME 1e12",
       "Error: the TOT_TIME card needs a whole number, and \"1e12\" is not one.\n"},
      {"TOT_TIME beyond an int", "watershed.prj", "TOT_TIME           150",
       "TOT_TIME 1000000000000",
       "Error: the TOT_TIME card needs a whole number, and \"1000000000000\" is not one.\n"},
      {"ROWS with letters", "watershed.prj", "ROWS               10", "ROWS 10abc",
       "Error: the ROWS card needs a whole number, and \"10abc\" is not one.\n"},
      {"ROWS with a fraction", "watershed.prj", "ROWS               10", "ROWS 10.9",
       "Error: the ROWS card needs a whole number, and \"10.9\" is not one.\n"},
      {"START_DATE past the month's end", "watershed.prj", "START_DATE         2005 3 14",
       "START_DATE 2005 2 30", "START_DATE 2005 2 30 in the project file"},
      {"START_TIME past the day's end", "watershed.prj", "START_TIME         6 30",
       "START_TIME 24 59", "minute 59 of hour 24 is past the end of the day.\n"},
      // Values no watershed has.
      {"channel bed beyond any ground", "watershed.chn", "ELEV 104.70", "ELEV 1e308",
       "Error: the ELEV card on line 22 of the channel input file watershed.chn gives 1e+308: a "
       "bed elevation lies between -1000 and 10000 m.\n"},
      {"elevation beyond any ground", "watershed_elev.asc", "0.00 0.00 106.60", "0.00 0.00 1e20",
       "Error: the elevation 1e+20 m in map watershed_elev.asc at row 1 column 3 lies outside "
       "-1000 to 10000 m.\n"},
      {"no-data elevation inside the watershed", "watershed_elev.asc", "0.00 0.00 106.60",
       "0.00 0.00 -9999", "elevation -9999 m in map watershed_elev.asc at row 1 column 3"},
      {"NaN capillary head", "watershed_capillary.asc", "31.63 31.63 31.63 31.63",
       "31.63 31.63 nan 31.63",
       "Error: bad value \"nan\" in map watershed_capillary.asc at row 1 "
       "column 3"},
      {"infinite porosity", "watershed_porosity.asc", "0.475 0.475 0.475", "0.475 0.475 inf",
       "Error: bad value \"inf\" in map watershed_porosity.asc at row 1 column 3"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    copy_watershed_case(dir);
    if (c.to == endless) {
      std::FILE* f = std::fopen(dir.file(c.file).c_str(), "ab");
      ASSERT_NE(f, nullptr);
      const std::string piece(std::size_t{1} << 16, 'x');
      for (int k = 0; k < 144; ++k) std::fwrite(piece.data(), 1, piece.size(), f);
      std::fclose(f);
    } else {
      std::string text = read_file(dir.file(c.file));
      const std::size_t at = text.find(c.from);
      ASSERT_NE(at, std::string::npos) << c.from;
      // A cut file ends before the line that holds `from`.
      text = c.to.empty() ? text.substr(0, at) : text.replace(at, c.from.size(), c.to);
      write_file(dir.file(c.file), text);
    }
    // Every input, by its size and a hash of its contents.
    const auto fingerprint = [](const std::string& path) {
      std::pair<std::size_t, std::size_t> print{0, 0};
      std::FILE* f = std::fopen(path.c_str(), "rb");
      if (f == nullptr) return print;
      char piece[65536];
      for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) {
        print.first += n;
        print.second = print.second * 1000003u ^ std::hash<std::string_view>{}({piece, n});
      }
      std::fclose(f);
      return print;
    };
    std::map<std::string, std::pair<std::size_t, std::size_t>> before;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      before[entry.path().filename().string()] = fingerprint(entry.path().string());

    const command_result r = run_command(torva_exe(), {"watershed.prj"});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, c.message)) << r.out.substr(0, 4000);
    // Nothing is read past the fault.
    EXPECT_FALSE(contains(r.out, "Finished reading non-orthogonal")) << r.out.substr(0, 4000);
    EXPECT_LT(r.peak_kb, peak_limit_kb);
    for (const auto& [name, print] : before)
      EXPECT_TRUE(fingerprint(dir.file(name)) == print) << name << " was changed";
  }

  // A batch count below one run is a rejected command line: nothing runs.
  temp_dir dir;
  copy_watershed_case(dir);
  const command_result r = run_command(torva_exe(), {"-b-5", "watershed.prj"});
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(contains(r.out, "Usage: torva")) << r.out;
  EXPECT_FALSE(contains(r.out, "running")) << r.out;
  EXPECT_FALSE(file_exists(dir.file("watershed_summary.out")));
}

// Blank lines after the grid-stream file's and the channel input file's cards hold nothing: the
// run reads through millions of them to its normal end in little memory, where each line kept
// took some forty bytes.
TEST(OutputFileCases, MillionsOfBlankLinesInTheChannelFilesTakeNoMemory) {
  temp_dir dir;
  copy_watershed_case(dir);
  for (const char* file : {"watershed.gst", "watershed.chn"}) {
    std::FILE* f = std::fopen(dir.file(file).c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const std::string blanks(std::size_t{1} << 20, '\n');
    for (int k = 0; k < 3; ++k) std::fwrite(blanks.data(), 1, blanks.size(), f);
    std::fclose(f);
  }
  const command_result r = run_command(torva_exe(), {"watershed.prj"});
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 4000);
  EXPECT_TRUE(contains(r.out, "Finished reading non-orthogonal")) << r.out.substr(0, 4000);
  EXPECT_LT(r.peak_kb, peak_limit_kb);
}

// An event of the precipitation file whose gauge and record counts ask for more values than the
// file has bytes (each within its own limit) stops the run naming the event, the file and the
// counts, before any table is sized by them: in little memory.
TEST(OutputFileCases, CountsBeyondWhatThePrecipitationFileHoldsStopTheRunInLittleMemory) {
  const struct {
    const char* counts;
    const char* said;
  } cases[] = {
      {"NRGAG 200\nNRPDS 95000",
       "in the precipitation file watershed.gag declares 95000 records (NRPDS) of 200 gauges "
       "(NRGAG): 19000000 values, more than the file's"},
      {"NRGAG 2\nNRPDS 90000",
       "in the precipitation file watershed.gag declares 90000 records (NRPDS) of 2 gauges "
       "(NRGAG): 180000 values, more than the file's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    temp_dir dir;
    copy_watershed_case(dir);
    std::string text = read_file(dir.file("watershed.gag"));
    const std::size_t at = text.find("NRGAG 2\nNRPDS 4");
    ASSERT_NE(at, std::string::npos);
    write_file(dir.file("watershed.gag"), text.replace(at, 15, c.counts));
    const command_result r = run_command(torva_exe(), {"watershed.prj"});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, c.said)) << r.out.substr(0, 4000);
    EXPECT_LT(r.peak_kb, peak_limit_kb);
  }
}

// A channel lake that would start far above its rim and a gauge rate no storm gives stop the run
// at start-up naming the file, the line, the card or record and the value, where they ended
// mid-run as the overland scheme failing to route a step.
TEST(OutputFileCases, ALakeFarAboveItsRimAndARainRateNoStormGivesStopTheRunAtStartUp) {
  struct refused_case {
    const char* what;
    const char* folder;  // the case copied
    const char* file;    // the input changed
    std::string from, to;
    const char* message;
  };
  const refused_case cases[] = {
      {"a lake surface of 200 m over ground of about 104 m", "examples/lake", "lake.chn",
       "INITWSE 103.7", "INITWSE 200",
       "Error: the INITWSE card on line 58 of the channel input file lake.chn gives 200: lake 1 "
       "would start"},
      {"a gauge rate of 1e308 mm/h", "tests/cases/small", "rain.txt", "RATES 2005 3 14 6 30 25",
       "RATES 2005 3 14 6 30 1e308",
       "in the precipitation file rain.txt, line 5, reads 1e+308; a rainfall rate (RATES) is at "
       "most 5000 mm/h.\n"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    std::string project;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TORVA_SOURCE_DIR) + "/" + c.folder)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name == "case.txt") continue;
      write_file(dir.file(name), read_file(entry.path().string()));
      if (entry.path().extension() == ".prj") project = name;
    }
    ASSERT_FALSE(project.empty());
    if (std::string(c.file) == "rain.txt") {
      // The small case's rain as a one-gauge file: 25 mm/h for its first 30 minutes.
      write_file(dir.file("rain.txt"),
                 "EVENT \"one gauge\"\nNRGAG 1\nNRPDS 2\nCOORD 2180 1150\n"
                 "RATES 2005 3 14 6 30 25\nRATES 2005 3 14 7 0 0\n");
      set_card(dir, "PRECIP_UNIF", "PRECIP_FILE rain.txt", project);
    }
    set_card(dir, "NUM_THREADS", "NUM_THREADS 1", project);
    std::string text = read_file(dir.file(c.file));
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    write_file(dir.file(c.file), text.replace(at, c.from.size(), c.to));
    const command_result run = run_command(torva_exe(), {project});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_FALSE(faulted(run)) << run.err;
    EXPECT_TRUE(contains(run.out, c.message)) << run.out;
    EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
    EXPECT_EQ(steps_taken_before_stop(run.out), 0) << run.out;
  }
}

// A precipitation file that ends inside its event stops the run with the model's message and,
// after it, one line naming the file, the event, the file's last line and what it reads.
TEST(OutputFileCases, APrecipitationFileEndingInsideAnEventNamesTheFileTheLineAndWhatItRead) {
  temp_dir dir;
  copy_small_case(dir);
  // Two records declared, the second cut after its month.
  write_file(dir.file("rain.txt"),
             "EVENT \"one gauge\"\nNRGAG 1\nNRPDS 2\nCOORD 2180 1150\n"
             "RATES 2005 3 14 6 30 25\nRATES 2005 3\n");
  set_card(dir, "PRECIP_UNIF", "PRECIP_FILE rain.txt");
  set_card(dir, "NUM_THREADS", "NUM_THREADS 1");
  const command_result run = run_command(torva_exe(), {"small.prj"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  EXPECT_TRUE(contains(run.out,
                       "Unexpected end of file in rain gage data file.\nCheck the format of the "
                       "data file.\nProgram terminated.Check rain event 1, event after 0 0 0 \n"
                       "  precipitation file rain.txt: event 1 ends with the file, at line 6, "
                       "before its records are complete; that line reads \"RATES 2005 3\"\n"))
      << run.out;
  EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
}

// A precipitation file whose event is not of the form the reader takes stops the run at start-up
// with the model's message and, after it, one line naming the file, the line and what it reads;
// the run's summary file holds the same text once, as the console does, on 1 and 8 threads.
TEST(OutputFileCases, APrecipitationFileOfAnotherFormNamesTheFileTheLineAndWhatItRead) {
  struct bad_rain {
    const char* what;
    std::string from, to;  // the first `from` of the one-gauge file replaced by `to`
    std::string message;
  };
  const std::string exiting = "Check the precipitation input file.  TORVA exiting\n";
  const std::string format = "Check rainfall input file format.\n";
  const bad_rain cases[] = {
      {"a record count that is no whole number", "NRPDS 2", "NRPDS two",
       "is followed by \"two\", which is not a whole number.\n\n"
       "  precipitation file rain.txt, line 3 reads \"NRPDS two\"\n"},
      {"a coordinate card of another name", "COORD 2180", "CORD 2180",
       format + "  precipitation file rain.txt, line 4 reads \"CORD 2180 1150\"\n"},
      {"coordinates that are no numbers", "COORD 2180 1150", "COORD 2180 north",
       format + "  precipitation file rain.txt, line 4 reads \"COORD 2180 north\"\n"},
      {"a date that cannot be read", "RATES 2005 3 14 7 0", "RATES 2005 3 14 x 0",
       exiting + "  precipitation file rain.txt, line 6 reads \"RATES 2005 3 14 x 0 0\"\n"},
      {"two data cards in one event", "RATES 2005 3 14 7 0", "GAGES 2005 3 14 7 0",
       exiting + "  precipitation file rain.txt, line 6 reads \"GAGES 2005 3 14 7 0 0\"\n"},
      {"a record before the one above it", "RATES 2005 3 14 7 0", "RATES 2005 3 14 6 0",
       "can continue.  Program exiting on error.\n\n"
       "  precipitation file rain.txt, line 6 reads \"RATES 2005 3 14 6 0 0\"\n"},
      // The file goes on after the value: its line is named, not the file's last.
      {"a gauge value that is no number", "6 30 25", "6 30 abc",
       "in the precipitation file rain.txt, line 5, reads \"abc\"; a gauge value is a decimal "
       "number.\n" +
           exiting},
      // Binary bytes and no EVENT card among the first ten thousand words.
      {"ten thousand words of bytes before the event", "EVENT",
       [] {
         std::string bytes;
         for (int k = 0; k < 10001; ++k) bytes += "\x01\x02\n";
         return bytes + "EVENT";
       }(),
       "file.\n\n  precipitation file rain.txt, line 10001 reads \"??\"\n"},
  };
  for (const bad_rain& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    copy_small_case(dir);
    std::string rain =
        "EVENT \"one gauge\"\nNRGAG 1\nNRPDS 2\nCOORD 2180 1150\n"
        "RATES 2005 3 14 6 30 25\nRATES 2005 3 14 7 0 0\n";
    const std::size_t at = rain.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    write_file(dir.file("rain.txt"), rain.replace(at, c.from.size(), c.to));
    set_card(dir, "PRECIP_UNIF", "PRECIP_FILE rain.txt");
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "small.prj", [&] { return read_file(dir.file("small_summary.out")); }, 1);
    for (int k = 0; k < torva_test::compared_runs; ++k) {
      const command_result& run = runs.run[k];
      EXPECT_FALSE(faulted(run)) << run.err;
      EXPECT_EQ(occurrences(run.out, c.message), 1) << run.out;
      // Refused at start-up, the run writes no summary.
      EXPECT_FALSE(file_exists(dir.file("small_summary.out"))) << runs.outputs[k];
      EXPECT_FALSE(contains(run.out, "ends with the file")) << run.out;
      EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
    }
  }
}

// The aquifer's heads are written at the end of every groundwater run to "hotstart_file", a name
// of the program's own: a project that reads its water table from a file of that name (a run
// meant to start from the heads another left) stops at start-up with the file as it was, and a
// run reading its start heads from another file writes the hotstart as before.
TEST(OutputFileCases, AGroundwaterRunDoesNotWriteItsHotstartOverAnInputOfThatName) {
  const std::string strip = std::string(TORVA_SOURCE_DIR) + "/tests/cases/groundwater_strip";
  temp_dir dir;
  for (const auto& entry : std::filesystem::directory_iterator(strip))
    if (entry.is_regular_file())
      write_file(dir.file(entry.path().filename().string()), read_file(entry.path().string()));
  const std::string heads = read_file(dir.file("gs_head.asc"));
  write_file(dir.file("hotstart_file"), heads);
  set_card(dir, "WATER_TABLE", "WATER_TABLE      hotstart_file", "groundwater.prj");
  const command_result refused = run_command(torva_exe(), {"groundwater.prj"});
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_FALSE(faulted(refused)) << refused.err;
  EXPECT_TRUE(contains(refused.out,
                       "Error: hotstart_file (the program's own output) names the same file as "
                       "WATER_TABLE hotstart_file: the output would destroy the input.\n"))
      << refused.out;
  EXPECT_FALSE(contains(refused.out, "Running....")) << refused.out;
  EXPECT_EQ(read_file(dir.file("hotstart_file")), heads);

  // The heads read from their own file: the run ends and leaves its hotstart.
  std::remove(dir.file("hotstart_file").c_str());
  set_card(dir, "WATER_TABLE", "WATER_TABLE      gs_head.asc", "groundwater.prj");
  const command_result run = run_command(torva_exe(), {"groundwater.prj"});
  EXPECT_EQ(run.status, 0) << run.out;
  ASSERT_TRUE(file_exists(dir.file("hotstart_file")));
  EXPECT_NE(read_file(dir.file("hotstart_file")), heads);
  EXPECT_EQ(read_file(dir.file("gs_head.asc")), heads);
}

namespace {

// The units of work (map rows, file records or lines, sub-steps, rounds of the Richards columns)
// a run that hears a signal at once begins after it: none, or one per thread whose loop was
// between its look at the signal and the unit's start. A loop that does not look at the signal
// begins hundreds or thousands in these cases, whatever the machine's speed or load.
constexpr long work_after_signal_bound = 8;

// The units of work the run's console says it began after the signal, or -1 when it says none.
long work_after_signal_said(const std::string& console) {
  const std::string said = "It began ";
  const std::size_t at = console.rfind(said);
  if (at == std::string::npos) return -1;
  return std::strtol(console.c_str() + at + said.size(), nullptr, 10);
}

// Sends SIGTERM to the run `pid` and waits for its end: its wait status, or -1 when it had not
// ended 60 s after the signal (it is then killed; a run that hears it ends in milliseconds).
int status_after_sigterm(pid_t pid) {
  if (kill(pid, SIGTERM) != 0) return -1;
  const auto sent = std::chrono::steady_clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(60)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

// Sends SIGTERM to the run `pid` started in `dir` and checks that it ends on its own with the
// signal's status 143, having begun at most work_after_signal_bound units of work after the
// signal, as its console says (the count is recorded as a property of the test). False, after
// a failure naming why, when it had not ended 60 s after the signal or was ended by a signal
// itself.
bool ends_on_sigterm_promptly(pid_t pid, const temp_dir& dir) {
  const int status = status_after_sigterm(pid);
  if (status == -1) {
    ADD_FAILURE() << "still running 60 s after SIGTERM";
    return false;
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "ended by signal " << WTERMSIG(status);
    return false;
  }
  EXPECT_EQ(WEXITSTATUS(status), 143);
  const std::string console = read_file(dir.file("console.out"));
  const long work = work_after_signal_said(console);
  ::testing::Test::RecordProperty("work_after_signal", std::to_string(work));
  EXPECT_GE(work, 0) << console;
  EXPECT_LE(work, work_after_signal_bound) << console;
  return true;
}

}  // namespace

// One step of the longest accepted length (a day) on the lake example, with a Courant limit that
// makes its channel and lake sub-steps short: the step alone takes minutes. SIGTERM sent in the
// middle of it ends the run within a sub-step, not at the step's end (a sub-step or two after the
// signal, where the step has thousands), with the signal's status,
// the hydrograph on whole lines and the message saying where the run stopped (before the step,
// whose outputs are not written). The example's storm falls as a drizzle of 0.001 mm/h: its
// 50 mm/h for an hour, which the day's step takes as its mean, would pond more on the cells than
// the explicit overland scheme can route in a step of a day, and the run would stop at once.
TEST(OutputFileCases, ASignalEndsTheRunInsideTheSubStepsOfALongStep) {
  temp_dir dir;
  torva_test::copy_example("lake");
  const std::string prj = "lake.prj";
  set_card(dir, "TIMESTEP", "TIMESTEP 86400", prj);
  set_card(dir, "RAIN_INTENSITY", "RAIN_INTENSITY 0.001", prj);
  set_card(dir, "TOT_TIME", "TOT_TIME 2880", prj);
  set_card(dir, "HYD_FREQ", "HYD_FREQ 1440", prj);
  set_card(dir, "MAX_COURANT_NUMBER", "MAX_COURANT_NUMBER 0.02", prj);
  set_card(dir, "NUM_THREADS", "NUM_THREADS 1", prj);

  const pid_t pid = start_in_background(dir, prj);
  ASSERT_NE(pid, 0);
  // Start-up takes a fraction of a second; the step then runs for minutes.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_TRUE(ends_on_sigterm_promptly(pid, dir));

  std::vector<std::string> lines;
  EXPECT_TRUE(whole_lines(read_file(dir.file("lake_outlet.out")), lines));
  EXPECT_TRUE(whole_lines(read_file(dir.file("lake_hyd_out.out")), lines));
  const std::string said =
      "The run was interrupted by signal 15 at the simulated time of 0.0000 "
      "minutes (2005-03-14 06:30:00).\n";
  EXPECT_TRUE(contains(read_file(dir.file("lake_summary.out")), said));
  EXPECT_TRUE(contains(read_file(dir.file("console.out")), said));
}

// A grid of millions of cells whose six maps take the run more than a second to read: SIGTERM
// sent while they are read ends the run between two rows of a map (a row or none begun after it),
// with the signal's status and the message saying the run stopped before its first step.
TEST(OutputFileCases, ASignalEndsTheRunWhileItsMapsAreRead) {
  temp_dir dir;
#if defined(__SANITIZE_ADDRESS__)
  const int rows = 1000, cols = 1000;
#else
  const int rows = 2400, cols = 1800;
#endif
  const std::string header =
      "north: " + std::to_string(rows * 10) + ".0\nsouth: 0.0\neast: " + std::to_string(cols * 10) +
      ".0\nwest: 0.0\nrows: " + std::to_string(rows) + "\ncols: " + std::to_string(cols) + "\n";
  // Every row of a map holds one value `cols` times; the ground falls a metre a row southwards.
  const auto write_map = [&](const std::string& name,
                             const std::function<std::string(int)>& value) {
    std::FILE* f = std::fopen(dir.file(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(header.c_str(), f);
    for (int r = 1; r <= rows; ++r) {
      const std::string v = value(r) + " ";
      std::string row;
      row.reserve(v.size() * static_cast<std::size_t>(cols));
      for (int c = 1; c <= cols; ++c) row += v;
      row.back() = '\n';
      std::fwrite(row.data(), 1, row.size(), f);
    }
    std::fclose(f);
  };
  write_map("wide_mask.asc", [](int) { return std::string("1"); });
  write_map("wide_elev.asc", [&](int r) { return std::to_string(3000 + rows - r); });
  write_map("wide_ks.asc", [](int) { return std::string("0.2"); });
  write_map("wide_hc.asc", [](int) { return std::string("11.0"); });
  write_map("wide_por.asc", [](int) { return std::string("0.43"); });
  write_map("wide_theta.asc", [](int) { return std::string("0.21"); });
  write_file(dir.file("wide.prj"),
             "TORVAPROJECT\nWATERSHED_MASK wide_mask.asc\nELEVATION wide_elev.asc\n"
             "SUMMARY wide_summary.out\nOUTLET_HYDRO wide_outlet.out\nROWS " +
                 std::to_string(rows) + "\nCOLS " + std::to_string(cols) +
                 "\nGRIDSIZE 10.0\nSTART_DATE 2006 7 2\nSTART_TIME 9 15\nTIMESTEP 15.0\n"
                 "TOT_TIME 30\nOUTROW " +
                 std::to_string(rows) +
                 "\nOUTCOL 3\nOUTSLOPE 0.003\nHYD_FREQ 5\nMANNING_N 0.04\nOVERTYPE explicit\n"
                 "PRECIP_UNIF\nRAIN_INTENSITY 12.0\nRAIN_DURATION 20\nGREEN_AMPT\n"
                 "CONDUCTIVITY wide_ks.asc\nCAPILLARY wide_hc.asc\nPOROSITY wide_por.asc\n"
                 "MOISTURE wide_theta.asc\n");

  const pid_t pid = start_in_background(dir, "wide.prj");
  ASSERT_NE(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(ends_on_sigterm_promptly(pid, dir));
  const std::string console = read_file(dir.file("console.out"));
  EXPECT_FALSE(contains(console, "Running....")) << console;
  EXPECT_TRUE(contains(console,
                       "The run was interrupted by signal 15 at the simulated time of 0.0000 "
                       "minutes (2006-07-02 09:15:00).\n"))
      << console;
}

// The rain-file example with a storm of 20,000 one-minute records from 400 gauges (32 MB), whose
// scan at start-up takes the run about a second: SIGTERM sent while the file is scanned ends the
// run between two records (a record or none begun after it), with the signal's status and the
// message saying the run stopped before its first step.
TEST(OutputFileCases, ASignalEndsTheRunWhileALongPrecipitationFileIsScanned) {
  temp_dir dir;
  torva_test::copy_example("rain_file");
  const std::string prj = "rain_file.prj";
  set_card(dir, "TOT_TIME", "TOT_TIME 1", prj);
  const int gauges = 400, records = 20000;
  {
    std::FILE* f = std::fopen(dir.file("rain.gag").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "EVENT \"long storm\"\nNRGAG %d\nNRPDS %d\n", gauges, records);
    for (int g = 0; g < gauges; ++g) std::fprintf(f, "COORD %.1f 1150.0\n", 2000.0 + 0.5 * g);
    std::string values;
    for (int g = 0; g < gauges; ++g) values += " 1.5";
    values += "\n";
    // One record a minute from 2005-03-14 06:30, the run's start.
    for (int k = 0; k < records; ++k) {
      const int minutes = 6 * 60 + 30 + k;
      std::fprintf(f, "RATES 2005 3 %d %d %d", 14 + minutes / 1440, minutes % 1440 / 60,
                   minutes % 60);
      std::fputs(values.c_str(), f);
    }
    std::fclose(f);
  }

  const pid_t pid = start_in_background(dir, prj);
  ASSERT_NE(pid, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_TRUE(ends_on_sigterm_promptly(pid, dir));
  const std::string console = read_file(dir.file("console.out"));
  EXPECT_FALSE(contains(console, "Running....")) << console;
  EXPECT_FALSE(contains(console, "Error")) << console;
  EXPECT_TRUE(contains(console,
                       "The run was interrupted by signal 15 at the simulated time of 0.0000 "
                       "minutes"))
      << console;
}

// A plane of 40 x 40 cells under 5 cm of water carrying 1,000 constituents in steps of ten
// minutes: the constituents' sub-steps take about three quarters of each step of three seconds,
// the water's routing before them a tenth. SIGTERM sent a second into the first step, among the
// constituents' sub-steps, ends the run a sub-step or none after it, before the step's outputs.
TEST(OutputFileCases, ASignalEndsTheRunInsideTheConstituentSubSteps) {
  temp_dir dir;
#if defined(__SANITIZE_ADDRESS__)
  const int rows = 24, cols = 24;
#else
  const int rows = 40, cols = 40;
#endif
  const int constituents = 1000;
  const std::string header =
      "north: " + std::to_string(rows * 10) + ".0\nsouth: 0.0\neast: " + std::to_string(cols * 10) +
      ".0\nwest: 0.0\nrows: " + std::to_string(rows) + "\ncols: " + std::to_string(cols) + "\n";
  // Every row of a map holds one value; the ground falls a metre a row southwards.
  const auto write_map = [&](const std::string& name,
                             const std::function<std::string(int)>& value) {
    std::string text = header;
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) text += value(r) + (c < cols ? " " : "\n");
    }
    write_file(dir.file(name), text);
  };
  write_map("plane_mask.asc", [](int) { return std::string("1"); });
  write_map("plane_elev.asc", [&](int r) { return std::to_string(3000 + rows - r); });
  write_map("plane_soil.idx", [](int) { return std::string("1"); });
  write_map("plane_depth.asc", [](int) { return std::string("0.05"); });
  std::string table =
      "TORVA_INDEX_MAP_TABLES\nINDEX_MAP plane_soil.idx \"Soils\"\nCONTAMINANT_TRANSPORT "
      "Soils\nNUM_CONTAM " +
      std::to_string(constituents) + "\n";
  for (int k = 1; k <= constituents; ++k)
    table += "\"C" + std::to_string(k) + "\" \"Soils\" \"c" + std::to_string(k) +
             ".out\"\nPRECIP_CONC 1000\nPARTITION 0\nNUM_IDS 1\n"
             "ID    DESCRIPTION                                  VALUES\n"
             "     1 clay" +
             std::string(75, ' ') + "0.5 0 0 0 0 0 0 0\n";
  write_file(dir.file("plane.cmt"), table);
  write_file(dir.file("plane.prj"),
             "TORVAPROJECT\nWATERSHED_MASK plane_mask.asc\nELEVATION plane_elev.asc\n"
             "SUMMARY plane_summary.out\nOUTLET_HYDRO plane_outlet.out\nROWS " +
                 std::to_string(rows) + "\nCOLS " + std::to_string(cols) +
                 "\nGRIDSIZE 10.0\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\nTIMESTEP 600\n"
                 "TOT_TIME 30\nOUTROW " +
                 std::to_string(rows) +
                 "\nOUTCOL 3\nOUTSLOPE 0.003\nHYD_FREQ 10\nMANNING_N 0.05\nOVERTYPE explicit\n"
                 "OV_INIT_DEPTH plane_depth.asc\nPRECIP_UNIF\nRAIN_INTENSITY 100.0\n"
                 "RAIN_DURATION 30\nMAPPING_TABLE plane.cmt\nOV_CON_TRANS\n");

  const pid_t pid = start_in_background(dir, "plane.prj");
  ASSERT_NE(pid, 0);
  // The first step starts once "Running...." is printed; the signal comes a second into it.
  const auto started = std::chrono::steady_clock::now();
  while (!contains(read_file(dir.file("console.out")), "Running....") &&
         std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(ends_on_sigterm_promptly(pid, dir));
  const std::string console = read_file(dir.file("console.out"));
  EXPECT_TRUE(contains(console, "Running....")) << console;
  // The first step did not finish: its progress line is not written.
  EXPECT_FALSE(contains(console, "elapsed time    10.00")) << console;
  EXPECT_TRUE(contains(console,
                       "The run was interrupted by signal 15 at the simulated time of 0.0000 "
                       "minutes (2005-03-14 06:30:00).\n"))
      << console;
}

// The Richards column case in one step of a day with a content change per sub-step so fine that
// the step takes its columns many seconds: SIGTERM sent inside the step ends the run between two
// rounds of the columns (a round or none begun after it on each thread), before the step's
// outputs are written.
TEST(OutputFileCases, ASignalEndsTheRunInsideALongRichardsStep) {
  temp_dir dir;
  torva_test::copy_folder_files(std::string(TORVA_SOURCE_DIR) + "/tests/cases/richards_column");
  const std::string prj = "richards.prj";
  set_card(dir, "TIMESTEP", "TIMESTEP 86400", prj);
  set_card(dir, "TOT_TIME", "TOT_TIME 4320", prj);
  set_card(dir, "HYD_FREQ", "HYD_FREQ 1440", prj);
  set_card(dir, "RAIN_DURATION", "RAIN_DURATION 4320", prj);
  set_card(dir, "RICHARDS_DTHETA_MAX", "RICHARDS_DTHETA_MAX 0.00002", prj);
  set_card(dir, "NUM_THREADS", "NUM_THREADS 2", prj);

  const pid_t pid = start_in_background(dir, prj);
  ASSERT_NE(pid, 0);
  // Start-up takes a few milliseconds; the first step then runs for seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(ends_on_sigterm_promptly(pid, dir));

  std::vector<std::string> lines;
  EXPECT_TRUE(whole_lines(read_file(dir.file("rc_outlet.out")), lines));
  const std::string said =
      "The run was interrupted by signal 15 at the simulated time of 0.0000 "
      "minutes (2005-03-14 06:30:00).\n";
  EXPECT_TRUE(contains(read_file(dir.file("rc_summary.out")), said));
  EXPECT_TRUE(contains(read_file(dir.file("console.out")), said));
}
