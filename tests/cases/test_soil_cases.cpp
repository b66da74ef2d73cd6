// The soil end to end, run by the real torva executable on small grids written by the tests: the
// soil layer's constituents decay for the run's time and no longer, a mixing depth that cannot
// hold them is refused or replaced with a warning naming it, and every soil without a moisture
// profile of its own (and a run without infiltration) writes the surface moisture it keeps to the
// soil-moisture series and hotstart map, and the Richards columns' root zones give the summary
// their water and a long-term run's soil account its start, and the top of the columns carries
// the soil's constituents. Every run is made on 1 and 8 threads,
// which must write the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/model_state.h"
#include "run/run_driver.h"
#include "support/case_checks.h"
#include "support/contam_case_files.h"
#include "support/summary_reader.h"
#include "support/table_fixtures.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::last_summary_number;
using torva_test::number;
using torva_test::read_file;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::value_grid;
using torva_test::write_file;

namespace soil_cases_tests {

// Runs soil.prj on 1 and 8 threads and returns the summary of the last run with `extra` output
// files appended, which must match too.
std::string run_both(const std::vector<std::string>& extra = {}, int status = 0) {
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "soil.prj",
      [&] {
        std::string all = read_file("soil_summary.out");
        for (const std::string& f : extra) all += "\n@@" + f + "\n" + read_file(f);
        return all;
      },
      status);
  return runs.outputs[1];
}

// --- Constituents in the soil's mixing layer -------------------------------------------------

// The mapping-table file: every cell id 1, and the CONTAMINANT_TRANSPORT table of one
// constituent whose id 1 row is `values` (dispersion m2/s, decay per day, exchange rate per day,
// land load, groundwater concentration, initial water concentration g/m3, soil partition
// coefficient, land concentration).
void write_contam_table(const std::string& values) {
  std::string row = "     1 soil";
  row.resize(86, ' ');
  write_file("soil_tables.cmt",
             "TORVA_INDEX_MAP_TABLES\nINDEX_MAP soil_ids.idx \"Soils\"\n"
             "CONTAMINANT_TRANSPORT Soils\nNUM_CONTAM 1\n\"tracer\" \"Soils\" \"tracer.out\"\n"
             "PRECIP_CONC 0\nPARTITION 0\nNUM_IDS 1\n"
             "ID    DESCRIPTION                                  VALUES\n" +
                 row + values + "\n");
}

// The Green and Ampt soil of every cell: Ks 0.05 cm/h, capillary head 16.7 cm, porosity 0.486,
// and, unless `moisture` is false, moisture 0.1458.
std::string green_ampt_cards(bool moisture = true) {
  const std::pair<const char*, double> maps[] = {
      {"CONDUCTIVITY", 0.05}, {"CAPILLARY", 16.7}, {"POROSITY", 0.486}, {"MOISTURE", 0.1458}};
  std::string cards = "GREEN_AMPT\n";
  for (const auto& [card, value] : maps) {
    if (!moisture && std::string(card) == "MOISTURE") continue;
    const std::string file = std::string("soil_") + card + ".asc";
    write_file(file, value_grid(3, 3, 10.0, [v = value](int, int) { return v; }));
    cards += std::string(card) + " " + file + "\n";
  }
  return cards;
}

// A dry 3 x 3 plane of 10 m cells falling to its south-west outlet under `rain` mm/h of clean
// rain for the whole run of `minutes` in steps of `step` s, over the soil of `soil_cards`, with
// the `extra` cards.
void write_plane(double step, double minutes, double rain, const std::string& soil_cards,
                 const std::string& extra) {
  const int n = 3;
  const double dx = 10.0;
  write_file("soil_mask.asc", value_grid(n, n, dx, [](int, int) { return 1.0; }));
  write_file("soil_elev.asc",
             value_grid(n, n, dx, [&](int r, int c) { return 10.0 - 0.01 * dx * (r + c); }));
  write_file("soil_ids.idx", value_grid(n, n, dx, [](int, int) { return 1.0; }));
  std::string t = "TORVAPROJECT\n";
  t += "WATERSHED_MASK soil_mask.asc\nELEVATION soil_elev.asc\n";
  t += "SUMMARY soil_summary.out\nOUTLET_HYDRO soil_outlet.out\n";
  t += "ROWS 3\nCOLS 3\nGRIDSIZE 10\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\n";
  t += "TIMESTEP " + number(step) + "\nTOT_TIME " + number(minutes) + "\n";
  t += "OUTROW 3\nOUTCOL 1\nOUTSLOPE 0.01\nHYD_FREQ 1\nMANNING_N 0.05\nOVERTYPE explicit\n";
  t += "PRECIP_UNIF\nRAIN_INTENSITY " + number(rain) + "\nRAIN_DURATION " + number(minutes) + "\n";
  write_file("soil.prj", t + soil_cards + extra);
}

// The plane under a trace of rain over the Green and Ampt soil, with the constituents on the
// plane and in the soil.
void write_soil_project(double step, double minutes, const std::string& extra) {
  write_plane(step, minutes, 0.000001, green_ampt_cards(),
              "MAPPING_TABLE soil_tables.cmt\nOV_CON_TRANS\nSOIL_CON_TRANS\n" + extra);
}

// The mixing layer (10 cm) starts with the tracer and nothing reaches or leaves it: no rain
// concentration, no exchange with the dry surface, no sorption (the whole mass dissolved).
// Decaying at 24 per day (1 per hour) for the 60 minutes of the run, it keeps M0 exp(-1) of its
// mass, whatever the step: exp(-1) = 0.36788, where one step's decay too many would leave
// exp(-61/60) = 0.36178 at steps of 60 s and exp(-65/60) = 0.33846 at 300 s.
TEST(SoilCases, TheSoilLayerDecaysForTheRunsTimeAtEveryStep) {
  for (const double step : {60.0, 300.0}) {
    SCOPED_TRACE(step);
    temp_dir dir;
    write_contam_table("0 24 0 1e8 0 0 0 0");
    write_soil_project(step, 60.0, "MIXING_LAYER_DEPTH 0.1\n");
    const std::string s = run_both();
    const double m0 = last_summary_number(s, "Initial Mass in Soil Column");
    // 1e8 g/kg x 1000 over 9 cells of 10 cm x 100 m2 of solids at 2650 kg/m3 (porosity 0.486).
    EXPECT_NEAR(m0, 9 * 1e8 / 1000.0 * 0.1 * 100.0 * 2650.0 * (1.0 - 0.486) / 1000.0, 0.01) << s;
    const double left = m0 * std::exp(-1.0);
    EXPECT_NEAR(last_summary_number(s, "Final Mass in Soil Column"), left, 1e-8 * m0) << s;
    EXPECT_NEAR(last_summary_number(s, "Soil decay mass"), m0 - left, 1e-8 * m0) << s;
  }
}

// A mixing depth the soil's constituents cannot be carried in: not a number stops the run at
// start-up naming the card and the value; not above 0 takes the top-layer depth (or the soil
// moisture depth, 0.4 m unless given) with one warning naming the value and what took its place,
// and the layer then holds the mass of that depth.
TEST(SoilCases, AMixingDepthNotAboveZeroIsReplacedWithAWarningAndNotANumberStopsTheRun) {
  struct row {
    const char* name;
    const char* cards;
    const char* message;  // expected on the console and in the summary
    double depth;         // m: the mixing layer the run carries; 0 when it stops
  };
  const row rows[] = {
      // No number at all is refused by the card reader, before the constituent set-up.
      {"not a number", "MIXING_LAYER_DEPTH nan\nTOP_LAYER_DEPTH 0.1\n",
       "MIXING_LAYER_DEPTH \"nan\" is not a number; it takes a number above 0 m and at most 100 "
       "m.\n",
       0.0},
      {"negative", "MIXING_LAYER_DEPTH -0.05\nTOP_LAYER_DEPTH 0.2\n",
       "Warning: MIXING_LAYER_DEPTH -0.05 m is not above 0: the constituents' mixing layer takes "
       "the TOP_LAYER_DEPTH of 0.2 m instead.\n",
       0.2},
      {"zero", "MIXING_LAYER_DEPTH 0\nSOIL_MOIST_DEPTH 0.3\n",
       "Warning: MIXING_LAYER_DEPTH 0 m is not above 0: the constituents' mixing layer takes the "
       "SOIL_MOIST_DEPTH of 0.3 m instead.\n",
       0.3},
      // The soil moisture depth is 0.4 m unless given.
      {"nothing else given", "MIXING_LAYER_DEPTH -1\n",
       "Warning: MIXING_LAYER_DEPTH -1 m is not above 0: the constituents' mixing layer takes the "
       "SOIL_MOIST_DEPTH of 0.4 m instead.\n",
       0.4},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    write_contam_table("0 0 0 1e8 0 0 0 0");
    write_soil_project(60.0, 2.0, r.cards);
    if (r.depth == 0.0) {
      // Refused as the project is read: the thread card at its end is never reached.
      const torva_test::command_result run =
          torva_test::run_command(torva_test::torva_exe(), {"soil.prj"});
      EXPECT_NE(run.status, 0);
      EXPECT_TRUE(contains(run.out, r.message)) << run.out;
      EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
      continue;
    }
    const std::string s = run_both();
    EXPECT_TRUE(contains(s, r.message)) << s;
    // Said once.
    EXPECT_EQ(s.find("Warning: MIXING_LAYER_DEPTH"), s.rfind("Warning: MIXING_LAYER_DEPTH"));
    EXPECT_NEAR(last_summary_number(s, "Initial Mass in Soil Column"),
                9 * 1e8 / 1000.0 * r.depth * 100.0 * 2650.0 * (1.0 - 0.486) / 1000.0, 0.01)
        << s;
  }
}

// --- The surface soil moisture at listed cells and in the hotstart map -----------------------

// The numbers of a text, lines holding a ':' (a grid's header) skipped.
std::vector<double> numbers_of(const std::string& text) {
  std::vector<double> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find(':') != std::string::npos) continue;
    std::istringstream fields(line);
    double v = 0.0;
    while (fields >> v) values.push_back(v);
  }
  return values;
}

// The soil moisture locations (1, 1), (2, 3) and (3, 2) of the 3 x 3 plane, its series file and
// the hotstart map written at the end.
const int where[3][2] = {{1, 1}, {2, 3}, {3, 2}};
const std::string moisture_cards =
    "IN_THETA_LOCATION soil_where.txt\nOUT_THETA_LOCATION soil_theta.out\n"
    "WRITE_SM_HOTSTART soil_sm_end.asc\n";
void write_locations() {
  write_file("soil_where.txt", "3\n1 1\n2 3\n3 2\n");
}

// The single-layer Green and Ampt soil keeps the moisture it starts with (a different value in
// every cell, 0.11 to 0.19 by rows), whatever the rain: every row of the series and the hotstart
// map hold each cell's own. So does a run without infiltration with a MOISTURE map; without one
// its soil holds no water. A second run that starts from the hotstart map writes the same map.
TEST(SoilCases, SoilsWithoutAProfileWriteTheMoistureTheyKeep) {
  const auto start = [](int r, int c) { return 0.10 + 0.01 * (3 * (r - 1) + c); };
  struct kind {
    const char* name;
    bool green_ampt;
    bool moisture_map;
  };
  const kind kinds[] = {
      {"single-layer Green and Ampt", true, true},
      {"no infiltration, a moisture map", false, true},
      {"no infiltration, no moisture map", false, false},
  };
  for (const kind& k : kinds) {
    SCOPED_TRACE(k.name);
    temp_dir dir;
    write_locations();
    write_file("soil_start.asc", value_grid(3, 3, 10.0, start));
    std::string soil = k.green_ampt ? green_ampt_cards(false) : "";
    if (k.moisture_map) soil += "MOISTURE soil_start.asc\n";
    write_plane(60.0, 30.0, 20.0, soil, moisture_cards);
    const std::string out = run_both({"soil_theta.out", "soil_sm_end.asc"});
    const auto expected = [&](int r, int c) { return k.moisture_map ? start(r, c) : 0.0; };

    const std::vector<std::vector<double>> rows =
        torva_test::number_rows(read_file("soil_theta.out"));
    ASSERT_GE(rows.size(), 30u) << out;
    for (const std::vector<double>& row : rows) {
      ASSERT_EQ(row.size(), 4u);
      for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(row[i + 1], expected(where[i][0], where[i][1]), 1e-6) << row[0];
    }
    const std::vector<double> map = numbers_of(read_file("soil_sm_end.asc"));
    ASSERT_EQ(map.size(), 9u) << read_file("soil_sm_end.asc");
    for (int r = 1; r <= 3; ++r)
      for (int c = 1; c <= 3; ++c) EXPECT_NEAR(map[3 * (r - 1) + c - 1], expected(r, c), 1e-6);
    if (k.green_ampt) {
      // The Green and Ampt soil took in the rain it could.
      EXPECT_GT(torva_test::read_summary_balance(out).run_infiltration, 1.0) << out;
      // Started from the hotstart map instead of the moisture map, the next run keeps it.
      const std::string first = read_file("soil_sm_end.asc");
      write_file("soil_start.asc", value_grid(3, 3, 10.0, [](int, int) { return 0.3; }));
      std::string project = read_file("soil.prj");
      const std::string write = "WRITE_SM_HOTSTART soil_sm_end.asc\n";
      project.replace(project.find(write), write.size(),
                      "READ_SM_HOTSTART soil_sm_end.asc\nWRITE_SM_HOTSTART soil_sm_again.asc\n");
      write_file("soil.prj", project);
      run_both({"soil_sm_again.asc"});
      EXPECT_EQ(read_file("soil_sm_again.asc"), first);
    }
  }
}

// The layered soil of an event (layer 1 of 10 cm at 0.20 with porosity 0.45 over layer 2 of 20
// cm) takes in the whole of a 10 mm/h rain (its conductivity is 10 cm/h): the rain fills layer
// 1's deficit from the top, so its moisture after t minutes is 0.20 + (t / 60) cm / 10 cm, 0.30
// after the hour, at every listed cell and in the hotstart map.
TEST(SoilCases, TheLayeredSoilOfAnEventWritesItsLayerOneWithTheWaterItTookIn) {
  temp_dir dir;
  write_locations();
  write_file("soil_type.asc", value_grid(3, 3, 10.0, [](int, int) { return 4.0; }));
  // Ks (cm/h), pore index, capillary head (cm), porosity, field capacity, wilting point,
  // residual and initial contents, thickness (cm).
  write_file("soil_layers.txt",
             "1\n0\n4 layered loam\n10 0.22 10 0.45 0.3 0.1 0.03 0.20 10\n"
             "10 0.22 10 0.40 0.3 0.1 0.03 0.15 20\n10 0.22 10 0.40 0.3 0.1 0.03 0.15\n");
  write_plane(
      60.0, 60.0, 10.0,
      "INF_LAYERED_SOIL\nSOIL_TYPE_MAP soil_type.asc\nSOIL_LAYER_INPUT_FILE soil_layers.txt\n",
      moisture_cards);
  const std::string out = run_both({"soil_theta.out", "soil_sm_end.asc"});
  // All the rain went in: 1 cm over the 9 cells of 100 m2.
  const torva_test::summary_balance b = torva_test::read_summary_balance(out);
  EXPECT_NEAR(b.run_infiltration, 9.0, 1e-6) << out;
  const std::vector<std::vector<double>> rows =
      torva_test::number_rows(read_file("soil_theta.out"));
  ASSERT_GE(rows.size(), 59u) << out;
  for (const std::vector<double>& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    const double theta = 0.20 + row[0] / 60.0 / 10.0;
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(row[i], theta, 1e-6) << row[0];
  }
  EXPECT_NEAR(rows.back()[0], 60.0, 1e-6);
  const std::vector<double> map = numbers_of(read_file("soil_sm_end.asc"));
  ASSERT_EQ(map.size(), 9u);
  for (const double v : map) EXPECT_NEAR(v, 0.30, 1e-6);
}

// --- The root zone of the Richards columns at the start -------------------------------------

// Richards columns of soil type 3 under four cells of 100 m: layers of 10, 10 and 30 cm in nodes
// of 2 cm (Ks 20 cm/h, contents 0.05 to 0.45) starting at 0.30, 0.20 and 0.15; in a long-term
// run (`long_term`) under a day of hourly mild weather with one storm.
void write_richards_case(bool long_term) {
  const std::string header = torva_test::grid_header(2, 2, 100.0);
  write_file("r_mask.asc", header + "1 1\n1 1\n");
  write_file("r_elev.asc", header + "10.2 10.1\n10.1 10.0\n");
  write_file("r_soil.asc", header + "3 3\n3 3\n");
  write_file("r_albedo.asc", header + "0.2 0.2\n0.2 0.2\n");
  std::string table = long_term ? "1\n0\n3\n0 0 0 0\n" : "1\n0\n3\n";
  const std::pair<double, double> layers[] = {{0.30, 10.0}, {0.20, 10.0}, {0.15, 30.0}};
  for (const auto& [initial, thick] : layers)
    table += "20 0.45 0.05 " + number(initial) + " 0.10 0.25 " + number(thick) + " 0.5 20 2\n";
  write_file("r_table.txt", table);
  std::string p =
      "TORVAPROJECT\nWATERSHED_MASK r_mask.asc\nELEVATION r_elev.asc\nSUMMARY soil_summary.out\n"
      "OUTLET_HYDRO r_outlet.out\nROWS 2\nCOLS 2\nGRIDSIZE 100\nTIMESTEP 300\nOUTROW 2\n"
      "OUTCOL 2\nOUTSLOPE 0.001\nHYD_FREQ 60\nMANNING_N 0.05\nOVERTYPE explicit\n"
      "INF_RICHARDS\nRICHARDS_C_OPTION brooks\nSOIL_TYPE_MAP r_soil.asc\n"
      "SOIL_LAYER_INPUT_FILE r_table.txt\n";
  if (long_term) {
    std::string weather;
    for (int k = 0; k < 24; ++k)
      weather += "2005 3 1 " + std::to_string(k) + " 29.92 50 20 6 60 0.0 0.0\n";
    write_file("r_weather.txt", weather);
    write_file("r_rain.gag",
               "EVENT \"storm\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nRATES 2005 3 1 6 0 5.0\n"
               "RATES 2005 3 1 7 0 0.0\n");
    p += "PRECIP_FILE r_rain.gag\nRAIN_INV_DISTANCE\nLONG_TERM\nHMET_OBU r_weather.txt\n"
         "ALBEDO r_albedo.asc\nLATITUDE 40.0\nLONGITUDE 90.0\nGMT -6\nET_CALC_DEARDORFF\n";
  } else {
    p += "START_DATE 2005 3 14\nSTART_TIME 6 30\nTOT_TIME 60\nPRECIP_UNIF\n"
         "RAIN_INTENSITY 5\nRAIN_DURATION 60\n";
  }
  write_file("soil.prj", p);
}

// The summary gives the water of the columns' root zones at the start, the nodes of each cell's
// top layer (five nodes of 2 cm at 0.30: 3 cm) over four cells of 100 m: 1200 m3, before the
// water of the whole columns (nodes 1 to 25 of 26: 3 + 2 + 15 x 2 x 0.15 = 9.5 cm, 3800 m3).
TEST(SoilCases, TheSummaryGivesTheRootZonesWaterAtTheStart) {
  temp_dir dir;
  write_richards_case(false);
  const std::string s = run_both();
  const std::size_t root = s.find("Inital volume of water in root zone= 1200.000000 \n \n");
  const std::size_t column = s.find("Inital volume of water in soil column= 3800.000000 \n \n");
  ASSERT_NE(root, std::string::npos) << s;
  ASSERT_NE(column, std::string::npos) << s;
  EXPECT_LT(root, column);
}

// What the in-process long-term run's start left in the soil moisture each cell's account
// starts from.
std::vector<double> account_start;

// A long-term run over the columns starts each cell's soil account from the mean content of its
// root zone: 0.30, the content of the top layer's nodes (it was left at 0 before).
TEST(SoilCases, ALongTermRunStartsTheSoilAccountFromTheRootZone) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_richards_case(true);
  run_steps steps = default_run_steps();
  steps.contam_soil_layer_init = [](model_state& ms) {
    account_start.clear();
    const raw_array1d<double>& theta = ms.subsurface.theta_init;
    for (int c = 1; c <= ms.cell_count && c <= theta.count(); ++c)
      account_start.push_back(theta[c]);
    default_run_steps().contam_soil_layer_init(ms);
  };
  torva_test::stdout_capture capture;
  run_project("soil.prj", nullptr, steps);
  const std::string out = capture.stop();
  EXPECT_EQ(run_error.error_fatal, 0) << out;
  ASSERT_EQ(account_start.size(), 4u) << out;
  for (const double theta : account_start) EXPECT_NEAR(theta, 0.30, 1e-12);
}

// --- Constituents in the top of the Richards columns ----------------------------------------

// The Richards columns of the root-zone cases carry the soil's constituents in one layer, their
// top 10 cm (MIXING_LAYER_DEPTH): five nodes of 2 cm at 0.30 under a saturated content of 0.45.
// The layer starts with its load of 1e8 (g/kg x 1000) over solids of 10 cm x 1e4 m2 x (1 - 0.45)
// x 2650 kg/m3 in each of the four cells, and, without sorption, its whole mass is dissolved and
// decays at 24 per day: M0 exp(-1) is left after the hour, however the columns' water moves.
TEST(SoilCases, TheTopOfTheRichardsColumnsCarriesTheSoilsConstituents) {
  temp_dir dir;
  write_richards_case(false);
  write_contam_table("0 24 0 1e8 0 0 0 0");
  write_file("soil.prj", read_file("soil.prj") +
                             "MAPPING_TABLE soil_tables.cmt\nOV_CON_TRANS\nSOIL_CON_TRANS\n"
                             "MIXING_LAYER_DEPTH 0.1\n");
  write_file("soil_ids.idx", torva_test::grid_header(2, 2, 100.0) + "1 1\n1 1\n");
  const std::string s = run_both();
  const double m0 = 4 * 1e8 / 1000.0 * 0.1 * 1e4 * 2650.0 * (1.0 - 0.45) / 1000.0;  // kg
  EXPECT_NEAR(last_summary_number(s, "Initial Mass in Soil Column"), m0, 0.01) << s;
  EXPECT_NEAR(last_summary_number(s, "Final Mass in Soil Column"), m0 * std::exp(-1.0), 1e-8 * m0)
      << s;
  EXPECT_NEAR(last_summary_number(s, "Soil decay mass"), m0 * (1.0 - std::exp(-1.0)), 1e-8 * m0)
      << s;
}

// A tracer in the rain over the columns goes into the top layer with the water the columns take
// in and stays there (no water carries it further): the soil's books close, what infiltrated is
// what the layer gained, and the whole system keeps every gram (nothing leaves with the water
// the columns take in).
TEST(SoilCases, ATracerRainedOntoTheRichardsColumnsStaysInTheirTopLayer) {
  temp_dir dir;
  write_richards_case(false);
  write_contam_table("0 0 0 0 0 0 0 0");
  std::string tables = read_file("soil_tables.cmt");
  tables.replace(tables.find("PRECIP_CONC 0"), 13, "PRECIP_CONC 1e6");
  write_file("soil_tables.cmt", tables);
  write_file("soil.prj", read_file("soil.prj") +
                             "MAPPING_TABLE soil_tables.cmt\nOV_CON_TRANS\nSOIL_CON_TRANS\n"
                             "MIXING_LAYER_DEPTH 0.1\n");
  write_file("soil_ids.idx", torva_test::grid_header(2, 2, 100.0) + "1 1\n1 1\n");
  const std::string s = run_both();
  const double rain = last_summary_number(s, "Precipitation inputs");
  const double infiltrated = last_summary_number(s, "Mass added by infiltration");
  EXPECT_GT(infiltrated, 0.5 * rain) << s;
  EXPECT_NEAR(last_summary_number(s, "Final Mass in Soil Column"),
              last_summary_number(s, "Initial Mass in Soil Column") + infiltrated -
                  last_summary_number(s, "Uptake from soil"),
              1e-9 * rain)
      << s;
  EXPECT_NEAR(last_summary_number(s, "Total final Mass") +
                  last_summary_number(s, "Total mass out of system"),
              last_summary_number(s, "Total initial mass") + rain, 1e-9 * rain)
      << s;
  EXPECT_LT(last_summary_number(s, "Total mass out of system"), 0.5 * rain) << s;
}

// The number after the first line starting with `label` that follows `after` in the text.
double number_after(const std::string& text, const std::string& after, const std::string& label) {
  const std::size_t from = text.find(after);
  if (from == std::string::npos) return std::nan("");
  const std::size_t at = text.find("\n" + label, from);
  if (at == std::string::npos) return std::nan("");
  return summary_number(text.substr(at + 1), label);
}

// The nutrient pools in the top of the Richards columns: per cell 7 kg of nitrogen (2 of
// ammonium, 4 of nitrate, 1 of organic active nitrogen) and 1.5 kg of phosphorus, released into
// the water at 5 per day, which starts with 200 g/m3 of nitrate and takes 150 g/m3 from the
// rain; nothing transforms the species, so nitrogen and phosphorus keep their books, in = out +
// stored to 1e-9, with the pools' start as given by hand.
TEST(SoilCases, NutrientPoolsInTheTopOfTheRichardsColumnsKeepTheirBooks) {
  temp_dir dir;
  write_richards_case(false);
  const std::string ids = torva_test::grid_header(2, 2, 100.0) + "1 1\n1 1\n";
  write_file("soil_ids.idx", ids);
  write_file("soil_env.txt",
             "AQUATIC_ENV_NSM10\nOV_MAP soil_ids.idx\nNUM_IDS 1\nID heading\n1\nDEFAULT\n");
  auto table = [](const std::string& keyword, const std::string& values,
                  const std::string& precip = "") {
    return keyword + " Land\nNUM_IDS 1\n" + precip + torva_test::table_column_header +
           torva_test::table_row(1, values);
  };
  write_file("soil_tables.cmt", torva_test::table_file_magic + "INDEX_MAP soil_ids.idx Land\n" +
                                    table("NSM_N", "0 0 0 0", "PRECIP_CONC 0 150 0 0\n") +
                                    table("NSM_SOIL_N", "2 4 1 0 0") +
                                    table("NSM_SOIL_P", "0 1 0 0.5 0 0"));
  write_file("soil.prj", read_file("soil.prj") +
                             "MAPPING_TABLE soil_tables.cmt\nSOIL_CON_TRANS\nMIXING_LAYER_DEPTH "
                             "0.1\nNUTRIENTS\nAQ_ENV soil_env.txt\nWATER_TEMP 20\nCHAN_PH 7.5\n"
                             "OV_UPTAKE_RATE 5\nOV_INIT_NO3 200\nSOILS_NSM_N\nSOILS_NSM_P\n");
  const std::string s = run_both();
  const std::pair<const char*, double> elements[] = {{"Nutrient nitrogen books", 4 * 7.0},
                                                     {"Nutrient phosphorus books", 4 * 1.5}};
  for (const auto& [books, soil_init] : elements) {
    SCOPED_TRACE(books);
    EXPECT_NEAR(number_after(s, books, "Initial mass in soil pools"), soil_init, 1e-9) << s;
    const double in = number_after(s, books, "Initial mass in water") + soil_init +
                      number_after(s, books, "Precipitation mass gain") +
                      number_after(s, books, "Mass restored to emptied cells");
    EXPECT_NEAR(number_after(s, books, "Outlet mass flux") +
                    number_after(s, books, "Final mass in water") +
                    number_after(s, books, "Final mass in soil"),
                in, 1e-9 * in)
        << s;
  }
}

}  // namespace soil_cases_tests
