// Overland erosion end to end, run by the real torva executable on small planes written by the
// tests: rain splash on still shallow water erodes exactly the hand-computed volume, a rained-on
// tilted plane erodes, carries and settles two size classes and routes part of them out through
// the outlet with books that close per class, the outlet sediment series adds up to the volume the
// summary reports, 1 and 8 threads give the same bytes, and bad sediment tables stop the run at
// start-up naming the file, the class and the value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_checks.h"
#include "support/test_support.h"

using torva_test::command_result;
using torva_test::number;
using torva_test::read_file;
using torva_test::temp_dir;
using torva_test::write_file;

namespace sediment_cases_tests {

// A plane of rows x cols cells of dx m whose ground is ground(row, col), with its mask, elevation
// and soil index maps (every cell soil id 1); its outlet is the cell outlet_col of row
// outlet_row (0: the last row).
struct plane {
  int rows = 0, cols = 0;
  double dx = 10.0;
  int outlet_col = 1;
  int outlet_row = 0;
};

template <class F>
std::string grid(const plane& p, F f) {
  std::string text = torva_test::grid_header(p.rows, p.cols, p.dx);
  for (int r = 1; r <= p.rows; ++r) {
    for (int c = 1; c <= p.cols; ++c) text += (c > 1 ? " " : "") + number(f(r, c));
    text += "\n";
  }
  return text;
}

// A SEDIMENTS row: description in the first 40 characters, then the values.
std::string sed_row(const std::string& name, const std::string& values) {
  std::string line = name;
  line.resize(40, ' ');
  return line + values + "\n";
}

// A table row: the id in 6 characters, a description to character 86, then the values.
std::string id_row(int id, const std::string& values) {
  char text[16];
  std::snprintf(text, sizeof text, "%6d", id);
  std::string line = std::string(text) + " soil";
  line.resize(86, ' ');
  return line + values + "\n";
}

// The mapping-table file: the size classes (specific gravity, diameter in mm) and one soil of
// the given erosion columns (splash K, detachment coefficient, exponent, critical shear, sed_K)
// and class fractions.
void write_tables(const std::vector<std::pair<double, double>>& classes, const std::string& erosion,
                  const std::string& fractions) {
  std::string t = "TORVA_INDEX_MAP_TABLES\nINDEX_MAP case_soil.idx Soils\n";
  t += "SEDIMENTS\nNUM_SED " + std::to_string(classes.size()) + "\n";
  t += "CLASS                                   SG   DIAM FBIND FILE\n";
  for (std::size_t k = 0; k < classes.size(); ++k)
    t += sed_row("class " + std::to_string(k + 1), number(classes[k].first) + " " +
                                                       number(classes[k].second) + " 0.0 c" +
                                                       std::to_string(k + 1) + ".out");
  t += "SOIL_EROSION_PROPS Soils\nNUM_IDS 1\nNUM_SED " + std::to_string(classes.size()) + "\n";
  t += "ID    DESCRIPTION                                  VALUES\n";
  t += id_row(1, erosion + " " + fractions);
  write_file("case_tables.cmt", t);
}

// The project: `method` the SOIL_EROSION form, rain of rain_mmh for rain_min minutes, the bed
// slope at the outlet `outslope`, the overland scheme `overtype`.
template <class F>
void write_project(const plane& p, F ground, int method, double rain_mmh, double rain_min,
                   double minutes, double step, const std::string& extra = "",
                   double outslope = 0.01, const std::string& overtype = "explicit") {
  write_file("case_mask.asc", grid(p, [](int, int) { return 1.0; }));
  write_file("case_elev.asc", grid(p, ground));
  write_file("case_soil.idx", grid(p, [](int, int) { return 1.0; }));
  std::string t = "TORVAPROJECT\n";
  t += "WATERSHED_MASK     case_mask.asc\nELEVATION          case_elev.asc\n";
  t += "SUMMARY            case_summary.out\nOUTLET_HYDRO       case_outlet.out\n";
  t += "ROWS " + std::to_string(p.rows) + "\nCOLS " + std::to_string(p.cols) + "\n";
  t += "GRIDSIZE " + number(p.dx) + "\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\n";
  t += "TIMESTEP " + number(step) + "\nTOT_TIME " + number(minutes) + "\n";
  t += "OUTROW " + std::to_string(p.outlet_row > 0 ? p.outlet_row : p.rows) + "\nOUTCOL " +
       std::to_string(p.outlet_col) + "\nOUTSLOPE " + number(outslope) + "\n";
  t += "HYD_FREQ " + number(step / 60.0) + "\nMANNING_N 0.05\nOVERTYPE " + overtype + "\n";
  t += "PRECIP_UNIF\nRAIN_INTENSITY " + number(rain_mmh) + "\nRAIN_DURATION " + number(rain_min) +
       "\n";
  t += "MAPPING_TABLE      case_tables.cmt\n";
  t += "SOIL_EROSION " + std::to_string(method) + "\n";
  t += "OUTLET_SED_FLUX    case_sed_outlet.out\nSAND_SIZE 0.0625\nWATER_TEMP 20\n";
  t += extra;
  write_file("case.prj", t);
}

// Per class, the five numbers of the overland sediment summary at the end of the run (the last
// block of the summary file).
struct class_books {
  double eroded = 0, deposited = 0, suspended = 0, out = 0, error = 0;
};
std::map<int, class_books> read_books(const std::string& summary) {
  std::map<int, class_books> books;
  std::istringstream in(summary);
  std::string line;
  while (std::getline(in, line)) {
    long k = 0;
    double v = 0;
    if (std::sscanf(line.c_str(), "Total sediment %ld eroded from surface: %lf", &k, &v) == 2)
      books[k].eroded = v;
    else if (std::sscanf(line.c_str(), "Total sediment %ld deposited on surface: %lf", &k, &v) == 2)
      books[k].deposited = v;
    else if (std::sscanf(line.c_str(), "Total sediment %ld remaining in suspension: %lf", &k, &v) ==
             2)
      books[k].suspended = v;
    else if (std::sscanf(line.c_str(), "Total sediment %ld routed through outlet %lf", &k, &v) == 2)
      books[k].out = v;
    else if (std::sscanf(line.c_str(), "Mass balance error for sediment %ld %lf", &k, &v) == 2)
      books[k].error = v;
  }
  return books;
}

// Splash on still water thinner than the raindrops (the run ends after 2 minutes, 1.7 mm of
// water under the 2.5 mm drops): every step of 30 s with rain splashes up D = K a R^b dt dx^2 /
// 2645.23 from every cell (R 50 mm/h: a 6.12e-8, b 1.4242): from the loose deposit where it
// covers the ground (the grains of each class, one grain deep, cover their volume over their
// diameter of the cell's 100 m2), from the parent soil, shared by the soil fractions, where it
// does not. Nothing carries it away (the erodibility sed_K of 0 gives no capacity), and the
// suspension of every class settles 1 - exp(-w dt / h) in the step through the depth h = R t the
// rain has laid: the sand (0.3 mm) all of it, the silt (0.01 mm, settling at its Stokes velocity)
// most of it, less as the water deepens. Worked out step by step below; the cells next to the
// outlet, which drains the flat plane, hold a little less water, hence the tolerance of 1e-3.
// (A loose deposit that took the whole splash once it held as much as one splash shielded the
// soil for ever: the run eroded one splash, however long it rained, and half as much at half
// the step.)
TEST(SedimentCases, SplashOnStillWaterErodesTheHandComputedVolume) {
  temp_dir dir;
  const plane p{6, 8, 10.0};
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 1e6 0", "0.4 0.6");
  const double step = 30.0, rain = 50.0;
  write_project(
      p, [](int, int) { return 100.0; }, 2, rain, 2.0, 2.0, step);
  const command_result r = torva_test::run_with_threads("case.prj", 1);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
  ASSERT_EQ(books.size(), 2u) << read_file("case_summary.out");
  const double splash = 60.0 * 6.12e-8 * std::pow(rain, 1.4242) * step * p.dx * p.dx / 2645.23;
  // Water at 20 degrees; the silt settles at the Stokes velocity, the sand by the drag of
  // coarser grains.
  const double nu = std::pow(6005.52, 1.6012) * 7.125025025025025e-10 / std::pow(65.28, 1.6012) *
                    std::pow(1.0 + 20.0 / 6005.52, 1.6012);
  const double g1 = 1.65 * 9.81, d1 = 0.01e-3, d2 = 0.3e-3;
  const double dstar = std::pow(g1 / (nu * nu), 0.3333333) * d2;
  const double w[3] = {0.0, g1 * d1 * d1 / (18.0 * nu),
                       8.0 * nu / d2 * (std::sqrt(1.0 + 0.0139 * dstar * dstar * dstar) - 1.0)};
  const double fraction[3] = {0.0, 0.4, 0.6}, diameter[3] = {0.0, d1, d2};
  double suspended[3] = {0, 0, 0}, loose[3] = {0, 0, 0}, eroded[3] = {0, 0, 0};
  for (int n = 1; n <= 4; ++n) {
    const double h = rain / 1000.0 / 3600.0 * step * n;
    const double lying = loose[1] + loose[2];
    double cover = 0.0;
    for (int k = 1; k <= 2; ++k) cover += loose[k] / (diameter[k] * p.dx * p.dx);
    const double from_loose = std::min(std::min(cover, 1.0) * splash, lying);
    for (int k = 1; k <= 2; ++k) {
      const double m = lying > 0.0 ? from_loose * loose[k] / lying : 0.0;
      const double soil = (splash - from_loose) * fraction[k];
      loose[k] -= m;
      suspended[k] += m + soil;
      eroded[k] += soil;
    }
    for (int k = 1; k <= 2; ++k) {
      const double settled = (1.0 - std::exp(-w[k] * step / h)) * suspended[k];
      suspended[k] -= settled;
      loose[k] += settled;
    }
  }
  const int cells = p.rows * p.cols;
  // Some two splashes of the four: the silt the first splash laid covers nearly half the ground.
  EXPECT_GT(eroded[1] + eroded[2], 2.0 * splash);
  for (int k = 1; k <= 2; ++k)
    EXPECT_NEAR(books.at(k).eroded, eroded[k] * cells, 1e-3 * eroded[k] * cells) << k;
  for (const auto& [k, b] : books) {
    EXPECT_NEAR(b.deposited + b.suspended + b.out, b.eroded, 1e-6 * b.eroded) << k;
    EXPECT_EQ(b.out, 0.0) << k;
  }
}

// A tilted plane under an hour of rain: every class is eroded, part of it leaves through the
// outlet, the books of each class close, the outlet series adds up to what the summary says left,
// and the runs on 1 and 8 threads write the same bytes.
TEST(SedimentCases, TiltedPlaneErodesCarriesAndSettlesBothClasses) {
  temp_dir dir;
  const plane p{12, 8, 10.0};
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  const double step = 10.0;
  for (int method : {1, 2, 3, 4, 5, 6}) {
    write_project(
        p, [&](int r, int c) { return 0.02 * p.dx * (p.rows - r) + 0.002 * p.dx * (c - 1); },
        method, 80.0, 30.0, 40.0, step);
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("case.prj", [] {
      return read_file("case_summary.out") + read_file("case_sed_outlet.out");
    });
    const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
    ASSERT_EQ(books.size(), 2u) << method;
    double routed = 0.0;
    for (const auto& [k, b] : books) {
      EXPECT_GT(b.eroded, 0.0) << "form " << method << " class " << k;
      EXPECT_NEAR(b.deposited + b.suspended + b.out, b.eroded, 1e-6 * b.eroded)
          << "form " << method << " class " << k;
      EXPECT_LT(std::fabs(b.error), 1e-4) << "form " << method << " class " << k;
      routed += b.out;
    }
    EXPECT_GT(routed, 0.0) << "form " << method;
    // The outlet series: a line at the start, then one per step with the step's outlet volume
    // as a rate. Its rates are printed to 1e-10 m3/s, so its 240 steps of 10 s add up to the
    // summary's volume (printed to 1e-8 m3 per class) within 240 x 0.5e-10 x 10 + 2 x 0.5e-8.
    std::istringstream series(read_file("case_sed_outlet.out"));
    double t = 0, rate = 0, sum = 0;
    int lines = 0;
    while (series >> t >> rate) {
      if (lines == 0) {
        EXPECT_EQ(t, 0.0);
      }
      sum += rate * step;
      ++lines;
    }
    EXPECT_EQ(lines, 241) << method;
    EXPECT_NEAR(sum, routed, 1.3e-7) << "form " << method;
  }
}

// A strip of eight cells falling 2 % to its outlet erodes and carries the same sediment whether it
// runs south down a column or east along a row: the erosion of a cell sees the magnitude of its
// slope, which lies wholly in y in the column and wholly in x in the row. For every capacity form
// the column and the row, each on 1 and 8 threads, print the same books of both classes to the
// last digit, with the same outlet series.
TEST(SedimentCases, AStripErodesAlikeRunningSouthDownAColumnOrEastAlongARow) {
  temp_dir dir;
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  const int n = 8;
  const double fall = 0.02 * 10.0;
  const plane column{n, 1, 10.0, 1}, row{1, n, 10.0, n};
  for (int method : {1, 2, 3, 4, 5, 6}) {
    std::string printed[2];
    for (int k = 0; k < 2; ++k) {
      if (k == 0)
        write_project(
            column, [&](int r, int) { return 100.0 + fall * (n - r); }, method, 80.0, 30.0, 40.0,
            5.0);
      else
        write_project(
            row, [&](int, int c) { return 100.0 + fall * (n - c); }, method, 80.0, 30.0, 40.0, 5.0);
      torva_test::run_at_compared_thread_counts("case.prj", [] {
        return read_file("case_summary.out") + read_file("case_sed_outlet.out");
      });
      const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
      ASSERT_EQ(books.size(), 2u) << "form " << method;
      for (const auto& [cls, b] : books) {
        EXPECT_GT(b.eroded, 0.0) << "form " << method << " class " << cls;
        EXPECT_GT(b.out, 0.0) << "form " << method << " class " << cls;
        printed[k] += "class " + std::to_string(cls) + ": " + number(b.eroded) + " " +
                      number(b.deposited) + " " + number(b.suspended) + " " + number(b.out) + "\n";
      }
      printed[k] += read_file("case_sed_outlet.out");
    }
    EXPECT_EQ(printed[0], printed[1]) << "form " << method << ": the column, then the row";
  }
}

// A strip of n cells of 10 m falling `fall` m a cell to its outlet, running the way `name` says:
// south down a column to its last row, north up a column to its first, east along a row to its
// last column, west along a row to its first.
struct strip_way {
  const char* name;
  plane strip;
  std::function<double(int, int)> ground;
};
std::vector<strip_way> strip_ways(int n, double fall) {
  return {
      {"south", {n, 1, 10.0, 1, 0}, [=](int r, int) { return 100.0 + fall * (n - r); }},
      {"north", {n, 1, 10.0, 1, 1}, [=](int r, int) { return 100.0 + fall * (r - 1); }},
      {"east", {1, n, 10.0, n, 0}, [=](int, int c) { return 100.0 + fall * (n - c); }},
      {"west", {1, n, 10.0, 1, 0}, [=](int, int c) { return 100.0 + fall * (c - 1); }},
  };
}

// The model guide's figures of the plane's sediment scheme: the strip of eight 10 m cells falling
// 2 % under 80 mm/h for 30 minutes (form 1) sends out of its outlet the sand the guide says,
// draining south, north, east and west at steps of 5 s and draining south at steps of 1 s, on
// 1 and 8 threads alike.
TEST(SedimentCases, TheGuidesFiguresOfAStripDrainingEveryWayAreWhatItRuns) {
  const std::string guide = read_file(std::string(TORVA_SOURCE_DIR) + "/docs/MODEL.md");
  std::string flat;
  for (char ch : guide) flat += ch == '\n' ? ' ' : ch;
  double doc[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  const std::size_t at = flat.find("sends ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(flat.c_str() + at,
                        "sends %lf m3 of sand out of its outlet draining south, %lf m3 draining "
                        "north, %lf m3 draining east and %lf m3 draining west at steps of 5 s, and "
                        "%lf m3 draining south at steps of 1 s",
                        &doc[0], &doc[1], &doc[2], &doc[3], &doc[4]),
            5)
      << flat.substr(at, 240);
  temp_dir dir;
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  const std::vector<strip_way> ways = strip_ways(8, 0.2);
  for (int i = 0; i < 5; ++i) {
    const strip_way& way = ways[i % 4];
    write_project(way.strip, way.ground, 1, 80.0, 30.0, 40.0, i < 4 ? 5.0 : 1.0);
    torva_test::run_at_compared_thread_counts("case.prj",
                                              [] { return read_file("case_summary.out"); });
    const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
    ASSERT_EQ(books.count(2), 1u);
    EXPECT_NEAR(books.at(2).out, doc[i], 0.00005) << way.name << ": the guide says " << doc[i];
  }
}

// Expects the books of every class of `got` within 1 % of those of `want`: eroded, deposited
// and routed out.
void expect_books_within_a_percent(const std::map<int, class_books>& got,
                                   const std::map<int, class_books>& want,
                                   const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (const auto& [k, w] : want) {
    const class_books& g = got.at(k);
    EXPECT_GT(w.out, 0.0) << what << " class " << k;
    EXPECT_NEAR(g.out, w.out, 0.01 * w.out) << what << " class " << k << ": routed out";
    EXPECT_NEAR(g.eroded, w.eroded, 0.01 * w.eroded) << what << " class " << k << ": eroded";
    EXPECT_NEAR(g.deposited, w.deposited, 0.01 * w.deposited)
        << what << " class " << k << ": deposited";
  }
}

// A strip of eleven cells falling 2 % to its outlet under 80 mm/h for 30 minutes erodes,
// settles and delivers the same sediment of both classes, within 1 %, whether it drains south,
// north, east or west, for every capacity form, each run on 1 and 8 threads alike: every face
// carries sediment from the suspension its giver held at the start of the step, whichever way
// the cells are numbered.
TEST(SedimentCases, AStripDeliversTheSameSedimentWhicheverWayItDrains) {
  temp_dir dir;
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  for (int method : {1, 2, 3, 4, 5, 6}) {
    std::map<int, class_books> south;
    for (const strip_way& way : strip_ways(11, 0.2)) {
      write_project(way.strip, way.ground, method, 80.0, 30.0, 40.0, 5.0);
      torva_test::run_at_compared_thread_counts("case.prj", [] {
        return read_file("case_summary.out") + read_file("case_sed_outlet.out");
      });
      const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
      ASSERT_EQ(books.size(), 2u) << "form " << method << ", " << way.name;
      if (south.empty()) south = books;
      expect_books_within_a_percent(books, south,
                                    "form " + std::to_string(method) + ", " + way.name);
    }
  }
}

// A plane of 7 rows and 10 columns falling 2 % to the south and 0.4 % to the east, its outlet
// the south-east corner; its mirror images draining to the south-west, north-east and north-west
// corners; and its transpose (10 rows, 7 columns, falling 2 % to the east and 0.4 % to the
// south). The water crosses both kinds of faces, and each of the five delivers the same sediment
// of both classes within 1 % under 80 mm/h for 15 minutes, for every capacity form, on 1 and 8
// threads alike: an outlet in the north-west corner, with neighbours to its right and below,
// drains over its left edge. Under form 1 each sends out the sand and silt the model guide says.
TEST(SedimentCases, APlaneItsMirrorImagesAndItsTransposeDeliverTheSameSediment) {
  const std::string guide = read_file(std::string(TORVA_SOURCE_DIR) + "/docs/MODEL.md");
  std::string flat;
  for (char ch : guide) flat += ch == '\n' ? ' ' : ch;
  double doc_sand = 0.0, doc_silt = 0.0;
  const std::size_t at = flat.find("under 80 mm/h for 15 minutes at steps of 5 s, sends ");
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(std::sscanf(flat.c_str() + at,
                        "under 80 mm/h for 15 minutes at steps of 5 s, sends %lf m3 of sand and "
                        "%lf m3 of silt out in each",
                        &doc_sand, &doc_silt),
            2)
      << flat.substr(at, 160);
  temp_dir dir;
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  const int rows = 7, cols = 10;
  auto ground = [&](int r, int c) { return 100.0 + 0.2 * (rows - r) + 0.04 * (cols - c); };
  const struct {
    const char* name;
    plane p;
    std::function<double(int, int)> ground;
  } planes[] = {
      {"south-east", {rows, cols, 10.0, cols, 0}, ground},
      {"south-west",
       {rows, cols, 10.0, 1, 0},
       [&](int r, int c) { return ground(r, cols + 1 - c); }},
      {"north-east",
       {rows, cols, 10.0, cols, 1},
       [&](int r, int c) { return ground(rows + 1 - r, c); }},
      {"north-west",
       {rows, cols, 10.0, 1, 1},
       [&](int r, int c) { return ground(rows + 1 - r, cols + 1 - c); }},
      {"the transpose", {cols, rows, 10.0, rows, 0}, [&](int r, int c) { return ground(c, r); }},
  };
  for (int method : {1, 2, 3, 4, 5, 6}) {
    std::map<int, class_books> first;
    for (const auto& pl : planes) {
      write_project(pl.p, pl.ground, method, 80.0, 15.0, 20.0, 5.0);
      torva_test::run_at_compared_thread_counts("case.prj", [] {
        return read_file("case_summary.out") + read_file("case_sed_outlet.out");
      });
      const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
      ASSERT_EQ(books.size(), 2u) << "form " << method << ", " << pl.name;
      if (first.empty()) first = books;
      expect_books_within_a_percent(books, first,
                                    "form " + std::to_string(method) + ", " + pl.name);
      if (method == 1) {
        EXPECT_NEAR(books.at(2).out, doc_sand, 0.00005) << pl.name << ": the guide's sand";
        EXPECT_NEAR(books.at(1).out, doc_silt, 0.00005) << pl.name << ": the guide's silt";
      }
    }
  }
}

// The strip of eleven cells draining south, form 1: the sand it delivers converges as the step
// shrinks from 10 s to 1.25 s. Each halving changes it less than the one before, and the last by
// less than 0.05 of it, on 1 and 8 threads alike.
TEST(SedimentCases, TheStripsYieldConvergesAsTheStepShrinks) {
  temp_dir dir;
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  const strip_way way = strip_ways(11, 0.2)[0];
  std::vector<double> sand;
  for (double step : {10.0, 5.0, 2.5, 1.25}) {
    write_project(way.strip, way.ground, 1, 80.0, 30.0, 40.0, step);
    torva_test::run_at_compared_thread_counts("case.prj",
                                              [] { return read_file("case_summary.out"); });
    const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
    ASSERT_EQ(books.count(2), 1u);
    sand.push_back(books.at(2).out);
  }
  for (std::size_t i = 2; i < sand.size(); ++i)
    EXPECT_LT(std::fabs(sand[i] - sand[i - 1]), std::fabs(sand[i - 1] - sand[i - 2]))
        << "halving " << i;
  EXPECT_LT(std::fabs(sand[3] - sand[2]), 0.05 * sand[3]);
}

// Three size classes, a clay (0.005 mm), a silt (0.05 mm, specific gravity 2.6) and a sand
// (0.5 mm), on a soil of 20 % clay, 30 % silt and 50 % sand whose splash coefficient is 60,
// detachment coefficient 1e-4, exponent 1.2, critical shear 0.3 Pa and sed_K 1.
void write_three_class_tables() {
  write_tables({{2.65, 0.005}, {2.6, 0.05}, {2.65, 0.5}}, "60 1e-4 1.2 0.3 1", "0.2 0.3 0.5");
}

// A strip of twelve 15 m cells falling 0.225 m a cell (1.5 %) south to its outlet (bed slope
// 0.015) under 60 mm/h for 25 minutes, run for 35 minutes; and a plane of 6 rows and 9 columns
// of 15 m cells falling 0.18 m a row to the south and 0.06 m a column to the east, its outlet
// the south-east corner, under 50 mm/h for 20 minutes, run for 30 minutes.
struct three_class_case {
  const char* name;
  plane p;
  std::function<double(int, int)> ground;
  double rain_mmh, rain_min, minutes;
};
std::vector<three_class_case> three_class_cases() {
  return {
      {"strip",
       {12, 1, 15.0, 1, 0},
       [](int r, int) { return 100.0 + 0.225 * (12 - r); },
       60.0,
       25.0,
       35.0},
      {"plane",
       {6, 9, 15.0, 9, 0},
       [](int r, int c) { return 100.0 + 0.18 * (6 - r) + 0.06 * (9 - c); },
       50.0,
       20.0,
       30.0},
  };
}

// Every class's books close: what was eroded is deposited, suspended or routed out (the books
// print to 1e-8 m3).
void expect_books_close(const std::map<int, class_books>& books, const std::string& what) {
  for (const auto& [k, b] : books) {
    EXPECT_GT(b.eroded, 0.0) << what << " class " << k;
    EXPECT_NEAR(b.deposited + b.suspended + b.out, b.eroded, 1e-6 * b.eroded + 3e-8)
        << what << " class " << k;
  }
}

// For every capacity form, on the strip and the plane of three classes, as the step halves from
// 10 s to 1.25 s each class's eroded volume changes by at most 10 % in all and by at most 3 % at
// the last halving, and so does each class's routed-out volume at the last halving (but the silt
// and the sand of form 3, whose capacity the clay kept in suspension shares out). Each run closes
// the books of every class and gives the same bytes on 1 and 8 threads. (A loose deposit shields
// only the ground it covers, and a cell settles what it keeps over the step: the parent soil the
// rain and the flow reach does not depend on how often the step comes. Before, a loose deposit
// as large as one step's splash shielded the soil for ever, and under form 3 the strip eroded half
// as much at every halving of the step.)
TEST(SedimentCases, EveryFormsYieldOfEveryClassConvergesAsTheStepHalves) {
  temp_dir dir;
  write_three_class_tables();
  for (const three_class_case& run : three_class_cases())
    for (int method : {1, 2, 3, 4, 5, 6}) {
      const std::string what = std::string(run.name) + ", form " + std::to_string(method);
      std::vector<std::map<int, class_books>> by_step;
      for (double step : {10.0, 5.0, 2.5, 1.25}) {
        write_project(run.p, run.ground, method, run.rain_mmh, run.rain_min, run.minutes, step, "",
                      0.015);
        torva_test::run_at_compared_thread_counts("case.prj",
                                                  [] { return read_file("case_summary.out"); });
        by_step.push_back(read_books(read_file("case_summary.out")));
        ASSERT_EQ(by_step.back().size(), 3u) << what << ", step " << step;
        expect_books_close(by_step.back(), what + ", step " + number(step));
      }
      for (int k = 1; k <= 3; ++k)
        for (bool out : {false, true}) {
          if (out && method == 3 && k >= 2) continue;
          double v[4];
          for (int i = 0; i < 4; ++i) v[i] = out ? by_step[i].at(k).out : by_step[i].at(k).eroded;
          const std::string figure = what + " class " + std::to_string(k) +
                                     (out ? " routed out " : " eroded ") + number(v[0]) + " " +
                                     number(v[1]) + " " + number(v[2]) + " " + number(v[3]);
          ASSERT_GT(v[3], 0.0) << figure;
          EXPECT_LE(std::fabs(v[3] - v[2]), 0.03 * v[3]) << figure;
          if (!out) {
            EXPECT_LE(std::fabs(v[3] - v[0]), 0.1 * v[3]) << figure;
          }
        }
    }
}

// The plane of three classes and its transpose (9 rows and 6 columns falling 0.18 m a column to
// the east and 0.06 m a row to the south) route out the same volume of each class within 1 % under
// every overland scheme, for every capacity form; under the explicit scheme its four mirror
// images (draining to the south-east, south-west, north-east and north-west corners) route out
// the same volumes to the printed digit. 1 and 8 threads alike, the books of every class closed.
TEST(SedimentCases, APlaneOfThreeClassesAndItsTransposeRouteOutTheSameUnderEveryScheme) {
  temp_dir dir;
  write_three_class_tables();
  const int rows = 6, cols = 9;
  auto ground = [](int r, int c) { return 100.0 + 0.18 * (6 - r) + 0.06 * (9 - c); };
  const struct {
    const char* name;
    plane p;
    std::function<double(int, int)> ground;
  } planes[] = {
      {"south-east", {rows, cols, 15.0, cols, 0}, ground},
      {"the transpose", {cols, rows, 15.0, rows, 0}, [&](int r, int c) { return ground(c, r); }},
      {"south-west",
       {rows, cols, 15.0, 1, 0},
       [&](int r, int c) { return ground(r, cols + 1 - c); }},
      {"north-east",
       {rows, cols, 15.0, cols, 1},
       [&](int r, int c) { return ground(rows + 1 - r, c); }},
      {"north-west",
       {rows, cols, 15.0, 1, 1},
       [&](int r, int c) { return ground(rows + 1 - r, cols + 1 - c); }},
  };
  for (const char* scheme : {"explicit", "ade", "ade-pc"})
    for (int method : {1, 2, 3, 4, 5, 6}) {
      const bool mirrors = std::string(scheme) == "explicit";
      std::map<int, class_books> first;
      for (const auto& pl : planes) {
        const std::string name = pl.name;
        if (!mirrors && name != "south-east" && name != "the transpose") continue;
        const std::string what =
            std::string(scheme) + ", form " + std::to_string(method) + ", " + name;
        write_project(pl.p, pl.ground, method, 50.0, 20.0, 30.0, 5.0, "", 0.015, scheme);
        torva_test::run_at_compared_thread_counts("case.prj",
                                                  [] { return read_file("case_summary.out"); });
        const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
        ASSERT_EQ(books.size(), 3u) << what;
        expect_books_close(books, what);
        if (first.empty()) first = books;
        for (int k = 1; k <= 3; ++k) {
          ASSERT_GT(first.at(k).out, 0.0) << what << " class " << k;
          if (name == "the transpose")
            EXPECT_NEAR(books.at(k).out, first.at(k).out, 0.01 * first.at(k).out)
                << what << " class " << k;
          else
            EXPECT_EQ(books.at(k).out, first.at(k).out) << what << " class " << k;
        }
      }
    }
}

// The outlet passes on the suspension its water carries, as every cell passes it across its
// faces, and settles what it keeps by the settling law with its whole outflow, the water leaving
// the grid included. A class of grains 0.00001 mm across settles 1 - exp(-dx^2 w / Q) of its
// suspension in a cell whose water leaves at Q m3/s: w is 9e-11 m/s (Stokes), so less than 1e-6
// of it settles in a step wherever water runs at 1e-5 m3/s or more, the outlet among them. What
// settles over the run stays where the rain lifts no more of it than the ground it covers (less
// than 1 % of what the run lifted), and the books of the class hold that all it lifted, bar what
// is still suspended and that deposit, left through the outlet (within 1e-5 of it). So for a strip
// of eight cells draining south, one draining north (over the outlet's upper edge), and a plane of
// 5 x 5 cells falling 2 % along each axis to its middle cell, an outlet with neighbours all round
// whose water leaves the grid: each under 80 mm/h for 20 minutes, forms 1 and 3, on 1 and 8 threads
// alike. The sand (0.3 mm) leaves the outlet too.
TEST(SedimentCases, TheOutletHandsOnTheSuspensionItsWaterCarries) {
  temp_dir dir;
  write_tables({{2.65, 0.00001}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  const std::vector<strip_way> ways = strip_ways(8, 0.2);
  const struct {
    const char* name;
    plane p;
    std::function<double(int, int)> ground;
  } cases[] = {
      {"strip south", ways[0].strip, ways[0].ground},
      {"strip north", ways[1].strip, ways[1].ground},
      {"outlet inside",
       {5, 5, 10.0, 3, 3},
       [](int r, int c) { return 100.0 + 0.2 * (std::abs(r - 3) + std::abs(c - 3)); }},
  };
  for (int method : {1, 3}) {
    for (const auto& run : cases) {
      write_project(run.p, run.ground, method, 80.0, 20.0, 20.0, 5.0);
      torva_test::run_at_compared_thread_counts("case.prj", [] {
        return read_file("case_summary.out") + read_file("case_sed_outlet.out");
      });
      const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
      ASSERT_EQ(books.size(), 2u) << run.name;
      const std::string what = std::string(run.name) + ", form " + std::to_string(method);
      const class_books& fine = books.at(1);
      ASSERT_GT(fine.eroded, 0.0) << what;
      // The books print to 1e-8 m3.
      EXPECT_LT(fine.deposited, 0.01 * fine.eroded) << what;
      EXPECT_NEAR(fine.out, fine.eroded - fine.suspended - fine.deposited,
                  1e-5 * fine.eroded + 3e-8)
          << what;
      EXPECT_GT(fine.out, 0.0) << what;
      EXPECT_GT(books.at(2).out, 0.0) << what;
    }
  }
}

// A plane of 18 rows and 60 columns whose ground falls to the south and from both sides to a
// middle column, so sediment crosses faces in every direction and between the threads' shares of
// cells: the run on 8 threads writes the same bytes as the run on 1 thread, and the books of each
// class close.
TEST(SedimentCases, APlaneSharedAmongThreadsMovesItsSedimentAsOneThreadDoes) {
  temp_dir dir;
  const plane p{18, 60, 10.0};
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  write_project(
      p, [&](int r, int c) { return 0.02 * p.dx * (p.rows - r) + 0.004 * p.dx * std::abs(c - 30); },
      3, 80.0, 3.0, 3.0, 10.0);
  torva_test::run_at_compared_thread_counts(
      "case.prj", [] { return read_file("case_summary.out") + read_file("case_sed_outlet.out"); });
  const std::map<int, class_books> books = read_books(read_file("case_summary.out"));
  ASSERT_EQ(books.size(), 2u);
  for (const auto& [k, b] : books) {
    EXPECT_GT(b.eroded, 0.0) << "class " << k;
    EXPECT_GT(b.deposited, 0.0) << "class " << k;
    EXPECT_NEAR(b.deposited + b.suspended + b.out, b.eroded, 1e-6 * b.eroded) << "class " << k;
  }
}

// The grid values of an ASCII map, row by row after its six header lines.
std::vector<double> map_values(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  for (int k = 0; k < 6 && std::getline(in, line); ++k) {
  }
  std::vector<double> values;
  double v = 0;
  while (in >> v) values.push_back(v);
  return values;
}

// ADJUST_ELEV on the tilted plane (a more erodible soil under 150 mm/h), 1 and 8 threads: the
// ground follows the sediment (about 0.0145 m3 leave the plane or stay suspended). Summed over
// the plane, the rise of the ground times the cell area is what the run left on it less what it
// took up, deposited - eroded = -(suspended + routed out) per the books of every class. The
// adjusted map prints 6 decimals: 96 cells of 100 m2 are good to 96 x 0.5e-6 x 100 m3.
TEST(SedimentCases, GroundElevationsFollowErosionAndDepositionWithAdjustElev) {
  temp_dir dir;
  const plane p{12, 8, 10.0};
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-3 1 0 1", "0.3 0.7");
  write_project(
      p, [&](int r, int c) { return 0.02 * p.dx * (p.rows - r) + 0.002 * p.dx * (c - 1); }, 3,
      150.0, 30.0, 40.0, 10.0, "ADJUST_ELEV        case_adjusted.asc\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "case.prj", [] { return read_file("case_summary.out") + read_file("case_adjusted.asc"); });
  const std::vector<double> before = map_values(read_file("case_elev.asc"));
  const std::vector<double> after = map_values(read_file("case_adjusted.asc"));
  ASSERT_EQ(before.size(), 96u);
  ASSERT_EQ(after.size(), 96u);
  double change = 0.0;
  int raised = 0, lowered = 0;
  for (std::size_t c = 0; c < before.size(); ++c) {
    const double dz = after[c] - before[c];
    change += dz * p.dx * p.dx;
    raised += dz > 1e-6 ? 1 : 0;
    lowered += dz < -1e-6 ? 1 : 0;
  }
  double left = 0.0;
  for (const auto& [k, b] : read_books(read_file("case_summary.out"))) left += b.suspended + b.out;
  ASSERT_GT(left, 0.0);
  EXPECT_NEAR(change, -left, 96 * 0.5e-6 * 100.0 + 1e-7);
  EXPECT_GT(raised, 0);
  EXPECT_GT(lowered, 0);
}

// The sediment example (examples/watershed_sediment): the example watershed with a silt and a
// sand class eroded overland and carried through three erodible trapezoidal links with 0.3 m of
// sand under each bed.
const std::filesystem::path example_dir =
    std::filesystem::path(TORVA_SOURCE_DIR) / "examples" / "watershed_sediment";

// A number after `label` on its line of the text (the last such line), NaN when absent.
double number_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.rfind(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// Per node the bed elevation now and at the start, from "new_bed_elevations.txt".
std::vector<std::pair<double, double>> read_beds() {
  std::istringstream in(read_file("new_bed_elevations.txt"));
  std::string line;
  std::getline(in, line);  // heading
  std::vector<std::pair<double, double>> beds;
  long link = 0, node = 0, flag = 0;
  double now = 0, before = 0;
  while (std::getline(in, line))
    if (std::sscanf(line.c_str(), "%ld %ld %lf %lf %ld", &link, &node, &now, &before, &flag) == 5)
      beds.emplace_back(now, before);
  return beds;
}

// The sediment example end to end on 1 and 8 threads: overland books close per class with what
// went into the channels, the channel sand and wash-load books close (sand handed to a node
// without water and wash load in a node without water stay on them), the outlet series carries
// both, and the beds of its 14 computational nodes moved.
TEST(SedimentCases, ExampleCarriesSandAndWashLoadThroughItsChannels) {
  temp_dir dir;
  torva_test::copy_example("watershed_sediment");
  const torva_test::thread_runs runs =
      torva_test::run_at_compared_thread_counts("watershed.prj", [] {
        return read_file("watershed_summary.out") + read_file("watershed_sed_outlet.out") +
               read_file("new_bed_elevations.txt");
      });
  const std::string summary = read_file("watershed_summary.out");
  const std::map<int, class_books> books = read_books(summary);
  ASSERT_EQ(books.size(), 2u) << summary;
  double into_channels = 0.0;
  for (int k = 1; k <= 2; ++k) {
    const double to_chan = number_after(
        summary, "Total sediment " + std::to_string(k) + " transported into channels:");
    const class_books& b = books.at(k);
    EXPECT_GT(b.eroded, 0.0) << k;
    EXPECT_GT(to_chan, 0.0) << k;
    EXPECT_NEAR(b.deposited + b.suspended + to_chan, b.eroded, 1e-6 * b.eroded + 1.5e-8) << k;
    into_channels += to_chan;
  }
  const double sand0 = number_after(summary, "Initial volume of sand in channels:");
  const double sand_in = number_after(summary, "Total sand to chan from overland:");
  const double sand_out = number_after(summary, "Total sand outlet discharge:");
  const double sand_end = number_after(summary, "Final sand in channels:");
  const double wash_in = number_after(summary, "Total wash-load to chan from overland:");
  const double wash_out = number_after(summary, "Total wash-load outlet discharge:");
  const double wash_end = number_after(summary, "Final wash-load remaining in suspension:");
  // 0.3 m of sand under beds 1.5, 1.0 and 3.0 m wide, 4, 4 and 6 computational nodes of 30 m
  // (one fewer than the nodes given), porosity 0.4.
  EXPECT_NEAR(sand0, 0.6 * 0.3 * 30.0 * (4 * 1.5 + 4 * 1.0 + 6 * 3.0), 1e-6);
  // The summary prints volumes to 1e-8 m3: a sum of three is good to 1.5e-8.
  EXPECT_NEAR(sand_in + wash_in, into_channels, 2e-8);
  EXPECT_NEAR(sand0 + sand_in, sand_out + sand_end, 1e-6 * (sand0 + sand_in) + 1.5e-8);
  EXPECT_NEAR(wash_in, wash_out + wash_end, 1e-6 * wash_in + 1.5e-8);
  EXPECT_GT(sand_out, 0.0);
  EXPECT_GT(wash_out, 0.0);
  EXPECT_LT(std::fabs(number_after(summary, "Overall channel sediment mass cons. error:")), 1e-6);
  const std::vector<std::pair<double, double>> beds = read_beds();
  ASSERT_EQ(beds.size(), 14u);
  int moved = 0;
  for (const auto& [now, before] : beds) {
    EXPECT_GE(now, before - 0.3 - 1e-9);  // never below the erodible depth
    if (now != before) ++moved;
  }
  EXPECT_GT(moved, 0);
}

// A number after `label` on its line of the text (the first such line: the event summary's,
// which comes before the run's), NaN when absent.
double first_number_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The sediment example's one storm, its outlet series written at every step of 10 s: the
// event's channel sediment block starts from the sand stock under the beds by hand and no wash
// load, its sand and wash-load books close, its figures are the run's (the event spans the
// run), and its largest wash-load discharge is the largest the outlet series shows (the series
// takes the outlet's rate of every channel step; both are printed to 1e-8 or finer).
TEST(SedimentCases, TheEventsChannelSedimentBlockKeepsTheEventsBooks) {
  temp_dir dir;
  torva_test::copy_example("watershed_sediment");
  std::string project = read_file("watershed.prj");
  const std::size_t at = project.find("HYD_FREQ           5\n");
  ASSERT_NE(at, std::string::npos);
  project.replace(at, 21, "HYD_FREQ 0.1666666667\n");
  write_file("watershed.prj", project);
  torva_test::run_at_compared_thread_counts("watershed.prj", [] {
    return read_file("watershed_summary.out") + read_file("watershed_sed_outlet.out");
  });
  const std::string summary = read_file("watershed_summary.out");
  auto event = [&](const std::string& label) { return first_number_after(summary, label); };
  const double sand0 = event("Initial volume of sand in channels:");
  const double sand_in = event("Event sand to chan from overland:");
  const double sand_out = event("Event sand outlet discharge:");
  const double sand_end = event("Final sand in channels:");
  const double wash0 = event("Initial wash load in suspension:");
  const double wash_in = event("Event wash-load to chan from overland:");
  const double wash_out = event("Event wash-load outlet discharge:");
  const double wash_end = event("Final wash-load remaining in suspension:");
  EXPECT_NEAR(sand0, 0.6 * 0.3 * 30.0 * (4 * 1.5 + 4 * 1.0 + 6 * 3.0), 1e-6);
  EXPECT_EQ(wash0, 0.0);
  EXPECT_GT(sand_out, 0.0);
  EXPECT_GT(wash_out, 0.0);
  EXPECT_NEAR(sand0 + sand_in, sand_out + sand_end, 1e-6 * (sand0 + sand_in) + 1.5e-8);
  EXPECT_NEAR(wash0 + wash_in, wash_out + wash_end, 1e-6 * wash_in + 1.5e-8);
  for (const char* label :
       {"Mass conservation error for wash load:", "Mass conservation error for sand load:",
        "Overall channel sediment mass cons. error:"})
    EXPECT_LT(std::fabs(event(label)), 1e-6) << label;
  EXPECT_NE(summary.find("\n Event channel sediment mass-balance:\n"), std::string::npos);
  // The one event is the whole run.
  EXPECT_EQ(sand_in, number_after(summary, "Total sand to chan from overland:"));
  EXPECT_EQ(sand_out, number_after(summary, "Total sand outlet discharge:"));
  EXPECT_EQ(wash_in, number_after(summary, "Total wash-load to chan from overland:"));
  EXPECT_EQ(wash_out, number_after(summary, "Total wash-load outlet discharge:"));
  EXPECT_EQ(wash_end, number_after(summary, "Final wash-load remaining in suspension:"));
  // The outlet series: time, the silt's wash-load rate, the sand's and the bed stock's.
  std::istringstream series(read_file("watershed_sed_outlet.out"));
  std::string line;
  double largest = 0.0;
  int lines = 0;
  while (std::getline(series, line)) {
    double t = 0.0, wash = 0.0;
    if (std::sscanf(line.c_str(), "%lf %lf", &t, &wash) != 2) continue;
    largest = std::max(largest, wash);
    ++lines;
  }
  EXPECT_EQ(lines, 901);
  ASSERT_GT(largest, 0.0);
  EXPECT_NEAR(event("Maximum rate of wash-load discharge:"), largest, 6e-9);
}

// Where no sand moves the beds stay where they were: a grain of 50 mm is too heavy for the flow
// of the example, so the sand stock under each bed is never touched (and both size classes,
// finer than it, travel as wash load).
TEST(SedimentCases, UntouchedSandStockLeavesTheBedsInPlace) {
  temp_dir dir;
  torva_test::copy_example("watershed_sediment");
  std::string project = read_file("watershed.prj");
  const std::size_t at = project.find("SAND_SIZE          0.0625");
  ASSERT_NE(at, std::string::npos);
  project.replace(at, 25, "SAND_SIZE          50");
  write_file("watershed.prj", project);
  const command_result r = torva_test::run_with_threads("watershed.prj", 1);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string summary = read_file("watershed_summary.out");
  EXPECT_EQ(number_after(summary, "Total sand outlet discharge:"), 0.0);
  EXPECT_GT(number_after(summary, "Total wash-load outlet discharge:"), 0.0);
  const std::vector<std::pair<double, double>> beds = read_beds();
  ASSERT_EQ(beds.size(), 14u);
  for (const auto& [now, before] : beds) EXPECT_EQ(now, before);
}

// The lake example with sediment: the example's lake, fed by the erodible valley head link and
// by the water running over its shores, empties through its culvert into the outlet link, here
// an erodible trapezoid 3 m wide (or the example's surveyed break-point section when
// `surveyed_outlet`); the soils, size classes and cards of the sediment example.
void write_lake_sediment_case(bool surveyed_outlet = false) {
  const std::string lake_dir = std::string(TORVA_SOURCE_DIR) + "/examples/lake/";
  for (const char* name : {"lake.prj", "lake.chn", "lake.gst", "lake_mask.asc", "lake_elev.asc",
                           "lake_conductivity.asc", "lake_capillary.asc", "lake_porosity.asc",
                           "lake_moisture.asc", "lake_hyd_locations.txt"})
    write_file(name, read_file(lake_dir + name));
  for (const char* name : {"watershed.cmt", "watershed_soil.idx"})
    write_file(name, read_file((example_dir / name).string()));
  std::string chn = read_file("lake.chn");
  auto replace = [&](const std::string& from, const std::string& to) {
    const std::size_t at = chn.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    chn.replace(at, from.size(), to);
  };
  replace("LINK 1\nNODES 3\nDX 30.0\nTRAPEZOID\n",
          "LINK 1\nNODES 3\nDX 30.0\nTRAPEZOID\nERODIBLE\n");
  replace("BOTTOM_WIDTH 1.5\nSIDE_SLOPE 1.5\n",
          "BOTTOM_WIDTH 1.5\nSIDE_SLOPE 1.5\nMAX_EROSION 0.3\n");
  if (surveyed_outlet) {
    // The surveyed outlet link erodes: 0.3 m of bed material under each of its sections.
    replace("BREAKPOINT\n", "BREAKPOINT\nERODIBLE\n");
    for (const char* elev : {"ELEV 102.30\n", "ELEV 101.70\n", "ELEV 101.10\n", "ELEV 100.50\n",
                             "ELEV 99.90\n", "ELEV 99.30\n"})
      replace(elev, std::string(elev) + "MAX_EROSION 0.3\n");
  } else {
    replace("BREAKPOINT\n", "TRAPEZOID\nERODIBLE\n");
    const std::size_t from = chn.find("NPAIRS 6\n"), to = chn.find("X1 14.0 2.5\n");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    chn.replace(from, to + 12 - from, "XSEC\nBOTTOM_WIDTH 3.0\nSIDE_SLOPE 1.0\nMAX_EROSION 0.3\n");
  }
  write_file("lake.chn", chn);
  write_file("lake.prj", read_file("lake.prj") +
                             "SOIL_EROSION       3\nMAPPING_TABLE      watershed.cmt\n"
                             "SAND_SIZE          0.0625\nWATER_TEMP         15\n"
                             "SED_POROSITY       0.4\nOUTLET_SED_FLUX    lake_sed_outlet.out\n");
}

// The sediment example's lake end to end on 1 and 8 threads: the silt the overland plane and the
// valley head link carry into the lake settles there or leaves through the culvert, the sand
// the head link moves settles on the lake bed, and every book closes: per class overland
// (eroded = deposited + suspended + into channels + into the lake), the channels' sand and wash
// load with what they exchanged with the lake, and the lake's own (in = out + settled + held).
TEST(SedimentCases, TheLakeSettlesItsWashLoadAndPassesTheRestThroughItsCulvert) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_lake_sediment_case();
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("lake.prj", [] {
    return read_file("lake_summary.out") + read_file("lake_sed_outlet.out") +
           read_file("new_bed_elevations.txt");
  });
  const std::string summary = read_file("lake_summary.out");
  const std::map<int, class_books> books = read_books(summary);
  ASSERT_EQ(books.size(), 2u) << summary;
  double to_lake_silt = 0.0;
  for (int k = 1; k <= 2; ++k) {
    const std::string cls = std::to_string(k);
    const double to_chan =
        number_after(summary, "Total sediment " + cls + " transported into channels:");
    const double to_lake =
        number_after(summary, "Total sediment " + cls + " transported into lakes:");
    const class_books& b = books.at(k);
    EXPECT_GT(b.eroded, 0.0) << k;
    EXPECT_NEAR(b.deposited + b.suspended + to_chan + to_lake, b.eroded, 1e-6 * b.eroded + 2e-8)
        << k;
    if (k == 1)
      to_lake_silt = to_lake;
    else
      EXPECT_EQ(to_lake, 0.0);  // sand settles on the shore cells: it stays on the plane
  }
  EXPECT_GT(to_lake_silt, 0.0);
  const double sand0 = number_after(summary, "Initial volume of sand in channels:");
  const double sand_in = number_after(summary, "Total sand to chan from overland:");
  const double sand_lake = number_after(summary, "Total sand from chan to lakes:");
  const double sand_out = number_after(summary, "Total sand outlet discharge:");
  const double sand_end = number_after(summary, "Final sand in channels:");
  const double wash_in = number_after(summary, "Total wash-load to chan from overland:");
  const double wash_to_lake = number_after(summary, "Total wash-load from chan to lakes :");
  const double wash_from_lake = number_after(summary, "Total wash-load from lake to chan:");
  const double wash_out = number_after(summary, "Total wash-load outlet discharge:");
  const double wash_end = number_after(summary, "Final wash-load remaining in suspension:");
  EXPECT_NEAR(sand0 + sand_in, sand_out + sand_end + sand_lake, 1e-6 * (sand0 + sand_in) + 2e-8);
  EXPECT_NEAR(wash_in + wash_from_lake, wash_out + wash_end + wash_to_lake,
              1e-6 * (wash_in + wash_from_lake) + 2e-8);
  EXPECT_GT(wash_to_lake, 0.0);
  EXPECT_GT(wash_from_lake, 0.0);  // through the culvert into the outlet link
  EXPECT_GT(wash_out, 0.0);
  EXPECT_LT(std::fabs(number_after(summary, "Overall channel sediment mass cons. error:")), 1e-6);
  // The lake's own books.
  const double from_chan = number_after(summary, "Total vol of SS from chan to lake");
  const double to_chan = number_after(summary, "Total vol of SS from lake to chan");
  const double from_land = number_after(summary, "Total net vol of SS from overland to lake");
  const double settled = number_after(summary, "Total vol of SS settled in lake");
  const double held = number_after(summary, "Total Suspended Sediment in lake");
  EXPECT_NEAR(from_chan, wash_to_lake, 1e-8);
  EXPECT_NEAR(to_chan, wash_from_lake, 1e-8);
  EXPECT_NEAR(from_land, to_lake_silt, 1e-8);
  EXPECT_GT(settled, 0.0);
  EXPECT_NEAR(from_chan + from_land, to_chan + settled + held,
              1e-6 * (from_chan + from_land) + 3e-8);
  EXPECT_NEAR(number_after(summary, "Total sand settled into lake bottom:"), sand_lake, 1e-8);
  // The event's lake block (the one event spans the run): the lake starts without silt, its
  // event books close, and what it took from and gave the channels is what the channels' event
  // books say they gave it and took from it.
  auto event = [&](const std::string& label) { return first_number_after(summary, label); };
  const double ev_from_chan = event("Event vol of SS from chan to lake");
  const double ev_to_chan = event("Event vol of SS from lake to chan");
  const double ev_from_land = event("Event net vol of SS from overland to lake");
  const double ev_settled = event("Event vol of SS settled in lake");
  EXPECT_EQ(event("Initial vol of SS in lake:"), 0.0);
  EXPECT_NEAR(ev_from_chan, event("Event wash-load from chan to lakes :"), 1e-8);
  EXPECT_NEAR(ev_to_chan, event("Event wash-load from lake to chan:"), 1e-8);
  EXPECT_NEAR(ev_from_chan + ev_from_land,
              ev_to_chan + ev_settled + event("Total Suspended Sediment in lake"),
              1e-6 * (ev_from_chan + ev_from_land) + 3e-8);
  EXPECT_EQ(ev_settled, settled);
  EXPECT_NEAR(event("Event sand settled into lake bottom:"),
              event("Event sand from chan to lakes:"), 1e-8);
  EXPECT_LT(std::fabs(event("Overall channel sediment mass cons. error:")), 1e-6);
  // The bed file names the lake link and no node of it.
  EXPECT_NE(read_file("new_bed_elevations.txt").find("Link     3 is a lake     2"),
            std::string::npos);
}

// A still lake settles its silt as the settling law says. The lake case with its culvert set
// above the lake's reach: after an hour of rain the lake fills to 939.64 m3 and, 40 minutes on,
// stands still (the books show nothing going out between minutes 100 and 110, and nothing coming
// in but a trickle of silt under 5e-7 m3 the plane's last sediment still brings down the channel,
// which the lake's figures may carry on top of what the law leaves). Each channel step of 10 s then
// settles the share w dt A / V of the silt the lake holds, with w the Stokes velocity of a quartz
// grain of 0.02 mm in water at 15 degrees and A the four cells the lake covers (3600 m2): after 60
// steps the lake holds (1 - w dt A / V)^60 of it.
TEST(SedimentCases, AStillLakeSettlesItsSiltAsTheSettlingLawSays) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_lake_sediment_case();
  std::string chn = read_file("lake.chn");
  const std::size_t culvert = chn.find("UPINVERT 103.65");
  ASSERT_NE(culvert, std::string::npos);
  chn.replace(culvert, 15, "UPINVERT 106.00");
  write_file("lake.chn", chn);
  const std::string project = read_file("lake.prj");
  const std::size_t at = project.find("TOT_TIME           180");
  ASSERT_NE(at, std::string::npos);
  struct lake_books {
    double volume, from_chan, to_chan, from_land, settled, held;
  };
  auto run_to = [&](int minutes, bool both_thread_counts) {
    std::string p = project;
    p.replace(at, 22, "TOT_TIME           " + std::to_string(minutes));
    write_file("lake.prj", p);
    if (both_thread_counts) {
      torva_test::run_at_compared_thread_counts("lake.prj",
                                                [] { return read_file("lake_summary.out"); });
    } else {
      const command_result r = torva_test::run_with_threads("lake.prj", 1);
      EXPECT_EQ(r.status, 0) << r.out;
    }
    const std::string summary = read_file("lake_summary.out");
    return lake_books{number_after(summary, "Final volume in perennial lakes"),
                      number_after(summary, "Total vol of SS from chan to lake"),
                      number_after(summary, "Total vol of SS from lake to chan"),
                      number_after(summary, "Total net vol of SS from overland to lake"),
                      number_after(summary, "Total vol of SS settled in lake"),
                      number_after(summary, "Total Suspended Sediment in lake")};
  };
  const lake_books before = run_to(100, false);
  const lake_books after = run_to(110, true);
  // Still: the same water, nothing in or out of the lake in the window but the trickle.
  ASSERT_NEAR(before.volume, 939.64, 0.005);
  EXPECT_EQ(after.volume, before.volume);
  const double trickle = after.from_chan - before.from_chan;
  EXPECT_GE(trickle, 0.0);
  EXPECT_LE(trickle, 5e-7);
  EXPECT_EQ(after.from_land, before.from_land);
  EXPECT_EQ(after.to_chan, 0.0);
  ASSERT_GT(before.held, 1e-4);
  const double t = 15.0;
  const double nu = 7.125025025025025e-10 * std::pow((6005.52 + t) / (t + 45.28), 1.6012);
  const double d = 0.02e-3;
  const double w = 1.65 * 9.81 * d * d / (18.0 * nu);  // 3.174e-4 m/s
  const double share = w * 10.0 * 3600.0 / before.volume;
  const double expected = before.held * std::pow(1.0 - share, 60);  // about 0.48 of it
  // The summary prints the volumes to 1e-8 m3.
  EXPECT_NEAR(after.held, expected, 1.5e-8 + trickle);
  EXPECT_NEAR(after.settled - before.settled, before.held + trickle - after.held, 2e-8);
}

// Sand through the surveyed sections of an erodible outlet link, 1 and 8 threads, with the beds
// following or not: the bed stock is the 0.3 m erodible layer under the 14 m span of each of its
// six computational sections (and under the 1.5 m bed of the two nodes of the trapezoidal head
// link), porosity 0.4; the steep outlet link (2 %) wears its beds down, the books close, and
// with ADJUST_CHANNEL_BED the routing follows the worn sections.
TEST(SedimentCases, SandWearsDownTheSurveyedSectionsOfAnErodibleLink) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_lake_sediment_case(true);
  const std::string project = read_file("lake.prj");
  for (const bool adjust : {false, true}) {
    SCOPED_TRACE(adjust);
    write_file("lake.prj", project + (adjust ? "ADJUST_CHANNEL_BED\n" : ""));
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts("lake.prj", [] {
      return read_file("lake_summary.out") + read_file("new_bed_elevations.txt");
    });
    const std::string summary = read_file("lake_summary.out");
    const double sand0 = number_after(summary, "Initial volume of sand in channels:");
    const double sand_in = number_after(summary, "Total sand to chan from overland:");
    const double sand_lake = number_after(summary, "Total sand from chan to lakes:");
    const double sand_out = number_after(summary, "Total sand outlet discharge:");
    const double sand_end = number_after(summary, "Final sand in channels:");
    EXPECT_NEAR(sand0, 0.6 * 0.3 * 30.0 * (6 * 14.0 + 2 * 1.5), 1e-6);
    EXPECT_NEAR(sand0 + sand_in, sand_out + sand_end + sand_lake, 1e-6 * (sand0 + sand_in) + 2e-8);
    EXPECT_GT(sand_out, 0.0);
    EXPECT_LT(std::fabs(number_after(summary, "Overall channel sediment mass cons. error:")), 1e-6);
    // The beds of the surveyed link (the lines "5 j now before"): every one wore down.
    std::istringstream in(read_file("new_bed_elevations.txt"));
    std::string line;
    int worn = 0;
    while (std::getline(in, line)) {
      long link = 0, node = 0;
      double now = 0, before = 0;
      if (std::sscanf(line.c_str(), "%ld %ld %lf %lf", &link, &node, &now, &before) != 4 ||
          link != 5)
        continue;
      EXPECT_LT(now, before) << line;
      ++worn;
    }
    EXPECT_EQ(worn, 6);
  }
}

// ADJUST_CHANNEL_BED on the sediment example, 1 and 8 threads: the beds the channel routes over
// follow the sand (the bed file gives the channel's own beds, and some moved, never below their
// erodible depth), and the channel books still close.
TEST(SedimentCases, ChannelBedsFollowTheSandWithAdjustChannelBed) {
  temp_dir dir;
  torva_test::copy_example("watershed_sediment");
  write_file("watershed.prj", read_file("watershed.prj") + "ADJUST_CHANNEL_BED\n");
  const torva_test::thread_runs runs =
      torva_test::run_at_compared_thread_counts("watershed.prj", [] {
        return read_file("watershed_summary.out") + read_file("watershed_sed_outlet.out") +
               read_file("new_bed_elevations.txt");
      });
  const std::string summary = read_file("watershed_summary.out");
  const double sand0 = number_after(summary, "Initial volume of sand in channels:");
  const double sand_in = number_after(summary, "Total sand to chan from overland:");
  const double sand_out = number_after(summary, "Total sand outlet discharge:");
  const double sand_end = number_after(summary, "Final sand in channels:");
  const double wash_in = number_after(summary, "Total wash-load to chan from overland:");
  const double wash_out = number_after(summary, "Total wash-load outlet discharge:");
  const double wash_end = number_after(summary, "Final wash-load remaining in suspension:");
  EXPECT_NEAR(sand0 + sand_in, sand_out + sand_end, 1e-6 * (sand0 + sand_in) + 1.5e-8);
  EXPECT_NEAR(wash_in, wash_out + wash_end, 1e-6 * wash_in + 1.5e-8);
  EXPECT_GT(sand_out, 0.0);
  const std::string beds_text = read_file("new_bed_elevations.txt");
  // With the beds adjusted the flag follows after one blank.
  EXPECT_NE(beds_text.find("\n1 1 "), std::string::npos);
  EXPECT_EQ(beds_text.find("  0 \n"), std::string::npos) << beds_text;
  const std::vector<std::pair<double, double>> beds = read_beds();
  ASSERT_EQ(beds.size(), 14u);
  int moved = 0;
  for (const auto& [now, before] : beds) {
    EXPECT_GE(now, before - 0.3 - 1e-9);
    if (now != before) ++moved;
  }
  EXPECT_GT(moved, 0);
}

// Sediment series at listed channel locations (IN_SED_LOC) on the sediment example, 1 and 8
// threads: the file opens with the list as read, then one line per output time with, per
// location, the flux of the wash-load class, of the sand class and of the bed stock. At the
// outlet node (link 3, node 6) those are the outlet sediment series' own values, and the TSS
// there is the outlet TSS series'.
TEST(SedimentCases, SedimentSeriesAtChannelLocationsMatchTheOutletSeries) {
  temp_dir dir;
  torva_test::copy_example("watershed_sediment");
  write_file("sed_loc.txt", "2\n3 6\n1 2\n");
  write_file("watershed.prj", read_file("watershed.prj") +
                                  "IN_SED_LOC         sed_loc.txt\nOUT_SED_LOC        sed_loc.out\n"
                                  "OUT_TSS_LOC        tss_loc.out\n"
                                  "OUTLET_SED_TSS     outlet_tss.out\n");
  const torva_test::thread_runs runs =
      torva_test::run_at_compared_thread_counts("watershed.prj", [] {
        return read_file("sed_loc.out") + read_file("tss_loc.out") + read_file("outlet_tss.out");
      });
  const std::string located = read_file("sed_loc.out");
  EXPECT_EQ(located.rfind("2\n   3    6\n   1    2\n", 0), 0u) << located.substr(0, 40);
  const auto at = torva_test::number_rows(located, 3);
  const auto outlet = torva_test::number_rows(read_file("watershed_sed_outlet.out"), 0);
  const auto tss_at = torva_test::number_rows(read_file("tss_loc.out"), 0);
  const auto tss_outlet = torva_test::number_rows(read_file("outlet_tss.out"), 0);
  ASSERT_EQ(at.size(), 31u);  // 150 minutes every 5, and the start
  ASSERT_EQ(outlet.size(), at.size());
  ASSERT_EQ(tss_at.size(), at.size());
  ASSERT_EQ(tss_outlet.size(), at.size());
  double moving = 0.0;
  for (std::size_t t = 0; t < at.size(); ++t) {
    ASSERT_EQ(at[t].size(), 7u) << t;  // the time, then 3 values per location
    ASSERT_EQ(outlet[t].size(), 4u) << t;
    EXPECT_EQ(at[t][0], outlet[t][0]);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(at[t][k], outlet[t][k]) << "time " << t << " " << k;
    for (int k = 1; k <= 6; ++k) moving += at[t][k];
    ASSERT_EQ(tss_at[t].size(), 3u);
    EXPECT_EQ(tss_at[t][1], tss_outlet[t][1]) << t;
  }
  EXPECT_GT(moving, 0.0);
}

// Bad sediment tables stop the run at start-up with a message naming the file and what is wrong.
TEST(SedimentCases, BadSedimentTablesStopTheRunNamingFileClassAndValue) {
  temp_dir dir;
  const plane p{3, 3, 10.0};
  struct {
    std::vector<std::pair<double, double>> classes;
    std::string fractions;
    std::vector<std::string> said;
  } cases[] = {
      {{{2.65, 0.01}, {2.65, 0.0}}, "0.5 0.5", {"size class 2", "particle diameter 0"}},
      {{{2.65, -0.1}}, "1", {"size class 1", "particle diameter -0.1"}},
      {{{1.0, 0.01}, {2.65, 0.3}}, "0.5 0.5", {"size class 1", "specific gravity 1;"}},
      {{{0.9, 0.01}}, "1", {"size class 1", "specific gravity 0.9"}},
      {{{2.65, 0.01}, {2.65, 0.3}}, "0.5 0.6", {"id 1", "sum to 1.1"}},
  };
  for (const auto& c : cases) {
    write_tables(c.classes, "60 2e-5 1 0 1", c.fractions);
    write_project(
        p, [](int, int) { return 1.0; }, 2, 10.0, 1.0, 2.0, 30.0);
    const command_result r = torva_test::run_with_threads("case.prj", 1);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("case_tables.cmt"), std::string::npos) << r.out;
    for (const std::string& s : c.said) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
  }
  // A form that does not exist is refused too, naming the card.
  write_tables({{2.65, 0.01}}, "60 2e-5 1 0 1", "1");
  write_project(
      p, [](int, int) { return 1.0; }, 7, 10.0, 1.0, 2.0, 30.0);
  const command_result r = torva_test::run_with_threads("case.prj", 1);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("SOIL_EROSION 7"), std::string::npos) << r.out;
}

// A mapping table that holds no usable SEDIMENTS table stops the run with the model's message,
// and one line after it names the file, the line and what was read there: an empty file, a
// binary one, a folder, a file without the table; a table whose count line is not a count is
// refused where the count is read, naming the file, the line and the value.
TEST(SedimentCases, AMissingSedimentsTableNamesTheFileTheLineAndWhatWasRead) {
  temp_dir dir;
  const plane p{3, 3, 10.0};
  const std::string missing =
      "Error: Sediment transport specified but sediments table missing in the .cmt file.\n";
  struct {
    const char* what;
    std::function<void()> spoil;
    std::string said;
    bool after_missing = true;  // `said` follows the model's message of a missing table
  } cases[] = {
      {"empty", [] { write_file("case_tables.cmt", ""); },
       "  mapping table file case_tables.cmt is empty: line 1 holds nothing\n"},
      {"binary",
       [] {
         write_file("case_tables.cmt", std::string("\x7f"
                                                   "ELF\x02\x01\x01\0\n",
                                                   8));
       },
       "  mapping table file case_tables.cmt: line 1 reads \"?ELF????\", not "
       "TORVA_INDEX_MAP_TABLES\n"},
      {"a folder",
       [] {
         std::filesystem::remove("case_tables.cmt");
         std::filesystem::create_directory("case_tables.cmt");
       },
       // Refused with the other inputs before anything is read, by its card.
       "Error: MAPPING_TABLE case_tables.cmt is a folder, not a regular file; inputs are read "
       "from files.\n",
       false},
      {"no table",
       [] {
         write_file("case_tables.cmt",
                    "TORVA_INDEX_MAP_TABLES\nINDEX_MAP case_soil.idx Soils\nROUGHNESS Soils\n");
       },
       "  mapping table file case_tables.cmt holds no SEDIMENTS table in its 3 lines\n"},
      {"a count of none",
       [] {
         std::string t = read_file("case_tables.cmt");
         t.replace(t.find("NUM_SED 1\n"), 10, "NUM_SED none\n");
         write_file("case_tables.cmt", t);
       },
       // A count line whose value is no count is refused where it is read, naming the line.
       "Error: line 4 of mapping table file case_tables.cmt gives table SEDIMENTS the count "
       "\"none\"; a count line takes a whole number of at least 0\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("case_tables.cmt");
    write_tables({{2.65, 0.02}}, "60 2e-5 1 0 1", "1");
    write_project(
        p, [](int r, int) { return 1.0 - 0.01 * r; }, 2, 10.0, 1.0, 2.0, 30.0);
    c.spoil();
    const command_result r = torva_test::run_with_threads("case.prj", 1);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Running...."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.after_missing ? missing + c.said : c.said), std::string::npos) << r.out;
  }
}

// The books of an overland lake at the end of a run, for one class, and the lake's water.
struct olake_books {
  double volume = 0, in = 0, settled = 0, held = 0;
};
olake_books read_olake_books(const std::string& summary, int k) {
  const std::string cls = "Sediment " + std::to_string(k);
  return {number_after(summary, "Final volume in overland lakes="),
          number_after(summary, cls + " into the lake from overland (net):"),
          number_after(summary, cls + " settled on the lake bed:"),
          number_after(summary, cls + " remaining in lake suspension:")};
}

// A tilted plane with an overland lake in a pit 1.5 m deep (four cells, its surface 0.5 m above
// the floor): ten minutes of rain erode silt and sand that the flow carries into the lake, which
// takes every class into its water and settles it on its bed, 1 and 8 threads alike. The books
// close per class: eroded = deposited + suspended + out + into the lake, and the lake's own
// in = settled + held. Once the plane has drained the lake stands nearly still, and each
// overland step of 10 s settles the share w dt A / V of the silt it holds (w the Stokes velocity
// of a quartz grain of 0.01 mm in water at 20 degrees, A the lake's four cells of 100 m2): 60
// steps later it holds (1 - w dt A / V)^60 of it.
TEST(SedimentCases, AnOverlandLakeTakesWhatThePlaneBringsAndSettlesItOnItsBed) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  const plane p{10, 6, 10.0};
  write_tables({{2.65, 0.01}, {2.65, 0.3}}, "60 2e-5 1 0.5 1", "0.3 0.7");
  auto in_pit = [](int r, int c) { return (r == 7 || r == 8) && (c == 3 || c == 4); };
  std::string lake_map = torva_test::grid_header(p.rows, p.cols, p.dx);
  for (int r = 1; r <= p.rows; ++r) {
    for (int c = 1; c <= p.cols; ++c)
      lake_map += (c > 1 ? " " : "") + std::string(in_pit(r, c) ? "1" : "0");
    lake_map += "\n";
  }
  write_file("case_lake.asc", lake_map);
  write_file("case_lake.txt", "TORVA_OVERLAND_LAKE_FILE\nLAKE 1 9.5 200.0\n");
  auto run_to = [&](double minutes, bool both_thread_counts) {
    write_project(
        p,
        [&](int r, int c) {
          return in_pit(r, c) ? 9.0 : 10.0 + 0.02 * p.dx * (p.rows - r) + 0.002 * p.dx * (c - 1);
        },
        3, 80.0, 10.0, minutes, 10.0,
        "OVERLAND_LAKE_MAP  case_lake.asc\nOVERLAND_LAKE_FILE case_lake.txt\n");
    if (both_thread_counts) {
      torva_test::run_at_compared_thread_counts("case.prj", [] {
        return read_file("case_summary.out") + read_file("case_sed_outlet.out");
      });
    } else {
      const command_result r = torva_test::run_with_threads("case.prj", 1);
      EXPECT_EQ(r.status, 0) << r.out;
    }
    return read_file("case_summary.out");
  };
  const std::string summary = run_to(120.0, true);
  const std::map<int, class_books> books = read_books(summary);
  ASSERT_EQ(books.size(), 2u) << summary;
  for (int k = 1; k <= 2; ++k) {
    const class_books& b = books.at(k);
    const double to_lake =
        number_after(summary, "Total sediment " + std::to_string(k) + " transported into lakes:");
    const olake_books lake = read_olake_books(summary, k);
    EXPECT_GT(b.eroded, 0.0) << k;
    EXPECT_GT(to_lake, 0.0) << k;
    EXPECT_NEAR(to_lake, lake.in, 1e-8) << k;
    EXPECT_NEAR(b.deposited + b.suspended + b.out + to_lake, b.eroded, 1e-6 * b.eroded + 2e-8) << k;
    EXPECT_GT(lake.settled, 0.0) << k;
    EXPECT_NEAR(lake.settled + lake.held, lake.in, 1e-6 * lake.in + 2e-8) << k;
  }
  // The nearly still lake.
  const olake_books before = read_olake_books(run_to(160.0, false), 1);
  const olake_books after = read_olake_books(run_to(170.0, true), 1);
  // The last of the plane's water still trickles in (a few hundredths of a m3 in the window),
  // and with it a trace of silt: both are taken as an even inflow over the window's 60 steps,
  // the silt joining the lake before it settles.
  ASSERT_NEAR(after.volume, before.volume, 0.05);
  const double trickle = after.in - before.in;
  EXPECT_GE(trickle, 0.0);
  EXPECT_LT(trickle, 1e-4 * before.held);
  ASSERT_GT(before.held, 1e-4);
  const double nu = 7.125025025025025e-10 * std::pow((6005.52 + 20.0) / (20.0 + 45.28), 1.6012);
  const double d = 0.01e-3;
  const double w = 1.65 * 9.81 * d * d / (18.0 * nu);
  double expected = before.held;
  for (int i = 0; i < 60; ++i) {
    const double volume = before.volume + (after.volume - before.volume) * (i + 0.5) / 60.0;
    expected = (expected + trickle / 60.0) * (1.0 - w * 10.0 * 400.0 / volume);
  }
  ASSERT_LT(expected, 0.95 * before.held);  // the window settles a share worth testing
  // The summary prints the volumes to 1e-8 m3 and the lake's water to 0.01 m3 (2e-5 of it).
  EXPECT_NEAR(after.held, expected, 2e-6 * before.held + 1.5e-8);
  EXPECT_NEAR(after.settled - before.settled, before.held + trickle - after.held, 2e-8);
}

// The sediment example with its outlet link a surveyed V, erodible, surveyed at 100 to 102 m:
// pairs at 0, 2 and 4 m across with the thalweg at 100 m, 0.3 m of sand under its 4 m span
// (and the two head links fixed trapezoids). Every size class is finer than a SAND_SIZE of
// 0.5 mm, so the only sand in the channels is the outlet link's bed stock.
void write_surveyed_outlet_case() {
  torva_test::copy_example("watershed_sediment");
  std::string chn = read_file("watershed.chn");
  // The head links keep their beds.
  for (int k = 0; k < 2; ++k) {
    const std::size_t at = chn.find("TRAPEZOID\nERODIBLE\n");
    ASSERT_NE(at, std::string::npos);
    chn.replace(at, 19, "TRAPEZOID\n");
  }
  const std::size_t link3 = chn.find("LINK 3\n");
  ASSERT_NE(link3, std::string::npos);
  std::string outlet =
      "LINK 3\nNODES 7\nDX 30.0\nBREAKPOINT\nERODIBLE\nMANNINGS_N 0.03\nNODE 1\nELEV 102.30\n"
      "NPAIRS 3\nNUM_INTERP 20\nX1 0.0 102.0\nX1 2.0 100.0\nX1 4.0 102.0\nMAX_EROSION 0.3\n";
  const char* elevations[] = {"101.70", "101.10", "100.50", "99.90", "99.30", "98.70"};
  for (int j = 2; j <= 7; ++j)
    outlet += "NODE " + std::to_string(j) + "\nELEV " + elevations[j - 2] + "\nMAX_EROSION 0.3\n";
  write_file("watershed.chn", chn.substr(0, link3) + outlet);
  std::string project = read_file("watershed.prj");
  const std::size_t at = project.find("SAND_SIZE          0.0625");
  ASSERT_NE(at, std::string::npos);
  project.replace(at, 25, "SAND_SIZE          0.5");
  write_file("watershed.prj", project);
}

// Per node of link 3 the bed now and at the start, from "new_bed_elevations.txt".
std::vector<std::pair<double, double>> outlet_link_beds() {
  std::istringstream in(read_file("new_bed_elevations.txt"));
  std::string line;
  std::vector<std::pair<double, double>> beds;
  while (std::getline(in, line)) {
    long link = 0, node = 0;
    double now = 0, before = 0;
    if (std::sscanf(line.c_str(), "%ld %ld %lf %lf", &link, &node, &now, &before) == 4 && link == 3)
      beds.emplace_back(now, before);
  }
  return beds;
}

// The surveyed V of the outlet link, surveyed at 100 m, erodes over the event and its sections
// take the loss at the event's end, 1 and 8 threads, with and without ADJUST_CHANNEL_BED. Only
// the thalweg point of a V lies under the water and above its banks' tops, so it alone moves,
// by d: the section loses the triangle 0.5 x 4 m x d, and over the node's 30 m of bed material
// of porosity 0.4 that is 0.5 x 4 x d x 30 x 0.6 = 36 d m3 of sand. Summed over the six
// computational nodes it is the sand the link lost, initial less final (nothing else brings or
// holds sand); the bed file gives each d to 1 mm.
TEST(SedimentCases, TheSurveyedSectionsOfAnErodibleLinkAt100mLoseTheSandTheLinkLost) {
  temp_dir dir;
  write_surveyed_outlet_case();
  const std::string project = read_file("watershed.prj");
  for (const bool adjust : {false, true}) {
    SCOPED_TRACE(adjust);
    write_file("watershed.prj", project + (adjust ? "ADJUST_CHANNEL_BED\n" : ""));
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "watershed.prj",
        [] { return read_file("watershed_summary.out") + read_file("new_bed_elevations.txt"); });
    const std::string summary = read_file("watershed_summary.out");
    const double sand0 = number_after(summary, "Initial volume of sand in channels:");
    const double sand_in = number_after(summary, "Total sand to chan from overland:");
    const double sand_end = number_after(summary, "Final sand in channels:");
    EXPECT_NEAR(sand0, 0.6 * 0.3 * 4.0 * 30.0 * 6, 1e-6);
    EXPECT_EQ(sand_in, 0.0);
    const double lost = sand0 - sand_end;
    ASSERT_GT(lost, 1.0) << summary;  // the event moves sand worth checking
    const std::vector<std::pair<double, double>> beds = outlet_link_beds();
    ASSERT_EQ(beds.size(), 6u);
    double section_loss = 0.0;
    for (const auto& [now, before] : beds) {
      EXPECT_LE(now, before);
      section_loss += 0.5 * 4.0 * (before - now) * 30.0 * 0.6;
    }
    // Six drops read to 0.0005 m each.
    EXPECT_NEAR(section_loss, lost, 6 * 36.0 * 0.0005 + 1e-5 * lost) << summary;
    EXPECT_EQ(runs.run[0].out.find("difficulty in convergence"), std::string::npos);
  }
}

// Every size class finer than SAND_SIZE (5 mm over classes of 0.02 and 0.2 mm): the channels get
// no sand from the plane, but the bed stock under the example's erodible trapezoids still moves
// and leaves through the outlet, and the sand books hold it, 1 and 8 threads.
TEST(SedimentCases, BedStockLeavingWithNoSandClassIsBookedAtTheOutlet) {
  temp_dir dir;
  torva_test::copy_example("watershed_sediment");
  std::string project = read_file("watershed.prj");
  const std::size_t at = project.find("SAND_SIZE          0.0625");
  ASSERT_NE(at, std::string::npos);
  project.replace(at, 25, "SAND_SIZE          5.0");
  write_file("watershed.prj", project);
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "watershed.prj", [] { return read_file("watershed_summary.out"); });
  const std::string summary = read_file("watershed_summary.out");
  const double sand0 = number_after(summary, "Initial volume of sand in channels:");
  const double sand_in = number_after(summary, "Total sand to chan from overland:");
  const double sand_out = number_after(summary, "Total sand outlet discharge:");
  const double sand_end = number_after(summary, "Final sand in channels:");
  EXPECT_EQ(sand_in, 0.0);
  EXPECT_GT(sand_out, 0.1) << summary;
  EXPECT_LT(sand_end, sand0);
  EXPECT_NEAR(sand0, sand_out + sand_end, 1e-6 * sand0 + 1.5e-8);
  EXPECT_LT(std::fabs(number_after(summary, "Mass conservation error for sand load:")), 1e-6);
}

// Bad sediment cards and erosion values stop the run at start-up naming the file, the row or
// class and the value; a detachment value the overland step replaces by its default is said
// once, naming the value and the default, and the run goes on.
TEST(SedimentCases, BadSedimentInputsAreRefusedAtStartUpNamingFileAndValue) {
  temp_dir dir;
  const plane p{3, 3, 10.0};
  struct {
    const char* file;  // "prj" or "cmt" of the small plane, "chn" of the sediment example
    std::string from, to;
    std::vector<std::string> said;
  } cases[] = {
      {"cmt",
       "60 2e-5 1 0 1 0.5 0.5",
       "60 2e-5 1 0 1 1.2 -0.2",
       {"fraction of size class 1 of id 1", "case_tables.cmt is 1.2"}},
      {"cmt",
       "60 2e-5 1 0 1 0.5 0.5",
       "60 2e-5 1 0 -1 0.5 0.5",
       {"SED_K of id 1", "case_tables.cmt is -1"}},
      {"prj",
       "SAND_SIZE 0.0625",
       "SAND_SIZE -0.1",
       {"case.prj: SAND_SIZE -0.1 is outside its range; it takes a number of at least 0 mm and at "
        "most 1000 mm."}},
      {"prj", "SAND_SIZE 0.0625", "SAND_SIZE nan", {"case.prj: SAND_SIZE \"nan\" is not a number"}},
      {"prj",
       "WATER_TEMP 20",
       "WATER_TEMP 60",
       {"case.prj: WATER_TEMP 60 is outside its range; it takes a number of at least 0 degrees C "
        "and at most 50 degrees C."}},
      {"prj", "WATER_TEMP 20", "WATER_TEMP -5", {"case.prj: WATER_TEMP -5 is outside its range"}},
      {"prj",
       "WATER_TEMP 20",
       "WATER_TEMP 20\nSED_POROSITY 1.5",
       {"case.prj: SED_POROSITY 1.5 is outside its range; it takes a number of at least 0 and "
        "below 1."}},
      {"prj",
       "WATER_TEMP 20",
       "WATER_TEMP 20\nSED_POROSITY -0.4",
       {"case.prj: SED_POROSITY -0.4 is outside its range"}},
      {"chn",
       "MAX_EROSION 0.3",
       "MAX_EROSION -0.3",
       {"MAX_EROSION card on line 29", "watershed.chn gives -0.3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    std::string project = "case.prj";
    if (std::string(c.file) == "chn") {
      torva_test::copy_example("watershed_sediment");
      project = "watershed.prj";
    } else {
      write_tables({{2.65, 0.02}, {2.65, 0.2}}, "60 2e-5 1 0 1", "0.5 0.5");
      write_project(
          p, [](int r, int) { return 1.0 - 0.01 * r; }, 2, 10.0, 1.0, 2.0, 30.0);
    }
    const std::string name = std::string(c.file) == "cmt"   ? "case_tables.cmt"
                             : std::string(c.file) == "prj" ? "case.prj"
                                                            : "watershed.chn";
    std::string text = read_file(name);
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    text.replace(at, c.from.size(), c.to);
    write_file(name, text);
    // A project card out of its range stops the reading before the thread count is read.
    const command_result r = torva_test::run_command(torva_test::torva_exe(), {project});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Running...."), std::string::npos) << r.out;
    for (const std::string& s : c.said) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
  }
  // A splash coefficient of 0 and a negative critical shear take the defaults, said once each.
  write_tables({{2.65, 0.02}, {2.65, 0.2}}, "0 2e-5 1 -3 1", "0.5 0.5");
  write_project(
      p, [](int r, int) { return 1.0 - 0.01 * r; }, 2, 10.0, 1.0, 2.0, 30.0);
  const command_result r = torva_test::run_with_threads("case.prj", 1);
  EXPECT_EQ(r.status, 0) << r.out;
  for (const std::string s :
       {"Warning: SPLASH_K of id 1 in table SOIL_EROSION_PROPS of mapping table file "
        "case_tables.cmt is 0; the default 60 is used",
        "Warning: DETACH_CRIT of id 1 in table SOIL_EROSION_PROPS of mapping table file "
        "case_tables.cmt is -3; the default 0 is used"}) {
    const std::size_t first = r.out.find(s);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(s, first + 1), std::string::npos) << r.out;
  }
}
}  // namespace sediment_cases_tests
