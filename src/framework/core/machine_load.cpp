// The watch of the machine's other work: every second, the busy ticks of the processors this
// process may run on, less its own processor time, give the processors the other work holds.
#include "framework/core/machine_load.h"

#include <dirent.h>
#include <omp.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// No bound: above any thread count a team asks for.
constexpr int unbounded_room = 1 << 20;

// How long a reading stands before the next is taken; the first bound, from the reading taken
// when the watch is turned on, comes sooner, so that a run of a few seconds has it too.
constexpr std::chrono::milliseconds reading_interval{1000};
constexpr std::chrono::milliseconds first_interval{250};

struct watch_state {
  std::atomic<bool> on{false};
  std::atomic<bool> reading{false};  // a thread is taking a reading
  std::atomic<int> room{unbounded_room};
  // Written only by the thread holding `reading`.
  bool have_reading = false;
  bool tried = false;
  bool bounded = false;  // a bound was set from two readings
  std::chrono::steady_clock::time_point taken{};
  processor_ticks ticks{};
  double own_seconds = 0.0;
  double group_limit = -1.0;  // processors the control groups allow, 0 none; -1 not read yet
  thread_waits waits{};
  std::vector<int> cpus;
};

watch_state& watch() {
  static watch_state state;
  return state;
}

// The processors this process may run on; every processor the table lists when the mask cannot
// be had.
std::vector<int> allowed_cpus() {
  std::vector<int> cpus;
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &mask)) cpus.push_back(c);
  }
  if (cpus.empty()) {
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    for (long c = 0; c < count && c < CPU_SETSIZE; ++c) cpus.push_back(static_cast<int>(c));
  }
  return cpus;
}

bool read_stat_text(std::string& text) {
  std::FILE* f = std::fopen("/proc/stat", "r");
  if (f == nullptr) return false;
  char buffer[8192];
  std::size_t got = 0;
  text.clear();
  while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
  std::fclose(f);
  return !text.empty();
}

double own_processor_seconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return -1.0;
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's threads' time on a processor and waiting for one, summed over the kernel's
// scheduling counts of each (/proc/self/task/*/schedstat: nanoseconds run, nanoseconds waited,
// slices). False when the counts cannot be read.
bool own_thread_waits(thread_waits& out) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  thread_waits sum;
  bool any = false;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/self/task/") + entry->d_name + "/schedstat";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) continue;  // a thread that ended meanwhile
    double run = 0.0, wait = 0.0;
    if (std::fscanf(f, "%lf %lf", &run, &wait) == 2 && run >= 0.0 && wait >= 0.0) {
      sum.run_seconds += run * 1e-9;
      sum.wait_seconds += wait * 1e-9;
      any = true;
    }
    std::fclose(f);
  }
  closedir(tasks);
  if (!any) return false;
  out = sum;
  return true;
}

// The whole text of a small file; empty when it cannot be read.
std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

// The limit of the group at `path` and of each group above it, the least; 0 for none. `limit`
// gives one group's limit text from its folder.
template <class Limit>
double least_limit_up(std::string path, const Limit& limit) {
  double least = 0.0;
  for (;;) {
    const double here = quota_processors(limit(path));
    if (here > 0.0 && (least == 0.0 || here < least)) least = here;
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.find_last_of('/');
    path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  }
  return least;
}

// Takes a reading and, from the one before, sets the room. Called by the thread holding
// `reading`.
void take_reading(watch_state& w, std::chrono::steady_clock::time_point now) {
  w.tried = true;
  if (w.cpus.empty()) w.cpus = allowed_cpus();
  if (w.group_limit < 0.0) w.group_limit = group_processor_limit();
  // The control groups' bound holds from the first reading, and without the tick table.
  const int group_room = w.group_limit > 0.0 ? team_room(w.group_limit, 0.0, 1) : unbounded_room;
  std::string text;
  processor_ticks ticks;
  const double own = own_processor_seconds();
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (!read_stat_text(text) || !processor_ticks_of(text, w.cpus, ticks) || own < 0.0 ||
      ticks_per_second <= 0) {
    w.have_reading = false;
    w.room.store(group_room, std::memory_order_relaxed);
    w.taken = now;
    return;
  }
  if (!w.have_reading) w.room.store(group_room, std::memory_order_relaxed);
  thread_waits waits;
  const bool have_waits = own_thread_waits(waits);
  if (w.have_reading) {
    double left =
        processors_left(w.ticks, ticks, own - w.own_seconds, static_cast<double>(ticks_per_second));
    if (w.group_limit > 0.0 && w.group_limit < left) left = w.group_limit;
    // The threads' share of waiting, when both readings have it and no thread left between them
    // (a thread that ends takes its counts with it).
    double waited = 0.0;
    const double run = waits.run_seconds - w.waits.run_seconds;
    const double wait = waits.wait_seconds - w.waits.wait_seconds;
    if (have_waits && w.waits.run_seconds > 0.0 && run >= 0.0 && wait >= 0.0 && run + wait > 0.0)
      waited = wait / (run + wait);
    const int threads = omp_get_max_threads();
    const int room = w.room.load(std::memory_order_relaxed);
    const int in_force = w.bounded && room < threads ? room : threads;
    w.room.store(team_room(left, waited, in_force), std::memory_order_relaxed);
    w.bounded = true;
  }
  w.have_reading = true;
  w.taken = now;
  w.ticks = ticks;
  w.own_seconds = own;
  w.waits = have_waits ? waits : thread_waits{};
}

}  // namespace

bool processor_ticks_of(const std::string& stat_text, const std::vector<int>& cpus,
                        processor_ticks& out) {
  processor_ticks sum;
  bool any = false;
  std::istringstream lines(stat_text);
  std::string line;
  while (std::getline(lines, line)) {
    int cpu = -1;
    int used = 0;
    if (std::sscanf(line.c_str(), "cpu%d%n", &cpu, &used) != 1 || cpu < 0) continue;
    bool wanted = false;
    for (int c : cpus) wanted = wanted || c == cpu;
    if (!wanted) continue;
    // user nice system idle iowait irq softirq steal (guest time is inside user and nice)
    double count[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const int read =
        std::sscanf(line.c_str() + used, "%lf %lf %lf %lf %lf %lf %lf %lf", &count[0], &count[1],
                    &count[2], &count[3], &count[4], &count[5], &count[6], &count[7]);
    if (read < 4) return false;
    for (double c : count)
      if (!(c >= 0.0)) return false;
    const double idle = count[3] + count[4];
    const double busy = count[0] + count[1] + count[2] + count[5] + count[6] + count[7];
    sum.busy += busy;
    sum.total += busy + idle;
    ++sum.processors;
    any = true;
  }
  if (!any) return false;
  out = sum;
  return true;
}

double processors_left(const processor_ticks& before, const processor_ticks& after,
                       double own_seconds, double ticks_per_second) {
  const int processors = after.processors;
  if (processors < 1) return 0.0;
  const double span = after.total - before.total;
  if (!(span > 0.0) || !(ticks_per_second > 0.0) || before.processors != processors)
    return processors;
  // The interval's length in seconds: each processor counts ticks_per_second ticks a second,
  // idle or busy.
  const double seconds = span / ticks_per_second / processors;
  const double others = ((after.busy - before.busy) / ticks_per_second - own_seconds) / seconds;
  double left = processors - (others > 0.0 ? others : 0.0);
  if (left < 0.0) left = 0.0;
  if (left > processors) left = processors;
  return left;
}

double quota_processors(const std::string& limit_text) {
  std::istringstream in(limit_text);
  std::string quota;
  double period = 0.0;
  if (!(in >> quota >> period) || !(period > 0.0) || quota == "max") return 0.0;
  char* end = nullptr;
  const double q = std::strtod(quota.c_str(), &end);
  if (end == quota.c_str() || *end != '\0' || !(q > 0.0)) return 0.0;
  return q / period;
}

double group_processor_limit() {
  return group_limit_of(file_text("/proc/self/cgroup"), file_text);
}

double group_limit_of(const std::string& cgroup_text,
                      const std::function<std::string(const std::string&)>& read) {
  std::istringstream groups(cgroup_text);
  std::string line;
  double least = 0.0;
  auto take = [&](double limit) {
    if (limit > 0.0 && (least == 0.0 || limit < least)) least = limit;
  };
  while (std::getline(groups, line)) {
    // "<id>:<controllers>:<path>"; cgroup v2 has id 0 and no controllers.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      take(least_limit_up(path, [&read](const std::string& p) {
        return read("/sys/fs/cgroup" + (p == "/" ? "" : p) + "/cpu.max");
      }));
      continue;
    }
    bool cpu = false;
    std::istringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) cpu = cpu || name == "cpu";
    if (!cpu) continue;
    for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
      take(least_limit_up(path, [&read, mount](const std::string& p) {
        const std::string folder = std::string(mount) + (p == "/" ? "" : p);
        return read(folder + "/cpu.cfs_quota_us") + " " + read(folder + "/cpu.cfs_period_us");
      }));
    }
  }
  return least;
}

int team_room(double left, double waited, int in_force) {
  int room = static_cast<int>(std::floor(left + processor_held));
  if (waited > waits_worth_heeding) {
    const int kept = static_cast<int>(std::floor(in_force * (1.0 - waited) + 0.5));
    if (kept < room) room = kept;
  }
  return room < 1 ? 1 : room;
}

int machine_thread_room() {
  watch_state& w = watch();
  if (!w.on.load(std::memory_order_relaxed)) return unbounded_room;
  const auto now = std::chrono::steady_clock::now();
  bool expected = false;
  if (w.reading.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
    const auto interval = w.bounded ? reading_interval : first_interval;
    if (!w.tried || now - w.taken >= interval) take_reading(w, now);
    w.reading.store(false, std::memory_order_release);
  }
  return w.room.load(std::memory_order_relaxed);
}

bool watch_machine_load(bool on) {
  watch_state& w = watch();
  bool expected = false;
  while (!w.reading.compare_exchange_weak(expected, true, std::memory_order_acquire))
    expected = false;
  const bool was = w.on.exchange(on, std::memory_order_relaxed);
  w.have_reading = false;
  w.tried = false;
  w.bounded = false;
  w.room.store(unbounded_room, std::memory_order_relaxed);
  if (on) take_reading(w, std::chrono::steady_clock::now());
  w.reading.store(false, std::memory_order_release);
  return was;
}
