// Team sizes of the parallel loops: a loop over cells (grid positions, channel nodes) wakes only
// as many threads as its work can keep busy, so a small grid does not pay for waking and
// gathering eight threads at every step. Every loop of the steps passes team_size of its work
// to its num_threads clause; every cell is computed the same way on any team, so results do
// not depend on it.
#pragma once

#include <omp.h>

#include <type_traits>

#include "framework/core/machine_load.h"

// Fewest cells a thread of a per-cell loop is given: a team of k threads needs at least
// k x parallel_cells_per_thread cells. On a machine loaded by other work, the 4,050-cell
// V-catchment ran in 0.12 s on the one thread this gives it and in 0.41 s on the three that
// 1,024 cells a thread give it (3.3 s on eight): a share of a few thousand cells is worth less
// than waking a thread and meeting it again at the end of the loop.
inline constexpr long parallel_cells_per_thread = 2048;

// Fewest cells for which a per-cell loop runs on more than one thread.
inline constexpr int parallel_min_cells = 2 * parallel_cells_per_thread;

// The least share of the process context: parallel_cells_per_thread unless the environment's
// TORVA_CELLS_PER_THREAD set another at start-up (the tests give small grids small shares, so
// that their runs on many threads share the cells among many threads).
long team_cells_per_thread();

// The most threads a team takes: the thread count of the parallel loops, bounded by the
// processors the machine's other work leaves free (machine_thread_room). Where the environment
// sets TORVA_CELLS_PER_THREAD the thread count alone, so that the tests' runs share their small
// grids among every thread they ask for, however busy the machine running them.
inline long team_threads_most() {
  const long threads = omp_get_max_threads();
  if (threads <= 1 || team_cells_per_thread() != parallel_cells_per_thread) return threads;
  const long room = machine_thread_room();
  return room < threads ? room : threads;
}

// Threads for a loop over `work` items of which each thread needs at least `per_thread`: 1
// below two threads' worth, else work / per_thread, at most team_threads_most(). Called outside
// parallel regions.
inline int team_size(long work, long per_thread = team_cells_per_thread()) {
  const long fit = per_thread > 0 ? work / per_thread : work;
  if (fit <= 1) return 1;
  const long most = team_threads_most();
  if (most <= 1) return 1;
  return static_cast<int>(fit < most ? fit : most);
}

// The grain of a kind of loop: the fewest items a thread of it is given, so that a thread's share
// takes well above what waking the thread and meeting it again costs. On a machine busy with other
// work an empty region cost 2.8 us on one thread, 52 on two, 181 on four and 342 on eight (load
// average 25): some 45 us a thread woken, about what one thread takes for 10,000 cells of the
// overland kernel. A loop doing a few operations a cell (a copy, a fill, a mean of two depths, a
// bound of the sub-steps) streams a cell in a nanosecond or so and needs many more cells a thread
// than the per-cell kernels (parallel_cells_per_thread) to repay its team.
inline constexpr long parallel_stream_cells_per_thread = 65536;

// The least share of a thread of a loop of grain `grain`, in the proportion the process context's
// least share (team_cells_per_thread) bears to the default parallel_cells_per_thread: the tests,
// giving small grids small shares, spread the streaming loops over many threads too.
inline long team_grain(long grain) {
  const long share = team_cells_per_thread();
  if (share == parallel_cells_per_thread) return grain;
  const long scaled = grain / parallel_cells_per_thread * share;
  return scaled > 0 ? scaled : 1;
}

// The least work a thread of a costly per-cell loop is given, in nanoseconds of one thread's
// time, for each time its team meets (the region's start and end, each barrier inside): waking a
// thread that sleeps costs some 45 us on a busy machine, and a team of k threads is only faster
// than one when each thread's share is worth at least twice that. On a quiet machine a wake-up
// costs microseconds, and such loops lose little by waiting for larger grids.
inline constexpr double parallel_thread_work_ns = 100000.0;

// The grain of a loop whose one-thread cost is `ns_per_cell` a cell and whose team meets
// `meetings` times (1 for a plain loop): the fewest cells worth a thread's least work.
constexpr long grain_of_cost(double ns_per_cell, int meetings = 1) {
  const double cells = parallel_thread_work_ns * meetings / ns_per_cell;
  return cells > 1.0 ? static_cast<long>(cells) : 1;
}

// The grains of the overland water kernels and the overland sediment step, from their cost a
// cell on one thread (AMD EPYC, AVX-512, 250,000 cells): the explicit face pass 4.4 ns, its depth
// update 0.7; the row-by-row "ade" sub-step 11 ns with three meetings (two barriers), a sweep of
// one direction 5 ns and an update 1 ns; the sediment's water pass and detachment 150 ns.
inline constexpr long explicit_faces_grain = grain_of_cost(4.4);
inline constexpr long explicit_update_grain = grain_of_cost(0.7);
inline constexpr long ade_rows_grain = grain_of_cost(11.0, 3);
inline constexpr long ade_sweep_grain = grain_of_cost(5.0);
inline constexpr long ade_update_grain = grain_of_cost(1.0);
inline constexpr long sediment_detach_grain = grain_of_cost(150.0);

// Threads for a loop over `work` cells that its own grain gives `team` threads: the per-cell
// loops' team of those cells (team_size(work)) once `team` reaches it, else one. So every loop
// of a step over the grid runs on one thread or on the grid's one team. A team smaller than the
// one before it makes the runtime end the threads it leaves out, and the next larger team starts
// them again: the streaming loops' teams of 3 between the constituent step's teams of 8 started
// 817 threads in 81 steps of 250,000 cells, and the sediment's water pass, on teams of 8
// between the moving's teams of 4, 8,007 in 2,001 steps of 10,000 cells.
inline int grid_team_or_one(long work, int team) {
  const int grid = team_size(work);
  return team < grid ? 1 : grid;
}

// Threads for a costly per-cell loop over `work` cells of grain `grain`: the grid's team
// (grid_team_or_one) once each of its threads has a grain's worth, else one. Teams of 2 to 7
// threads between the steps' teams of 8 started some 350 threads over 40 steps of 62,500 cells.
// The tests' small shares (TORVA_CELLS_PER_THREAD) stand for every such grain and keep the
// teams of team_size, so their runs on many threads share even a small grid.
inline int kernel_team_size(long work, long grain) {
  const long share = team_cells_per_thread();
  if (share != parallel_cells_per_thread) return team_size(work, share);
  return grid_team_or_one(work, team_size(work, grain));
}

// Threads for a streaming loop over `work` cells: the grid's team once each of its threads has
// parallel_stream_cells_per_thread cells, else one. The tests' small shares
// (TORVA_CELLS_PER_THREAD) scale the grain and keep its teams, so that their small grids spread
// these loops over many threads too.
inline int stream_team_size(long work) {
  const int team = team_size(work, team_grain(parallel_stream_cells_per_thread));
  if (team_cells_per_thread() != parallel_cells_per_thread) return team;
  return grid_team_or_one(work, team);
}

// A team of one thread still costs a kernel call: the threads of every parallel region meet at
// its end (and at each barrier inside it) through a system call even when there is only the
// one. A region whose team is one thread, opened where no region is open yet, therefore runs on
// the calling thread outside any region: there omp_get_num_threads() is 1 and
// omp_get_thread_num() 0 (a thread's share is the whole range), a barrier returns at once, a
// work-sharing loop runs all of its iterations and a single block runs. Inside an open region
// the body runs in a nested region as before, so that it sees a team of its own.
inline bool team_runs_inline(int threads) {
  return threads <= 1 && omp_get_level() == 0;
}

// Calls `body()` on every thread of a team of `threads` threads, or once on the calling thread
// outside any region when team_runs_inline(threads). For a region with reductions, call the
// body inside `#pragma omp parallel ... reduction(...)` unless team_runs_inline, passing it the
// reduction variables.
template <class Body>
void on_team(int threads, const Body& body) {
  if (team_runs_inline(threads)) {
    body();
    return;
  }
#pragma omp parallel num_threads(threads)
  body();
}

// Calls `body(i)` for i = first..last, shared among a team of `threads` threads in equal
// contiguous shares as a static schedule gives them, or in order on the calling thread when
// team_runs_inline(threads).
template <class Index, class Body>
void team_for(int threads, Index first, std::type_identity_t<Index> last, const Body& body) {
  if (team_runs_inline(threads)) {
    for (Index i = first; i <= last; ++i) body(i);
    return;
  }
#pragma omp parallel for schedule(static) num_threads(threads)
  for (Index i = first; i <= last; ++i) body(i);
}
