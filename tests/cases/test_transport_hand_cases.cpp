// Three transport formulas checked end to end against values worked out by hand from the inputs,
// each on a small project run by the real torva executable at 1 and 8 threads: the sediment a
// steady sheet of water carries out of a cell by unit stream power, the decay of a constituent
// that the soil partly holds on its grains, and the un-ionised ammonia that joins the total
// nitrogen of still water. The reference cases sediment_plane/, contam_plane/ and nutrient_plane/
// keep the whole outputs of the three subsystems; these tests say why the numbers are right.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/summary_reader.h"
#include "support/test_support.h"

using torva_test::number;
using torva_test::read_file;
using torva_test::summary_number;
using torva_test::temp_dir;
using torva_test::write_file;

namespace transport_hand_cases_tests {

// A map of rows x cols cells of dx m, every cell `value`.
std::string uniform_grid(int rows, int cols, double dx, double value) {
  std::string text = torva_test::grid_header(rows, cols, dx);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) text += (c > 1 ? " " : "") + number(value);
    text += "\n";
  }
  return text;
}

// A table row: the id in 6 characters, a description to character 86, then the values.
std::string id_row(const std::string& values) {
  std::string line = "     1 soil";
  line.resize(86, ' ');
  return line + values + "\n";
}

// The project's common head: grid, clock (START 2005 3 14 6:30), outlet at the last row's first
// cell, explicit overland flow and uniform rain.
std::string project_head(int rows, int cols, double dx, double step, double minutes,
                         double outslope, double rain_mmh, double rain_minutes) {
  return "TORVAPROJECT\nWATERSHED_MASK h_mask.asc\nELEVATION h_elev.asc\nSUMMARY h_summary.out\n"
         "OUTLET_HYDRO h_outlet.out\nROWS " +
         std::to_string(rows) + "\nCOLS " + std::to_string(cols) + "\nGRIDSIZE " + number(dx) +
         "\nSTART_DATE 2005 3 14\nSTART_TIME 6 30\nTIMESTEP " + number(step) + "\nTOT_TIME " +
         number(minutes) + "\nOUTROW " + std::to_string(rows) + "\nOUTCOL 1\nOUTSLOPE " +
         number(outslope) + "\nHYD_FREQ 1\nMANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\n" +
         "RAIN_INTENSITY " + number(rain_mmh) + "\nRAIN_DURATION " + number(rain_minutes) + "\n";
}

void write_flat_maps(int rows, int cols, double dx) {
  write_file("h_mask.asc", uniform_grid(rows, cols, dx, 1.0));
  write_file("h_elev.asc", uniform_grid(rows, cols, dx, 10.0));
  write_file("h_soil.idx", uniform_grid(rows, cols, dx, 1.0));
}

// The last number of the last line of a series file.
double last_series_value(const std::string& text) {
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t") != std::string::npos) last = line;
  std::istringstream words(last);
  double v = std::nan(""), w = 0.0;
  while (words >> w) v = w;
  return v;
}

// The number after the last line of the summary that starts with `label`.
double last_number(const std::string& text, const std::string& label) {
  const std::size_t at = text.rfind("\n" + label);
  if (at == std::string::npos) return std::nan("");
  return summary_number(text.substr(at + 1), label);
}

// One cell of 30 m, flat, under 200 mm/h of rain for half an hour, drains through its outlet
// face down a slope of 0.1: after some 25 e-foldings of its filling time (about 77 s) the water
// is steady, Q = rain x area = 0.05 m3/s leaving at Manning's depth. The rain splashes up ten
// times what the flow can carry, all of one size class, so the flow leaves carrying exactly its
// capacity, which the outlet sediment series prints in m3/s.
//
// Worked out from the inputs: the depth after the step's rain h1 passes Q by Manning,
// Q = dx / n h1^(5/3) S^(1/2); the outlet then drains the step's rain, leaving h = h1 - R dt
// when the sediment moves. The velocity V = Q / (dx h), the unit stream power V S in cm/s,
// and the carried rate per metre of the outlet face (kg/(m s)) in the two grain ranges of the
// unit-stream-power form, from the grain's diameter D in micrometres:
//   D >= 122: 10^-0.5 (V S)^2.59 D^-0.39 / 10,   D < 122: 10^-2.22 (V S)^1.52 D^0.59 / 10,
// a volume of dx / (2.65 x 998.2 kg/m3) per kg and metre.
TEST(TransportHandCases, ASteadySheetCarriesItsUnitStreamPowerCapacityOut) {
  const struct {
    double diameter_mm;
    bool coarse;
  } grains[] = {{0.2, true}, {0.05, false}};
  const double dx = 30.0, slope = 0.1, n = 0.05, rain_mmh = 200.0, dt = 1.0;
  for (const auto& g : grains) {
    SCOPED_TRACE(g.diameter_mm);
    temp_dir dir;
    write_flat_maps(1, 1, dx);
    std::string cls = "grain";
    cls.resize(40, ' ');
    write_file("h_tables.cmt",
               "TORVA_INDEX_MAP_TABLES\nINDEX_MAP h_soil.idx Soils\nSEDIMENTS\nNUM_SED 1\n"
               "CLASS                                   SG   DIAM FBIND FILE\n" +
                   cls + "2.65 " + number(g.diameter_mm) +
                   " 0.0 h_grain.out\nSOIL_EROSION_PROPS Soils\nNUM_IDS 1\nNUM_SED 1\n"
                   "ID    DESCRIPTION                                  VALUES\n" +
                   id_row("600 2e-5 1 0 1 1"));
    write_file("h.prj", project_head(1, 1, dx, dt, 30.0, slope, rain_mmh, 30.0) +
                            "MAPPING_TABLE h_tables.cmt\nSOIL_EROSION 3\n"
                            "OUTLET_SED_FLUX h_sed.out\nSAND_SIZE 0.0625\nWATER_TEMP 20\n");
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "h.prj", [] { return read_file("h_sed.out") + read_file("h_outlet.out"); });

    const double rain = rain_mmh / 1000.0 / 3600.0;  // m/s
    const double q = rain * dx * dx;
    EXPECT_NEAR(last_series_value(read_file("h_outlet.out")), q, 0.0005);  // printed to 0.001
    const double h1 = std::pow(q * n / (dx * std::sqrt(slope)), 3.0 / 5.0);
    const double h = h1 - rain * dt;
    const double stream_power = q / (dx * h) * slope * 100.0;  // cm/s
    const double d_um = 1000.0 * g.diameter_mm;
    const double per_metre =
        g.coarse ? std::pow(10.0, -0.5) * std::pow(stream_power, 2.59) * std::pow(d_um, -0.39)
                 : std::pow(10.0, -2.22) * std::pow(stream_power, 1.52) * std::pow(d_um, 0.59);
    const double flux = per_metre / 10.0 * dx / (2.65 * 998.2);  // m3/s
    EXPECT_GT(flux, 1e-5);
    EXPECT_NEAR(last_series_value(read_file("h_sed.out")), flux, 1e-4 * flux);
  }
}

// A dry plane of 3 x 3 cells of 10 m whose Green and Ampt soil (porosity 0.486, moisture 0.1458)
// holds in its 10 cm mixing layer 1e6 mg of a constituent per kg of soil grains, decaying at 8.64
// per day (1e-4 per second) in solution only. Per unit of the layer's volume the water holds
// theta C and the grains, of 2.65 kg/L, (1 - theta) 2.65 Kd C: the share in solution is
// fd = theta / (theta + (1 - theta) 2.65 Kd), all of it without sorption (Kd 0). The soil step
// runs with the water's 5 s steps, so each of the 180 steps of the quarter hour takes
// fd (1 - e^(-k 5 s)) of what the layer holds. The layer's mass is the grains' mass, (1 - 0.486)
// x 0.1 m x 100 m2 x 2650 kg/m3 per cell, times 1e6 mg/kg.
TEST(TransportHandCases, ASoilHoldingPartOfAConstituentOnItsGrainsDecaysOnlyInSolution) {
  const double kd_values[] = {1.0, 0.0};
  const double theta = 0.1458, porosity = 0.486, k = 8.64 / 86400.0;
  for (double kd : kd_values) {
    SCOPED_TRACE(kd);
    temp_dir dir;
    write_flat_maps(3, 3, 10.0);
    std::string cards = "GREEN_AMPT\n";
    const std::pair<const char*, double> soil[] = {
        {"CONDUCTIVITY", 0.05}, {"CAPILLARY", 16.7}, {"POROSITY", porosity}, {"MOISTURE", theta}};
    for (const auto& [card, value] : soil) {
      const std::string file = std::string("h_") + card + ".asc";
      write_file(file, uniform_grid(3, 3, 10.0, value));
      cards += std::string(card) + " " + file + "\n";
    }
    write_file("h_tables.cmt",
               "TORVA_INDEX_MAP_TABLES\nINDEX_MAP h_soil.idx \"Soils\"\n"
               "CONTAMINANT_TRANSPORT Soils\nNUM_CONTAM 1\n\"held\" \"Soils\" \"held.out\"\n"
               "PRECIP_CONC 0\nPARTITION 1\nNUM_IDS 1\n"
               "ID    DESCRIPTION                                  VALUES\n" +
                   id_row("0 8.64 0 1e6 0 0 " + number(kd) + " 0"));
    write_file("h.prj", project_head(3, 3, 10.0, 5.0, 15.0, 0.01, 0.000001, 1.0) + cards +
                            "MAPPING_TABLE h_tables.cmt\nOV_CON_TRANS\nSOIL_CON_TRANS\n"
                            "MIXING_LAYER_DEPTH 0.1\n");
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "h.prj", [] { return read_file("h_summary.out"); });
    const std::string& s = runs.outputs[1];

    const double grains_kg = (1.0 - porosity) * 0.1 * 100.0 * 2650.0;
    const double m0 = 9.0 * grains_kg * 1e6 / 1e6;  // mg to kg
    EXPECT_NEAR(last_number(s, "Initial Mass in Soil Column"), m0, 0.01) << s;
    const double fd = theta / (theta + (1.0 - theta) * 2.65 * kd);
    const double kept = std::pow(1.0 - fd * (1.0 - std::exp(-k * 5.0)), 180);
    const double decayed = m0 * (1.0 - kept);
    EXPECT_NEAR(last_number(s, "Soil decay mass"), decayed, 0.01 + 1e-6 * decayed) << s;
    EXPECT_NEAR(last_number(s, "Final Mass in Soil Column"), m0 - decayed, 0.02) << s;
  }
}

// Still water 10 cm deep on a flat plane of 3 x 3 cells of 10 m holds NO2 10, NO3 200, NH4 50
// and organic N 100 g/m3 at 25 degrees C and pH 9. Ammonium is in equilibrium with un-ionised
// ammonia, Ka = [NH3][H+] / [NH4+], pKa = 0.09018 + 2729.92 / T (T in kelvin), so the water also
// holds [NH4+] Ka / 10^-pH moles of NH3 per mole of NH4+, 17.031 g of NH3 per 18.039 g of
// NH4+. The total nitrogen map after the first 5 s step (in which no water has moved but the
// outlet cell's) gives each cell the four species' masses plus that ammonia.
TEST(TransportHandCases, UnionisedAmmoniaJoinsTheTotalNitrogenAtItsEquilibriumShare) {
  temp_dir dir;
  write_flat_maps(3, 3, 10.0);
  write_file("h_env.idx", uniform_grid(3, 3, 10.0, 1.0));
  write_file("h_env.txt",
             "AQUATIC_ENV_NSM10\nOV_MAP h_env.idx\nNUM_IDS 1\nID heading\n1\nDEFAULT\n");
  write_file("h.prj", project_head(3, 3, 10.0, 5.0, 10.0, 0.01, 0.000001, 1.0) +
                          "MAP_FREQ 5\nINIT_ELEV_HEAD 10.1\nNUTRIENTS\nAQ_ENV h_env.txt\n"
                          "WATER_TEMP 25\nCHAN_PH 9\nOV_INIT_NO2 10\nOV_INIT_NO3 200\n"
                          "OV_INIT_NH4 50\nOV_INIT_ON 100\nTOTAL_OV_N h_total_n.dat\nMAP_TYPE 1\n");
  const torva_test::thread_runs runs =
      torva_test::run_at_compared_thread_counts("h.prj", [] { return read_file("h_total_n.dat"); });
  const std::string& map = runs.outputs[1];

  // The first frame: "TS 1 <minutes>", nine status flags, then the nine cells' values.
  std::istringstream in(map.substr(map.find("\nTS ") + 1));
  std::string ts;
  double frame = 0.0, flag = 0.0;
  int kind = 0;
  in >> ts >> kind >> frame;
  for (int i = 0; i < 9; ++i) in >> flag;
  std::vector<double> total(10, 0.0);
  for (int cell = 1; cell <= 9; ++cell) in >> total[cell];
  ASSERT_TRUE(in) << map;
  EXPECT_NEAR(frame, 5.0 / 60.0, 1e-5);

  const double volume = 0.1 * 100.0;
  const double ka = std::pow(10.0, -(0.09018 + 2729.92 / (25.0 + 273.15)));
  const double nh3 = 50.0 * volume / 18.039 * ka / std::pow(10.0, -9.0) * 17.031;
  EXPECT_GT(nh3, 0.1 * 50.0 * volume);  // at pH 9 a good part of the ammonium
  const double expected = (10.0 + 200.0 + 50.0 + 100.0) * volume + nh3;
  for (int cell = 1; cell <= 9; ++cell) {
    if (cell == 7) continue;  // the outlet cell has drained some of its water
    EXPECT_NEAR(total[cell], expected, 1e-6 * expected) << "cell " << cell;
  }
}

}  // namespace transport_hand_cases_tests
