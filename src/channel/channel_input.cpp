// Channel input file: reads the channel network in its passes (required header cards, counts,
// connections, link and node cards, structures) into the channel record, checking every link,
// node, structure, connection and count against the declared counts and the grid; the sections
// (channel_input_sections.cpp), the checks of the whole network (channel_input_checks.cpp) and
// the lakes (channel_input_lakes.cpp) are passes of their own. Called by the network set-up at
// start-up.
#include "channel/channel_input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "channel/breakpoint_sections.h"
#include "channel/channel_input_reader.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/process_info.h"
#include "framework/core/run_interrupt.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/input_steps.h"

namespace {

// One card word and the code that chan_input_card_code returns for it. Aliases repeat a code, and
// chan_card_name reports the first word listed for each code.
struct card_word {
  const char* word;
  int code;
};

// The card words of the channel input and grid-stream files, lower case.
constexpr card_word chan_card_words[] = {
    {"alpha", chan_card_alpha},
    {"beta", chan_card_beta},
    {"theta", chan_card_theta},
    {"dx", chan_card_dx},
    {"links", chan_card_links},
    {"maxnodes", chan_card_maxnodes},
    {"connect", chan_card_connect},
    {"link", chan_card_link},
    {"nodes", chan_card_nodes},
    {"trapezoid", chan_card_trapezoid},
    {"subsurface_trapezoid", chan_card_trapezoid_subsurface},
    {"trapezoid_subsurface", chan_card_trapezoid_subsurface},
    {"trap_erode", chan_card_trapezoid_erode},
    {"trapezoid_erode", chan_card_trapezoid_erode},
    {"trapezoid_subsurface_erode", chan_card_trapezoid_subsurface_erode},
    {"trapezoid_erode_subsurface", chan_card_trapezoid_subsurface_erode},
    {"subsurface_trap_erode", chan_card_trapezoid_subsurface_erode},
    {"breakpoint", chan_card_breakpoint},
    {"break_erode", chan_card_breakpoint_erode},
    {"breakpoint_erode", chan_card_breakpoint_erode},
    {"subsurface_breakpoint", chan_card_breakpoint_subsurface},
    {"breakpoint_subsurface", chan_card_breakpoint_subsurface},
    {"breakpoint_subsurface_erode", chan_card_breakpoint_subsurface_erode},
    {"breakpoint_erode_subsurface", chan_card_breakpoint_subsurface_erode},
    {"erodible", chan_card_erodible},
    {"erode", chan_card_erodible},
    {"subsurface", chan_card_subsurface},
    {"lake", chan_card_lake},
    {"mlake", chan_card_mlake},
    {"structure", chan_card_structure},
    {"structtype", chan_card_structtype},
    {"mannings_n", chan_card_mannings_n},
    {"max_erosion", chan_card_max_erosion},
    {"gw_bed_conductivity", chan_card_gw_bed_conductivity},
    {"k_river", chan_card_gw_bed_conductivity},
    {"gw_bed_thickness", chan_card_gw_bed_thickness},
    {"m_river", chan_card_gw_bed_thickness},
    {"dispersion_coeff", chan_card_dispersion_coeff},
    {"decay_coeff", chan_card_decay_coeff},
    {"num_outlets", chan_card_num_outlets},
    {"node", chan_card_node},
    {"elev", chan_card_elev},
    {"xsec", chan_card_xsec},
    {"bottom_width", chan_card_bottom_width},
    {"bankfull_depth", chan_card_bankfull_depth},
    {"side_slope", chan_card_side_slope},
    {"x1", chan_card_x1},
    {"x_y", chan_card_x_y},
    {"npairs", chan_card_npairs},
    {"streamcells", chan_card_streamcells},
    {"cellij", chan_card_cellij},
    {"numnodes", chan_card_numnodes},
    {"linknode", chan_card_linknode},
    {"numstructs", chan_card_numstructs},
    {"upinvert", chan_card_upinvert},
    {"downinvert", chan_card_downinvert},
    {"inlet_disch_coeff", chan_card_inlet_disch_coeff},
    {"rev_flow_disch_coeff", chan_card_rev_flow_disch_coeff},
    {"slope", chan_card_slope},
    {"length", chan_card_length},
    {"width", chan_card_width},
    {"height", chan_card_height},
    {"diameter", chan_card_diameter},
    {"rough_coeff", chan_card_rough_coeff},
    {"a_value", chan_card_a_value},
    {"b_value", chan_card_b_value},
    {"minwse", chan_card_minwse},
    {"initwse", chan_card_initwse},
    {"maxwse", chan_card_maxwse},
    {"numpts", chan_card_numpts},
    {"crest_length", chan_card_crest_length},
    {"crest_low_elev", chan_card_crest_low_elev},
    {"crest_low_loc", chan_card_crest_low_loc},
    {"discharge_coeff_forward", chan_card_discharge_coeff_forward},
    {"discharge_coeff_reverse", chan_card_discharge_coeff_reverse},
    {"steep_slope", chan_card_steep_slope},
    {"shallow_slope", chan_card_shallow_slope},
    {"pointsource", chan_card_pointsource},
    {"num_interp", chan_card_num_interp},
    {"pumpto", chan_card_pumpto},
};

// Largest values the reader accepts for the counts that size its arrays.
constexpr int max_link_count = 1000000;
// Counts are held as int, and the LINKS·MAXNODES product is checked separately against INT_MAX.
constexpr int max_node_count = 1000000;

// Card words are split on blanks, tabs and newlines only.
bool is_word_sep(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Lower-cases byte by byte through unsigned char, so bytes above 127 do not reach tolower as
// negative values.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A property card of a hydraulic structure element sets its field; cards of other structure
// kinds share the fields (a crest elevation is the upstream invert, a weir coefficient the
// inlet coefficient, a shape parameter one of the two shape values).
void set_structure_property(hydraulic_structure& s, int code, double d) {
  // Every code not named here falls to crest_low_loc. In the main pass only CREST_LOW_LOC gets
  // that far.
  switch (code) {
    case chan_card_upinvert:
    case chan_card_crest_low_elev:
      s.upinvert = d;
      break;
    case chan_card_downinvert:
      s.downinvert = d;
      break;
    case chan_card_inlet_disch_coeff:
    case chan_card_discharge_coeff_forward:
      s.inlet_disch_coeff = d;
      break;
    case chan_card_rev_flow_disch_coeff:
    case chan_card_discharge_coeff_reverse:
      s.rev_flow_disch_coeff = d;
      break;
    case chan_card_slope:
      s.slope = d;
      break;
    case chan_card_length:
    case chan_card_crest_length:
      s.length = d;
      break;
    case chan_card_width:
    case chan_card_diameter:
    case chan_card_a_value:
    case chan_card_steep_slope:
      s.shape1 = d;
      break;
    case chan_card_height:
    case chan_card_b_value:
    case chan_card_shallow_slope:
      s.shape2 = d;
      break;
    case chan_card_rough_coeff:
      s.rough_coeff = d;
      break;
    default:
      s.crest_low_loc = d;
      break;
  }
}

// The range of the value of a structure's property card.
const input_range& structure_property_range(int code) {
  // The main pass checks each property value against this range before any element is changed.
  switch (code) {
    case chan_card_upinvert:
    case chan_card_downinvert:
    case chan_card_crest_low_elev:
      return structure_elevation_range;
    case chan_card_inlet_disch_coeff:
    case chan_card_discharge_coeff_forward:
    case chan_card_rev_flow_disch_coeff:
    case chan_card_discharge_coeff_reverse:
      return structure_coefficient_range;
    case chan_card_slope:
      return structure_slope_range;
    case chan_card_length:
    case chan_card_crest_length:
    case chan_card_crest_low_loc:
      return structure_length_range;
    case chan_card_rough_coeff:
      return structure_roughness_range;
    case chan_card_steep_slope:
    case chan_card_shallow_slope:
      return structure_crest_slope_range;
    default:  // WIDTH, HEIGHT, DIAMETER, A_VALUE, B_VALUE
      return structure_size_range;
  }
}

}  // namespace

// Upper-cases a copy of s, used for the card names printed in messages.
std::string chan_upper_case(const char* s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Formats the message into 1024 bytes, so longer text is cut off. It stops the run and returns
// false, so every check can end with return fail(...).
bool chan_reader::fail(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  stop_with_message("%s", text);
  return false;
}

// Used for integer values that break a rule; the rule text ends the message.
bool chan_reader::bad_value(int code, int line, long long value, const char* rule) {
  return fail("Error: the %s card on line %d of the channel input file %s gives %lld: %s.\n",
              chan_card_name(code).c_str(), line, file_.c_str(), value, rule);
}

bool chan_reader::bad_double(int code, int line, double value, const char* rule) {
  return fail("Error: the %s card on line %d of the channel input file %s gives %g: %s.\n",
              chan_card_name(code).c_str(), line, file_.c_str(), value, rule);
}

// Used when a value is missing or cannot be read as a number; what names the value sought.
bool chan_reader::bad_number(int code, int line, const char* what) {
  return fail(
      "Error: the %s card on line %d of the channel input file %s lacks %s, or it is "
      "not a number.\n",
      chan_card_name(code).c_str(), line, file_.c_str(), what);
}

// Used for cards that belong to a link but appear before any LINK card.
bool chan_reader::needs_link(int code, int line) {
  return fail(
      "Error: the %s card on line %d of the channel input file %s comes before any LINK "
      "card.\n",
      chan_card_name(code).c_str(), line, file_.c_str());
}

bool chan_reader::needs_node(int code, int line) {
  return fail(
      "Error: the %s card on line %d of the channel input file %s comes before a NODE "
      "card of its link.\n",
      chan_card_name(code).c_str(), line, file_.c_str());
}

// Calls the global take_int, which this member hides, and turns a failed read into a message that
// names the card and line.
bool chan_reader::take_int(std::string& rest, int code, int line, const char* what, int& out) {
  if (!::take_int(rest, out)) return bad_number(code, line, what);
  return true;
}

// Only the bounds appear in the message, in metres, after the name of the value.
bool chan_reader::elevation_in_range(int code, int line, double value, const input_range& range,
                                     const char* what) {
  if (value_in_range(range, value)) return true;
  char rule[128];
  snprintf(rule, sizeof rule, "%s lies between %g and %g m", what, range.low, range.high);
  return bad_double(code, line, value, rule);
}

// Reports the value with ten significant digits, so that a value just outside a bound does not
// print as the bound itself.
bool chan_reader::value_within(int code, int line, double value, const input_range& range) {
  if (value_in_range(range, value)) return true;
  return fail(
      "Error: the %s card on line %d of the channel input file %s gives %.10g, outside the range "
      "of the %s, %s.\n",
      chan_card_name(code).c_str(), line, file_.c_str(), value, range.quantity,
      input_range_text(range).c_str());
}

bool chan_reader::take_double(std::string& rest, int code, int line, const char* what,
                              double& out) {
  if (!::take_double(rest, out)) return bad_number(code, line, what);
  return true;
}

// Reads an int and rejects it outside lo..hi with the given rule, for example a NODES count of 0.
bool chan_reader::take_in_range(std::string& rest, int code, int line, const char* what, int lo,
                                int hi, const char* rule, int& out) {
  if (!take_int(rest, code, line, what, out)) return false;
  if (out < lo || out > hi) return bad_value(code, line, out, rule);
  return true;
}

bool chan_reader::header() {
  std::string first = lines_.empty() ? std::string() : lines_[0].text;
  std::string token;
  next_token(first, token);
  if (token.size() >= 10 && lower(token).compare(0, 10, "torva_chan") == 0) return true;
  return fail(
      "Error: the channel input file %s does not begin with the TORVA_CHAN card; it is "
      "not a channel input file.\n",
      file_.c_str());
}

// Names the first of the five required cards that appears on no line after the first, or returns
// "" when all five are there. Used only for the end-of-file message.
const char* chan_reader::missing_required_card() const {
  static constexpr struct {
    int code;
    const char* name;
  } required[] = {{chan_card_alpha, "ALPHA"},
                  {chan_card_beta, "BETA"},
                  {chan_card_theta, "THETA"},
                  {chan_card_links, "LINKS"},
                  {chan_card_maxnodes, "MAXNODES"}};
  for (const auto& r : required) {
    bool seen = false;
    for (std::size_t i = 1; i < lines_.size() && !seen; ++i) {
      std::string rest = lines_[i].text;
      seen = chan_input_card_code(rest) == r.code;
    }
    if (!seen) return r.name;
  }
  return "";
}

// Reads the first five occurrences of ALPHA, BETA, THETA, LINKS and MAXNODES after the first line.
// A repeated card counts again, so ALPHA given twice can end the search before LINKS is seen; the
// check after the loop catches that. The link arrays are allocated once the counts are known.
bool chan_reader::required_cards() {
  int found = 0;
  std::size_t i = 1;
  for (; i < lines_.size() && found < 5; ++i) {
    std::string rest = lines_[i].text;
    const int code = chan_input_card_code(rest);
    const int line = lines_[i].number;
    switch (code) {
      case chan_card_alpha:
        if (!take_double(rest, code, line, "its value", ch_.alpha) ||
            !value_within(code, line, ch_.alpha, chan_header_value_range))
          return false;
        break;
      case chan_card_beta:
        if (!take_double(rest, code, line, "its value", ch_.beta) ||
            !value_within(code, line, ch_.beta, chan_header_value_range))
          return false;
        break;
      case chan_card_theta:
        if (!take_double(rest, code, line, "its value", ch_.theta) ||
            !value_within(code, line, ch_.theta, chan_header_value_range))
          return false;
        break;
      case chan_card_links:
        if (!take_in_range(rest, code, line, "the link count", 1, max_link_count,
                           "the link count must lie between 1 and 1000000", links_))
          return false;
        break;
      case chan_card_maxnodes:
        if (!take_in_range(rest, code, line, "the node count", 1, max_node_count,
                           "the largest node count must lie between 1 and 1000000", max_nodes_))
          return false;
        break;
      // Other cards among the header are passed over without counting.
      default:
        continue;
    }
    ++found;
  }
  if (found < 5)
    return fail(
        "Premature end-of-file in the channel input file.\n"
        "The channel input file does not contain all the required parameter cards.\n"
        "These include: ALPHA, BETA, THETA, DX, LINKS, and MAXNODES.\n"
        "Repair your channel input file and try again.  These cards must appear at\n"
        "The beginning of the file before and COORD or LINK cards.\n"
        "Program terminated in read_chan_input.\n"
        "Error: the channel input file %s ends at line %ld without its %s card: its first cards "
        "are ALPHA, BETA, THETA, LINKS and MAXNODES.\n",
        file_.c_str(), file_lines_, missing_required_card());
  // The count pass starts at the line after the fifth required card.
  first_after_required_ = i;
  if (links_ < 1 || max_nodes_ < 1)
    return fail(
        "Error: the channel input file %s gives no %s card among its first five "
        "header cards.\n",
        file_.c_str(), links_ < 1 ? "LINKS" : "MAXNODES");
  // The node numbering must fit in an int. For example, 1000000 links of 1000000 nodes give about
  // 1e12 and are refused, while 1000 by 1000 gives 1002001.
  const long long product = static_cast<long long>(links_ + 1) * (max_nodes_ + 1);
  if (product > INT_MAX)
    return fail(
        "Error: the channel input file %s declares %d links of up to %d nodes: more "
        "nodes than the model can number.\n",
        file_.c_str(), links_, max_nodes_);
  // Every link has a CONNECT card of its own: a file of fewer lines cannot hold the links it
  // declares, and its count sizes no array.
  if (static_cast<std::size_t>(links_) > lines_.size())
    return fail(
        "Error: the channel input file %s declares %d links (LINKS) in %zu lines; every link "
        "needs a CONNECT card of its own.\n",
        file_.c_str(), links_, lines_.size());
  // Extents are one more than the counts because links and nodes are numbered from 1.
  ch_.chan_link_count = links_;
  ch_.max_nodes = max_nodes_;
  ch_.link_extent = links_ + 1;
  ch_.node_extent = max_nodes_ + 1;
  ch_.node_extent_product = static_cast<int>(product);
  return allocate_link_arrays();
}

// Allocates the per-link arrays, indexed 1..links_. If any allocation failed, the run stops.
bool chan_reader::allocate_link_arrays() {
  alloc_1d_int(ch_.ltype, links_, "ltype");
  alloc_1d_int(ch_.ldex, links_, "ldex");
  alloc_1d_int(ch_.ndep, links_, "ndep");
  alloc_1d_int(ch_.dslink, links_, "dslink");
  alloc_1d_int(ch_.nx1, links_, "nx1");
  alloc_1d_int(ch_.nx, links_, "nx");
  alloc_1d_int(ch_.og_nx1, links_, "og_nx1");
  alloc_1d_int(ch_.bplink, links_, "bplink");
  alloc_1d_int(ch_.interp_list, links_, "interp_list");
  alloc_1d_int(ch_.num_xsec_per_bp_link, links_, "num_xsec_per_bp_link");
  alloc_1d_double(ch_.dx, links_, "dx");
  alloc_1d_double(ch_.link_inv_n, links_, "link_inv_n");
  if (ch_.ltype.empty() || ch_.ldex.empty() || ch_.ndep.empty() || ch_.dslink.empty() ||
      ch_.nx1.empty() || ch_.nx.empty() || ch_.og_nx1.empty() || ch_.bplink.empty() ||
      ch_.interp_list.empty() || ch_.num_xsec_per_bp_link.empty() || ch_.dx.empty() ||
      ch_.link_inv_n.empty()) {
    stop_now();
    return false;
  }
  // The reader's own per-link tables also get links_ + 1 entries, so link numbers index them
  // directly.
  ch_.dx_line.assign(links_ + 1, 0);
  mannings_n_.assign(links_ + 1, 0.0);
  bed_k_.assign(links_ + 1, 0.0);
  bed_m_.assign(links_ + 1, 0.0);
  sections_.assign(links_ + 1, {});
  return true;
}

// Walks the lines after the header, taking the current link from each LINK card. It reads node
// counts, spacings, section kinds and the counts that size the later arrays. STRUCTTYPE and
// NUMSTRUCTS cards are kept with their line and link and checked only after the whole file has set
// the link types.
bool chan_reader::count_pass() {
  int link = 0;
  std::vector<std::pair<int, int>> element_cards;  // (line, link) of STRUCTTYPE and NUMSTRUCTS
  for (std::size_t i = first_after_required_; i < lines_.size(); ++i) {
    std::string rest = lines_[i].text;
    const int code = chan_input_card_code(rest);
    const int line = lines_[i].number;
    // A link card is DX, NODES, any code in the enum range from TRAPEZOID through STRUCTTYPE,
    // MANNINGS_N, the two bed cards, NPAIRS or NUMSTRUCTS.
    const bool link_card = code == chan_card_dx || code == chan_card_nodes ||
                           (code >= chan_card_trapezoid && code <= chan_card_structtype) ||
                           code == chan_card_mannings_n || code == chan_card_gw_bed_conductivity ||
                           code == chan_card_gw_bed_thickness || code == chan_card_npairs ||
                           code == chan_card_numstructs;
    // MLAKE falls inside that range, but it sets a flag of the whole network and may come before
    // any LINK.
    if (link_card && code != chan_card_mlake && link == 0) return needs_link(code, line);
    if (!count_card(code, rest, line, link, element_cards)) return false;
  }
  return element_cards_on_structure_links(element_cards);
}

// Handles one card in the count pass; link is updated by LINK cards. Returns false after reporting
// a fault of the card.
bool chan_reader::count_card(int code, std::string& rest, int line, int& link,
                             std::vector<std::pair<int, int>>& element_cards) {
  int v = 0;
  double d = 0.0;
  switch (code) {
    case chan_card_dx:
      if (!take_double(rest, code, line, "the node spacing", d) ||
          !value_within(code, line, d, chan_node_spacing_range))
        return false;
      // The DX card's line is kept alongside the spacing of the link.
      ch_.dx[link] = d;
      ch_.dx_line[link] = line;
      break;
    case chan_card_connect:
      return count_connect(rest, line);
    case chan_card_link: {
      char rule[80];
      snprintf(rule, sizeof rule, "links are numbered 1 to %d", links_);
      if (!take_in_range(rest, code, line, "the link number", 1, links_, rule, link)) return false;
      break;
    }
    case chan_card_nodes: {
      char rule[96];
      snprintf(rule, sizeof rule, "a link has 1 to MAXNODES (%d) nodes", max_nodes_);
      if (!take_in_range(rest, code, line, "the node count", 1, max_nodes_, rule, v)) return false;
      // nx1 sizes every per-node array of the link in allocate_node_arrays.
      ch_.nx1[link] = v;
      break;
    }
    case chan_card_trapezoid:
    case chan_card_trapezoid_subsurface:
    case chan_card_trapezoid_erode:
    case chan_card_trapezoid_subsurface_erode:
    case chan_card_breakpoint:
    case chan_card_breakpoint_erode:
    case chan_card_breakpoint_subsurface_erode:
    case chan_card_breakpoint_subsurface:
    case chan_card_erodible:
    case chan_card_subsurface:
    case chan_card_lake:
    case chan_card_structure:
      section_kind(code, link);
      break;
    case chan_card_mlake:
      // An MLAKE card makes read_chan_input return 1.
      lake_loss_ = 1;
      break;
    case chan_card_structtype:
      if (!known_structure_type(rest, line)) return false;
      ++structure_elements_;
      // The element's link is checked once all link types are known.
      element_cards.push_back({line, link});
      break;
    case chan_card_mannings_n:
      if (!take_double(rest, code, line, "Manning's n", d)) return false;
      // A roughness below 1e-8 is refused before the general range check, with a message naming
      // the link.
      if (d < 1e-8)
        return fail(
            "Error encountered when reading the channel input file, link %d:\n"
            "    Manning's Roughness is 0.000\n"
            "The MANNINGS_N card on line %d of the channel input file %s gives %g; it must be "
            "above 1e-8.\n",
            link, line, file_.c_str(), d);
      if (!value_within(code, line, d, chan_mannings_n_range)) return false;
      mannings_n_[link] = d;
      break;
    case chan_card_gw_bed_conductivity:
      if (!take_double(rest, code, line, "the bed conductivity", bed_k_[link]) ||
          !value_within(code, line, bed_k_[link], chan_bed_conductivity_range))
        return false;
      // The number of bed-conductivity cards is compared in the summary with the number of
      // subsurface links.
      ++groundwater_links_;
      break;
    case chan_card_gw_bed_thickness:
      if (!take_double(rest, code, line, "the bed thickness", bed_m_[link]) ||
          !value_within(code, line, bed_m_[link], chan_bed_thickness_range))
        return false;
      break;
    case chan_card_npairs:
      if (!take_in_range(rest, code, line, "the pair count", 2, 1000000,
                         "a section has 2 to 1000000 pairs", v))
        return false;
      max_pairs_ = std::max(max_pairs_, v);
      // Each NPAIRS card counts one breakpoint section of its link.
      ++ch_.num_xsec_per_bp_link[link];
      break;
    case chan_card_numstructs:
      if (!take_in_range(rest, code, line, "the element count", 0, 1000000,
                         "a link has 0 to 1000000 structure elements", v))
        return false;
      // The running sum over all links is capped at 1000000 elements.
      numstructs_sum_ += v;
      if (numstructs_sum_ > 1000000)
        return bad_value(code, line, numstructs_sum_,
                         "the network has at most 1000000 structure elements");
      element_cards.push_back({line, link});
      break;
    case chan_card_numpts: {
      if (!take_in_range(rest, code, line, "the number of search cells", 0, 10000000,
                         "a lake has 0 to 10000000 search cells", v))
        return false;
      // The largest search-cell count of any lake is kept.
      max_numpts_ = std::max(max_numpts_, v);
      break;
    }
    case chan_card_pointsource:
      // A nonzero count of POINTSOURCE or PUMPTO cards decides whether the matching node tables
      // are allocated.
      ++pointsource_cards_;
      break;
    case chan_card_pumpto:
      ++pumpto_cards_;
      break;
    case chan_card_num_interp:
      if (!take_int(rest, code, line, "the interpolation count", v)) return false;
      // Only the largest interpolation count is kept.
      max_num_interp_ = std::max(max_num_interp_, v);
      break;
    default:
      break;
  }
  return true;
}

// Reads a CONNECT card in the count pass only to find the largest upstream count, together with
// its line and link. Link numbers are checked in the connection pass.
bool chan_reader::count_connect(std::string& rest, int line) {
  const int code = chan_card_connect;
  ++connect_cards_;
  int l = 0;
  int ds = 0;
  int v = 0;
  if (!take_int(rest, code, line, "the link", l) ||
      !take_int(rest, code, line, "the downstream link", ds) ||
      !take_int(rest, code, line, "the number of upstream links", v))
    return false;
  if (v < 0) return bad_value(code, line, v, "the number of upstream links cannot be negative");
  if (v > max_upstream_) {
    max_upstream_ = v;
    max_upstream_line_ = line;
    max_upstream_link_ = l;
  }
  return true;
}

// Accepts a STRUCTTYPE word that begins with one of structure_names in any case; for example
// Round_Culvert2 matches round_culvert.
bool chan_reader::known_structure_type(std::string& rest, int line) {
  std::string word;
  next_token(rest, word);
  const std::string w = lower(word);
  bool known = false;
  for (const char* name : structure_names)
    if (w.compare(0, std::strlen(name), name) == 0) known = true;
  if (known) return true;
  return fail(
      "Error: the STRUCTTYPE card on line %d of the channel input file %s names "
      "the structure type \"%s\",\nwhich is none of WEIR, SAG_WEIR, "
      "ROUND_CULVERT, OVAL_CULVERT, RECT_CULVERT, RATING_CURVE,\n"
      "SCHEDULED_RELEASE and RULE_CURVE.\n",
      line, file_.c_str(), word.c_str());
}

// Bit 64 of ltype marks a structure link.
bool chan_reader::element_cards_on_structure_links(
    const std::vector<std::pair<int, int>>& element_cards) {
  // Structure cards belong to structure links: the element table has rows for those only.
  for (const auto& [line, link] : element_cards)
    if ((ch_.ltype[link] & 64) == 0)
      return fail(
          "Error: a structure card on line %d of the channel input file %s belongs to "
          "link %d,\nwhich is not a STRUCTURE link.\n",
          line, file_.c_str(), link);
  return true;
}

// Prints the counts gathered by the count pass. A mismatch between bed-conductivity cards and
// subsurface links is only printed; it does not stop the run.
void chan_reader::print_summary() const {
  int max_xsec = 0;
  // Bit 8 marks a breakpoint link; the largest section count among those links is printed.
  for (int l = 1; l <= links_; ++l)
    if (ch_.ltype[l] & 8) max_xsec = std::max(max_xsec, ch_.num_xsec_per_bp_link[l]);
  printf("\n\nChannel input data:\n");
  printf("  max. number of u.s. dependencies:      %d\n", max_upstream_);
  printf("  number of trapezoidal links:           %d\n", trap_links_);
  printf("    num w/ subsurface attribute:           %d\n", trap_subsurface_);
  printf("    num w/ erodible attribute:             %d\n", trap_erodible_);
  printf("  number of breakpoint links:            %d\n", bp_links_);
  printf("    num w/ subsurface attribute:           %d\n", bp_subsurface_);
  printf("    num w/ erodible attribute:             %d\n", bp_erodible_);
  printf("    max number of xsec in any bp link:     %d\n", max_xsec);
  printf("    max number of xsec pairs:              %d\n", max_pairs_);
  printf("  number of lake links:                  %d\n", lake_count_);
  printf("  number of hydraulic structure links:   %d\n", structure_links_);
  printf("    total no. of hydr. structure elements: %d\n", structure_elements_);
  printf("  number of groundwater links:           %d\n", groundwater_links_);
  if (groundwater_links_ != trap_subsurface_ + bp_subsurface_)
    printf(
        " ===> Error: the number of specified subsurface links does not match the number of "
        "subsurface \nparameters. Check your subsurface links to ensure that they specify the "
        "bed concuctivity and thickness\n");
}

// Sizes each node array by the link's nx1 node count. ok collects every result, so all the
// allocations are tried before a single failure is reported. The optional tables are allocated
// only when their cards or links exist.
bool chan_reader::allocate_node_arrays() {
  const int* counts = ch_.nx1.data();
  bool ok = true;
  auto node_array = [&](auto& a) { ok = a.allocate(links_, counts) && ok; };
  node_array(ch_.bel);
  node_array(ch_.yp);
  node_array(ch_.qp);
  node_array(ch_.bottom);
  node_array(ch_.bankfull_dep);
  node_array(ch_.sslope);
  node_array(ch_.sslope2);
  node_array(ch_.max_eros);
  node_array(ch_.lnx);
  node_array(ch_.lny);
  node_array(ch_.Fr);
  node_array(ch_.qp_vol);
  node_array(ch_.qp_vol_area);
  node_array(ch_.qp_vol_sed);
  node_array(ch_.table_num);
  node_array(got_xsec_);
  node_array(got_elev_);
  if (groundwater_links_ > 0 || ch_.stream_loss) {
    node_array(ch_.Krb);
    node_array(ch_.Mrb);
  }
  if (pointsource_cards_ > 0) node_array(ch_.stream_pointsource);
  if (pumpto_cards_ > 0) node_array(ch_.stream_pumps);
  if (lake_count_ > 0) node_array(ch_.pct_flooded);
  if (erodible_bp_position_ > 0) node_array(ch_.new_bel);
  ch_.max_upstream = max_upstream_;
  // uslinks gets at least one column, so a network with no upstream links still gets a table.
  ok = ch_.uslinks.allocate(links_, std::max(max_upstream_, 1)) && ok;
  if (!ok) {
    raw_report_alloc_failure("channel node arrays");
    stop_now();
  }
  return ok;
}

// Reads the first links_ CONNECT cards from the start of the file, even those placed before the
// header cards. Each card gives the link, its downstream link (0 for none), the number of upstream
// links and the upstream link numbers. The main pass starts after the last of these cards.
bool chan_reader::connection_pass() {
  int read = 0;
  std::size_t i = 1;
  for (; i < lines_.size() && read < links_; ++i) {
    std::string rest = lines_[i].text;
    const int code = chan_input_card_code(rest);
    if (code != chan_card_connect) continue;
    ++read;
    const int line = lines_[i].number;
    char rule[80];
    snprintf(rule, sizeof rule, "links are numbered 1 to %d", links_);
    int link = 0;
    int ds = 0;
    int n = 0;
    if (!take_in_range(rest, code, line, "the link", 1, links_, rule, link)) return false;
    snprintf(rule, sizeof rule, "a downstream link is 0 (none) or 1 to %d", links_);
    if (!take_in_range(rest, code, line, "the downstream link", 0, links_, rule, ds)) return false;
    // The count pass sized uslinks from the CONNECT cards after the required cards; one before
    // them may give more upstream links than that.
    snprintf(rule, sizeof rule, "no CONNECT card after the required cards gives more than %d",
             max_upstream_);
    // uslinks has max_upstream_ columns, so no card may give more upstream links than that.
    if (!take_in_range(rest, code, line, "the number of upstream links", 0, max_upstream_, rule, n))
      return false;
    // A link's entries hold whatever the last CONNECT card naming that link gave.
    ch_.dslink[link] = ds;
    ch_.ndep[link] = n;
    snprintf(rule, sizeof rule, "upstream links are numbered 1 to %d", links_);
    for (int k = 1; k <= n; ++k) {
      int up = 0;
      if (!take_in_range(rest, code, line, "an upstream link", 1, links_, rule, up)) return false;
      ch_.uslinks[link][k] = up;
    }
  }
  if (read < links_)
    return fail(
        "Premature end-of-file in the channel input file.\n"
        "While searching for %d CONNECT cards\n"
        "Program terminated in read_chan_input.\n"
        "Error: the channel input file %s ends at line %ld after %d of its %d CONNECT cards: "
        "every link of LINKS has one.\n",
        links_, file_.c_str(), file_lines_, read, links_);
  // first_after_connect_ is where the main pass starts.
  first_after_connect_ = i;
  // The first and last element numbers of each link start at 10000 and 0, so the min and max taken
  // in the main pass find the link's range. A link without elements keeps first > last.
  if (numstructs_sum_ >= 1)
    for (int l = 1; l <= links_; ++l) {
      ch_.link_structures[l][1] = 10000;
      ch_.link_structures[l][2] = 0;
    }
  return true;
}

// Reads a link number in 1..links_.
bool chan_reader::link_number(std::string& rest, int code, int line, int& link) {
  char rule[80];
  snprintf(rule, sizeof rule, "links are numbered 1 to %d", links_);
  return take_in_range(rest, code, line, "the link number", 1, links_, rule, link);
}

// Opens the next structure element for a STRUCTTYPE card and sets its type. The type is the index
// (1..8) of the first structure name the word begins with, or 0. Rating and rule curves must name
// an elevation series that exists, and a scheduled release must name an existing time series.
// Otherwise the matching error is raised and false returned.
bool chan_reader::structure_element(std::string& rest, int line) {
  if (ch_.structure_count >= (ch_.structures.empty() ? 0 : ch_.structures.count()))
    return fail(
        "Error: the STRUCTTYPE card on line %d of the channel input file %s opens more "
        "structure elements than the file's NUMSTRUCTS cards declare.\n",
        line, file_.c_str());
  const int e = ++ch_.structure_count;  // counted again from 0 by the main pass
  hydraulic_structure& s = ch_.structures[e];
  element_link_[e] = 0;
  std::string word;
  next_token(rest, word);
  const std::string w = lower(word);
  int kind = 0;
  for (int k = 0; k < 8 && kind == 0; ++k)
    if (w.compare(0, std::strlen(structure_names[k]), structure_names[k]) == 0) kind = k + 1;
  s.structure_type = kind;
  if (kind == structure_rating_curve || kind == structure_rule_curve ||
      kind == structure_scheduled_release) {
    std::string name;
    const bool named = next_token(rest, name) != 0;
    if (kind == structure_scheduled_release) {
      if (!named) {
        raise_error(err_scheduled_release_series_not_named);
        return false;
      }
      s.ts = ts_find(ms_.input.series, name.c_str());
      if (s.ts == nullptr) {
        raise_error(err_scheduled_release_series_not_found);
        return false;
      }
    } else {
      const bool rating = kind == structure_rating_curve;
      if (!named) {
        raise_error(rating ? err_rating_curve_series_not_named : err_rule_curve_series_not_named);
        return false;
      }
      s.es = elev_series_find(ch_.elevations, name.c_str());
      if (s.es == nullptr) {
        raise_error(rating ? err_rating_curve_series_not_found : err_rule_curve_series_not_found);
        return false;
      }
    }
  }
  return true;
}

// Reads the node and structure cards of each link block: bed elevations, section dimensions,
// positions, structure elements with their properties, point sources and pumps. The current link
// and node come from the most recent LINK and NODE cards. Structure elements are numbered again
// from 1 in file order, and each one's link range is kept in link_structures.
bool chan_reader::main_pass() {
  int link = 0;
  int node = 0;
  ch_.structure_count = 0;
  // Records the line of each link's LINK card so that a second block for the same link is caught.
  link_block_line_.assign(static_cast<std::size_t>(links_) + 1, 0);
  for (std::size_t i = first_after_connect_; i < lines_.size(); ++i) {
    std::string rest = lines_[i].text;
    const int code = chan_input_card_code(rest);
    const int line = lines_[i].number;
    const bool node_card = (code >= chan_card_elev && code <= chan_card_side_slope) ||
                           code == chan_card_x_y || code == chan_card_max_erosion ||
                           code == chan_card_pointsource || code == chan_card_pumpto;
    // Node cards, NODE, NUMSTRUCTS and STRUCTTYPE all need a LINK card first.
    if ((node_card || code == chan_card_node || code == chan_card_numstructs ||
         code == chan_card_structtype) &&
        link == 0)
      return needs_link(code, line);
    // On a link with type bit 32, a POINTSOURCE card needs no NODE card and goes to node 1.
    if (code == chan_card_pointsource && (ch_.ltype[link] & 32)) node = 1;
    if (node_card && node == 0) return needs_node(code, line);
    if ((code == chan_card_numstructs || code == chan_card_structtype) &&
        (ch_.ltype[link] & 64) == 0)
      return fail(
          "Error: a structure card on line %d of the channel input file %s belongs to "
          "link %d,\nwhich is not a STRUCTURE link.\n",
          line, file_.c_str(), link);
    double d = 0.0;
    // Property cards change the element most recently opened by STRUCTTYPE.
    hydraulic_structure* s =
        ch_.structure_count > 0 ? &ch_.structures[ch_.structure_count] : nullptr;
    switch (code) {
      case chan_card_link:
        // The count pass sized the node arrays from the lines after the header cards only: a
        // block before them would be read into arrays sized without it.
        if (i < first_after_required_)
          return fail(
              "Error: the LINK card on line %d of the channel input file %s comes before the "
              "last of its header cards ALPHA, BETA, THETA, LINKS and MAXNODES (line %d): link "
              "blocks must follow them.\n",
              line, file_.c_str(), lines_[first_after_required_ - 1].number);
        if (!link_number(rest, code, line, link)) return false;
        // A second block for a link would silently overwrite the first one's cards.
        if (link_block_line_[link] != 0)
          return fail(
              "Error: link %d of the channel input file %s has a second LINK block on line "
              "%d (the first is on line %d); each link is described once.\n",
              link, file_.c_str(), line, link_block_line_[link]);
        link_block_line_[link] = line;
        // Each link block needs its own NODE card before any node cards.
        node = 0;
        break;
      case chan_card_node: {
        char rule[96];
        snprintf(rule, sizeof rule, "link %d has nodes 1 to %d", link, ch_.nx1[link]);
        // Node numbers must lie in 1..nx1 of the current link, the count given by its NODES card.
        if (!take_in_range(rest, code, line, "the node number", 1, ch_.nx1[link], rule, node))
          return false;
        break;
      }
      case chan_card_elev:
        if (!take_double(rest, code, line, "the bed elevation", ch_.bel(link, node))) return false;
        if (!elevation_in_range(code, line, ch_.bel(link, node), chan_bed_elevation_range,
                                "a bed elevation"))
          return false;
        // Marks the node as having a bed elevation.
        got_elev_(link, node) = 1;
        break;
      case chan_card_xsec:
        // XSEC only marks the node here; no value is read.
        got_xsec_(link, node) = 1;
        break;
      case chan_card_bottom_width:
      case chan_card_bankfull_depth:
      case chan_card_side_slope: {
        if (!take_double(rest, code, line, "its value", d)) return false;
        if (d < 0.0) return bad_double(code, line, d, "a section dimension cannot be negative");
        // A channel kilometres wide or hundreds of metres deep, or a bank laid back more than
        // 10,000 m for each metre of depth, is no channel.
        const input_range& range = code == chan_card_bottom_width     ? chan_bottom_width_range
                                   : code == chan_card_bankfull_depth ? chan_bankfull_depth_range
                                                                      : chan_side_slope_range;
        if (!value_within(code, line, d, range)) return false;
        link_node_array<double>& a = code == chan_card_bottom_width     ? ch_.bottom
                                     : code == chan_card_bankfull_depth ? ch_.bankfull_dep
                                                                        : ch_.sslope;
        a(link, node) = d;
        break;
      }
      case chan_card_max_erosion:
        if (!take_double(rest, code, line, "its value", ch_.max_eros(link, node))) return false;
        // A negative erodible depth would lay a bed stock of negative sand under the node.
        if (!(ch_.max_eros(link, node) >= 0.0))
          return bad_double(code, line, ch_.max_eros(link, node),
                            "an erodible depth must be a number of 0 m or more");
        if (!value_within(code, line, ch_.max_eros(link, node), chan_erodible_depth_range))
          return false;
        break;
      case chan_card_x_y:
        if (!take_double(rest, code, line, "the x coordinate", ch_.lnx(link, node)) ||
            !take_double(rest, code, line, "the y coordinate", ch_.lny(link, node)) ||
            !value_within(code, line, ch_.lnx(link, node), chan_node_position_range) ||
            !value_within(code, line, ch_.lny(link, node), chan_node_position_range))
          return false;
        break;
      case chan_card_numstructs:
        // The element count goes into column 0 of the link's row.
        take_int(rest, code, line, "the element count", ch_.link_structures[link][0]);
        break;
      case chan_card_structtype: {
        if (!structure_element(rest, line)) return false;
        const int e = ch_.structure_count;
        // The element remembers its link, and the link's first and last element numbers widen to
        // include it.
        element_link_[e] = link;
        ch_.link_structures[link][1] = std::min(ch_.link_structures[link][1], e);
        ch_.link_structures[link][2] = std::max(ch_.link_structures[link][2], e);
        break;
      }
      case chan_card_upinvert:
      case chan_card_downinvert:
      case chan_card_inlet_disch_coeff:
      case chan_card_rev_flow_disch_coeff:
      case chan_card_slope:
      case chan_card_length:
      case chan_card_width:
      case chan_card_height:
      case chan_card_diameter:
      case chan_card_rough_coeff:
      case chan_card_a_value:
      case chan_card_b_value:
      case chan_card_crest_length:
      case chan_card_crest_low_elev:
      case chan_card_crest_low_loc:
      case chan_card_discharge_coeff_forward:
      case chan_card_discharge_coeff_reverse:
      case chan_card_steep_slope:
      case chan_card_shallow_slope: {
        // A property card before any STRUCTTYPE has no element to change.
        if (!take_double(rest, code, line, "its value", d) ||
            !value_within(code, line, d, structure_property_range(code)))
          return false;
        if (s == nullptr) break;
        set_structure_property(*s, code, d);
        break;
      }
      case chan_card_pointsource: {
        std::string name;
        next_token(rest, name);
        // An empty name leaves no series; otherwise the pointer is what ts_find returns for the
        // name.
        ch_.stream_pointsource(link, node) =
            name.empty() ? nullptr : ts_find(ms_.input.series, name.c_str());
        break;
      }
      case chan_card_pumpto: {
        pump_spec* p =
            read_pump_spec(ms_.input.series, ch_.elevations, rest, link, ch_.ltype[link]);
        // A null pump with no error pending records no pump at the node.
        if (p == nullptr && (run_error.error_fatal != 0 || run_error.error_code != 0)) return false;
        ch_.stream_pumps(link, node) = p;
        break;
      }
      default:
        break;
    }
  }
  return true;
}

// Runs the passes in the order their results depend on: reading and checking the lines, counting,
// allocating, reading the sections, reading connections, the main pass, the checks, bed
// parameters, trapezoid and breakpoint sections, the grid-stream file and the lakes. It returns 0
// as soon as any pass fails; on success it returns lake_loss_, which is 1 only when an MLAKE card
// was read.
int chan_reader::run(file_handle& h) {
  lines_ = read_numbered_lines(h);
  file_lines_ = h.lines_read;
  // A line too long to read has stopped the run; a signal heard in the reading stops it without
  // a message of its own (the driver says where the run stopped).
  if (run_error.error_fatal != 0) return 0;
  if (run_interrupted()) {
    stop_now();
    return 0;
  }
  if (!header() || !lines_end_after_values() || !required_cards() || !count_pass() ||
      !after_count_checks() || !allocate_node_arrays() || !collect_sections() ||
      !connection_pass() || !check_connections() || !main_pass() || !check_bed_elevations() ||
      !check_structures())
    return 0;
  bed_parameters();
  if (!trapezoid_sections() || !breakpoint_pass()) return 0;
  finish_nodes();
  if (!check_outlet_slope()) return 0;
  if (ms_.cards.non_ortho_channels_given) {
    // The grid-stream file is read only when the project gives non-orthogonal channels.
    if (!read_grid_stream_file(ms_, ms_.input.stream_cell_file)) return 0;
  }
  if (!lake_pass()) return 0;
  return lake_loss_;
}

// Gives the upper-case name of a code's first card word, so a K_RIVER card is reported as
// GW_BED_CONDUCTIVITY. An unknown code gives "?".
std::string chan_card_name(int code) {
  for (const card_word& w : chan_card_words)
    if (w.code == code) return chan_upper_case(w.word);
  return "?";
}

// Only the process of rank 0 prints, and only when super-quiet is off.
bool chan_input_quiet(const model_state& ms) {
  return ms.super_quiet != 0 || process_info.process_rank != 0;
}

// Numbers every line read, blank lines included, so messages give the file's own line numbers, but
// keeps only lines that hold more than blanks and tabs. A comma between two digits stops the run,
// and the lines read up to that point are returned.
std::vector<numbered_line> read_numbered_lines(file_handle& h) {
  std::vector<numbered_line> lines;
  std::string line;
  int number = 0;
  while (read_text_line(line, h) != 0) {
    // A signal ends the reading of a long file between two lines; the reader then stops.
    if (run_interrupted()) break;
    note_work_unit();
    ++number;
    // Values are separated by blanks: "1,5" is a decimal comma, never two values.
    const std::size_t comma = decimal_comma_at(line);
    if (comma != std::string::npos) {
      stop_with_message(
          "Error: line %d of the file %s holds \"%s\", a comma between two digits: a number "
          "takes a decimal point (1.5), and two values are separated by a blank (1 5 or 1, 5).\n",
          number, h.path, word_around(line, comma).c_str());
      break;
    }
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back({line, number});
  }
  return lines;
}

// Takes the first word of line, lower-cased, and erases it along with any blanks before it, so
// line keeps only the card's values. For example, "  Link 4" gives the LINK code and leaves " 4".
// Only whole words match; any other word gives chan_card_unknown.
int chan_input_card_code(std::string& line) {
  std::size_t start = 0;
  while (start < line.size() && is_word_sep(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !is_word_sep(line[end])) ++end;
  const std::string word = lower(line.substr(start, end - start));
  line.erase(0, end);
  if (word.empty()) return chan_card_unknown;
  // The words by name, made once: every line of the channel files is looked up, every run of a
  // calibration again.
  static const std::unordered_map<std::string, int> codes = [] {
    std::unordered_map<std::string, int> m;
    for (const card_word& w : chan_card_words) m.emplace(w.word, w.code);
    return m;
  }();
  const auto found = codes.find(word);
  return found != codes.end() ? found->second : chan_card_unknown;
}

// Reads the channel input file and closes it, and the grid-stream file if that is open, whatever
// the result.
int read_chan_input(model_state& ms) {
  file_handle& chan_file = ms.channel.channel_input_file;
  chan_reader reader(ms, chan_file.path);
  const int result = reader.run(chan_file);
  file_handle_close(chan_file);
  if (ms.input.stream_cell_file.is_open()) file_handle_close(ms.input.stream_cell_file);
  return result;
}
