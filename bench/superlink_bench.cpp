// Benchmark of the implicit pipe-network solve on generated networks, on each of a list of
// thread counts.
//
// First the storm-sewer tree (storm_sewer_tree.h: 255 superjunctions draining pairwise to a
// free outfall, four circular 60 m pipes a superlink, every junction's grate taking 20 mm/h of
// rain from its own 30 m cell) is run from dry through four hours of 5 s steps; prints the time
// per step, and with --depths FILE writes every junction's depth every ten minutes of the first
// thread count's run (to compare the depths of two builds).
//
// Then the scaling table: a binary tree of junctions (junction j drains into junction j / 2;
// junction 1 drains into a free outfall), every superlink of five 60 m circular pipes, every
// superlink fed a tile inflow at its upstream junction. For each junction count the network is
// read from a generated file, warmed by a few steps (the team of threads by a fifth of a
// second of meetings first), then stepped K times; prints the junctions, the time per step, the
// speed-up over the first thread count, and the share the junction system (a sparse factoring
// reusing its ordering and pivots) takes of a step.
//
// Every run after the first of a network must end in the same bits (depths, heads and flows) as
// the first: "same" or "DIFFERENT" is followed by a hash of those bits, the same for two builds
// that compute the same bits.
//
// Measured on an AMD EPYC, default build: the storm-sewer tree stepped in 25.8 ms a step on one
// thread when each node's depth was bisected from its volume, and in 0.49 ms with Newton's
// method from the linear solve's depth (load average about 30; junction depths the same within
// 4e-9). bench/README.md holds the later figures on 1 and 8 threads.
//
// superlink_bench [--junctions 100,1000,...] [--steps K] [--threads 1,8] [--depths FILE]
//                 [--no-storm] [--no-scaling]
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_args.h"
#include "channel/channel_steps.h"
#include "channel/pipe/superlink_input.h"
#include "channel/pipe/superlink_solve.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/thread_waiting.h"
#include "framework/model_state.h"
#include "storm_sewer_tree.h"

namespace {

std::string tree_network(int junctions) {
  std::string t;
  char line[256];
  // Superlink s joins junction s + 1 to junction (s + 1) / 2; junction `junctions + 1` is the
  // outfall below junction 1, reached by superlink `junctions`.
  const int outfall = junctions + 1;
  for (int s = 1; s <= junctions; ++s) {
    const int us = s == junctions ? 1 : s + 1;
    const int ds = s == junctions ? outfall : (s + 1) / 2;
    std::snprintf(line, sizeof line, "CONNECT %d %d %d\n", s, us, ds);
    t += line;
  }
  // Depth in the tree sets each junction's bottom: 1.5 m of fall per level.
  for (int j = 1; j <= outfall; ++j) {
    const double bottom = j == outfall ? 0.0 : 2.0 + 1.5 * storm_level(j);
    std::snprintf(line, sizeof line, "SJUNC %d %.3f %.3f %.1f %d 1 1 0 0\n", j, bottom + 3.0,
                  bottom, j == outfall ? 0.0 : 1.0, j == outfall ? 888 : 0);
    t += line;
  }
  for (int s = 1; s <= junctions; ++s) {
    const int us = s == junctions ? 1 : s + 1;
    const int ds = s == junctions ? outfall : (s + 1) / 2;
    const double top = 2.0 + 1.5 * storm_level(us);
    const double bottom = ds == outfall ? 0.0 : 2.0 + 1.5 * storm_level(ds);
    std::snprintf(line, sizeof line, "SLINK %d 5\n", s);
    t += line;
    for (int k = 1; k <= 6; ++k) {
      const double z = top + (bottom - top) * (k - 1) / 5.0;
      std::snprintf(line, sizeof line, "NODE %d %.4f %.4f 0 0 1 1 0 0\n", k, z + 3.0, z);
      t += line;
    }
    const double slope = (top - bottom) / 300.0;
    for (int k = 1; k <= 5; ++k) {
      std::snprintf(line, sizeof line, "PIPE %d 1 0.6 0 %.6f 0.013 60 0 0\n", k, slope);
      t += line;
    }
  }
  return t;
}

// The network of `text` read into a fresh model state with the solve set up; null (message
// printed) when it cannot be.
std::unique_ptr<model_state> read_network(const std::string& text, int junctions) {
  const std::string name = "superlink_bench_network.slk";
  FILE* f = std::fopen(name.c_str(), "w");
  if (f == nullptr) return nullptr;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  auto ms = std::make_unique<model_state>();
  file_handle net, none;
  if (!file_handle_open(net, name.c_str(), "r")) return nullptr;
  const int result = read_superlink_file(*ms, net, none, 2 * junctions + 2);
  file_handle_close(net);
  std::remove(name.c_str());
  channel_state& ch = ms->channel;
  superlink_state& sl = ms->superlink;
  if (result != 0 || run_error.error_fatal ||
      !ch.superlink_tile_flow.allocate(sl.node_rows, ch.superlink_count) ||
      !superlink_solve_init(sl, ch)) {
    std::printf("%10d could not be set up\n", junctions);
    return nullptr;
  }
  return ms;
}

// The state a run ends in: every node's depth and every segment's flow, every junction's head.
std::vector<double> final_state(const model_state& ms) {
  const superlink_state& sl = ms.superlink;
  std::vector<double> v;
  for (int s = 1; s <= ms.channel.superlink_count; ++s)
    for (int i = 1; i <= sl.num_nodes[s] + 1; ++i) {
      v.push_back(sl.slink_node_depth[i][s]);
      if (i <= sl.num_nodes[s]) v.push_back(sl.Q[i][s]);
    }
  for (int j = 1; j <= ms.channel.superlink_junction_count; ++j) v.push_back(sl.sjunc_head[j]);
  return v;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Four hours of 5 s steps of rain on the storm-sewer tree at each thread count.
bool storm_tree(const std::vector<int>& threads, const char* depths_file) {
  const int junctions = 255;
  const double dt = 5.0;
  const int steps = 4 * 3600 / 5;
  const double cell_area = storm_cell_side * storm_cell_side;
  const double rain = storm_rain_mm_per_h / 1000.0 / 3600.0 * dt;  // m a step
  std::printf("storm-sewer tree: %d junctions, %d pipes, %d steps of %.0f s\n", junctions,
              junctions * storm_pipes_per_link, steps, dt);
  std::printf("%8s %14s %10s %12s %10s %18s\n", "threads", "ms per step", "speed-up", "outfall m3",
              "bits", "state hash");
  std::vector<double> first;
  double first_ms = 0.0;
  for (int t : threads) {
    omp_set_num_threads(t);
    warm_team(t);
    auto ms = read_network(storm_sewer_tree(junctions), junctions);
    if (!ms) return false;
    channel_state& ch = ms->channel;
    superlink_state& sl = ms->superlink;
    if (!ch.superlink_junc_gnum.allocate(ch.superlink_junction_count)) return false;
    for (int j = 1; j <= junctions; ++j) ch.superlink_junc_gnum[j] = j;
    std::vector<double> depth(junctions + 2, 0.0);
    superlink_surface surface;
    surface.ov_depth = depth.data();
    surface.cell_area = cell_area;
    FILE* out = depths_file != nullptr && first.empty() ? std::fopen(depths_file, "w") : nullptr;
    double spilled = 0.0, outflow = 0.0, solving = 0.0;
    for (int k = 1; k <= steps; ++k) {
      for (int j = 1; j <= junctions; ++j) depth[j] += rain;
      const auto t0 = std::chrono::steady_clock::now();
      if (superlink_solve(sl, ch, surface, dt, spilled) != 0) return false;
      solving += ms_since(t0);
      outflow += sl.call_outflow;
      if (out != nullptr && k % 120 == 0) {
        std::fprintf(out, "%d", k);
        for (int j = 1; j <= junctions; ++j)
          std::fprintf(out, " %.9g", sl.sjunc_head[j] - sl.junc_bottom[j]);
        std::fprintf(out, "\n");
      }
    }
    if (out != nullptr) std::fclose(out);
    const double per_step = solving / steps;
    const std::vector<double> state = final_state(*ms);
    if (first.empty()) {
      first = state;
      first_ms = per_step;
    }
    std::printf("%8d %14.4f %10.2f %12.3f %10s %18llx\n", t, per_step, first_ms / per_step, outflow,
                state == first ? "same" : "DIFFERENT", state_hash(state));
  }
  return true;
}

bool scaling(const std::vector<int>& sizes, const std::vector<int>& threads, int steps) {
  std::printf("tile-fed trees, %d steps of 30 s\n", steps);
  std::printf("%10s %8s %14s %10s %16s %10s %18s\n", "junctions", "threads", "ms per step",
              "speed-up", "LU ms per step", "bits", "state hash");
  for (int junctions : sizes) {
    std::vector<double> first;
    double first_ms = 0.0;
    for (int t : threads) {
      omp_set_num_threads(t);
      warm_team(t);
      auto ms = read_network(tree_network(junctions), junctions);
      if (!ms) return false;
      channel_state& ch = ms->channel;
      superlink_state& sl = ms->superlink;
      ch.superlink_leaky = 1;
      for (int s = 1; s <= ch.superlink_count; ++s) ch.superlink_tile_flow[1][s] = 0.002;
      double depth = 0.0;
      superlink_surface surface;
      surface.ov_depth = &depth;
      surface.cell_area = 900.0;
      double spilled = 0.0;
      for (int k = 0; k < 3; ++k) superlink_solve(sl, ch, surface, 30.0, spilled);
      const auto t0 = std::chrono::steady_clock::now();
      for (int k = 0; k < steps; ++k) superlink_solve(sl, ch, surface, 30.0, spilled);
      const double per_step = ms_since(t0) / steps;
      const std::vector<double> state = final_state(*ms);
      // The junction system alone: one factoring and solve of the last step's matrix.
      const int J = ch.superlink_junction_count;
      std::vector<double> b(J + 1, 1.0);
      const auto t1 = std::chrono::steady_clock::now();
      sl.junction_lu.factor(sl.jsys_value.data());
      sl.junction_lu.solve(b.data() + 1);
      const double lu = ms_since(t1);
      if (first.empty()) {
        first = state;
        first_ms = per_step;
      }
      std::printf("%10d %8d %14.3f %10.2f %16.3f %10s %18llx\n", J, t, per_step,
                  first_ms / per_step, lu, state == first ? "same" : "DIFFERENT",
                  state_hash(state));
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Threads wait at the ends of the loops as the program's own do.
  bound_thread_waiting(argv);
  std::vector<int> sizes = {100, 1000, 10000};
  std::vector<int> threads = {1, 8};
  int steps = 10;
  const char* depths_file = nullptr;
  bool storm = true, table = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--junctions") && i + 1 < argc) {
      sizes = parse_list(argv[++i]);
    } else if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) {
      threads = parse_list(argv[++i]);
    } else if (!std::strcmp(argv[i], "--steps") && i + 1 < argc) {
      steps = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--depths") && i + 1 < argc) {
      depths_file = argv[++i];
    } else if (!std::strcmp(argv[i], "--no-storm")) {
      storm = false;
    } else if (!std::strcmp(argv[i], "--no-scaling")) {
      table = false;
    } else {
      std::fprintf(stderr,
                   "usage: superlink_bench [--junctions 100,1000,...] [--steps K] "
                   "[--threads 1,8] [--depths FILE] [--no-storm] [--no-scaling]\n");
      return 2;
    }
  }
  print_machine();
  if (storm && !storm_tree(threads, depths_file)) return 1;
  if (table && !scaling(sizes, threads, steps)) return 1;
  return 0;
}
