// The documents a newcomer reads are checked against the tree on every build of the tests: every
// file or folder they name exists, every card the project reader accepts is in the card
// reference, and no sentence is too long to read in one go.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "input/project_file.h"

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

}  // namespace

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
