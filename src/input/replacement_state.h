// Calibration parameter replacement of one run: the entries of the parameter list file with the
// values this run substitutes, whether substitution is on, and how often it was made. A member
// of the run's input record, so that two runs of one process (the trials of a calibration, the
// runs of a batch) never share their values.
#pragma once

#include <string>

// One replacement parameter: its bracketed tag, the print format of its value and the value.
struct replace_param {
  std::string param_tag;      // the bracketed name as written in the list file, brackets included
  int param_tag_len = 0;      // length of param_tag
  std::string param_format;   // print format of the value as given, without its quotes
  int param_type = -1;        // 0 int, 1 double, 2 string
  double param_dvalue = 0.0;  // value of a type-1 entry
  int param_ivalue = 0;       // value of a type-0 entry
  std::string param_svalue;   // value of a type-2 entry
  bool param_used = false;    // substituted at least once since the values were read
  replace_param* param_next = nullptr;  // next entry, null at the tail

  // The one conversion of param_format, checked when the entry was made; the value is printed
  // with a format rebuilt from these pieces only, never with the input text itself.
  std::string param_flags;    // flags, each one of "-+ #0"
  int param_width = -1;       // field width, -1 when none
  int param_precision = -1;   // precision, -1 when none
  char param_conversion = 0;  // 'd', 'i', 'f', 'e', 'g' or 's'
};

struct replacement_state {
  replace_param* replace_list = nullptr;  // head of the entries in list-file order; null when empty
  int replace_active = 0;                 // substitution is on for the rest of the run
  int replace_count = 0;       // substitutions made since the values were read or last reported
  int replace_line_index = 0;  // line of the replacement value file that this run takes (from 0)

  replacement_state() = default;
  replacement_state(const replacement_state&) = delete;
  replacement_state& operator=(const replacement_state&) = delete;
  // Frees the entries; the line reader stops substituting with them (replacement.cpp).
  ~replacement_state();
};
