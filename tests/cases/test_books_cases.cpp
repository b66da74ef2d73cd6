// Whole runs by the real torva executable whose books and figures a user reads at the end: the
// rain above a canopy booked on its own and checked by hand; the transport's restored mass
// failing the constituent and nutrient books it is no input of; a long-term run that ends before
// its first storm; a long-term basin south of the equator and east of Greenwich; groundwater
// steps shorter than the clock can tell; and a channel whose routing crawls, named on the
// console. Each run is made on 1 and 8 threads with the same outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "support/case_checks.h"
#include "support/summary_reader.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::read_file;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace books_cases_tests {

// The project text with every line that starts with one of `cards` dropped.
std::string without_cards(const std::string& project, std::initializer_list<const char*> cards) {
  std::istringstream in(project);
  std::string line, kept;
  while (std::getline(in, line)) {
    bool drop = false;
    for (const char* card : cards)
      if (line.rfind(card, 0) == 0 &&
          (line.size() == std::string(card).size() || line[std::string(card).size()] == ' '))
        drop = true;
    if (!drop) kept += line + "\n";
  }
  return kept;
}

// A map of the grid of `mask` (its six header lines) with every cell at `value`, and the count
// of the mask's cells inside the watershed.
std::string uniform_map(const std::string& mask, const std::string& value, int* inside) {
  std::istringstream in(mask);
  std::string line, text;
  for (int k = 0; k < 6 && std::getline(in, line); ++k) text += line + "\n";
  *inside = 0;
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string cell, row;
    while (cells >> cell) {
      row += (row.empty() ? "" : " ") + value;
      if (cell != "0") ++*inside;
    }
    if (!row.empty()) text += row + "\n";
  }
  return text;
}

// The small example under a canopy of 1.5 mm holding a fifth of the rain beyond its room, in
// 40 mm/h for 20 minutes. The summary books the rain above the canopy as each cell's intensity x
// its area x time, worked here by hand: 40 mm/h x 1/3 h x 900 m2 per cell. Each cell's canopy
// fills its 1.5 mm and then takes a fifth of the rest: 1.5 + 0.2 x (13.333 - 1.5) mm; the ground
// gets the rest, and the surface book, whose rain is the rain above the canopy, closes.
TEST(BooksCases, TheSurfaceBookTakesTheRainAboveTheCanopy) {
  temp_dir dir;
  torva_test::copy_example("small");
  int cells = 0;
  write_file("cap.asc", uniform_map(read_file("small_mask.asc"), "1.5", &cells));
  write_file("coef.asc", uniform_map(read_file("small_mask.asc"), "0.2", &cells));
  ASSERT_GT(cells, 0);
  write_file("small.prj",
             without_cards(read_file("small.prj"), {"RAIN_INTENSITY", "RAIN_DURATION"}) +
                 "RAIN_INTENSITY 40.0\nRAIN_DURATION 20\nINTERCEPTION\nSTORAGE_CAPACITY "
                 "cap.asc\nINTERCEPTION_COEFF coef.asc\n");
  torva_test::run_at_compared_thread_counts("small.prj",
                                            [] { return read_file("small_summary.out"); });
  const std::string s = read_file("small_summary.out");
  const double area = 30.0 * 30.0 * cells;
  const double depth_mm = 40.0 * 20.0 / 60.0;
  const double gross = depth_mm / 1000.0 * area;
  const double held = (1.5 + 0.2 * (depth_mm - 1.5)) / 1000.0 * area;
  EXPECT_NEAR(summary_number(s, "Total rain above the canopy="), gross, 0.006) << s;
  EXPECT_NEAR(summary_number(s, "Total amount of interception="), held, 0.006);
  EXPECT_NEAR(summary_number(s, "Total amount of precip="), gross - held, 0.006);
  const torva_test::summary_balance b = torva_test::read_summary_balance(s);
  EXPECT_LT(std::fabs(b.run_surface_error), 1e-6);
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6);
}

// The overland constituent of the rain of 30 minutes, a step and a half of 1200 s (the second
// step takes the rain's last 600 s), carried at those steps over the small contaminant example,
// leaves cells negative, and the transport restores them: that mass is no input, so the overland
// and whole-system books of the constituents show it as their error, (in - out) / in with out
// holding the restored mass, and the run ends with 150 naming them. The nutrient example at steps
// of 900 s does the same to the nutrients' overland books.
TEST(BooksCases, MassRestoredToEmptiedCellsFailsTheBooksItIsNoInputOf) {
  const struct run_case {
    const char* example;
    const char* project;
    const char* summary;
    int timestep;
    const char* heading;  // of the overland block of the constituent whose books are read
    const char* input_line;
    const char* second_input_line;
    const char* warning;
  } cases[] = {
      {"small_contaminant", "contam.prj", "contam_summary.out", 1200,
       "Overland Constituent Transport Summary for Constituent     1", "Precipitation mass gain",
       "Uptake from soil",
       "Warning: the books of the overland constituent 1 are off by -1.6796 percent"},
      {"small_nutrient", "nutrient.prj", "nutrient_summary.out", 900,
       "Overland Constituent Transport Summary for Nitrate", "Precipitation mass gain",
       "Uptake from soil",
       "Warning: the books of the overland nutrient Nitrate (NO3-) are off by -7.1812 percent"},
  };
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.example);
    temp_dir dir;
    torva_test::copy_example(c.example);
    write_file(c.project, without_cards(read_file(c.project), {"TIMESTEP"}) + "TIMESTEP " +
                              std::to_string(c.timestep) + "\n");
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        c.project, [&] { return read_file(c.summary); }, 150);
    EXPECT_TRUE(contains(runs.run[0].out, c.warning)) << runs.run[0].out;
    const std::string s = read_file(c.summary);
    const std::string block = torva_test::summary_section(s, c.heading);
    ASSERT_FALSE(block.empty()) << s;
    const double in = torva_test::value_after(block, c.input_line) +
                      torva_test::value_after(block, c.second_input_line);
    const double restored = torva_test::value_after(block, "Mass restored to emptied cells");
    const double error = torva_test::value_after(block, "Contam mass balance error");
    // More than 1 % of what came in was restored, and it is the error (to the summary's 0.01 kg).
    EXPECT_GT(restored, 0.01 * in) << block;
    EXPECT_NEAR(error, -restored / in * 100.0, 0.006 / in * 100.0) << block;
  }
}

// The tracer of the contaminant example decays at no rate. At steps of 600 s the water step
// leaves some cells' depths below 0 (the water's books name it), and the decay, which works on
// the mean of a cell's depths, must not take such a depth: it would gather a negative decay, a
// source of 18 kg that let the infiltration take more than the plane held while the
// constituent's book still closed. The tracer's books hold: no decay, and what left (infiltration
// and outlet) is what the rain brought plus the mass restored to emptied cells, which is the
// book's error.
TEST(BooksCases, AConstituentThatDoesNotDecayBooksNoDecayWhenItsWaterRanBelowEmpty) {
  temp_dir dir;
  torva_test::copy_example("small_contaminant");
  write_file("contam.prj", without_cards(read_file("contam.prj"), {"TIMESTEP"}) + "TIMESTEP 600\n");
  torva_test::run_at_compared_thread_counts(
      "contam.prj", [] { return read_file("contam_summary.out"); }, 150);
  const std::string block =
      torva_test::summary_section(read_file("contam_summary.out"),
                                  "Overland Constituent Transport Summary for Constituent     1");
  ASSERT_FALSE(block.empty());
  const double in = torva_test::value_after(block, "Precipitation mass gain");
  const double left = torva_test::value_after(block, "Mass loss to infiltration") +
                      torva_test::value_after(block, "Outlet mass flux");
  const double restored = torva_test::value_after(block, "Mass restored to emptied cells");
  EXPECT_EQ(torva_test::value_after(block, "Mass decay loss on overland"), 0.0) << block;
  EXPECT_NEAR(left, in + restored, 0.02) << block;
  EXPECT_NEAR(torva_test::value_after(block, "Contam mass balance error"), -restored / in * 100.0,
              0.006 / in * 100.0)
      << block;
}

// The long-term example ended by END_TIME on 11 March at noon, before its first storm (12 March,
// 6:00): the summary says no event began and prints no event block (no event 0 dated in the
// year -4712, no soil water of 0 %), then the run's totals, whose books close.
TEST(BooksCases, ARunEndingBeforeItsFirstStormWritesNoEventBlock) {
  temp_dir dir;
  torva_test::copy_example("longterm");
  write_file("longterm.prj", read_file("longterm.prj") + "END_TIME 2005 3 11 12 0\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "longterm.prj", [] { return read_file("longterm_summary.out"); });
  const std::string s = read_file("longterm_summary.out");
  EXPECT_TRUE(contains(s, "No event began before the run ended: no event runoff summary.")) << s;
  EXPECT_FALSE(contains(s, "SUMMARY- EVENT"));
  EXPECT_FALSE(contains(s, "-4712"));
  EXPECT_FALSE(contains(s, "elapsed time when rain began"));
  EXPECT_FALSE(contains(runs.run[0].out, "finished event"));
  const torva_test::summary_balance b = torva_test::read_summary_balance(s);
  ASSERT_TRUE(b.has_totals) << s;
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6);
  EXPECT_GT(summary_number(s, "Initial volume in soil over simple soil depth"), 0.0);
}

// The long-term example ended by END_TIME on 13 March at midnight, inside its first storm's
// event: the step that reaches midnight is the run's last, and the event's summary ends then
// (Julian day 2453442.5), not a step of 10 s later.
TEST(BooksCases, EndTimeEndsTheRunAtTheStepThatReachesIt) {
  temp_dir dir;
  torva_test::copy_example("longterm");
  write_file("longterm.prj", read_file("longterm.prj") + "END_TIME 2005 3 13 0 0\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "longterm.prj", [] { return read_file("longterm_summary.out"); });
  const std::string& out = runs.run[0].out;
  EXPECT_TRUE(contains(out, "3/13/2005 00:00:00 Qout=")) << out;
  EXPECT_FALSE(contains(out, "3/13/2005 00:00:10")) << out;
  const std::string s = read_file("longterm_summary.out");
  const std::string label = "Event ended on strict Julian date:";
  const std::size_t at = s.rfind(label);
  ASSERT_NE(at, std::string::npos) << s;
  EXPECT_NEAR(std::stod(s.substr(at + label.size())), 2453442.5, 1e-8) << s;
}

// The long-term example moved to 34.5 degrees south and 150.2 degrees east of Greenwich runs
// through its first storm with its books closed; without LATITUDE (or LONGITUDE) it is refused,
// and so is the northern calendar of SEASONAL_RS south of the equator, naming both cards.
TEST(BooksCases, ALongTermRunTakesAnyPlaceOnEarthAndRefusesAMissingOne) {
  temp_dir dir;
  torva_test::copy_example("longterm");
  const std::string base = without_cards(read_file("longterm.prj"), {"LATITUDE", "LONGITUDE"});
  write_file("south.prj", base + "LATITUDE -34.5\nLONGITUDE -150.2\nEND_TIME 2005 3 13 0 0\n");
  torva_test::run_at_compared_thread_counts("south.prj",
                                            [] { return read_file("longterm_summary.out"); });
  const std::string s = read_file("longterm_summary.out");
  torva_test::expect_water_books_close(torva_test::read_summary_balance(s), true, s);

  const std::string missing =
      "Error: Latitude and longitude of basin centroid required for long-term simulations.";
  write_file("no_latitude.prj", base + "LONGITUDE 90.0\n");
  torva_test::expect_run_refused("no_latitude.prj", missing);
  write_file("no_longitude.prj", base + "LATITUDE -34.5\n");
  torva_test::expect_run_refused("no_longitude.prj", missing);
  write_file("seasonal.prj", base + "LATITUDE -34.5\nLONGITUDE -150.2\nSEASONAL_RS\n");
  torva_test::expect_run_refused(
      "seasonal.prj", "Error: SEASONAL_RS with LATITUDE -34.5 in the project file seasonal.prj");
}

// The groundwater strip case at steps of 600 s: a groundwater step of 0.01 s, the clock's
// tolerance, runs and its aquifer's books close; one of 0.004 s, which the clock cannot tell from
// the time before it, is refused naming the card and the value.
TEST(BooksCases, AGroundwaterStepShorterThanTheClockCanTellIsRefused) {
  temp_dir dir;
  torva_test::copy_folder_files(std::string(TORVA_SOURCE_DIR) + "/tests/cases/groundwater_strip");
  const std::string base = without_cards(read_file("groundwater.prj"),
                                         {"TIMESTEP", "TOT_TIME", "HYD_FREQ", "GW_TIMESTEP"}) +
                           "TIMESTEP 600\nTOT_TIME 120\nHYD_FREQ 60\n";
  write_file("shortest.prj", base + "GW_TIMESTEP 0.01\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "shortest.prj", [] { return read_file("gs_summary.out"); });
  EXPECT_FALSE(contains(runs.run[0].out, "Warning: the books")) << runs.run[0].out;
  const std::string s = read_file("gs_summary.out");
  EXPECT_EQ(torva_test::value_after(s, "Mass Balance error ="), 0.0) << s;
  write_file("shorter.prj", base + "GW_TIMESTEP 0.004\n");
  torva_test::expect_run_refused(
      "shorter.prj",
      "GW_TIMESTEP 0.004 is outside its range; it takes a number of at least 0.01 s.");
}

// The lake example with the bed of its second link's fourth node 101 m below the next (1.5 m
// for 102.6 m), in 150 mm/h: once the water reaches that node the routing takes sub-steps of a
// few hundredths of a second for more than a hundred steps in a row, and the console names the
// link and the node beside the drop that hold it back, once. The example as it is says nothing of
// it.
TEST(BooksCases, AChannelRoutingThatCrawlsNamesTheNodeHoldingItBack) {
  temp_dir dir;
  torva_test::copy_example("lake");
  const std::string plain = torva_test::run_with_threads("lake.prj", 1).out;
  EXPECT_FALSE(contains(plain, "Warning: the channel routing")) << plain;
  std::string chn = read_file("lake.chn");
  const std::string bed = "NODE 4\nELEV 102.60\n";
  const std::size_t at = chn.find(bed);
  ASSERT_NE(at, std::string::npos);
  chn.replace(at, bed.size(), "NODE 4\nELEV 1.5\n");
  write_file("lake.chn", chn);
  write_file("lake.prj", without_cards(read_file("lake.prj"), {"RAIN_INTENSITY", "TOT_TIME"}) +
                             "RAIN_INTENSITY 150.0\nTOT_TIME 34\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "lake.prj", [] { return read_file("lake_outlet.out"); });
  const std::string& out = runs.run[0].out;
  EXPECT_EQ(torva_test::occurrences(out, "Warning: the channel routing has taken sub-steps of"), 1)
      << out;
  // The node below the drop, or the one above it, which the steep face drains.
  EXPECT_TRUE(contains(out, "link 2 node 4 holds it back") ||
              contains(out, "link 2 node 3 holds it back"))
      << out;
}

}  // namespace books_cases_tests
