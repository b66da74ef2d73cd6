// A conservative tracer stays within the range of its sources at every step the water takes,
// end to end, run by the real torva executable: a plane of standing water whose western half
// holds the tracer and whose eastern half is clean drains through one outlet cell, and a clean
// plane takes the tracer from the rain; under the explicit and the alternating-direction water
// schemes and at time steps from 5 s to a minute the tracer's concentration never leaves its
// sources' range by more than 5 %, the outlet cell included, and its books close. A step the
// transport cannot carry even in its most sub-steps stops the run naming the time, the cell and
// a shorter TIMESTEP. A channel fed by a plane under the same rain carries no more than the rain
// brings either. Every run is made on 1 and 8 threads, which must write the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/summary_reader.h"
#include "support/test_support.h"

using torva_test::number;
using torva_test::read_file;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace contam_bound_cases_tests {

// The plane: 20 rows by 40 columns of 30 m falling 1 % to the east, n 0.02, 0.2 m of water
// standing on every cell at the start, draining through the outlet at the east edge (row 10,
// column 40, OUTSLOPE 0.01).
constexpr int rows = 20;
constexpr int cols = 40;
constexpr double dx = 30.0;

std::string grid(double (*f)(int, int)) {
  std::string text = torva_test::grid_header(rows, cols, dx);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) text += (c > 1 ? " " : "") + number(f(r, c));
    text += "\n";
  }
  return text;
}

// The constituent table of the tracer: ids 1 (western half) and 2 (eastern half) hold it at
// `west` and `east` g/m3 at the start; the rain brings it at `rain` g/m3; dispersion `disp`
// m2/s; nothing decays, sorbs or is exchanged with the soil.
void write_table(double west, double east, double rain, double disp) {
  auto row = [&](int id, double initial) {
    std::string text = "     " + std::to_string(id) + " half";
    text.resize(86, ' ');
    return text + number(disp) + " 0 0 0 0 " + number(initial) + " 0 0\n";
  };
  write_file("plane_tables.cmt",
             "TORVA_INDEX_MAP_TABLES\nINDEX_MAP plane_half.idx \"Halves\"\n"
             "CONTAMINANT_TRANSPORT Halves\nNUM_CONTAM 1\n\"tracer\" \"Halves\" \"tracer.out\"\n"
             "PRECIP_CONC " +
                 number(rain) + "\nPARTITION 0\nNUM_IDS 2\n" +
                 "ID    DESCRIPTION                                  VALUES\n" + row(1, west) +
                 row(2, east));
}

// The project of the plane under `scheme` at `step` seconds for `minutes`, raining `rain_mm_h`
// (a trace of 1e-6 mm/h when 0) for its first 10 minutes, the tracer's maps every minute.
void write_project(const std::string& scheme, double step, double minutes, double rain_mm_h) {
  write_file("plane_mask.asc", grid([](int, int) { return 1.0; }));
  write_file("plane_elev.asc", grid([](int, int c) { return 100.0 - 0.01 * dx * c; }));
  write_file("plane_depth.asc", grid([](int, int) { return 0.2; }));
  write_file("plane_half.idx", grid([](int, int c) { return c <= cols / 2 ? 1.0 : 2.0; }));
  std::string t = "TORVAPROJECT\n";
  t += "WATERSHED_MASK plane_mask.asc\nELEVATION plane_elev.asc\nOV_INIT_DEPTH plane_depth.asc\n";
  t += "SUMMARY plane_summary.out\nOUTLET_HYDRO plane_outlet.out\n";
  t += "ROWS " + std::to_string(rows) + "\nCOLS " + std::to_string(cols) + "\n";
  t += "GRIDSIZE " + number(dx) + "\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\n";
  t += "TIMESTEP " + number(step) + "\nTOT_TIME " + number(minutes) + "\n";
  t += "OUTROW 10\nOUTCOL " + std::to_string(cols) + "\nOUTSLOPE 0.01\n";
  t += "HYD_FREQ 1\nMANNING_N 0.02\nOVERTYPE " + scheme + "\nPRECIP_UNIF\n";
  t += rain_mm_h > 0.0 ? "RAIN_INTENSITY " + number(rain_mm_h) + "\nRAIN_DURATION 10\n"
                       : std::string("RAIN_INTENSITY 0.000001\nRAIN_DURATION 1\n");
  t += "MAPPING_TABLE plane_tables.cmt\nOV_CON_TRANS\nALL_CONTAM_OUTPUT\nMAP_FREQ 1\nMAP_TYPE 1\n";
  write_file("plane.prj", t);
}

// The least and the largest value of every frame of the tracer's concentration dataset (a
// "TS 1 minutes" line, a line per grid position of its flags, then one of its value), and the
// largest at the outlet cell.
struct conc_range {
  int frames = 0;
  double least = 0.0;
  double largest = 0.0;
  double outlet_largest = 0.0;
};
conc_range concentration_range(const std::string& text, int positions, int outlet) {
  conc_range r;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("TS 1 ", 0) != 0) continue;
    for (int k = 0; k < positions && std::getline(lines, line); ++k) {
    }
    for (int k = 0; k < positions && std::getline(lines, line); ++k) {
      const double v = std::strtod(line.c_str(), nullptr);
      if (r.frames == 0 && k == 0) r.least = r.largest = v;
      r.least = std::min(r.least, v);
      r.largest = std::max(r.largest, v);
      if (k == outlet) r.outlet_largest = std::max(r.outlet_largest, v);
    }
    ++r.frames;
  }
  return r;
}
// The plane's: its outlet at row 10, column 40.
conc_range concentration_range(const std::string& text) {
  return concentration_range(text, rows * cols, (10 - 1) * cols + (cols - 1));
}

// The number after the last line of the summary that starts with `label`.
double last_number(const std::string& text, const std::string& label) {
  const std::size_t at = text.rfind("\n" + label);
  if (at == std::string::npos) return std::nan("");
  return summary_number(text.substr(at + 1), label);
}

// Runs plane.prj on 1 and 8 threads (the same bytes of summary and concentrations) and returns
// the summary and the concentration dataset of the last run.
struct plane_run {
  std::string summary;
  std::string conc;
};
plane_run run_plane() {
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "plane.prj", [] { return read_file("plane_summary.out") + read_file("tracer.out.conc"); });
  return {read_file("plane_summary.out"), read_file("tracer.out.conc")};
}

// The tracer's books close: nothing was restored to emptied cells, the overland and the global
// balance errors are nil, and the water's books close too.
void expect_books_close(const std::string& s, const std::string& what) {
  EXPECT_EQ(last_number(s, "Mass restored to emptied cells"), 0.0) << what << "\n" << s;
  EXPECT_LT(std::fabs(last_number(s, "Contam mass balance error")), 1e-3) << what;
  const torva_test::summary_balance b = torva_test::read_summary_balance(s);
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-3) << what;
}

// The western half at 1000 g/m3, the eastern half clean, no rain: the front runs east over the
// plane and out through the outlet. A second-order scheme may overshoot a little, never by more
// than 5 %, and never below 0. (One pass per water step on the step's faces reached 1,161 g/m3 at
// 10 s, 75,182 at 20 s and 1.5e12 at 60 s under ade; the explicit scheme's outlet cell 7,769 at
// 5 s, as it let the water leave at the concentration of the step before.) (The explicit scheme
// routes this plane's water at 5 s; at 10 s it stops, its outlet cell run dry.)
TEST(ContamBoundCases, AFrontStaysWithinItsSourcesAtEveryStep) {
  struct run_case {
    const char* scheme;
    double step;
  };
  const run_case cases[] = {{"explicit", 5.0}, {"ade", 10.0}, {"ade", 60.0}};
  for (const run_case& rc : cases) {
    temp_dir dir;
    const std::string what = std::string(rc.scheme) + " at " + number(rc.step) + " s";
    write_table(1000.0, 0.0, 0.0, 0.5);
    write_project(rc.scheme, rc.step, 8.0, 0.0);
    const plane_run run = run_plane();
    const conc_range r = concentration_range(run.conc);
    ASSERT_GE(r.frames, 6) << what;
    EXPECT_GE(r.least, 0.0) << what;
    EXPECT_LE(r.largest, 1050.0) << what;
    // The front reached the outlet, which held the tracer and let it out.
    EXPECT_GT(r.outlet_largest, 100.0) << what;
    EXPECT_LE(r.outlet_largest, 1050.0) << what;
    EXPECT_GT(last_number(run.summary, "Outlet mass flux"), 0.0) << what;
    expect_books_close(run.summary, what);
  }
}

// The plane's water clean, the rain bringing the tracer at 1000 g/m3 (50 mm/h for 10 minutes):
// no cell, the outlet cell included, holds more than the rain brings, at the explicit scheme's
// 5 s (its water stops at 30 s on this plane) and the alternating-direction scheme's 30 s.
TEST(ContamBoundCases, RainsTracerStaysBelowTheRainsConcentration) {
  struct run_case {
    const char* scheme;
    double step;
  };
  const run_case cases[] = {{"explicit", 5.0}, {"ade", 30.0}};
  for (const run_case& rc : cases) {
    temp_dir dir;
    const std::string what = std::string(rc.scheme) + " at " + number(rc.step) + " s";
    write_table(0.0, 0.0, 1000.0, 0.0);
    write_project(rc.scheme, rc.step, 8.0, 50.0);
    const plane_run run = run_plane();
    const conc_range r = concentration_range(run.conc);
    ASSERT_GE(r.frames, 6) << what;
    EXPECT_GE(r.least, 0.0) << what;
    EXPECT_LE(r.largest, 1050.0) << what;
    EXPECT_GT(r.outlet_largest, 10.0) << what;
    EXPECT_LE(r.outlet_largest, 1050.0) << what;
    EXPECT_GT(last_number(run.summary, "Precipitation inputs"), 0.0) << what;
    expect_books_close(run.summary, what);
  }
}

// A dispersion of 1e4 m2/s exchanges 44 times a cell's water in every second: even the
// transport's most sub-steps cannot carry a 10 s step, and the run stops at its first step
// naming the time, the cell and a shorter TIMESTEP, instead of running to exit 0 on
// concentrations without bound.
TEST(ContamBoundCases, AStepTooLongForTheTransportStopsTheRunNamingACure) {
  temp_dir dir;
  write_table(1000.0, 0.0, 0.0, 1e4);
  write_project("explicit", 10.0, 5.0, 0.0);
  const torva_test::command_result r = torva_test::run_with_threads("plane.prj", 1);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(torva_test::contains(
      r.out,
      "Error: the overland constituents cannot be carried over the overland step of "
      "10.00 s that ends 0.17 minutes into the run (2005-03-14 06:30): cell "))
      << r.out;
  // The cell named passes on the share printed, and the TIMESTEP proposed lets the 200
  // sub-steps of at most half its water each carry it.
  const std::size_t share_at = r.out.find(") passes on ");
  const std::size_t at = r.out.find("Run with a shorter TIMESTEP (now 10.00 s; ");
  ASSERT_NE(share_at, std::string::npos) << r.out;
  ASSERT_NE(at, std::string::npos) << r.out;
  const double share = std::strtod(r.out.c_str() + share_at + 12, nullptr);
  const double shorter = std::strtod(r.out.c_str() + at + 42, nullptr);
  EXPECT_GT(share, 100.0) << r.out;
  EXPECT_NEAR(shorter, 10.0 * 100.0 / share, 0.006) << r.out;
}

// The valley: one row of `valley_cells` cells of 100 m, every cell a stream cell over its own node
// of one trapezoidal link (2 m wide at the bottom, side slopes of 2, n 0.03, its bed 0.5 m below
// the ground and falling 0.001 per metre); the channel starts dry, and 50 mm/h of rain falls for
// 10 minutes carrying 1000 g/m3 of the tracer, no infiltration.
constexpr int valley_cells = 6;
constexpr double valley_dx = 100.0;

std::string valley_grid(double (*f)(int)) {
  std::string text = torva_test::grid_header(1, valley_cells, valley_dx);
  for (int c = 1; c <= valley_cells; ++c) text += (c > 1 ? " " : "") + number(f(c));
  return text + "\n";
}

double valley_bed(double x) {
  return 110.0 - 0.001 * x;
}

void write_valley(double step, double minutes) {
  write_file("valley_mask.asc", valley_grid([](int) { return 1.0; }));
  write_file("valley_elev.asc",
             valley_grid([](int c) { return valley_bed(valley_dx * (c - 0.5)) + 0.5; }));
  std::string chn = "TORVA_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 1\nMAXNODES " +
                    std::to_string(valley_cells + 1) + "\nCONNECT 1 0 0\n\nLINK 1\nNODES " +
                    std::to_string(valley_cells + 1) + "\nDX " + number(valley_dx) +
                    "\nTRAPEZOID\nMANNINGS_N 0.03\n";
  for (int n = 1; n <= valley_cells + 1; ++n) {
    chn += "NODE " + std::to_string(n) + "\nELEV " + number(valley_bed(valley_dx * (n - 1))) + "\n";
    if (n == 1) chn += "XSEC\nBOTTOM_WIDTH 2.0\nSIDE_SLOPE 2.0\nBANKFULL_DEPTH 3.0\n";
  }
  write_file("valley.chn", chn);
  std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS " + std::to_string(valley_cells) + "\n";
  for (int c = 1; c <= valley_cells; ++c)
    gst += "CELLIJ 1 " + std::to_string(c) + "\nNUMNODES 1\nLINKNODE 1 " + std::to_string(c) +
           " 1.0\n";
  write_file("valley.gst", gst);
  std::string row = "     1 all";
  row.resize(86, ' ');
  write_file("valley.cmt",
             "TORVA_INDEX_MAP_TABLES\nINDEX_MAP valley_mask.asc \"Cells\"\n"
             "CONTAMINANT_TRANSPORT Cells\nNUM_CONTAM 1\n\"tracer\" \"Cells\" \"tracer.out\"\n"
             "PRECIP_CONC 1000\nPARTITION 0\nNUM_IDS 1\n"
             "ID    DESCRIPTION                                  VALUES\n" +
                 row + "0 0 0 0 0 0 0 0\n");
  std::string t = "TORVAPROJECT\nWATERSHED_MASK valley_mask.asc\nELEVATION valley_elev.asc\n";
  t += "SUMMARY valley_summary.out\nOUTLET_HYDRO valley_outlet.out\nROWS 1\nCOLS " +
       std::to_string(valley_cells) + "\nGRIDSIZE " + number(valley_dx) + "\n";
  t += "START_DATE 2005 3 14\nSTART_TIME 6 30\nTIMESTEP " + number(step) + "\nTOT_TIME " +
       number(minutes) + "\nOUTROW 1\nOUTCOL " + std::to_string(valley_cells) + "\n";
  t += "OUTSLOPE 0.001\nMANNING_N 0.05\nOVERTYPE explicit\nCHAN_EXPLIC\nCHANNEL_INPUT valley.chn\n";
  t += "STREAM_CELL valley.gst\nPRECIP_UNIF\nRAIN_INTENSITY 50\nRAIN_DURATION 10\n";
  // The channel's concentrations at every step.
  t += "HYD_FREQ " + number(step / 60.0) + "\nMAP_FREQ 1\nMAP_TYPE 1\n";
  t += "MAPPING_TABLE valley.cmt\nOV_CON_TRANS\nCHAN_CON_TRANS\nALL_CONTAM_OUTPUT\n";
  write_file("valley.prj", t);
}

// The rain's tracer runs off the cells into the link and down it to the outlet. Every node's
// water is rain that came in over the stream cells' banks, so no node holds more than 1000 g/m3
// but for the schemes' round-off (1 %); the channel took what the plane gave it and its books
// close. (The plane's lateral water brought its mass one step after the water, so on the falling
// limb each node met the mass of the larger inflow before it: 1,035 g/m3 at 30 s steps and 1,071
// at 60 s.)
TEST(ContamBoundCases, AChannelFedByTheRainsRunoffStaysBelowTheRainsConcentration) {
  for (const double step : {30.0, 60.0}) {
    temp_dir dir;
    const std::string what = "at " + number(step) + " s";
    write_valley(step, 40.0);
    torva_test::run_at_compared_thread_counts("valley.prj", [] {
      return read_file("valley_summary.out") + read_file("tracer.out.chan.conc");
    });
    const std::string s = read_file("valley_summary.out");
    const std::vector<std::vector<double>> conc =
        torva_test::first_link_records(read_file("tracer.out.chan.conc"));
    ASSERT_GE(conc.size(), static_cast<std::size_t>(40.0 * 60.0 / step)) << what;
    double largest = 0.0, least = 0.0;
    for (const std::vector<double>& record : conc)
      for (std::size_t node = 1; node < record.size(); ++node) {
        largest = std::max(largest, record[node]);
        least = std::min(least, record[node]);
      }
    EXPECT_GT(largest, 900.0) << what;
    EXPECT_LE(largest, 1010.0) << what;
    EXPECT_GE(least, 0.0) << what;
    const double to_stream = last_number(s, "Mass loss to stream");
    const double gained = last_number(s, "Mass gain from overland");
    EXPECT_GT(gained, 0.5 * last_number(s, "Precipitation inputs")) << what << "\n" << s;
    EXPECT_NEAR(gained, to_stream, 1e-9 * gained) << what;
    EXPECT_EQ(last_number(s, "Mass restored to emptied nodes"), 0.0) << what;
    EXPECT_LT(std::fabs(last_number(s, "Dissolved mass balance error")), 1e-3) << what;
    expect_books_close(s, what);
  }
}

// The example watershed without its channel network (10 rows by 12 columns of 30 m on a Green and
// Ampt clay, its outlet cell at row 10, column 6, letting the water off the plane), under its
// gauges' storm carrying the tracer at 1000 g/m3, with and without dispersion. The clay takes
// much of the rain a cell holds in every step, and cells wetting up from dry hold only a film
// whose rain all infiltrates: every drop on the plane is rain, so no cell may hold more than
// 1000 g/m3 but for the scheme's 5 %, the books close without mass restored, and the outlet's
// mass is what its water carries at the rain's concentration, 1 kg/m3. (Films of 1e-10 to 1e-6
// m reached 17,209 g/m3 with dispersion and 135,863 without: the rain's load came over the
// clock's elapsed days, some 5e-5 s longer than the water's step, and the cells' infiltration,
// half of it held back between the two directional passes, showed their water a concentration
// of mass it no longer carried, which they passed on to their neighbours.)
TEST(ContamBoundCases, RainsTracerOnTheInfiltratingExampleWatershedStaysBelowTheRains) {
  const std::string example = std::string(TORVA_SOURCE_DIR) + "/examples/watershed/";
  for (const double disp : {0.0, 0.5}) {
    temp_dir dir;
    const std::string what = "dispersion " + number(disp);
    for (const char* name :
         {"watershed.gag", "watershed_mask.asc", "watershed_elev.asc", "watershed_conductivity.asc",
          "watershed_capillary.asc", "watershed_porosity.asc", "watershed_moisture.asc"})
      write_file(name, read_file(example + name));
    std::string row = "     1 all";
    row.resize(86, ' ');
    write_file("watershed.cmt",
               "TORVA_INDEX_MAP_TABLES\nINDEX_MAP watershed_mask.asc \"Cells\"\n"
               "CONTAMINANT_TRANSPORT Cells\nNUM_CONTAM 1\n\"tracer\" \"Cells\" \"tracer.out\"\n"
               "PRECIP_CONC 1000\nPARTITION 0\nNUM_IDS 1\n"
               "ID    DESCRIPTION                                  VALUES\n" +
                   row + number(disp) + " 0 0 0 0 0 0 0\n");
    // The example's project without its channel cards, the tracer's maps every minute.
    std::istringstream lines(read_file(example + "watershed.prj"));
    std::string project, line;
    while (std::getline(lines, line)) {
      bool dropped = false;
      for (const char* card : {"CHAN_EXPLIC", "CHANNEL_INPUT", "STREAM_CELL", "MAX_COURANT_NUMBER",
                               "IN_HYD_LOCATION", "OUT_HYD_LOCATION", "MAP_FREQ"})
        dropped = dropped || line.rfind(card, 0) == 0;
      if (!dropped) project += line + "\n";
    }
    write_file("watershed.prj", project +
                                    "MAP_FREQ 1\nMAPPING_TABLE watershed.cmt\nOV_CON_TRANS\n"
                                    "ALL_CONTAM_OUTPUT\n");
    torva_test::run_at_compared_thread_counts("watershed.prj", [] {
      return read_file("watershed_summary.out") + read_file("tracer.out.conc");
    });
    const std::string s = read_file("watershed_summary.out");
    const conc_range r = concentration_range(read_file("tracer.out.conc"), 10 * 12, 9 * 12 + 5);
    ASSERT_GE(r.frames, 100) << what;
    EXPECT_GE(r.least, 0.0) << what;
    EXPECT_GT(r.largest, 900.0) << what;
    EXPECT_LE(r.largest, 1050.0) << what;
    EXPECT_GT(r.outlet_largest, 900.0) << what;
    EXPECT_LE(r.outlet_largest, 1050.0) << what;
    expect_books_close(s, what);
    // The outlet's mass (kg) is the water the balance lets out (m3) at 1 kg/m3.
    const double water_out = last_number(s, "Outlet flux ......................................");
    EXPECT_GT(water_out, 100.0) << what << "\n" << s;
    EXPECT_NEAR(last_number(s, "Outlet mass flux"), water_out, 1e-4 * water_out) << what;
  }
}

// The largest concentration of every line of text after its first `skip` fields, and of every
// record of a link/node dataset (the fields after each node count and flag).
double largest_in_lines(const std::string& text, int skip) {
  std::istringstream lines(text);
  std::string line;
  double largest = 0.0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string field;
    for (int k = 0; fields >> field; ++k)
      if (k >= skip) largest = std::max(largest, std::strtod(field.c_str(), nullptr));
  }
  return largest;
}
double largest_in_link_records(const std::string& dataset) {
  double largest = 0.0;
  std::istringstream lines(dataset);
  std::string line;
  bool in_frame = false;
  while (std::getline(lines, line)) {
    if (line.rfind("TS", 0) == 0) {
      in_frame = true;
      continue;
    }
    if (!in_frame) continue;
    // Every line of a frame is a link's record: its node count, then a flag and a value a node.
    std::istringstream fields(line);
    int count = 0;
    fields >> count;
    int flag = 0;
    double v = 0.0;
    for (int k = 0; k < count && fields >> flag >> v; ++k) largest = std::max(largest, v);
  }
  return largest;
}

// The tracer's figures that hold it to the rain's concentration `rain` (g/m3), from the summary
// `s` (masses in kg, volumes in m3 printed to 0.01): the mass that infiltrated, went to the
// streams and left at the outlet is the water's of each at the rain's concentration, to the
// printed digits, so never more (nor, as it was, 0.05 % less into the soil and 0.13 % more out of
// the outlet); the soil column holds no more than the infiltrated water brought it.
void expect_paths_at_the_rains_concentration(const std::string& s, double rain,
                                             const std::string& outlet_section,
                                             const std::string& what) {
  const double kg_per_m3 = rain / 1000.0;
  // Half a unit of each printed figure's last digit, the mass's and the volume's.
  const double printed = 0.005 + 0.005 * kg_per_m3;
  const std::string ov =
      torva_test::summary_section(s, "Overland Constituent Transport Summary for Constituent");
  const double infiltrated = last_number(s, "Total amount of infiltration=");
  ASSERT_GT(infiltrated, 1.0) << what << "\n" << s;
  EXPECT_NEAR(summary_number(ov, "Mass loss to infiltration"), kg_per_m3 * infiltrated, printed)
      << what;
  const std::string soil = torva_test::summary_section(s, "Soil Constituent Transport Summary for");
  EXPECT_LE(summary_number(soil, "Final Mass in Soil Column"), kg_per_m3 * infiltrated + printed)
      << what;
  const double lateral = last_number(s, "Total lateral inflow into channels=");
  if (lateral > 0.0) {
    EXPECT_NEAR(summary_number(ov, "Mass loss to stream"), kg_per_m3 * lateral, printed) << what;
  }
  const double discharged = last_number(s, "Total amount of discharge=");
  ASSERT_GT(discharged, 1.0) << what;
  EXPECT_NEAR(summary_number(torva_test::summary_section(s, outlet_section), "Outlet mass flux"),
              kg_per_m3 * discharged, printed)
      << what << "\n"
      << s;
}

// The example watershed carrying a tracer in its rain at 1000 g/m3 (and a pesticide from its
// soil), its maps every minute: no cell of any frame, the outlet cell included, holds more than
// the rain's concentration to 1e-9 (the maps print 1e-6 g/m3), and the mass that infiltrated,
// that the soil holds and that left at the outlet is the water's at 1 kg/m3. (It was 1,002.85
// g/m3 at the 44th minute and 1,001.44 at the 60th: each directional pass counted the mass it
// moved into the water of the whole step, and the outlet let out 343.40 kg in 342.95 m3 while
// infiltration took 871.32 kg in 871.77 m3.)
TEST(ContamBoundCases, TheExampleTracerNeverExceedsTheRainsConcentration) {
  temp_dir dir;
  torva_test::copy_example("small_contaminant");
  std::string project = read_file("contam.prj");
  const std::size_t at = project.find("MAP_FREQ           60");
  ASSERT_NE(at, std::string::npos);
  project.replace(at, std::string("MAP_FREQ           60").size(), "MAP_FREQ 1");
  write_file("contam.prj", project + "ALL_CONTAM_OUTPUT\n");
  torva_test::run_at_compared_thread_counts(
      "contam.prj", [] { return read_file("contam_summary.out") + read_file("tracer.out.conc"); });
  const std::string s = read_file("contam_summary.out");
  const conc_range r = concentration_range(read_file("tracer.out.conc"), 10 * 12, 9 * 12 + 5);
  ASSERT_GE(r.frames, 100);
  EXPECT_GE(r.least, 0.0);
  EXPECT_GT(r.largest, 999.0);
  EXPECT_LE(r.largest, 1000.0 * (1.0 + 1e-9));
  EXPECT_GT(r.outlet_largest, 999.0);
  EXPECT_LE(r.outlet_largest, 1000.0 * (1.0 + 1e-9));
  expect_paths_at_the_rains_concentration(
      s, 1000.0, "Overland Constituent Transport Summary for Constituent", "example");
  expect_books_close(s, "example");
}

// A plane of 7 rows by 9 columns of 20 m, falling 0.01 to the south and 0.02 towards column 5,
// where one trapezoidal link runs under the stream cells to the outlet at row 7; a Green and Ampt
// soil with a mixing layer of 5 cm takes the tracer the water infiltrates. 40 mm/h of rain for
// 20 minutes brings the tracer at 1e6 g/m3 (so that the channel's records, printed to 1e-5,
// show 1e-11 of it), in steps of 10 s and of 20 s (the channel's routing then takes sub-steps) of
// the explicit scheme, and of 10 s and 30 s of each alternating-direction scheme; the link split
// in two where rows 3 and 4 meet, at 10 s of the explicit scheme and 30 s of "ade". No cell of any
// map frame, no series at the channel's locations (the outlet node among them), nor any node of the
// link records, holds more than the rain's concentration to 1e-9; the mass that infiltrated, went
// to the stream and left at the outlet is the water's at 1000 kg/m3. (At 10 s the plane reached
// 1,020,888 g/m3 and the channel 1,020,365: the channel took water from the stream cells after the
// plane's step, and the next step's rain fell, in the constituents' view, on the water the cells
// held before. At 20 s the channel's nodes started their routing from the water of the routing's
// last sub-step, not of its step, which alone made 1,001,834 at the outlet node. Under "ade" the
// plane reached 1,000,149 g/m3 at 10 s and 1,001,159 at 30 s: its water moved along x first and
// along y second in every sub-step, its constituents the other way round, so a stream cell dry at
// the step's start sent on southwards, clean, the water it received only from its sides. The link's
// nodes reached 1.7e-9 above the rain at 10 s under the explicit scheme and 5.3e-9 at 30 s under
// "ade-pc": the channel's constituent routing iterates its fluxes to a change of 1e-6, and a head
// node wetting up let its water down the link at the concentration of the pass before, below its
// new one. With the node's water leaving at its new concentration, the two links still reached
// 1.5e-9 and 4.8e-9, where the first link's water entered the second at that concentration.)
TEST(ContamBoundCases, APlaneWithAChannelHoldsNoMoreThanTheRainBrings) {
  struct run_case {
    const char* scheme;
    double step;
    int links;
  };
  const run_case cases[] = {{"explicit", 10.0, 1}, {"explicit", 20.0, 1}, {"ade", 10.0, 1},
                            {"ade", 30.0, 1},      {"ade-pc", 10.0, 1},   {"ade-pc", 30.0, 1},
                            {"explicit", 10.0, 2}, {"ade", 30.0, 2}};
  for (const run_case& rc : cases) {
    const double step = rc.step;
    temp_dir dir;
    const std::string what = std::string(rc.scheme) + " plane with " + std::to_string(rc.links) +
                             " channel links at " + number(step) + " s";
    constexpr int r7 = 7, c9 = 9;
    constexpr double d = 20.0;
    constexpr double rain = 1e6;
    auto grid7x9 = [&](const std::function<double(int, int)>& f) {
      std::string text = torva_test::grid_header(r7, c9, d);
      for (int r = 1; r <= r7; ++r) {
        for (int c = 1; c <= c9; ++c) text += (c > 1 ? " " : "") + number(f(r, c));
        text += "\n";
      }
      return text;
    };
    write_file("p_mask.asc", grid7x9([](int, int) { return 1.0; }));
    write_file("p_elev.asc", grid7x9([&](int r, int c) {
                 return 100.0 + 0.02 * d * std::abs(c - 5) - 0.01 * d * (r - 0.5);
               }));
    std::string soil = "GREEN_AMPT\n";
    const std::pair<const char*, double> maps[] = {
        {"CONDUCTIVITY", 0.3}, {"CAPILLARY", 11.0}, {"POROSITY", 0.45}, {"MOISTURE", 0.2}};
    for (const auto& [card, value] : maps) {
      const std::string file = std::string("p_") + card + ".asc";
      write_file(file, grid7x9([v = value](int, int) { return v; }));
      soil += std::string(card) + " " + file + "\n";
    }
    // The link's bed 1 m below the valley floor, its node elevations at the cells' edges; as two
    // links, the first under rows 1 to 3 and the second under rows 4 to 7.
    std::string chn = "TORVA_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS " +
                      std::to_string(rc.links) + "\nMAXNODES 8\n" +
                      (rc.links == 1 ? "CONNECT 1 0 0\n\n" : "CONNECT 1 2 0\nCONNECT 2 0 1 1\n\n");
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS 7\n";
    for (int link = 1; link <= rc.links; ++link) {
      const int first_row = link == 1 ? 1 : 4;
      const int nodes = rc.links == 1 ? 8 : (link == 1 ? 4 : 5);
      chn += "LINK " + std::to_string(link) + "\nNODES " + std::to_string(nodes) +
             "\nDX 20\nTRAPEZOID\nMANNINGS_N 0.035\n";
      for (int n = 1; n <= nodes; ++n) {
        const int row = first_row + n - 1;
        chn += "NODE " + std::to_string(n) + "\nELEV " + number(99.0 - 0.01 * d * (row - 1)) + "\n";
        if (n == 1) chn += "XSEC\nBOTTOM_WIDTH 1.5\nSIDE_SLOPE 1.5\n";
        if (n < nodes)
          gst += "CELLIJ " + std::to_string(row) + " 5\nNUMNODES 1\nLINKNODE " +
                 std::to_string(link) + " " + std::to_string(n) + " 1.0\n";
      }
    }
    write_file("p.chn", chn);
    write_file("p.gst", gst);
    write_file("p_loc.txt", rc.links == 1 ? "2\n1 4\n1 7\n" : "2\n1 3\n2 4\n");
    std::string row = "     1 all";
    row.resize(86, ' ');
    write_file("p.cmt",
               "TORVA_INDEX_MAP_TABLES\nINDEX_MAP p_mask.asc \"Cells\"\n"
               "CONTAMINANT_TRANSPORT Cells\nNUM_CONTAM 1\n\"tracer\" \"Cells\" \"tracer.out\"\n"
               "PRECIP_CONC " +
                   number(rain) +
                   "\nPARTITION 0\nNUM_IDS 1\nID    DESCRIPTION                                  "
                   "VALUES\n" +
                   row + "0.2 0 0 0 0 0 0 0\n");
    write_file("p.prj",
               "TORVAPROJECT\nWATERSHED_MASK p_mask.asc\nELEVATION p_elev.asc\n"
               "SUMMARY p_summary.out\nOUTLET_HYDRO p_outlet.out\nROWS 7\nCOLS 9\nGRIDSIZE 20\n"
               "START_DATE 2005 3 14\nSTART_TIME 6 30\nTIMESTEP " +
                   number(step) +
                   "\nTOT_TIME 50\nOUTROW 7\nOUTCOL 5\nOUTSLOPE 0.01\nHYD_FREQ 1\nMANNING_N 0.05\n"
                   "OVERTYPE " +
                   rc.scheme + "\nPRECIP_UNIF\nRAIN_INTENSITY 40\nRAIN_DURATION 20\n" + soil +
                   "CHAN_EXPLIC\nCHANNEL_INPUT p.chn\nSTREAM_CELL p.gst\nMAX_COURANT_NUMBER 0.2\n"
                   "IN_HYD_LOCATION p_loc.txt\nOUT_HYD_LOCATION p_hyd.out\n"
                   "OUT_CON_LOCATION p_con.out\nMAPPING_TABLE p.cmt\nOV_CON_TRANS\nCHAN_CON_TRANS\n"
                   "CHAN_DISP_COEF 1\nSOIL_CON_TRANS\nMIXING_LAYER_DEPTH 0.05\n"
                   "ALL_CONTAM_OUTPUT\nMAP_TYPE 1\nMAP_FREQ 1\n");
    torva_test::run_at_compared_thread_counts("p.prj", [] {
      return read_file("p_summary.out") + read_file("tracer.out.conc") + read_file("p_con.out") +
             read_file("tracer.out.chan.conc");
    });
    const std::string s = read_file("p_summary.out");
    const conc_range r =
        concentration_range(read_file("tracer.out.conc"), r7 * c9, (r7 - 1) * c9 + 4);
    ASSERT_GE(r.frames, 40) << what;
    EXPECT_GE(r.least, 0.0) << what;
    EXPECT_GT(r.largest, 0.999 * rain) << what;
    EXPECT_LE(r.largest, rain * (1.0 + 1e-9)) << what;
    const double series = largest_in_lines(read_file("p_con.out"), 1);
    EXPECT_GT(series, 0.999 * rain) << what;
    EXPECT_LE(series, rain * (1.0 + 1e-9)) << what;
    const double nodes = largest_in_link_records(read_file("tracer.out.chan.conc"));
    EXPECT_GT(nodes, 0.999 * rain) << what;
    EXPECT_LE(nodes, rain * (1.0 + 1e-9)) << what;
    expect_paths_at_the_rains_concentration(
        s, rain, "Channel Contaminant Transport Summary for Contaminant", what);
    expect_books_close(s, what);
  }
}

}  // namespace contam_bound_cases_tests
