// The examples of the input file reference (docs/INPUTS.md), taken out of the document: the
// docs test runs each as written, and the input range cases run them with one value changed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace torva_test {

// A figure an example's run produces from its values: the number after `label` on the first
// line of `file` (a file of the run's folder) that holds it, to half a unit of the value's last
// written digit.
struct doc_figure {
  std::string file;
  std::string label;
  double value = 0.0;
  double tolerance = 0.0;
};

// One example of the document: its files by name, the texts its run must print and the figures
// its run must produce.
struct doc_example {
  std::map<std::string, std::string> files;
  std::vector<std::string> expected;
  std::vector<doc_figure> figures;
};

// A line of a figure block, "file | label | value"; false when it is not of that form.
bool figure_of(const std::string& line, doc_figure& f);

// The examples of a document, by folder. A fenced block whose info string is
// "example <folder>/<file>" is that file of that folder; one of "expect <folder>" holds texts,
// one a line, that the folder's run prints; one of "figure <folder>" holds figures, one a line
// "file | label | value", that the folder's run produces (a line that is not of that form is
// kept as a figure with no file, which the run reports). The files of the folder "grid" are in
// every other folder too, unless it gives its own file of that name; so are the files of the folder
// "channel" that another folder's files name.
std::map<std::string, doc_example> examples_of(const std::string& text);

// The examples of docs/INPUTS.md.
std::map<std::string, doc_example> input_reference_examples();

}  // namespace torva_test
