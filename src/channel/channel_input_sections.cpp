// Channel input file, the sections: the section kind of every link, the break-point sections
// gathered from their NPAIRS, NUM_INTERP and X1 cards and built into tables, the trapezoids
// spread over their links' nodes, the bed parameters and the nodes' final bed. Passes of
// read_chan_input at start-up.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "channel/breakpoint_sections.h"
#include "channel/channel_input.h"
#include "channel/channel_input_reader.h"
#include "channel/link_flows.h"
#include "framework/core/error_state.h"
#include "framework/model_state.h"
#include "input/input_steps.h"

// The section kind and the counts that follow it, from the kind cards of a link (TRAPEZOID and
// BREAKPOINT with their subsurface and erodible forms, ERODIBLE, SUBSURFACE, LAKE, STRUCTURE).
void chan_reader::section_kind(int code, int link) {
  int& type = ch_.ltype[link];
  switch (code) {
    case chan_card_trapezoid:
    case chan_card_trapezoid_subsurface:
    case chan_card_trapezoid_erode:
    case chan_card_trapezoid_subsurface_erode:
      type = 4 + (code - chan_card_trapezoid);
      ch_.ldex[link] = link;
      ++trap_links_;
      if (type & 1) ++trap_subsurface_;
      if (type & 2) ++trap_erodible_;
      break;
    case chan_card_breakpoint:
      type = 8;
      ch_.ldex[link] = link;
      ++bp_links_;
      break;
    case chan_card_breakpoint_erode:
    case chan_card_breakpoint_subsurface_erode:
      type = code == chan_card_breakpoint_erode ? 10 : 11;
      ch_.ldex[link] = link;
      ch_.bplink[link] = ++erodible_bp_position_;
      ++bp_links_;
      ++bp_erodible_;
      if (type & 1) ++bp_subsurface_;
      break;
    case chan_card_breakpoint_subsurface:
      type = 9;
      ch_.ldex[link] = link;
      ch_.bplink[link] = ++subsurface_bp_position_;
      ++bp_links_;
      ++bp_subsurface_;
      break;
    case chan_card_erodible:
      if ((type & 2) == 0) {
        type |= 2;
        if (type & 4) ++trap_erodible_;
        if (type & 8) {
          ++bp_erodible_;
          // Every erodible break-point link takes a plane of the per-node section arrays.
          ch_.bplink[link] = ++erodible_bp_position_;
        }
      }
      break;
    case chan_card_subsurface:
      if ((type & 1) == 0) {
        type |= 1;
        if (type & 4) ++trap_subsurface_;
        if (type & 8) ++bp_subsurface_;
      }
      break;
    case chan_card_lake:
      type = 32;
      ch_.ldex[link] = ++lake_count_;
      break;
    case chan_card_structure:
      type = 64;
      ch_.nx1[link] = 2;
      ch_.ldex[link] = link;
      ++structure_links_;
      break;
    default:
      break;
  }
}

// Gathers the sections of every break-point link: NPAIRS opens a section of the current node,
// NUM_INTERP gives its level count and X1 its next pair.
bool chan_reader::collect_sections() {
  int link = 0;
  int node = 0;
  for (std::size_t i = first_after_required_; i < lines_.size(); ++i) {
    std::string rest = lines_[i].text;
    const int code = chan_input_card_code(rest);
    const int line = lines_[i].number;
    if (code == chan_card_link) {
      if (!link_number(rest, code, line, link)) return false;
      node = 0;
      continue;
    }
    if (link == 0 || (ch_.ltype[link] & 8) == 0) continue;
    std::vector<breakpoint_section>& secs = sections_[link];
    switch (code) {
      case chan_card_node: {
        char rule[96];
        snprintf(rule, sizeof rule, "link %d has nodes 1 to %d", link, ch_.nx1[link]);
        if (!take_in_range(rest, code, line, "the node number", 1, ch_.nx1[link], rule, node))
          return false;
        break;
      }
      case chan_card_npairs: {
        if (node == 0) return needs_node(code, line);
        breakpoint_section s;
        s.node = node;
        take_int(rest, code, line, "the pair count", s.npairs);  // checked by the count pass
        secs.push_back(std::move(s));
        break;
      }
      case chan_card_num_interp:
        if (secs.empty())
          return fail(
              "Error: the NUM_INTERP card on line %d of the channel input file %s comes "
              "before an NPAIRS card of link %d.\n",
              line, file_.c_str(), link);
        take_int(rest, code, line, "the interpolation count", secs.back().num_interp);
        break;
      case chan_card_x1: {
        if (secs.empty() || static_cast<int>(secs.back().x.size()) >= secs.back().npairs)
          return fail(
              "\n\nError: There are more X1 cards than the NPAIRS card specifies \n"
              "for table %d in link %d.\n",
              static_cast<int>(secs.size()), link);
        double x = 0.0;
        double z = 0.0;
        if (!take_double(rest, code, line, "the station", x) ||
            !take_double(rest, code, line, "the elevation", z) ||
            !value_within(code, line, x, chan_station_range) ||
            !value_within(code, line, z, chan_section_elevation_range))
          return false;
        // Stations run across the section from one bank to the other; a vertical wall repeats
        // a station.
        if (!secs.back().x.empty() && x < secs.back().x.back())
          return fail(
              "Error: the X1 card on line %d of the channel input file %s gives station %g "
              "after station %g in table %d of link %d (node %d); the stations of a "
              "cross-section must not decrease.\n",
              line, file_.c_str(), x, secs.back().x.back(), static_cast<int>(secs.size()), link,
              node);
        secs.back().x.push_back(x);
        secs.back().z.push_back(z);
        break;
      }
      default:
        break;
    }
  }
  for (int l = 1; l <= links_; ++l) {
    const std::vector<breakpoint_section>& secs = sections_[l];
    for (std::size_t k = 0; k < secs.size(); ++k)
      if (static_cast<int>(secs[k].x.size()) != secs[k].npairs)
        return fail(
            "Error: table %d in link %d of the channel input file %s has %d X1 cards, "
            "but its NPAIRS card announces %d.\n",
            static_cast<int>(k) + 1, l, file_.c_str(), static_cast<int>(secs[k].x.size()),
            secs[k].npairs);
  }
  return true;
}

void chan_reader::bed_parameters() {
  if (ch_.Krb.empty() || ch_.Mrb.empty()) return;
  for (int l = 1; l <= links_; ++l) {
    const int t = ch_.ltype[l];
    const bool own = (t & 1) && (t & (4 | 8));
    for (int n = 1; n <= ch_.nx1[l]; ++n) {
      ch_.Krb(l, n) = own ? bed_k_[l] : ms_.cards.k_river;
      ch_.Mrb(l, n) = own ? bed_m_[l] : ms_.cards.m_river;
    }
  }
}

bool chan_reader::trapezoid_sections() {
  for (int l = 1; l <= links_; ++l) {
    const int t = ch_.ltype[l];
    if ((t & (4 | 8)) && mannings_n_[l] < 1e-8)
      return fail(
          "Error encountered when reading the channel input file, link %d:\n"
          "    Manning's Roughness is 0.000\n"
          "Link %d of the channel input file %s gives no MANNINGS_N card, or one below 1e-8 "
          "(%g).\n",
          l, l, file_.c_str(), mannings_n_[l]);
    ch_.link_inv_n[l] = mannings_n_[l] > 0.0 ? 1.0 / mannings_n_[l] : 0.0;
    if ((t & 4) == 0) continue;
    int at = 0;
    for (int n = ch_.nx1[l]; n >= 1 && at == 0; --n)
      if (got_xsec_(l, n)) at = n;
    if (at == 0)
      return fail(
          "Error: Cross section parameters not found for link %d.\n"
          "Link %d of the channel input file %s is a TRAPEZOID link, but none of its nodes has "
          "an XSEC card.\n",
          l, l, file_.c_str());
    const double b = ch_.bottom(l, at);
    const double yb = ch_.bankfull_dep(l, at);
    const double z = ch_.sslope(l, at);
    if (b <= 0.0 && z <= 0.0)
      return fail(
          "Error: the section of link %d in the channel input file %s (node %d) has a bottom "
          "width of 0 and a side slope of 0; it holds no water. Give BOTTOM_WIDTH or "
          "SIDE_SLOPE a positive value.\n",
          l, file_.c_str(), at);
    const double eros = ch_.max_eros(l, at);
    for (int n = 1; n <= ch_.nx1[l]; ++n) {
      ch_.bottom(l, n) = b;
      ch_.bankfull_dep(l, n) = yb;
      ch_.sslope(l, n) = z;
      if (t & 2) ch_.max_eros(l, n) = eros;
    }
  }
  return true;
}

bool chan_reader::breakpoint_pass() {
  if (bp_links_ == 0) return true;
  int tables = 0;
  for (int l = 1; l <= links_; ++l) {
    if ((ch_.ltype[l] & 8) == 0) continue;
    const std::vector<breakpoint_section>& secs = sections_[l];
    if (ch_.ltype[l] & 2) {
      tables += ch_.nx1[l];
    } else if (secs.size() <= 1) {
      tables += 1;
    } else {
      int lo = secs[0].node;
      int hi = secs[0].node;
      for (const breakpoint_section& s : secs) {
        lo = std::min(lo, s.node);
        hi = std::max(hi, s.node);
      }
      tables += hi - lo + 1;
    }
  }
  if (max_num_interp_ < 1)
    return fail(
        "Error: the number of interpolation points has not been specifiedfor any table. "
        "Each break-point cross-section table should have a NUM_INTERP ### card below "
        "the NPAIRS card\n");
  // Level arrays as wide as the largest valid level count; a larger count is refused by the
  // table build before anything is written.
  const int levels = std::min(max_num_interp_, 30000);
  alloc_1d_double(ch_.ht_spc, tables, "ht_spc");
  alloc_1d_int(ch_.numhts, tables, "numhts");
  alloc_1d_int(ch_.numpairs, tables, "numpairs");
  if (ch_.ht_spc.empty() || ch_.numhts.empty() || ch_.numpairs.empty() ||
      !ch_.xarea.allocate_uniform(tables, levels) || !ch_.xtw.allocate_uniform(tables, levels) ||
      !ch_.xk.allocate_uniform(tables, levels) || !ch_.xp.allocate_uniform(tables, levels)) {
    raw_report_alloc_failure("xarea");
    stop_now();
    return false;
  }
  ch_.num_xsec_tables = 0;
  ch_.max_xsec_pairs = max_pairs_;
  ch_.max_num_interp = max_num_interp_;
  printf("Reading and interpolating break-point cross-sections ");
  for (int l = 1; l <= links_; ++l) {
    if ((ch_.ltype[l] & 8) == 0) continue;
    if (read_breakpoint_xsecs(ms_, l, sections_[l]) != 0) return false;
    printf(".");
  }
  printf("\n");
  return true;
}

void chan_reader::finish_nodes() {
  for (int l = 1; l <= links_; ++l) {
    const int n1 = ch_.nx1[l];
    ch_.nx[l] = (ch_.ltype[l] & (4 | 8 | 16)) ? n1 - 1 : n1;
    if (ch_.nx[l] < 0) ch_.nx[l] = 0;
    ch_.og_nx1[l] = ch_.nx[l];
  }
  got_xsec_.reset();
  for (int l = 1; l <= links_; ++l) {
    const int n1 = ch_.nx1[l];
    for (int n = 1; n <= ch_.nx[l]; ++n) {
      // Each computational node stands for the reach to the next node; the last node of a link
      // without such a reach keeps its own elevation.
      if (n + 1 <= n1) ch_.bel(l, n) = (ch_.bel(l, n) + ch_.bel(l, n + 1)) * 0.5;
      ch_.yp(l, n) = ch_.bel(l, n);
      ch_.qp(l, n) = 0.0;
    }
    if (!ch_.new_bel.empty() && (ch_.ltype[l] & 8) && (ch_.ltype[l] & 2))
      for (int n = 1; n <= n1; ++n) ch_.new_bel(l, n) = ch_.bel(l, n);
  }
}

// Without a head boundary the outlet passes the normal flow of the bed's fall from the node
// above to the last node of the last link: a bed that rises there can pass nothing, and the run
// would stop at its first step. It is refused here, naming the link, its nodes and their beds.
bool chan_reader::check_outlet_slope() {
  const int last = links_;
  if (last < 1 || ch_.head_bound || !link_is_routed(ch_.ltype[last])) return true;
  const int n = ch_.nx[last];
  if (n < 2) return true;
  const double above = ch_.bel(last, n - 1);
  const double outlet = ch_.bel(last, n);
  if (!(above < outlet)) return true;
  const bool sectioned = (ch_.ltype[last] & (4 | 8 | 16)) != 0;
  return fail(
      "The outlet slope is negative.  Make sure that the bed\n"
      "elevation of the most downstream node is lower than\n"
      "the bed elevation of the node just upstream from it.\n"
      "Program stopped.\n"
      "In the channel input file %s, the outlet link %d ends at node %d with its bed at %g m, "
      "above the bed of node %d at %g m%s.\n",
      file_.c_str(), last, n, outlet, n - 1, above,
      sectioned ? " (the bed of a node is the mean of its ELEV and the next node's)" : "");
}
