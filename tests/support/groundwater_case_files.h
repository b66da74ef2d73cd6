// Files and checks of the groundwater whole-run cases: the lake example with its channel lake
// closed behind its culvert over an aquifer of two cells and the seepage that lake takes, the
// heads of the groundwater hotstart map the model writes at the end of the run, and the
// aquifer's own books in the summary.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "support/summary_reader.h"
#include "support/test_support.h"

namespace torva_test {

// The heads of the map "hotstart_file" in the run's folder, row by row after its six header
// lines; the test fails unless there is one head for each of the `cells` cells, and a missing
// or short map (a run that stopped) gives `cells` heads that are no number, so the checks that
// read them fail in turn rather than read past the end.
inline std::vector<double> hotstart_heads(std::size_t cells) {
  std::istringstream in(read_file("hotstart_file"));
  std::string line;
  for (int k = 0; k < 6; ++k) std::getline(in, line);
  std::vector<double> heads;
  double v = 0.0;
  while (in >> v) heads.push_back(v);
  EXPECT_EQ(heads.size(), cells);
  if (heads.size() != cells) heads.assign(cells, std::nan(""));
  return heads;
}

// A row of a WELL_TABLE: the well's id in columns 1-6, a description to column 86, then its mode
// and value.
inline std::string well_table_row(int id, int mode, double value) {
  char text[200];
  snprintf(text, sizeof text, "%6d %-79s %d %.10g 0\n", id, "well", mode, value);
  return text;
}

// Replaces the line of `text` that starts at the first `from` by `to`; the test fails when
// there is no `from`.
inline void replace_card_line(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, text.find('\n', at) - at, to);
}

// Copies the lake example (its watershed, the files `more` names) into the run's folder with
// the channel lake (row 4, column 6) closed behind its culvert, its inlet raised to 104.5 m, and
// returns its project with a trace of rain (the project needs some) over a run of 30 minutes.
inline std::string closed_lake_project(std::initializer_list<const char*> more) {
  const std::string example = std::string(TORVA_SOURCE_DIR) + "/examples/lake/";
  for (const char* name : {"lake.gst", "lake_mask.asc", "lake_elev.asc", "lake_hyd_locations.txt"})
    write_file(name, read_file(example + name));
  for (const char* name : more) write_file(name, read_file(example + name));
  std::string chn = read_file(example + "lake.chn");
  replace_card_line(chn, "UPINVERT 103.65", "UPINVERT 104.50");
  write_file("lake.chn", chn);
  std::string prj = read_file(example + "lake.prj");
  replace_card_line(prj, "RAIN_INTENSITY", "RAIN_INTENSITY     0.000001");
  replace_card_line(prj, "RAIN_DURATION", "RAIN_DURATION      30");
  replace_card_line(prj, "TOT_TIME", "TOT_TIME           30");
  return prj;
}

// A map of the lake watershed's 10 x 12 cells of 30 m, on its mask's grid: `lake_cell` at the
// lake's cell, `west` at its western neighbour, `elsewhere` in every other cell.
inline std::string lake_aquifer_map(double lake_cell, double west, double elsewhere) {
  std::string text = grid_header(10, 12, 1300.0, 1000.0, 2360.0, 2000.0);
  for (int r = 1; r <= 10; ++r) {
    for (int c = 1; c <= 12; ++c)
      text += number(r == 4 && c == 6 ? lake_cell : r == 4 && c == 5 ? west : elsewhere) + " ";
    text += "\n";
  }
  return text;
}

// Writes the aquifer of the lake's cell (its table at `lake_ground`) and its western neighbour
// (its head held at `held`), both over a bottom at `bottom`, K = 36 cm/h, every other cell
// outside it, and returns the cards that turn it on with the porosity `porosity`.
inline std::string lake_aquifer_cards(double lake_ground, double held, double bottom,
                                      double porosity) {
  write_file("gw_head.asc", lake_aquifer_map(lake_ground, held, 90.0));
  write_file("gw_bottom.asc", lake_aquifer_map(bottom, bottom, bottom));
  write_file("gw_bound.asc", lake_aquifer_map(1, 2, 0));
  return "WATER_TABLE gw_head.asc\nGW_SIMULATION\nAQUIFER_BOTTOM gw_bottom.asc\n"
         "GW_BOUNDFILE gw_bound.asc\nGW_UNIF_POROSITY " +
         number(porosity) + "\nGW_UNIF_HYCOND 36.0\nGW_LSOR_DIR 1\nGW_LSOR_CON 1e-10\n";
}

// The aquifer's own books in a summary: its storage change (GW volume end less start) is the
// water the sources put in plus what the held heads gave, less what it gave the surface (the
// value of the line `to_surface` when one is named), to the printed cent and `relative` of the
// end volume.
inline void expect_aquifer_books_close(const std::string& summary, double relative,
                                       const char* to_surface = nullptr) {
  const double start = summary_number(summary, "GW volume start =");
  const double end = summary_number(summary, "GW volume end =");
  const double inputs = summary_number(summary, "Total inputs to groundwater=");
  const double bounds = summary_number(summary, "Flux across head boundaries=");
  const double surface = to_surface != nullptr ? summary_number(summary, to_surface) : 0.0;
  EXPECT_NEAR(end - start, inputs + bounds - surface, 0.03 + relative * std::fabs(end)) << summary;
}

// The closed lake of closed_lake_project over the aquifer of lake_aquifer_cards after its half
// hour: the lake's cell, its table at its ground `lake_ground`, passes the lake what the held
// head `held` of its western neighbour gives it, by Darcy's law with the Dupuit assumption
// between the two cell centres, L = dx = 30 m apart, over the bottom `bottom`:
// Q = K (h1^2 - h2^2) / (2 L) x dx with K = 36 cm/h = 1e-4 m/s, h1 = held - bottom and
// h2 = lake_ground - bottom, for 1800 s. The summary books it as groundwater into the lake (to
// 1 %), the lake's volume grows by it, the held head gives it, nothing exfiltrates and the
// lake's books close.
inline void expect_lake_takes_the_table_seepage(const std::string& summary, double lake_ground,
                                                double held, double bottom) {
  const double k = 1e-4, dx = 30.0;
  const double h1 = held - bottom, h2 = lake_ground - bottom;
  const double by_darcy = k * (h1 * h1 - h2 * h2) / (2.0 * dx) * dx * 1800.0;
  const double lake_start = summary_number(summary, "Initial volume in perennial lakes");
  const double lake_end = summary_number(summary, "Final volume in perennial lakes");
  const double to_lake = summary_number(summary, "Total flux from gw to lakes=");
  EXPECT_NEAR(to_lake, by_darcy, 0.01 * by_darcy) << summary;
  EXPECT_NEAR(lake_end - lake_start, to_lake, 0.01) << summary;
  EXPECT_NEAR(summary_number(summary, "volume of gw to lakes:"), to_lake, 0.06);  // to 0.1 m3
  EXPECT_NEAR(summary_number(summary, "Perennial lake mass bal error m^3="), 0.0, 0.005);
  EXPECT_NEAR(summary_number(summary, "Flux across head boundaries="), to_lake, 0.01) << summary;
  EXPECT_NEAR(summary_number(summary, "Total amount of exfiltration="), 0.0, 0.005) << summary;
}

}  // namespace torva_test
