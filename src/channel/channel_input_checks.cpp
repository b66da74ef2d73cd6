// Channel input file, the checks of the whole network: the counts of the count pass against
// the structure cards (and the arrays they size), the structures' own values, the links' tree
// draining to the outlet and every node's bed elevation. Passes of read_chan_input at start-up.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "channel/breakpoint_sections.h"
#include "channel/channel_input.h"
#include "channel/channel_input_reader.h"
#include "framework/core/error_state.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/input_steps.h"

namespace {

constexpr int max_upstream_links = 20;

// The number of values a card of the channel file takes after its word, or -1 for a card whose
// values vary (CONNECT is counted from its line, STRUCTTYPE from its structure type, PUMPTO
// takes four; the cards read and passed over take what they take).
int chan_card_value_count(int code) {
  switch (code) {
    case chan_card_trapezoid:
    case chan_card_trapezoid_subsurface:
    case chan_card_trapezoid_erode:
    case chan_card_trapezoid_subsurface_erode:
    case chan_card_breakpoint:
    case chan_card_breakpoint_erode:
    case chan_card_breakpoint_subsurface:
    case chan_card_breakpoint_subsurface_erode:
    case chan_card_erodible:
    case chan_card_subsurface:
    case chan_card_lake:
    case chan_card_structure:
    case chan_card_xsec:
      return 0;
    case chan_card_x1:
    case chan_card_x_y:
      return 2;
    case chan_card_connect:
    case chan_card_structtype:
    case chan_card_pumpto:
    case chan_card_dispersion_coeff:
    case chan_card_decay_coeff:
    case chan_card_num_outlets:
    case chan_card_streamcells:
    case chan_card_cellij:
    case chan_card_numnodes:
    case chan_card_linknode:
    case chan_card_unknown:
      return -1;
    default:
      return 1;
  }
}

}  // namespace

bool chan_reader::lines_end_after_values() {
  for (std::size_t i = 1; i < lines_.size(); ++i) {
    std::string rest = lines_[i].text;
    const int code = chan_input_card_code(rest);
    int values = chan_card_value_count(code);
    if (code == chan_card_connect) {
      // The link, its downstream link, the number k of its upstream links, then the k links.
      std::string probe = rest;
      int k = 0;
      std::string word;
      for (int n = 0; n < 3; ++n) next_token(probe, word);
      values = parse_int(word, k) && k >= 0 ? 3 + k : -1;
    } else if (code == chan_card_structtype) {
      // The structure type, then the series the rating, rule and release structures name.
      std::string probe = rest;
      std::string word;
      next_token(probe, word);
      std::string w = word;
      for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      values = 1;
      for (const char* named : {"rating_curve", "scheduled_release", "rule_curve"})
        if (w.compare(0, std::strlen(named), named) == 0) values = 2;
    } else if (code == chan_card_pumpto) {
      // The two ends, the flow type (ELEV or TS) and the series it names.
      values = 4;
    }
    if (values < 0) continue;
    std::string word;
    for (int n = 0; n < values; ++n) next_token(rest, word);
    const std::string what = "the values of the " + chan_card_name(code) + " card";
    if (!line_ends_after_values(file_.c_str(), lines_[i].number, rest, what.c_str(), true)) {
      stop_now();
      return false;
    }
  }
  return true;
}

bool chan_reader::after_count_checks() {
  if (numstructs_sum_ != structure_elements_)
    return fail(
        "\nThe sum of NUMSTRUCTS arguments is %d, while the total number\n"
        "of hydraulic structure element cards (e.g. WEIR, ROUND_CULVERT,\n"
        "etc.) is %d.  This inconstency is intolerable.  Check your channel\n"
        "input file.  Program terminated.\n",
        numstructs_sum_, structure_elements_);
  if (structure_links_ > 0) alloc_2d_int_named(ch_.link_structures, links_, 2, "link_structures");
  if (structure_elements_ > 0) {
    struct_alloc(structure_elements_, ch_.structures);
    ch_.structure_count = structure_elements_;
    element_link_.assign(structure_elements_ + 1, 0);
  }
  ch_.erodible_bp_links = erodible_bp_position_;
  if (erodible_bp_position_ > 0 && max_pairs_ > 0) {
    alloc_3d_double_named(erodible_bp_position_, max_nodes_, max_pairs_, ch_.xbp_lnn, "xbp_lnn");
    alloc_3d_double_named(erodible_bp_position_, max_nodes_, max_pairs_, ch_.ybp_lnn, "ybp_lnn");
    alloc_2d_double_named(erodible_bp_position_, max_nodes_, ch_.max_yp, "max_yp");
    alloc_2d_double_named(erodible_bp_position_, max_nodes_, ch_.ch_sand_vol0, "ch_sand_vol0");
    if (ch_.xbp_lnn.empty() || ch_.ybp_lnn.empty() || ch_.max_yp.empty() ||
        ch_.ch_sand_vol0.empty()) {
      stop_now();
      return false;
    }
  }
  for (int l = 1; l <= links_; ++l)
    ch_.interp_list[l] = (ch_.ltype[l] & 8) && ch_.num_xsec_per_bp_link[l] > 1 ? 1 : 0;
  if (!chan_input_quiet(ms_)) print_summary();
  if (max_upstream_ > max_upstream_links)
    return fail(
        "Whoa there pardner!  You mean to tell me that you have more than 20\n"
        "channels flowing into one point?  How can that be?  I reckon that you\n"
        "or that new-fangled interface your a usin' have made a serious mistake.\n"
        "OR maybe you are trying to use this here model to simulate the runoff\n"
        "into the Great Lakes!.  In either case, I ain't gonna let you do it.\n"
        "Program terminated because the maximum number of upstream dependencies\n"
        "in the read_chan_input subroutine was equal to %d, which is, frankly, a\n"
        "reediculous number.  Fifteen yard penalty from the spot of the foul.\n"
        "Error: line %d of the channel input file %s: CONNECT gives link %d %d upstream links; a "
        "link takes at most %d.\n",
        max_upstream_, max_upstream_line_, file_.c_str(), max_upstream_link_, max_upstream_,
        max_upstream_links);
  if (links_ != connect_cards_)
    return fail(
        "Your channel input file contains %d links, and %d CONNECT cards\n"
        "These two numbers must be equal.  Therefore, you have a major \n"
        "problem with your channel input file.  TORVA cannot proceed.\n"
        "Fifteen yard penalty from the line of scrimmage.\n"
        "program terminated.\n"
        "Error: the channel input file %s (%ld lines) gives LINKS %d and %d CONNECT cards: every "
        "link has one, after the five first cards.\n",
        links_, connect_cards_, file_.c_str(), file_lines_, links_, connect_cards_);
  return true;
}

// Structure elements whose inputs leave them without a discharge law: a weir needs a crest
// length and a forward discharge coefficient; a sag weir's crest sags, so its second (shallow)
// slope exceeds its first; a culvert needs a barrel of some size.
bool chan_reader::check_structures() {
  for (int e = 1; e <= ch_.structure_count; ++e) {
    const hydraulic_structure& s = ch_.structures[e];
    const int link = element_link_[e];
    const int kind = s.structure_type;
    const char* name = kind >= 1 && kind <= 8 ? structure_names[kind - 1] : "";
    const bool weir = kind == structure_weir || kind == structure_sag_weir;
    const bool sag = kind == structure_sag_weir;
    if (weir && s.length <= 0.0) {
      return fail(
          "Error: the %s structure element %d of link %d in the channel input file %s has a "
          "crest length of %g; its CREST_LENGTH (or LENGTH) card must give a positive length.\n",
          chan_upper_case(name).c_str(), e, link, file_.c_str(), s.length);
    } else if (sag && s.shape1 == s.shape2) {
      return fail(
          "Error: the SAG_WEIR structure element %d of link %d in the channel input file %s "
          "has two equal side slopes (%g);\nits crest does not sag.\n",
          e, link, file_.c_str(), s.shape1);
    } else if (sag && s.shape1 > s.shape2) {
      return fail(
          "Error: the SAG_WEIR structure element %d of link %d in the channel input file %s "
          "has a first slope (STEEP_SLOPE %g) above its second (SHALLOW_SLOPE %g); the second "
          "slope must be the larger one for the crest to sag.\n",
          e, link, file_.c_str(), s.shape1, s.shape2);
    } else if (weir && s.inlet_disch_coeff <= 0.0) {
      return fail(
          "Error: the %s structure element %d of link %d in the channel input file %s has a "
          "forward discharge coefficient of %g; its DISCHARGE_COEFF_FORWARD (or "
          "INLET_DISCH_COEFF) card must give a positive coefficient.\n",
          chan_upper_case(name).c_str(), e, link, file_.c_str(), s.inlet_disch_coeff);
    }
    if ((kind == structure_round_culvert || kind == structure_oval_culvert ||
         kind == structure_rect_culvert) &&
        s.shape1 <= 0.0)
      return fail(
          "Error: the %s structure element %d of link %d in the channel input file %s has a "
          "barrel of size %g; its DIAMETER (or WIDTH) card must give a positive size.\n",
          chan_upper_case(name).c_str(), e, link, file_.c_str(), s.shape1);
  }
  return true;
}

// The links form a tree draining to the outlet: no link drains into itself, following the
// downstream links from any link ends at a link with none, and the CONNECT cards agree both
// ways (a link's downstream link lists it among its upstream links, and each upstream link
// names it as its downstream link).
bool chan_reader::check_connections() {
  for (int l = 1; l <= links_; ++l) {
    const int down = ch_.dslink[l];
    if (down == l)
      return fail(
          "Error: link %d of the channel input file %s names itself as its downstream link "
          "on its CONNECT card; a link cannot drain into itself.\n",
          l, file_.c_str());
    for (int k = 1; k <= ch_.ndep[l]; ++k)
      if (ch_.uslinks[l][k] == l)
        return fail(
            "Error: link %d of the channel input file %s names itself as an upstream link "
            "on its CONNECT card; a link cannot drain into itself.\n",
            l, file_.c_str());
  }
  for (int l = 1; l <= links_; ++l) {
    const int down = ch_.dslink[l];
    if (down >= 1) {
      bool listed = false;
      for (int k = 1; k <= ch_.ndep[down] && !listed; ++k) listed = ch_.uslinks[down][k] == l;
      if (!listed)
        return fail(
            "Error: link %d of the channel input file %s drains into link %d, but the CONNECT "
            "card of link %d does not list link %d among its upstream links.\n",
            l, file_.c_str(), down, down, l);
    }
    for (int k = 1; k <= ch_.ndep[l]; ++k) {
      const int up = ch_.uslinks[l][k];
      if (ch_.dslink[up] != l)
        return fail(
            "Error: link %d of the channel input file %s lists link %d among its upstream "
            "links, but the CONNECT card of link %d gives %d as its downstream link.\n",
            l, file_.c_str(), up, up, ch_.dslink[up]);
    }
  }
  // A walk down from any link meets a link with no downstream link within `links_` steps
  // unless the links close a loop.
  for (int l = 1; l <= links_; ++l) {
    int at = l;
    for (int steps = 0; at >= 1 && steps <= links_; ++steps) at = ch_.dslink[at];
    if (at >= 1)
      return fail(
          "Error: link %d of the channel input file %s lies on a closed loop of links: "
          "following the downstream links of the CONNECT cards from it never reaches an "
          "outlet.\n",
          l, file_.c_str());
  }
  return true;
}

// Every node of a sectioned link has its bed elevation: a node left without one would lie at 0.
bool chan_reader::check_bed_elevations() {
  for (int l = 1; l <= links_; ++l) {
    if ((ch_.ltype[l] & (4 | 8 | 16)) == 0) continue;
    for (int n = 1; n <= ch_.nx1[l]; ++n)
      if (!got_elev_(l, n))
        return fail(
            "Error: node %d of link %d in the channel input file %s has no ELEV card; every "
            "node of a link needs its bed elevation.\n",
            n, l, file_.c_str());
  }
  return true;
}
