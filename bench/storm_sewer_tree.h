// The generated storm-sewer tree of the pipe-network benchmark: a binary tree of superjunctions
// draining pairwise to a free outfall (junction j drains into junction j / 2, junction 1 into
// the outfall), every superlink of four circular 60 m pipes at slope 0.005 and Manning's n
// 0.013, every junction a manhole of 1 m2 under a grate that takes the rain of its own 30 m
// cell. Each superlink's pipes are sized for the rain of the junctions above it.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

inline constexpr double storm_pipe_length = 60.0;  // m
inline constexpr int storm_pipes_per_link = 4;
inline constexpr double storm_slope = 0.005;
inline constexpr double storm_cell_side = 30.0;  // m
inline constexpr double storm_rain_mm_per_h = 20.0;

// Junctions draining through junction j (itself included) of a tree of `junctions`.
inline int storm_subtree_size(int j, int junctions) {
  if (j > junctions) return 0;
  return 1 + storm_subtree_size(2 * j, junctions) + storm_subtree_size(2 * j + 1, junctions);
}

// Depth of junction j below the root (the root is at level 0).
inline int storm_level(int j) {
  int l = 0;
  while (j > 1) j /= 2, ++l;
  return l;
}

// The smallest of the usual pipe diameters whose full Manning capacity on the tree's slope is
// at least 1.25 times the rain `flow` (m3/s) it carries.
inline double storm_diameter(double flow) {
  const double sizes[] = {0.3, 0.375, 0.45, 0.525, 0.6, 0.75, 0.9, 1.05, 1.2, 1.35, 1.5, 1.8};
  for (double D : sizes) {
    const double area = 0.785398 * D * D;
    const double capacity = area * std::pow(0.25 * D, 2.0 / 3.0) * std::sqrt(storm_slope) / 0.013;
    if (capacity >= 1.25 * flow) return D;
  }
  return 1.8;
}

// The network file of a tree of `junctions` superjunctions (and the outfall, junction
// junctions + 1): superlink s joins junction s + 1 to (s + 1) / 2, superlink `junctions` joins
// junction 1 to the outfall. Junction j lies under the cell of row j, column 1.
inline std::string storm_sewer_tree(int junctions) {
  std::string t;
  char line[256];
  const int outfall = junctions + 1;
  const double fall = storm_pipes_per_link * storm_pipe_length * storm_slope;
  auto bottom = [&](int j) { return j == outfall ? 0.0 : fall * (storm_level(j) + 1); };
  auto upstream = [&](int s) { return s == junctions ? 1 : s + 1; };
  auto downstream = [&](int s) { return s == junctions ? outfall : (s + 1) / 2; };
  for (int s = 1; s <= junctions; ++s) {
    std::snprintf(line, sizeof line, "CONNECT %d %d %d\n", s, upstream(s), downstream(s));
    t += line;
  }
  for (int j = 1; j <= outfall; ++j) {
    if (j == outfall)
      std::snprintf(line, sizeof line, "SJUNC %d 3.0 0.0 0.0 888 %d 1 0 0\n", j, j);
    else
      std::snprintf(line, sizeof line, "SJUNC %d %.3f %.3f 1.0 1 %d 1 0.6 0.6\n", j,
                    bottom(j) + 3.0, bottom(j), j);
    t += line;
  }
  const double cell_rain =
      storm_rain_mm_per_h / 1000.0 / 3600.0 * storm_cell_side * storm_cell_side;
  for (int s = 1; s <= junctions; ++s) {
    const double top = bottom(upstream(s));
    const double D = storm_diameter(cell_rain * storm_subtree_size(upstream(s), junctions));
    std::snprintf(line, sizeof line, "SLINK %d %d\n", s, storm_pipes_per_link);
    t += line;
    for (int k = 1; k <= storm_pipes_per_link + 1; ++k) {
      const double z = top - storm_slope * storm_pipe_length * (k - 1);
      std::snprintf(line, sizeof line, "NODE %d %.4f %.4f 0 0 1 1 0 0\n", k, z + 3.0, z);
      t += line;
    }
    for (int k = 1; k <= storm_pipes_per_link; ++k) {
      std::snprintf(line, sizeof line, "PIPE %d 1 %.3f 0 %.4f 0.013 %.1f 0 0\n", k, D, storm_slope,
                    storm_pipe_length);
      t += line;
    }
  }
  return t;
}
