// Channel input file, the lakes: their arrays, their cards (bed thickness, lowest, starting and
// highest water surface, search cells), the check of their surfaces against each other and
// their rim, and their starting water; then the network as read is kept beside the working
// copy. The last pass of read_chan_input at start-up.
#include <algorithm>
#include <cstdio>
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

// How far above its rim (the highest ground of its search cells) a lake's surface may start (m).
constexpr double most_height_above_rim = 10.0;

// The whole numbers at the front of `text`, as many as stand before its first other word.
int leading_whole_numbers(std::string text) {
  int count = 0;
  std::string word;
  int value = 0;
  while (next_token(text, word) != 0 && parse_int(word, value)) ++count;
  return count;
}

// A line of search cells: one or more words, every one a whole number.
bool search_cell_line(const std::string& text) {
  std::string rest = text;
  std::string word;
  int value = 0;
  int words = 0;
  while (next_token(rest, word) != 0) {
    if (!parse_int(word, value)) return false;
    ++words;
  }
  return words > 0;
}

}  // namespace

// The lake arrays, sized by the lake count of the count pass.
bool chan_reader::allocate_lakes() {
  const int lakes = lake_count_;
  alloc_1d_int(ch_.lake2link, links_, "lake2link");
  alloc_1d_double(ch_.minwse, lakes, "minwse");
  alloc_1d_double(ch_.initwse, lakes, "initwse");
  alloc_1d_double(ch_.maxwse, lakes, "maxwse");
  alloc_1d_int(ch_.numpts, lakes, "numpts");
  alloc_lake_search(lakes, std::max(max_numpts_, 1), ch_.lake_search);
  alloc_1d_int(ch_.lake_cells, lakes, "lake_cells");
  alloc_1d_double(ch_.lake_volume, lakes, "lake_volume");
  alloc_1d_double(ch_.prevlake_volume, lakes, "prevlake_volume");
  alloc_1d_double(ch_.lake_volume_last_chan, lakes, "lake_volume_last_chan");
  alloc_1d_double(ch_.lake_area, lakes, "lake_area");
  alloc_1d_double(ch_.lake_elev, lakes, "lake_elev");
  alloc_1d_double(ch_.lake_in_dv, lakes, "lake_in_dv");
  alloc_1d_double(ch_.lake_out_dv, lakes, "lake_out_dv");
  alloc_1d_double(ch_.cumulative_lake_evap, lakes, "cumulative_lake_evap");
  alloc_1d_double(ch_.lake_ov_inflow, lakes, "lake_ov_inflow");
  alloc_1d_double(ch_.Mlake, lakes, "Mlake");
  alloc_1d_int(ch_.calc_loss, lakes, "calc_loss");
  alloc_1d_int(ch_.lake_mask, ms_.cell_count, "lake_mask");
  alloc_1d_int(ch_.new_flooded_grid, ms_.cell_count, "new_flooded_grid");
  if (ch_.lake2link.empty() || ch_.minwse.empty() || ch_.lake_search.empty() ||
      ch_.lake_volume.empty() || ch_.Mlake.empty() || ch_.calc_loss.empty() ||
      ch_.lake_mask.empty() || ch_.lake_elev.empty() || ch_.lake_area.empty()) {
    stop_now();
    return false;
  }
  return true;
}

// Each lake's starting water: the search cells below its initial surface hold it, and mark
// the lake's cells, area and volume.
void chan_reader::fill_lakes() {
  const int lakes = lake_count_;
  const double area = ms_.gridsize * ms_.gridsize;
  for (int k = 1; k <= lakes; ++k) {
    printf("Minimum Water Surface Elevation Lake #%d: %.2lf\n", k, ch_.minwse[k]);
    printf("Initial Water Surface Elevation Lake #%d: %.2lf\n", k, ch_.initwse[k]);
    printf("Maximum Water Surface Elevation Lake #%d: %.2lf\n", k, ch_.maxwse[k]);
    printf("number of coords for lake #%d's search order: %d\n", k, ch_.numpts[k]);
    if (ch_.calc_loss[k])
      printf("Simulating Lake Losses for Lake #%d, Bed Thickness: %.1lf m\n", k, ch_.Mlake[k]);
    for (int p = 1; p <= ch_.numpts[k]; ++p) {
      const int row = ch_.lake_search[k][1][p];
      const int col = ch_.lake_search[k][2][p];
      const int cell = ms_.index_map.empty() ? 0 : ms_.index_map[row][col];
      if (cell < 1 || cell > ms_.cell_count || ms_.cell_elev.empty()) continue;
      const double elev = ms_.cell_elev[cell];
      if (ch_.initwse[k] - elev <= 0.001) continue;
      ++ch_.lake_cells[k];
      ch_.lake_volume[k] += (ch_.initwse[k] - elev) * area;
      ch_.lake_mask[cell] = k;
      if (ch_.calc_loss[k] && ms_.groundwater.gw_simulation && !ms_.groundwater.gwbound.empty() &&
          cell <= ms_.groundwater.gwbound.count())
        ms_.groundwater.gwbound[cell] = 7;
    }
    ch_.lake_elev[k] = ch_.initwse[k];
    ch_.prevlake_volume[k] = ch_.lake_volume[k];
    ch_.lake_volume_last_chan[k] = ch_.lake_volume[k];
    ch_.lake_area[k] = ch_.lake_cells[k] * area;
  }
}

// The network as read, kept beside the working copy that lakes and structures may change.
bool chan_reader::keep_original_network() {
  alloc_1d_int(ch_.og_ndep, links_, "og_ndep");
  alloc_1d_int(ch_.og_dslink, links_, "og_dslink");
  alloc_1d_int(ch_.og_lytpe, links_, "og_lytpe");
  if (ch_.og_ndep.empty() || ch_.og_dslink.empty() || ch_.og_lytpe.empty() ||
      !ch_.og_uslinks.allocate(links_, std::max(max_upstream_, 1))) {
    stop_now();
    return false;
  }
  for (int l = 1; l <= links_; ++l) {
    ch_.og_ndep[l] = ch_.ndep[l];
    ch_.og_dslink[l] = ch_.dslink[l];
    ch_.og_lytpe[l] = ch_.ltype[l];
    for (int k = 1; k <= ch_.uslinks.col_count(); ++k) ch_.og_uslinks[l][k] = ch_.uslinks[l][k];
  }
  return true;
}

bool chan_reader::lake_pass() {
  if (lake_count_ == 0) return true;
  const int lakes = lake_count_;
  ch_.num_lakes = lakes;
  ch_.lake_loss = lake_loss_;
  if (!allocate_lakes()) return false;

  int link = 0;
  int lake = 0;
  // Per lake: bit 1 when its MINWSE was given, bit 2 its MAXWSE.
  std::vector<unsigned char> given(static_cast<std::size_t>(lakes) + 1, 0);
  // Per lake: the line of its INITWSE card, 0 while none was read.
  std::vector<int> initwse_line(static_cast<std::size_t>(lakes) + 1, 0);
  for (std::size_t i = 1; i < lines_.size(); ++i) {
    std::string rest = lines_[i].text;
    const int code = chan_input_card_code(rest);
    const int line = lines_[i].number;
    if (code == chan_card_link) {
      if (!link_number(rest, code, line, link)) return false;
      continue;
    }
    if (code == chan_card_lake) {
      if (link == 0) return needs_link(code, line);
      if (++lake > lakes)
        return fail(
            "Error: the LAKE card on line %d of the channel input file %s comes before "
            "the header cards are complete.\n",
            line, file_.c_str());
      ch_.lake2link[link] = lake;
      continue;
    }
    const bool lake_card = code == chan_card_mlake || code == chan_card_minwse ||
                           code == chan_card_initwse || code == chan_card_maxwse ||
                           code == chan_card_numpts;
    if (!lake_card) continue;
    if (lake == 0)
      return fail(
          "Error: the %s card on line %d of the channel input file %s comes before any "
          "LAKE card.\n",
          chan_card_name(code).c_str(), line, file_.c_str());
    switch (code) {
      case chan_card_mlake:
        if (!take_double(rest, code, line, "the bed thickness", ch_.Mlake[lake]) ||
            !value_within(code, line, ch_.Mlake[lake], lake_bed_thickness_range))
          return false;
        ch_.calc_loss[lake] = 1;
        break;
      case chan_card_minwse:
        if (!take_double(rest, code, line, "the elevation", ch_.minwse[lake]) ||
            !elevation_in_range(code, line, ch_.minwse[lake], lake_surface_range,
                                "a water surface elevation"))
          return false;
        given[static_cast<std::size_t>(lake)] |= 1;
        break;
      case chan_card_initwse:
        if (!take_double(rest, code, line, "the elevation", ch_.initwse[lake]) ||
            !elevation_in_range(code, line, ch_.initwse[lake], lake_surface_range,
                                "a water surface elevation"))
          return false;
        initwse_line[static_cast<std::size_t>(lake)] = line;
        break;
      case chan_card_maxwse:
        if (!take_double(rest, code, line, "the elevation", ch_.maxwse[lake]) ||
            !elevation_in_range(code, line, ch_.maxwse[lake], lake_surface_range,
                                "a water surface elevation"))
          return false;
        given[static_cast<std::size_t>(lake)] |= 2;
        break;
      default: {
        int n = 0;
        char limit[96];
        snprintf(limit, sizeof limit, "a lake has 0 to %d search cells", max_numpts_);
        if (!take_in_range(rest, code, line, "the number of search cells", 0, max_numpts_, limit,
                           n))
          return false;
        ch_.numpts[lake] = n;
        // Row and column pairs follow, ten to a line: the first pair on the next line, and
        // after every tenth pair the following line is read.
        std::size_t at = i + 1;
        std::string pairs = at < lines_.size() ? lines_[at].text : std::string();
        for (int k = 1; k <= n; ++k) {
          const int pline = at < lines_.size() ? lines_[at].number : line;
          int row = 0;
          int col = 0;
          char rule[96];
          snprintf(rule, sizeof rule, "search cell rows lie between 1 and %d", ms_.rows);
          if (!take_in_range(pairs, code, pline, "a search cell row", 1, ms_.rows, rule, row))
            return false;
          snprintf(rule, sizeof rule, "search cell columns lie between 1 and %d", ms_.cols);
          if (!take_in_range(pairs, code, pline, "a search cell column", 1, ms_.cols, rule, col))
            return false;
          ch_.lake_search[lake][1][k] = row;
          ch_.lake_search[lake][2][k] = col;
          if (k % 10 == 0) {
            ++at;
            pairs = at < lines_.size() ? lines_[at].text : std::string();
          }
        }
        // NUMPTS counts the pairs that follow it: rows and columns after the n-th pair, on its
        // line or on lines of numbers after it, would be passed over, the lake losing its cells.
        int more = 0;
        std::size_t next = i + 1;
        if (n > 0 && n % 10 != 0) {
          more = leading_whole_numbers(pairs);
          next = at + 1;
        } else if (n > 0) {
          next = at;  // the line after a tenth pair, read past
        }
        for (; next < lines_.size() && search_cell_line(lines_[next].text); ++next)
          more += leading_whole_numbers(lines_[next].text);
        if (more > 0)
          return fail(
              "Error: the NUMPTS card on line %d of the channel input file %s gives %d search "
              "cells, but %d row and column numbers follow it where its %d pairs take %d: the "
              "count must be the number of the pairs.\n",
              line, file_.c_str(), n, 2 * n + more, n, 2 * n);
        i = n > 0 ? at : i;
        break;
      }
    }
  }

  // A lake's lowest water surface cannot lie above its highest, where both are given.
  for (int k = 1; k <= lakes; ++k) {
    if (given[static_cast<std::size_t>(k)] == 3 && ch_.minwse[k] > ch_.maxwse[k])
      return fail(
          "Error: lake %d of the channel input file %s has MINWSE %g above its MAXWSE %g.\n", k,
          file_.c_str(), ch_.minwse[k], ch_.maxwse[k]);
    // A lake's water rests on the ground of its search cells: a surface that starts far
    // above the highest of them, its rim, stands on nothing and would pour off the plane in
    // the first step.
    const int at = initwse_line[static_cast<std::size_t>(k)];
    double rim = 0.0;
    bool any_cell = false;
    for (int p = 1; p <= ch_.numpts[k]; ++p) {
      const int cell = ms_.index_map.empty()
                           ? 0
                           : ms_.index_map[ch_.lake_search[k][1][p]][ch_.lake_search[k][2][p]];
      if (cell < 1 || cell > ms_.cell_count || ms_.cell_elev.empty()) continue;
      rim = any_cell ? std::max(rim, ms_.cell_elev[cell]) : ms_.cell_elev[cell];
      any_cell = true;
    }
    if (at != 0 && any_cell && ch_.initwse[k] > rim + most_height_above_rim)
      return fail(
          "Error: the INITWSE card on line %d of the channel input file %s gives %g: lake %d "
          "would start %g m above its rim, the highest ground of its search cells (%g m); a "
          "lake starts at most %g m above its rim.\n",
          at, file_.c_str(), ch_.initwse[k], k, ch_.initwse[k] - rim, rim, most_height_above_rim);
  }
  fill_lakes();
  return keep_original_network();
}
