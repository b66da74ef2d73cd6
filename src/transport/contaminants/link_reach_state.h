// How far the overland cells' neighbours lie from them in the cells' numbering, per neighbour
// array, found once per run by the constituent transport (the connectivity is fixed for the
// run) and kept by its tables.
#pragma once

#include <algorithm>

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
