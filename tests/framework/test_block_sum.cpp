// Team sizes of the parallel loops and the block-ordered parallel sum: a small grid runs on one
// thread, a large one on every thread there is, and a sum takes the same additions in the same
// order on any team; a team of one runs outside any parallel region.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "framework/core/block_sum.h"
#include "framework/core/parallel_team.h"
#include "framework/core/process_info.h"
#include "support/test_support.h"

namespace {

TEST(TeamSize, ThreadsFollowTheWorkUpToTheThreadCount) {
  torva_test::process_state_guard process_state;  // the thread count is given back
  struct team_case {
    long work;
    long per_thread;
    int threads;  // thread count of the parallel loops
    int team;
  };
  const long n = parallel_cells_per_thread;
  const team_case cases[] = {
      {0, n, 8, 1},
      {4050, 2048, 8, 1},  // the V-catchment: a few thousand cells wake no
                           // other thread
      {2 * n - 1, n, 8, 1},
      {2 * n, n, 8, 2},
      {5 * n + n / 2, n, 8, 5},
      {100 * n, n, 8, 8},
      {100 * n, n, 3, 3},
      {100 * n, n, 1, 1},
      {9, 0, 8, 8},  // no least share: every thread there is
  };
  for (const team_case& c : cases) {
    omp_set_num_threads(c.threads);
    EXPECT_EQ(team_size(c.work, c.per_thread), c.team)
        << c.work << " items, " << c.per_thread << " a thread, " << c.threads << " threads";
  }
}

// Each kind of loop is given threads by its grain: the per-cell kernels a thread for every 2,048
// cells, the streaming loops every thread once each has 65,536 cells, else one, so that on
// 62,500 cells (and on 250,000, three threads' worth) a copy runs on one thread while the
// kernels take eight. With the tests' small shares (16 cells a thread) the streaming loops' grain
// shrinks in proportion (512 cells), so small grids still spread them over many threads.
TEST(TeamSize, EachKindOfLoopTakesThreadsByItsGrain) {
  torva_test::process_state_guard process_state;  // the thread count is given back
  const long long saved = process_info.cells_per_thread;
  omp_set_num_threads(8);
  struct grain_case {
    long long share;  // the process context's least share
    long work;
    int kernel;  // team_size
    int stream;  // stream_team_size
  };
  const grain_case cases[] = {
      {2048, 4050, 1, 1},   {2048, 62500, 8, 1},  {2048, 131071, 8, 1}, {2048, 131072, 8, 1},
      {2048, 250000, 8, 1}, {2048, 524287, 8, 1}, {2048, 524288, 8, 8}, {2048, 4000000, 8, 8},
      {16, 400, 8, 1},      {16, 1024, 8, 2},     {16, 62500, 8, 8},    {1, 40, 8, 1},
      {1, 64, 8, 2},        {4096, 262144, 8, 2},
  };
  for (const grain_case& c : cases) {
    process_info.cells_per_thread = c.share;
    EXPECT_EQ(team_size(c.work), c.kernel) << c.work << " cells, share " << c.share;
    EXPECT_EQ(stream_team_size(c.work), c.stream) << c.work << " cells, share " << c.share;
  }
  // Never more threads than the loops have.
  process_info.cells_per_thread = 2048;
  omp_set_num_threads(3);
  EXPECT_EQ(stream_team_size(100000000), 3);
  EXPECT_EQ(stream_team_size(3 * 65536), 3);
  EXPECT_EQ(stream_team_size(3 * 65536 - 1), 1);
  process_info.cells_per_thread = saved;
}

// The runtime ends the threads a team leaves out of the team before it and starts them again for
// the next larger team, so the loops of a step over a grid (the per-cell loops, the costly
// kernels, the streaming loops, the sediment's flux rows of several values a cell) take either
// one thread or the one team of the grid's per-cell loops: never two sizes above one. Checked
// on grids of every size up to 4 million cells and at each grain's limits, on 2 to 8 threads.
TEST(TeamSize, TheLoopsOfAStepOverAGridTakeOneThreadOrTheGridsTeam) {
  torva_test::process_state_guard process_state;  // the thread count is given back
  const long long saved = process_info.cells_per_thread;
  process_info.cells_per_thread = parallel_cells_per_thread;
  const long grains[] = {explicit_faces_grain,
                         explicit_update_grain,
                         ade_rows_grain,
                         ade_sweep_grain,
                         ade_update_grain,
                         sediment_detach_grain,
                         parallel_stream_cells_per_thread};
  std::vector<long> grids;
  for (double n = 1.0; n <= 4.0e6; n = n * 1.07 + 1.0) grids.push_back(static_cast<long>(n));
  for (long grain : grains)
    for (long k = 1; k <= 9; ++k)
      for (long d = -1; d <= 1; ++d) grids.push_back(k * grain + d);
  for (long k = 1; k <= 9; ++k)
    for (long d = -1; d <= 1; ++d) grids.push_back(k * parallel_cells_per_thread + d);
  int checked = 0, shared = 0;
  for (int threads : {2, 3, 5, 8}) {
    omp_set_num_threads(threads);
    for (long n : grids) {
      const int grid = team_size(n);
      std::vector<int> teams = {stream_team_size(n),
                                kernel_team_size(4 * n, parallel_stream_cells_per_thread)};
      for (long grain : grains) teams.push_back(kernel_team_size(n, grain));
      for (int team : teams) {
        EXPECT_TRUE(team == 1 || team == grid)
            << n << " cells on " << threads << " threads: a team of " << team
            << " beside the grid's team of " << grid;
        ++checked;
        if (team > 1) ++shared;
      }
    }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(shared, 100);  // the rule was put to teams of more than one thread
  // The sediment's water pass (150 ns a cell) takes the grid's team on a mid-sized grid, not
  // every thread: 10,000 cells give the per-cell loops 4 of 8 threads.
  omp_set_num_threads(8);
  EXPECT_EQ(team_size(10000), 4);
  EXPECT_EQ(kernel_team_size(10000, sediment_detach_grain), 4);
  process_info.cells_per_thread = saved;
}

// The costly per-cell loops of the overland water and the overland sediment take a grain from
// their cost a cell: 100 us of one thread's work at each meeting of the team. They run on every
// thread once each has a grain, else on one (a smaller team would end threads the next team
// starts again): on 62,500 cells the explicit face pass (4.4 ns a cell, 275 us) and the row-by-row
// "ade" sub-step (11 ns, three meetings) run on one thread, where the fixed 2,048 cells a thread
// woke eight; on 250,000 the face pass takes eight. With the tests' small share every such loop
// keeps the teams of team_size, so a small grid is shared among every thread.
TEST(TeamSize, CostlyLoopsTakeAThreadForEveryHundredMicrosecondsOfWork) {
  torva_test::process_state_guard process_state;  // the thread count is given back
  const long long saved = process_info.cells_per_thread;
  omp_set_num_threads(8);
  // The grains written out: 100,000 ns x meetings / ns a cell.
  EXPECT_EQ(grain_of_cost(4.4), 22727);
  EXPECT_EQ(grain_of_cost(11.0, 3), 27272);
  EXPECT_EQ(grain_of_cost(150.0), 666);
  EXPECT_EQ(grain_of_cost(1e9), 1);  // a loop dearer than the least work: a thread a cell
  struct cost_case {
    long long share;  // the process context's least share
    long work;
    long grain;
    int team;
  };
  const cost_case cases[] = {
      {2048, 4050, explicit_faces_grain, 1},      // the V-catchment
      {2048, 45454, explicit_faces_grain, 1},     // two threads' worth: not eight
      {2048, 62500, explicit_faces_grain, 1},     // event_step_bench's smallest grid
      {2048, 62500, explicit_update_grain, 1},    // 44 us of work: no thread is woken
      {2048, 62500, ade_rows_grain, 1},           // three meetings a sub-step
      {2048, 181815, explicit_faces_grain, 1},    // just under eight threads' worth
      {2048, 181816, explicit_faces_grain, 8},    // eight threads' worth
      {2048, 250000, explicit_faces_grain, 8},    // 1.1 ms of work
      {2048, 250000, explicit_update_grain, 1},   // 175 us: under eight threads' worth
      {2048, 1000000, explicit_update_grain, 1},  // 700 us: seven threads' worth
      {2048, 1200000, explicit_update_grain, 8},  // 840 us
      {2048, 62500, sediment_detach_grain, 8},    // 150 ns a cell
      {16, 400, explicit_faces_grain, 8},         // the tests' share: every thread
      {16, 40, ade_rows_grain, 2},
      {16, 20, explicit_update_grain, 1},
  };
  for (const cost_case& c : cases) {
    process_info.cells_per_thread = c.share;
    EXPECT_EQ(kernel_team_size(c.work, c.grain), c.team)
        << c.work << " cells, grain " << c.grain << ", share " << c.share;
  }
  // Never more threads than the loops have; on three, every thread once each has a grain.
  process_info.cells_per_thread = 2048;
  omp_set_num_threads(3);
  EXPECT_EQ(kernel_team_size(100000000, explicit_faces_grain), 3);
  EXPECT_EQ(kernel_team_size(3 * explicit_faces_grain, explicit_faces_grain), 3);
  EXPECT_EQ(kernel_team_size(3 * explicit_faces_grain - 1, explicit_faces_grain), 1);
  process_info.cells_per_thread = saved;
}

TEST(TeamSize, TheShareOfCellsATeamGivesEachThreadComesFromTheEnvironment) {
  torva_test::process_state_guard process_state;  // the thread count is given back
  const long long saved = process_info.cells_per_thread;
  omp_set_num_threads(8);
  struct share_case {
    const char* value;  // TORVA_CELLS_PER_THREAD
    bool taken;
    long long share;  // the share in force after it
  };
  const share_case cases[] = {
      {"16", true, 16},
      {"1", true, 1},
      {"1000000000", true, 1000000000},
      {"0", false, 2048},
      {"-16", false, 2048},
      {"16 cells", false, 2048},
      {"", false, 2048},
      {"1000000001", false, 2048},
      {"99999999999999999999", false, 2048},
  };
  for (const share_case& c : cases) {
    process_info.cells_per_thread = 2048;
    setenv("TORVA_CELLS_PER_THREAD", c.value, 1);
    std::string message;
    EXPECT_EQ(cells_per_thread_from_environment(process_info, message), c.taken) << c.value;
    EXPECT_EQ(message.empty(), c.taken) << c.value << ": " << message;
    EXPECT_EQ(process_info.cells_per_thread, c.share) << c.value;
  }
  unsetenv("TORVA_CELLS_PER_THREAD");
  // Small shares spread even a small grid over every thread; the default keeps it on one.
  process_info.cells_per_thread = 16;
  EXPECT_EQ(team_size(4050), 8);
  EXPECT_EQ(team_size(40), 2);
  process_info.cells_per_thread = 2048;
  EXPECT_EQ(team_size(4050), 1);
  process_info.cells_per_thread = saved;
}

// Values whose sum depends on the order of the additions: magnitudes from 2^-20 to 2^19.
double value_of(int cell) {
  return std::ldexp(1.0 + 0.37 * std::sin(cell), cell % 40 - 20);
}

// The sum written out: each block of x[1..cells] summed in cell order, the block sums added in
// block order.
double sum_written_out(const std::vector<double>& x, int cells, int block) {
  double sum = 0.0;
  for (int first = 1; first <= cells; first += block) {
    double part = 0.0;
    for (int c = first; c <= std::min(cells, first + block - 1); ++c) part += x[c];
    sum += part;
  }
  return sum;
}

TEST(BlockOrderedSum, SameBitsOnAnyTeamAndAFoldThatStops) {
  torva_test::process_state_guard process_state;
  // Blocks of 3 cells, over more than one pass of blocks (the parts of a pass are held at once).
  constexpr int block = 3;
  const int cells = block * block_sum_pass_blocks * 2 + 5;
  std::vector<double> x(cells + 1);
  for (int c = 1; c <= cells; ++c) x[c] = value_of(c);
  const double expected = sum_written_out(x, cells, block);
  double in_cell_order = 0.0;
  for (int c = 1; c <= cells; ++c) in_cell_order += x[c];
  ASSERT_NE(expected, in_cell_order);  // the values do tell the orders apart

  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    omp_set_num_threads(threads);
    std::atomic<int> team{0};
    const double sum = block_ordered_sum<block, double>(
        cells, 0.0,
        [&](int first, int last) {
          team = std::max(team.load(), omp_get_num_threads());
          double part = 0.0;
          for (int c = first; c <= last; ++c) part += x[c];
          return part;
        },
        [](double& total, double part) { total += part; });
    EXPECT_EQ(std::memcmp(&sum, &expected, sizeof sum), 0) << sum << " " << expected;
    EXPECT_EQ(team.load(), team_size(cells));

    // A fold that stops at the first block holding a cell past 5000: the blocks before it and
    // that block are taken, in order, and nothing after it.
    int taken = 0;
    int last_taken = 0;
    block_ordered_sum<block, int>(
        cells, 0, [](int first, int) { return first; },
        [&](int&, int first) {
          EXPECT_EQ(first, last_taken + (last_taken == 0 ? 1 : block));
          last_taken = first;
          ++taken;
          return first + block - 1 <= 5000;
        });
    EXPECT_EQ(taken, 5000 / block + 1);
  }

  // A grid of a few thousand cells sums on one thread whatever the thread count.
  omp_set_num_threads(8);
  int small_team = 0;
  block_ordered_sum<1024, int>(
      4050, 0,
      [&](int, int) {
#pragma omp critical
        small_team = std::max(small_team, omp_get_num_threads());
        return 0;
      },
      [](int&, int) {});
  EXPECT_EQ(small_team, 1);
}

// The kernel's ids of the threads of a team of `threads` threads.
std::set<long> team_thread_ids(int threads) {
  std::set<long> ids;
#pragma omp parallel num_threads(threads)
  {
    const long id = static_cast<long>(gettid());
#pragma omp critical
    ids.insert(id);
  }
  return ids;
}

// A sum over fewer blocks than the team (a grid of a few blocks under the small shares the tests
// give) keeps the whole team, its last threads idle: each block is still formed once, on one
// thread, and added in block order, and the team's threads are the same ones before and after
// the sum (a smaller team would have ended the threads it left out, and the next loop on the
// whole team would have started new ones). A sum of one block runs on the calling thread.
TEST(BlockOrderedSum, FewerBlocksThanTheTeamKeepTheThreadsOfTheTeam) {
  torva_test::process_state_guard process_state;
  const long long saved_share = process_info.cells_per_thread;
  const int saved_threads = omp_get_max_threads();
  process_info.cells_per_thread = 16;
  omp_set_num_threads(8);
  constexpr int block = 1024;
  const int cells = 3 * block + 5;  // four blocks, the last of five cells
  ASSERT_EQ(team_size(cells), 8);
  std::vector<double> x(cells + 1);
  for (int c = 1; c <= cells; ++c) x[c] = value_of(c);
  const double expected = sum_written_out(x, cells, block);

  const std::set<long> before = team_thread_ids(8);
  ASSERT_EQ(before.size(), 8u);
  std::vector<int> formed(4, 0);
  std::atomic<int> team{0};
  const double sum = block_ordered_sum<block, double>(
      cells, 0.0,
      [&](int first, int last) {
        team = std::max(team.load(), omp_get_num_threads());
        ++formed[(first - 1) / block];
        double part = 0.0;
        for (int c = first; c <= last; ++c) part += x[c];
        return part;
      },
      [](double& total, double part) { total += part; });
  EXPECT_EQ(std::memcmp(&sum, &expected, sizeof sum), 0) << sum << " " << expected;
  EXPECT_EQ(team.load(), 8);
  for (int b = 0; b < 4; ++b) EXPECT_EQ(formed[b], 1) << "block " << b;
  EXPECT_EQ(team_thread_ids(8), before) << "the sum ended threads that the next team started anew";

  int levels = -1, one_team = 0;
  block_ordered_sum<block, int>(
      block, 0,
      [&](int, int) {
        one_team = omp_get_num_threads();
        levels = omp_get_level();
        return 0;
      },
      [](int&, int) {});
  EXPECT_EQ(one_team, 1);
  EXPECT_EQ(levels, 0);
  omp_set_num_threads(saved_threads);
  process_info.cells_per_thread = saved_share;
}

// A team of one runs its body on the calling thread outside any region (no team is formed, so
// no thread meets another at its end); a larger team shares the range in contiguous shares; and
// inside an open region the body still gets a team of its own, not the enclosing one.
TEST(TeamRegions, ATeamOfOneRunsOutsideAnyRegionAndALargerTeamSharesTheRange) {
  constexpr int n = 30;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    std::vector<int> hits(n + 1, 0), level(n + 1, -1), thread(n + 1, -1);
    team_for(threads, 1, n, [&](int i) {
      ++hits[i];
      level[i] = omp_get_level();
      thread[i] = omp_get_thread_num();
    });
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(hits[i], 1) << "index " << i;
      EXPECT_EQ(level[i], threads == 1 ? 0 : 1) << "index " << i;
      // Equal contiguous shares in index order: thread t takes 1 + t*n/threads onwards.
      EXPECT_EQ(thread[i], (i - 1) * threads / n) << "index " << i;
    }

    // A region's body with a barrier and a single block: every thread calls it, the single
    // block runs once, and what one thread wrote before the barrier is seen by all after it.
    std::atomic<int> calls{0}, singles{0}, seen_after_barrier{0};
    std::vector<int> wrote(threads, 0);
    on_team(threads, [&] {
      ++calls;
      EXPECT_EQ(omp_get_level(), threads == 1 ? 0 : 1);
      wrote[omp_get_thread_num()] = 1;
#pragma omp barrier
      int all = 0;
      for (int w : wrote) all += w;
      if (all == threads) ++seen_after_barrier;
#pragma omp single
      ++singles;
    });
    EXPECT_EQ(calls.load(), threads);
    EXPECT_EQ(singles.load(), 1);
    EXPECT_EQ(seen_after_barrier.load(), threads);
  }

  // Inside an open region a team of one is a nested region of its own: each enclosing thread
  // runs the whole range once, as the only thread of its team.
  std::atomic<int> whole_ranges{0};
#pragma omp parallel num_threads(2)
  {
    int own_hits = 0;
    bool alone = true;
    team_for(1, 1, n, [&](int) {
      ++own_hits;
      alone =
          alone && omp_get_num_threads() == 1 && omp_get_thread_num() == 0 && omp_get_level() == 2;
    });
    if (own_hits == n && alone) ++whole_ranges;
  }
  EXPECT_EQ(whole_ranges.load(), 2);
}
}  // namespace
