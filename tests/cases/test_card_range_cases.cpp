// Numeric project cards outside their ranges, choice cards naming no choice, an end before the
// start, a grid the mask does not declare: each stops the run at start-up, before any step,
// naming the file, the line, the card, what was written and what the card takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

using torva_test::command_result;
using torva_test::contains;
using torva_test::copy_small_case;
using torva_test::faulted;
using torva_test::occurrences;
using torva_test::read_file;
using torva_test::run_command;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

namespace {

struct refused_card {
  std::string card;     // the line added to the small project, after its own cards
  std::string message;  // expected on the console; "@" stands for "line <n> of ... small.prj: "
};

// The message with "@" replaced by the place of the added line.
std::string expected(const std::string& message, int line) {
  std::string text = message;
  const std::string place = "line " + std::to_string(line) + " of the project file small.prj: ";
  const std::size_t at = text.find('@');
  if (at != std::string::npos) text.replace(at, 1, place);
  return text;
}

// Adds `card` to the small project and runs it on one thread; the run must stop at start-up with
// the message, without a fault and without taking a step.
void expect_refused(const refused_card& rc) {
  SCOPED_TRACE(rc.card.substr(0, 60));
  temp_dir dir;
  copy_small_case(dir);
  const std::string project = read_file(dir.file("small.prj"));
  // The message names the last line added (a card may need another before it).
  const int line = static_cast<int>(std::count(project.begin(), project.end(), '\n') +
                                    std::count(rc.card.begin(), rc.card.end(), '\n')) +
                   1;
  write_file(dir.file("small.prj"), project + "NUM_THREADS 1\n" + rc.card + "\n");
  const command_result run = run_command(torva_exe(), {"small.prj"});
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(faulted(run)) << run.err;
  EXPECT_TRUE(contains(run.out, expected(rc.message, line + 1))) << run.out;
  EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
}

// Copies the input files of the case folder tests/cases/<folder> into `dir`.
void copy_case(const temp_dir& dir, const char* folder) {
  const std::string from = std::string(TORVA_SOURCE_DIR) + "/tests/cases/" + folder;
  for (const auto& entry : std::filesystem::directory_iterator(from))
    if (entry.is_regular_file() && entry.path().filename() != "case.txt")
      write_file(dir.file(entry.path().filename().string()), read_file(entry.path().string()));
}

}  // namespace

TEST(CardRangeCases, ANumericCardOutsideItsRangeStopsTheRunNamingTheLineCardAndRange) {
  const std::string slope = "; it takes a number above 0 and at most 1000.\n";
  const std::string courant = "; it takes a number above 0 and at most 1.\n";
  const refused_card cases[] = {
      {"OUTSLOPE nan", "Error: @OUTSLOPE \"nan\" is not a number" + slope},
      {"OUTSLOPE inf", "Error: @OUTSLOPE \"inf\" is not a number" + slope},
      {"OUTSLOPE 1e308", "Error: @OUTSLOPE 1e308 is outside its range" + slope},
      {"OUTSLOPE -0.002", "Error: @OUTSLOPE -0.002 is outside its range" + slope},
      {"OUTSLOPE 0", "Error: @OUTSLOPE 0 is outside its range" + slope},
      {"OUTSLOPE abc", "Error: @OUTSLOPE \"abc\" is not a number" + slope},
      {"MANNING_N 1e308", "Error: @MANNING_N 1e308 is outside its range" + courant},
      {"MAX_COURANT_NUMBER nan", "Error: @MAX_COURANT_NUMBER \"nan\" is not a number" + courant},
      // Below 0.00001 the cutoff takes 0.05 m3/s; a negative discharge is no cutoff.
      {"EVENT_MIN_Q -1",
       "Error: @EVENT_MIN_Q -1 is outside its range; it takes a number of at least 0 m3/s.\n"},
      {"MAX_COURANT_NUMBER inf", "Error: @MAX_COURANT_NUMBER \"inf\" is not a number" + courant},
      {"MAX_COURANT_NUMBER -inf", "Error: @MAX_COURANT_NUMBER \"-inf\" is not a number" + courant},
      {"MAX_COURANT_NUMBER 0", "Error: @MAX_COURANT_NUMBER 0 is outside its range" + courant},
      {"MAX_COURANT_NUMBER -0.2", "Error: @MAX_COURANT_NUMBER -0.2 is outside its range" + courant},
      {"MAX_COURANT_NUMBER -1", "Error: @MAX_COURANT_NUMBER -1 is outside its range" + courant},
      {"MAX_COURANT_NUMBER", "Error: @MAX_COURANT_NUMBER gives no value" + courant},
      {"MAX_COURANT_NUMBER abc", "Error: @MAX_COURANT_NUMBER \"abc\" is not a number" + courant},
      {"LATITUDE 200",
       "Error: @LATITUDE 200 is outside its range; it takes a number of at least -90 degrees and "
       "at most 90 degrees.\n"},
      {"LONGITUDE inf",
       "Error: @LONGITUDE \"inf\" is not a number; it takes a number of at least -360 degrees "
       "and at most 360 degrees.\n"},
      {"GMT 1e308",
       "Error: @GMT 1e308 is outside its range; it takes a number of at least -24 hours and at "
       "most 24 hours.\n"},
      {"GMT nan", "Error: @GMT \"nan\" is not a number"},
      {"SOIL_MOIST_DEPTH 0",
       "Error: @SOIL_MOIST_DEPTH 0 is outside its range; it takes a number above 0 m and at most "
       "100 m.\n"},
      {"SOIL_MOIST_DEPTH nan", "Error: @SOIL_MOIST_DEPTH \"nan\" is not a number"},
      {"TOP_LAYER_DEPTH -0.2", "Error: @TOP_LAYER_DEPTH -0.2 is outside its range"},
      {"GRIDSIZE inf",
       "Error: @GRIDSIZE \"inf\" is not a number; it takes a number of at least 0.001 m and at "
       "most 100000 m.\n"},
      {"GRIDSIZE 1e-300", "Error: @GRIDSIZE 1e-300 is outside its range"},
      {"RAIN_INTENSITY 1e308",
       "Error: @RAIN_INTENSITY 1e308 is outside its range; it takes a number above 0 mm/h and at "
       "most 5000 mm/h.\n"},
      // A choice card names one of its choices.
      {"OVERTYPE 9",
       "Error: @OVERTYPE 9 is outside its range; it takes the word explicit, ade or ade-pc, or a "
       "whole number from 1 to 3.\n"},
      {"OVERTYPE -1", "Error: @OVERTYPE -1 is outside its range"},
      {"OVERTYPE sideways", "Error: @OVERTYPE \"sideways\" is not one of its words"},
      {"MAP_TYPE 7",
       "Error: @MAP_TYPE 7 is outside its range; it takes a whole number from 0 to 4.\n"},
      {"MAP_TYPE -1", "Error: @MAP_TYPE -1 is outside its range"},
      // The water and sediment cards of the transport, judged as they are read whether or not
      // the process that uses them runs.
      {"WATER_TEMP -300",
       "Error: @WATER_TEMP -300 is outside its range; it takes a number of at least 0 degrees C "
       "and at most 50 degrees C.\n"},
      {"WATER_TEMP nan", "Error: @WATER_TEMP \"nan\" is not a number"},
      {"CHAN_PH 20",
       "Error: @CHAN_PH 20 is outside its range; it takes a number of at least 0 and at most "
       "14.\n"},
      {"CHAN_PH nan", "Error: @CHAN_PH \"nan\" is not a number"},
      {"MIXING_LAYER_DEPTH 1e308",
       "Error: @MIXING_LAYER_DEPTH 1e308 is outside its range; it takes a number above 0 m and at "
       "most 100 m.\n"},
      {"SED_POROSITY 1",
       "Error: @SED_POROSITY 1 is outside its range; it takes a number of at least 0 and below "
       "1.\n"},
      {"SAND_SIZE 1e308",
       "Error: @SAND_SIZE 1e308 is outside its range; it takes a number of at least 0 mm and at "
       "most 1000 mm.\n"},
      // A factor not above 0 takes the default 1 with a warning; an endless one is refused.
      {"KINETICS_TIMESTEP_FACTOR inf",
       "Error: @KINETICS_TIMESTEP_FACTOR \"inf\" is not a number; it takes a number above 0 and "
       "at most 1000000.\n"},
      {"KINETICS_TIMESTEP_FACTOR 1e308", "Error: @KINETICS_TIMESTEP_FACTOR 1e308 is outside"},
      // A value of 100 kB: longer than any value the reader holds, refused before its range.
      {"LATITUDE 4" + std::string(100000, '0'),
       "Error: @a value of LATITUDE is 100001 characters long; the reader holds at most 1023.\n"},
  };
  for (const refused_card& rc : cases) expect_refused(rc);
}

// Checks of two cards together name both and the project file.
TEST(CardRangeCases, AnEndBeforeTheStartAndATopLayerBelowTheSoilStopTheRun) {
  const refused_card cases[] = {
      {"END_TIME 2005 3 14 6 0",
       "Error: END_TIME 2005 3 14 6 0 in the project file small.prj lies before the start of "
       "the run, START_DATE 2005 3 14 and START_TIME 6 30.\n"},
      {"TOP_LAYER_DEPTH 5",
       "Error: TOP_LAYER_DEPTH 5 m in the project file small.prj is deeper than the soil "
       "moisture zone, SOIL_MOIST_DEPTH 0.4 m, that holds it.\n"},
  };
  for (const refused_card& rc : cases) expect_refused(rc);
}

// A grid far larger than the mask declares is refused from the mask's header, before the run
// sizes anything by it (50,000,000 rows of 12 columns would take gigabytes of index maps).
TEST(CardRangeCases, AGridTheMaskHeaderDoesNotDeclareStopsTheRunBeforeAnythingIsSized) {
  const refused_card cases[] = {
      {"ROWS 50000000",
       "Error: the project gives ROWS 50000000 and COLS 12, but the header of the watershed mask "
       "small_mask.asc declares 10 rows and 12 columns.\n"},
      {"COLS 2000000000",
       "Error: the project gives ROWS 10 and COLS 2000000000, but the header of the watershed "
       "mask small_mask.asc declares 10 rows and 12 columns.\n"},
  };
  for (const refused_card& rc : cases) expect_refused(rc);
}

// An index map whose cells name the rows of a table that gives each cell its parameters: a
// watershed cell of id 0 names no row, and the run stops at start-up naming the map, the cell
// and the id, for every kind of map. (A well or a wetland map marks only the cells that hold
// one: 0 is a cell without, read by their own tests.)
TEST(CardRangeCases, AWatershedCellOfId0InAnIndexMapOfParametersStopsTheRun) {
  struct zero_id_case {
    const char* kind;
    const char* folder;   // the case under tests/cases copied
    const char* project;  // its project file
    const char* map;      // the index map given a 0
    int line;             // its line replaced, the second row of the grid
    const char* row;      // the row written there
    std::string message;
    // For a scheme other than the case's own: the project from the line `scheme_from` on
    // becomes `scheme_to`, and the file `table` takes the text `table_text`.
    const char* scheme_from = nullptr;
    const char* scheme_to = nullptr;
    const char* table = nullptr;
    const char* table_text = nullptr;
  };
  // The Richards column's soil run by the layered soil: one soil type, 3, in the layer file.
  const char* richards_cards = "INF_RICHARDS\n";
  const char* layered_cards =
      "INF_LAYERED_SOIL\nSOIL_TYPE_MAP rc_soil.asc\nSOIL_LAYER_INPUT_FILE rc_table.txt\n";
  const char* layers =
      "1\n0\n3 loam\n"
      "2 0.3 10 0.45 0.25 0.10 0.05 0.15 10\n"
      "2 0.3 10 0.45 0.25 0.10 0.05 0.15 10\n"
      "2 0.3 10 0.45 0.25 0.10 0.05 0.15\n";
  const std::string begins = " begin at 1\n";
  const zero_id_case cases[] = {
      {"a land use of the nutrient tables", "nutrient_plane", "np.prj", "np_soil.idx", 8, "1 0 1 1",
       "Error: the watershed cell at row 2 column 2 of index map np_soil.idx has the id 0; the "
       "ids of table NSM_N in mapping table file np_tables.cmt" +
           begins},
      {"an erosion class of the soil", "sediment_plane", "sp.prj", "sp_soil.idx", 8, "1 1 0 1",
       "Error: the watershed cell at row 2 column 3 of index map sp_soil.idx has the id 0; the "
       "ids of table SOIL_EROSION_PROPS in mapping table file sp_tables.cmt" +
           begins},
      {"a constituent's soil", "contam_plane", "cp.prj", "cp_soil.idx", 8, "0 1 1 1",
       "Error: the watershed cell at row 2 column 1 of index map cp_soil.idx has the id 0; the "
       "ids of table CONTAMINANT_TRANSPORT (contaminant 1) in mapping table file cp_tables.cmt" +
           begins},
      {"an aquatic environment of the nutrients", "nutrient_plane", "np.prj", "np_env.idx", 8,
       "1 0 1 1",
       "Error: the overland aquatic environment map np_env.idx gives cell 6 the environment id "
       "0; the aquatic environment file np_env.txt has ids 1 to 1.\n"},
      {"a soil type of the Richards columns", "richards_column", "richards.prj", "rc_soil.asc", 8,
       "0 3",
       "Error: cell 3 has soil type 0, which the layered soil table rc_table.txt does not "
       "hold\n"},
      {"a soil type 0 of the layered soil", "richards_column", "richards.prj", "rc_soil.asc", 8,
       "0 3",
       "Error: the watershed cell at row 2 column 1 of soil map rc_soil.asc has the soil type 0, "
       "which the soil layer file rc_table.txt does not list\n",
       richards_cards, layered_cards, "rc_table.txt", layers},
      {"a soil type the layer file lacks", "richards_column", "richards.prj", "rc_soil.asc", 8,
       "3 5",
       "Error: the watershed cell at row 2 column 2 of soil map rc_soil.asc has the soil type 5, "
       "which the soil layer file rc_table.txt does not list\n",
       richards_cards, layered_cards, "rc_table.txt", layers},
  };
  for (const zero_id_case& c : cases) {
    SCOPED_TRACE(c.kind);
    temp_dir dir;
    copy_case(dir, c.folder);
    std::istringstream map(read_file(dir.file(c.map)));
    std::string text, line;
    for (int n = 1; std::getline(map, line); ++n) text += (n == c.line ? c.row : line) + "\n";
    ASSERT_NE(text, read_file(dir.file(c.map)));
    write_file(dir.file(c.map), text);
    std::string project = read_file(dir.file(c.project));
    if (c.scheme_from != nullptr) {
      const std::size_t at = project.find(c.scheme_from);
      ASSERT_NE(at, std::string::npos) << c.scheme_from;
      project = project.substr(0, at) + c.scheme_to;
      write_file(dir.file(c.table), c.table_text);
    }
    for (const int threads : torva_test::compared_thread_counts) {
      SCOPED_TRACE(threads);
      write_file(dir.file(c.project), project + "NUM_THREADS " + std::to_string(threads) + "\n");
      const command_result run = run_command(torva_exe(), {c.project});
      EXPECT_NE(run.status, 0) << run.out << run.err;
      EXPECT_FALSE(faulted(run)) << run.err;
      EXPECT_TRUE(contains(run.out, c.message)) << run.out;
      EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
    }
  }
}

// The layered soil run on a soil map takes its soil types' layers from the soil layer file: a
// map without that file's card, or with a card naming a file that does not open, stops the run
// at start-up, on the console and in the summary, instead of running on layers of no soil.
TEST(CardRangeCases, ALayeredSoilMapWithoutItsLayerFileStopsTheRun) {
  struct missing_layers {
    const char* what;
    std::string cards;  // the layered soil's cards, in place of the Richards column's own
    std::string message;
  };
  const std::string map = "INF_LAYERED_SOIL\nSOIL_TYPE_MAP rc_soil.asc\n";
  const missing_layers cases[] = {
      {"no SOIL_LAYER_INPUT_FILE card", map,
       "Error: the layered soil (INF_LAYERED_SOIL) takes its soil types from the soil map "
       "rc_soil.asc, but no soil layer file (SOIL_LAYER_INPUT_FILE) gives their layers.\n"},
      {"a SOIL_LAYER_INPUT_FILE that does not open", map + "SOIL_LAYER_INPUT_FILE no_layers.txt\n",
       "Error: Unable to open multi-layer soil table file.\n  (File: no_layers.txt)\n"},
  };
  for (const missing_layers& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    copy_case(dir, "richards_column");
    const std::string project = read_file(dir.file("richards.prj"));
    const std::size_t at = project.find("INF_RICHARDS\n");
    ASSERT_NE(at, std::string::npos);
    write_file(dir.file("richards.prj"), project.substr(0, at) + c.cards);
    const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
        "richards.prj", [&] { return read_file(dir.file("rc_summary.out")); }, 1);
    for (int k = 0; k < torva_test::compared_runs; ++k) {
      EXPECT_FALSE(faulted(runs.run[k])) << runs.run[k].err;
      EXPECT_EQ(occurrences(runs.run[k].out, c.message), 1) << runs.run[k].out;
      // Refused at start-up, the run writes no summary.
      EXPECT_FALSE(torva_test::file_exists(dir.file("rc_summary.out")));
      EXPECT_FALSE(contains(runs.run[k].out, "Running....")) << runs.run[k].out;
    }
  }
}

namespace {

// A project of an example folder (examples/<name>) or of a case folder (tests/cases/<name>),
// with cards added after its own (a later card takes the place of an earlier one), run on one
// thread: the exit status and the words the console must show.
struct project_edit_case {
  const char* folder;   // "examples/channel", "tests/cases/groundwater_strip", ...
  const char* project;  // the project file in it
  std::string cards;    // added after the project's own cards
  int status;
  std::vector<std::string> words;  // each must appear on the console
};

void expect_edit_outcome(const project_edit_case& c) {
  SCOPED_TRACE(std::string(c.folder) + ": " + c.cards.substr(0, 60));
  temp_dir dir;
  const std::string from = std::string(TORVA_SOURCE_DIR) + "/" + c.folder;
  for (const auto& entry : std::filesystem::directory_iterator(from))
    if (entry.is_regular_file())
      write_file(dir.file(entry.path().filename().string()), read_file(entry.path().string()));
  const std::string project = read_file(dir.file(c.project));
  write_file(dir.file(c.project), project + "NUM_THREADS 1\n" + c.cards);
  const command_result run = run_command(torva_exe(), {c.project});
  EXPECT_EQ(run.status, c.status) << run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000
                                                                          : 0);
  EXPECT_FALSE(faulted(run)) << run.err;
  for (const std::string& w : c.words) EXPECT_TRUE(contains(run.out, w)) << w << "\n" << run.out;
  if (c.status != 0) {
    EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  }
}

}  // namespace

// Number cards that name no time, interval, cell or depth a run can use, an end before the start
// of a run of gauged rain, and cards that need the mapping table given without it: each stops the
// run at start-up, naming the card and the value (or what it needs). Comment lines of any length
// are no values.
TEST(CardRangeCases, ClockOutletAndAquiferCardsAreRefusedNamingCardAndValue) {
  const char* small = "examples/small";
  const char* channel = "examples/channel";
  const char* strip = "tests/cases/groundwater_strip";
  const std::string interval = "; it takes a number above 0 minutes.\n";
  const std::string row = "; it takes a whole number from 1 to 2147483647.\n";
  const project_edit_case cases[] = {
      // A step that no scheme takes in one go: 3,000 years.
      {small,
       "small.prj",
       "TIMESTEP 94670000000\n",
       1,
       {"TIMESTEP 94670000000 is outside its range; it takes a number above 0.001 s and at most "
        "86400 s.\n"}},
      {small, "small.prj", "HYD_FREQ xyz\n", 1, {"HYD_FREQ \"xyz\" is not a number" + interval}},
      {small, "small.prj", "HYD_FREQ -2\n", 1, {"HYD_FREQ -2 is outside its range" + interval}},
      {small, "small.prj", "HYD_FREQ 0\n", 1, {"HYD_FREQ 0 is outside its range" + interval}},
      {small,
       "small.prj",
       "MAP_FREQ -30\n",
       1,
       {"MAP_FREQ -30 is outside its range; it takes a whole number from 1 to 2147483647 "
        "minutes.\n"}},
      {small,
       "small.prj",
       "TOP_LAYER_DEPTH NaN\n",
       1,
       {"TOP_LAYER_DEPTH \"NaN\" is not a number; it takes a number above 0 m and at most 100 "
        "m.\n"}},
      // With channels the outlet may lie outside the mask, but 0 and -3 name no row or column.
      {channel, "channel.prj", "OUTROW 0\n", 1, {"OUTROW 0 is outside its range" + row}},
      {channel, "channel.prj", "OUTCOL -3\n", 1, {"OUTCOL -3 is outside its range" + row}},
      // The end before the start: from the start cards with uniform rain, from the first
      // event of gauged rain, from the first weather record of a long-term run.
      {channel,
       "channel.prj",
       "END_TIME 2005 3 13 18 0\n",
       1,
       {"END_TIME 2005 3 13 18 0 in the project file channel.prj lies before the start of the "
        "run, START_DATE 2005 3 14 and START_TIME 6 30.\n"}},
      {"examples/watershed",
       "watershed.prj",
       "END_TIME 2004 12 31 23 0\n",
       1,
       {"END_TIME 2004 12 31 23 0 in the project file watershed.prj lies before the start of "
        "the run, 2005-03-14 06:30 (the first record of its precipitation or weather data).\n"}},
      {"examples/longterm",
       "longterm.prj",
       "END_TIME 2001 6 1 12 0\n",
       1,
       {"END_TIME 2001 6 1 12 0 in the project file longterm.prj lies before the start of the "
        "run, 2005-03-01 00:00 (the first record of its precipitation or weather data).\n"}},
      // Cards whose data only the mapping table holds.
      {strip,
       "groundwater.prj",
       "USE_WELLS\n",
       1,
       {"Error: USE_WELLS needs MAPPING_TABLE: the wells, their cells and pumping rates are read "
        "from the WELLS table of the mapping-table file.\n"}},
      {small,
       "small.prj",
       "INF_LAYERED_SOIL\n",
       1,
       {"Error: INF_LAYERED_SOIL needs SOIL_TYPE_MAP or MAPPING_TABLE"}},
      {small,
       "small.prj",
       "INF_RICHARDS\nRICHARDS_C_OPTION brooks\n",
       1,
       {"Error: INF_RICHARDS needs SOIL_LAYER_INPUT_FILE with SOIL_TYPE_MAP, or MAPPING_TABLE"}},
      // The table's own card without a file name: the reader's message, and what it lacks.
      {small,
       "small.prj",
       "MAPPING_TABLE\n",
       1,
       {"Unable to open Mapping Table file: \n",
        "The MAPPING_TABLE card of the project names no "
        "file.\n"}},
      // An aquifer conducting 1e300 cm/h would give heads that are no numbers in mid-run.
      {strip,
       "groundwater.prj",
       "GW_UNIF_HYCOND 1e300\n",
       1,
       {"GW_UNIF_HYCOND 1e300 is outside its range; it takes a number of at least 0 cm/h and at "
        "most 1000000 cm/h.\n"}},
      // The same cards within their ranges run to the end.
      {strip, "groundwater.prj", "GW_UNIF_HYCOND 500000\n", 0, {"Running...."}},
      {channel,
       "channel.prj",
       "OUTROW 10\nOUTCOL 6\nHYD_FREQ 2.5\nMAP_FREQ 30\n",
       0,
       {"outlet is in grid cell: "}},
      // Comments and skipped cards of any length hold no value.
      {small,
       "small.prj",
       "# " + std::string(3000, 'c') + "\nVRO " + std::string(1500, 'v') + "\n",
       0,
       {"Running...."}},
  };
  for (const project_edit_case& c : cases) expect_edit_outcome(c);
}

// One number reader for every card: a decimal number and nothing else. Hexadecimal, "inf",
// "nan" and a number with text after it are refused by decimal and whole-number cards alike,
// naming the line, the card and what was written; so are an option word not in its card's list,
// a file name whose double quote is never closed, a start card without its values and a thread
// count below 1.
TEST(CardRangeCases, NumbersAndWordsAreReadOneWayAndABadOneStopsTheRun) {
  const std::string intensity = "; it takes a number above 0 mm/h and at most 5000 mm/h.\n";
  const std::string limit = "; it takes a number above 0 m and at most 0.01 m.\n";
  const refused_card cases[] = {
      // Decimal cards given hexadecimal, words of the C library or trailing text.
      {"RAIN_INTENSITY 0x19", "Error: @RAIN_INTENSITY \"0x19\" is not a number" + intensity},
      {"RAIN_INTENSITY 25mm", "Error: @RAIN_INTENSITY \"25mm\" is not a number" + intensity},
      {"TIMESTEP 0xA",
       "Error: @TIMESTEP \"0xA\" is not a number; it takes a number above 0.001 s and at most "
       "86400 "
       "s.\n"},
      {"HYD_FREQ 0x1e",
       "Error: @HYD_FREQ \"0x1e\" is not a number; it takes a number above 0 minutes.\n"},
      {"OUTSLOPE 0x1p-8", "Error: @OUTSLOPE \"0x1p-8\" is not a number"},
      {"LATITUDE 0x28", "Error: @LATITUDE \"0x28\" is not a number"},
      {"GW_LSOR_CON 2.5e-4abc", "Error: @GW_LSOR_CON \"2.5e-4abc\" is not a number" + limit},
      {"GW_LSOR_CON infinity", "Error: @GW_LSOR_CON \"infinity\" is not a number" + limit},
      {"GW_LSOR_CON nan", "Error: @GW_LSOR_CON \"nan\" is not a number" + limit},
      {"K_RIVER 1e-3m",
       "Error: @K_RIVER \"1e-3m\" is not a number; it takes a number of at least 0 m/h and at "
       "most 1 m/h.\n"},
      // Decimal cards without a range, and the values echoed or kept by their own handlers.
      {"M_LAKE 0x20", "Error: @M_LAKE \"0x20\" is not a number.\n"},
      {"ALPHA 0x2", "Error: @ALPHA \"0x2\" is not a number.\n"},
      {"NO3_KOC 7.5e", "Error: @NO3_KOC \"7.5e\" is not a number.\n"},
      // No number at all, where the channel constituents' set-up once named it.
      {"CHAN_DISP_COEF nan", "Error: @CHAN_DISP_COEF \"nan\" is not a number.\n"},
      // Whole-number cards, read by the same reader.
      {"TOT_TIME 0x78",
       "Error: the TOT_TIME card needs a whole number, and \"0x78\" is not one.\n"},
      {"UNITS 1abc", "Error: the UNITS card needs a whole number, and \"1abc\" is not one.\n"},
      {"TEV_EVENT_NUM 2x",
       "Error: the TEV_EVENT_NUM card needs a whole number, and \"2x\" is not one.\n"},
      {"CHANNEL_DELTAT 0x3c",
       "Error: the CHANNEL_DELTAT card needs a whole number, and \"0x3c\" is not one.\n"},
      // Option words: each card's word is one of its own.
      {"RICHARDS_K_OPTION median",
       "Error: @RICHARDS_K_OPTION \"median\" is not one of its words; it takes arithmetic or "
       "geometric.\n"},
      {"RICHARDS_UPPER_OPTION flux",
       "Error: @RICHARDS_UPPER_OPTION \"flux\" is not one of its words; it takes green_ampt or "
       "average.\n"},
      {"RICHARDS_C_OPTION vangenuchten",
       "Error: @RICHARDS_C_OPTION \"vangenuchten\" is not one of its words; it takes brooks or "
       "havercamp.\n"},
      // A card without its word chooses nothing: it is refused, not taken for the default.
      {"RICHARDS_UPPER_OPTION",
       "Error: @RICHARDS_UPPER_OPTION gives no word; it takes green_ampt or average.\n"},
      {"RICHARDS_K_OPTION",
       "Error: @RICHARDS_K_OPTION gives no word; it takes arithmetic or "
       "geometric.\n"},
      {"RICHARDS_C_OPTION",
       "Error: @RICHARDS_C_OPTION gives no word; it takes brooks or havercamp.\n"},
      // A quoted file name that never closes would take the rest of the line as the name.
      {"ELEVATION \"small elev.asc",
       "Error: @the value of ELEVATION opens a double quote that the line does not close: "
       "\"small elev.asc\n"},
      {"SUMMARY \"runs/summary.out, 2",
       "Error: @the value of SUMMARY opens a double quote that the line does not close: "
       "\"runs/summary.out, 2\n"},
      // The start of the run's uniform rain.
      {"START_DATE",
       "Error: @START_DATE gives no value; it takes the year, month and day of the run's "
       "start.\n"},
      {"START_TIME",
       "Error: @START_TIME gives no value; it takes the hour and minute of the run's start.\n"},
      // A thread count below 1 is refused, not reported as an error of a run that goes on.
      {"NUM_THREADS 0", "Error: unable to set the thread level to 0.\n"},
      {"NUM_THREADS -4", "Error: unable to set the thread level to -4.\n"},
  };
  for (const refused_card& rc : cases) expect_refused(rc);
}

// A map value is a decimal number or a whole number as a whole: a NUL byte inside it, or a
// hexadecimal value, stops the run naming the map, the row, the column and the value as the file
// holds it (a byte that prints nothing shown by its octal escape).
TEST(CardRangeCases, AMapValueWithANulByteOrInHexadecimalStopsTheRun) {
  struct map_case {
    const char* map;
    int line;           // the line of the map changed
    std::string value;  // replaces the first occurrence of `was` on that line
    const char* was;
    std::string message;
    const char* folder = nullptr;  // a case folder under tests/cases; the small case when null
    const char* project = "small.prj";
  };
  const map_case cases[] = {
      {"small_elev.asc", 9, std::string("104\0.6", 6), "104.60",
       "Error: bad value \"104\\000.6\" in map small_elev.asc at row 3 column 5\n"},
      {"small_elev.asc", 10, std::string("\0", 1) + "105.2", "105.20",
       "Error: bad value \"\\000105.2\" in map small_elev.asc at row 4 column 2\n"},
      {"small_elev.asc", 12, "0x68", "104.00",
       "Error: bad value \"0x68\" in map small_elev.asc at row 6 column 2\n"},
      {"small_moisture.asc", 8, "inf", "0.35",
       "Error: bad value \"inf\" in map small_moisture.asc at row 2 column 1\n"},
      // A map of whole numbers: the mask and an index map of the mapping tables.
      {"small_mask.asc", 9, std::string("1\0", 2), "1",
       "Error: bad value \"1\\000\" in map small_mask.asc at row 3 column 1\n"},
      {"np_soil.idx", 8, std::string("1\0", 2) + "2", "1",
       "Error: \"1\\0002\" at row 2 column 1 of index map np_soil.idx is not an id\n",
       "nutrient_plane", "np.prj"},
      {"np_soil.idx", 9, "0x1", "1",
       "Error: \"0x1\" at row 3 column 1 of index map np_soil.idx is not an id\n", "nutrient_plane",
       "np.prj"},
  };
  for (const map_case& c : cases) {
    SCOPED_TRACE(c.map + std::string(" line ") + std::to_string(c.line));
    temp_dir dir;
    if (c.folder == nullptr)
      copy_small_case(dir);
    else
      copy_case(dir, c.folder);
    std::istringstream map(read_file(dir.file(c.map)));
    std::string text, line;
    for (int n = 1; std::getline(map, line); ++n) {
      if (n == c.line) {
        const std::size_t at = line.find(c.was);
        ASSERT_NE(at, std::string::npos) << line;
        line.replace(at, std::strlen(c.was), c.value);
      }
      text += line + "\n";
    }
    write_file(dir.file(c.map), text);
    const std::string project = read_file(dir.file(c.project));
    write_file(dir.file(c.project), project + "NUM_THREADS 1\n");
    const command_result run = run_command(torva_exe(), {c.project});
    EXPECT_NE(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(faulted(run)) << run.err;
    EXPECT_TRUE(contains(run.out, c.message)) << run.out;
    EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  }
}

// Values no watershed holds, given to cards and to the channel and pipe-network files: each
// stops the run at start-up naming the card or file, the line and the value, where they once ran
// on (made snow of 1e300 m, a nutrient load of 1e300 g/m3, a ground of 1e300 m).
TEST(CardRangeCases, ValuesNoWatershedHoldsAreRefusedAtStartUp) {
  const refused_card cards[] = {
      {"INIT_SWE_DEPTH -0.25",
       "Error: @INIT_SWE_DEPTH -0.25 is outside its range; it takes a number of at least 0 m and "
       "at most 100 m.\n"},
      {"INIT_SWE_DEPTH 4e250", "Error: @INIT_SWE_DEPTH 4e250 is outside its range"},
      {"NUTRIENTS\nOV_INIT_NO3 2e280",
       "Error: @OV_INIT_NO3 2e280 is outside its range; it takes a number of at least 0 g/m3 and "
       "at most 1000000 g/m3.\n"},
      {"NUTRIENTS\nST_INIT_NH4 -4", "Error: @ST_INIT_NH4 -4 is outside its range"},
      {"OV_UPTAKE_RATE 5e250",
       "Error: @OV_UPTAKE_RATE 5e250 is outside its range; it takes a number of at least 0 1/day "
       "and at most 86400 1/day.\n"},
      {"INIT_ELEV_HEAD 3e200",
       "Error: @INIT_ELEV_HEAD 3e200 is outside its range; it takes a number of at least -1000 m "
       "and at most 10000 m.\n"},
      {"INIT_ELEV_HEAD -20000", "Error: @INIT_ELEV_HEAD -20000 is outside its range"},
      {"GW_LSOR_CON 7e240",
       "Error: @GW_LSOR_CON 7e240 is outside its range; it takes a number above 0 m and at most "
       "0.01 m.\n"},
      // A limit of a decimetre stops the solver before the heads settle (its books 5.8 % off).
      {"GW_LSOR_CON 0.1", "Error: @GW_LSOR_CON 0.1 is outside its range"},
  };
  for (const refused_card& rc : cards) expect_refused(rc);

  // The files: one value of a copied case changed in place.
  struct file_case {
    const char* folder;   // under the source tree
    const char* project;  // its project file
    const char* file;     // the file changed
    const char* was;      // its text replaced (the first occurrence)
    const char* value;
    std::string message;
  };
  const file_case files[] = {
      {"tests/cases/pipe_network", "pn.prj", "pn_pipes.slk", "NODE 2 12.8 9.8", "NODE 2 6e250 9.8",
       "Error: in the superlink network file pn_pipes.slk, line 11: the NODE record gives the "
       "ground elevation 6e+250 m; an elevation lies between -1000 and 10000 m.\n"},
      {"tests/cases/pipe_network", "pn.prj", "pn_pipes.slk", "SJUNC 2 12.4 9.4",
       "SJUNC 2 12.4 -5000",
       "Error: in the superlink network file pn_pipes.slk, line 7: the SJUNC record gives the "
       "bottom elevation -5000 m; an elevation lies between -1000 and 10000 m.\n"},
      {"examples/channel", "channel.prj", "channel.chn", "SIDE_SLOPE 1.5", "SIDE_SLOPE 8e250",
       "Error: the SIDE_SLOPE card on line 25 of the channel input file channel.chn gives "
       "8e+250, outside the range of the channel side slope (horizontal per vertical), 0 to "
       "10000.\n"},
  };
  for (const file_case& c : files) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.value);
    temp_dir dir;
    const std::string from = std::string(TORVA_SOURCE_DIR) + "/" + c.folder;
    for (const auto& entry : std::filesystem::directory_iterator(from))
      if (entry.is_regular_file())
        write_file(dir.file(entry.path().filename().string()), read_file(entry.path().string()));
    std::string text = read_file(dir.file(c.file));
    const std::size_t at = text.find(c.was);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, std::strlen(c.was), c.value);
    write_file(dir.file(c.file), text);
    write_file(dir.file(c.project), read_file(dir.file(c.project)) + "NUM_THREADS 1\n");
    const command_result run = run_command(torva_exe(), {c.project});
    EXPECT_NE(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(faulted(run)) << run.err;
    EXPECT_TRUE(contains(run.out, c.message)) << run.out;
    EXPECT_FALSE(contains(run.out, "Running....")) << run.out;
  }
}

// A card given twice with two values: the later holds, as stored projects expect, and a warning
// names the card, both values and both lines. The run with the card given twice is the run with
// the later value given once; a card repeated with the same value warns of nothing.
TEST(CardRangeCases, ACardGivenTwiceWithTwoValuesWarnsAndTheLaterHolds) {
  temp_dir dir;
  copy_small_case(dir);
  const std::string project = read_file(dir.file("small.prj"));
  const int lines = static_cast<int>(std::count(project.begin(), project.end(), '\n'));
  const std::string added = "NUM_THREADS 1\nRAIN_INTENSITY  40\nRAIN_DURATION 30\n";
  write_file(dir.file("small.prj"), project + added);
  const command_result twice = run_command(torva_exe(), {"small.prj"});
  ASSERT_EQ(twice.status, 0) << twice.out << twice.err;
  const std::string warning =
      "Warning: the project file small.prj gives RAIN_INTENSITY twice: \"25.0\" on line 27 and "
      "\"40\" on line " +
      std::to_string(lines + 2) + "; the value of line " + std::to_string(lines + 2) + " holds.\n";
  EXPECT_EQ(occurrences(twice.out, warning), 1) << twice.out;
  EXPECT_FALSE(contains(twice.out, "gives RAIN_DURATION twice")) << twice.out;
  const std::string outlet_twice = read_file(dir.file("small_outlet.out"));

  std::string once = project;
  const std::size_t at = once.find("RAIN_INTENSITY     25.0");
  ASSERT_NE(at, std::string::npos);
  once.replace(at, std::strlen("RAIN_INTENSITY     25.0"), "RAIN_INTENSITY 40");
  write_file(dir.file("small.prj"), once + "NUM_THREADS 1\n");
  const command_result single = run_command(torva_exe(), {"small.prj"});
  ASSERT_EQ(single.status, 0) << single.out << single.err;
  EXPECT_FALSE(contains(single.out, "twice")) << single.out;
  EXPECT_EQ(read_file(dir.file("small_outlet.out")), outlet_twice);
  EXPECT_NE(
      read_file(dir.file("small_outlet.out")),
      read_file(std::string(TORVA_SOURCE_DIR) + "/tests/cases/small/expected/small_outlet.out"));
}
