// Shared test helpers: temporary folders, output capture, files, grid headers and child
// processes. (The model's own state helpers are in process_state.cpp: <fcntl.h> declares a
// struct of the same name as the model's file handle, so the two are kept apart.)
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "framework/core/thread_waiting.h"
#include "framework/core/vector_targets.h"

extern char** environ;

namespace {

// The test programs take the instruction set TORVA_VECTOR_TARGET names, as torva does, so the
// whole suite can run on one of them; a name the processor cannot run stops the program.
const bool vector_target_taken = [] {
  // Runs during static initialisation, before any test starts. On success the chosen instruction
  // set is in force for the whole test program; on failure `message` holds the reason, which goes
  // to standard error before the program exits with status 1.
  std::string message;
  if (use_vector_target_from_environment(message)) return true;
  std::fprintf(stderr, "%s\n", message.c_str());
  std::exit(1);
}();

}  // namespace

namespace torva_test {

namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in `pattern` in place, so `pattern` ends up naming the folder it
// created. The old working directory is saved before the change so that the destructor can go back
// to it.
temp_dir::temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "torva_test_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  old_cwd_ = fs::current_path().string();
  fs::current_path(path_);
}

// Uses the error_code overloads, so a failure here is ignored rather than thrown from a
// destructor. It leaves the folder before removing it, so the folder is never deleted while it is
// still the working directory.
temp_dir::~temp_dir() {
  std::error_code ec;
  fs::current_path(old_cwd_, ec);
  fs::remove_all(path_, ec);
}

// The first flush sends anything already buffered to the real standard output, not into the
// capture. dup keeps the old descriptor 1 for stop(). After dup2, descriptor 1 refers to the
// temporary file, so `fd` itself is no longer needed.
stdout_capture::stdout_capture() {
  fflush(stdout);
  std::string pattern = (fs::temp_directory_path() / "torva_out_XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  file_ = pattern;
  saved_fd_ = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  close(fd);
}

// The flush must come before dup2, or text still buffered would land on the restored console
// instead of in the file. `stopped_` makes later calls, including the destructor's, return the
// same text without touching the descriptors again.
std::string stdout_capture::stop() {
  if (!stopped_) {
    fflush(stdout);
    dup2(saved_fd_, STDOUT_FILENO);
    close(saved_fd_);
    text_ = read_file(file_);
    std::remove(file_.c_str());
    stopped_ = true;
  }
  return text_;
}

stdout_capture::~stdout_capture() {
  stop();
}

// Binary mode writes `text` byte for byte. A file that cannot be opened is not reported; nothing
// is written.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// %.10g keeps up to ten significant digits and drops trailing zeros: 0.1 gives "0.1", 1234.5 gives
// "1234.5", 1e-12 gives "1e-12".
std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// A missing or unreadable file gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  return fs::exists(path);
}

namespace {

// Gives the child its standard input from a temporary file and sends its standard output and error
// to two more, in one folder that is removed afterwards. A limit of 0 waits without bound.
command_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input, const std::vector<std::string>& given,
                           bool bounded_waiting, double limit_seconds = 0.0) {
  const auto is_waiting = [](const std::string& e) {
    return e.rfind("OMP_WAIT_POLICY=", 0) == 0 || e.rfind("GOMP_SPINCOUNT=", 0) == 0;
  };
  std::vector<std::string> env = given;
  if (bounded_waiting && std::none_of(env.begin(), env.end(), is_waiting)) {
    // The test runner's waiting settings pass on when it gives them: make test and ctest ask
    // for sleeping threads, since many tests share a few cores, where threads spinning at the
    // barriers of a run on 8 threads took most of its processor time.
    for (char** e = environ; *e != nullptr; ++e)
      if (is_waiting(*e)) env.emplace_back(*e);
    // The runner's settings were added only if `env` grew. Otherwise the bounded spin count goes
    // in. For example, given {"A=1"} with OMP_WAIT_POLICY=passive in the runner, env becomes
    // {"A=1", "OMP_WAIT_POLICY=passive"} and no GOMP_SPINCOUNT is added.
    if (env.size() == given.size())
      env.push_back(std::string("GOMP_SPINCOUNT=") + bounded_spin_count);
  }
  command_result result;
  std::string base = (fs::temp_directory_path() / "torva_cmd_XXXXXX").string();
  // If the folder cannot be made, the result keeps status -1 and empty output.
  if (mkdtemp(base.data()) == nullptr) return result;
  const std::string in_path = base + "/in", out_path = base + "/out", err_path = base + "/err";
  write_file(in_path, input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);

  // argv[0] is the program path itself. The char pointers point into `argv_text`, which must
  // outlive posix_spawn.
  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The waiting settings of the environment the tests run in reach the program only through
  // `env` (above), so that a program started to set its own is given none.
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    if (entry.rfind("CONTENT_LENGTH=", 0) == 0 || entry.rfind("OMP_WAIT_POLICY=", 0) == 0 ||
        entry.rfind("GOMP_SPINCOUNT=", 0) == 0)
      continue;
    // The name keeps its '=', so "PATH=" replaces PATH but not PATHX. An inherited variable whose
    // name a given assignment starts with is left out, and the given one is passed instead.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& given : env) replaced = replaced || given.rfind(name, 0) == 0;
    if (replaced) continue;
    env_text.push_back(entry);
  }
  // The given and waiting assignments come last, after every inherited entry that was kept.
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // If the spawn fails, status stays -1, but the output files are still read and the folder is
  // still removed.
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    struct rusage usage = {};
    if (limit_seconds > 0.0) {
      // Polled, so that a program that never ends is killed at the limit.
      while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >
            limit_seconds) {
          kill(pid, SIGKILL);
          wait4(pid, &status, 0, &usage);
          result.timed_out = true;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else {
      wait4(pid, &status, 0, &usage);
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // On Linux, ru_maxrss is given in kilobytes.
    result.peak_kb = usage.ru_maxrss;
    // A normal exit gives its exit code; a signal gives 128 plus its number, as a shell does
    // (SIGKILL gives 137). faulted() relies on this: any status of 128 or more counts as a fault.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  std::error_code ec;
  fs::remove_all(base, ec);
  return result;
}

}  // namespace

command_result run_command(const std::string& program, const std::vector<std::string>& args,
                           const std::string& input, const std::vector<std::string>& env) {
  return run_program(program, args, input, env, true);
}

command_result run_command_own_waiting(const std::string& program,
                                       const std::vector<std::string>& args,
                                       const std::string& input,
                                       const std::vector<std::string>& env) {
  return run_program(program, args, input, env, false);
}

command_result run_command_within(double limit_seconds, const std::string& program,
                                  const std::vector<std::string>& args) {
  // No input and no extra environment; threads wait with bounded spinning.
  return run_program(program, args, "", {}, true, limit_seconds);
}

command_result run_with_threads(const std::string& project, int threads,
                                const std::vector<std::string>& env) {
  std::istringstream in(read_file(project));
  std::string text;
  for (std::string line; std::getline(in, line);) {
    std::size_t at = line.find_first_not_of(" \t");
    // Takes the first 11 characters after leading blanks and upper-cases them. A line counts as a
    // card only if those spell NUM_THREADS and a blank or the end of the line follows: "
    // num_threads 4" is dropped, "NUM_THREADS_X 2" is kept.
    std::string word = at == std::string::npos ? "" : line.substr(at, 11);
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const bool card =
        word == "NUM_THREADS" &&
        (line.size() == at + 11 || std::isspace(static_cast<unsigned char>(line[at + 11])));
    if (!card) text += line + "\n";
  }
  // Rewrites the project file in place, so the card written here is the only one left.
  write_file(project, text + "NUM_THREADS " + std::to_string(threads) + "\n");
  // On many threads the cells are shared out in small shares, so that even a small grid runs
  // on every thread and the comparison with one thread means something.
  std::vector<std::string> with = {"TORVA_CELLS_PER_THREAD=" +
                                   std::string(threads > 1 ? "16" : "2048")};
  with.insert(with.end(), env.begin(), env.end());
  command_result run = run_command(torva_exe(), {project}, "", with);
  // The run's console must confirm the count taken and show no refusal of it.
  const std::string taken = "Setting the thread level to " + std::to_string(threads) + ".\n";
  EXPECT_TRUE(contains(run.out, taken)) << "the run did not take " << threads << " threads\n"
                                        << run.out;
  EXPECT_FALSE(contains(run.out, "unable to set the thread level")) << run.out;
  // The run-time line tells the count the run took: with the process rank on more than one.
  if (threads > 1)
    EXPECT_TRUE(contains(run.out, "\n0: Run time: ")) << run.out;
  else
    EXPECT_TRUE(contains(run.out, "\nRun time: ") && !contains(run.out, ": Run time: ")) << run.out;
  return run;
}

thread_runs run_at_compared_thread_counts(const std::string& project,
                                          const std::function<std::string()>& outputs,
                                          int expected_status) {
  thread_runs runs;
  // `outputs` is called straight after each run, so it reads that run's files before the next run
  // overwrites them.
  for (int k = 0; k < compared_runs; ++k) {
    const int threads = compared_thread_counts[k];
    runs.run[k] = run_with_threads(project, threads);
    EXPECT_EQ(runs.run[k].status, expected_status) << threads << " threads\n"
                                                   << runs.run[k].out << runs.run[k].err;
    runs.outputs[k] = outputs();
  }
  if (compared_runs == 1) {
    // With a single run, both slots hold it, so the comparison below passes and callers can read
    // either slot.
    runs.run[1] = runs.run[0];
    runs.outputs[1] = runs.outputs[0];
  }
  EXPECT_TRUE(runs.outputs[0] == runs.outputs[1])
      << project << ": the outputs of 1 and 8 threads differ";
  return runs;
}

// If `step` throws, the capture's destructor still restores standard output.
std::string stdout_of(const std::function<void()>& step) {
  stdout_capture capture;
  step();
  return capture.stop();
}

std::string torva_exe() {
  return TORVA_EXE;
}

bool faulted(const command_result& run) {
  return run.status >= 128 || contains(run.err, "Sanitizer") || contains(run.err, "runtime error");
}

const std::string small_case = std::string(TORVA_SOURCE_DIR) + "/tests/cases/small";
const std::vector<std::string> small_case_inputs = {
    "small.prj",           "small_mask.asc",     "small_elev.asc",    "small_conductivity.asc",
    "small_capillary.asc", "small_porosity.asc", "small_moisture.asc"};

// dir.file gives absolute paths, so the copies land in `dir` whatever the working directory is.
void copy_small_case(const temp_dir& dir) {
  for (const std::string& name : small_case_inputs)
    write_file(dir.file(name), read_file(small_case + "/" + name));
}

void copy_folder_files(const std::string& folder) {
  // Looks only at the top level of `folder`, without recursion. Each copy keeps its file name and
  // lands in the current working directory.
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(folder))
    if (e.is_regular_file() && e.path().filename() != "case.txt")
      std::filesystem::copy_file(e.path(), e.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing);
}

void copy_example(const std::string& name) {
  copy_folder_files(std::string(TORVA_SOURCE_DIR) + "/examples/" + name);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // Each search starts one byte past the last match, so matches may overlap: "aa" occurs twice in
  // "aaa". An empty `part` matches at every offset, giving size + 1.
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string grid_header(int rows, int cols, double north, double south, double east, double west) {
  char text[256];
  std::snprintf(text, sizeof text,
                "north: %.4f\nsouth: %.4f\neast: %.4f\nwest: %.4f\nrows: %d\ncols: %d\n", north,
                south, east, west, rows, cols);
  return text;
}

// The south-west corner is fixed at south 1000, west 500. With rows 2, cols 3 and cell 30, north
// is 1060 and east is 590.
std::string grid_header(int rows, int cols, double cell, double cell_ew) {
  if (cell_ew == 0.0) cell_ew = cell;
  return grid_header(rows, cols, 1000.0 + rows * cell, 1000.0, 500.0 + cols * cell_ew, 500.0);
}

void write_one_cell_maps(double elevation) {
  // With the 30 m default cell, the single cell spans south 1000 to north 1030 and west 500 to
  // east 530.
  const std::string header = grid_header(1, 1);
  write_file("mask.asc", header + "1\n");
  write_file("elev.asc", header + number(elevation) + "\n");
}

std::vector<std::vector<double>> first_link_records(const std::string& dataset_text) {
  std::vector<std::vector<double>> records;
  std::istringstream lines(dataset_text);
  std::string line;
  bool next_is_link = false;
  while (std::getline(lines, line)) {
    // A line starting with "TS" opens a record, and only the line right after it is read, as the
    // first link's values.
    if (line.rfind("TS", 0) == 0) {
      next_is_link = true;
      continue;
    }
    if (!next_is_link) continue;
    next_is_link = false;
    std::istringstream fields(line);
    int count = 0;
    fields >> count;
    std::vector<double> values(1, 0.0);  // node 0 holds nothing
    for (int k = 0; k < count; ++k) {
      int one = 0;
      double v = 0.0;
      // The node number read before each value is not checked; values go in the order they are
      // read. For example, "2 1 0.5 2 0.7" gives {0, 0.5, 0.7}. Once a read fails, the stream
      // stays failed, so the record ends short.
      if (fields >> one >> v) values.push_back(v);
    }
    records.push_back(values);
  }
  return records;
}

std::vector<std::string> markdown_table_cells(const std::string& line) {
  std::vector<std::string> cells;
  if (line.empty() || line[0] != '|') return cells;
  std::string cell;
  // A cell is closed only by a '|', so text after the last pipe is dropped: "| a | b" gives only
  // "a". A cell of blanks alone gives an empty string.
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] != '|') {
      cell += line[i];
      continue;
    }
    const std::size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
    cells.push_back(a == std::string::npos ? std::string() : cell.substr(a, b - a + 1));
    cell.clear();
  }
  return cells;
}

}  // namespace torva_test
