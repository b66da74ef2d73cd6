// Long-term runs by the real torva executable, on 1 and 8 threads with the same outputs: three
// days of hourly weather over four cells of a redistribution soil, the only storm a month later.
// Under snow in mild air the snow water equivalent falls by the hourly melt of the energy
// balance worked by hand below, every hour of the run and no more, the melt stays on the surface
// and the run's books, snow included, close to 1e-6 percent. Without snow, under sun, the soil
// loses to evapotranspiration what the summary books as evaporation, by Deardorff's bulk
// evaporation and by Penman-Monteith. Weather files that end before the run or hold bad records
// stop it with a message naming the file and the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "channel/channel_steps.h"
#include "framework/core/error_state.h"
#include "framework/core/julian_time.h"
#include "framework/model_state.h"
#include "overland/overland_steps.h"
#include "run/run_driver.h"
#include "support/summary_reader.h"
#include "support/test_support.h"
#include "support/watched_run.h"

using torva_test::command_result;
using torva_test::contains;
using torva_test::read_file;
using torva_test::read_summary_balance;
using torva_test::summary_balance;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

constexpr int hours = 72;       // hourly weather records
constexpr double cell = 100.0;  // m
constexpr double area = 4 * cell * cell;

std::string map(double value) {
  std::ostringstream s;
  s << torva_test::grid_header(2, 2, cell) << value << " " << value << "\n"
    << value << " " << value << "\n";
  return s.str();
}

// OBU weather: `hours` records from 1 March 2005 0:00 of one air (temperature in F, sky in
// percent, wind in knots, global radiation by the hour's sun when `sunny`).
std::string weather(int temp_f, int rh, int sky, int wind, bool sunny, int records = hours) {
  std::ostringstream s;
  for (int k = 0; k < records; ++k) {
    const int hour = k % 24;
    const double global = sunny && hour >= 7 && hour <= 17 ? 600.0 : 0.0;
    s << "2005 3 " << 1 + k / 24 << " " << hour << " 29.92 " << rh << " " << sky << " " << wind
      << " " << temp_f << " 0.0 " << global << "\n";
  }
  return s.str();
}

constexpr const char* deardorff = "ET_CALC_DEARDORFF\n";
constexpr const char* deardorff_wilting = "ET_CALC_DEARDORFF\nWILTING_POINT lt_wp.asc\n";
// Penman-Monteith with the vegetation of the mapping table's evapotranspiration table (albedo,
// height, transmission coefficient, canopy resistance of id 1) and no wilting point map.
constexpr const char* penman_table = "ET_CALC_PENMAN\nMAPPING_TABLE lt_tables.cmt\n";
std::string et_tables() {
  std::string row = "     1 grass";
  row.resize(86, ' ');
  return "TORVA_INDEX_MAP_TABLES\nINDEX_MAP lt_mask.asc \"Cover\"\nEVAPOTRANSPIRATION \"Cover\"\n"
         "NUM_IDS 1\nID    DESCRIPTION                                  VALUES\n" +
         row + "0.2 0.3 0.8 70.0\n";
}
constexpr const char* penman =
    "ET_CALC_PENMAN\nVHEIGHT lt_vh.asc\nTCOEFF lt_tc.asc\nCANOPY lt_rs.asc\n"
    "WILTING_POINT lt_wp.asc\n";

void write_case(const std::string& weather_text, const std::string& extra_cards,
                const char* et_method = deardorff) {
  write_file("lt_mask.asc", map(1));
  std::ostringstream elev;
  elev << torva_test::grid_header(2, 2, cell) << "10.2 10.1\n10.1 10.0\n";
  write_file("lt_elev.asc", elev.str());
  write_file("lt_ks.asc", map(0.65));
  write_file("lt_hc.asc", map(16.7));
  write_file("lt_por.asc", map(0.45));
  write_file("lt_pore.asc", map(0.25));
  write_file("lt_res.asc", map(0.05));
  write_file("lt_moist.asc", map(0.30));
  write_file("lt_albedo.asc", map(0.2));
  write_file("lt_vh.asc", map(0.3));   // grass 30 cm high
  write_file("lt_tc.asc", map(0.8));   // transmission coefficient
  write_file("lt_rs.asc", map(70.0));  // canopy resistance (s/m)
  write_file("lt_wp.asc", map(0.10));  // wilting point
  write_file("lt_weather.txt", weather_text);
  write_file("lt_rain.gag",
             "EVENT \"a month later\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 4 1 0 0 5.0\nRATES 2005 4 1 1 0 0.0\n");
  write_file("lt.prj",
             "TORVAPROJECT\nWATERSHED_MASK lt_mask.asc\nELEVATION lt_elev.asc\n"
             "SUMMARY lt_summary.out\nOUTLET_HYDRO lt_outlet.out\nROWS 2\nCOLS 2\n"
             "GRIDSIZE 100.0\nTIMESTEP 300\nOUTROW 2\nOUTCOL 2\nOUTSLOPE 0.001\nHYD_FREQ 60\n"
             "MANNING_N 0.05\nOVERTYPE explicit\nPRECIP_FILE lt_rain.gag\nRAIN_INV_DISTANCE\n"
             "LONG_TERM\nHMET_OBU lt_weather.txt\nALBEDO lt_albedo.asc\n"
             "LATITUDE 40.0\nLONGITUDE 90.0\nGMT -6\nINF_REDIST\nCONDUCTIVITY lt_ks.asc\n"
             "CAPILLARY lt_hc.asc\nPOROSITY lt_por.asc\nPORE_INDEX lt_pore.asc\n"
             "RESIDUAL_SAT lt_res.asc\nMOISTURE lt_moist.asc\nSOIL_MOIST_DEPTH 0.6\n"
             "TOP_LAYER_DEPTH 0.2\n" +
                 std::string(et_method) + extra_cards);
}

std::string books() {
  return read_file("lt_summary.out") + read_file("lt_outlet.out");
}

TEST(LongTermCases, SnowMeltsByTheEnergyBalanceEveryHourOfTheRunAndTheBooksCloseWithIt) {
  temp_dir dir;
  // 41 F, 80 %, 8 knots, 29.92 inches of mercury: 5 C, 4.115552 m/s, 1013.25 mb.
  write_case(weather(41, 80, 50, 8, false), "INIT_SWE_DEPTH 0.2\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("lt.prj", books);
  // The melt of one hour, by hand, at T = 5 C, RH = 80 %, u = 4.115552 m/s, P = 1013.25 mb:
  //   wind function f = 4.115552 x 0.0002 / 1000 x 3600 = 0.00296320
  //   longwave  278.15^4 x 4.956e-9 - 27 = 5.985718e9 x 4.956e-9 - 27 = 2.66522
  //   vapour    (exp(-4278.6 / 247.8) x 2.749e8 x 0.8 - 6.11) x f x 600 = (6.97569 - 6.11)
  //   x 1.77792
  //             = 1.53912
  //   sensible  1013.25 x 0.00061 x 600 x f x 5 = 5.49450
  //   Q = 9.69884 langleys per hour; melt = Q / 80 cm = 1.212355e-3 m per hour.
  const double f = 4.115552 * 0.0002 / 1000.0 * 3600.0;
  const double q = std::pow(278.15, 4) * 4.956e-9 - 27.0 +
                   (std::exp(-4278.6 / 247.8) * 2.749e8 * 0.8 - 6.11) * f * 600.0 +
                   1013.25 * 0.00061 * 600.0 * f * 5.0;
  ASSERT_NEAR(q, 9.69884, 1e-5);
  const double melt_per_hour = q / 80.0 / 100.0;
  // The run starts with the first record and ends when the data run out, 72 hours later: 72
  // hours of melt.
  const double snow_final = (0.2 - hours * melt_per_hour) * area;
  const std::string summary = read_file("lt_summary.out");
  EXPECT_NEAR(summary_number(summary, "Initial volume of snow="), 0.2 * area, 0.01);
  EXPECT_NEAR(summary_number(summary, "Final volume of snow="), snow_final, 0.01) << summary;
  // The melt lies on the surface until the storm: nothing routes between storms.
  EXPECT_NEAR(summary_number(summary, "Final volume on surface="), 0.2 * area - snow_final, 0.01);
  const summary_balance b = read_summary_balance(summary);
  ASSERT_TRUE(b.has_totals) << summary;
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << summary;
  EXPECT_TRUE(contains(runs.run[0].out, "End of meteorology data reached.  TORVA terminated"))
      << runs.run[0].out;
}

TEST(LongTermCases, WithoutSnowTheSoilLosesToEvapotranspirationWhatTheBooksCallEvaporation) {
  for (const char* method : {deardorff, penman}) {
    SCOPED_TRACE(method);
    temp_dir dir;
    // 77 F, 30 %, clear, 6 knots, the March sun at 40 degrees north.
    write_case(weather(77, 30, 0, 6, true), "", method);
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("lt.prj", books);
    const std::string summary = read_file("lt_summary.out");
    const double soil_init =
        summary_number(summary, "Initial volume in soil over simple soil depth");
    const double soil_final =
        summary_number(summary, "Final volume in soil over simple soil depth");
    const double evap = summary_number(summary, "Total amount of evaporation=");
    const double down = summary_number(summary, "Total downward flux from unsaturated zone=");
    // 0.30 over the 60 cm soil of the four cells.
    EXPECT_NEAR(soil_init, 0.30 * 0.6 * area, 0.01);
    EXPECT_GT(evap, 1.0) << summary;
    // What the soil lost went down and up, nothing else (the printed volumes' rounding aside).
    EXPECT_NEAR(soil_init - soil_final, evap + down, 0.02) << summary;
    const summary_balance b = read_summary_balance(summary);
    ASSERT_TRUE(b.has_totals) << summary;
    EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << summary;
    // The hourly report lines, one per hour of weather.
    const std::string evap_lines = read_file("evap_out");
    int lines = 0;
    for (char ch : evap_lines) lines += ch == '\n';
    EXPECT_EQ(lines, 1 + hours) << evap_lines;
  }
}

TEST(LongTermCases, TheDrySpellBetweenTwoStormsIsSkippedAheadAndTheBooksStillClose) {
  temp_dir dir;
  write_case(weather(77, 30, 0, 6, true), "");
  // Two one-hour storms of 30 mm/h, 34 hours apart: the surface of the first has drained or
  // soaked in well before the second, so the overland schedule jumps over the dry spell.
  write_file("lt_rain.gag",
             "EVENT \"first\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 3 1 2 0 30.0\nRATES 2005 3 1 3 0 0.0\n"
             "EVENT \"second\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 3 2 12 0 30.0\nRATES 2005 3 2 13 0 0.0\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("lt.prj", books);
  const std::string summary = read_file("lt_summary.out");
  // The jump is counted in the summary: once, over the spell between the storms (the spell
  // after the last storm has no next event to jump to).
  EXPECT_EQ(summary_number(summary, "Dry spells skipped ahead="), 1.0) << summary;
  // 30 mm on the four cells twice, all of it on the books.
  EXPECT_NEAR(summary_number(summary, "Total amount of precip="), 2 * 0.03 * area, 0.01);
  const summary_balance b = read_summary_balance(summary);
  ASSERT_TRUE(b.has_totals) << summary;
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << summary;
  EXPECT_GT(summary_number(summary, "Total amount of infiltration="), 0.5 * 2 * 0.03 * area);
  EXPECT_TRUE(contains(runs.run[0].out, "End of meteorology data reached.  TORVA terminated") ||
              contains(runs.run[0].out, "simulation ended normally"))
      << runs.run[0].out;
}

// Two storms whose ponded water the sun evaporates between them: what the surface loses to the
// weather in the gap is direct evaporation on the surface's books and not the soil's. Every book
// closes, on the redistribution soil and on the layered soil, with the dry spell skipped ahead
// (the executable at 1 and 8 threads) and with every step of it stepped (the run driven with the
// skip turned off).
constexpr const char* two_storms =
    "EVENT \"first\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
    "RATES 2005 3 1 2 0 30.0\nRATES 2005 3 1 3 0 0.0\n"
    "EVENT \"second\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
    "RATES 2005 3 2 12 0 30.0\nRATES 2005 3 2 13 0 0.0\n";

// The redistribution soil of write_case replaced by three layers of the same loam.
void use_layered_soil() {
  std::string project = read_file("lt.prj");
  const std::size_t from = project.find("INF_REDIST\n");
  const std::size_t to = project.find("TOP_LAYER_DEPTH");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  project.replace(from, project.find('\n', to) + 1 - from,
                  "INF_LAYERED_SOIL\nSOIL_TYPE_MAP lt_soil.asc\nSOIL_LAYER_INPUT_FILE "
                  "lt_layers.txt\n");
  write_file("lt.prj", project);
  std::ostringstream soil;
  soil << torva_test::grid_header(2, 2, cell) << "7 7\n7 7\n";
  write_file("lt_soil.asc", soil.str());
  // Ks (cm/h), pore index, capillary head (cm), porosity, field capacity, wilting point,
  // residual and initial contents, thickness (cm).
  write_file("lt_layers.txt",
             "1\n0\n7 loam\n0.65 0.25 16.7 0.45 0.30 0.10 0.05 0.30 20.0\n"
             "0.65 0.25 16.7 0.45 0.30 0.10 0.05 0.30 40.0\n"
             "0.65 0.25 16.7 0.45 0.30 0.10 0.05 0.30\n");
}

// The start-up of the run with the skip ahead turned off.
void clock_without_skip(model_state& ms) {
  default_run_steps().init_simulation_clock(ms);
  ms.overland.dry_skip_off = 1;
}

// Every balance of the summary closes to 1e-6 percent, and the surface's by hand from its
// printed volumes (each rounded to 0.005 m3).
void expect_books_close(const std::string& summary) {
  const summary_balance b = read_summary_balance(summary);
  ASSERT_TRUE(b.has_totals) << summary;
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << summary;
  EXPECT_LT(std::fabs(b.run_surface_error), 1e-6) << summary;
  EXPECT_LT(std::fabs(summary_number(summary, "Simple soil moisture mass balance =")), 1e-6)
      << summary;
  const double direct = summary_number(summary, "Total direct evaporation=");
  EXPECT_NEAR(b.run_ov_init + b.run_precip,
              b.run_ov_final + b.run_infiltration + b.run_discharge + direct, 0.025)
      << summary;
  // The soil's own books: what it took in, less what went up from it and down out of it.
  const double soil_in = summary_number(summary, "Initial volume in soil over simple soil depth");
  const double soil_out = summary_number(summary, "Final volume in soil over simple soil depth");
  const double evap = summary_number(summary, "Total amount of evaporation=");
  const double down = summary_number(summary, "Total downward flux from unsaturated zone=");
  EXPECT_NEAR(soil_in + b.run_infiltration - (evap - direct) - down, soil_out, 0.03) << summary;
}

TEST(LongTermCases, OverTwoStormsTheWaterPondsLoseToTheSunIsOnTheSurfaceBooks) {
  for (const bool layered : {false, true}) {
    SCOPED_TRACE(layered ? "layered soil" : "redistribution soil");
    {
      temp_dir dir;
      write_case(weather(77, 30, 0, 6, true), "");
      write_file("lt_rain.gag", two_storms);
      if (layered) use_layered_soil();
      const torva_test::thread_runs runs =
          torva_test::run_at_compared_thread_counts("lt.prj", books);
      const std::string summary = read_file("lt_summary.out");
      EXPECT_EQ(summary_number(summary, "Dry spells skipped ahead="), 1.0) << summary;
      expect_books_close(summary);
      // Both storms leave ponds that the afternoon sun takes in part.
      EXPECT_GT(summary_number(summary, "Total direct evaporation="), 5.0) << summary;
    }
    std::string stepped[2];
    for (int k = 0; k < torva_test::compared_runs; ++k) {
      const int threads = torva_test::compared_thread_counts[k];
      SCOPED_TRACE(threads);
      temp_dir dir;
      write_case(weather(77, 30, 0, 6, true), "NUM_THREADS " + std::to_string(threads) + "\n");
      write_file("lt_rain.gag", two_storms);
      if (layered) use_layered_soil();
      run_steps steps = default_run_steps();
      steps.init_simulation_clock = clock_without_skip;
      torva_test::stdout_capture capture;
      run_project("lt.prj", nullptr, steps);
      const std::string out = capture.stop();
      ASSERT_EQ(run_error.error_fatal, 0) << out;
      stepped[k] = read_file("lt_summary.out");
      EXPECT_TRUE(std::isnan(summary_number(stepped[k], "Dry spells skipped ahead=")))
          << stepped[k];
      expect_books_close(stepped[k]);
    }
    EXPECT_EQ(stepped[0], stepped[torva_test::compared_runs - 1]);
  }
}

// The Julian days at which the infiltration ran in the last run driven by
// run_counting_infiltration.
std::vector<double> infiltration_runs;

void run_counting_infiltration(const std::string& project) {
  run_steps steps = default_run_steps();
  int replaced = 0;
  for (loop_step& step : steps.time_loop) {
    if (std::string(step.name) != "infiltration_step") continue;
    step.fn = [](model_state& ms) {
      const double last = ms.infil_clock.last;
      default_run_steps().time_loop[8].fn(ms);
      if (ms.infil_clock.last != last) infiltration_runs.push_back(ms.current_time);
    };
    ++replaced;
  }
  ASSERT_EQ(replaced, 1);
  ASSERT_STREQ(default_run_steps().time_loop[8].name, "infiltration_step");
  infiltration_runs.clear();
  torva_test::stdout_capture capture;
  run_project(project.c_str(), nullptr, steps);
  const std::string out = capture.stop();
  ASSERT_EQ(run_error.error_fatal, 0) << out;
}

// The first storm leaves ponds that lie still through the dry spell: the overland schedule jumps
// the spell, but the ponds go on soaking in, the infiltration following them through the spell
// once the rain is over, while the rain of a storm that soaks in whole leaves nothing to take
// between the storms.
TEST(LongTermCases, PondsLeftByAStormGoOnSoakingInThroughTheDrySpell) {
  const struct {
    double rate;  // mm/h for an hour
    bool ponds;   // the storm leaves water on the surface
  } storms[] = {{30.0, true}, {5.0, false}};
  for (const auto& storm : storms) {
    SCOPED_TRACE(storm.rate);
    torva_test::process_state_guard guard;
    temp_dir dir;
    write_case(weather(77, 30, 0, 6, true), "");
    std::ostringstream rain;
    rain << "EVENT \"first\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nRATES 2005 3 1 2 0 " << storm.rate
         << "\nRATES 2005 3 1 3 0 0.0\nEVENT \"second\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
         << "RATES 2005 3 2 12 0 " << storm.rate << "\nRATES 2005 3 2 13 0 0.0\n";
    write_file("lt_rain.gag", rain.str());
    run_counting_infiltration("lt.prj");
    // The spell: from six hours after the first storm to the second.
    const double spell_start = julian_from_date(2005, 3, 1, 9, 0, 0.0);
    const double spell_end = julian_from_date(2005, 3, 2, 12, 0, 0.0);
    int in_spell = 0;
    for (double t : infiltration_runs) in_spell += t > spell_start && t < spell_end;
    const std::string summary = read_file("lt_summary.out");
    EXPECT_EQ(summary_number(summary, "Dry spells skipped ahead="), 1.0) << summary;
    if (storm.ponds) {
      EXPECT_GT(in_spell, 27) << summary;  // 27 hours of spell
    } else {
      EXPECT_EQ(in_spell, 0);
      EXPECT_NEAR(summary_number(summary, "Total amount of infiltration="), 2 * 0.005 * area, 0.01)
          << summary;
    }
    expect_books_close(summary);
  }
}

TEST(LongTermCases, WeatherThatEndsBeforeTheRunOrHoldsBadRecordsStopsIt) {
  const struct {
    std::string weather;
    std::string cards;
    std::string message;
  } cases[] = {
      {weather(41, 80, 50, 8, false), "START_DATE 2005 3 9\nSTART_TIME 0 0\n",
       "Error: the hydrometeorological file lt_weather.txt ends before the run's start"},
      {weather(41, 80, 50, 8, false, 3) + "2005 3 1 3 29.92 80 50 8 41 0.0\n", "",
       "Error: Problem encountered in hmet_OBU file lt_weather.txt, line 4, near parameter 11"},
      // Values outside their physical range (they once ran to exit 0, 400 F giving an hour
      // twenty times the day's evapotranspiration): the file, line, field and value.
      {weather(41, 80, 50, 8, false, 3) + "2005 3 1 3 29.92 150 50 8 41 0.0 0.0\n", "",
       "line 4 of the hydrometeorological file lt_weather.txt: the relative humidity (field 6) "
       "reads 150, outside its physical range (0 to 100 %)"},
      {weather(41, 80, 50, 8, false, 3) + "2005 3 1 3 29.92 80 50 -20 41 0.0 0.0\n", "",
       "line 4 of the hydrometeorological file lt_weather.txt: the wind speed (field 8) reads "
       "-20, outside its physical range (0 to 300 knots)"},
      {weather(41, 80, 50, 8, false, 3) + "2005 3 1 3 29.92 80 50 8 400 0.0 0.0\n", "",
       "line 4 of the hydrometeorological file lt_weather.txt: the temperature (field 9) reads "
       "400, outside its physical range"},
      {weather(41, 80, 50, 8, false, 3) + "2005 3 1 3 1e308 80 50 8 41 0.0 0.0\n", "",
       "line 4 of the hydrometeorological file lt_weather.txt: the pressure (field 5) reads "
       "1e+308, outside its physical range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    temp_dir dir;
    write_case(c.weather, c.cards);
    const command_result run = torva_test::run_with_threads("lt.prj", 1);
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_LT(run.status, 128) << run.err;
    EXPECT_TRUE(contains(run.out, c.message)) << run.out;
  }
}

// An albedo is the share of the light the ground gives back, from 0 to 1: a map cell outside
// it (it once ran to exit 0, an albedo of 5 sending back five times the sun) stops the run at
// start-up naming the map, the cell and the value.
TEST(LongTermCases, AnAlbedoOutsideZeroToOneStopsTheRunAtStartUp) {
  const struct {
    double albedo;
    const char* message;
  } cases[] = {
      {5.0,
       "Error: the albedo 5 of cell 1 (row 1, column 1) read from lt_albedo.asc is physically "
       "impossible: it must be from 0 to 1\n"},
      {-0.1,
       "Error: the albedo -0.1 of cell 1 (row 1, column 1) read from lt_albedo.asc is "
       "physically impossible: it must be from 0 to 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.albedo);
    temp_dir dir;
    write_case(weather(41, 80, 50, 8, false), "");
    write_file("lt_albedo.asc", map(c.albedo));
    const command_result run = torva_test::run_with_threads("lt.prj", 1);
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_LT(run.status, 128) << run.err;
    EXPECT_TRUE(contains(run.out, c.message)) << run.out;
    EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  }
}

// The storms of a long-term run against the span of its weather (1 March 2005 0:00 to 3 March
// 23:00): a start date before the weather would take the first record's weather at the start
// and every later hour's nine days early, and a storm before the weather would never start (its
// rain dropped, the run ending as if all went well): both stop the run at start-up, naming the
// dates and the span. A storm after the weather is not reached, as the run ends with the
// weather: a warning names it and the run goes on. One row per case.
TEST(LongTermCases, StormsAndStartDatesAreComparedWithTheWeatherAtStartUp) {
  const std::string storm_in =
      "EVENT \"in\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
      "RATES 2005 3 2 12 0 5.0\nRATES 2005 3 2 13 0 0.0\n";
  const std::string span =
      "the weather of the hydrometeorological file lt_weather.txt, which runs from 03/01/2005 "
      "00:00 to 03/03/2005 23:00";
  const struct {
    const char* what;
    std::string rain;
    std::string cards;
    bool stops;
    std::string message;
  } cases[] = {
      {"a start date nine days before the weather", storm_in,
       "START_DATE 2005 2 20\nSTART_TIME 6 0\n", true,
       "Error: the start date 02/20/2005 06:00 lies before the first record of the "
       "hydrometeorological file lt_weather.txt, 03/01/2005 00:00; a long-term run starts within "
       "its weather.\n"},
      {"a storm before the weather",
       "EVENT \"early\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
       "RATES 2005 2 25 6 0 5.0\nRATES 2005 2 25 7 0 0.0\n" +
           storm_in,
       "", true,
       "\nRaingage Data starts in month 2 of 2005 while hmet data starts in\nmonth 3 of 2005\n"
       "Program terminating.  Check your dates.\n"
       "Error: TORVA failed on date check for precip event 1\n"
       "Error: event 1 of the precipitation file lt_rain.gag starts on 02/25/2005 06:00, before " +
           span + ".\n"},
      // Storms out of order or overlapping: the run would skip the later-listed one with all
      // its rain and end as if all went well.
      {"a storm listed after a later one",
       storm_in + "EVENT \"earlier\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
                  "RATES 2005 3 1 6 0 5.0\nRATES 2005 3 1 7 0 0.0\n",
       "", true,
       "Error: event 2 of the precipitation file lt_rain.gag starts on 03/01/2005 06:00, before "
       "event 1 ends on 03/02/2005 13:00; the events of a long-term run follow one another in "
       "time.\n"},
      {"a storm that starts before the one above it ends",
       storm_in + "EVENT \"overlapping\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
                  "RATES 2005 3 2 12 30 5.0\nRATES 2005 3 2 14 0 0.0\n",
       "", true,
       "Error: event 2 of the precipitation file lt_rain.gag starts on 03/02/2005 12:30, before "
       "event 1 ends on 03/02/2005 13:00; the events of a long-term run follow one another in "
       "time.\n"},
      {"a storm in the weather's last hour",
       "EVENT \"last hour\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
       "RATES 2005 3 3 23 30 5.0\nRATES 2005 3 4 0 30 0.0\n",
       "", false, "Precip. file contains 1 events\n"},
      {"a storm after the weather",
       storm_in + "EVENT \"late\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
                  "RATES 2005 4 1 0 0 5.0\nRATES 2005 4 1 1 0 0.0\n",
       "", false,
       "Warning: event 2 of the precipitation file lt_rain.gag starts on 04/01/2005 00:00, after " +
           span + "; the run ends with the weather and does not simulate it.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    write_case(weather(41, 80, 50, 8, false), c.cards);
    write_file("lt_rain.gag", c.rain);
    if (c.stops) {
      const command_result run = torva_test::run_with_threads("lt.prj", 1);
      EXPECT_TRUE(contains(run.out, c.message)) << run.out;
      EXPECT_NE(run.status, 0) << run.out;
      EXPECT_LT(run.status, 128) << run.err;
      EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
    } else {
      const torva_test::thread_runs runs =
          torva_test::run_at_compared_thread_counts("lt.prj", books);
      EXPECT_TRUE(contains(runs.run[0].out, c.message)) << runs.run[0].out;
      EXPECT_FALSE(contains(runs.run[0].out, "date check")) << runs.run[0].out;
      // The storm within the weather rains its 5 mm on the four cells.
      EXPECT_NEAR(summary_number(read_file("lt_summary.out"), "Total amount of precip="),
                  0.005 * area, 0.01);
    }
  }
}

// The values of every record of a one-superlink pipe output ("TS n", the count, then "1 value"
// per value), record after record.
std::vector<std::vector<double>> pipe_records(const std::string& text) {
  std::vector<std::vector<double>> records;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    if (word != "TS") continue;
    int record = 0, count = 0;
    in >> record >> count;
    std::vector<double> values;
    for (int i = 0; i < count; ++i) {
      int one = 0;
      double v = 0.0;
      if (!(in >> one >> v)) break;
      values.push_back(v);
    }
    records.push_back(values);
  }
  return records;
}

constexpr const char* manhole_to_outfall =
    "A manhole under the lowest cell, one pipe to a free outfall\n"
    "CONNECT 1 1 2\n"
    "SJUNC 1 10.0 7.0 1.0 2 2 2 1.0 0.6\n"
    "SJUNC 2 9.5 6.5 0.0 888 2 2 0 0\n"
    "SLINK 1 1\n"
    "NODE 1 10.0 7.0 0 0 2 2 0 0\n"
    "NODE 2 9.5 6.5 0 0 2 2 0 0\n"
    "PIPE 1 1 0.3 0 0.005 0.012 100 0 0\n";

// Two storms over the four cells of write_case, whose water gathers in the lowest cell over a
// manhole with two grates; a 100 m pipe of 0.3 m carries it to a free outfall. The pipe runs in
// both storms and drains in the dry spell between them (its flow and depth in the hour before the
// second storm are those of an empty pipe) while the overland schedule skips the spell; the books
// of the surface, the pipes and the run close, and 1 and 8 threads write the same outputs.
TEST(LongTermCases, APipeNetworkDrainsBetweenTwoStormsAndItsBooksClose) {
  temp_dir dir;
  write_case(weather(77, 30, 0, 6, true),
             "STORM_SEWER lt_pipes.slk\nPIPE_FLOW lt_pipe_flow.out\nPIPE_HEAD lt_pipe_head.out\n");
  write_file("lt_rain.gag", two_storms);
  write_file("lt_pipes.slk", manhole_to_outfall);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("lt.prj", [] {
    return books() + read_file("lt_pipe_flow.out") + read_file("lt_pipe_head.out");
  });
  ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out;
  const std::string summary = read_file("lt_summary.out");

  // Hourly records from the start of the weather (1 March 0:00, record 0), each the mean over
  // its hour: the first storm falls in hour 2 (record 3), the second in hour 36 (record 37).
  const std::vector<std::vector<double>> flow = pipe_records(read_file("lt_pipe_flow.out"));
  const std::vector<std::vector<double>> head = pipe_records(read_file("lt_pipe_head.out"));
  ASSERT_GE(flow.size(), 38u);
  ASSERT_EQ(flow.size(), head.size());
  for (const std::vector<double>& h : head) ASSERT_EQ(h.size(), 2u);
  // A mean times its hour is the water the pipe passed in that hour. The first storm's passes
  // within three hours of its start, none before it, and is no more than half of what the
  // grates took: the second storm, the same rain on soil the first left wetter, sends no less
  // down the grate, and so in its own hour the pipe passes no less than in the first's.
  double first_volume = 0.0, first_three_hours = 0.0;
  for (std::size_t k = 0; k <= 35; ++k) first_volume += 3600.0 * flow[k][0];
  for (std::size_t k = 3; k <= 5; ++k) first_three_hours += 3600.0 * flow[k][0];
  EXPECT_EQ(flow[2][0], 0.0);
  EXPECT_NEAR(first_three_hours, first_volume, 0.02);
  EXPECT_GT(flow[3][0], 0.0);
  EXPECT_GE(flow[37][0], flow[3][0]);
  // In the spell the pipe goes on draining, hour after hour, while the overland schedule has
  // skipped ahead: its water level falls from the hour it stood highest to the film of 0.1 mm.
  EXPECT_EQ(summary_number(summary, "Dry spells skipped ahead="), 1.0) << summary;
  std::size_t peak = 2;
  for (std::size_t k = 3; k < 10; ++k)
    if (head[k][0] > head[peak][0]) peak = k;
  EXPECT_GT(peak, 2u);
  for (std::size_t k = peak + 1; k <= 35; ++k)
    EXPECT_LE(head[k][0], head[k - 1][0] + 1e-9) << "hour " << k;
  EXPECT_LT(head[peak + 2][0], head[peak + 1][0]);
  // The hour before the second storm: the pipe holds only its film and passes nothing.
  EXPECT_LT(std::fabs(flow[35][0]), 1e-6);
  EXPECT_LT(head[35][0] - 7.0, 0.001);
  EXPECT_LT(head[35][1] - 6.5, 0.001);

  // The pipes' books: what the grates took in the two storms is stored or left at the outfall.
  const double taken = summary_number(summary, "Volume of overland to subsurface drains");
  const double lost = summary_number(summary, "Volume of subsurface drains out of the system");
  const double held = summary_number(summary, "Final volume in drains=");
  EXPECT_GT(taken, 10.0) << summary;
  EXPECT_GT(first_volume, 0.2 * taken) << summary;
  EXPECT_LT(first_volume, 0.5 * taken) << summary;
  EXPECT_NEAR(taken, lost + held, 0.02) << summary;
  EXPECT_LT(held, 0.05 * taken) << summary;
  EXPECT_NEAR(summary_number(summary, "Subsurface drain mass bal error m^3="), 0.0, 0.01)
      << summary;
  const summary_balance b = read_summary_balance(summary);
  ASSERT_TRUE(b.has_totals) << summary;
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << summary;
  EXPECT_LT(std::fabs(b.run_surface_error), 1e-6) << summary;
  // The surface by hand: what fell is what stands, soaked in, ran off, evaporated or went down
  // the grates (each printed to 0.005 m3).
  const double direct = summary_number(summary, "Total direct evaporation=");
  EXPECT_NEAR(b.run_ov_init + b.run_precip,
              b.run_ov_final + b.run_infiltration + b.run_discharge + direct + taken, 0.03)
      << summary;
}

// The Julian days of the pipe network's solves in the last run driven by run_recording_pipes;
// with pipes_step_through the network is kept on its every-step schedule, as if it never waited.
std::vector<double> pipe_solves;
bool pipes_step_through = false;

void recording_superlink_step(model_state& ms) {
  const int calls = ms.superlink.call_count;
  superlink_step(ms);
  if (ms.superlink.call_count != calls) pipe_solves.push_back(ms.current_time);
  if (pipes_step_through && ms.superlink.parked) {
    ms.superlink.parked = 0;
    ms.superlink_clock.last = ms.current_time;
    ms.superlink_clock.next = ms.current_time + ms.superlink_clock.interval_days;
  }
}

// When nonzero, the Julian day at which the surface of the last run driven by run_recording_pipes
// is woken before its overland step, as water appearing on it in the spell (melt) wakes it.
double surface_wakes_at = 0.0;

void waking_overland_step(model_state& ms) {
  if (surface_wakes_at != 0.0 && std::fabs(ms.current_time - surface_wakes_at) < 1e-6)
    wake_surface_schedules(ms);
  overland_flow_step(ms);
}

void run_recording_pipes(const std::string& project) {
  pipe_solves.clear();
  const std::string out = torva_test::run_watched(
      project,
      {{"superlink_step", recording_superlink_step}, {"overland_flow_step", waking_overland_step}});
  ASSERT_EQ(run_error.error_fatal, 0) << out;
}

// The pipe network of the case above comes to rest hours after the first storm. It then waits
// with the surface for the second storm rather than solving every 5 minutes through the spell,
// and takes up its steps again when the storm begins. It solves exactly as often as a network
// kept stepping outside the spell, and the books of the two agree: what the grates took, what
// left at the outfall and what the pipes hold at the end. The executable writes the same
// outputs at 1 and 8 threads, with one line of the pipes' flow file per solve.
TEST(LongTermCases, APipeNetworkAtRestWaitsOutTheDrySpellAndKeepsTheBooksOfOneThatSteps) {
  const double second_storm = julian_from_date(2005, 3, 2, 12, 0, 0.0);
  const double step = 300.0 / 86400.0;
  std::vector<double> solves[2];
  std::string summary[2];
  for (const bool stepping : {false, true}) {
    SCOPED_TRACE(stepping ? "stepping through" : "waiting");
    torva_test::process_state_guard guard;
    temp_dir dir;
    write_case(weather(77, 30, 0, 6, true), "STORM_SEWER lt_pipes.slk\n");
    write_file("lt_rain.gag", two_storms);
    write_file("lt_pipes.slk", manhole_to_outfall);
    pipes_step_through = stepping;
    run_recording_pipes("lt.prj");
    pipes_step_through = false;
    solves[stepping] = pipe_solves;
    summary[stepping] = read_file("lt_summary.out");
    const double taken =
        summary_number(summary[stepping], "Volume of overland to subsurface drains");
    EXPECT_GT(taken, 10.0) << summary[stepping];
    EXPECT_NEAR(summary_number(summary[stepping], "Subsurface drain mass bal error m^3="), 0.0,
                0.005)
        << summary[stepping];
    const summary_balance b = read_summary_balance(summary[stepping]);
    ASSERT_TRUE(b.has_totals) << summary[stepping];
    EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << summary[stepping];
  }

  // The waiting network: its last solve before the second storm comes hours before it, the next
  // at the storm's start.
  const std::vector<double>& waited = solves[0];
  const std::vector<double>& stepped = solves[1];
  const auto at_storm = std::find_if(waited.begin(), waited.end(),
                                     [&](double t) { return t > second_storm - 0.5 * step; });
  ASSERT_TRUE(at_storm != waited.end() && at_storm != waited.begin());
  EXPECT_NEAR(*at_storm, second_storm, 1e-6);
  const double rest = *(at_storm - 1);
  EXPECT_LT(rest, second_storm - 12.0 / 24.0);
  EXPECT_GT(rest, julian_from_date(2005, 3, 1, 3, 0, 0.0));
  // The stepping network solves at every step in between, and at the same times elsewhere.
  const auto gap = std::count_if(stepped.begin(), stepped.end(), [&](double t) {
    return t > rest + 0.5 * step && t < second_storm - 0.5 * step;
  });
  EXPECT_NEAR(static_cast<double>(gap), (second_storm - rest) / step - 1.0, 0.5);
  EXPECT_EQ(stepped.size(), waited.size() + static_cast<std::size_t>(gap));

  // The same books, to the 0.01 m3 they are printed to.
  for (const char* line :
       {"Volume of overland to subsurface drains", "Volume of subsurface drains out of the system",
        "Final volume in drains=", "Total amount of infiltration="})
    EXPECT_NEAR(summary_number(summary[0], line), summary_number(summary[1], line), 0.0101) << line;

  // Water appearing on the waiting surface at midnight wakes it, and the network with it: the
  // network solves at that pass, comes to rest again and waits for the storm.
  {
    torva_test::process_state_guard guard;
    temp_dir dir;
    write_case(weather(77, 30, 0, 6, true), "STORM_SEWER lt_pipes.slk\n");
    write_file("lt_rain.gag", two_storms);
    write_file("lt_pipes.slk", manhole_to_outfall);
    const double midnight = julian_from_date(2005, 3, 2, 0, 0, 0.0);
    surface_wakes_at = midnight;
    run_recording_pipes("lt.prj");
    surface_wakes_at = 0.0;
    std::vector<double> in_gap;
    for (const double t : pipe_solves)
      if (t > rest + 0.5 * step && t < second_storm - 0.5 * step) in_gap.push_back(t);
    ASSERT_EQ(in_gap.size(), 1u);
    EXPECT_NEAR(in_gap[0], midnight, 1e-6);
  }

  temp_dir dir;
  write_case(weather(77, 30, 0, 6, true), "STORM_SEWER lt_pipes.slk\n");
  write_file("lt_rain.gag", two_storms);
  write_file("lt_pipes.slk", manhole_to_outfall);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "lt.prj", [] { return books() + read_file("superlink_flows.out"); });
  ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out;
  // The header, then one line per solve.
  const std::string flows = read_file("superlink_flows.out");
  EXPECT_EQ(static_cast<std::size_t>(std::count(flows.begin(), flows.end(), '\n')),
            waited.size() + 1)
      << flows;
}

// A chamber under the lowest cell, with nine grates, drains slowly through a narrow, rough pipe
// to a manhole under the highest cell whose rim lies 0.4 m above its bottom: long after a storm
// the chamber still pushes water up the manhole and over its rim onto the highest cell.
constexpr const char* chamber_to_low_rim =
    "A chamber under the lowest cell drains slowly to a low-rimmed manhole under the highest\n"
    "CONNECT 1 1 2\n"
    "SJUNC 1 10.0 8.0 100.0 9 2 2 1.0 0.6\n"
    "SJUNC 2 6.9 6.5 1.0 1 1 1 1.0 0.6\n"
    "SLINK 1 1\n"
    "NODE 1 10.0 8.0 0 0 2 2 0 0\n"
    "NODE 2 6.9 6.5 0 0 1 1 0 0\n"
    "PIPE 1 1 0.1 0 0.015 0.05 100 0 0\n";

void write_spilling_case(const std::string& extra_cards) {
  write_case(weather(77, 30, 0, 6, true),
             "STORM_SEWER lt_pipes.slk\nHIGH_HEAD_RELEASE\n" + extra_cards);
  write_file("lt_rain.gag", two_storms);
  write_file("lt_ks.asc", map(0.001));  // a tight soil: the spilled water stands and runs off
  write_file("lt_pipes.slk", chamber_to_low_rim);
}

// In the dry spell of the last run driven with spill_watching_superlink_step (from the first skip
// ahead to the second storm): the water the pipes spilled onto the surface, the water on the two
// cells between the highest cell and the lowest when the spell began, and the most it rose above
// that.
double spell_spilled = 0.0;
double below_at_spell_start = -1.0;
double below_rise = 0.0;

void spill_watching_superlink_step(model_state& ms) {
  const double before = ms.output.totals.run_vol_drain_to_ov;
  superlink_step(ms);
  const double second_storm = julian_from_date(2005, 3, 2, 12, 0, 0.0);
  if (ms.overland.dry_skip_count < 1 || ms.current_time > second_storm - 1e-6) return;
  spell_spilled += ms.output.totals.run_vol_drain_to_ov - before;
  const double below = (ms.overland.ov_depth[2] + ms.overland.ov_depth[3]) * cell * cell;
  if (below_at_spell_start < 0.0) below_at_spell_start = below;
  below_rise = std::max(below_rise, below - below_at_spell_start);
}

// Hours after the first storm the pipes spill onto the highest cell, faster than its tight soil
// takes the water in, while the surface waits for the second storm. The spilled water runs off
// at once, down onto the cells below (the surface wakes for it), rather than standing where it
// fell until the storm; the books of the surface, the pipes and the run close, and the executable
// writes the same outputs at 1 and 8 threads.
TEST(LongTermCases, PipeWaterSpilledOntoTheSurfaceInADrySpellRunsOffAtOnce) {
  {
    torva_test::process_state_guard guard;
    temp_dir dir;
    write_spilling_case("");
    run_steps steps = default_run_steps();
    int replaced = 0;
    for (loop_step& step : steps.time_loop) {
      if (std::string(step.name) != "superlink_step") continue;
      step.fn = spill_watching_superlink_step;
      ++replaced;
    }
    ASSERT_EQ(replaced, 1);
    spell_spilled = 0.0;
    below_at_spell_start = -1.0;
    below_rise = 0.0;
    torva_test::stdout_capture capture;
    run_project("lt.prj", nullptr, steps);
    const std::string out = capture.stop();
    ASSERT_EQ(run_error.error_fatal, 0) << out;
    EXPECT_GT(spell_spilled, 50.0);
    EXPECT_EQ(below_at_spell_start, 0.0);
    EXPECT_GT(below_rise, 0.1);
  }

  temp_dir dir;
  write_spilling_case("");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("lt.prj", books);
  ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out;
  const std::string summary = read_file("lt_summary.out");
  const double taken = summary_number(summary, "Volume of overland to subsurface drains");
  const double spilled = summary_number(summary, "Volume of subsurface drains to overland");
  const double held = summary_number(summary, "Final volume in drains=");
  EXPECT_GT(spilled, 100.0) << summary;
  EXPECT_NEAR(taken - spilled, held, 0.02) << summary;
  EXPECT_NEAR(summary_number(summary, "Subsurface drain mass bal error m^3="), 0.0, 0.01)
      << summary;
  const summary_balance b = read_summary_balance(summary);
  ASSERT_TRUE(b.has_totals) << summary;
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << summary;
  EXPECT_LT(std::fabs(b.run_surface_error), 1e-6) << summary;
  // The surface by hand: what fell and came back up the manhole is what stands, soaked in, ran
  // off, evaporated or went down the grates (each printed to 0.005 m3).
  const double direct = summary_number(summary, "Total direct evaporation=");
  EXPECT_NEAR(b.run_ov_init + b.run_precip + spilled,
              b.run_ov_final + b.run_infiltration + b.run_discharge + direct + taken, 0.04)
      << summary;
}

}  // namespace

// Soil moisture at listed cells in a long-term run over the redistribution soil: each line holds
// the upper zone's content (its water over the 20 cm top layer) and the lower zone's (its water
// over the rest of the 60 cm soil) of each cell. The run starts both at the map's 0.30; under
// three sunny days the soil dries (from 7,200 m3 to about 5,960), and at the run's end the zones
// of the four cells hold the soil water the summary books. The same over the layered soil.
TEST(LongTermCases, SoilMoistureAtListedCellsHoldsTheTwoZonesTheBooksCount) {
  for (const bool layered : {false, true}) {
    SCOPED_TRACE(layered ? "layered soil" : "redistribution soil");
    temp_dir dir;
    write_case(weather(77, 30, 0, 6, true),
               "IN_THETA_LOCATION lt_cells.txt\nOUT_THETA_LOCATION lt_theta.out\n"
               "WRITE_SM_HOTSTART lt_sm_end.asc\n");
    if (layered) use_layered_soil();
    write_file("lt_cells.txt", "4\n1 1\n1 2\n2 1\n2 2\n");
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "lt.prj", [] { return books() + read_file("lt_theta.out") + read_file("lt_sm_end.asc"); });
    ASSERT_EQ(runs.run[1].status, 0) << runs.run[1].out;
    std::vector<std::vector<double>> lines;
    std::istringstream text(read_file("lt_theta.out"));
    std::string line;
    while (std::getline(text, line)) {
      std::istringstream fields(line);
      std::vector<double> values;
      double v = 0.0;
      while (fields >> v) values.push_back(v);
      if (!values.empty()) lines.push_back(values);
    }
    ASSERT_GE(lines.size(), static_cast<std::size_t>(hours)) << read_file("lt_theta.out");
    for (const std::vector<double>& l : lines) ASSERT_EQ(l.size(), 9u);  // time, 4 x 2 zones
    for (std::size_t k = 1; k < 9; ++k) EXPECT_NEAR(lines.front()[k], 0.30, 1e-6) << k;
    const std::vector<double>& last = lines.back();
    double water = 0.0;  // m3 in the four cells' 60 cm
    for (int c = 0; c < 4; ++c) {
      const double upper = last[1 + 2 * c], lower = last[2 + 2 * c];
      EXPECT_LT(upper, 0.30 - 0.005) << "cell " << c + 1;
      water += (upper * 0.2 + lower * 0.4) * cell * cell;
    }
    const std::string summary = read_file("lt_summary.out");
    const double soil_final =
        summary_number(summary, "Final volume in soil over simple soil depth");
    // The contents are printed to 1e-6 and the volume to 0.01 m3.
    EXPECT_NEAR(water, soil_final, 0.05) << summary;
    std::istringstream map(read_file("lt_sm_end.asc"));
    for (int k = 0; k < 6; ++k) std::getline(map, line);
    std::vector<double> top;
    double v = 0.0;
    while (map >> v) top.push_back(v);
    ASSERT_EQ(top.size(), 4u);
    // The soil-moisture hotstart holds each cell's upper zone (the map lists the cells row by
    // row, as the location file does), and a run that reads it starts its soil there.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(top[c], last[1 + 2 * c], 1e-6) << "cell " << c + 1;
    write_case(weather(77, 30, 0, 6, true),
               "IN_THETA_LOCATION lt_cells.txt\nOUT_THETA_LOCATION lt_theta.out\n"
               "READ_SM_HOTSTART lt_sm_end.asc\n");
    if (layered) use_layered_soil();
    const torva_test::thread_runs next = torva_test::run_at_compared_thread_counts(
        "lt.prj", [] { return books() + read_file("lt_theta.out"); });
    ASSERT_EQ(next.run[1].status, 0) << next.run[1].out;
    std::istringstream restarted(read_file("lt_theta.out"));
    std::vector<double> first;
    std::getline(restarted, line);
    std::istringstream fields(line);
    while (fields >> v) first.push_back(v);
    ASSERT_EQ(first.size(), 9u) << line;
    // The layered soil gets the map back in its top layer only; the layers below start from the
    // soil table's 0.30.
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(first[1 + 2 * c], top[c], 1e-6) << "cell " << c + 1;
      EXPECT_NEAR(first[2 + 2 * c], layered ? 0.30 : top[c], 1e-6) << "cell " << c + 1;
    }
  }
}

namespace {

// The contents of the two zones of the four cells at every line of OUT_THETA_LOCATION (time,
// then upper and lower zone of each cell).
std::vector<std::vector<double>> zone_lines(const std::string& text) {
  std::vector<std::vector<double>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::vector<double> values;
    double v = 0.0;
    while (fields >> v) values.push_back(v);
    if (values.size() == 9u) lines.push_back(values);
  }
  return lines;
}

}  // namespace

// The redistribution soil of the maps (porosity 0.45, residual 0.05, pore index 0.25,
// capillary drive 16.7 cm) dries under three sunny days no further than its wilting point and
// drains nothing below its field capacity. By hand, the bubbling pressure of the capillary drive
// is 16.7 x (1 + 0.75) / (2 + 0.75) = 10.627 cm, and the retention curve holds
//   at a third of a bar (339.9 cm): 0.05 + 0.40 x (10.627 / 339.9)^0.25 = 0.2182 (field capacity)
//   at 15 bar (15,295.5 cm):        0.05 + 0.40 x (10.627 / 15295.5)^0.25 = 0.1149 (wilting point)
// The WILTING_POINT map replaces the curve's wilting point, under Penman-Monteith and under
// Deardorff's bulk evaporation alike (the mapping table's evapotranspiration table holds no
// wilting point: the curve's stands); a soil that starts just above its wilting point gives the
// sun little and keeps the rest (with a field capacity of 0 it drained and dried to its residual
// content within the three days).
TEST(LongTermCases, TheSoilAccountDriesToTheWiltingPointAndDrainsOnlyAboveFieldCapacity) {
  const double bubbling = 16.7 * 1.75 / 2.75;
  const double field_capacity = 0.05 + 0.40 * std::pow(bubbling / (1019.7 / 3.0), 0.25);
  const double curve_wilting = 0.05 + 0.40 * std::pow(bubbling / (1019.7 * 15.0), 0.25);
  ASSERT_NEAR(field_capacity, 0.2182, 1e-4);
  ASSERT_NEAR(curve_wilting, 0.1149, 1e-4);
  struct soil_case {
    const char* name;
    const char* method;
    double wilting_map;  // the WILTING_POINT map (where the method's cards name it)
    double start;        // starting moisture
    double wilting;      // the wilting point the account keeps to
  };
  const soil_case cases[] = {
      {"Penman-Monteith, wilting point map 0.10", penman, 0.10, 0.11, 0.10},
      {"Penman-Monteith, wilting point map 0.14", penman, 0.14, 0.15, 0.14},
      {"Deardorff, the curve's wilting point", deardorff, 0.0, 0.125, curve_wilting},
      {"Deardorff, wilting point map 0.14", deardorff_wilting, 0.14, 0.15, 0.14},
      {"Penman-Monteith, the mapping table's vegetation", penman_table, 0.0, 0.125, curve_wilting},
  };
  for (const soil_case& k : cases) {
    SCOPED_TRACE(k.name);
    temp_dir dir;
    write_case(weather(77, 30, 0, 6, true),
               "IN_THETA_LOCATION lt_cells.txt\nOUT_THETA_LOCATION lt_theta.out\n", k.method);
    write_file("lt_cells.txt", "4\n1 1\n1 2\n2 1\n2 2\n");
    write_file("lt_moist.asc", map(k.start));
    write_file("lt_wp.asc", map(k.wilting_map));
    write_file("lt_tables.cmt", et_tables());
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "lt.prj", [] { return books() + read_file("lt_theta.out"); });
    ASSERT_EQ(runs.run[0].status, 0) << runs.run[0].out;
    const std::vector<std::vector<double>> lines = zone_lines(read_file("lt_theta.out"));
    ASSERT_GE(lines.size(), static_cast<std::size_t>(hours)) << read_file("lt_theta.out");
    const std::string summary = read_file("lt_summary.out");
    const double down = summary_number(summary, "Total downward flux from unsaturated zone=");
    const double evap = summary_number(summary, "Total amount of evaporation=");
    EXPECT_GT(evap, 0.01) << summary;
    // Below field capacity nothing drains, and the soil never dries past its wilting point.
    ASSERT_LT(k.start, field_capacity);
    EXPECT_EQ(down, 0.0) << summary;
    for (const std::vector<double>& l : lines)
      for (std::size_t z = 1; z < 9; ++z) ASSERT_GE(l[z], k.wilting - 1e-6) << "at " << l[0];
    // The soil has given the sun some of its upper zone's water.
    EXPECT_LT(lines.back()[1], k.start - 1e-4);
    expect_books_close(summary);
  }
}

// The vegetation of the mapping table's evapotranspiration table is held to the ranges of its
// maps: a canopy resistance below 0 stops the run at start-up naming the cell and the table.
TEST(LongTermCases, TheMappingTablesVegetationIsHeldToItsRanges) {
  temp_dir dir;
  write_case(weather(77, 30, 0, 6, true), "", penman_table);
  std::string tables = et_tables();
  tables.replace(tables.find("70.0"), 4, "-70.0");
  write_file("lt_tables.cmt", tables);
  const command_result run = torva_test::run_with_threads("lt.prj", 1);
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_TRUE(contains(run.out,
                       "Error: the canopy resistance -70 of cell 1 (row 1, column 1) read from the "
                       "mapping table file is physically impossible: it must be from 0 to 100000 "
                       "s/m"))
      << run.out;
  EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
}

// A wilting point the account could not dry a soil to stops the run at start-up, naming the
// cell and both contents.
TEST(LongTermCases, AWiltingPointAtOrAboveTheFieldCapacityStopsTheRun) {
  temp_dir dir;
  write_case(weather(77, 30, 0, 6, true), "", penman);
  write_file("lt_wp.asc", map(0.25));
  const command_result run = torva_test::run_with_threads("lt.prj", 1);
  EXPECT_NE(run.status, 0) << run.out;
  EXPECT_TRUE(contains(run.out,
                       "Error: cell 1 (row 1, column 1) has a wilting point of 0.25 at or above "
                       "its field capacity of 0.218"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "its wilting point from lt_wp.asc.\n")) << run.out;
  EXPECT_FALSE(contains(run.out, "Running...."));
}

// Snow melts between events by every hour of weather once, the hour before a storm included: a
// pack of 20 mm on the four cells (800 m3) under weather from the run's start, a storm a day
// later. The event starts with the pack less 24 hours of melt of the weather of those hours.
//   At 32 F (0 C) and 100 % the sensible heat is 0 and the vapour term nearly so:
//     Q = 273.15^4 x 4.956e-9 - 27 + (exp(-4278.6 / 242.8) x 2.749e8 - 6.11) x f x 600
//       = 0.58901 + (6.110490 - 6.11) x f x 600 langleys an hour, f = 8 knots x 0.514444 x
//       0.0002 / 1000 x 3600 = 0.0029632: 0.58988, a melt of 0.58988 / 80 cm = 7.3735e-5 m an
//       hour, 2.949 m3 an hour on 40,000 m2, 70.8 m3 in 24 hours: the storm finds 729.2 m3.
//   18 hours of cold, still, dry air (14 F, 30 %, no wind: Q = 263.15^4 x 4.956e-9 - 27 < 0) melt
//     nothing; then 6 hours at 41 F, 80 %, 8 knots melt 1.212355e-3 m an hour (the hand figure of
//     the snow case above), 48.49 m3 an hour, 291.0 m3: the storm finds 509.0 m3.
TEST(LongTermCases, EveryHourOfWeatherBeforeAStormMeltsTheSnowOnce) {
  const double f = 8 * 0.514444 * 0.0002 / 1000.0 * 3600.0;
  const double q_cold = std::pow(273.15, 4) * 4.956e-9 - 27.0 +
                        (std::exp(-4278.6 / 242.8) * 2.749e8 - 6.11) * f * 600.0;
  ASSERT_NEAR(q_cold, 0.58988, 1e-5);
  const double f_warm = 4.115552 * 0.0002 / 1000.0 * 3600.0;
  const double q_warm = std::pow(278.15, 4) * 4.956e-9 - 27.0 +
                        (std::exp(-4278.6 / 247.8) * 2.749e8 * 0.8 - 6.11) * f_warm * 600.0 +
                        1013.25 * 0.00061 * 600.0 * f_warm * 5.0;
  ASSERT_NEAR(q_warm, 9.69884, 1e-5);
  ASSERT_LT(std::pow(263.15, 4) * 4.956e-9 - 27.0, 0.0);
  struct melt_case {
    const char* name;
    int warm_hours;   // the last hours before the storm at 41 F; all 24 at 32 F when 0
    double expected;  // m3 of snow at the storm's start
  };
  const melt_case cases[] = {
      {"a day at 32 F", 0, (0.02 - 24 * q_cold / 80.0 / 100.0) * area},
      {"six warm hours after a cold night", 6, (0.02 - 6 * q_warm / 80.0 / 100.0) * area},
  };
  for (const melt_case& k : cases) {
    SCOPED_TRACE(k.name);
    temp_dir dir;
    std::ostringstream w;
    for (int h = 0; h < 48; ++h) {
      w << "2005 3 " << 1 + h / 24 << " " << h % 24 << " 29.92 ";
      if (k.warm_hours == 0 || h >= 24)
        w << "100 100 8 32";
      else if (h >= 24 - k.warm_hours)
        w << "80 50 8 41";
      else
        w << "30 100 0 14";
      w << " 0.0 0.0\n";
    }
    write_case(w.str(), "INIT_SWE_DEPTH 0.02\n");
    write_file("lt_rain.gag",
               "EVENT \"a day later\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
               "RATES 2005 3 2 0 0 5.0\nRATES 2005 3 2 1 0 0.0\n");
    torva_test::run_at_compared_thread_counts("lt.prj", books);
    const std::string summary = read_file("lt_summary.out");
    EXPECT_NEAR(summary_number(summary, "Initial volume of snow="), 800.0, 0.01);
    // The event's figure is printed to 0.1 m3.
    EXPECT_NEAR(summary_number(summary, "initial liquid-equiv. volume of snow:"), k.expected, 0.051)
        << summary;
  }
}

// Fifteen hours of warm, dry, sunny weather (the data end at 15:00) and a storm of 30 mm/h from
// 13:00 to 16:00 that runs on past them; the run goes on until the storm's event ends, near
// 16:45. No hour of weather begins past the data, so the account is asked for no
// evapotranspiration there: the ponds the storm leaves give the sun nothing after 16:00 (the
// account took the last hour's rate, about 0.096 cm/h, on: 29 m3 from the ponds in 45 minutes).
// Before the storm there was no pond, so the run's direct evaporation is none; the hours it
// rains ask for none either, so the run's evaporation is what the hourly lines report. On the
// redistribution soil and on the layered soil.
TEST(LongTermCases, PastTheWeathersLastHourTheSoilAccountGivesNoEvapotranspiration) {
  for (const bool layered : {false, true}) {
    SCOPED_TRACE(layered ? "layered soil" : "redistribution soil");
    temp_dir dir;
    write_case(weather(77, 30, 0, 6, true, 15), "");
    if (layered) use_layered_soil();
    write_file("lt_rain.gag",
               "EVENT \"past the data\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
               "RATES 2005 3 1 13 0 30.0\nRATES 2005 3 1 16 0 0.0\n");
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "lt.prj", [] { return books() + read_file("evap_out"); });
    ASSERT_EQ(runs.run[0].status, 0) << runs.run[0].out;
    // The event ran on past the data.
    EXPECT_TRUE(contains(runs.run[0].out, "3/01/2005 16:30:00")) << runs.run[0].out;
    const std::string summary = read_file("lt_summary.out");
    const std::vector<std::vector<double>> rows =
        torva_test::hourly_report_rows(read_file("evap_out"));
    ASSERT_EQ(rows.size(), 15u) << read_file("evap_out");
    double reported = 0.0;
    for (const std::vector<double>& row : rows) reported += row[2] / 100.0 * area;
    ASSERT_GT(reported, 100.0);  // some millimetres over the morning
    // The lines print each hour to 1e-6 cm (0.0002 m3 here), the summary to 0.01 m3.
    EXPECT_NEAR(summary_number(summary, "Total amount of evaporation="), reported, 0.01) << summary;
    EXPECT_NEAR(summary_number(summary, "Total direct evaporation="), 0.0, 0.005) << summary;
    expect_books_close(summary);
  }
}

// A plane of 6 x 6 cells of 30 m tilted 30 % so that it faces `facing` (the way its ground falls:
// rows run north to south, columns west to east; "flat" lies level), its outlet on the low edge,
// on the redistribution soil under Deardorff's evaporation, at `latitude` over ten clear days of
// `month` (from the 11th) without measured radiation, so that the sun reaches the ground as the
// direct beam on the plane's slope. The air is 40 to 50 F, warmest at `warmest_hour` (no daily
// cycle when it is below 0), at 60 % and 6 knots; the only storm comes a week after the weather.
void write_tilted_plane(const std::string& facing, double latitude, int month, int warmest_hour) {
  constexpr int n = 6;
  constexpr double side = 30.0;
  const auto grid = [](const std::function<double(int, int)>& value) {
    std::ostringstream s;
    s << torva_test::grid_header(n, n, side);
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c <= n; ++c) s << value(r, c) << (c < n ? " " : "\n");
    return s.str();
  };
  const double drop = 0.3 * side;
  write_file("tp_elev.asc", grid([&](int r, int c) {
               if (facing == "south") return 100.0 + drop * (n - r);
               if (facing == "north") return 100.0 + drop * (r - 1);
               if (facing == "east") return 100.0 + drop * (n - c);
               if (facing == "west") return 100.0 + drop * (c - 1);
               return 100.0;
             }));
  const auto uniform = [&](double v) { return grid([v](int, int) { return v; }); };
  write_file("tp_mask.asc", uniform(1));
  write_file("tp_ks.asc", uniform(0.65));
  write_file("tp_hc.asc", uniform(16.7));
  write_file("tp_por.asc", uniform(0.45));
  write_file("tp_pore.asc", uniform(0.25));
  write_file("tp_res.asc", uniform(0.05));
  write_file("tp_moist.asc", uniform(0.30));
  write_file("tp_albedo.asc", uniform(0.2));
  std::ostringstream w;
  for (int k = 0; k < 240; ++k) {
    const int hour = k % 24;
    const double swing =
        warmest_hour < 0 ? 0.0
                         : 5.0 * std::cos((hour - warmest_hour) * 2.0 * std::numbers::pi / 24.0);
    w << "2005 " << month << " " << 11 + k / 24 << " " << hour << " 29.92 60 0 6 "
      << std::lround(45.0 + swing) << " 0.0 0.0\n";
  }
  write_file("tp_weather.obu", w.str());
  write_file("tp_rain.gag", "EVENT \"later\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\nRATES 2005 " +
                                std::to_string(month) + " 28 0 0 5.0\nRATES 2005 " +
                                std::to_string(month) + " 28 1 0 0.0\n");
  const int out_row = facing == "north" ? 1 : facing == "east" || facing == "west" ? 3 : n;
  const int out_col = facing == "east" ? n : facing == "west" ? 1 : 3;
  std::ostringstream p;
  p << "TORVAPROJECT\nWATERSHED_MASK tp_mask.asc\nELEVATION tp_elev.asc\n"
       "SUMMARY tp_summary.out\nOUTLET_HYDRO tp_outlet.out\nROWS 6\nCOLS 6\nGRIDSIZE 30.0\n"
       "TIMESTEP 300\nOUTROW "
    << out_row << "\nOUTCOL " << out_col
    << "\nOUTSLOPE 0.01\nHYD_FREQ 60\nMANNING_N 0.05\nOVERTYPE explicit\n"
       "PRECIP_FILE tp_rain.gag\nRAIN_INV_DISTANCE\nLONG_TERM\nHMET_OBU tp_weather.obu\n"
       "ALBEDO tp_albedo.asc\nLATITUDE "
    << latitude
    << "\nLONGITUDE 90.0\nGMT -6\nINF_REDIST\nCONDUCTIVITY tp_ks.asc\nCAPILLARY tp_hc.asc\n"
       "POROSITY tp_por.asc\nPORE_INDEX tp_pore.asc\nRESIDUAL_SAT tp_res.asc\n"
       "MOISTURE tp_moist.asc\nSOIL_MOIST_DEPTH 0.6\nTOP_LAYER_DEPTH 0.2\nET_CALC_DEARDORFF\n";
  write_file("tp.prj", p.str());
}

// The evaporation (m3) of the tilted plane over its ten days, after a run on 1 and 8 threads
// with the same outputs whose books close.
double tilted_plane_evaporation(const std::string& facing, double latitude, int month,
                                int warmest_hour) {
  SCOPED_TRACE(facing);
  temp_dir dir;
  write_tilted_plane(facing, latitude, month, warmest_hour);
  torva_test::run_at_compared_thread_counts(
      "tp.prj", [] { return read_file("tp_summary.out") + read_file("evap_out"); });
  const std::string summary = read_file("tp_summary.out");
  expect_books_close(summary);
  return summary_number(summary, "Total amount of evaporation=");
}

// The sun on a slope tells north from south and east from west. In December at 40 degrees north
// the noon sun stands 26.6 degrees high in the south: a plane falling south 30 % (16.7 degrees)
// meets it at sin(26.6 + 16.7) = 0.69 of the full beam, a flat one at sin 26.6 = 0.45, one
// falling north at sin(26.6 - 16.7) = 0.17, and the plane facing south evaporates the most, the
// flat one less and the one facing north the least. In June at 40 degrees south the noon sun
// stands as high in the north, and it is the other way round. East and west: over days whose air
// is the same every hour, the east plane takes in the morning what the west one takes in the
// afternoon and they evaporate the same; when the afternoons are warmer the west plane's sun
// meets the warmer air and it evaporates more.
TEST(LongTermCases, ASlopeFacingTheSunEvaporatesMoreInBothHemispheres) {
  const double north_south = tilted_plane_evaporation("south", 40.0, 12, 15);
  const double north_flat = tilted_plane_evaporation("flat", 40.0, 12, 15);
  const double north_north = tilted_plane_evaporation("north", 40.0, 12, 15);
  EXPECT_GT(north_south, 1.1 * north_flat);
  EXPECT_GT(north_flat, 1.1 * north_north);

  const double south_north = tilted_plane_evaporation("north", -40.0, 6, 15);
  const double south_flat = tilted_plane_evaporation("flat", -40.0, 6, 15);
  const double south_south = tilted_plane_evaporation("south", -40.0, 6, 15);
  EXPECT_GT(south_north, 1.1 * south_flat);
  EXPECT_GT(south_flat, 1.1 * south_south);

  const double east_even = tilted_plane_evaporation("east", 40.0, 12, -1);
  const double west_even = tilted_plane_evaporation("west", 40.0, 12, -1);
  EXPECT_NEAR(east_even, west_even, 0.01);
  const double east = tilted_plane_evaporation("east", 40.0, 12, 15);
  const double west = tilted_plane_evaporation("west", 40.0, 12, 15);
  EXPECT_GT(west, east + 1.0);
}
