// Calibration parameter replacement: while active, every bracketed parameter name in an input
// line is replaced by its trial value as the line is read. The project reader fills the list and
// the values from its REPLACE_PARAMS / REPLACE_VALS cards, the calibration callback fills them
// per trial, and the line reader calls replace_line_params on every line.
#pragma once

#include <cstddef>
#include <string>

#include "framework/core/text_tokens.h"
#include "input/input_steps.h"
#include "input/replacement_state.h"

struct file_handle;

// Every function works on the replacement state of one run (`rs`, the run's input.replace).

// Parses one line of the parameter list file (a bracketed tag and a quoted format such as
// "%6.4lf") and appends its entry at the tail of rs.replace_list. 0 appended, -1 rejected (after
// printing why).
int parse_replace_param_line(replacement_state& rs, const std::string& line);

// When the text of `line` at `pos` (a "[") is the tag of an entry, replaces the tag with the
// entry's value, counts the substitution and returns 1; `value_len`, when given, receives the
// length of the inserted text. Returns 0 and leaves the line alone when no entry matches.
// Readers should call replace_line_params, which also steps over the inserted text.
int replace_pair(replacement_state& rs, std::string& line, std::size_t pos,
                 std::size_t* value_len = nullptr);

// Rewrites every bracketed parameter name of `line` with its value; each "[" that matches no
// entry is reported and left as it is. Inserted values are not scanned again.
void replace_line_params(replacement_state& rs, std::string& line);

// Summary and console report of the values in use (start-up); a quiet run (SUPER_QUIET) leaves
// the console out.
void print_replace_values(const replacement_state& rs, file_handle& summary, bool quiet);
// Summary and console report of how often each value was used (end of start-up), the console
// left out by a quiet run; clears rs.replace_count.
void print_replace_usage(replacement_state& rs, file_handle& summary, bool quiet);

// Reads line rs.replace_line_index of the value file into the entries and switches replacement
// on; 0, or -1 when the file does not open or has no such line (the latter also sets error code
// 4000 so that the run stops).
int read_replace_vals(replacement_state& rs, const char* file_name);

// The line filter that substitutes with rs's entries while rs's replacement is on: the run driver
// registers it for the run it runs.
line_filter_hook replace_filter_hook(replacement_state& rs);

// Frees every entry of rs's replacement list and clears its head (before the list file is read
// again; the record's end frees them too).
void replace_free_all(replacement_state& rs);

// End of a run: frees the entries, switches replacement off and, when the line reader filters
// with rs, leaves the line reader without a filter. Safe to call more than once.
void replace_release(replacement_state& rs);
