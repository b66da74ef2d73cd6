// The examples of the input file reference (docs/INPUTS.md), taken out of the document: the
// docs test runs each as written, and the input range cases run them with one value changed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace torva_test {

// One example of the document: its files by name, and the texts its run must print.
struct doc_example {
  std::map<std::string, std::string> files;
  std::vector<std::string> expected;
};

// The examples of a document, by folder. A fenced block whose info string is
// "example <folder>/<file>" is that file of that folder; one of "expect <folder>" holds texts,
// one a line, that the folder's run prints. The files of the folder "grid" are in every other
// folder too, unless it gives its own file of that name; so are the files of the folder
// "channel" that another folder's files name.
std::map<std::string, doc_example> examples_of(const std::string& text);

// The examples of docs/INPUTS.md.
std::map<std::string, doc_example> input_reference_examples();

}  // namespace torva_test
