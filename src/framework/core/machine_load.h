// The processors the machine's other work leaves this process. A team of the parallel loops
// meets at every loop's end; on a machine busy with other work a thread that has no processor
// holds the whole team there, so eight threads sharing three free processors run a step slower
// than one thread alone. The teams therefore take no more threads than there are processors
// left free by the other work, read from the kernel's processor times once a second.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Ticks of a set of processors, from the kernel's processor-time table.
struct processor_ticks {
  double busy = 0.0;   // ticks not idle: user, nice, system, interrupts and stolen ticks
  double total = 0.0;  // every tick, idle and waiting for input included
  int processors = 0;  // processors whose lines were read
};

// Adds up into `out` the lines "cpuN ..." of the kernel's processor-time text (/proc/stat) for
// the processors N of `cpus`. False when none of them has a line or a line of theirs holds fewer
// than the four first counts (user, nice, system, idle).
bool processor_ticks_of(const std::string& stat_text, const std::vector<int>& cpus,
                        processor_ticks& out);

// Processors the other work left free between two readings of the same processors (their count
// `processors` is after.processors): that count less the busy ticks of the interval beyond this
// process's own `own_seconds` of processor time, over the interval's length. Between 0 and
// `processors`; `processors` when the readings span no time or cover other processors.
double processors_left(const processor_ticks& before, const processor_ticks& after,
                       double own_seconds, double ticks_per_second);

// Time the process's threads spent on a processor and waiting in its queue for one.
struct thread_waits {
  double run_seconds = 0.0;
  double wait_seconds = 0.0;
};

// The share of their time the threads may wait for a processor before the teams shrink: on the
// quiet 8-processor EPYC eight threads waited up to 14 % of their time (a woken thread waits for
// the scheduler to place it), beside eight busy processes 27 %.
inline constexpr double waits_worth_heeding = 0.2;

// The share of a processor the other work must hold, on average, before the teams give it up:
// the readings of a tenth of a second swung by half a processor on a quiet machine.
inline constexpr double processor_held = 0.7;

// The room of the teams from a reading: the processors `left` free by the other work (no more
// than the control groups allow), a part of one counted whole unless the other work held more
// than processor_held of it; when the threads waited for a processor more than
// waits_worth_heeding of their time (`waited`), at most the share of the room in force
// (`in_force`) they got to run, rounded to the nearest. At least 1. On a machine whose other work
// wants every processor the other work's use is whatever this process leaves it, so the
// processors left alone would keep any room; the threads' waiting shows that they are too many.
int team_room(double left, double waited, int in_force);

// Processors a control group's processor limit allows, from its limit file's text: cgroup v2's
// "cpu.max" ("<quota> <period>" or "max <period>") or cgroup v1's quota and period in
// microseconds ("cpu.cfs_quota_us" then "cpu.cfs_period_us", one number each, put together as
// "<quota> <period>", the quota -1 for none). 0 for no limit or text that is no limit.
double quota_processors(const std::string& limit_text);

// The processors the control groups of this process allow, the least along its group's path for
// the processor controller (cgroup v2 or v1, mounted under /sys/fs/cgroup); 0 for no limit. A
// container given two processors' time on a machine of eight sees eight processors, and eight
// threads that spin there spend its time waiting on each other.
double group_processor_limit();

// group_processor_limit from the text of /proc/self/cgroup, each limit file read by `read` (its
// text from its path, empty when there is none).
double group_limit_of(const std::string& cgroup_text,
                      const std::function<std::string(const std::string&)>& read);

// The most threads a team may take: team_room of the last reading, from the processors left free
// and the threads' waiting since the reading before. The second reading is taken once a quarter
// of a second has passed since the first, and each later one once a second has passed since the
// one before. Until the second reading, and whenever the table cannot be read, the bound of the
// control groups alone (group_processor_limit), if any; with the watch off no bound (a number
// above any thread count). Called outside parallel regions.
int machine_thread_room();

// Turns the watch on or off and returns whether it was on. Off until a program turns it on
// (bound_thread_waiting does, at the start of main), so that the unit tests' teams are the
// thread count they set; turning it on takes the first reading.
bool watch_machine_load(bool on);
