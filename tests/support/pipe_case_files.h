// Files and a hand reference of the pipe network's tests: Manning's normal depth of a round
// pipe, and for the tile-drain whole-run cases a strip of three 50 m cells, ground at 20 m over
// an aquifer on a bottom at 0 m whose outer cells hold the water table, a tile drain under the
// middle cell, and the project that runs it.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace torva_test {

// Manning's normal depth (m) of a circular pipe of diameter D (m), roughness n and slope S
// carrying Q (m3/s), by bisection on the circular segment.
inline double manning_normal_depth(double D, double n, double S, double Q) {
  double lo = 0.0, hi = D;
  for (int i = 0; i < 200; ++i) {
    const double y = 0.5 * (lo + hi);
    const double theta = std::acos(1.0 - 2.0 * y / D);  // half the wetted angle
    const double A = 0.25 * D * D * (theta - std::sin(theta) * std::cos(theta));
    const double P = theta * D;
    const double q = A * std::pow(A / P, 2.0 / 3.0) * std::sqrt(S) / n;
    (q > Q ? hi : lo) = y;
  }
  return 0.5 * (lo + hi);
}

// The strip's maps in the current folder: mask, ground at 20 m, aquifer bottom at 0 m, the
// water table at `water_table` (the map's text for one cell, e.g. "10") on every cell, and the
// two outer cells holding their heads.
inline void write_tile_strip(const std::string& water_table) {
  const std::string header = grid_header(1, 3, 50.0);
  write_file("mask.asc", header + "1 1 1\n");
  write_file("elev.asc", header + "20 20 20\n");
  write_file("bottom.asc", header + "0 0 0\n");
  write_file("head.asc", header + water_table + " " + water_table + " " + water_table + "\n");
  write_file("bound.asc", header + "2 1 2\n");
}

// The grid-pipe file that lays superlink 1's one pipe wholly under the middle cell.
inline const char* const one_tile_under_the_middle_cell =
    "GRIDPIPEFILE\nPIPECELLS 1\nCELLIJ 1 2\nNUMPIPES 1\nSPIPE 1 1 1.0\n";

// The strip's project: the network in tiles.slk laid by tiles.gpi, `minutes` of steps of `step`
// seconds under 1 mm/h of rain for the first hour, records every `record_steps` steps, the
// aquifer of porosity `porosity` and 36 cm/h; summary tile_summary.out, the tiles' flows in
// tile_flow.out and the pipe heads in tile_head.out.
inline std::string tile_strip_project(double step, int minutes, int record_steps, double porosity) {
  char text[1024];
  std::snprintf(text, sizeof text,
                "TORVAPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\n"
                "SUMMARY tile_summary.out\nOUTLET_HYDRO outlet.out\nROWS 1\nCOLS 3\n"
                "GRIDSIZE 50.0\nSTART_DATE 2005 3 14\nSTART_TIME 6 00\nTIMESTEP %g\n"
                "TOT_TIME %d\nOUTROW 1\nOUTCOL 1\nOUTSLOPE 0.001\nHYD_FREQ %d\n"
                "MANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY 1.0\n"
                "RAIN_DURATION 60\nWATER_TABLE head.asc\nGW_SIMULATION\n"
                "AQUIFER_BOTTOM bottom.asc\nGW_BOUNDFILE bound.asc\nGW_UNIF_POROSITY %g\n"
                "GW_UNIF_HYCOND 36.0\nGW_LSOR_DIR 1\nGW_LSOR_CON 1e-10\n"
                "STORM_SEWER tiles.slk\nGRID_PIPE tiles.gpi\nPIPE_TILE tile_flow.out\n"
                "PIPE_HEAD tile_head.out\n",
                step, minutes, record_steps, porosity);
  return text;
}

}  // namespace torva_test
