// The input file reference (docs/INPUTS.md) is run: every example it holds is taken out of the
// document into a folder of its own and run by the torva executable, so that a format the
// document gives and the readers take cannot drift apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/doc_examples.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using torva_test::command_result;
using torva_test::contains;
using torva_test::faulted;
using torva_test::run_command;
using torva_test::temp_dir;
using torva_test::torva_exe;
using torva_test::write_file;

using torva_test::doc_example;
using torva_test::doc_figure;
using torva_test::examples_of;

namespace {

// Runs one example in a fresh folder: the arguments are the words of its file "command", else
// its one project file. Returns what is wrong with the run, "" when it ran to a normal end and
// printed every expected text.
std::string run_example(const std::string& name, const doc_example& example) {
  temp_dir dir;
  std::vector<std::string> args;
  for (const auto& [file, content] : example.files) {
    const fs::path path = fs::path(dir.path()) / file;
    fs::create_directories(path.parent_path());
    write_file(path.string(), content);
    if (file == "command") {
      std::istringstream words(content);
      for (std::string w; words >> w;) args.push_back(w);
    }
  }
  if (args.empty())
    for (const auto& [file, content] : example.files)
      if (file.size() > 4 && file.compare(file.size() - 4, 4, ".prj") == 0) args.push_back(file);
  if (args.size() != 1 && example.files.count("command") == 0)
    return name + ": no single project file to run\n";
  const command_result run = run_command(torva_exe(), args);
  std::ostringstream faults;
  if (run.status != 0 || faulted(run))
    faults << name << ": exit status " << run.status << "\n" << run.out << run.err;
  for (const std::string& want : example.expected)
    if (!contains(run.out, want)) faults << name << ": the run does not print \"" << want << "\"\n";
  if (example.figures.empty()) faults << name << ": no figure of the run is given\n";
  for (const doc_figure& f : example.figures) {
    const std::string path = (fs::path(dir.path()) / f.file).string();
    if (f.file.empty() || !fs::is_regular_file(path)) {
      faults << name << ": the figure line \"" << f.label << "\" names no file of the run\n";
      continue;
    }
    const std::string text = torva_test::read_file(path);
    const std::size_t at = text.find(f.label);
    if (at == std::string::npos) {
      faults << name << ": " << f.file << " holds no \"" << f.label << "\"\n";
      continue;
    }
    // The first number after the label on its line (a row of dots before it is passed over).
    const char* p = text.c_str() + at + f.label.size();
    bool found = false;
    double got = 0.0;
    for (; !found && *p != '\0' && *p != '\n'; ++p) {
      if (std::strchr("-+.0123456789", *p) == nullptr) continue;
      char* end = nullptr;
      got = std::strtod(p, &end);
      found = end != p;
    }
    if (!found || std::fabs(got - f.value) > f.tolerance * (1.0 + 1e-9))
      faults << name << ": " << f.file << " gives "
             << (found ? std::to_string(got) : std::string("no number")) << " after \"" << f.label
             << "\", not " << f.value << "\n";
  }
  return faults.str();
}

std::string read_doc(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string inputs_doc = std::string(TORVA_SOURCE_DIR) + "/docs/INPUTS.md";
const std::string cards_doc = std::string(TORVA_SOURCE_DIR) + "/docs/CARDS.md";

// The file cards of the card reference `cards` whose rows say the run reads a file of a format
// of its own: "file name, read" in the arguments, and a description that is neither a grid map
// (the input reference's "Grid maps" gives them all) nor a card without effect or not built.
std::vector<std::string> read_file_cards(const std::string& cards) {
  std::vector<std::string> out;
  std::istringstream in(cards);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> cells = torva_test::markdown_table_cells(line);
    if (cells.size() < 4 || cells[0].size() < 3 || cells[0].front() != '`') continue;
    if (cells[1].find("file name, read") == std::string::npos) continue;
    if (cells[3].find("grid map") != std::string::npos ||
        cells[3].find("recognised, no effect") != std::string::npos ||
        cells[3].find("not built") != std::string::npos)
      continue;
    out.push_back(cells[0].substr(1, cells[0].size() - 2));
  }
  return out;
}

// Every card of `cards` that no section of the input reference `inputs` names in backticks in its
// prose (the sections after the first, which tells how to read the reference), one a line.
std::string cards_without_a_section(const std::vector<std::string>& cards,
                                    const std::string& inputs) {
  std::string prose;
  std::istringstream in(inputs);
  int sections = 0;
  bool code = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("```", 0) == 0) {
      code = !code;
      continue;
    }
    if (line.rfind("## ", 0) == 0) ++sections;
    if (!code && sections > 1) prose += line + "\n";
  }
  std::string missing;
  for (const std::string& card : cards)
    if (prose.find("`" + card + "`") == std::string::npos) missing += card + "\n";
  return missing;
}

}  // namespace

// Every example of the input file reference runs to a normal end and prints what its section says
// the run shows of the file (a line naming it as read, a value echoed).
TEST(DocsExamples, EveryExampleOfTheInputReferenceRuns) {
  const std::string text = read_doc(inputs_doc);
  const std::map<std::string, doc_example> examples = examples_of(text);
  ASSERT_GE(examples.size(), 12u) << "the examples of docs/INPUTS.md";
  for (const auto& [name, example] : examples) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run_example(name, example), "");
  }
}

// Every section of the reference that gives a file's format ("## " headings, but the first, which
// tells how to read the document) holds an example of it.
TEST(DocsExamples, EverySectionOfTheInputReferenceHoldsAnExample) {
  const std::string text = read_doc(inputs_doc);
  std::istringstream in(text);
  std::string line, section, missing;
  bool has_example = true;
  int sections = 0;
  auto close = [&] {
    if (!section.empty() && sections > 1 && !has_example) missing += section + "\n";
  };
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      close();
      section = line;
      has_example = false;
      ++sections;
    } else if (line.rfind("```example ", 0) == 0) {
      has_example = true;
    }
  }
  close();
  EXPECT_GE(sections, 12);
  EXPECT_EQ(missing, "");
}

// The runner finds an example that does not run and one that does not print what it promises,
// and takes the grid example's files into the other examples.
TEST(DocsExamples, TheRunnerFindsAnExampleThatFailsOrPrintsLessThanItSays) {
  const std::string grid_files = "```example grid/mask.asc\n" + torva_test::grid_header(1, 1) +
                                 "1\n```\n" + "```example grid/elev.asc\n" +
                                 torva_test::grid_header(1, 1) + "10\n```\n";
  const std::string project =
      "TORVAPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY s.out\n"
      "OUTLET_HYDRO o.out\nROWS 1\nCOLS 1\nGRIDSIZE 30\nSTART_DATE 2020 6 1\nSTART_TIME 12 0\n"
      "TIMESTEP 10\nTOT_TIME 5\nHYD_FREQ 5\nMAP_FREQ 5\nOUTROW 1\nOUTCOL 1\nOUTSLOPE 0.01\n"
      "MANNING_N 0.05\nOVERTYPE explicit\nPRECIP_UNIF\nRAIN_INTENSITY 10\nRAIN_DURATION 5\n";
  // 10 mm/h for 5 minutes on one cell of 30 m: 0.01 / 12 * 900 = 0.75 m3.
  const std::string doc = grid_files + "```example grid/grid.prj\n" + project + "```\n" +
                          "```expect grid\nreading elevation map from file: elev.asc\n```\n" +
                          "```figure grid\ns.out | Total amount of precip= | 0.75\n```\n" +
                          "```example wrong/w.prj\n" + project + "```\n" +
                          "```figure wrong\ns.out | Total amount of precip= | 0.80\n"
                          "s.out | no such label | 1\nno figure at all\n```\n" +
                          // The elevation map of two rows where the grid has one.
                          "```example rows/elev.asc\n" + torva_test::grid_header(2, 1) +
                          "10\n10\n```\n" + "```example rows/r.prj\n" + project + "```\n" +
                          "```example quiet/q.prj\n" + project + "```\n" +
                          "```expect quiet\nreading soil map from file: soil.asc\n```\n";
  const std::map<std::string, doc_example> examples = examples_of(doc);
  ASSERT_EQ(examples.size(), 4u);
  EXPECT_EQ(examples.at("rows").files.count("mask.asc"), 1u);
  EXPECT_EQ(examples.at("rows").files.count("grid.prj"), 0u);
  // The channel example's files go where they are named, and nowhere else.
  const std::map<std::string, doc_example> channel = examples_of(
      "```example channel/c.chn\nTORVA_CHAN\n```\n```example channel/c.prj\nX\n```\n"
      "```example point/p.prj\nCHANNEL_INPUT c.chn\n```\n```example plain/q.prj\nX\n```\n");
  EXPECT_EQ(channel.at("point").files.count("c.chn"), 1u);
  EXPECT_EQ(channel.at("point").files.count("c.prj"), 0u);
  EXPECT_EQ(channel.at("plain").files.count("c.chn"), 0u);
  EXPECT_EQ(run_example("grid", examples.at("grid")), "");
  // A figure the run does not produce, a label the file does not hold, a line that names no
  // file, and an example with no figure are each reported.
  const std::string wrong = run_example("wrong", examples.at("wrong"));
  EXPECT_TRUE(contains(wrong,
                       "wrong: s.out gives 0.750000 after \"Total amount of precip=\", "
                       "not 0.8\n"))
      << wrong;
  EXPECT_TRUE(contains(wrong, "wrong: s.out holds no \"no such label\"\n")) << wrong;
  EXPECT_TRUE(contains(wrong, "wrong: the figure line \"no figure at all\" names no file"))
      << wrong;
  EXPECT_TRUE(contains(run_example("rows", examples.at("rows")), "rows: no figure of the run"));
  EXPECT_NE(run_example("rows", examples.at("rows")).find("rows: exit status 1"),
            std::string::npos);
  EXPECT_NE(run_example("quiet", examples.at("quiet"))
                .find("quiet: the run does not print \"reading soil map from file: soil.asc\""),
            std::string::npos);
}

// Every file card whose row in the card reference says the run reads a file of its own format
// is named by a section of the input reference, so that no input's format lives only in the card
// notes; and the check finds a card whose section is missing.
TEST(DocsExamples, EveryInputFileOfTheCardReferenceHasASection) {
  const std::vector<std::string> cards = read_file_cards(read_doc(cards_doc));
  ASSERT_GE(cards.size(), 40u) << "the read file cards of docs/CARDS.md";
  for (const char* card : {"CHANNEL_INPUT", "CHAN_POINT_INPUT", "LAKE_PUMP", "SACRAMENTO",
                           "XYBDYINPUT_OVDEP", "HMET_SAMSON", "HMET_SURFAWAYS"})
    EXPECT_NE(std::find(cards.begin(), cards.end(), card), cards.end()) << card;
  // Grid maps and cards without effect are not asked for.
  for (const char* card : {"ELEVATION", "CONDUCTIVITY", "LINKS"})
    EXPECT_EQ(std::find(cards.begin(), cards.end(), card), cards.end()) << card;
  const std::string inputs = read_doc(inputs_doc);
  EXPECT_EQ(cards_without_a_section(cards, inputs), "");

  const std::string planted =
      "# Input files\n## How to read this reference\n`LAKE_PUMP` is told below.\n"
      "## Channel file\n`CHANNEL_INPUT` names it.\n```example c/c.prj\nLAKE_PUMP p.txt\n```\n";
  EXPECT_EQ(cards_without_a_section({"CHANNEL_INPUT", "LAKE_PUMP"}, planted), "LAKE_PUMP\n");
  EXPECT_EQ(read_file_cards("| `A_FILE` | file name, read | none | a file of its own |  |\n"
                            "| `A_MAP` | file name, read | none | grid map of a value |  |\n"
                            "| `AN_OUTPUT` | file name, written | none | an output |  |\n"),
            std::vector<std::string>{"A_FILE"});
}
