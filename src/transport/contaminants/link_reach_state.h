// What the overland constituent passes find once per run about the cells' links (the
// connectivity is fixed for the run) and keep in the transport's tables: how far the neighbours
// lie from their cells in the numbering, the runs of cells whose neighbours lie at fixed offsets,
// how the face work array may repeat a ring of memory, and the sweep's per-block work arrays.
#pragma once

#include <algorithm>
#include <vector>

struct ov_link_reaches {
  // Per neighbour array, in the order above, below, left, right: the farthest a neighbour
  // numbered below its cell lies from it (behind) and one numbered above it (ahead), in cells.
  // In a grid numbered row by row, the cells above and to the left lie behind, the others
  // ahead.
  int behind[4] = {};
  int ahead[4] = {};
  // Whether the cells are numbered in rows: every cell's left neighbour is the cell before it or
  // none and its right neighbour the cell after it or none, both ways, the cells above numbered
  // below their cells and those below above them; and the most cells of one row's run of left
  // and right neighbours.
  bool rows = false;
  int longest_row = 0;
  bool found = false;
  int farthest() const {
    int r = 0;
    for (int a = 0; a < 4; ++a) r = std::max({r, behind[a], ahead[a]});
    return r;
  }
};

// How the passes' face work array may repeat a ring of memory. The passes sweep the cells in
// blocks, each thread of the team its own run of blocks, and are done with a block's faces a
// few blocks after making them; within a thread's run, away from its ends (whose faces the team
// reads after meeting), the blocks' faces can therefore share memory with those `period` blocks
// on, and the faces stay in cache instead of going to main memory and back on every pass. In
// sweep blocks; team 0: none.
struct ov_face_ring {
  int team = 0;    // the threads whose runs of blocks the zones follow
  int margin = 0;  // blocks of each run's ends that keep memory of their own
  int period = 0;  // blocks
};

// The cells of one directional pass in runs, in the cells' order, over which every cell's
// neighbour upstream (above or left) lies at one offset from it in the numbering, or is none, and
// so does its neighbour downstream, so that the passes read the neighbours' values at fixed
// offsets instead of looking each up. Runs break at every block of 1,024 cells; cells of runs too
// short to gain by it gather into runs whose neighbours are looked up
// (ov_link_looked_up).
struct ov_link_runs {
  std::vector<int> first;            // per run, its first cell; then the cell count + 1
  std::vector<int> up_at;            // per run: upstream neighbour - cell, 0 for none
  std::vector<int> down_at;          // per run: downstream neighbour - cell, 0 for none
  std::vector<int> block_first_run;  // per block of 1,024 cells: the run it starts
  // The cells without an upstream neighbour, in order, then the cell count + 1: where a row's
  // runs start, for the horizontal pass along the rows; and per block of the passes' sweep
  // (2,048 cells), the first of them at or after the block's first cell, then the last entry.
  std::vector<int> starts;
  std::vector<int> sweep_block_start;
};

// Work arrays of the passes' sweep, per block: the masses the cells left negative took, whether
// the row stage left one, where the rows' runs start. Sized by the first sweep and kept for the
// run, so that the time loop's sweeps take no memory.
struct ov_sweep_work {
  std::vector<double> parts;
  std::vector<unsigned char> row_negative;
  std::vector<int> row_starts;
};
