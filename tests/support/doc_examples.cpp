// Takes the examples of the input file reference out of the document, by folder.
#include "support/doc_examples.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "support/test_support.h"

namespace torva_test {

// Splits the line at its first two " | " separators, so the label may not contain one, though the
// value text may. The fields of f are written even when the line is then rejected.
bool figure_of(const std::string& line, doc_figure& f) {
  const std::size_t a = line.find(" | ");
  // With no first separator, b stays npos, so the test below rejects the line before any substr
  // runs on npos.
  const std::size_t b = a == std::string::npos ? a : line.find(" | ", a + 3);
  if (b == std::string::npos) return false;
  f.file = line.substr(0, a);
  f.label = line.substr(a + 3, b - a - 3);
  const std::string value = line.substr(b + 3);
  char* end = nullptr;
  f.value = std::strtod(value.c_str(), &end);
  const std::size_t point = value.find('.');
  const int digits = point == std::string::npos ? 0 : static_cast<int>(value.size() - point - 1);
  // The digits are counted after the decimal point of the value as written: "12.34" gives 2 digits
  // and a tolerance of 0.005, and "7" gives 0 digits and 0.5.
  f.tolerance = 0.5 * std::pow(10.0, -digits);
  // The whole value text must be consumed, so "12.3 m" is rejected, as is an empty file or label.
  return end != value.c_str() && *end == '\0' && !f.file.empty() && !f.label.empty();
}

// Scans line by line with two states. Outside a fence, a line starting with ``` opens a block, and
// its info string picks the folder, the file and the kind. Inside, lines gather into body until
// the closing fence, which files the body under its kind.
std::map<std::string, doc_example> examples_of(const std::string& text) {
  std::map<std::string, doc_example> out;
  std::istringstream in(text);
  std::string line;
  std::string folder, file;
  bool in_block = false, expect = false, figure = false;
  std::string body;
  while (std::getline(in, line)) {
    // Dropping a trailing carriage return makes a document with CRLF line ends parse the same as
    // one with LF ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!in_block) {
      if (line.rfind("```", 0) != 0) continue;
      in_block = true;
      // These are cleared for each block, so a block whose info string matches no kind keeps an
      // empty folder and is dropped when it closes.
      folder.clear();
      file.clear();
      body.clear();
      std::istringstream info(line.substr(3));
      std::string kind, where;
      info >> kind >> where;
      // For "example lake/lake.prj" the split at the first slash gives folder "lake" and file
      // "lake.prj".
      if (kind == "example" && where.find('/') != std::string::npos) {
        folder = where.substr(0, where.find('/'));
        file = where.substr(where.find('/') + 1);
        // Clearing both flags keeps the kind of an earlier expect or figure block from carrying
        // into this file block.
        expect = figure = false;
      } else if ((kind == "expect" || kind == "figure") && !where.empty()) {
        folder = where;
        expect = kind == "expect";
        figure = kind == "figure";
      }
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      in_block = false;
      // Drops blocks with no recognised info string, such as plain code fences.
      if (folder.empty()) continue;
      if (figure) {
        std::istringstream lines(body);
        std::string want;
        while (std::getline(lines, want)) {
          if (want.empty()) continue;
          doc_figure f;
          // A line that is not of the "file | label | value" form is kept with an empty file and
          // the whole line as its label.
          if (!figure_of(want, f)) f = doc_figure{"", want, 0.0, 0.0};
          out[folder].figures.push_back(f);
        }
      } else if (expect) {
        std::istringstream lines(body);
        std::string want;
        while (std::getline(lines, want))
          if (!want.empty()) out[folder].expected.push_back(want);
      } else {
        // A later block naming the same folder and file replaces the earlier body.
        out[folder].files[file] = body;
      }
      continue;
    }
    // Blank lines inside a fence are kept too, each line ending in a newline.
    body += line + "\n";
  }
  // emplace leaves an existing key alone, so a folder's own file of a grid file's name wins. Any
  // grid file whose name contains ".prj" is never copied.
  const auto grid = out.find("grid");
  if (grid != out.end())
    for (auto& [name, example] : out)
      if (name != "grid")
        for (const auto& [f, content] : grid->second.files)
          if (f.find(".prj") == std::string::npos) example.files.emplace(f, content);
  // A folder whose files name a file of the channel example (other than its project) and do not
  // give it themselves take the channel example's.
  const auto channel = out.find("channel");
  // The grid files are merged first, so their contents also count as naming a channel file, and a
  // grid file of the same name blocks the channel one. A name counts when it appears anywhere in
  // the text as a substring.
  if (channel != out.end())
    for (auto& [name, example] : out) {
      if (name == "channel" || name == "grid") continue;
      std::string named;
      for (const auto& [f, content] : example.files) named += content;
      for (const auto& [f, content] : channel->second.files)
        if (f.find(".prj") == std::string::npos && named.find(f) != std::string::npos)
          example.files.emplace(f, content);
    }
  return out;
}

std::map<std::string, doc_example> input_reference_examples() {
  // TORVA_SOURCE_DIR is a compile-time definition giving the source tree's root.
  return examples_of(read_file(std::string(TORVA_SOURCE_DIR) + "/docs/INPUTS.md"));
}

}  // namespace torva_test
