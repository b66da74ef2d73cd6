// Whole runs of the torva executable about the moment a signal comes: SIGTERM or SIGINT sent at
// any moment after the program started, even before its main began, ends the run with the
// signal's conventional status (a signal the starting process held until the exec waits for the
// handler, the earliest moment the program can hear it, whether or not the program starts itself
// again for its threads' waiting); a SIGINT the program was started ignoring, as a shell starts a
// background job, stays ignored while the run goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

using torva_test::contains;
using torva_test::copy_small_case;
using torva_test::file_exists;
using torva_test::read_file;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

namespace {

// How the test starts torva: which of SIGTERM and SIGINT the started process holds (its signal
// mask) or ignores, which are already waiting for it when it starts (sent to the child before the
// exec, while held), and whether the environment lets the program start itself again to set its
// threads' waiting (no OMP_WAIT_POLICY nor GOMP_SPINCOUNT).
struct start_state {
  bool hold = false;           // SIGTERM and SIGINT held across the exec
  bool ignore_sigint = false;  // SIGINT ignored across the exec
  int waiting_signal = 0;      // a signal sent to the child before the exec (held), or 0
  bool restart = false;        // the program starts itself again
};

// Starts torva on `prj` in the current folder, its console in console.out, in the state `s`; the
// process id, or 0 when it could not be started.
pid_t start_torva(const std::string& prj, const start_state& s) {
  const std::string exe = torva_exe();
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (s.restart &&
        (entry.rfind("OMP_WAIT_POLICY=", 0) == 0 || entry.rfind("GOMP_SPINCOUNT=", 0) == 0))
      continue;
    env_text.push_back(entry);
  }
  if (!s.restart) env_text.push_back("OMP_WAIT_POLICY=passive");
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(prj.c_str()),
                             nullptr};
  // The child is made with both signals held (the test thread holds them over the fork), so
  // that a signal the test sends before the child has set its own mask waits like one sent later.
  sigset_t both, before;
  sigemptyset(&both);
  sigaddset(&both, SIGTERM);
  sigaddset(&both, SIGINT);
  pthread_sigmask(SIG_BLOCK, &both, &before);
  const pid_t pid = fork();
  if (pid != 0) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return pid < 0 ? 0 : pid;
  }
  // The child: only calls that are safe after a fork, then the exec.
  const int console = open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (console < 0 || dup2(console, STDOUT_FILENO) < 0) _exit(127);
  sigset_t set;
  sigemptyset(&set);
  if (s.hold || s.waiting_signal != 0) set = both;
  struct sigaction action {};
  action.sa_handler = s.ignore_sigint ? SIG_IGN : SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = SIG_DFL;
  sigaction(SIGTERM, &action, nullptr);
  if (s.waiting_signal != 0) kill(getpid(), s.waiting_signal);
  sigprocmask(SIG_SETMASK, &set, nullptr);
  execve(exe.c_str(), argv.data(), env.data());
  _exit(127);
}

// Waits for the end of `pid`: its wait status, or -1 when it was still running `limit` seconds
// later (it is then killed). The limit only keeps a run that never hears the signal from holding
// the test: a run that hears it ends within milliseconds.
int status_within(pid_t pid, double limit) {
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status;
}

constexpr double hang_limit = 60.0;

// The small case under steady rain for years of simulated time with a hydrograph line a minute:
// a run that only a signal ends.
void write_endless_case(const temp_dir& dir) {
  copy_small_case(dir);
  std::istringstream in(read_file(dir.file("small.prj")));
  std::string text, line;
  while (std::getline(in, line)) {
    if (line.rfind("TOT_TIME", 0) == 0) line = "TOT_TIME 5000000";
    if (line.rfind("RAIN_DURATION", 0) == 0) line = "RAIN_DURATION 5000000";
    if (line.rfind("HYD_FREQ", 0) == 0) line = "HYD_FREQ 1";
    if (line.rfind("MAP_FREQ", 0) == 0) line = "MAP_FREQ 100000";
    text += line + "\n";
  }
  write_file(dir.file("small.prj"), text);
}

// The lines of the outlet hydrograph written so far.
int outlet_lines(const temp_dir& dir) {
  const std::string path = dir.file("small_outlet.out");
  if (!file_exists(path)) return 0;
  const std::string text = read_file(path);
  int lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

// True, after a failure naming what it saw, when the wait status is the exit status of a run
// that heard `signal` (128 + its number), its console saying so.
bool ended_by_hearing(int status, int signal, const temp_dir& dir) {
  if (status == -1) {
    ADD_FAILURE() << "still running " << hang_limit << " s after signal " << signal;
    return false;
  }
  if (!WIFEXITED(status)) {
    ADD_FAILURE() << "ended by signal " << WTERMSIG(status) << " itself, not by the run";
    return false;
  }
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  const std::string console = read_file(dir.file("console.out"));
  EXPECT_TRUE(contains(console, "The run was interrupted by signal " + std::to_string(signal) +
                                    " at the simulated time of"))
      << console;
  return WEXITSTATUS(status) == 128 + signal;
}

}  // namespace

// A signal already waiting when the program starts (sent while the starting process held it, so
// that it comes at the first moment the program lets it): the run hears it and ends with the
// signal's status, whether the program goes on in the process it started in or starts itself
// again first to set its threads' waiting.
TEST(SignalCases, ASignalWaitingWhenTheProgramStartsEndsTheRunWithItsStatus) {
  struct signal_case {
    const char* what;
    int signal;
    bool restart;
  };
  const signal_case cases[] = {
      {"SIGTERM, the program going on in place", SIGTERM, false},
      {"SIGTERM, the program starting itself again", SIGTERM, true},
      {"SIGINT, the program going on in place", SIGINT, false},
      {"SIGINT, the program starting itself again", SIGINT, true},
  };
  for (const signal_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    write_endless_case(dir);
    start_state s;
    s.waiting_signal = c.signal;
    s.restart = c.restart;
    const pid_t pid = start_torva("small.prj", s);
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(ended_by_hearing(status_within(pid, hang_limit), c.signal, dir));
    // Heard before the first step: nothing of the time loop was done.
    const std::string console = read_file(dir.file("console.out"));
    EXPECT_FALSE(contains(console, "Running....")) << console;
  }
}

// Ten runs started with SIGTERM held by the starting process, as a parent that loses no signal
// starts a child, and sent SIGTERM 20 ms after the start, while the program is still starting:
// each ends with status 143. Whenever the signal comes (before main, inside the restart, in the
// start-up or in the run), the run hears it; none finishes before it, the run having no end.
TEST(SignalCases, TenSigtermsSentWhileTheProgramStartsEachEndTheRunWithStatus143) {
  temp_dir dir;
  write_endless_case(dir);
  for (int run = 1; run <= 10; ++run) {
    SCOPED_TRACE(run);
    start_state s;
    s.hold = true;
    s.restart = run % 2 == 0;
    const pid_t pid = start_torva("small.prj", s);
    ASSERT_NE(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_TRUE(ended_by_hearing(status_within(pid, hang_limit), SIGTERM, dir));
  }
}

// A program started ignoring SIGINT (a background job of a shell) keeps ignoring it: a SIGINT
// sent while the run goes on (and one waiting when it starts, when it is also held) is let pass,
// the run going on past it by lines of its hydrograph; SIGTERM then ends it with status 143, not
// the 130 of SIGINT.
TEST(SignalCases, ASigintTheProgramIsStartedIgnoringStaysIgnored) {
  for (const bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "SIGINT held and waiting at the start" : "nothing waiting");
    temp_dir dir;
    write_endless_case(dir);
    start_state s;
    s.ignore_sigint = true;
    s.waiting_signal = waiting ? SIGINT : 0;
    const pid_t pid = start_torva("small.prj", s);
    ASSERT_NE(pid, 0);
    // The run goes on: its hydrograph grows to `lines`. False when it ended first (or had not
    // grown after the hang limit, when it is killed).
    int status = 0;
    const auto grows_to = [&](int lines) {
      const auto start = std::chrono::steady_clock::now();
      while (outlet_lines(dir) < lines) {
        if (waitpid(pid, &status, WNOHANG) != 0) return false;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return true;
    };
    const auto said = [&] {
      return "status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " +
             read_file(dir.file("console.out"));
    };
    ASSERT_TRUE(grows_to(20)) << said();
    const int lines_at_signal = outlet_lines(dir);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    // Lines written after the signal was sent are written after it came.
    ASSERT_TRUE(grows_to(lines_at_signal + 20)) << "ended after SIGINT, " << said();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(ended_by_hearing(status_within(pid, hang_limit), SIGTERM, dir));
  }
}
