// The watch of the machine's other work: the kernel's processor times read for the processors
// the process may run on, the processors the other work leaves free, and the teams bounded by
// them once the machine is busy.
#include <gtest/gtest.h>
#include <omp.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/machine_load.h"
#include "framework/core/parallel_team.h"
#include "support/test_support.h"

namespace {

// Four processors' lines as the kernel writes them (user nice system idle iowait irq softirq
// steal guest guest_nice), with the whole machine's line and others around them.
const char* const stat_text =
    "cpu  700 10 300 4000 40 0 20 5 0 0\n"
    "cpu0 100 0 50 1000 10 0 5 0 0 0\n"
    "cpu1 200 10 100 900 10 0 5 5 0 0\n"
    "cpu2 150 0 50 1100 10 0 5 0 0 0\n"
    "cpu3 250 0 100 1000 10 0 5 0 0 0\n"
    "intr 12345 0 0\n"
    "ctxt 999\n"
    "procs_running 3\n";

TEST(MachineLoad, TheTicksOfTheProcessorsOfTheMaskAreAddedUp) {
  struct ticks_case {
    const char* text;
    std::vector<int> cpus;
    bool read;
    double busy, total;
    int processors;
  };
  const ticks_case cases[] = {
      // cpu1 and cpu3: busy 200+10+100+0+5+5 and 250+100+5, idle 900+10 and 1000+10
      {stat_text, {1, 3}, true, 675, 2595, 2},
      {stat_text, {0, 1, 2, 3}, true, 1035, 5075, 4},
      // the whole machine's line "cpu" is never taken for a processor
      {stat_text, {0}, true, 155, 1165, 1},
      // a processor the table does not list is left out; none listed is no reading
      {stat_text, {2, 9}, true, 205, 1315, 1},
      {stat_text, {7, 9}, false, 0, 0, 0},
      // an old kernel's four counts are enough; fewer, or a count that is no number, is none
      {"cpu0 10 0 5 100\n", {0}, true, 15, 115, 1},
      {"cpu0 10 0 5\n", {0}, false, 0, 0, 0},
      {"cpu0 10 x 5 100 0 0 0 0\n", {0}, false, 0, 0, 0},
      {"", {0}, false, 0, 0, 0},
  };
  for (const ticks_case& c : cases) {
    processor_ticks t;
    t.busy = -1;
    const bool read = processor_ticks_of(c.text, c.cpus, t);
    EXPECT_EQ(read, c.read) << c.text;
    if (!read) {
      EXPECT_EQ(t.busy, -1) << "a failed reading leaves the ticks alone";
      continue;
    }
    EXPECT_DOUBLE_EQ(t.busy, c.busy) << c.text;
    EXPECT_DOUBLE_EQ(t.total, c.total) << c.text;
    EXPECT_EQ(t.processors, c.processors) << c.text;
  }
}

TEST(MachineLoad, TheProcessorsLeftAreThoseTheOtherWorkDidNotHold) {
  // Eight processors over two seconds at 100 ticks a second: 1,600 ticks in the interval.
  struct left_case {
    double busy_ticks;   // busy ticks of the interval
    double own_seconds;  // this process's processor time in it
    int processors_before;
    double left;
    const char* what;
  };
  const left_case cases[] = {
      {0, 0.0, 8, 8.0, "an idle machine"},
      {1600, 16.0, 8, 8.0, "every tick this process's own"},
      {600, 0.0, 8, 5.0, "other work holding three processors"},
      {600, 4.0, 8, 7.0, "three processors busy, two of them with this process"},
      {1600, 0.0, 8, 0.0, "other work holding every processor"},
      {200, 2.5, 8, 8.0, "own time counted above the ticks (their rounding)"},
      {600, 0.0, 4, 8.0, "a reading of other processors before: no bound"},
  };
  for (const left_case& c : cases) {
    processor_ticks before{1000, 5000, c.processors_before};
    processor_ticks after{1000 + c.busy_ticks, 5000 + 1600, 8};
    EXPECT_DOUBLE_EQ(processors_left(before, after, c.own_seconds, 100.0), c.left) << c.what;
  }
  const processor_ticks same{1000, 5000, 8};
  EXPECT_DOUBLE_EQ(processors_left(same, same, 0.0, 100.0), 8.0) << "no time between readings";
}

TEST(MachineLoad, TheRoomIsTheProcessorsLeftOrTheShareTheWaitingThreadsGotToRun) {
  struct room_case {
    double left;    // processors the other work left free
    double waited;  // the threads' share of their time waiting for a processor
    int in_force;   // the room of the reading before
    int room;
    const char* what;
  };
  const room_case cases[] = {
      {8.0, 0.0, 8, 8, "a quiet machine"},
      {5.2, 0.01, 8, 5, "three processors held, the threads rarely waiting"},
      {5.8, 0.0, 3, 6, "the room grows back when the other work leaves"},
      {0.2, 0.0, 8, 1, "never below one thread"},
      // every processor wanted: the other work's use is what the threads leave it
      {4.0, 0.5, 8, 4, "eight threads running half the time"},
      {6.0, 1.0 / 3.0, 4, 3, "four running two thirds of the time"},
      {7.0, 0.25, 2, 2, "two running three quarters"},
      {7.0, 0.9, 2, 1, "two nearly always waiting"},
      {8.0, 0.2, 8, 8, "waits of a fifth are not heeded"},
      {7.75, 0.0, 8, 8, "a quarter of a processor held is not given up"},
      {7.2, 0.0, 8, 7, "four fifths of one held is given up"},
  };
  for (const room_case& c : cases)
    EXPECT_EQ(team_room(c.left, c.waited, c.in_force), c.room) << c.what;
}

TEST(MachineLoad, AControlGroupsProcessorLimitBoundsTheProcessors) {
  struct quota_case {
    const char* text;
    double processors;
  };
  const quota_case quotas[] = {
      {"max 100000\n", 0.0}, {"200000 100000\n", 2.0}, {"150000 100000", 1.5},
      {"50000 100000", 0.5}, {"-1 100000", 0.0},       {"", 0.0},
      {"abc 100000", 0.0},   {"200000 0", 0.0},        {"200000x 100000", 0.0},
  };
  for (const quota_case& c : quotas)
    EXPECT_DOUBLE_EQ(quota_processors(c.text), c.processors) << c.text;

  // Limit files by path, as a machine's control groups would give them.
  using files = std::map<std::string, std::string>;
  struct group_case {
    const char* cgroup;
    files limits;
    double processors;
    const char* what;
  };
  const group_case groups[] = {
      {"0::/user.slice/job\n",
       {{"/sys/fs/cgroup/user.slice/job/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}},
       3.0,
       "cgroup v2: a limit on the group above"},
      {"0::/user.slice/job\n",
       {{"/sys/fs/cgroup/user.slice/job/cpu.max", "300000 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "100000 100000\n"},
        {"/sys/fs/cgroup/cpu.max", "max 100000\n"}},
       1.0,
       "cgroup v2: the least along the path"},
      {"0::/\n",
       {{"/sys/fs/cgroup/cpu.max", "400000 100000\n"}},
       4.0,
       "cgroup v2: a container's root"},
      {"5:memory:/x\n4:cpu,cpuacct:/docker/abc\n0::/\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "250000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000\n"}},
       2.5,
       "cgroup v1: quota and period of the processor controller"},
      {"1:cpu:/\n",
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       0.0,
       "cgroup v1: no quota"},
      {"5:memory:/x\n",
       {{"/sys/fs/cgroup/memory/x/cpu.max", "100000 100000"}},
       0.0,
       "no processor controller"},
      {"", {}, 0.0, "no groups"},
  };
  for (const group_case& c : groups) {
    auto read = [&c](const std::string& path) {
      const auto found = c.limits.find(path);
      return found == c.limits.end() ? std::string() : found->second;
    };
    EXPECT_DOUBLE_EQ(group_limit_of(c.cgroup, read), c.processors) << c.what;
  }
  EXPECT_GE(group_processor_limit(), 0.0) << "this machine's own groups";
}

// Busy work beside the test: children that spin until the test ends them.
struct busy_children {
  std::vector<pid_t> pids;
  explicit busy_children(int count) {
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long spins = 0;
        for (;;) spins = spins + 1;
      }
      if (pid > 0) pids.push_back(pid);
    }
  }
  ~busy_children() {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  }
};

int allowed_processors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 0;
  return CPU_COUNT(&mask);
}

// With every processor the process may run on held by other work, the teams take one thread,
// however many the loops are given, at the second reading and after; turning the watch off
// lifts the bound. The test takes about 1.5 seconds.
TEST(MachineLoad, OnAMachineWhoseOtherWorkHoldsEveryProcessorTheTeamsTakeOneThread) {
  torva_test::process_state_guard process_state;  // the thread count is given back
  const int processors = allowed_processors();
  ASSERT_GT(processors, 0);
  omp_set_num_threads(8);
  const long work = 1000L * parallel_cells_per_thread;
  // Turning the watch on takes the first reading; before the second the only bound is the
  // processor time the control groups allow, if they set one.
  const double group_limit = group_processor_limit();
  const int first_room = group_limit > 0.0 ? team_room(group_limit, 0.0, 1) : 8;
  const bool was_on = watch_machine_load(true);
  if (group_limit > 0.0)
    EXPECT_EQ(machine_thread_room(), first_room) << group_limit << " processors allowed";
  else
    EXPECT_GE(machine_thread_room(), 8);
  EXPECT_EQ(team_size(work), std::min(8, first_room));
  {
    busy_children busy(processors + 1);
    EXPECT_EQ(static_cast<int>(busy.pids.size()), processors + 1);
    // The second reading, a quarter of a second on, and a later one, a second after it.
    // Under a control group's limit the children spin inside the same group and hold its
    // processor time, which the machine's ticks do not show: the bound is then the group's
    // (the test's threads sleep, so the waiting of working threads, which shrinks the teams of a
    // run further, is not seen here).
    const int busy_room = group_limit > 0.0 ? first_room : 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_LE(machine_thread_room(), busy_room);
    EXPECT_LE(team_size(work), busy_room);
    EXPECT_LE(kernel_team_size(work, explicit_faces_grain), busy_room);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    EXPECT_LE(machine_thread_room(), busy_room);
    EXPECT_LE(team_size(work), busy_room);
  }
  watch_machine_load(false);
  EXPECT_GE(machine_thread_room(), 8);
  EXPECT_EQ(team_size(work), 8);
  watch_machine_load(was_on);
}

}  // namespace
