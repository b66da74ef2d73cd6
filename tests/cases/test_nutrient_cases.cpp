// The nutrient sub-model end to end, run by the real torva executable on a small ponded plane
// written by the tests: the species start in the water from cards, a mapping table and a map,
// the rain brings nitrogen species, the water infiltrates into a soil whose top layer holds
// nitrogen and phosphorus pools that release into the ponded water, and the species drain
// through the outlet. Nitrogen and phosphorus are conserved over water, soil and outlet; the
// outlet series, the maps and the inputs that stop the run are checked too. Every run is made on
// 1 and 8 threads, which must write the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "support/constituent_checks.h"
#include "support/summary_reader.h"
#include "support/table_fixtures.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::number;
using torva_test::number_after;
using torva_test::read_file;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace nutrient_cases_tests {

constexpr int rows = 3, cols = 4;
constexpr double dx = 10.0;
constexpr double head = 10.05;  // m: the ponded water's level at the start

double ground(int r, int c) {
  return 10.0 - 0.01 * dx * r - 0.001 * dx * c;
}

std::string grid(const std::function<double(int, int)>& f) {
  std::string text = torva_test::grid_header(rows, cols, dx);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) text += (c > 1 ? " " : "") + number(f(r, c));
    text += "\n";
  }
  return text;
}

std::string table(const std::string& keyword, const std::string& values,
                  const std::string& precip = "") {
  return torva_test::nutrient_table(keyword, "Land", values, precip);
}

// The aquatic environment file: one environment, every cell of the id map in it.
std::string aquatic_env(int map_id) {
  write_file("case_env.idx", grid([=](int, int) { return map_id; }));
  return torva_test::one_aquatic_env("case_env.idx");
}

// The plane of 3 x 4 cells of 10 m, falling 0.01 to the south and 0.001 to the east, ponded to
// 10.05 m (5 to 11 cm deep) under 20 mm/h of rain for the whole 30 minutes, on a Green and Ampt
// soil with a mixing layer of 10 cm, in steps of 5 s. NO3 starts at 200 g/m3 (card), NH4 and ON
// from the NSM_N table (50 and 100 g/m3, NO2 10), DP at 30 g/m3 from a map; the rain carries
// NO2 5, NO3 150 and NH4 40 g/m3. The soil's top layer holds, per cell, 2 kg of ammonium, 4 kg
// of nitrate and 1 kg of organic active nitrogen, 1 kg of solution phosphorus and 0.5 kg of
// organic active phosphorus, released at 5 per day. `extra` adds cards.
void write_case(const std::string& extra) {
  write_file("case_mask.asc", grid([](int, int) { return 1.0; }));
  write_file("case_elev.asc", grid(ground));
  write_file("case_soil.idx", grid([](int, int) { return 1.0; }));
  write_file("case_dp.asc", grid([](int, int) { return 30.0; }));
  write_file("case_env.txt", aquatic_env(1));
  write_file("case_tables.cmt", torva_test::table_file_magic + "INDEX_MAP case_soil.idx Land\n" +
                                    table("NSM_N", "10 250 50 100", "PRECIP_CONC 5 150 40 0\n") +
                                    table("NSM_SOIL_N", "2 4 1 0 0") +
                                    table("NSM_SOIL_P", "0 1 0 0.5 0 0"));
  const std::pair<const char*, double> soil[] = {
      {"CONDUCTIVITY", 0.05}, {"CAPILLARY", 16.7}, {"POROSITY", 0.486}, {"MOISTURE", 0.1458}};
  std::string t = "TORVAPROJECT\nWATERSHED_MASK case_mask.asc\nELEVATION case_elev.asc\n";
  t += "SUMMARY case_summary.out\nOUTLET_HYDRO case_outlet.out\n";
  t += "ROWS 3\nCOLS 4\nGRIDSIZE 10\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\n";
  t += "TIMESTEP 5\nTOT_TIME 30\nOUTROW 3\nOUTCOL 1\nOUTSLOPE 0.01\n";
  t += "HYD_FREQ 1\nMANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\n";
  t += "RAIN_INTENSITY 20\nRAIN_DURATION 30\nINIT_ELEV_HEAD " + number(head) + "\nGREEN_AMPT\n";
  for (const auto& [card, value] : soil) {
    const std::string file = std::string("case_") + card + ".asc";
    write_file(file, grid([v = value](int, int) { return v; }));
    t += std::string(card) + " " + file + "\n";
  }
  t += "MAPPING_TABLE case_tables.cmt\nSOIL_CON_TRANS\nMIXING_LAYER_DEPTH 0.1\n";
  t += "NUTRIENTS\nAQ_ENV case_env.txt\nWATER_TEMP 20\nCHAN_PH 7.5\nOV_UPTAKE_RATE 5\n";
  t += "OV_INIT_NO2\nOV_INIT_NO3 200\nOV_INIT_NH4\nOV_INIT_ON\nOV_INIT_DP case_dp.asc\n";
  t += "SOILS_NSM_N\nSOILS_NSM_P\n" + extra;
  write_file("case.prj", t);
}

std::string run_both(int status = 0) {
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "case.prj",
      [] {
        std::string all = read_file("case_summary.out");
        for (const char* f : {"no3_out.conc", "no3_out.mass", "total_n.dat", "nh4_ov.mass"})
          all += std::string("\n@@ ") + f + "\n" + read_file(f);
        return all;
      },
      status);
  return runs.outputs[1];
}

// The water's initial mass of a species at concentration c (kg): c x depth x area per cell.
double initial_water_mass(double c) {
  double m = 0.0;
  for (int r = 1; r <= rows; ++r)
    for (int col = 1; col <= cols; ++col) m += c * (head - ground(r, col)) * dx * dx;
  return m / 1000.0;
}

TEST(NutrientCases, NitrogenAndPhosphorusAreConservedOverWaterSoilAndOutlet) {
  temp_dir dir;
  write_case(
      "OUT_HYD_NO3 no3_out\nOUT_OV_NH4 nh4_ov\nTOTAL_OV_N total_n.dat\nMAP_TYPE 1\n"
      "MAP_FREQ 10\n");
  const std::string s = run_both();

  const std::string n_books = "Nutrient nitrogen books";
  const std::string p_books = "Nutrient phosphorus books";
  struct element {
    const std::string& books;
    double water_init;  // kg, by hand
    double soil_init;   // kg, by hand
  };
  // Nitrogen: NO2 10, NO3 200, NH4 50, ON 100 g/m3 in the water; 7 kg per cell in the soil.
  // Phosphorus: DP 30 g/m3 in the water; 1.5 kg per cell in the soil.
  const element elements[] = {{n_books, initial_water_mass(10.0 + 200.0 + 50.0 + 100.0), 84.0},
                              {p_books, initial_water_mass(30.0), 18.0}};
  for (const element& e : elements) {
    const torva_test::nutrient_books b = torva_test::read_nutrient_books(s, e.books);
    const double water_init = b.water_init, soil_init = b.soil_init, rain = b.rain;
    const double restored = b.restored, out = b.out, water = b.water, soil = b.soil;
    EXPECT_NEAR(water_init, e.water_init, 1e-12 * e.water_init) << e.books;
    EXPECT_NEAR(soil_init, e.soil_init, 1e-12 * e.soil_init) << e.books;
    EXPECT_GT(out, 1e-4) << e.books;  // the outlet carried some away
    EXPECT_EQ(restored, 0.0) << e.books;
    // In = out + stored, to 1e-9 of what came in.
    const double in = water_init + soil_init + rain;
    EXPECT_NEAR(out + water + soil, in, 1e-9 * in) << s;
  }
  // The rain brought (5 + 150 + 40) g/m3 of nitrogen species on 20 mm/h for 30 minutes
  // over 1200 m2, and no phosphorus; the steps, kept as Julian days, are exact to some 1e-8 of
  // their length.
  const double rain_n = (5.0 + 150.0 + 40.0) * 0.010 * 1200.0 / 1000.0;
  EXPECT_NEAR(number_after(s, n_books, "Precipitation mass gain"), rain_n, 1e-7 * rain_n);
  EXPECT_EQ(number_after(s, p_books, "Precipitation mass gain"), 0.0);

  // The soil released into the water (ammonium, nitrate, organic N, both phosphorus forms), and
  // took back what infiltrated; each species' own overland books close.
  for (const char* species :
       {"Ammonium (NH4+)", "Nitrate (NO3-)", "Organic Nitrogen (Organic N)",
        "Organic Phosphorous (Organic P)", "Dissolved Phosphorous (Dissolved P)"}) {
    const std::string section =
        std::string("Overland Constituent Transport Summary for ") + species;
    EXPECT_GT(number_after(s, section, "Uptake from soil"), 0.0) << species;
    EXPECT_GT(number_after(s, section, "Mass loss to infiltration"), 0.0) << species;
    EXPECT_LT(std::fabs(number_after(s, section, "Contam mass balance error")), 1e-4) << species;
  }

  // The soil pools' run books: each exchanging pool took in what its species' water
  // infiltrated and gave what the water took up (booked by the soil step and by the water's
  // transport apart), from its initial amount by hand (kg per cell x 12 cells).
  struct pool_pair {
    const char* pool;
    const char* species;
    double init;  // kg
  };
  const pool_pair pairs[] = {
      {"Ammonium (NH4+)", "Ammonium (NH4+)", 24.0},
      {"Nitrate (NO3-)", "Nitrate (NO3-)", 48.0},
      {"Organic Active Nitrogen", "Organic Nitrogen (Organic N)", 12.0},
      {"Mineral Solution Phosphorus", "Dissolved Phosphorous (Dissolved P)", 12.0},
      {"Organic Active Phosphorus", "Organic Phosphorous (Organic P)", 6.0}};
  for (const pool_pair& pp : pairs) {
    SCOPED_TRACE(pp.pool);
    const std::string pool = std::string("Soil Constituent Transport Summary for ") + pp.pool;
    const std::string ov = std::string("Overland Constituent Transport Summary for ") + pp.species;
    EXPECT_NEAR(number_after(s, pool, "Initial Mass in Soil Column"), pp.init, 0.005);
    EXPECT_NEAR(number_after(s, pool, "Mass added by infiltration"),
                number_after(s, ov, "Mass loss to infiltration"), 0.01);
    EXPECT_NEAR(number_after(s, pool, "Uptake from soil (NSM)"),
                number_after(s, ov, "Uptake from soil"), 0.01);
    EXPECT_LT(std::fabs(number_after(s, pool, "Soil mass balance error")), 1e-4);
  }
  // Each species' global books: the rain it brought, all of it in, out or held; and the
  // sub-model's exchange over the run is what the species' water took up from the soil (in)
  // and gave to it by infiltrating (out).
  const char* species_names[] = {"Nitrite (NO2-)",
                                 "Nitrate (NO3-)",
                                 "Ammonium (NH4+)",
                                 "Organic Nitrogen (Organic N)",
                                 "Organic Phosphorous (Organic P)",
                                 "Dissolved Phosphorous (Dissolved P)",
                                 "Algae",
                                 "Carbonaceous Biochemical Oxygen Demand",
                                 "Dissolved Oxygen (O2)"};
  double taken_up = 0.0, infiltrated = 0.0;
  for (const char* species : species_names) {
    SCOPED_TRACE(species);
    const std::string ov = std::string("Overland Constituent Transport Summary for ") + species;
    const std::string global = std::string("Contaminant Transport Global Summary for ") + species;
    taken_up += number_after(s, ov, "Uptake from soil");
    infiltrated += number_after(s, ov, "Mass loss to infiltration");
    const double rain = number_after(s, global, "Precipitation inputs");
    EXPECT_EQ(rain, number_after(s, ov, "Precipitation mass gain"));
    const double in = number_after(s, global, "Total initial mass") + rain;
    EXPECT_NEAR(in,
                number_after(s, global, "Total final Mass") +
                    number_after(s, global, "Total mass out of system"),
                1e-9 * in + 0.02);
    EXPECT_LT(std::fabs(number_after(s, global, "Contam mass balance error")), 1e-6);
  }
  const double rain_no3 = 150.0 * 0.010 * 1200.0 / 1000.0;
  EXPECT_NEAR(number_after(s, "Contaminant Transport Global Summary for Nitrate (NO3-)",
                           "Precipitation inputs"),
              rain_no3, 0.005);
  EXPECT_GT(taken_up, 1.0);
  EXPECT_NEAR(number_after(s, "NSM dm/dt Summary", "  Total dm/dt in:"), taken_up, 0.05);
  EXPECT_NEAR(number_after(s, "NSM dm/dt Summary", "  Total dm/dt out:"), infiltrated, 0.05);

  // The outlet series: one line a minute (31 with the start), its last mass the outlet flux
  // of the summary; the concentration is the outlet cell's.
  const std::string mass = read_file("no3_out.mass");
  EXPECT_EQ(std::count(mass.begin(), mass.end(), '\n'), 31) << mass.substr(0, 200);
  std::istringstream last(mass.substr(mass.rfind('\n', mass.size() - 2) + 1));
  double t = 0.0, m = 0.0;
  last >> t >> m;
  EXPECT_DOUBLE_EQ(t, 30.0);
  EXPECT_NEAR(m,
              number_after(s, "Overland Constituent Transport Summary for Nitrate (NO3-)",
                           "Outlet mass flux"),
              0.006);
  EXPECT_GT(m, 0.0);
  EXPECT_TRUE(contains(read_file("no3_out.conc"), "     30.00000000 "));

  // The maps: an ASCII dataset of total nitrogen (object 1055) and of the ammonium mass, a frame
  // every 10 minutes from the start (3) and the end mark.
  for (const char* f : {"total_n.dat", "nh4_ov.mass"}) {
    const std::string map = read_file(f);
    std::size_t frames = 0;
    for (std::size_t at = map.find("\nTS "); at != std::string::npos;
         at = map.find("\nTS ", at + 1))
      ++frames;
    EXPECT_EQ(frames, 3u) << f;
    EXPECT_EQ(map.substr(map.size() - 6), "ENDDS\n") << f;
  }
  EXPECT_TRUE(contains(read_file("total_n.dat"), "OBJID 1055\n"));
  EXPECT_TRUE(contains(read_file("nh4_ov.mass"), "OBJID 1031\n"));

  // The water's own balance still closes.
  const torva_test::summary_balance b = torva_test::read_summary_balance(s);
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6);
}

// The nutrient run with overland point sources stops at start-up naming the card: the sources'
// file has no defined format, so they would add no water.
TEST(NutrientCases, OverlandPointSourcesStopTheRunAtStartUp) {
  temp_dir dir;
  write_file("case_sources.txt", "");
  write_case("OV_POINT_SOURCE case_sources.txt\n");
  const torva_test::command_result r = torva_test::run_with_threads("case.prj", 1);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("(the OV_POINT_SOURCE card) is not supported by this version.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Running...."), std::string::npos) << r.out;
}

// The plane of the first case in an event run over the soil that redistributes its water
// (INF_REDIST): the pools' layer takes the soil's surface water content, and nitrogen and
// phosphorus keep their books (in = out + stored to 1e-9) on 1 and 8 threads.
TEST(NutrientCases, AnEventOverTheRedistributionSoilKeepsNitrogenAndPhosphorus) {
  temp_dir dir;
  write_file("case_pore.asc", grid([](int, int) { return 0.25; }));
  write_file("case_res.asc", grid([](int, int) { return 0.05; }));
  write_case(
      "INF_REDIST\nPORE_INDEX case_pore.asc\nRESIDUAL_SAT case_res.asc\nSOIL_MOIST_DEPTH 0.6\n"
      "TOP_LAYER_DEPTH 0.2\n");
  std::string p = read_file("case.prj");
  p.replace(p.find("GREEN_AMPT\n"), 11, "");
  write_file("case.prj", p);
  const std::string s = run_both();
  for (const char* books : {"Nutrient nitrogen books", "Nutrient phosphorus books"}) {
    const double in = number_after(s, books, "Initial mass in water") +
                      number_after(s, books, "Initial mass in soil pools") +
                      number_after(s, books, "Precipitation mass gain");
    const double out = number_after(s, books, "Outlet mass flux");
    EXPECT_GT(out, 1e-4) << books;
    EXPECT_NEAR(out + number_after(s, books, "Final mass in water") +
                    number_after(s, books, "Final mass in soil"),
                in, 1e-9 * in)
        << books << "\n"
        << s;
  }
  const torva_test::summary_balance b = torva_test::read_summary_balance(s);
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << s;
}

// Replaces the first `from` of the project file by `to`.
void replace_in_project(const std::string& from, const std::string& to) {
  std::string p = read_file("case.prj");
  p.replace(p.find(from), from.size(), to);
  write_file("case.prj", p);
}

// Inputs the sub-model cannot use stop the run at start-up with one clear message.
TEST(NutrientCases, BadNutrientInputsStopTheRunNamingWhatIsWrong) {
  temp_dir dir;
  struct row {
    const char* what;
    std::function<void()> spoil;
    std::string message;
  };
  const row rows[] = {
      {"no aquatic environment file", [] { std::remove("case_env.txt"); },
       "Error: unable to open the aquatic environment file case_env.txt."},
      {"an environment id beyond the file's", [] { write_file("case_env.txt", aquatic_env(2)); },
       "Error: the overland aquatic environment map case_env.idx gives cell 1 the environment id "
       "2; the aquatic environment file case_env.txt has ids 1 to 1."},
      {"a species from a mapping table that has no nitrogen table",
       [] {
         write_file("case_tables.cmt", torva_test::table_file_magic +
                                           "INDEX_MAP case_soil.idx Land\n" +
                                           table("NSM_SOIL_N", "0.002 0.004 0.001 0 0"));
       },
       "Error: Nutrient constituent to use mapping table for input value but no mapping table "
       "exists (Grid): Nitrite (NO2-)"},
      {"a negative uniform concentration",
       [] {
         std::string p = read_file("case.prj");
         p.replace(p.find("OV_INIT_NO3 200"), 15, "OV_INIT_NO3 -2");
         write_file("case.prj", p);
       },
       // Refused by the card's range as the project is read.
       "of the project file case.prj: OV_INIT_NO3 -2 is outside its range; it takes a number of "
       "at least 0 g/m3 and at most 1000000 g/m3.\n"},
      {"a concentration map that is not there", [] { std::remove("case_dp.asc"); },
       "Error opening initial condition continuous map file \nfor the grid Dissolved Phosphorous "
       "(Dissolved P) constituent. \nGiven filename: case_dp.asc"},
      {"a water temperature that is not a number",
       [] { replace_in_project("WATER_TEMP 20", "WATER_TEMP nan"); },
       "of the project file case.prj: WATER_TEMP \"nan\" is not a number; it takes a number of at "
       "least 0 degrees C and at most 50 degrees C.\n"},
      {"a pH that is not a number", [] { replace_in_project("CHAN_PH 7.5", "CHAN_PH nan"); },
       "of the project file case.prj: CHAN_PH \"nan\" is not a number; it takes a number of at "
       "least 0 and at most 14.\n"},
      {"a pH above 14", [] { replace_in_project("CHAN_PH 7.5", "CHAN_PH 20"); },
       "of the project file case.prj: CHAN_PH 20 is outside its range; it takes a number of at "
       "least 0 and at most 14.\n"},
      {"a negative pH", [] { replace_in_project("CHAN_PH 7.5", "CHAN_PH -1"); },
       "of the project file case.prj: CHAN_PH -1 is outside its range; it takes a number of at "
       "least 0 and at most 14.\n"},
      {"a soil phosphorus row cut off at the end of the file",
       [] {
         std::string t = read_file("case_tables.cmt");
         t.replace(t.rfind("0 1 0 0.5 0 0\n"), 14, "0 1 0 0.5");
         write_file("case_tables.cmt", t);
       },
       "Error: mapping table file case_tables.cmt ends inside row 1 (id 1) of table NSM_SOIL_P, "
       "before the last of its 6 values: the table is cut off\n"},
  };
  for (const row& r : rows) {
    write_case("");
    r.spoil();
    // A project card out of its range stops the reading before the thread count is read.
    const torva_test::command_result run =
        torva_test::run_command(torva_test::torva_exe(), {"case.prj"});
    EXPECT_NE(run.status, 0) << r.what;
    EXPECT_TRUE(contains(run.out, r.message)) << r.what << "\n" << run.out;
  }
}

// A nitrogen row and a PRECIP_CONC line that end before their last values keep 0 for what they
// lack, as the table rows do, and the run goes on; a warning names each, so that a species lost
// that way is seen. The rain's nitrogen is what the line gave: NO2 5 and NO3 150 g/m3, NH4 and
// ON 0, on 20 mm/h for 30 minutes over 1200 m2 (12 m3 of rain: 1.86 kg).
TEST(NutrientCases, ShortNitrogenRowsReadZeroForWhatTheyLackAndSaySo) {
  temp_dir dir;
  write_case("");
  std::string t = read_file("case_tables.cmt");
  t.replace(t.find("PRECIP_CONC 5 150 40 0\n"), 23, "PRECIP_CONC 5 150\n");
  t.replace(t.find("10 250 50 100\n"), 14, "10 250\n");
  write_file("case_tables.cmt", t);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "case.prj", [] { return read_file("case_summary.out"); });
  const torva_test::command_result& r = runs.run[1];
  for (const char* warning :
       {"Warning: the PRECIP_CONC line of table NSM_N in mapping table file case_tables.cmt holds "
        "2 of its 4 values; the values it lacks read as 0\n",
        "Warning: row 1 (id 1) of table NSM_N in mapping table file case_tables.cmt holds 2 of "
        "its 4 values (short rows in the table: 1); the values a row lacks read as 0\n"})
    EXPECT_TRUE(contains(r.out, warning)) << r.out;
  const std::string& s = runs.outputs[1];
  const double rain = 20.0 / 1000.0 / 3600.0 * 1800.0 * rows * cols * dx * dx;  // m3
  EXPECT_NEAR(number_after(s, "Nutrient nitrogen books", "Precipitation mass gain"),
              rain * (5.0 + 150.0) / 1000.0, 1e-6)
      << s;
}

// The nutrient example (examples/small_nutrient) on 1 and 8 threads: 108 cells of clay whose top
// 5 cm hold 2.85 kg of nitrogen and 1.07 kg of phosphorus pools each, under rain that brings
// nitrogen and dissolved phosphorus; the pools release into the ponded water, which drains
// through the outlet. Both elements are kept to 1e-9 of what came in, and the outlet series ends
// on the summary's outlet flux.
TEST(NutrientCases, ExampleKeepsItsNitrogenAndPhosphorus) {
  temp_dir dir;
  torva_test::copy_example("small_nutrient");
  const torva_test::thread_runs runs =
      torva_test::run_at_compared_thread_counts("nutrient.prj", [] {
        return read_file("nutrient_summary.out") + read_file("nutrient_no3_outlet.mass") +
               read_file("nutrient_total_n.dat");
      });
  const std::string s = read_file("nutrient_summary.out");
  const struct {
    const char* books;
    double soil_init;
  } elements[] = {{"Nutrient nitrogen books", 108 * 2.85},
                  {"Nutrient phosphorus books", 108 * 1.07}};
  for (const auto& e : elements) {
    const double soil_init = number_after(s, e.books, "Initial mass in soil pools");
    EXPECT_NEAR(soil_init, e.soil_init, 1e-12 * e.soil_init) << e.books;
    const double in = number_after(s, e.books, "Initial mass in water") + soil_init +
                      number_after(s, e.books, "Precipitation mass gain");
    const double out = number_after(s, e.books, "Outlet mass flux");
    EXPECT_GT(out, 0.1) << e.books;
    EXPECT_NEAR(out + number_after(s, e.books, "Final mass in water") +
                    number_after(s, e.books, "Final mass in soil"),
                in, 1e-9 * in)
        << s;
  }
  const std::string mass = read_file("nutrient_no3_outlet.mass");
  std::istringstream last(mass.substr(mass.rfind('\n', mass.size() - 2) + 1));
  double t = 0.0, m = 0.0;
  last >> t >> m;
  EXPECT_DOUBLE_EQ(t, 60.0);
  EXPECT_NEAR(m,
              number_after(s, "Overland Constituent Transport Summary for Nitrate (NO3-)",
                           "Outlet mass flux"),
              0.006);
  const torva_test::summary_balance b = torva_test::read_summary_balance(s);
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6);
}

// The nutrient example with steps of 600 s: the plane's water drains a cell of more than it holds
// in one step and the transport restores the species to the cells it left negative, 0.41 kg of
// nitrogen and 0.08 kg of phosphorus that came from nowhere. Every book shows that mass as its
// error, never as an input: the nitrogen and phosphorus books hold it (what came in and what the
// scheme made is what left and is held, to 1e-9) and their error is what the scheme made over
// what came in; each species' overland books are off by what the event summary of the same run
// (a separate book of the one event) finds; and the run ends with exit status 150 and a warning
// naming each book off by more than 1 %, on 1 and 8 threads alike.
TEST(NutrientCases, MassRestoredToEmptiedCellsIsTheErrorOfEveryNutrientBook) {
  temp_dir dir;
  torva_test::copy_example("small_nutrient");
  std::string prj = read_file("nutrient.prj");
  const std::size_t at = prj.find("TIMESTEP           10.0");
  ASSERT_NE(at, std::string::npos);
  prj.replace(at, std::string("TIMESTEP           10.0").size(), "TIMESTEP           600");
  write_file("nutrient.prj", prj);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "nutrient.prj", [] { return read_file("nutrient_summary.out"); }, 150);
  const std::string s = read_file("nutrient_summary.out");
  const std::string& said = runs.run[1].out;
  const struct {
    const char* books;
    const char* error;
    double at_least;  // kg restored
  } elements[] = {{"Nutrient nitrogen books", "Nutrient nitrogen balance error", 0.3},
                  {"Nutrient phosphorus books", "Nutrient phosphorus balance error", 0.05}};
  for (const auto& e : elements) {
    SCOPED_TRACE(e.books);
    const double restored = number_after(s, e.books, "Mass restored to emptied cells");
    EXPECT_GT(restored, e.at_least) << s;
    const double in = number_after(s, e.books, "Initial mass in water") +
                      number_after(s, e.books, "Initial mass in soil pools") +
                      number_after(s, e.books, "Precipitation mass gain");
    const double held = number_after(s, e.books, "Outlet mass flux") +
                        number_after(s, e.books, "Final mass in water") +
                        number_after(s, e.books, "Final mass in soil");
    EXPECT_NEAR(held, in + restored, 1e-9 * in) << s;
    EXPECT_NEAR(number_after(s, e.books, e.error), -restored / in * 100.0, 1e-9) << s;
  }
  const std::string event_ov = " \nAmounts are total mass for event";
  for (const char* species : {"Nitrate (NO3-)", "Ammonium (NH4+)", "Organic Nitrogen (Organic N)",
                              "Dissolved Phosphorous (Dissolved P)"}) {
    SCOPED_TRACE(species);
    const std::string run_ov = std::string("Overland Constituent Transport Summary for ") + species;
    const double error = number_after(s, run_ov, "Contam mass balance error");
    EXPECT_LT(error, -1.0) << s;
    EXPECT_GT(number_after(s, run_ov, "Mass restored to emptied cells"), 0.0) << s;
    const std::string event = std::string("Overland Contaminant Transport Summary for ") + species;
    const std::size_t from = s.find(event + event_ov);
    ASSERT_NE(from, std::string::npos) << s;
    const std::size_t line = s.find("Dissolved mass balance error", from);
    ASSERT_NE(line, std::string::npos);
    const double event_error =
        std::strtod(s.c_str() + s.find_first_of("-0123456789", line + 28), nullptr);
    EXPECT_NEAR(error, event_error, 1e-4) << s;
    EXPECT_TRUE(contains(said, std::string("Warning: the books of the overland nutrient ") +
                                   species + " are off by"))
        << said;
  }
}

}  // namespace nutrient_cases_tests
