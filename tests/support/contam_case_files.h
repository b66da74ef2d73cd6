// Files the constituent whole-run cases write: a grid map of a value per cell, and the
// mapping-table file that carries the CONTAMINANT_TRANSPORT table of one tracer over one index
// map whose every cell is id 1.
#pragma once

#include <functional>
#include <string>

#include "support/test_support.h"

namespace torva_test {

// A grid of rows x cols cells of dx m with the value f(row, col) in each (rows and columns
// from 1).
inline std::string value_grid(int rows, int cols, double dx,
                              const std::function<double(int, int)>& f) {
  std::string text = grid_header(rows, cols, dx);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) text += (c > 1 ? " " : "") + number(f(r, c));
    text += "\n";
  }
  return text;
}

// The mapping-table file with the index map `index_map` (named "Soils") and the
// CONTAMINANT_TRANSPORT table of one constituent "tracer": its rain concentration, partition
// coefficient and the eight values of id 1 (dispersion m2/s, decay per day, exchange rate per
// day, land load, groundwater concentration, initial water concentration g/m3, soil partition
// coefficient, land concentration).
inline std::string one_tracer_table(const std::string& index_map, double precip_conc,
                                    double partition, const std::string& values) {
  std::string row = "     1 soil";
  row.resize(86, ' ');
  return "TORVA_INDEX_MAP_TABLES\nINDEX_MAP " + index_map +
         " \"Soils\"\n"
         "CONTAMINANT_TRANSPORT Soils\nNUM_CONTAM 1\n\"tracer\" \"Soils\" \"tracer.out\"\n"
         "PRECIP_CONC " +
         number(precip_conc) + "\nPARTITION " + number(partition) +
         "\nNUM_IDS 1\nID    DESCRIPTION                                  VALUES\n" + row + values +
         "\n";
}

}  // namespace torva_test
