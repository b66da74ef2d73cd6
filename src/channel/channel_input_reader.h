// The reader of one channel input file, shared by the files of its passes: the link and node
// cards with the structures (channel_input.cpp), the sections and break-point tables
// (channel_input_sections.cpp), the checks of the whole network (channel_input_checks.cpp) and
// the lakes (channel_input_lakes.cpp). Only the channel input reader includes it.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "channel/breakpoint_sections.h"
#include "channel/channel_input.h"
#include "framework/core/input_ranges.h"
#include "framework/model_state.h"

// The structure kinds in the order their names are tried; a type word that begins with a name
// is of that kind.
inline constexpr const char* structure_names[] = {
    "weir",         "sag_weir",     "round_culvert",     "oval_culvert",
    "rect_culvert", "rating_curve", "scheduled_release", "rule_curve"};

// `s` in upper case (card and structure names in messages).
std::string chan_upper_case(const char* s);

// The reader of one channel input file: its lines, the counts of the count pass and the
// per-link values that only the reader needs.
class chan_reader {
 public:
  chan_reader(model_state& ms, const char* file_name)
      : ms_(ms), ch_(ms.channel), file_(file_name == nullptr ? "" : file_name) {}

  int run(file_handle& h);

 private:
  // Messages of the checks of values.
  bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool bad_value(int code, int line, long long value, const char* rule);
  bool bad_double(int code, int line, double value, const char* rule);
  // False, with the message of bad_double, for an elevation outside `range`, the range a channel
  // bed or a lake's surface may take (`what` names it).
  bool elevation_in_range(int code, int line, double value, const input_range& range,
                          const char* what);
  // False, after a message naming the card, its line, the value and the range, for a value that
  // is not a number or lies outside `range`.
  bool value_within(int code, int line, double value, const input_range& range);
  bool bad_number(int code, int line, const char* what);
  bool needs_link(int code, int line);
  bool needs_node(int code, int line);

  // Strict reading of the values after a card word; false (after the message) when missing or
  // not a number.
  bool take_int(std::string& rest, int code, int line, const char* what, int& out);
  bool take_double(std::string& rest, int code, int line, const char* what, double& out);
  bool take_in_range(std::string& rest, int code, int line, const char* what, int lo, int hi,
                     const char* rule, int& out);

  bool header();
  // Every card's line ends with its values: an extra field (NODE 3 7) is refused, naming the
  // file, the line and the field.
  bool lines_end_after_values();
  bool required_cards();
  // The first of the five required cards that no line of the file gives; "" when all are there.
  const char* missing_required_card() const;
  bool allocate_link_arrays();
  // The count pass over the lines after the required cards: the counts and sizes the arrays
  // are allocated by, and the per-link values only the reader needs.
  bool count_pass();
  // One card of the count pass; `link` is the link of the last LINK card (0 before the first),
  // and a structure card adds its (line, link) to `element_cards`.
  bool count_card(int code, std::string& rest, int line, int& link,
                  std::vector<std::pair<int, int>>& element_cards);
  bool count_connect(std::string& rest, int line);
  // False, after the message, when a STRUCTTYPE card's word begins with no structure name.
  bool known_structure_type(std::string& rest, int line);
  // False, after the message, when a structure card lies on a link that is no STRUCTURE link.
  bool element_cards_on_structure_links(const std::vector<std::pair<int, int>>& element_cards);
  void section_kind(int code, int link);
  bool after_count_checks();
  bool collect_sections();
  bool allocate_node_arrays();
  bool connection_pass();
  bool main_pass();
  bool structure_element(std::string& rest, int line);
  bool link_number(std::string& rest, int code, int line, int& link);
  bool check_structures();
  bool check_connections();
  bool check_bed_elevations();
  void bed_parameters();
  bool trapezoid_sections();
  bool breakpoint_pass();
  void finish_nodes();
  bool check_outlet_slope();
  bool lake_pass();
  bool allocate_lakes();
  void fill_lakes();
  bool keep_original_network();
  void print_summary() const;

  model_state& ms_;
  channel_state& ch_;
  std::string file_;
  std::vector<numbered_line> lines_;
  long file_lines_ = 0;                   // the lines of the file, comments and blanks included
  std::size_t first_after_required_ = 0;  // index of the line after the fifth required card
  std::size_t first_after_connect_ = 0;   // index of the line after the last CONNECT card

  int links_ = 0;
  int max_nodes_ = 0;
  int connect_cards_ = 0;
  int max_upstream_ = 0;
  int max_upstream_line_ = 0;  // line of the first CONNECT card giving max_upstream_ links
  int max_upstream_link_ = 0;  // the link that card connects
  int trap_links_ = 0;
  int trap_subsurface_ = 0;
  int trap_erodible_ = 0;
  int bp_links_ = 0;
  int bp_subsurface_ = 0;
  int bp_erodible_ = 0;
  int erodible_bp_position_ = 0;
  int subsurface_bp_position_ = 0;
  int lake_count_ = 0;
  int lake_loss_ = 0;
  int structure_links_ = 0;
  int structure_elements_ = 0;
  int numstructs_sum_ = 0;
  int groundwater_links_ = 0;
  int max_pairs_ = 0;
  int max_num_interp_ = 0;
  int max_numpts_ = 0;
  int pointsource_cards_ = 0;
  int pumpto_cards_ = 0;
  std::vector<double> mannings_n_;  // per link: Manning's n, 0 when not given
  std::vector<double> bed_k_;       // per link: bed conductivity (GW_BED_CONDUCTIVITY)
  std::vector<double> bed_m_;       // per link: bed thickness (GW_BED_THICKNESS)
  std::vector<std::vector<breakpoint_section>> sections_;  // per link: its break-point sections
  std::vector<int> element_link_;                          // per structure element: its link
  link_node_array<char> got_xsec_;                         // per node: an XSEC card marks it
  link_node_array<char> got_elev_;                         // per node: an ELEV card gives its bed
  std::vector<int> link_block_line_;  // per link: line of its LINK card in the main pass, 0 none
};
