// Project file and run-parameter records: the first-line check, every kind of card, the cards
// that change process-wide settings, the nutrient and XY cards, the project-folder pre-scan, and
// the construction, reset, defaults and release of the three records.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/process_info.h"
#include "framework/core/text_tokens.h"
#include "input/elevation_series.h"
#include "input/project_cards.h"
#include "input/project_file.h"
#include "input/replacement.h"
#include "input/time_series.h"
#include "run/entry.h"
#include "support/test_support.h"
#include "transport/nutrients/nsm_model_state.h"

using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// The three records as the model state holds them (on the heap: they are large).
struct records {
  // Held through a pointer so a test can destroy the card record at a chosen moment, as
  // OwnedObjectsAreReleased does with reset(); read_path dereferences it, so no read may follow
  // such a reset.
  std::unique_ptr<project_cards> cards = std::make_unique<project_cards>();
  // Construction sets latitude 32 and longitude -90 here, while the reader's reset sets both to 0,
  // so a latitude of 32 after a read shows that the read stopped before resetting anything.
  grid_time_params grid;
  uniform_rain_params rain;
  series_store series;                // the series the series-file cards read
  elevation_series_store elevations;  // the elevation series they read
  replacement_state replace;          // the replacement list and values the cards read
};

// What a read printed.
struct read_output {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Keeps every process-wide setting that a project card can change and puts it back afterwards,
// and empties the per-run lists the cards fill.
class ProjectFileTest : public testing::Test {
 protected:
  // Reads `path` into `r` and returns what was printed.
  static read_output read_path(const std::string& path, records& r) {
    // Standard error is captured for the whole read, like standard output, so every test can
    // assert that the reader printed nothing there: all its messages, refusals included, go to
    // standard output.
    testing::internal::CaptureStderr();
    stdout_capture capture;
    // All six targets are filled by one call; the same records may be read into again, and each
    // successful read resets them first, so leftovers of an earlier read never mix with the new
    // one.
    read_project_file(path.c_str(), *r.cards, r.grid, r.rain, r.series, r.elevations, r.replace);
    read_output printed;
    printed.out = capture.stop();
    printed.err = testing::internal::GetCapturedStderr();
    return printed;
  }

  // Writes a project with the accepted first line and `cards` below it, and reads it into `r`.
  read_output read_cards(const std::string& cards, records& r) {
    write_file(dir_.file("project.prj"), "TORVAPROJECT\n" + cards);
    return read_path(dir_.file("project.prj"), r);
  }

  // The file places the project's folder cards set, bound by the guard.
  file_places& places() { return process_state_.places(); }

  // Declared before dir_, so it is constructed first and saves the settings before the temporary
  // folder exists; tests change the process rank, thread count and project and output folders
  // freely because of it.
  torva_test::process_state_guard process_state_;  // destroyed after the folder
  temp_dir dir_;
};

using ProjectFileCards = ProjectFileTest;
using ProjectFileSettings = ProjectFileTest;
using ProjectFileNutrients = ProjectFileTest;
using ProjectFilePrescan = ProjectFileTest;
using ProjectFileRecords = ProjectFileTest;

// ---- First line -----------------------------------------------------------------------------

TEST_F(ProjectFileTest, FirstLineMustNameTheFormatExactly) {
  // holds defaults to empty, so an accepted case needs only its text and true.
  struct first_line_case {
    const char* text;
    bool accepted;
    const char* holds = "";  // what the refusal says the file holds
  };
  const first_line_case cases[] = {
      {"TORVAPROJECT\nROWS 3\n", true},
      {"BRENLOPROJECT\nROWS 3\n", true},
      {"TORVAPROJECT\r\nROWS 3\r\n", true},  // written on Windows
      {"TORVAPROJECT", true},                // no newline at all
      {"TORVAPROJECT \nROWS 3\n", false, "begins with the line \"TORVAPROJECT \""},  // a blank
      {"", false, "is empty"},
      {"torvaproject\nROWS 3\n", false, "begins with the line \"torvaproject\""},  // case counts
      {"TORVA PROJECT\nROWS 3\n", false, "begins with the line \"TORVA PROJECT\""},
      {"\nTORVAPROJECT\nROWS 3\n", false, "begins with the line \"\""},
      {"ROWS 3\n", false, "begins with the line \"ROWS 3\""},
  };
  for (const first_line_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    // run_error is process-wide: a refused case sets error_fatal to 1, which would otherwise carry
    // into the next accepted case.
    run_error = error_state{};
    records r;
    write_file(dir_.file("p.prj"), c.text);
    const read_output printed = read_path(dir_.file("p.prj"), r);
    if (c.accepted) {
      EXPECT_EQ(printed.err, "");
      EXPECT_EQ(run_error.error_fatal, 0);
      // The records were reset: the constructor's latitude does not survive.
      EXPECT_EQ(r.grid.latitude, 0.0);
      // Only texts with a ROWS card give 3; "TORVAPROJECT" alone has none, so the reset leaves
      // rows at 0. Example: "TORVAPROJECT\r\nROWS 3\r\n" contains ROWS, so 3 is expected and the
      // carriage returns must not spoil it.
      EXPECT_EQ(r.grid.rows, std::string(c.text).find("ROWS") != std::string::npos ? 3 : 0);
    } else {
      // The three lines, the line naming the file and what it holds, then the report's newline,
      // in order on standard output.
      EXPECT_EQ(printed.out,
                "File Does not Appear to be a Valid TORVA/BRENLO Project file\n"
                "Perhaps you Should Issue a 'dos2unix' Command if you are on a Unix machine?\n"
                "TORVA Terminating....\n"
                "Error: the project file " +
                    dir_.file("p.prj") + " " + c.holds +
                    "; a project's first line is TORVAPROJECT (or BRENLOPROJECT) alone, in "
                    "capitals.\n\n");
      // The refusal goes only to standard output; standard error stays empty here too.
      EXPECT_EQ(printed.err, "");
      // Reported at once: the run is stopped and the code is cleared.
      EXPECT_EQ(run_error.error_fatal, 1);
      EXPECT_EQ(run_error.error_code, 0);
      // The constructor's 32 survives, showing that a refused first line stops the read before the
      // reset; rows stays 0 even though most texts hold a ROWS card.
      EXPECT_EQ(r.grid.latitude, 32.0);
      EXPECT_EQ(r.grid.rows, 0);
    }
    // The file opened in every case, so the open-failure flag stays 0 whether the first line was
    // accepted or not.
    EXPECT_EQ(r.grid.project_open_failed, 0);
  }
}

TEST_F(ProjectFileTest, MissingFileSetsTheOpenFailureFlag) {
  records r;
  // Set to 0 first so that a 1 afterwards can only come from this read.
  r.grid.project_open_failed = 0;
  const read_output printed = read_path("no_such.prj", r);
  EXPECT_NE(printed.out.find("Error opening project file named: no_such.prj\n"), std::string::npos)
      << printed.out;
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(r.grid.project_open_failed, 1);
  // Unlike a refused first line, a file that does not open leaves error_code at 0; only the flag
  // and the printed message tell the caller.
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_EQ(r.grid.latitude, 32.0);  // nothing was reset

  // A later successful read clears the flag.
  read_cards("ROWS 2\n", r);
  EXPECT_EQ(r.grid.project_open_failed, 0);
  EXPECT_EQ(r.grid.rows, 2);
}

// ---- Card words -----------------------------------------------------------------------------

TEST_F(ProjectFileTest, EveryKeywordGivesItsCodeInAnyCase) {
  // Counts the table's entries while checking each one; the keyword stored in the table is the
  // lower-case form.
  int keywords = 0;
  for (const card_entry& e : project_card_table()) {
    ++keywords;
    std::string upper = e.keyword;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string mixed = e.keyword;
    // mixed capitalises only the first letter, e.g. "rows" becomes "Rows", a third spelling that
    // must give the same code.
    mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
    for (const std::string& word : {std::string(e.keyword), upper, mixed}) {
      // Leading blanks and a tab and comma between keyword and arguments are all separators the
      // parser must skip, e.g. "  rows\t, arg1 arg2" must give the code of rows and leave "arg1
      // arg2".
      std::string line = "  " + word + "\t, arg1 arg2";
      stdout_capture capture;
      // project_card_code takes the line by reference and trims the keyword off it in place, which
      // the next assertions check.
      EXPECT_EQ(project_card_code(line), e.code) << word;
      EXPECT_EQ(capture.stop(), "") << word;
      EXPECT_EQ(line, "arg1 arg2") << word;  // the keyword and its separators are cut off
    }
  }
  // The table's size; adding or removing a card changes this count, and the test must be changed
  // with it.
  EXPECT_EQ(keywords, 397);
}

TEST_F(ProjectFileTest, LinesThatAreNoCardGiveTheEmptyCode) {
  struct word_case {
    const char* line;
    const char* warning;  // printed warning, empty for none
  };
  // Empty and blank lines, comments with or without a blank after '#', and the words VRO, metric
  // and Simulation_Input give no code and no warning; any other word warns in lower case. "ROWS10"
  // and "Rows_" warn because a keyword must be followed by a separator, not by more letters or
  // digits.
  const word_case cases[] = {
      {"", ""},
      {"   \t ", ""},
      {"# ROWS 3", ""},
      {"#ROWS 3", ""},
      {"VRO 1", ""},
      {"metric", ""},
      {"Simulation_Input x", ""},
      {"FOO 1", "Warning: unknown card found in the project file: foo\n"},
      {"ROWS10", "Warning: unknown card found in the project file: rows10\n"},
      {"Rows_", "Warning: unknown card found in the project file: rows_\n"},
  };
  for (const word_case& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    stdout_capture capture;
    EXPECT_EQ(project_card_code(line), card_code_none);
    EXPECT_EQ(capture.stop(), c.warning);
  }
  // Only process rank 0 warns.
  process_info.process_rank = 1;
  std::string line = "FOO 1";
  stdout_capture capture;
  EXPECT_EQ(project_card_code(line), card_code_none);
  EXPECT_EQ(capture.stop(), "");
}

// ---- One table of cards per kind ------------------------------------------------------------

using record_check =
    std::function<void(const project_cards&, const grid_time_params&, const uniform_rain_params&)>;

// check may be left empty when only the printed text matters, as in "values echoed and not kept";
// output, when given, is compared with everything the read printed.
struct card_case {
  const char* name;
  const char* cards;   // the lines after the first line
  const char* output;  // text the reading must print (a part of standard output), or null
  record_check check;
};

// Builds n copies of c, used to make values longer than any field.
std::string long_word(char c, std::size_t n) {
  return std::string(n, c);
}

// Each case reads a fresh set of records, so a case sees only the reset defaults plus its own
// cards.
TEST_F(ProjectFileCards, EachKindOfCardFillsItsFields) {
  const std::vector<card_case> cases = {
      // File names with a given-flag.
      {"file name with flag", "MAPPING_TABLE maps/table.cmt\n", nullptr,
       [](auto& c, auto&, auto&) {
         EXPECT_STREQ(c.mapping_table, "maps/table.cmt");
         EXPECT_EQ(c.mapping_table_given, 1);
         // A card sets only its own flag: reading MAPPING_TABLE leaves the flag of ALBEDO at 0.
         EXPECT_EQ(c.albedo_given, 0);
       }},
      {"file name with flag, no argument", "ALBEDO\n", nullptr,
       [](auto& c, auto&, auto&) {
         // ALBEDO with no argument still counts as given, with an empty name.
         EXPECT_STREQ(c.albedo, "");
         EXPECT_EQ(c.albedo_given, 1);
       }},
      {"weather cards share one name", "HMET_SAMSON a.hmet\nHMET_OBU b.hmet\n", nullptr,
       [](auto& c, auto&, auto&) {
         // Both weather cards write the same hmet_file, so the later card's name, b.hmet, wins,
         // while each keeps its own given-flag.
         EXPECT_STREQ(c.hmet_file, "b.hmet");
         EXPECT_EQ(c.hmet_samson_given, 1);
         EXPECT_EQ(c.hmet_obu_given, 1);
         EXPECT_EQ(c.hmet_surfaways_given, 0);
       }},
      {"channel hotstart cards share two names",
       "EXPLIC_BACKWATER w.hot\nREAD_CHAN_HOTSTART r.hot\n", nullptr,
       [](auto& c, auto&, auto&) {
         // EXPLIC_BACKWATER writes the write-hotstart name yet sets its own flag, not
         // write_chan_hotstart_given; READ_CHAN_HOTSTART likewise leaves explic_hotstart_given at
         // 0.
         EXPECT_STREQ(c.write_chan_hotstart, "w.hot");
         EXPECT_EQ(c.explic_backwater_given, 1);
         EXPECT_EQ(c.write_chan_hotstart_given, 0);
         EXPECT_STREQ(c.read_chan_hotstart, "r.hot");
         EXPECT_EQ(c.read_chan_hotstart_given, 1);
         EXPECT_EQ(c.explic_hotstart_given, 0);
       }},
      {"precipitation file", "PRECIP_FILE gauges.gag\n", nullptr,
       [](auto&, auto&, auto& rain) {
         // Naming a precipitation file also switches the source to 1.
         EXPECT_STREQ(rain.precip_file, "gauges.gag");
         EXPECT_EQ(rain.precip_source, 1);
       }},
      {"synonyms",
       "GW_FLUX_BOUNDTABLE flux.tbl\nEMBANKMENT dikes.map\nSACRAMENTO_PARS sac.txt\n"
       "READ_OV_HOTSTART ov.hot\n",
       nullptr,
       [](auto& c, auto& g, auto&) {
         // GW_FLUX_BOUNDTABLE keeps its name in the card record but its flag in the grid record.
         EXPECT_STREQ(c.gw_fluxboundtable, "flux.tbl");
         EXPECT_EQ(g.gw_fluxboundtable_given, 1);
         EXPECT_STREQ(c.dike_map, "dikes.map");
         EXPECT_EQ(c.dike_map_given, 1);
         EXPECT_STREQ(c.sacramento, "sac.txt");
         EXPECT_EQ(c.sacramento_given, 1);
         EXPECT_STREQ(c.ov_init_depth, "ov.hot");
         EXPECT_EQ(c.ov_init_depth_given, 1);
       }},
      // File names without a flag.
      {"file names", "WATERSHED_MASK mask.msk\nCALIB_OBS_DATA obs.txt\nR7_SEGMENT_MAP seg.map\n",
       nullptr,
       [](auto& c, auto&, auto&) {
         EXPECT_STREQ(c.watershed_mask, "mask.msk");
         EXPECT_STREQ(c.calib_obs_data, "obs.txt");
         EXPECT_STREQ(c.r7_segment_map, "seg.map");
       }},
      // File names whose argument may be missing.
      {"MOISTURE without argument keeps the name", "MOISTURE m.map\nMOISTURE\n", nullptr,
       [](auto& c, auto&, auto&) {
         // A second MOISTURE without an argument keeps the name the first one gave, whereas
         // AREA_REDUCTION below empties its name in the same situation.
         EXPECT_STREQ(c.moisture, "m.map");
         EXPECT_EQ(c.moisture_given, 1);
       }},
      {"MOISTURE alone", "MOISTURE\n", nullptr,
       [](auto& c, auto&, auto&) {
         EXPECT_STREQ(c.moisture, "");
         EXPECT_EQ(c.moisture_given, 1);
       }},
      {"AREA_REDUCTION without argument empties the name", "AREA_REDUCTION a.map\nAREA_REDUCTION\n",
       nullptr,
       [](auto& c, auto&, auto&) {
         EXPECT_STREQ(c.area_reduction, "");
         EXPECT_EQ(c.area_reduction_given, 1);
       }},
      {"GW_BOUNDFILE without argument does nothing", "GW_BOUNDFILE\n", nullptr,
       [](auto& c, auto&, auto&) {
         // GW_BOUNDFILE without an argument touches neither name nor flag.
         EXPECT_STREQ(c.gw_boundfile, "");
         EXPECT_EQ(c.gw_boundfile_given, 0);
       }},
      {"GW_BOUNDFILE with argument", "GW_BOUNDFILE bound.txt\n", nullptr,
       [](auto& c, auto&, auto&) {
         EXPECT_STREQ(c.gw_boundfile, "bound.txt");
         EXPECT_EQ(c.gw_boundfile_given, 1);
       }},
      // Numbers.
      {"numbers into the three records",
       "ROWS 12\nCOLS 7\nGRIDSIZE 30.5\nTOT_TIME 600\nTIMESTEP 10\nSTART_TIME 6 30\n"
       "LATITUDE 40.5\nLONGITUDE -105.25\nHYD_FREQ 15.5\nMAP_FREQ 60\nST_TIME_STEP 2.5\n"
       "RAIN_INTENSITY 25.4\nRAIN_DURATION 30\nK_RIVER 1e-6\nCHAN_PH 6.5\nRICHARDS_ITER_MAX 5\n"
       "X_FREQ 3\nM_RIVER 2.5\nM_LAKE 0.75\n",
       nullptr,
       [](auto& c, auto& g, auto& rain) {
         // One card set fills all three records; START_TIME 6 30 gives hour 6 and minute 30.
         EXPECT_EQ(g.rows, 12);
         EXPECT_EQ(g.cols, 7);
         EXPECT_DOUBLE_EQ(g.gridsize, 30.5);
         EXPECT_EQ(g.tot_time, 600);
         EXPECT_DOUBLE_EQ(g.timestep, 10.0);
         EXPECT_EQ(g.start_hour, 6);
         EXPECT_EQ(g.start_minute, 30);
         EXPECT_DOUBLE_EQ(g.latitude, 40.5);
         EXPECT_DOUBLE_EQ(g.longitude, -105.25);
         EXPECT_DOUBLE_EQ(g.hyd_freq, 15.5);
         EXPECT_EQ(g.map_freq, 60);
         EXPECT_DOUBLE_EQ(g.st_time_step, 2.5);
         EXPECT_DOUBLE_EQ(rain.rain_intensity, 25.4);
         EXPECT_EQ(rain.rain_duration, 30);
         EXPECT_DOUBLE_EQ(c.k_river, 1e-6);
         EXPECT_DOUBLE_EQ(c.chan_ph, 6.5);
         EXPECT_EQ(c.richards_iter_max, 5);
         EXPECT_EQ(c.x_freq, 3);
         EXPECT_DOUBLE_EQ(c.m_river, 2.5);
         EXPECT_DOUBLE_EQ(c.m_lake, 0.75);
       }},
      // Cards without a declared range (the steps that read them judge them).
      {"missing numbers are 0", "ROWS\nRICHARDS_DTHETA_MAX\nGW_RELAX_COEFF\nSTART_TIME 7\nX_FREQ\n",
       nullptr,
       [](auto& c, auto& g, auto&) {
         // A missing number reads as 0 and replaces the default; START_TIME with only an hour
         // gives minute 0.
         EXPECT_EQ(g.rows, 0);
         EXPECT_EQ(c.richards_dtheta_max, 0.0);  // its default 0.0025 is overwritten
         EXPECT_EQ(c.gw_relax_coeff, 0.0);       // its default 1 is overwritten
         EXPECT_EQ(g.start_hour, 7);
         EXPECT_EQ(g.start_minute, 0);
         EXPECT_EQ(c.x_freq, 0);
       }},
      {"numbers with a flag",
       "MANNING_N 0.035\nGMT -6\nSOIL_EROSION\nFLUSH_BUFFER 100\nGW_UNIF_HYCOND 1e-4\n", nullptr,
       [](auto& c, auto& g, auto&) {
         EXPECT_DOUBLE_EQ(c.manning_n, 0.035);
         EXPECT_EQ(c.manning_n_given, 1);
         EXPECT_DOUBLE_EQ(g.gmt, -6.0);
         EXPECT_EQ(g.gmt_given, 1);
         // SOIL_EROSION alone reads its missing value as 0 while still setting its flag.
         EXPECT_EQ(c.soil_erosion, 0);  // absent value: its default 1 is overwritten
         EXPECT_EQ(c.soil_erosion_given, 1);
         EXPECT_EQ(c.flush_buffer, 100);
         EXPECT_EQ(c.flush_buffer_given, 1);
         EXPECT_DOUBLE_EQ(c.gw_unif_hycond, 1e-4);
         EXPECT_EQ(c.gw_unif_hycond_given, 1);
       }},
      // Flags.
      {"flags", "INTERCEPTION\nQOUT_CFS\nQUIET\nSOIL_CONTAM\nR7_FLUXES\nLONG_TERM extra words\n",
       nullptr,
       [](auto& c, auto& g, auto&) {
         // INTERCEPTION sets two flags at once and leaves the name empty; the words after
         // LONG_TERM change neither its flag nor the error code.
         EXPECT_EQ(c.interception_coeff_given, 1);
         EXPECT_EQ(c.storage_capacity_given, 1);
         EXPECT_STREQ(c.interception_coeff, "");
         EXPECT_EQ(g.qout_cfs, 1);
         EXPECT_EQ(g.quiet, 1);
         EXPECT_EQ(c.soil_con_trans_given, 1);
         EXPECT_EQ(c.r7_fluxes_given, 1);
         EXPECT_EQ(c.long_term_given, 1);
       }},
      // Method choices: the last card of a group wins.
      {"channel routing", "CHAN_PREISS\nDIFFUSIVE_WAVE\n", nullptr,
       [](auto& c, auto& g, auto&) {
         // The later DIFFUSIVE_WAVE decides the scheme, 3; the non-orthogonal flag set by the
         // first card stays.
         EXPECT_EQ(g.chan_scheme, 3);
         EXPECT_EQ(c.non_ortho_channels_given, 1);
       }},
      {"channel routing, last wins", "CHAN_EXPLIC\nCHAN_BACKWATER\n", nullptr,
       [](auto& c, auto& g, auto&) {
         EXPECT_EQ(g.chan_scheme, 5);
         EXPECT_EQ(c.non_ortho_channels_given, 1);  // set by CHAN_EXPLIC, not cleared
       }},
      {"infiltration", "INF_RICHARDS\nGREEN_AMPT\n", nullptr,
       [](auto&, auto& g, auto&) { EXPECT_EQ(g.inf_scheme, 1); }},
      {"precipitation source", "PRECIP_FILE g.gag\nPRECIP_UNIF\n", nullptr,
       [](auto&, auto&, auto& rain) {
         // PRECIP_UNIF sets the source back to 0 but keeps the file name PRECIP_FILE gave.
         EXPECT_EQ(rain.precip_source, 0);
         EXPECT_STREQ(rain.precip_file, "g.gag");
       }},
      {"gauge interpolation", "RAIN_THIESSEN\n", nullptr,
       [](auto&, auto&, auto& rain) { EXPECT_EQ(rain.rain_interpolation, 1); }},
      {"gauge interpolation, last wins", "RAIN_THIESSEN\nRAIN_INV_DISTANCE\n", nullptr,
       [](auto&, auto&, auto& rain) { EXPECT_EQ(rain.rain_interpolation, 0); }},
      {"soil nutrient kinds", "SOILS_NSM_P\nSOILS_NSM_C\n", nullptr,
       [](auto& c, auto&, auto&) {
         // Each of the two cards sets its own kind to 2; the kind with no card stays 0.
         EXPECT_EQ(c.soils_nsm_p, 2);
         EXPECT_EQ(c.soils_nsm_c, 2);
         EXPECT_EQ(c.soils_nsm_n, 0);
       }},
      // Cards with their own handling.
      {"units", "UNITS 1\n", "Units flag = 1\n",
       [](auto&, auto& g, auto&) { EXPECT_EQ(g.units, 1); }},
      {"start date and end time", "START_DATE 2005 3 14\nEND_TIME 2006 1 2 3 4\n", nullptr,
       [](auto&, auto& g, auto&) {
         EXPECT_EQ(g.start_year, 2005);
         EXPECT_EQ(g.start_month, 3);
         EXPECT_EQ(g.start_day, 14);
         EXPECT_EQ(g.end_year, 2006);
         EXPECT_EQ(g.end_month, 1);
         EXPECT_EQ(g.end_day, 2);
         EXPECT_EQ(g.end_hour, 3);
         EXPECT_EQ(g.end_minute, 4);
       }},
      {"retention map", "RETEN_DEPTH ret.map\n", nullptr,
       [](auto& c, auto&, auto&) {
         // A name after RETEN_DEPTH marks a retention map, not a uniform retention.
         EXPECT_STREQ(c.reten_depth, "ret.map");
         EXPECT_EQ(c.reten_depth_given, 1);
         EXPECT_EQ(c.retention_given, 0);
       }},
      {"retention map without name", "RETEN_DEPTH\n", nullptr,
       [](auto& c, auto&, auto&) {
         // RETEN_DEPTH alone still marks the map as given.
         EXPECT_EQ(c.reten_depth_given, 1);
         EXPECT_EQ(c.retention_given, 0);
       }},
      {"retention depth written as RETEN_DEPTH", "RETEN_DEPTH 2.5\n",
       "Warning: Incorrect use of RETEN_DEPTH card\n  Usage: RETEN_DEPTH <filename>-or-\n"
       "RETENTION <value>  -or-\nRETEN_DEPTH \n  Using 2.500000 for the uniform retention "
       "depth\n\n",
       [](auto& c, auto&, auto&) {
         // A number after RETEN_DEPTH is taken as a uniform depth, with the warning shown:
         // retention becomes 2.5, its flag is set and the map flag stays 0.
         EXPECT_DOUBLE_EQ(c.retention, 2.5);
         EXPECT_EQ(c.retention_given, 1);
         EXPECT_EQ(c.reten_depth_given, 0);
       }},
      {"retention maps whose names begin like numbers stay maps",
       "RETEN_DEPTH infil.asc\nINIT_SWE_DEPTH 5yr_swe.asc\n", nullptr,
       [](auto& c, auto&, auto&) {
         // Names that begin with a digit, such as "5yr_swe.asc", stay file names: the map kind is
         // 1, and only a whole number like 0.25 below gives kind 3.
         EXPECT_STREQ(c.reten_depth, "infil.asc");
         EXPECT_EQ(c.reten_depth_given, 1);
         EXPECT_EQ(c.retention_given, 0);
         EXPECT_STREQ(c.init_swe_map, "5yr_swe.asc");
         EXPECT_EQ(c.init_swe_kind, 1);
         EXPECT_EQ(c.init_swe_depth, 0.0);
       }},
      {"uniform snow water", "INIT_SWE_DEPTH 0.25\n", nullptr,
       [](auto& c, auto&, auto&) {
         EXPECT_DOUBLE_EQ(c.init_swe_depth, 0.25);
         EXPECT_EQ(c.init_swe_kind, 3);
         EXPECT_STREQ(c.init_swe_map, "");
       }},
      {"TEV event number", "TEV_EVENT_NUM 4\n", nullptr,
       [](auto& c, auto&, auto&) {
         EXPECT_EQ(c.tev_event_num, 4);
         EXPECT_EQ(c.tev_event_num_given, 1);
       }},
      {"TEV event number absent", "TEV_EVENT_NUM 4\nTEV_EVENT_NUM\n", nullptr,
       [](auto& c, auto&, auto&) {
         // TEV_EVENT_NUM without a value puts the number back to -1 but keeps the flag set.
         EXPECT_EQ(c.tev_event_num, -1);
         EXPECT_EQ(c.tev_event_num_given, 1);
       }},
      {"values echoed and not kept", "ALPHA 0.5\nCHANNEL_DELTAT 10\nQ_MIN\n",
       "Alpha = 0.500000\nChannel time step = 10\nMinimum channel flow = 0.000000\n", nullptr},
      {"soil coefficients", "NO3_KM 0.5\nDP_KOC 12\n", nullptr,
       [](auto& c, auto&, auto&) {
         // The soil coefficient array exists only after a coefficient card; NO3_KM fills slot 1,
         // DP_KOC slot 11, and the other ten of the twelve stay 0.
         ASSERT_NE(c.nsm_soil_coeffs, nullptr);
         for (int slot = 0; slot < 12; ++slot) {
           const double expected = slot == 1 ? 0.5 : slot == 11 ? 12.0 : 0.0;
           EXPECT_EQ(c.nsm_soil_coeffs[slot], expected) << slot;
         }
       }},
      {"XY outputs",
       "XYBDYOUTPUT_PTS pts.txt\nXYBDYOUTPUT_MASK mask.asc\nXYBDYOUTPUT_OVDEP ov.xy\n"
       "XYBDYOUTPUT_GWHEAD gw.xy\nXYBDYOUTPUT_STFLOW st.xy\n",
       nullptr,
       [](auto& c, auto&, auto&) {
         // The mask card replaces the points card's input_name and sets point_kind to 1, the later
         // card winning.
         EXPECT_EQ(c.xy_output_given, 1);
         EXPECT_EQ(c.xy_output.point_kind, 1);
         EXPECT_STREQ(c.xy_output.input_name, "mask.asc");
         EXPECT_STREQ(c.xy_output.ovdep_name, "ov.xy");
         EXPECT_STREQ(c.xy_output.gwhead_name, "gw.xy");
         EXPECT_STREQ(c.xy_output.stflow_name, "st.xy");
       }},
      {"XY output points", "XYBDYOUTPUT_PTS pts.txt\n", nullptr,
       [](auto& c, auto&, auto&) {
         // The points card alone gives point_kind 0.
         EXPECT_EQ(c.xy_output.point_kind, 0);
         EXPECT_STREQ(c.xy_output.input_name, "pts.txt");
       }},
      {"XY boundary inputs that do not open are reported and skipped",
       "XYBDYINPUT_OVDEP ov.xy\nXYBDYINPUT_GWHEAD gw.xy\nXYBDYINPUT_STFLOW st.xy\n"
       "XYBDYINPUT_STTIMESERIES sts.xy\nROWS 2\n",
       "Error getting new filename from ov.xy\n"
       "Error: unable to open overland xy boundary input file.\n"
       "Error getting new filename from gw.xy\n"
       "Error: unable to open groundwater xy boundary input file.\n"
       "Error getting new filename from st.xy\n"
       "Error: unable to open stream xy boundary input file.\n"
       "Error getting new filename from sts.xy\n"
       "Error: unable to open stream xy boundary input file.\n",
       [](auto& c, auto& g, auto&) {
         // Each input file that does not open prints two lines and adds no points, yet the read
         // goes on: ROWS 2, after those cards, is still read and error_code stays 0.
         EXPECT_EQ(c.xy_input.num_ovpts, 0);
         EXPECT_EQ(c.xy_input.ov_series, nullptr);
         EXPECT_TRUE(c.xy_input.ovpts.empty());
         EXPECT_EQ(g.rows, 2);
       }},
      // Recognised cards without effect.
      {"ignored cards", "LAKE lake.txt\nLAKES_MASK m\nNTR_SUM 3\nVRO\nROWS 2\n", nullptr,
       [](auto&, auto& g, auto&) { EXPECT_EQ(g.rows, 2); }},
  };
  // error_code is checked after each case but not cleared here, so every case must leave it at 0.
  for (const card_case& c : cases) {
    SCOPED_TRACE(c.name);
    records r;
    const read_output printed = read_cards(c.cards, r);
    EXPECT_EQ(run_error.error_code, 0);
    EXPECT_EQ(printed.err, "");
    if (c.output != nullptr) {
      EXPECT_EQ(printed.out, c.output);
    }
    // Called only when the case gives a check.
    if (c.check) c.check(*r.cards, r.grid, r.rain);
  }
}

// A value longer than the reader holds is refused, not cut (a file name cut short may name another
// file): the reading stops at the card, naming the file, the line, the card and the length, and
// the field is left as it was. Names that just fit are kept whole.
TEST_F(ProjectFileCards, AValueLongerThanItsFieldIsRefusedNotCut) {
  struct long_case {
    std::string cards;
    std::string message;  // the refusal, after "Error: line <n> of the project file <path>: "
    int line;             // the line refused; 0 for none
  };
  // sizeof(card_name) - 1 characters fill a name field and leave room for the terminating null.
  const std::string fits(sizeof(card_name) - 1, 'a');
  const long_case cases[] = {
      {"SUMMARY " + long_word('a', 100000) + "\nROWS 3\n",
       "a value of SUMMARY is 100000 characters long; the reader holds at most 1023.\n", 2},
      {"ROWS 3\nBOUND_TS " + long_word('b', 300) + "\n",
       "a value of BOUND_TS is 300 characters long; the reader holds at most 149.\n", 3},
      {"START_DATE 2005 3 " + long_word('1', 2000) + "\n",
       "a value of START_DATE is 2000 characters long; the reader holds at most 1023.\n", 2},
      {"SUMMARY " + fits + "\nBOUND_TS " + long_word('b', series_name_size - 1) + "\n", "", 0},
  };
  for (const long_case& c : cases) {
    SCOPED_TRACE(c.cards.substr(0, 40));
    records r;
    const read_output printed = read_cards(c.cards, r);
    if (c.line == 0) {
      EXPECT_EQ(run_error.error_code, 0);
      EXPECT_EQ(printed.out, "");
      EXPECT_EQ(std::string(r.cards->summary), fits);
      EXPECT_EQ(std::string(r.cards->bound_ts), long_word('b', series_name_size - 1));
      continue;
    }
    // The read sets an error code; it is cleared at the end of the case for the next one.
    EXPECT_NE(run_error.error_code, 0);
    EXPECT_EQ(printed.out, "Error: line " + std::to_string(c.line) + " of the project file " +
                               dir_.file("project.prj") + ": " + c.message);
    EXPECT_STREQ(r.cards->summary, "");
    EXPECT_STREQ(r.cards->bound_ts, "");
    EXPECT_EQ(r.grid.rows, c.line == 2 ? 0 : 3);  // the reading stopped at the refused card
    run_error.error_code = 0;
  }
}

TEST_F(ProjectFileCards, OptionWords) {
  struct option_case {
    const char* card;
    // A member pointer lets one table cover the five option fields.
    int project_cards::*field;
    int expected;
  };
  // OVERTYPE and the RICHARDS options accept their words in any case, and OVERTYPE a number too;
  // "Ade" gives 2 and "ADE-PC" 3. The CALIB words are written here in capitals, which their own
  // test requires.
  const option_case cases[] = {
      {"OVERTYPE explicit", &project_cards::overtype, 1},
      {"OVERTYPE ADE-PC", &project_cards::overtype, 3},
      {"OVERTYPE Ade", &project_cards::overtype, 2},
      {"OVERTYPE 1", &project_cards::overtype, 1},
      {"RICHARDS_K_OPTION ARITHMETIC", &project_cards::richards_k_option, 1},
      {"RICHARDS_K_OPTION geom", &project_cards::richards_k_option, 2},
      {"RICHARDS_C_OPTION Brooks", &project_cards::richards_c_option, 1},
      {"RICHARDS_C_OPTION havercamp", &project_cards::richards_c_option, 2},
      {"RICHARDS_UPPER_OPTION green_ampt", &project_cards::richards_upper_option, 2},
      {"RICHARDS_UPPER_OPTION AVERAGE", &project_cards::richards_upper_option, 3},
      {"CALIB_COMP_DATA DAILY", &project_cards::calib_comp_data, 0},
      {"CALIB_COMP_DATA EVENTS", &project_cards::calib_comp_data, 1},
      {"CALIB_OBJ_FUNC RMSE", &project_cards::calib_obj_func, 0},
      {"CALIB_OBJ_FUNC HMLE", &project_cards::calib_obj_func, 1},
  };
  for (const option_case& c : cases) {
    SCOPED_TRACE(c.card);
    records r;
    read_cards(std::string(c.card) + "\n", r);
    EXPECT_EQ((*r.cards).*c.field, c.expected);
    EXPECT_EQ(run_error.error_code, 0);
  }
}

// An overland scheme that is none of the three, by number or by word, or no word at all, stops
// the reading instead of running the default scheme.
TEST_F(ProjectFileCards, AnOverlandSchemeThatIsNoChoiceStopsTheReading) {
  // 0 and 7 are numbers outside the choices, "adex" is a word that merely begins like one, and no
  // word at all is refused too.
  for (const char* card : {"OVERTYPE 7", "OVERTYPE adex", "OVERTYPE", "OVERTYPE 0"}) {
    SCOPED_TRACE(card);
    records r;
    read_cards(std::string(card) + "\n", r);
    EXPECT_EQ(run_error.error_code, error_code_own_message);
    // Cleared so each card is judged alone.
    run_error = error_state{};
  }
}

// A word that is none of its card's words, and a number card whose value is no decimal number
// (hexadecimal, trailing text, a fraction where a whole number is taken), stop the reading at
// the card instead of keeping the default or the digits in front.
TEST_F(ProjectFileCards, WordsAndNumbersNotReadAsTheCardTakesThemStopTheReading) {
  struct stop_case {
    const char* card;
    const char* message;  // what the console shows
  };
  const stop_case cases[] = {
      {"RICHARDS_K_OPTION harmonic", "RICHARDS_K_OPTION \"harmonic\" is not one of its words"},
      {"RICHARDS_C_OPTION other", "RICHARDS_C_OPTION \"other\" is not one of its words"},
      {"RICHARDS_UPPER_OPTION flux", "RICHARDS_UPPER_OPTION \"flux\" is not one of its words"},
      {"TEV_EVENT_NUM x", "the TEV_EVENT_NUM card needs a whole number, and \"x\" is not one"},
      {"UNITS 2.5", "the UNITS card needs a whole number, and \"2.5\" is not one"},
      {"RICHARDS_DTHETA_MAX abc", "RICHARDS_DTHETA_MAX \"abc\" is not a number.\n"},
      {"GW_RELAX_COEFF 0x1", "GW_RELAX_COEFF \"0x1\" is not a number.\n"},
      {"Q_MIN 1e-3cms", "Q_MIN \"1e-3cms\" is not a number.\n"},
      {"DP_KOC -inf", "DP_KOC \"-inf\" is not a number.\n"},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.card);
    run_error = error_state{};
    records r;
    // ROWS 4 before and COLS 5 after bracket the card, so the test sees where reading stopped:
    // rows is 4, cols stays 0.
    const read_output printed = read_cards(std::string("ROWS 4\n") + c.card + "\nCOLS 5\n", r);
    EXPECT_EQ(run_error.error_code, error_code_own_message);
    EXPECT_NE(printed.out.find(c.message), std::string::npos) << printed.out;
    EXPECT_EQ(r.grid.rows, 4);
    EXPECT_EQ(r.grid.cols, 0);  // the card after it was not read
  }
  // Leaves run_error clear for the tests that follow.
  run_error = error_state{};
}

// Every card that reads a number, decimal or whole, through the card table itself: a value in
// hexadecimal, a word of the C library or a number with text after it stops the reading at the
// card, as a word does. (Before the one reader, 52 of these cards took "0x10", 25 took "inf" and
// 23 took "10abc".)
TEST_F(ProjectFileCards, EveryNumberCardRefusesHexadecimalInfinityAndTrailingText) {
  // The cards with their own handler that read a number first.
  const std::vector<std::string> own = {
      "alpha",          "beta",       "theta",   "channel_gridsize", "q_min",
      "channel_deltat", "drain_time", "n_links", "max_nodes",        "units",
      "tev_event_num",  "no3_km",     "dp_koc",  "num_threads",      "replace_line"};
  // Collects number and number-with-flag cards from the table, plus the listed cards with their
  // own handler that read a number.
  std::vector<std::string> cards;
  for (const card_entry& e : project_card_table())
    if (e.kind == card_kind::number || e.kind == card_kind::number_flag ||
        std::find(own.begin(), own.end(), e.keyword) != own.end())
      cards.push_back(e.keyword);
  // At least 80 cards, so a change that put number cards under other kinds cannot let this test
  // pass while checking few of them.
  ASSERT_GE(cards.size(), 80u);
  for (const std::string& card : cards) {
    // A hexadecimal value, an infinity word, a signed not-a-number word, digits followed by text,
    // and a number with two decimal points.
    for (const char* value : {"0x10", "inf", "-nan", "10abc", "1.5.2"}) {
      const std::string line = card + " " + value;
      SCOPED_TRACE(line);
      run_error = error_state{};
      records r;
      // ROWS 4 before the card and COLS 5 after it show that reading stopped at the card.
      const read_output printed = read_cards("ROWS 4\n" + line + "\nCOLS 5\n", r);
      EXPECT_EQ(run_error.error_code, error_code_own_message) << printed.out;
      EXPECT_EQ(r.grid.cols, 0);  // the card after it was not read
    }
  }
  run_error = error_state{};
}

TEST_F(ProjectFileCards, CalibrationWordsNotInTheListStopTheReading) {
  struct stop_case {
    const char* card;
    int project_cards::*field;
    int code;
  };
  // The words are matched exactly: lower case, quotes, a trailing blank, a longer word, or no word
  // are each refused with the card's own code.
  const stop_case cases[] = {
      {"CALIB_COMP_DATA daily", &project_cards::calib_comp_data, err_calib_comp_data_invalid},
      {"CALIB_COMP_DATA", &project_cards::calib_comp_data, err_calib_comp_data_invalid},
      {"CALIB_COMP_DATA \"DAILY\"", &project_cards::calib_comp_data, err_calib_comp_data_invalid},
      {"CALIB_OBJ_FUNC RMSE ", &project_cards::calib_obj_func,
       err_calib_obj_func_invalid},  // trailing blank
      {"CALIB_OBJ_FUNC rmse", &project_cards::calib_obj_func, err_calib_obj_func_invalid},
      {"CALIB_OBJ_FUNC RMSEX", &project_cards::calib_obj_func, err_calib_obj_func_invalid},
  };
  for (const stop_case& c : cases) {
    SCOPED_TRACE(c.card);
    run_error = error_state{};
    records r;
    read_cards(std::string("ROWS 4\n") + c.card + "\nCOLS 5\n", r);
    EXPECT_EQ(run_error.error_code, c.code);
    // The field keeps the reset's default of 2, not a partial match.
    EXPECT_EQ((*r.cards).*c.field, 2);
    EXPECT_EQ(r.grid.rows, 4);
    EXPECT_EQ(r.grid.cols, 0);  // the card after it was not read
  }
}

TEST_F(ProjectFileCards, QuotesCaseCommentsAndUnknownWords) {
  records r;
  // Comment and blank lines are skipped; quotes keep blanks inside a name; keywords match in any
  // case; a comma separates as a blank does.
  const read_output printed = read_cards(
      "# a comment line\n"
      "\n"
      "   \t\n"
      "#ROWS 99\n"
      "MAPPING_TABLE \"my maps/table one.cmt\"\n"
      "summary \"run output.sum\" trailing\n"
      "rows 3\n"
      "CoLs 4\n"
      "FOO_CARD 12\n"
      "GRIDSIZE30\n"
      "Watershed_Mask,mask.msk\n",
      r);
  EXPECT_STREQ(r.cards->mapping_table, "my maps/table one.cmt");
  EXPECT_STREQ(r.cards->summary, "run output.sum");
  EXPECT_EQ(r.grid.rows, 3);
  EXPECT_EQ(r.grid.cols, 4);
  // "GRIDSIZE30" is one unknown word, so gridsize keeps its reset 0.
  EXPECT_EQ(r.grid.gridsize, 0.0);
  EXPECT_STREQ(r.cards->watershed_mask, "mask.msk");
  // Words after a card's values are said as a note, naming the line.
  const std::string note = "\"trailing\" after the values of SUMMARY is passed over as a note.\n";
  const std::size_t at = printed.out.find(note);
  ASSERT_NE(at, std::string::npos) << printed.out;
  EXPECT_EQ(printed.out.substr(0, 21), "Warning: line 7 of th");
  // After the note come only the two unknown-card warnings, in file order.
  EXPECT_EQ(printed.out.substr(at + note.size()),
            "Warning: unknown card found in the project file: foo_card\n"
            "Warning: unknown card found in the project file: gridsize30\n");
  // Notes and warnings leave the error code at 0.
  EXPECT_EQ(run_error.error_code, 0);
}

// The value of one card field as text, for comparing two sets of records field by field.
std::string field_text(const card_field& f, records& r) {
  // One overload per kind of member pointer the card_field variant holds; monostate, for an entry
  // with no field or no flag, gives "" so both sides still compare equal.
  struct visitor {
    records& r;
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(int project_cards::*p) const { return std::to_string(*r.cards.*p); }
    std::string operator()(double project_cards::*p) const {
      // std::to_string prints six decimals, so 1e-6 and 1.4e-6 would both print as 0.000001;
      // PrintToString is used for doubles instead.
      return testing::PrintToString(*r.cards.*p);
    }
    // The name fields hold null-terminated text, so they convert to std::string up to the null.
    std::string operator()(card_name project_cards::*p) const { return *r.cards.*p; }
    std::string operator()(char (project_cards::*p)[series_name_size]) const { return *r.cards.*p; }
    std::string operator()(int grid_time_params::*p) const { return std::to_string(r.grid.*p); }
    std::string operator()(double grid_time_params::*p) const {
      return testing::PrintToString(r.grid.*p);
    }
    std::string operator()(int uniform_rain_params::*p) const { return std::to_string(r.rain.*p); }
    std::string operator()(card_name uniform_rain_params::*p) const { return r.rain.*p; }
    std::string operator()(double uniform_rain_params::*p) const {
      return testing::PrintToString(r.rain.*p);
    }
  };
  return std::visit(visitor{r}, f);
}

TEST_F(ProjectFileCards, WindowsLineEndsReadLikeUnixOnes) {
  // The last card has no newline, so both files end in a bare final line.
  const std::string project =
      "TORVAPROJECT\n"
      "# written on Windows\n"
      "\n"
      "WATERSHED_MASK \"mask file.msk\"\n"
      "MAPPING_TABLE table.cmt\n"
      "ROWS 12\n"
      "GRIDSIZE 30.5\n"
      "START_TIME 6 30\n"
      "START_DATE 2005 3 14\n"
      "MOISTURE\n"
      "AREA_REDUCTION\n"
      "GW_BOUNDFILE\n"
      "TEV_EVENT_NUM\n"
      "RETEN_DEPTH\n"
      "INTERCEPTION\n"
      "CHAN_EXPLIC\n"
      "GREEN_AMPT\n"
      "RAIN_THIESSEN\n"
      "OVERTYPE ade-pc\n"
      "RICHARDS_UPPER_OPTION average\n"
      "CALIB_COMP_DATA EVENT\n"
      "CALIB_OBJ_FUNC RMSE\n"
      "INIT_SWE_DEPTH 0.25\n"
      "MANNING_N 0.035\n"
      "NUTRIENTS\n"
      "AQ_ENV env.txt\n"
      "OV_INIT_NO3 1.5\n"
      "ST_INIT_DO\n"
      "OUT_HYD_DO do_out\n"
      "XYBDYOUTPUT_MASK mask.asc\n"
      "SUMMARY run.sum";
  std::string windows;
  // A carriage return is put before each newline, turning every line ending into "\r\n"; the final
  // line gets none.
  for (char c : project) {
    if (c == '\n') windows += '\r';
    windows += c;
  }
  records unix_records;
  records windows_records;
  write_file(dir_.file("unix.prj"), project);
  write_file(dir_.file("windows.prj"), windows);
  const read_output unix_printed = read_path(dir_.file("unix.prj"), unix_records);
  // Both reads must succeed before their fields are compared.
  ASSERT_EQ(run_error.error_code, 0);
  const read_output windows_printed = read_path(dir_.file("windows.prj"), windows_records);
  ASSERT_EQ(run_error.error_code, 0);
  // Both reads print the same text, so no carriage return slips into an echoed value or a note.
  EXPECT_EQ(windows_printed.out, unix_printed.out);
  EXPECT_EQ(windows_printed.err, "");

  // Every field the cards reach holds the same value after both reads.
  for (const card_entry& e : project_card_table()) {
    EXPECT_EQ(field_text(e.field, windows_records), field_text(e.field, unix_records)) << e.keyword;
    EXPECT_EQ(field_text(e.flag, windows_records), field_text(e.flag, unix_records)) << e.keyword;
  }
  // Spot checks that the values are the intended ones, not merely equal.
  const project_cards& c = *windows_records.cards;
  EXPECT_STREQ(c.watershed_mask, "mask file.msk");
  EXPECT_STREQ(c.summary, "run.sum");
  EXPECT_EQ(windows_records.grid.rows, 12);
  EXPECT_EQ(windows_records.grid.start_minute, 30);
  // GW_BOUNDFILE with only the line ending behind it still counts as having no argument.
  EXPECT_EQ(c.gw_boundfile_given, 0);
  // TEV_EVENT_NUM with only the line ending still puts the number back to -1.
  EXPECT_EQ(c.tev_event_num, -1);
  EXPECT_EQ(c.reten_depth_given, 1);
  EXPECT_EQ(c.overtype, 3);
  EXPECT_EQ(c.richards_upper_option, 3);
  // "EVENT" gives 1, as "EVENTS" does.
  EXPECT_EQ(c.calib_comp_data, 1);
  EXPECT_EQ(c.calib_obj_func, 0);
  EXPECT_EQ(windows_records.rain.rain_interpolation, 1);
  ASSERT_NE(c.nsm, nullptr);
  ASSERT_NE(unix_records.cards->nsm, nullptr);
  EXPECT_STREQ(c.nsm->aq_env_file, "env.txt");
  // A value gives mode 3 (OV_INIT_NO3 1.5, slot 1); no value gives mode 2 (ST_INIT_DO, slot 8).
  EXPECT_EQ(c.nsm->ov_init[1].mode, 3);
  EXPECT_EQ(c.nsm->st_init[8].mode, 2);
  EXPECT_STREQ(c.nsm->hyd_out[8].base_name, "do_out");
  EXPECT_STREQ(c.xy_output.input_name, "mask.asc");
}

// ---- Cards that act on process-wide settings ------------------------------------------------

TEST_F(ProjectFileSettings, ProjectFolderWithBackslashes) {
  records r;
  // The card field keeps the backslashes as written, while the process-wide folder gets forward
  // slashes and a trailing slash.
  read_cards("PROJECT_FOLDER C:\\proj\\run1\n", r);
  EXPECT_STREQ(r.cards->project_folder, "C:\\proj\\run1");
  EXPECT_STREQ(places().project_dir, "C:/proj/run1/");

  records empty;
  // Cleared so the empty card's effect can be seen.
  places().project_dir[0] = '\0';
  // PROJECT_PATH with no argument leaves both the field and the folder empty.
  read_cards("PROJECT_PATH\n", empty);
  EXPECT_STREQ(empty.cards->project_folder, "");
  EXPECT_STREQ(places().project_dir, "");
}

TEST_F(ProjectFileSettings, ProjectFolderAppliesToTheCardsBelowIt) {
  // The series files lie in sub/, named by the cards only as flows.ts and rating.es.
  std::filesystem::create_directory(dir_.file("sub"));
  write_file(dir_.file("sub/flows.ts"),
             "TORVA_TS\ninflow\nABSOLUTE\n2005 3 14 0 0 1.5\n2005 3 14 1 0 2.5\nEND_TS\n");
  write_file(dir_.file("sub/rating.es"), "TORVA_ES\nrating\n0.0 0.0\n1.0 5.0\nEND_ES\n");
  records r;
  const read_output printed =
      read_cards("PROJECT_FOLDER sub\nTIME_SERIES_FILE flows.ts\nELEV_SERIES_FILE rating.es\n", r);
  EXPECT_STREQ(places().project_dir, "sub/");
  ASSERT_EQ(r.series.series.size(), 1u);
  EXPECT_STREQ(r.series.series[0].name, "inflow");
  EXPECT_EQ(r.series.series[0].count, 2);
  ASSERT_EQ(r.elevations.series.size(), 1u);
  EXPECT_STREQ(r.elevations.series[0].name, "rating");
  EXPECT_EQ(r.elevations.series[0].count, 2);
  EXPECT_NE(printed.out.find("1 time series read from file flows.ts"), std::string::npos)
      << printed.out;
}

TEST_F(ProjectFileSettings, OutputFolder) {
  records r;
  // The output folder gets a trailing slash, and its flag is set.
  read_cards("OUTPUT_FOLDER results\n", r);
  EXPECT_TRUE(places().output_dir_set);
  EXPECT_STREQ(places().output_dir, "results/");
  // The flag is cleared by hand; REPLACE_FOLDER without an argument sets it again with an empty
  // folder.
  places().output_dir_set = false;
  read_cards("REPLACE_FOLDER\n", r);
  EXPECT_TRUE(places().output_dir_set);
  EXPECT_STREQ(places().output_dir, "");
}

TEST_F(ProjectFileSettings, ReplacementCardsSubstituteTheLinesBelowTheValues) {
  // The parameter file gives a count, then each placeholder with its format; each values line
  // gives one value per placeholder.
  write_file(dir_.file("params.txt"), "2\n[NROWS] \"%d\"\n[MASK] \"%s\"\n");
  write_file(dir_.file("values.txt"), "25 first.msk\n40 second.msk\n");
  records r;
  // Placeholders are substituted only after REPLACE_VALS: ELEVATION keeps "[MASK]" as written.
  // REPLACE_LINE 2 picks the second values line, stored as index 1, so ROWS gets 40 and
  // WATERSHED_MASK second.msk.
  read_cards(
      "REPLACE_PARAMS params.txt\n"
      "ELEVATION [MASK]\n"  // read before the values: not substituted
      "REPLACE_LINE 2\n"
      "REPLACE_VALS values.txt\n"
      "ROWS [NROWS]\n"
      "WATERSHED_MASK [MASK]\n",
      r);
  EXPECT_EQ(run_error.error_code, 0);
  EXPECT_EQ(r.replace.replace_line_index, 1);
  EXPECT_EQ(r.replace.replace_active, 1);
  EXPECT_STREQ(r.cards->elevation, "[MASK]");
  EXPECT_EQ(r.grid.rows, 40);
  EXPECT_STREQ(r.cards->watershed_mask, "second.msk");

  // REPLACE_LINE without a value sets the index to -1.
  read_cards("REPLACE_LINE\n", r);
  EXPECT_EQ(r.replace.replace_line_index, -1);
}

TEST_F(ProjectFileSettings, ThreadCount) {
  // wanted always differs from the current count, e.g. 3 before gives 2, so the change can be
  // seen.
  const int before = omp_get_max_threads();
  const int wanted = before == 3 ? 2 : 3;
  records r;
  read_output printed = read_cards("NUM_THREADS " + std::to_string(wanted) + "\n", r);
  EXPECT_EQ(printed.out, "Setting the thread level to " + std::to_string(wanted) + ".\n");
  EXPECT_EQ(omp_get_max_threads(), wanted);
  // The process context tells the count the loops use (the run-time line follows it).
  EXPECT_EQ(process_info.num_threads, wanted);

  // A count below 1, none, or more than 256 names no thread a run uses: the reading stops at the
  // card, which is named with its line and value, and the count is kept.
  const struct {
    const char* card;
    const char* unable;  // the count the thread-level message names, or null for none
    const char* said;
  } refused[] = {
      {"NUM_THREADS\nROWS 3\n", "0", ": NUM_THREADS gives no value;"},
      {"NUM_THREADS -2\nROWS 3\n", "-2", ": NUM_THREADS -2 is outside its range;"},
      {"NUM_THREADS 257\nROWS 3\n", nullptr, ": NUM_THREADS 257 is outside its range;"},
      {"NUM_THREADS 1e3\nROWS 3\n", nullptr, ": NUM_THREADS 1e3 is outside its range;"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.card);
    run_error = error_state{};
    printed = read_cards(c.card, r);
    const std::string unable = c.unable != nullptr ? "Error: unable to set the thread level to " +
                                                         std::string(c.unable) + ".\n"
                                                   : "";
    EXPECT_EQ(printed.out.rfind(unable + "Error: line 2 of the project file ", 0), 0u)
        << printed.out;
    EXPECT_TRUE(torva_test::contains(
        printed.out, std::string(c.said) + " it takes a whole number from 1 to 256.\n"))
        << printed.out;
    EXPECT_FALSE(torva_test::contains(printed.out, "Setting the thread level")) << printed.out;
    EXPECT_EQ(run_error.error_code, error_code_own_message);
    // ROWS after the refused card is never read, and the read's reset has set rows to 0.
    EXPECT_EQ(r.grid.rows, 0);
    // The count set earlier in this test is kept.
    EXPECT_EQ(omp_get_max_threads(), wanted);
    EXPECT_EQ(process_info.num_threads, wanted);
  }
  run_error = error_state{};
}

TEST_F(ProjectFileSettings, SuperQuiet) {
  records r;
  // The card sets its flag in the card record.
  read_cards("SUPER_QUIET\n", r);
  EXPECT_EQ(r.cards->super_quiet_given, 1);
}

// ---- Nutrient cards -------------------------------------------------------------------------

TEST_F(ProjectFileNutrients, CardsBeforeNutrientsStopTheReading) {
  struct early_case {
    const char* card;
    const char* kind;
  };
  // Each card before NUTRIENTS is refused with the same code; error_file_kind names the card's
  // group, and OV_DISPERSION belongs to the OV_INIT_XXX group.
  const early_case cases[] = {
      {"AQ_ENV env.txt", "AQ_ENV"},         {"OV_INIT_NO2 1", "OV_INIT_XXX"},
      {"OV_DISPERSION 2", "OV_INIT_XXX"},   {"ST_INIT_DO", "ST_INIT_XXX"},
      {"OUT_OV_NO2 no2", "OUT_OV_XXX"},     {"OUT_ST_ALG alg", "OUT_ST_XXX"},
      {"OUT_HYD_CBOD cbod", "OUT_HYD_XXX"},
  };
  for (const early_case& c : cases) {
    SCOPED_TRACE(c.card);
    run_error = error_state{};
    // Cleared explicitly so the comparison sees only this read's group.
    run_error.error_file_kind[0] = '\0';
    records r;
    read_cards(std::string(c.card) + "\nNUTRIENTS\nROWS 3\n", r);
    EXPECT_EQ(run_error.error_code, err_nutrients_card_late);
    EXPECT_STREQ(run_error.error_file_kind, c.kind);
    // No container is made, since the NUTRIENTS card after the refused one is never read.
    EXPECT_EQ(r.cards->nsm, nullptr);
    EXPECT_EQ(r.cards->nutrients_given, 0);
    EXPECT_EQ(r.grid.rows, 0);
  }
}

TEST_F(ProjectFileNutrients, CardsFillTheContainer) {
  records r;
  // NUTRIENTS comes first and makes the container that the cards below fill.
  read_cards(
      "NUTRIENTS\n"
      "AQ_ENV env.txt\n"
      "OV_INIT_NO3 1.5\n"
      "OV_INIT_NH4 nh4.map\n"
      "OV_INIT_ON 2nd_on.map\n"
      "OV_DISPERSION\n"
      "ST_INIT_DO 8\n"
      "OUT_OV_NO2 no2\n"
      "OUT_ST_DO do\n"
      "OUT_HYD_CBOD cbod\n",
      r);
  ASSERT_EQ(run_error.error_code, 0);
  EXPECT_EQ(r.cards->nutrients_given, 1);
  nsm_model* nsm = r.cards->nsm;
  ASSERT_NE(nsm, nullptr);
  EXPECT_STREQ(nsm->aq_env_file, "env.txt");
  // A value gives mode 3, a map name mode 1, no argument mode 2; "2nd_on.map" stays a map name
  // though it starts with a digit. Slots follow the assertions: NO3 1, NH4 2, ON 3, dispersion 11.
  EXPECT_EQ(nsm->ov_init[1].mode, 3);
  EXPECT_DOUBLE_EQ(nsm->ov_init[1].value, 1.5);
  EXPECT_EQ(nsm->ov_init[2].mode, 1);
  EXPECT_STREQ(nsm->ov_init[2].map_file, "nh4.map");
  EXPECT_EQ(nsm->ov_init[3].mode, 1);
  EXPECT_STREQ(nsm->ov_init[3].map_file, "2nd_on.map");
  EXPECT_EQ(nsm->ov_init[11].mode, 2);
  // A slot no card named keeps mode 0.
  EXPECT_EQ(nsm->ov_init[0].mode, 0);
  EXPECT_EQ(nsm->st_init[8].mode, 3);
  EXPECT_DOUBLE_EQ(nsm->st_init[8].value, 8.0);
  EXPECT_EQ(nsm->ov_out[0].on, 1);
  EXPECT_STREQ(nsm->ov_out[0].base_name, "no2");
  // Only outputs named by a card are on: NO2 is slot 0, DO slot 8, CBOD slot 7 in its list.
  EXPECT_EQ(nsm->ov_out[1].on, 0);
  EXPECT_EQ(nsm->st_out[8].on, 1);
  EXPECT_STREQ(nsm->st_out[8].base_name, "do");
  EXPECT_EQ(nsm->hyd_out[7].on, 1);
  EXPECT_STREQ(nsm->hyd_out[7].base_name, "cbod");
}

TEST_F(ProjectFileNutrients, RepeatedNutrientsKeepsTheContainer) {
  records r;
  // A second NUTRIENTS keeps the container and what was put in it, here the AQ_ENV name.
  read_cards("NUTRIENTS\nAQ_ENV env.txt\nNUTRIENTS\n", r);
  ASSERT_NE(r.cards->nsm, nullptr);
  EXPECT_STREQ(r.cards->nsm->aq_env_file, "env.txt");
}

// ---- Project-folder pre-scan ----------------------------------------------------------------

TEST_F(ProjectFilePrescan, FolderFromTheFirstFolderCard) {
  // The first folder card, PROJECT_PATH, decides; its backslashes become slashes with a trailing
  // slash, and the later PROJECT_FOLDER is not taken.
  write_file(dir_.file("p.prj"),
             "TORVAPROJECT\nROWS 3\nPROJECT_PATH D:\\runs\\a\nPROJECT_FOLDER other\n");
  stdout_capture capture;
  prescan_project_folder(dir_.file("p.prj").c_str());
  const std::string out = capture.stop();
  EXPECT_STREQ(places().project_dir, "D:/runs/a/");
  // The first line and the cards other than the folder's draw no warning: the card reader
  // judges them when the project is read (a calibration warned of its valid project before).
  EXPECT_EQ(out, "");
}

TEST_F(ProjectFilePrescan, EmptyFolderCardChangesNothing) {
  // The first folder card is empty, and neither it nor the later "late" changes the folder.
  write_file(dir_.file("p.prj"), "TORVAPROJECT\nPROJECT_FOLDER\nPROJECT_FOLDER late\n");
  // Puts a marker folder in place so any change would show.
  copy_text(places().project_dir, sizeof places().project_dir, "kept/");
  stdout_capture capture;
  prescan_project_folder("p.prj");
  capture.stop();
  EXPECT_STREQ(places().project_dir, "kept/");
}

TEST_F(ProjectFilePrescan, FolderFromThePathWithoutACard) {
  std::filesystem::create_directory(dir_.file("runs"));
  write_file(dir_.file("runs/p.prj"), "TORVAPROJECT\nROWS 3\n");
  // Without a folder card the folder comes from the path itself, with either separator, written
  // with forward slashes.
  struct path_case {
    const char* path;
    const char* expected;
  };
  const path_case cases[] = {
      {"runs\\p.prj", "runs/"},
      {"runs/p.prj", "runs/"},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared so each path's folder is set afresh.
    places().project_dir[0] = '\0';
    stdout_capture capture;
    prescan_project_folder(c.path);
    capture.stop();
    EXPECT_STREQ(places().project_dir, c.expected);
  }
  // A path without a folder leaves the project folder alone.
  write_file(dir_.file("here.prj"), "TORVAPROJECT\n");
  // Marker folder; a bare file name has no folder to take.
  copy_text(places().project_dir, sizeof places().project_dir, "kept/");
  stdout_capture capture;
  prescan_project_folder("here.prj");
  capture.stop();
  EXPECT_STREQ(places().project_dir, "kept/");
}

TEST_F(ProjectFilePrescan, MissingFile) {
  copy_text(places().project_dir, sizeof places().project_dir, "kept/");
  testing::internal::CaptureStderr();
  stdout_capture capture;
  prescan_project_folder("absent.prj");
  const std::string out = capture.stop();
  // A missing file prints the usual open error and leaves the folder as it was.
  EXPECT_NE(out.find("Error opening project file named: absent.prj\n"), std::string::npos) << out;
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(places().project_dir, "kept/");
}

// ---- The records ----------------------------------------------------------------------------

TEST_F(ProjectFileRecords, ConstructedValues) {
  records r;
  const project_cards& c = *r.cards;
  // Construction differs from the reader's reset: these give calib values of 1 and overtype 0,
  // while ReaderDefaultsAfterTheReset expects 2, 2 and 2.
  EXPECT_EQ(c.calib_comp_data, 1);
  EXPECT_EQ(c.calib_obj_func, 1);
  EXPECT_EQ(c.overtype, 0);
  EXPECT_EQ(c.nsm, nullptr);
  EXPECT_EQ(c.nsm_soil_coeffs, nullptr);
  EXPECT_STREQ(c.mapping_table, "");
  // Each XY point list carries a name of its own.
  EXPECT_STREQ(c.xy_input.ovpts.array_name(), "xy_input::ovpts");
  EXPECT_STREQ(c.xy_input.gwpts.array_name(), "xy_input::gwpts");
  EXPECT_STREQ(c.xy_input.stpts.array_name(), "xy_input::stpts");
  EXPECT_TRUE(c.xy_input.ovpts.empty());
  EXPECT_EQ(c.xy_input.num_stpts, 0);
  EXPECT_STREQ(c.xy_output.input_name, "");
  EXPECT_EQ(r.grid.latitude, 32.0);
  EXPECT_EQ(r.grid.longitude, -90.0);
  EXPECT_EQ(r.grid.rows, 0);
  EXPECT_EQ(r.rain.precip_source, 0);
  EXPECT_EQ(r.rain.rain_interpolation, 1);
}

TEST_F(ProjectFileRecords, ReaderDefaultsAfterTheReset) {
  records r;
  // Values left by an earlier use of the records are all cleared.
  r.grid.rows = 9;
  r.rain.rain_intensity = 3.0;
  copy_text(r.cards->summary, sizeof r.cards->summary, "old.sum");
  r.cards->pipe_flow_given = 1;
  r.cards->xy_output_given = 1;
  // No cards follow the first line, so every value checked comes from the reset alone.
  read_cards("", r);
  const project_cards& c = *r.cards;
  struct double_default {
    const char* name;
    double project_cards::*field;
    double expected;
  };
  // Expected reset values; the loop names the field that differs.
  const double_default doubles[] = {
      {"k_river", &project_cards::k_river, 0.0},
      {"m_river", &project_cards::m_river, 1.0},
      {"m_lake", &project_cards::m_lake, 10.0},
      {"first_order_chan_q", &project_cards::first_order_chan_q, 0.0},
      {"event_min_q", &project_cards::event_min_q, 0.1},
      {"soil_moist_depth", &project_cards::soil_moist_depth, 0.4},
      {"max_courant_number", &project_cards::max_courant_number, 0.2},
      {"richards_weight", &project_cards::richards_weight, 1.0},
      {"richards_dtheta_max", &project_cards::richards_dtheta_max, 0.0025},
      {"aquifer_delta_z", &project_cards::aquifer_delta_z, -999.9},
      {"gw_timestep", &project_cards::gw_timestep, 1.0},
      {"gw_lsor_con", &project_cards::gw_lsor_con, 1e-5},
      {"single_unsat_sat", &project_cards::single_unsat_sat, 0.75},
      {"kinetics_timestep_factor", &project_cards::kinetics_timestep_factor, 1.0},
      {"ov_uptake_rate", &project_cards::ov_uptake_rate, 0.0},
      {"chan_ph", &project_cards::chan_ph, 7.2},
      {"manning_n", &project_cards::manning_n, 0.0},
  };
  for (const double_default& d : doubles) EXPECT_EQ(c.*d.field, d.expected) << d.name;
  struct int_default {
    const char* name;
    int project_cards::*field;
    int expected;
  };
  const int_default ints[] = {
      {"overtype", &project_cards::overtype, 2},
      {"richards_k_option", &project_cards::richards_k_option, 2},
      {"richards_c_option", &project_cards::richards_c_option, 0},
      {"richards_iter_max", &project_cards::richards_iter_max, 20},
      {"richards_upper_option", &project_cards::richards_upper_option, 1},
      {"soil_erosion", &project_cards::soil_erosion, 1},
      {"x_freq", &project_cards::x_freq, -1},
      {"xwin_width", &project_cards::xwin_width, 1000},
      {"xwin_height", &project_cards::xwin_height, 660},
      {"tev_event_num", &project_cards::tev_event_num, -1},
      {"calib_comp_data", &project_cards::calib_comp_data, 2},
      {"calib_obj_func", &project_cards::calib_obj_func, 2},
      {"pipe_flow_given", &project_cards::pipe_flow_given, 0},
      {"xy_output_given", &project_cards::xy_output_given, 0},
      {"init_swe_kind", &project_cards::init_swe_kind, 0},
  };
  for (const int_default& d : ints) EXPECT_EQ(c.*d.field, d.expected) << d.name;
  EXPECT_STREQ(c.summary, "");
  EXPECT_EQ(c.nsm_soil_coeffs, nullptr);
  // Latitude and longitude become 0, replacing the constructor's 32 and -90.
  EXPECT_EQ(r.grid.latitude, 0.0);
  EXPECT_EQ(r.grid.longitude, 0.0);
  EXPECT_EQ(r.grid.rows, 0);
  EXPECT_EQ(r.grid.inf_scheme, 0);
  EXPECT_EQ(r.grid.chan_scheme, 0);
  EXPECT_EQ(r.grid.gw_fluxboundtable_given, 0);
  // The reset gives 0 where construction gave 1.
  EXPECT_EQ(r.rain.rain_interpolation, 0);
  EXPECT_EQ(r.rain.rain_intensity, 0.0);
}

TEST_F(ProjectFileRecords, OwnedObjectsAreReleased) {
  // A second read into the same records releases what the first one made (the sanitizer build
  // reports a leak otherwise).
  records r;
  // NO2_KM makes both the container and the coefficient array.
  read_cards("NUTRIENTS\nNO2_KM 1\n", r);
  ASSERT_NE(r.cards->nsm, nullptr);
  ASSERT_NE(r.cards->nsm_soil_coeffs, nullptr);
  read_cards("NUTRIENTS\nNO2_KOC 2\n", r);
  ASSERT_NE(r.cards->nsm, nullptr);
  // Slot 0, set by the first read's NO2_KM, is 0 again: the second read starts a new, zeroed
  // array, into which NO2_KOC writes slot 6.
  EXPECT_EQ(r.cards->nsm_soil_coeffs[0], 0.0);
  EXPECT_EQ(r.cards->nsm_soil_coeffs[6], 2.0);

  // Records destroyed before the run took the container over release it themselves.
  records stopped;
  // The container is made before CALIB_OBJ_FUNC stops the read, so it is still held by the card
  // record afterwards.
  read_cards("NUTRIENTS\nAQ_ENV env.txt\nCALIB_OBJ_FUNC none\n", stopped);
  EXPECT_EQ(run_error.error_code, err_calib_obj_func_invalid);
  ASSERT_NE(stopped.cards->nsm, nullptr);
  // Destroying the card record releases the container it holds.
  stopped.cards.reset();

  // Once the run has taken it over, the container outlives the records.
  run_error = error_state{};
  records handed;
  read_cards("NUTRIENTS\nAQ_ENV kept.txt\n", handed);
  // Taking the pointer and clearing the field must both happen before the record is destroyed, so
  // the record does not release what the unique_ptr now owns.
  std::unique_ptr<nsm_model> taken(handed.cards->nsm);
  handed.cards->nsm = nullptr;
  handed.cards.reset();
  // The container outlives the record and still holds what the read put there.
  EXPECT_STREQ(taken->aq_env_file, "kept.txt");
}

}  // namespace
