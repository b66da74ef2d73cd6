// Takes the examples of the input file reference out of the document, by folder.
#include "support/doc_examples.h"

#include <sstream>

#include "support/test_support.h"

namespace torva_test {

std::map<std::string, doc_example> examples_of(const std::string& text) {
  std::map<std::string, doc_example> out;
  std::istringstream in(text);
  std::string line;
  std::string folder, file;
  bool in_block = false, expect = false;
  std::string body;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!in_block) {
      if (line.rfind("```", 0) != 0) continue;
      in_block = true;
      folder.clear();
      file.clear();
      body.clear();
      std::istringstream info(line.substr(3));
      std::string kind, where;
      info >> kind >> where;
      if (kind == "example" && where.find('/') != std::string::npos) {
        folder = where.substr(0, where.find('/'));
        file = where.substr(where.find('/') + 1);
        expect = false;
      } else if (kind == "expect" && !where.empty()) {
        folder = where;
        expect = true;
      }
      continue;
    }
    if (line.rfind("```", 0) == 0) {
      in_block = false;
      if (folder.empty()) continue;
      if (expect) {
        std::istringstream lines(body);
        std::string want;
        while (std::getline(lines, want))
          if (!want.empty()) out[folder].expected.push_back(want);
      } else {
        out[folder].files[file] = body;
      }
      continue;
    }
    body += line + "\n";
  }
  const auto grid = out.find("grid");
  if (grid != out.end())
    for (auto& [name, example] : out)
      if (name != "grid")
        for (const auto& [f, content] : grid->second.files)
          if (f.find(".prj") == std::string::npos) example.files.emplace(f, content);
  // A folder whose files name a file of the channel example (other than its project) and do not
  // give it themselves take the channel example's.
  const auto channel = out.find("channel");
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
  return examples_of(read_file(std::string(TORVA_SOURCE_DIR) + "/docs/INPUTS.md"));
}

}  // namespace torva_test
