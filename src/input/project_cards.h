// Run-parameter records: their reset before the project's cards are applied. The records
// themselves (project_cards, grid_time_params, uniform_rain_params) are in project_cards_state.h.
#pragma once

#include <string>
#include <string_view>

#include "input/project_cards_state.h"

// What read_project_file does once the first line is accepted: every name empty, every flag and
// number 0 and the member objects empty (the owned objects released), then the reader defaults
// (m_river 1.0, overtype 2, calib_comp_data 2, ...).
void reset_run_parameter_records(project_cards& cards, grid_time_params& grid,
                                 uniform_rain_params& rain);

// The values a numeric card may take: from `low` to `high`, each bound itself excluded when its
// flag says so. NaN and the infinities never lie in a range. A row may leave one kind of bad
// value to the check of the process that reads the card, which names it in its own terms.
enum class card_range_defers : unsigned char {
  nothing,                    // every value outside the range is refused as the card is read
  not_a_number,               // NaN and the infinities are left to the process's check
  not_positive,               // values not above 0 (and NaN) are left to the process's check
  not_a_number_nor_positive,  // both of the above
};

struct card_range {
  const char* keyword = nullptr;  // lower case, as in the card table
  double low = 0.0;
  bool low_excluded = false;
  double high = 0.0;
  bool high_excluded = false;
  const char* unit = "";  // of the bounds, "" for a pure number or a choice
  bool whole = false;     // a whole-number card: a choice or a count
  card_range_defers defers = card_range_defers::nothing;
};

// The declared range of the numeric card `keyword` (lower case); nullptr for a card whose value
// only the process that reads it can judge.
const card_range* numeric_card_range(std::string_view keyword);

// True when `value` lies in `range`, or is a bad value the range leaves to a later check.
bool card_value_allowed(const card_range& range, double value);

// The unit in which the project file gives the value of the card `keyword` (lower case), or the
// values of the grid map it names, as its reader takes them ("cm/h", "1/day", ...); "" for a
// card whose value carries no unit (a switch, a name, a count, a choice, a fraction). The card
// reference gives the same unit in its arguments column.
const char* card_unit(std::string_view keyword);

// The range in words, e.g. "a number above 0 and at most 10" or "one of 1, 2, 3".
std::string card_range_text(const card_range& range);
