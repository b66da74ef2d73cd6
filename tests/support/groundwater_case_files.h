// Reads what the groundwater whole-run cases look at after a run: the heads of the groundwater
// hotstart map the model writes at the end of the run.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace torva_test {

// The heads of the map "hotstart_file" in the run's folder, row by row after its six header
// lines; the test fails unless there is one head for each of the `cells` cells.
inline std::vector<double> hotstart_heads(std::size_t cells) {
  std::istringstream in(read_file("hotstart_file"));
  std::string line;
  for (int k = 0; k < 6; ++k) std::getline(in, line);
  std::vector<double> heads;
  double v = 0.0;
  while (in >> v) heads.push_back(v);
  EXPECT_EQ(heads.size(), cells);
  return heads;
}

}  // namespace torva_test
