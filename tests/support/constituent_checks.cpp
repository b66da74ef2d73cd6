// Checks and input files that the constituent and nutrient whole-run cases share.
#include "support/constituent_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/summary_reader.h"
#include "support/table_fixtures.h"
#include "support/test_support.h"

namespace torva_test {

// The file lists one id, 1, under an ID heading, then gives it the environment named DEFAULT.
std::string one_aquatic_env(const std::string& index_map) {
  return "AQUATIC_ENV_NSM10\nOV_MAP " + index_map + "\nNUM_IDS 1\nID heading\n1\nDEFAULT\n";
}

std::string nutrient_table(const std::string& keyword, const std::string& map_name,
                           const std::string& values, const std::string& precip,
                           const std::string& description) {
  // The `precip` text goes between NUM_IDS and the column header unchanged, so it must carry its
  // own newline; an empty string adds no line.
  return keyword + " " + map_name + "\nNUM_IDS 1\n" + precip + table_column_header +
         table_row(1, values, description);
}

void write_channel_example_with_tracer(const std::string& values) {
  // Each input is read from the source tree's example folder and written under the same name
  // relative to the working folder, so the caller must already be in the case's folder.
  const std::string example = std::string(TORVA_SOURCE_DIR) + "/examples/channel/";
  for (const char* name :
       {"channel.chn", "channel.gst", "channel_mask.asc", "channel_elev.asc",
        "channel_conductivity.asc", "channel_capillary.asc", "channel_porosity.asc",
        "channel_moisture.asc", "channel_hyd_locations.txt"})
    write_file(name, read_file(example + name));
  std::string row = "     1 all";
  // resize pads "     1 all" with spaces to 86 characters, so the values start at a fixed column
  // after the id and description.
  row.resize(86, ' ');
  write_file("channel.cmt",
             "TORVA_INDEX_MAP_TABLES\nINDEX_MAP channel_mask.asc \"Cells\"\n"
             "CONTAMINANT_TRANSPORT Cells\nNUM_CONTAM 1\n\"tracer\" \"Cells\" \"tracer.out\"\n"
             "PRECIP_CONC 1000\nPARTITION 0\nNUM_IDS 1\n"
             "ID    DESCRIPTION                                  VALUES\n" +
                 row + values + "\n");
}

std::string nitrogen_and_pool_tables(const std::string& index_map, const std::string& n,
                                     const std::string& rain_n, const std::string& soil_n,
                                     const std::string& soil_p) {
  // Only the NSM_N table carries a PRECIP_CONC line. All three tables share the single index map
  // named Land declared right after the file magic.
  return table_file_magic + "INDEX_MAP " + index_map + " Land\n" +
         nutrient_table("NSM_N", "Land", n, "PRECIP_CONC " + rain_n + "\n") +
         nutrient_table("NSM_SOIL_N", "Land", soil_n) +
         nutrient_table("NSM_SOIL_P", "Land", soil_p);
}

std::string seeped_nutrient_tables() {
  // The string starts at the first table keyword, without the file magic or an INDEX_MAP line. The
  // caller must put those first, with the map named Soils.
  return nutrient_table("NSM_GW_N", "Soils", "0 1000 0 0", "", "soil") +
         nutrient_table("NSM_SOIL_N", "Soils", "2 4 1 0 0", "", "soil") +
         nutrient_table("NSM_SOIL_P", "Soils", "0 1 0 0.5 0 0", "", "soil");
}

std::string seeped_nutrient_cards(const std::string& env_file) {
  return "SOIL_CON_TRANS\nMIXING_LAYER_DEPTH 0.1\nNUTRIENTS\nAQ_ENV " + env_file +
         "\nWATER_TEMP 20\nCHAN_PH 7.5\nOV_UPTAKE_RATE 5\nSOILS_NSM_N\nSOILS_NSM_P\n";
}

double number_after(const std::string& text, const std::string& after, const std::string& label) {
  // The label must begin a line: the search looks for a newline followed by the label, starting at
  // `after`. substr(at + 1) hands summary_number text that starts at that label.
  const std::size_t from = text.find(after);
  if (from == std::string::npos) return std::nan("");
  const std::size_t at = text.find("\n" + label, from);
  if (at == std::string::npos) return std::nan("");
  return summary_number(text.substr(at + 1), label);
}

nutrient_books read_nutrient_books(const std::string& summary, const std::string& heading) {
  nutrient_books b;
  // Each field comes from the first matching line after the first `heading`, or is NaN when the
  // heading or the line is absent.
  b.water_init = number_after(summary, heading, "Initial mass in water");
  b.soil_init = number_after(summary, heading, "Initial mass in soil pools");
  b.rain = number_after(summary, heading, "Precipitation mass gain");
  b.restored = number_after(summary, heading, "Mass restored to emptied cells");
  b.out = number_after(summary, heading, "Outlet mass flux");
  b.water = number_after(summary, heading, "Final mass in water");
  b.soil = number_after(summary, heading, "Final mass in soil");
  return b;
}

void expect_seeped_nutrient_books_close(const std::string& summary, double seeped,
                                        const std::vector<seeped_element>& elements) {
  for (const seeped_element& e : elements) {
    SCOPED_TRACE(e.books);
    const std::size_t at = summary.find(e.books);
    ASSERT_NE(at, std::string::npos) << summary;
    // From here the summary_number calls below see this element's heading and what follows, not
    // the text before it.
    const std::string books = summary.substr(at);
    const double exfil = summary_number(books, "Exfiltration mass gain");
    // Grams per m3 times m3, divided by 1000, gives kg. With gw 1000 and a volume printed to 0.005
    // m3, the tolerance is 1000 × 0.005 / 1000 = 0.005 kg, plus 1e-9.
    EXPECT_NEAR(exfil, e.gw * seeped / 1000.0, e.gw * 0.005 / 1000.0 + 1e-9) << books;
    const double soil_init = summary_number(books, "Initial mass in soil pools");
    EXPECT_NEAR(soil_init, e.soil_init, 1e-9 * e.soil_init);
    // Only initial water mass, initial pools and exfiltration are counted as input; rain does not
    // enter this balance.
    const double in = summary_number(books, "Initial mass in water") + soil_init + exfil;
    EXPECT_NEAR(summary_number(books, "Outlet mass flux") +
                    summary_number(books, "Final mass in water") +
                    summary_number(books, "Final mass in soil"),
                in, 1e-9 * in)
        << books;
  }
}

double expect_soil_and_water_books_close(const std::string& s, double soil_in, double restored,
                                         double seep) {
  // last_summary_number takes the last occurrence of each label, so these figures come from the
  // final constituent summary of the run.
  const double soil_init = last_summary_number(s, "Initial Mass in Soil Column");
  const double soil_given = last_summary_number(s, "Uptake from soil");
  EXPECT_NEAR(soil_init + soil_in,
              last_summary_number(s, "Final Mass in Soil Column") + soil_given + seep,
              1e-9 * (soil_init + soil_in))
      << s;
  // What the soil column gave up counts as an input to the overland water, linking the two
  // balances.
  const double ov_in = last_summary_number(s, "Initial Dissolved mass on ov") +
                       last_summary_number(s, "Precipitation mass gain") + soil_given + restored;
  EXPECT_NEAR(ov_in,
              last_summary_number(s, "Final Dissolved mass on ov") + soil_in +
                  last_summary_number(s, "Outlet mass flux"),
              1e-9 * ov_in)
      << s;
  const summary_balance b = read_summary_balance(s);
  EXPECT_LT(std::fabs(b.run_overall_error), 1e-6);
  return soil_init;
}

double expect_seeped_tracer_held(const std::string& s, double up, double printed, double gain,
                                 bool through_soil) {
  // The pooled water's gain is checked to 0.01 kg; the totals below are held to the tighter 1e-9
  // relative tolerance.
  EXPECT_NEAR(summary_number(s, "Final Dissolved mass on ov"), gain, 0.01) << s;
  if (!through_soil) {
    EXPECT_NEAR(summary_number(s, "Total final Mass"), gain, 1e-9 * gain) << s;
    return 0.0;
  }
  // The seepage figure is compared to the hand value `up` within `printed`, and is returned to the
  // caller.
  const double in = summary_number(s, "Mass seepage up from GW");
  EXPECT_NEAR(in, up, printed) << s;
  EXPECT_NEAR(summary_number(s, "Exfiltration mass loss"), gain, 0.01) << s;
  return in;
}

void expect_run_water_balance_below(const std::string& s, double percent) {
  const summary_balance b = read_summary_balance(s);
  // ASSERT stops here when the run totals are missing, so the error is never read from a summary
  // without them.
  ASSERT_TRUE(b.has_totals) << s;
  EXPECT_LT(std::fabs(b.run_overall_error), percent) << s;
}

void expect_plane_bound_books_close(const std::string& s, double eroded_net, double handed,
                                    double tol) {
  // The net erosion must equal the sum of what is still bound, what left bound, the sediment
  // source and what was `handed` on.
  EXPECT_NEAR(eroded_net,
              last_summary_number(s, "Attached to susp sediments") +
                  last_summary_number(s, "Attached exiting watershed") +
                  last_summary_number(s, "Sediment source") + handed,
              tol)
      << s;
}

void expect_system_books_close(const std::string& s, double tol) {
  // Initial mass plus precipitation input is compared with final mass plus mass out; the separate
  // 1e-7 bound applies to the printed balance error.
  EXPECT_NEAR(
      last_summary_number(s, "Total initial mass") + last_summary_number(s, "Precipitation inputs"),
      last_summary_number(s, "Total final Mass") +
          last_summary_number(s, "Total mass out of system"),
      tol)
      << s;
  EXPECT_LT(std::fabs(last_summary_number(s, "Contam mass balance error")), 1e-7) << s;
}

}  // namespace torva_test
