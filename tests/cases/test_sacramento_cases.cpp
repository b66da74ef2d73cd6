// End-to-end cases of the Sacramento basin, run by the real torva executable at 1 and 8
// threads: a lower zone draining without rain loses (1 - lzpk) of its primary free water every
// hour, and that water reaches the outlet through the channel; rain that infiltrates enters the
// basin and every book of the run closes; TOPO_INDEX on a flat valley weighs every channel cell
// alike; a bad parameter file stops the run naming the file and the card.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/summary_reader.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::occurrences;
using torva_test::read_file;
using torva_test::read_summary_balance;
using torva_test::summary_balance;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace sacramento_cases_tests {

std::string fixed(double v, int decimals = 3) {
  char text[64];
  snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The valley: one row of `cols` cells of 200 m (40,000 m2 each), a trapezoidal link of one
// computational node under each cell on a bed slope of 0.001, the cells 3 m above the bed, steps
// of 60 s. `extra` goes at the end of the project.
constexpr int valley_cols = 5;
constexpr double valley_cell = 200.0;
constexpr double valley_area = valley_cols * valley_cell * valley_cell;

void write_valley(const std::string& extra, bool flat_cells = false, bool channels = true) {
  const int cols = valley_cols;
  const double g = valley_cell;
  const double slope = 0.001;
  const std::string header = "north: " + fixed(1000.0 + g, 1) +
                             "\nsouth: 1000.0\neast: " + fixed(cols * g, 1) +
                             "\nwest: 0.0\nrows: 1\ncols: " + std::to_string(cols) + "\n";
  std::string mask = header, elev = header;
  for (int j = 1; j <= cols; ++j) {
    mask += "1 ";
    elev += fixed(flat_cells ? 113.0 : 110.0 - slope * g * (j - 0.5) + 3.0) + " ";
  }
  write_file("sac_mask.asc", mask + "\n");
  write_file("sac_elev.asc", elev + "\n");
  std::string chn = "TORVA_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 1\nMAXNODES " +
                    std::to_string(cols + 1) + "\nCONNECT 1 0 0\n\nLINK 1\nNODES " +
                    std::to_string(cols + 1) + "\nDX " + fixed(g, 1) +
                    "\nTRAPEZOID\nMANNINGS_N 0.03\n";
  for (int n = 1; n <= cols + 1; ++n) {
    chn += "NODE " + std::to_string(n) + "\nELEV " + fixed(110.0 - slope * g * (n - 1), 6) + "\n";
    if (n == 1) chn += "XSEC\nBOTTOM_WIDTH 2.0\nSIDE_SLOPE 2.0\nBANKFULL_DEPTH 3.0\n";
  }
  write_file("sac.chn", chn);
  std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS " + std::to_string(cols) + "\n";
  for (int j = 1; j <= cols; ++j)
    gst += "CELLIJ 1 " + std::to_string(j) + "\nNUMNODES 1\nLINKNODE 1 " + std::to_string(j) +
           " 1.0\n";
  write_file("sac.gst", gst);
  write_file(
      "sac.prj",
      "TORVAPROJECT\nWATERSHED_MASK sac_mask.asc\nELEVATION sac_elev.asc\n"
      "SUMMARY sac_summary.out\nOUTLET_HYDRO sac_outlet.out\n"
      "ROWS 1\nCOLS " +
          std::to_string(cols) + "\nGRIDSIZE " + fixed(g, 1) +
          "\nSTART_DATE 2005 3 14\nSTART_TIME 6 00\nTIMESTEP 60.0\nOUTROW 1\nOUTCOL " +
          std::to_string(cols) +
          "\nOUTSLOPE 0.001\nMANNING_N 0.05\n"
          "OVERTYPE explicit\n" +
          std::string(channels ? "CHAN_EXPLIC\nCHANNEL_INPUT sac.chn\nSTREAM_CELL sac.gst\n" : "") +
          "SACRAMENTO sac.par\n" + extra);
}

// A parameter file: the capacities, rates and starting fractions of the cards in order.
struct sac_cards {
  double uztwm = 50.0, uzfwm = 40.0, uzk = 0.3, zperc = 40.0, rexp = 2.0;
  double lztwm = 100.0, lzfsm = 30.0, lzfpm = 200.0, lzsk = 0.05, lzpk = 0.01, pfree = 0.2;
  double uztwc = 0.0, uzfwc = 0.0, lztwc = 1.0, lzfsc = 0.0, lzfpc = 0.5, saved = 0.0;
};

std::string sac_file(const sac_cards& c) {
  return "TORVA_SACRAMENTO\nNUM_BASINS 1\nBASIN 1\nUZTWM " + fixed(c.uztwm) + "\nUZFWM " +
         fixed(c.uzfwm) + "\nUZK " + fixed(c.uzk) + "\nZPERC " + fixed(c.zperc) + "\nREXP " +
         fixed(c.rexp) + "\nLZTWM " + fixed(c.lztwm) + "\nLZFSM " + fixed(c.lzfsm) + "\nLZFPM " +
         fixed(c.lzfpm) + "\nLZSK " + fixed(c.lzsk) + "\nLZPK " + fixed(c.lzpk) + "\nPFREE " +
         fixed(c.pfree) + "\nUZTWC " + fixed(c.uztwc) + "\nUZFWC " + fixed(c.uzfwc) + "\nLZTWC " +
         fixed(c.lztwc) + "\nLZFSC " + fixed(c.lzfsc) + "\nLZFPC " + fixed(c.lzfpc) + "\nSAVED " +
         fixed(c.saved) + "\n";
}

// The storage (mm) of `store` among the final state values of the Sacramento check.
double final_store(const std::string& summary, const std::string& store) {
  const std::size_t at = summary.find("Final state variable values:");
  if (at == std::string::npos) return NAN;
  return summary_number(summary.substr(at), store + ":");
}

// The soil maps of a long-term run over the valley's row of cells: one uniform soil.
void write_valley_soil_maps() {
  const char* names[] = {"lt_k.asc", "lt_h.asc", "lt_p.asc", "lt_pi.asc",
                         "lt_r.asc", "lt_m.asc", "lt_a.asc"};
  const double values[] = {0.65, 16.7, 0.45, 0.25, 0.05, 0.30, 0.2};
  for (int m = 0; m < 7; ++m) {
    std::string grid = "north: 1200.0\nsouth: 1000.0\neast: 1000.0\nwest: 0.0\nrows: 1\ncols: " +
                       std::to_string(valley_cols) + "\n";
    for (int j = 0; j < valley_cols; ++j) grid += fixed(values[m], 4) + " ";
    write_file(names[m], grid + "\n");
  }
}

// Every book of a Sacramento run closes: the event's and the run's water balances, the
// surface components and the basin's own residual.
void expect_books_close(const std::string& summary) {
  const summary_balance s = read_summary_balance(summary);
  ASSERT_TRUE(s.has_event);
  ASSERT_TRUE(s.has_totals);
  EXPECT_LT(std::fabs(s.event_error_percent), 1e-6);
  EXPECT_LT(std::fabs(s.run_overall_error), 1e-6);
  EXPECT_LT(std::fabs(s.run_surface_error), 1e-6) << summary;
  const double residual =
      summary_number(summary, "Sacramento simulation total residual water balance:");
  EXPECT_LT(std::fabs(residual), 1e-9);
}

// Without rain on the basin, with the upper zone empty, the lower tension water full and no
// supplementary free water, each hourly step takes lzpk of the primary free water to the
// channel: after n steps lzfpc0 (1 - lzpk)^n is left, and what left the store is what the
// channel took in and passed to the outlet or still holds. Six steps (0 to 5 h) in a run of 359
// minutes: the channel takes each hour's water in the 60 steps of 60 s that follow it.
TEST(SacramentoCases, ALowerZoneWithoutRainDrainsByItsRateAndTheOutletCarriesIt) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  const sac_cards c;
  write_file("sac.par", sac_file(c));
  // A trace of rain (the project needs some), far below every tolerance here.
  write_valley(
      "TOT_TIME 359\nHYD_FREQ 60\nPRECIP_UNIF\nRAIN_INTENSITY 0.000001\n"
      "RAIN_DURATION 1\n");
  torva_test::run_at_compared_thread_counts("sac.prj", [] { return read_file("sac_summary.out"); });
  const std::string summary = read_file("sac_summary.out");

  const int steps = 6;
  const double lzfpc0 = c.lzfpc * c.lzfpm;  // 100 mm
  const double left = lzfpc0 * std::pow(1.0 - c.lzpk, steps);
  EXPECT_NEAR(final_store(summary, "lzfpc"), left, 0.0006);
  EXPECT_NEAR(final_store(summary, "lztwc"), c.lztwm, 0.0006);
  EXPECT_NEAR(final_store(summary, "uzfwc"), 0.0, 0.0006);
  EXPECT_NEAR(final_store(summary, "lzfsc"), 0.0, 0.0006);

  const double drained = (lzfpc0 - left) / 1000.0 * valley_area;  // m3
  EXPECT_NEAR(summary_number(summary, "Subsurface runoff (mm):"), lzfpc0 - left, 0.0006);
  // The last step's release (at 300 minutes) leaves over the hour after it: its last minute is
  // still on its way when the run ends at 359 minutes.
  const double in_transit =
      c.lzpk * lzfpc0 * std::pow(1.0 - c.lzpk, steps - 1) / 1000.0 * valley_area / 60.0;
  EXPECT_NEAR(summary_number(summary, "Total lateral inflow into channels="), drained - in_transit,
              0.02);
  const summary_balance s = read_summary_balance(summary);
  const double chan_init = summary_number(summary, "Initial volume in channels=");
  const double chan_final = summary_number(summary, "Final volume in channels=");
  EXPECT_NEAR(s.run_discharge + chan_final - chan_init, drained - in_transit, 0.05);
  EXPECT_GT(s.run_discharge, 0.5 * drained);  // most of it has left through the outlet
  expect_books_close(summary);
}

// Without channels the basin's outflow leaves the watershed at the outlet, over the hour after
// the step that released it, at any TIMESTEP. One hour of the basin by hand: with the upper zone
// empty, no input and no demand, the land phase works one increment (NINC = floor(0 / 5 +
// 1.00001) = 1), in which no percolation or interflow happens (no free water above 0.01 mm)
// and the baseflow is LZFPC x LZPK + LZFSC x LZSK = 100 mm x 0.01 + 0 = 1 mm; the primary store
// keeps 99 mm, so step k (k from 0, on the hour) releases R(k) = 1 mm x 0.99^k over the valley's
// 200,000 m2: R(0) = 200 m3, R(1) = 198 m3. The outlet's discharge at minute 60 h is the hour
// before it, R(h - 1) / 3600 s (0.055556 and 0.055 m3/s at 60 and 120 minutes), and by the
// end, at 360 minutes, the outlet has passed R(0) + ... + R(5): the release of the step at 360
// minutes has not begun to leave. Every book closes.
TEST(SacramentoCases, WithoutChannelsEachHoursReleaseLeavesAtTheOutletInTheHourAfterItAtAnyStep) {
  const sac_cards c;
  const double lzfpc0 = c.lzfpc * c.lzfpm;  // 100 mm
  const auto released = [&](int k) {        // m3
    return c.lzpk * lzfpc0 * std::pow(1.0 - c.lzpk, k) / 1000.0 * valley_area;
  };
  ASSERT_NEAR(released(0), 200.0, 1e-9);
  ASSERT_NEAR(released(1), 198.0, 1e-9);
  for (const int step : {60, 300, 900, 3600}) {
    SCOPED_TRACE("TIMESTEP " + std::to_string(step));
    torva_test::process_state_guard guard;
    temp_dir dir;
    write_file("sac.par", sac_file(c));
    write_valley(
        "TOT_TIME 360\nHYD_FREQ 60\nPRECIP_UNIF\nRAIN_INTENSITY 0.000001\n"
        "RAIN_DURATION 60\nSIG_OUTLET_HYDRO sac_sig.out\n",
        false, false);
    std::string project = read_file("sac.prj");
    project.replace(project.find("TIMESTEP 60.0"), 13, "TIMESTEP " + std::to_string(step));
    write_file("sac.prj", project);
    torva_test::run_at_compared_thread_counts(
        "sac.prj", [] { return read_file("sac_summary.out") + read_file("sac_sig.out"); });
    const std::string summary = read_file("sac_summary.out");
    std::istringstream lines(read_file("sac_sig.out"));
    double minutes = 0.0, q = 0.0;
    int hour = 0;
    while (lines >> minutes >> q) {
      ASSERT_NEAR(minutes, 60.0 * hour, 1e-6);
      const double expected = hour == 0 ? 0.0 : released(hour - 1) / 3600.0;
      EXPECT_NEAR(q, expected, 2e-6) << "hour " << hour;
      ++hour;
    }
    EXPECT_EQ(hour, 7) << read_file("sac_sig.out");
    double passed = 0.0;
    for (int k = 0; k < 6; ++k) passed += released(k);
    const summary_balance s = read_summary_balance(summary);
    EXPECT_NEAR(s.run_discharge, passed, 0.01) << summary;
    expect_books_close(summary);
  }
}

// The same basin without channels in a long-term run whose only storm falls a day after its
// start: from the run's first hour, through the dry day before the storm, the outlet passes
// each hour's release in the hour after it (the surface is stepped from the start to carry it,
// not from the storm), falling by the factor 1 - lzpk from hour to hour, and every book closes.
TEST(SacramentoCases, InALongTermRunWithoutChannelsTheOutletPassesTheBasinsOutflowEveryHour) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  const sac_cards c;
  write_file("sac.par", sac_file(c));
  write_valley_soil_maps();
  // 72 hours of cool, overcast, still weather from 14 March 2005, 6:00 (hardly any demand).
  std::string weather;
  for (int k = 0; k < 72; ++k) {
    const int hour = (6 + k) % 24;
    const int day = 14 + (6 + k) / 24;
    weather += "2005 3 " + std::to_string(day) + " " + std::to_string(hour) +
               " 29.92 90 100 0 40 0.0 0.0\n";
  }
  write_file("sac_weather.txt", weather);
  write_file("sac_rain.gag",
             "EVENT \"the storm\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 3 15 6 0 5.0\nRATES 2005 3 15 7 0 0.0\n");
  write_valley(
      "HYD_FREQ 60\nPRECIP_FILE sac_rain.gag\nRAIN_INV_DISTANCE\nLONG_TERM\n"
      "HMET_OBU sac_weather.txt\nALBEDO lt_a.asc\nLATITUDE 40.0\nLONGITUDE 90.0\nGMT -6\n"
      "ET_CALC_DEARDORFF\nINF_REDIST\nCONDUCTIVITY lt_k.asc\nCAPILLARY lt_h.asc\n"
      "POROSITY lt_p.asc\nPORE_INDEX lt_pi.asc\nRESIDUAL_SAT lt_r.asc\nMOISTURE lt_m.asc\n"
      "SOIL_MOIST_DEPTH 0.6\nTOP_LAYER_DEPTH 0.2\nSTRICT_JULIAN_DATE\nSIG_OUTLET_HYDRO "
      "sac_sig.out\n",
      false, false);
  torva_test::run_at_compared_thread_counts(
      "sac.prj", [] { return read_file("sac_summary.out") + read_file("sac_sig.out"); });
  const std::string summary = read_file("sac_summary.out");
  std::istringstream lines(read_file("sac_sig.out"));
  std::vector<double> q;
  double t = 0.0, v = 0.0;
  while (lines >> t >> v) q.push_back(v);
  // The 24 hours before the storm: R(k) = lzpk x 100 mm x 0.99^k over 200,000 m2 released at
  // hour k leaves in the hour after it; at the run's start nothing has left yet.
  ASSERT_GE(q.size(), 25u) << read_file("sac_sig.out");
  const double lzfpc0 = c.lzfpc * c.lzfpm;
  EXPECT_EQ(q[0], 0.0);
  for (int k = 1; k < 25; ++k)
    EXPECT_NEAR(
        q[k], c.lzpk * lzfpc0 * std::pow(1.0 - c.lzpk, k - 1) / 1000.0 * valley_area / 3600.0, 2e-6)
        << "hour " << k;
  expect_books_close(summary);
}

// Rain of 30 mm/h for an hour on a Green-Ampt soil: what infiltrates enters the basin, the
// basin drains to the channel, and the event's and the run's books close (an upper-zone rate of
// 1.5 is taken as 0.5, with a warning). The run ends half an hour after the basin's third step,
// with water infiltrated since that step and inflow the channel has not yet taken: both are
// still the basin's water. With TOPO_INDEX on
// flat cells every channel cell has the same index, so the run is the same to the last digit
// as without it.
TEST(SacramentoCases, InfiltratedRainEntersTheBasinAndEveryBookCloses) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  sac_cards c;
  c.uztwc = 0.3;
  c.uzfwc = 0.2;
  c.lztwc = 0.5;
  c.lzfsc = 0.4;
  c.uzk = 1.5;  // above 1: the run goes on with 0.5, and says so
  write_file("sac.par", sac_file(c));
  std::string maps[4] = {"ga_k.asc", "ga_h.asc", "ga_p.asc", "ga_m.asc"};
  const double values[4] = {0.65, 16.7, 0.486, 0.1458};
  for (int m = 0; m < 4; ++m) {
    std::string grid = "north: 1200.0\nsouth: 1000.0\neast: 1000.0\nwest: 0.0\nrows: 1\ncols: " +
                       std::to_string(valley_cols) + "\n";
    for (int j = 0; j < valley_cols; ++j) grid += fixed(values[m], 4) + " ";
    write_file(maps[m], grid + "\n");
  }
  const std::string cards =
      "TOT_TIME 150\nHYD_FREQ 60\nPRECIP_UNIF\nRAIN_INTENSITY 30.0\nRAIN_DURATION 60\n"
      "GREEN_AMPT\nCONDUCTIVITY ga_k.asc\nCAPILLARY ga_h.asc\nPOROSITY ga_p.asc\n"
      "MOISTURE ga_m.asc\n";
  write_valley(cards, true);
  torva_test::run_at_compared_thread_counts("sac.prj", [] { return read_file("sac_summary.out"); });
  const std::string summary = read_file("sac_summary.out");
  expect_books_close(summary);
  const double input_mm = summary_number(summary, "Input rainfall (mm):");
  const double infiltrated = summary_number(summary, "Total amount of infiltration=");
  EXPECT_GT(input_mm, 1.0);
  // The basin has taken the infiltration of every hour but the last.
  EXPECT_LE(input_mm / 1000.0 * valley_area, infiltrated + 0.01);
  const std::string outlet = read_file("sac_outlet.out");

  write_valley(cards + "TOPO_INDEX\n", true);
  const torva_test::command_result run = torva_test::run_with_threads("sac.prj", 1);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Sac Weights: 1.000000\n")) << run.out;
  EXPECT_TRUE(contains(run.err, "WARNING:uzk changed!\n")) << run.err;
  EXPECT_EQ(read_file("sac_outlet.out"), outlet);
}

// A long-term day over the valley, with no storm in it: the hourly weather gives the basin its
// evaporation demand. Each hourly Sacramento step takes the mean potential evapotranspiration
// that the hydromet step of the same hour has just computed over the cells; the long-term
// report line prints the mean of the hour before. So the basin's demand is the sum of the
// report lines' PET (cm/h, 10 mm per cm) plus the last hour's, which is at most the largest
// hourly value. The tension water of the upper zone gives way to it and every book closes.
TEST(SacramentoCases, InALongTermRunTheBasinTakesItsDemandFromTheHourlyWeather) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  sac_cards c;
  c.uztwc = 0.5;  // 25 mm of upper tension water to evaporate
  write_file("sac.par", sac_file(c));
  write_valley_soil_maps();
  // 24 hours of warm, dry, sunny weather from the run's start (14 March 2005, 6:00).
  std::string weather;
  for (int k = 0; k < 24; ++k) {
    const int hour = (6 + k) % 24;
    const int day = 14 + (6 + k) / 24;
    weather += "2005 3 " + std::to_string(day) + " " + std::to_string(hour) +
               " 29.92 30 0 6 77 0.0 " + (hour >= 7 && hour <= 17 ? "600.0" : "0.0") + "\n";
  }
  write_file("sac_weather.txt", weather);
  write_file("sac_rain.gag",
             "EVENT \"a month later\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 4 14 0 0 5.0\nRATES 2005 4 14 1 0 0.0\n");
  write_valley(
      "HYD_FREQ 60\nPRECIP_FILE sac_rain.gag\nRAIN_INV_DISTANCE\nLONG_TERM\n"
      "HMET_OBU sac_weather.txt\nALBEDO lt_a.asc\nLATITUDE 40.0\nLONGITUDE 90.0\nGMT -6\n"
      "ET_CALC_DEARDORFF\nINF_REDIST\nCONDUCTIVITY lt_k.asc\nCAPILLARY lt_h.asc\n"
      "POROSITY lt_p.asc\nPORE_INDEX lt_pi.asc\nRESIDUAL_SAT lt_r.asc\nMOISTURE lt_m.asc\n"
      "SOIL_MOIST_DEPTH 0.6\nTOP_LAYER_DEPTH 0.2\n");
  torva_test::run_at_compared_thread_counts("sac.prj", [] { return read_file("sac_summary.out"); });
  const std::string summary = read_file("sac_summary.out");

  // The report lines: date, hour, theta, PET (cm/h), ...
  double reported = 0.0, largest = 0.0;
  int lines = 0;
  std::istringstream evap(read_file("evap_out"));
  std::string line;
  while (std::getline(evap, line)) {
    std::istringstream fields(line);
    std::string date, hour;
    double theta = 0.0, pet = 0.0;
    if (!(fields >> date >> hour >> theta >> pet)) continue;
    reported += pet * 10.0;
    largest = std::fmax(largest, pet * 10.0);
    ++lines;
  }
  ASSERT_GE(lines, 20) << read_file("evap_out");
  ASSERT_GT(largest, 0.01);
  const double demand = summary_number(summary, "PET calculated by TORVA (mm):");
  EXPECT_GE(demand, reported - 0.002) << summary;
  EXPECT_LE(demand, reported + largest + 0.002) << summary;
  const double taken = summary_number(summary, "AET calculated by Sacramento (mm):");
  EXPECT_GT(taken, 0.1 * demand);
  EXPECT_LE(taken, demand + 0.001);
  EXPECT_NEAR(final_store(summary, "uztwc"), c.uztwc * c.uztwm - taken, 0.01) << summary;
  // No storm falls in the run: the run's books and the basin's own close.
  const summary_balance b = read_summary_balance(summary);
  ASSERT_TRUE(b.has_totals) << summary;
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6);
  const double residual =
      summary_number(summary, "Sacramento simulation total residual water balance:");
  EXPECT_LT(std::fabs(residual), 1e-9);
}

// The hours of the long-term report (evap_out) after its heading: PET and AET (cm in the hour)
// and the mean content of the soil's upper zone.
struct report_hour {
  double theta = 0.0, pet = 0.0, aet = 0.0;
};
std::vector<report_hour> report_hours(const std::string& text) {
  std::vector<report_hour> hours;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string date, hour;
    report_hour h;
    if (fields >> date >> hour >> h.theta >> h.pet >> h.aet) hours.push_back(h);
  }
  return hours;
}

// A long-term run over the valley on a redistribution soil: a storm of 5 mm in an hour soaks in
// (below the soil's conductivity of 6.5 mm/h), then a sunny day, a shower and a cold, humid
// night. The basin holds the infiltrated water and is the one that evaporates it: its upper
// free store (50 mm, no interflow, no percolation with lzsk = lzpk = 0) meets every hour's
// demand in full once its 0.001 mm of tension water is gone, so by hand the run's
// evapotranspiration is the hours' demand, no more and no less. The soil under the cells holds
// none of that water and evaporates none of it; the hourly report's evapotranspiration is the
// basin's, so its hours add up to the summary's figure (but for the run's last hour, which no
// report line follows: at most that hour's demand, the summary's PET beyond the report's).
TEST(SacramentoCases, InALongTermRunTheBasinAloneHoldsAndEvaporatesTheInfiltratedWater) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  sac_cards c;
  c.uztwm = 0.001;
  c.uztwc = 0.5;
  c.uzfwm = 100.0;
  c.uzfwc = 0.5;
  c.uzk = 0.0;
  c.lzsk = 0.0;
  c.lzpk = 0.0;
  c.lztwc = 0.5;
  write_file("sac.par", sac_file(c));
  write_valley_soil_maps();
  // 30 warm, dry, sunny hours from the run's start (14 March 2005, 6:00), then cold humid ones.
  std::string weather;
  for (int k = 0; k < 48; ++k) {
    const int hour = (6 + k) % 24;
    const int day = 14 + (6 + k) / 24;
    const std::string date = "2005 3 " + std::to_string(day) + " " + std::to_string(hour);
    if (k < 30)
      weather +=
          date + " 29.92 30 0 6 77 0.0 " + (hour >= 7 && hour <= 17 ? "600.0" : "0.0") + "\n";
    else
      weather += date + " 29.92 100 100 0 40 0.0 0.0\n";
  }
  write_file("sac_weather.txt", weather);
  write_file("sac_rain.gag",
             "EVENT \"the storm\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 3 14 7 0 5.0\nRATES 2005 3 14 8 0 0.0\n"
             "EVENT \"a shower\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 3 15 13 0 1.0\nRATES 2005 3 15 14 0 0.0\n");
  write_valley(
      "HYD_FREQ 60\nPRECIP_FILE sac_rain.gag\nRAIN_INV_DISTANCE\nLONG_TERM\n"
      "HMET_OBU sac_weather.txt\nALBEDO lt_a.asc\nLATITUDE 40.0\nLONGITUDE 90.0\nGMT -6\n"
      "ET_CALC_DEARDORFF\nINF_REDIST\nCONDUCTIVITY lt_k.asc\nCAPILLARY lt_h.asc\n"
      "POROSITY lt_p.asc\nPORE_INDEX lt_pi.asc\nRESIDUAL_SAT lt_r.asc\nMOISTURE lt_m.asc\n"
      "SOIL_MOIST_DEPTH 0.6\nTOP_LAYER_DEPTH 0.2\n",
      false, false);
  torva_test::run_at_compared_thread_counts(
      "sac.prj", [] { return read_file("sac_summary.out") + read_file("evap_out"); });
  const std::string summary = read_file("sac_summary.out");
  expect_books_close(summary);
  const double rain = summary_number(summary, "Input rainfall (mm):");
  EXPECT_NEAR(rain, 6.0, 0.001) << "every drop of both events soaks in";

  const std::vector<report_hour> hours = report_hours(read_file("evap_out"));
  ASSERT_GE(hours.size(), 30u) << read_file("evap_out");
  double reported_pet = 0.0, reported_aet = 0.0, theta_change = 0.0;
  for (const report_hour& h : hours) {
    reported_pet += h.pet * 10.0;
    reported_aet += h.aet * 10.0;
    theta_change = std::fmax(theta_change, std::fabs(h.theta - hours.front().theta));
  }
  // The soil's water is the basin's: the soil neither dries nor wets.
  EXPECT_LT(theta_change, 1e-6);
  const double demand = summary_number(summary, "PET calculated by TORVA (mm):");
  const double taken = summary_number(summary, "AET calculated by Sacramento (mm):");
  ASSERT_GT(reported_pet, 10.0);
  // By hand: the basin's free water meets every hour's demand in full.
  EXPECT_NEAR(taken, demand, 0.002);
  // The report's hours and the summary: the same evapotranspiration but the last hour's.
  const double last_hour = demand - reported_pet;
  EXPECT_GE(last_hour, -0.001);
  EXPECT_LT(last_hour, 0.1);
  EXPECT_NEAR(reported_aet, taken - last_hour, 0.002) << summary;
  // The run's books count it once, as the basin's (the AET printed to 0.001 mm, 0.2 m3 here).
  EXPECT_NEAR(summary_number(summary, "Total amount of evaporation="), taken * valley_area / 1000.0,
              0.0005 * valley_area / 1000.0 + 0.005);
}

// The same basin and weather over Richards columns (Brooks-Corey, Ks 2 mm/h, contents 0.05 to
// 0.45 starting at 0.30, layers of 10, 10 and 30 cm in 2 cm nodes): a storm of 20 mm in an hour
// ponds, and the pond soaks in after it. The basin holds what the columns take in and is the one
// that evaporates it: its free water meets every hour's demand, so by hand the run's
// evapotranspiration is the hours' demand. The columns only take the water in and carry it down:
// they give the weather nothing, not from their root zone and not from the pond above them, so
// the run's books close, and the hourly report adds up to the summary but for the last hour.
// (The columns evaporated the pond as well as the basin: 237 m3 of it left the run unbooked, an
// overall error of -0.54 %, and they dried their root zone a second time.)
TEST(SacramentoCases, InALongTermRunOverRichardsColumnsTheBasinAloneEvaporatesTheWaterTheyTakeIn) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  sac_cards c;
  c.uztwm = 0.001;
  c.uztwc = 0.5;
  c.uzfwm = 100.0;
  c.uzfwc = 0.5;
  c.uzk = 0.0;
  c.lzsk = 0.0;
  c.lzpk = 0.0;
  c.lztwc = 0.5;
  write_file("sac.par", sac_file(c));
  const std::string header =
      "north: 1200.0\nsouth: 1000.0\neast: 1000.0\nwest: 0.0\nrows: 1\ncols: " +
      std::to_string(valley_cols) + "\n";
  std::string soil = header, albedo = header;
  for (int j = 0; j < valley_cols; ++j) {
    soil += "3 ";
    albedo += "0.2 ";
  }
  write_file("rs_soil.asc", soil + "\n");
  write_file("lt_a.asc", albedo + "\n");
  // Soil type 3, its long-term line, then per layer: Ks (cm/h), porosity, residual, initial
  // content, wilting point, field capacity, thickness (cm), pore index, bubbling pressure (cm),
  // node thickness (cm).
  write_file(
      "rs_table.txt",
      "1\n0\n3\n0 0 0 0\n0.2 0.45 0.05 0.30 0.10 0.25 10 0.5 20 2\n"
      "0.2 0.45 0.05 0.30 0.10 0.25 10 0.5 20 2\n0.2 0.45 0.05 0.30 0.10 0.25 30 0.5 20 2\n");
  std::string weather;
  for (int k = 0; k < 48; ++k) {
    const int hour = (6 + k) % 24;
    const int day = 14 + (6 + k) / 24;
    const std::string date = "2005 3 " + std::to_string(day) + " " + std::to_string(hour);
    if (k < 30)
      weather +=
          date + " 29.92 30 0 6 77 0.0 " + (hour >= 7 && hour <= 17 ? "600.0" : "0.0") + "\n";
    else
      weather += date + " 29.92 100 100 0 40 0.0 0.0\n";
  }
  write_file("sac_weather.txt", weather);
  write_file("sac_rain.gag",
             "EVENT \"the storm\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 3 14 7 0 20.0\nRATES 2005 3 14 8 0 0.0\n"
             "EVENT \"a shower\"\nNRGAG 1\nNRPDS 2\nCOORD 0 0\n"
             "RATES 2005 3 15 13 0 1.0\nRATES 2005 3 15 14 0 0.0\n");
  write_valley(
      "HYD_FREQ 60\nPRECIP_FILE sac_rain.gag\nRAIN_INV_DISTANCE\nLONG_TERM\n"
      "HMET_OBU sac_weather.txt\nALBEDO lt_a.asc\nLATITUDE 40.0\nLONGITUDE 90.0\nGMT -6\n"
      "ET_CALC_DEARDORFF\nINF_RICHARDS\nRICHARDS_C_OPTION brooks\nSOIL_TYPE_MAP rs_soil.asc\n"
      "SOIL_LAYER_INPUT_FILE rs_table.txt\n",
      false, false);
  torva_test::run_at_compared_thread_counts(
      "sac.prj", [] { return read_file("sac_summary.out") + read_file("evap_out"); });
  const std::string summary = read_file("sac_summary.out");
  expect_books_close(summary);
  // The storm ponded: more than a tenth of it was still on the surface at its event's end.
  EXPECT_GT(summary_number(summary, "volume remaining on surface:"), 400.0) << summary;
  // The columns gave the weather nothing, from the pond or from their root zone.
  EXPECT_EQ(summary_number(summary, "Total direct evaporation="), 0.0) << summary;
  const std::string label = "Total evaporation at beginning of event";
  int events = 0;
  for (std::size_t at = summary.find(label); at != std::string::npos;
       at = summary.find(label, at + 1)) {
    ++events;
    EXPECT_EQ(std::stod(summary.substr(at + label.size())), 0.0) << summary;
  }
  EXPECT_EQ(events, 2) << summary;

  const std::vector<report_hour> hours = report_hours(read_file("evap_out"));
  ASSERT_GE(hours.size(), 30u) << read_file("evap_out");
  double reported_pet = 0.0, reported_aet = 0.0;
  for (const report_hour& h : hours) {
    reported_pet += h.pet * 10.0;
    reported_aet += h.aet * 10.0;
  }
  const double demand = summary_number(summary, "PET calculated by TORVA (mm):");
  const double taken = summary_number(summary, "AET calculated by Sacramento (mm):");
  ASSERT_GT(reported_pet, 10.0);
  // By hand: the basin's free water meets every hour's demand in full.
  EXPECT_NEAR(taken, demand, 0.002);
  const double last_hour = demand - reported_pet;
  EXPECT_GE(last_hour, -0.001);
  EXPECT_LT(last_hour, 0.1);
  EXPECT_NEAR(reported_aet, taken - last_hour, 0.002) << summary;
  // The water is held once: what the columns took in is what the basin received (to its printed
  // 0.001 mm, 0.2 m3 here), and the run's evaporation is the basin's.
  EXPECT_NEAR(summary_number(summary, "Total amount of infiltration="),
              summary_number(summary, "Input rainfall (mm):") * valley_area / 1000.0,
              0.001 * valley_area / 1000.0);
  EXPECT_NEAR(summary_number(summary, "Total amount of evaporation="), taken * valley_area / 1000.0,
              0.0005 * valley_area / 1000.0 + 0.005);
}

// The weather's last record is the hour from 5:00 on 15 March; after it no hour of weather
// begins, and the basin is asked for no evaporation. The run's 24 hours of demand by hand: the
// report lines print each hour's mean potential evapotranspiration on the line after it, all but
// the last hour's; the night hours from 19:00 on are alike (the same air, no sun), so the last
// hour's demand is the last line's. The summary's demand is that sum whether the run ends with
// the data or its last storm, begun at 5:00, runs on for three hours past them. (The basin took
// the last hour's demand again at every step past the data: one hour more in the first run,
// three in the second.)
TEST(SacramentoCases, PastTheWeathersLastHourTheBasinIsAskedForNoEvaporation) {
  const struct {
    const char* what;
    const char* storm;
    const char* past_the_data;  // a progress line past the data's end ("" none)
  } cases[] = {
      {"the run ends with the data",
       "NRPDS 2\nCOORD 0 0\nRATES 2005 4 14 0 0 5.0\nRATES 2005 4 14 1 0 0.0\n", ""},
      {"the last storm runs past the data",
       "NRPDS 4\nCOORD 0 0\nRATES 2005 3 15 5 0 30.0\nRATES 2005 3 15 6 0 30.0\nRATES 2005 3 15 7 "
       "0 30.0\n"
       "RATES 2005 3 15 8 0 0.0\n",
       "3/15/2005 08:00:00"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    torva_test::process_state_guard guard;
    temp_dir dir;
    write_file("sac.par", sac_file(sac_cards{}));
    write_valley_soil_maps();
    std::string weather;
    for (int h = 0; h < 24; ++h) {
      const int hour = (6 + h) % 24;
      const int day = 14 + (6 + h) / 24;
      weather += "2005 3 " + std::to_string(day) + " " + std::to_string(hour) +
                 " 29.92 30 0 6 77 0.0 " + (hour >= 7 && hour <= 17 ? "600.0" : "0.0") + "\n";
    }
    write_file("sac_weather.txt", weather);
    write_file("sac_rain.gag", std::string("EVENT \"the storm\"\nNRGAG 1\n") + k.storm);
    write_valley(
        "HYD_FREQ 60\nPRECIP_FILE sac_rain.gag\nRAIN_INV_DISTANCE\nLONG_TERM\n"
        "HMET_OBU sac_weather.txt\nALBEDO lt_a.asc\nLATITUDE 40.0\nLONGITUDE 90.0\nGMT -6\n"
        "ET_CALC_DEARDORFF\nINF_REDIST\nCONDUCTIVITY lt_k.asc\nCAPILLARY lt_h.asc\n"
        "POROSITY lt_p.asc\nPORE_INDEX lt_pi.asc\nRESIDUAL_SAT lt_r.asc\nMOISTURE lt_m.asc\n"
        "SOIL_MOIST_DEPTH 0.6\nTOP_LAYER_DEPTH 0.2\n",
        false, false);
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "sac.prj", [] { return read_file("sac_summary.out") + read_file("evap_out"); });
    EXPECT_TRUE(contains(runs.run[0].out, k.past_the_data)) << runs.run[0].out;
    const std::string summary = read_file("sac_summary.out");
    const std::vector<report_hour> hours = report_hours(read_file("evap_out"));
    ASSERT_EQ(hours.size(), 24u) << read_file("evap_out");
    double reported = 0.0;
    for (const report_hour& h : hours) reported += h.pet * 10.0;
    const double night = hours.back().pet * 10.0;
    ASSERT_GT(night, 0.05);
    ASSERT_NEAR(hours[hours.size() - 2].pet, hours.back().pet, 1e-9);
    EXPECT_NEAR(summary_number(summary, "PET calculated by TORVA (mm):"), reported + night, 0.002)
        << summary;
    EXPECT_LE(summary_number(summary, "AET calculated by Sacramento (mm):"),
              reported + night + 0.001);
    const summary_balance b = read_summary_balance(summary);
    ASSERT_TRUE(b.has_totals) << summary;
    EXPECT_LT(std::fabs(b.run_overall_error), 1e-6) << summary;
  }
}

// A bad parameter file stops the run at start-up with a message that names the file and what
// is wrong with it, on the console and in the run's summary.
TEST(SacramentoCases, ABadParameterFileStopsTheRunNamingFileAndCard) {
  struct bad_file {
    std::string text;
    const char* message;  // in standard output or standard error
  };
  const std::string good = sac_file(sac_cards{});
  const std::string without_lzpk =
      good.substr(0, good.find("LZPK")) + good.substr(good.find("PFREE"));
  sac_cards no_room;
  no_room.lzfsm = 0.0;
  const bad_file cases[] = {
      {"SACRAMENTO\n" + good.substr(good.find('\n') + 1),
       "have the proper header: TORVA_SACRAMENTO \n"},
      {without_lzpk, "Only 16 parameters read.\nMissing from sac.par: lzpk\n"},
      {"TORVA_SACRAMENTO\nUZTWM 10\nuztwm 20\n", "(uztwm given twice in sac.par)\n"},
      {sac_file(no_room),
       "Error: in the Sacramento parameter file sac.par, lzfsm = 0 is out of range: it must be "
       "above 0 and at most 10000 mm.\n"},
      {"TORVA_SACRAMENTO\nUZTWM ten\n", "sac.par, uztwm needs a number, not \"ten\"."},
  };
  for (const bad_file& b : cases) {
    torva_test::process_state_guard guard;
    temp_dir dir;
    write_file("sac.par", b.text);
    write_valley("TOT_TIME 10\nPRECIP_UNIF\nRAIN_INTENSITY 1.0\nRAIN_DURATION 1\n");
    const torva_test::command_result run = torva_test::run_with_threads("sac.prj", 1);
    EXPECT_NE(run.status, 0) << b.text;
    EXPECT_TRUE(contains(run.out + run.err, b.message)) << run.out << run.err;
    EXPECT_FALSE(contains(run.out, "Running....")) << b.text;
    // Said once; refused at start-up, the run writes no summary.
    EXPECT_FALSE(torva_test::file_exists("sac_summary.out")) << read_file("sac_summary.out");
    EXPECT_EQ(occurrences(run.out + run.err, b.message), 1) << run.out << run.err;
  }
}

}  // namespace sacramento_cases_tests
