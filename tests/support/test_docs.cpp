// The documents a newcomer reads are checked against the tree on every build of the tests: every
// file or folder they name exists, every card the project reader accepts is in the card
// reference, and no sentence is too long to read in one go.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/input_ranges.h"
#include "input/output_paths.h"
#include "input/project_cards.h"
#include "input/project_file.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path source_root() {
  return fs::path(TORVA_SOURCE_DIR);
}

// The documents: README.md, every docs/*.md and bench/README.md (paths relative to the root).
std::vector<std::string> documents() {
  std::vector<std::string> docs = {"README.md", "bench/README.md"};
  for (const fs::directory_entry& e : fs::directory_iterator(source_root() / "docs"))
    if (e.is_regular_file() && e.path().extension() == ".md")
      docs.push_back(fs::relative(e.path(), source_root()).generic_string());
  return docs;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of a document outside its fenced code blocks, numbered from 1.
std::vector<std::pair<int, std::string>> prose_lines(const std::string& text) {
  std::vector<std::pair<int, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  bool in_code = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos && line.compare(first, 3, "```") == 0) {
      in_code = !in_code;
      continue;
    }
    if (!in_code) lines.emplace_back(number, line);
  }
  return lines;
}

// A name with a wildcard or a placeholder stands for many files, not one.
bool is_pattern(const std::string& name) {
  return name.find_first_of("*<>{}$") != std::string::npos ||
         name.find("...") != std::string::npos || name.find("NNNN") != std::string::npos;
}

// Every relative link and every backticked repository path of the prose lines of `doc` that
// names nothing in the tree, one per line of the result.
std::string missing_names(const std::string& doc, const std::string& text) {
  const std::regex link(R"re(\]\(([^)\s]+)\))re");
  const std::regex path(R"re(`((?:examples|src|tests|bench|docs|\.ci)/[^`\s]*)`)re");
  const fs::path doc_folder = (source_root() / doc).parent_path();
  std::ostringstream faults;
  for (const auto& [number, line] : prose_lines(text)) {
    for (std::sregex_iterator m(line.begin(), line.end(), link), end; m != end; ++m) {
      std::string target = (*m)[1];
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      target = target.substr(0, target.find('#'));
      if (target.empty() || is_pattern(target)) continue;
      if (!fs::exists(doc_folder / target))
        faults << doc << ":" << number << ": link to " << target << "\n";
    }
    for (std::sregex_iterator m(line.begin(), line.end(), path), end; m != end; ++m) {
      const std::string name = (*m)[1];
      if (is_pattern(name)) continue;
      if (!fs::exists(source_root() / name))
        faults << doc << ":" << number << ": path " << name << "\n";
    }
  }
  return faults.str();
}

// The sentences of the prose lines: a blank line, a heading, a list item and a table row each
// end the sentence before them; table rows are not sentences; within a paragraph a sentence ends
// at '.', '?' or '!' followed by a blank.
std::vector<std::pair<int, std::string>> sentences(const std::string& text) {
  std::vector<std::pair<int, std::string>> out;
  std::string current;
  int start = 0;
  auto close = [&] {
    if (current.find_first_not_of(' ') != std::string::npos) out.emplace_back(start, current);
    current.clear();
  };
  const std::regex item(R"re(^\s*(?:[-*+]|\d+[.)])\s)re");
  for (const auto& [number, line] : prose_lines(text)) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '|') {
      close();
      continue;
    }
    if (line[first] == '#' || std::regex_search(line, item)) close();
    for (size_t i = 0; i < line.size(); ++i) {
      if (current.empty()) start = number;
      current += line[i];
      const bool stop = line[i] == '.' || line[i] == '?' || line[i] == '!';
      if (stop && (i + 1 == line.size() || line[i + 1] == ' ')) close();
    }
    current += ' ';
    if (line[first] == '#') close();
  }
  close();
  return out;
}

int word_count(const std::string& sentence) {
  std::istringstream in(sentence);
  std::string word;
  int n = 0;
  while (in >> word) ++n;
  return n;
}

constexpr int kMostWords = 60;

// The texts in parentheses of a cell.
std::vector<std::string> in_parentheses(const std::string& cell) {
  std::vector<std::string> out;
  const std::regex group(R"re(\(([^()]*)\))re");
  for (std::sregex_iterator m(cell.begin(), cell.end(), group), end; m != end; ++m)
    out.push_back((*m)[1]);
  return out;
}

// Every unit a card may be given in: the readers' own and the spellings a writer might use for
// another, so that a wrong unit is read as a unit, not as a remark.
std::vector<std::string> unit_words() {
  std::vector<std::string> words = {
      "m/s",   "m/h",     "cm/h",  "mm/h", "cm/s",    "1/s",       "1/h",
      "1/day", "per day", "per s", "s",    "minutes", "min",       "hours",
      "days",  "m",       "cm",    "mm",   "g",       "kg",        "g/m3",
      "mg/l",  "mg/kg",   "m2/s",  "m3/s", "degrees", "degrees C", "degrees Celsius"};
  for (const card_entry& e : project_card_table()) {
    const std::string u = card_unit(e.keyword);
    if (!u.empty() && std::find(words.begin(), words.end(), u) == words.end()) words.push_back(u);
  }
  return words;
}

// The unit a card reference row states in its arguments column: the text in parentheses when it
// is a unit word, after "map in " for a grid map; "" when it states none.
std::string stated_unit(const std::string& arguments, const std::vector<std::string>& units) {
  for (std::string text : in_parentheses(arguments)) {
    if (text.rfind("map in ", 0) == 0) text.erase(0, 7);
    if (std::find(units.begin(), units.end(), text) != units.end()) return text;
  }
  return "";
}

// Every row of the card tables of `text` whose unit is not the unit the card's reader takes:
// the arguments column must state it ("number (cm/h)", "file name (map in cm/h)") and no unit
// in parentheses elsewhere in the row may differ from it. One line per fault.
std::string unit_faults(const std::string& text) {
  std::set<std::string> known;
  for (const card_entry& e : project_card_table()) known.insert(e.keyword);
  const std::vector<std::string> units = unit_words();
  std::ostringstream faults;
  for (const auto& [number, line] : prose_lines(text)) {
    const std::vector<std::string> cells = torva_test::markdown_table_cells(line);
    if (cells.size() < 4 || cells[0].size() < 3 || cells[0].front() != '`') continue;
    std::string card = cells[0].substr(1, cells[0].size() - 2);
    for (char& c : card) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (known.count(card) == 0) continue;
    const std::string unit = card_unit(card);
    const std::string stated = stated_unit(cells[1], units);
    if (stated != unit)
      faults << number << ": " << cells[0] << " states \"" << stated << "\", its reader takes \""
             << unit << "\"\n";
    for (std::size_t k = 2; k < cells.size(); ++k)
      for (const std::string& t : in_parentheses(cells[k]))
        if (std::find(units.begin(), units.end(), t) != units.end() && t != unit)
          faults << number << ": " << cells[0] << " speaks of (" << t << "), its reader takes \""
                 << unit << "\"\n";
  }
  return faults.str();
}

// True when `keyword` (lower case) is a card of the project reader.
bool known_card(const std::string& keyword) {
  for (const card_entry& e : project_card_table())
    if (keyword == e.keyword) return true;
  return false;
}

// Every row of the card tables of `text` that names a file card and does not say in its
// arguments column whether the run reads the file or writes it ("file name, read", "file name,
// written") as the code opens it (card_file_mode), and every file card of the project reader
// without a row, and every row that says so of a card that names no file. A row marked
// "recognised, no effect" names a file the run never opens. One line
// per fault.
std::string file_mode_faults(const std::string& text) {
  std::ostringstream faults;
  std::set<std::string> rows;
  const std::regex said(R"re(\bfile name, (read|written)\b)re");
  for (const auto& [number, line] : prose_lines(text)) {
    const std::vector<std::string> cells = torva_test::markdown_table_cells(line);
    if (cells.size() < 4 || cells[0].size() < 3 || cells[0].front() != '`') continue;
    std::string card = cells[0].substr(1, cells[0].size() - 2);
    for (char& c : card) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char mode = card_file_mode(card);
    std::smatch m;
    const std::string stated = std::regex_search(cells[1], m, said) ? m[1].str() : "";
    if (mode == 0) {
      // A card that names no file of the run (a series, a folder) is neither read nor written.
      if (!stated.empty() && known_card(card))
        faults << number << ": " << cells[0] << " says \"" << stated << "\", it names no file\n";
      continue;
    }
    rows.insert(card);
    if (cells[3].find("recognised, no effect") != std::string::npos) continue;
    const std::string code = mode == 'w' ? "written" : "read";
    if (stated != code)
      faults << number << ": " << cells[0] << " says \"" << stated << "\", the run opens its file "
             << (mode == 'w' ? "to write" : "to read") << "\n";
  }
  for (const card_entry& e : project_card_table())
    if (card_file_mode(e.keyword) != 0 && rows.count(e.keyword) == 0)
      faults << "no row: " << e.keyword << "\n";
  return faults.str();
}

// The (card, mode) pairs of the files the sources open by a card's name: every call of
// file_handle_open or of a reader's open_file on a name field that bears the card's keyword
// (names.pipe_tile, c.r7_input, ...) with its mode "r" or "w".
std::vector<std::pair<std::string, char>> opened_card_files() {
  std::vector<std::pair<std::string, char>> opened;
  const std::regex call(
      R"re(\b(?:file_handle_open|open_file)\(\s*[\w.\[\]>-]+,\s*(?:\w+(?:\.|->))+(\w+),\s*"([rw]))re");
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(source_root() / "src")) {
    if (!e.is_regular_file() || e.path().extension() != ".cpp") continue;
    const std::string source = read_text(e.path());
    for (std::sregex_iterator m(source.begin(), source.end(), call), end; m != end; ++m)
      opened.emplace_back((*m)[1], (*m)[2].str()[0]);
  }
  return opened;
}
// Every row of the card tables of `text` whose arguments column states a bound (a number) that
// is not a bound of the range the card's reader takes: "number (s), above 0 and at most 86400"
// must name the reader's own 0 and 86400. The units in parentheses are no bounds. One line per
// fault.
std::string range_faults(const std::string& text) {
  const std::vector<std::string> units = unit_words();
  const std::regex number(R"re(-?[0-9]+(\.[0-9]+)?(e[+-]?[0-9]+)?)re");
  std::ostringstream faults;
  for (const auto& [line_number, line] : prose_lines(text)) {
    const std::vector<std::string> cells = torva_test::markdown_table_cells(line);
    if (cells.size() < 4 || cells[0].size() < 3 || cells[0].front() != '`') continue;
    std::string card = cells[0].substr(1, cells[0].size() - 2);
    for (char& c : card) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const card_range* range = numeric_card_range(card);
    if (range == nullptr) continue;
    std::string arguments = cells[1];
    for (const std::string& group : in_parentheses(cells[1])) {
      std::string unit = group.rfind("map in ", 0) == 0 ? group.substr(7) : group;
      if (std::find(units.begin(), units.end(), unit) == units.end()) continue;
      const std::size_t at = arguments.find("(" + group + ")");
      if (at != std::string::npos) arguments.erase(at, group.size() + 2);
    }
    for (std::sregex_iterator m(arguments.begin(), arguments.end(), number), end; m != end; ++m) {
      const double stated = std::stod(m->str());
      if (stated != range->low && stated != range->high)
        faults << line_number << ": " << cells[0] << " states the bound " << m->str()
               << ", its reader takes " << card_range_text(*range) << "\n";
    }
  }
  return faults.str();
}

// The rows of the ranges table of the input reference, "quantity | given by | range", in order:
// the table under the heading "### Ranges of the values read", header and rule left out.
std::vector<std::string> documented_ranges(const std::string& text) {
  std::vector<std::string> rows;
  bool in_section = false;
  for (const auto& [number, line] : prose_lines(text)) {
    if (line.rfind("#", 0) == 0) in_section = line == "### Ranges of the values read";
    if (!in_section) continue;
    const std::vector<std::string> cells = torva_test::markdown_table_cells(line);
    if (cells.size() != 3 || cells[0] == "quantity" || cells[0].rfind("---", 0) == 0) continue;
    rows.push_back(cells[0] + " | " + cells[1] + " | " + cells[2]);
  }
  return rows;
}

// The readers' ranges, as documented_ranges gives a row.
std::vector<std::string> readers_ranges() {
  std::vector<std::string> rows;
  for (const input_range* r : input_range_table())
    rows.push_back(std::string(r->quantity) + " | " + r->where + " | " + input_range_text(*r));
  return rows;
}

}  // namespace

TEST(Docs, TheRangesTableOfTheInputReferenceIsTheReadersOwn) {
  const std::string inputs = read_text(source_root() / "docs" / "INPUTS.md");
  const std::vector<std::string> documented = documented_ranges(inputs);
  const std::vector<std::string> readers = readers_ranges();
  ASSERT_GE(readers.size(), 20u);
  std::ostringstream faults;
  for (const std::string& row : readers)
    if (std::find(documented.begin(), documented.end(), row) == documented.end())
      faults << "not in docs/INPUTS.md: " << row << "\n";
  for (const std::string& row : documented)
    if (std::find(readers.begin(), readers.end(), row) == readers.end())
      faults << "no reader's range: " << row << "\n";
  EXPECT_EQ(faults.str(), "");
  EXPECT_EQ(documented, readers) << "the same rows in the same order";
  // A bound changed in the document is found.
  const std::string drifted =
      "### Ranges of the values read\n| quantity | given by | range |\n|---|---|---|\n"
      "| overland hotstart depth | `READ_OV_HOTSTART` map | 0 to 1000 m |\n";
  EXPECT_EQ(
      documented_ranges(drifted),
      std::vector<std::string>{"overland hotstart depth | `READ_OV_HOTSTART` map | 0 to 1000 m"});
  EXPECT_EQ(std::count(readers.begin(), readers.end(), documented_ranges(drifted)[0]), 0);
}

TEST(Docs, EveryLinkAndRepositoryPathNamesAFileThatExists) {
  const std::vector<std::string> docs = documents();
  ASSERT_GE(docs.size(), 6u) << "README.md, bench/README.md and the docs/ folder";
  std::string faults;
  for (const std::string& doc : docs) {
    const std::string text = read_text(source_root() / doc);
    ASSERT_FALSE(text.empty()) << doc;
    faults += missing_names(doc, text);
  }
  EXPECT_EQ(faults, "");
}

TEST(Docs, TheCheckersFindABrokenLinkAPathAndALongSentence) {
  const std::string broken =
      "See [the cards](CARDS.md) and [nothing](NO_SUCH_FILE.md), `src/main.cpp` and "
      "`src/no_such_file.cpp`; `tests/cases/<name>/` is a pattern.\n"
      "```\n"
      "`src/inside_code.cpp` is code.\n"
      "```\n";
  EXPECT_EQ(missing_names("docs/x.md", broken),
            "docs/x.md:1: link to NO_SUCH_FILE.md\ndocs/x.md:1: path src/no_such_file.cpp\n");

  const std::string prose =
      "# A heading\n"
      "One short sentence. Another one?\n"
      "It goes on\n"
      "over two lines!\n"
      "- an item without a stop\n"
      "- a second item\n"
      "| a | table row. |\n"
      "\n"
      "Last.\n";
  const std::vector<std::pair<int, std::string>> got = sentences(prose);
  std::vector<int> words;
  for (const auto& s : got) words.push_back(word_count(s.second));
  EXPECT_EQ(words, (std::vector<int>{3, 3, 2, 6, 6, 4, 1}));
}

TEST(Docs, EveryCardOfTheProjectFileIsInTheCardReference) {
  const std::string cards = read_text(source_root() / "docs" / "CARDS.md");
  ASSERT_FALSE(cards.empty());
  const std::span<const card_entry> table = project_card_table();
  ASSERT_GT(table.size(), 300u);
  std::string missing;
  for (const card_entry& e : table) {
    std::string word = e.keyword;
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (cards.find("`" + word + "`") == std::string::npos) missing += word + " ";
  }
  EXPECT_EQ(missing, "") << "cards missing from docs/CARDS.md";
}

TEST(Docs, NoSentenceRunsOverSixtyWords) {
  std::ostringstream faults;
  for (const std::string& doc : documents()) {
    for (const auto& [line, sentence] : sentences(read_text(source_root() / doc))) {
      const int n = word_count(sentence);
      if (n > kMostWords)
        faults << doc << ":" << line << ": " << n << " words: " << sentence.substr(0, 60)
               << "...\n";
    }
  }
  EXPECT_EQ(faults.str(), "");
}

TEST(Docs, EveryUnitOfTheCardReferenceIsTheUnitItsReaderTakes) {
  const std::string cards = read_text(source_root() / "docs" / "CARDS.md");
  EXPECT_EQ(unit_faults(cards), "");
  // The units a user most needs, from the readers' table itself.
  const struct {
    const char* card;
    const char* unit;
  } pinned[] = {{"conductivity", "cm/h"},    {"gw_hycond_map", "cm/h"},
                {"gw_unif_hycond", "cm/h"},  {"capillary", "cm"},
                {"ov_decay_coef", "1/day"},  {"chan_decay_coef", "1/day"},
                {"ov_uptake_rate", "1/day"}, {"gw_timestep", "s"},
                {"k_river", "m/h"},          {"gw_leakage_rate", "cm/h"},
                {"timestep", "s"},           {"tot_time", "minutes"},
                {"manning_n", ""},           {"overtype", ""}};
  for (const auto& p : pinned) EXPECT_STREQ(card_unit(p.card), p.unit) << p.card;
}

TEST(Docs, TheUnitCheckFindsAWrongMissingOrStrayUnit) {
  const struct {
    const char* row;
    const char* fault;  // a text the report holds, "" when the row is right
  } rows[] = {
      {"| `CONDUCTIVITY` | file name (map in cm/h) | none | grid map |  |", ""},
      {"| `CONDUCTIVITY` | file name (map in m/s) | none | grid map |  |",
       "`CONDUCTIVITY` states \"m/s\", its reader takes \"cm/h\""},
      {"| `CONDUCTIVITY` | file name | none | grid map of the conductivity (m/s) |  |",
       "`CONDUCTIVITY` states \"\""},
      {"| `GW_UNIF_HYCOND` | number (m/s) | none | conductivity |  |", "states \"m/s\""},
      {"| `CHAN_DECAY_COEF` | number (1/s) | none | decay (1/s) |  |", "speaks of (1/s)"},
      {"| `GW_TIMESTEP` | number | 1.0 | groundwater time step |  |", "`GW_TIMESTEP` states \"\""},
      {"| `MANNING_N` | number (m) | none | roughness |  |", "its reader takes \"\""},
      {"| `MOISTURE` | file name (may be omitted) | none | moisture (fraction) |  |", ""},
      {"| `NOT_A_CARD` | number (m/s) | none | nothing |  |", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const std::string faults = unit_faults(std::string(r.row) + "\n");
    if (r.fault[0] == '\0')
      EXPECT_EQ(faults, "");
    else
      EXPECT_NE(faults.find(r.fault), std::string::npos) << faults;
  }
}

TEST(Docs, EveryFileCardSaysWhetherTheRunReadsOrWritesItsFile) {
  const std::string cards = read_text(source_root() / "docs" / "CARDS.md");
  EXPECT_EQ(file_mode_faults(cards), "");
  // The cards a user could take for inputs by their names: their files are written.
  for (const char* card : {"pipe_tile", "r7_input", "gw_well_level", "optimize", "out_ov_no2",
                           "out_hyd_cbod", "xybdyoutput_ovdep", "moist_to_volp", "volp"})
    EXPECT_EQ(card_file_mode(card), 'w') << card;
  for (const char* card : {"out_well_location", "gw_boundfile", "channel_input", "precip_file",
                           "time_series_file", "xybdyoutput_pts", "aq_env", "moist_from_volp"})
    EXPECT_EQ(card_file_mode(card), 'r') << card;
  // A number, a switch, a series name and a folder name no file.
  for (const char* card : {"timestep", "nutrients", "bound_ts", "project_folder", "output_folder"})
    EXPECT_EQ(card_file_mode(card), 0) << card;
}

TEST(Docs, TheModeOfEveryFileCardIsTheModeTheSourcesOpenItsFileIn) {
  const std::vector<std::pair<std::string, char>> opened = opened_card_files();
  std::set<std::string> cards;
  std::ostringstream faults;
  for (const auto& [card, mode] : opened) {
    const char listed = card_file_mode(card);
    if (listed == 0) continue;  // a name that is no card's
    cards.insert(card);
    if (listed != mode)
      faults << card << ": opened \"" << mode << "\", listed '" << listed << "'\n";
  }
  EXPECT_EQ(faults.str(), "");
  // The scan finds the opens of the run files, the written ones among them.
  EXPECT_GE(cards.size(), 50u);
  for (const char* card : {"pipe_tile", "gw_well_level", "out_well_location", "summary"})
    EXPECT_EQ(cards.count(card), 1u) << card;
}

TEST(Docs, TheFileModeCheckFindsAWrongOrMissingMode) {
  const struct {
    const char* row;
    const char* fault;  // a text the report holds, "" when the row is right
  } rows[] = {
      {"| `PIPE_TILE` | file name, written | none | tile drains |  |", ""},
      {"| `PIPE_TILE` | file name, read | none | tile drains |  |",
       "`PIPE_TILE` says \"read\", the run opens its file to write"},
      {"| `OUT_WELL_LOCATION` | file name | none | wells |  |", "`OUT_WELL_LOCATION` says \"\""},
      {"| `ELEVATION` | file name, read (map in m) | none | elevation |  |", ""},
      {"| `ELEVATION` | file name, written (map in m) | none | elevation |  |",
       "the run opens its file to read"},
      {"| `SAND_MAP` | file name | none | recognised, no effect: sand |  |", ""},
      {"| `BOUND_TS` | file name, read | none | a series |  |",
       "`BOUND_TS` says \"read\", it names no file"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    const std::string faults = file_mode_faults(std::string(r.row) + "\n");
    const std::string first = faults.substr(0, faults.find("no row: "));
    if (r.fault[0] == '\0')
      EXPECT_EQ(first, "");
    else
      EXPECT_NE(first.find(r.fault), std::string::npos) << faults;
  }
  EXPECT_NE(file_mode_faults("").find("no row: pipe_tile\n"), std::string::npos);
}

TEST(Docs, EveryRangeOfTheCardReferenceIsTheRangeItsReaderTakes) {
  const std::string cards = read_text(source_root() / "docs" / "CARDS.md");
  EXPECT_EQ(range_faults(cards), "");
  // A bound the reader does not take is found; the unit in parentheses is no bound.
  EXPECT_NE(range_faults("| `TIMESTEP` | number (s), above 0 and at most 3600 | none | x |  |\n")
                .find("`TIMESTEP` states the bound 3600"),
            std::string::npos);
  EXPECT_EQ(range_faults("| `OV_INIT_NO3` | number (g/m3), 0 to 1000000 | none | x |  |\n"), "");
  EXPECT_NE(range_faults("| `INIT_SWE_DEPTH` | number (m), -1 to 100 | none | x |  |\n"), "");
}
