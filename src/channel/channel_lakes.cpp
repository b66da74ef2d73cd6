// Channel lakes: the extent of each lake along its search list as its volume changes, its
// evaporation and its depths for the depth map; and the routing's side of the lakes, which lets
// rising lakes take over channel nodes and give them back and books the water the links carry
// into and out of each lake. The channel step and the routing call them every channel step, the
// end-of-event accounting and the map output through the lake step header.
#include "channel/channel_lakes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_lake_steps.h"
#include "channel/channel_state.h"
#include "channel/link_flows.h"
#include "channel/sections.h"
#include "framework/core/error_state.h"
#include "framework/core/units.h"
#include "framework/model_state.h"

namespace {

// The warning that a lake has reached the end of its search list is given once per process.
bool lake_adjust_warned = false;

// Flag that capture_nodes ORs into a link's ltype once a lake has taken all of its computational
// nodes; release_nodes clears it again when the link gets its first node back.
constexpr int bit_captured = 128;

// Cells of the grid hold `n` cells; a cell number outside 1..n is none.
bool cell_in(int cell, int n) {
  return cell >= 1 && cell <= n;
}

// A lake that is falling gives back its last cells while the fall exceeds their water.
void lake_fall(lake_extent_view& v, int lake, double& d, double& w, int& n, double& area) {
  // Trace with 100 m² cells, n = 3, area 300 and w = 10 over a last cell at 9.5 (column 0.5). With
  // d = -60 the fall of 0.2 fits in the column, so w becomes 9.8. With d = -200 the cell goes: n =
  // 2, d = -50, w = 9.5, area 200, and the next cell is tried.
  const double cell_area = v.dx * v.dx;
  // If every cell is given back the loop ends at n = 0, and whatever part of d remains is not
  // applied to w.
  while (n >= 1) {
    const int c = lake_search_cell(v, lake, n);
    // A search entry that maps to no grid cell has no water column, so it is dropped without
    // changing d or w.
    const double column = cell_in(c, v.cell_count) ? w - (*v.cell_elev)[c] : 0.0;
    if (column > std::fabs(d) / area) {
      w -= std::fabs(d) / area;
      d = 0.0;
      return;
    }
    n -= 1;
    d += column * area;
    w -= column;
    area = n * cell_area;
    // A released cell leaves the lake mask and is marked -1 in new_flooded_grid for this
    // adjustment. Its overland depth is cleared, and with groundwater on, its boundary type
    // returns to the one saved in og_gwbound_type.
    if (cell_in(c, v.cell_count)) {
      (*v.lake_mask)[c] = 0;
      (*v.new_flooded_grid)[c] = -1;
      printf("Removing cell %d from lake\n", c);
      (*v.depth)[c] = 0.0;
      if (v.gw_on && v.gwbound != nullptr && v.og_gwbound_type != nullptr &&
          c <= v.gwbound->count() && c <= v.og_gwbound_type->count())
        (*v.gwbound)[c] = (*v.og_gwbound_type)[c];
    }
    // Since column * area never exceeds |d| here, d stays at or below zero, and the loop ends only
    // when it reaches exactly zero.
    if (!(d < 0.0)) return;
  }
}

// A lake that is rising takes in its next listed cells while the rise reaches their ground.
// False, the run stopped, at a cell that already belongs to a lake.
bool lake_rise(lake_extent_view& v, int lake, double& d, double& w, int& n, double& area,
               double& volume) {
  // Trace with 100 m² cells, n = 2, area 200, w = 10 and d = 50. The next ground is 10.1, which is
  // 0.1 above w, while d/area is 0.25, so the cell is taken: n = 3, w = 10.1, d = 30, area 300. If
  // the following ground is 10.3, d/area is 0.1 and falls short of it, so w ends at 10.2 with d =
  // 0.
  const double cell_area = v.dx * v.dx;
  const int listed = (*v.numpts)[lake];
  while (d > 0.0) {
    const bool exhausted = n >= listed;
    // Once the search list is used up, the lake cannot widen. The first time this happens in the
    // process, the last listed row and column are printed.
    if (exhausted) {
      if (!lake_adjust_warned) {
        lake_adjust_warned = true;
        const int last = std::max(listed, 1);
        printf("Warning: Lake #%d has reached your specified maximum areal extent\n", lake);
        printf("This likely means you should increase the maximum water surface elevation\n");
        printf("The last grid cell coordinates defined in your input file are: [%d][%d] \n",
               (*v.lake_search)[lake][1][last], (*v.lake_search)[lake][2][last]);
      }
      // Nothing left to take: the surface rises over the area the lake has, at least one
      // cell's, so that a lake holding no cell never divides by zero.
      w += d / std::max(area, cell_area);
      d = 0.0;
      return true;
    }
    // to_ground may be negative when the next listed ground lies below the surface, and then d
    // grows when the cell is taken.
    const int c = lake_search_cell(v, lake, n + 1);
    const double to_ground = (*v.cell_elev)[c] - w;
    // The rise over the present area; a lake without area reaches any ground.
    if (area > 0.0 && to_ground + 1e-7 > d / area) {
      w += d / area;
      d = 0.0;
      return true;
    }
    n += 1;
    w += to_ground;
    d -= to_ground * area;
    // This test runs after n, w and d have already changed. The caller then breaks before writing
    // anything back, so the lake's stored values are left as they were.
    if ((*v.lake_mask)[c] != 0) {
      stop_with_message(
          "Your lake has potentially merged with another lake.....\n"
          "Current TORVA formulation is not up for this. Will be soon.\n"
          "TORVA Terminating.\n");
      return false;
    }
    (*v.lake_mask)[c] = lake;
    (*v.new_flooded_grid)[c] = 1;
    // Gives a taken cell groundwater boundary type 7; lake_fall restores its saved type when the
    // cell is released.
    if (v.gw_on && v.gwbound != nullptr && c <= v.gwbound->count()) (*v.gwbound)[c] = 7;
    area = n * cell_area;
    const double h = (*v.depth)[c];
    // Overland water already on the cell joins the lake. It adds to the lake's volume and to d, so
    // the rise continues, and it is booked as lake inflow.
    if (h > 0.0) {
      const double water = h * cell_area;
      volume += water;
      d += water;
      (*v.lake_in_dv)[lake] += water;
      // The cell's dissolved constituents follow its water into the lake at the next
      // constituent step, which finds the cell taken.
    }
    printf("Lake %d is taking cell %d with depth %lf\n", lake, c, h);
    (*v.depth)[c] = 0.0;
  }
  return true;
}

// The link's lake: its own when a lake has captured it, else that of its downstream link.
int lake_of_link(const channel_state& ch, int link) {
  // Returns 0 when neither the link nor a valid downstream link is tied to a lake.
  if (ch.lake2link[link] > 0) return ch.lake2link[link];
  const int down = ch.dslink[link];
  return down >= 1 && down <= ch.chan_link_count ? ch.lake2link[down] : 0;
}

bool lake_in_range(const channel_state& ch, int lake) {
  return lake >= 1 && lake <= ch.num_lakes;
}

// The share of every node's stream cells that lies under a lake.
void flooded_shares(model_state& ms) {
  channel_state& ch = ms.channel;
  for (int link = 1; link <= ch.chan_link_count; ++link) {
    const int type = ch.ltype[link];
    if (link_is_lake(type) || link_is_structure(type)) continue;
    const int nodes = std::min(ch.og_nx1[link], ch.pct_flooded.node_count(link));
    double* p = ch.pct_flooded.link_nodes(link);
    for (int j = 1; j <= nodes; ++j) p[j] = 0.0;
  }
  for (int c = 1; c <= ch.gst_stream_cells; ++c) {
    for (int k = 1; k <= ch.gst_ncellsingrid[c] && k <= ch.gst_width; ++k) {
      const int link = ch.gst_link[c][k];
      const int node = ch.gst_node[c][k];
      const int cell = ch.gst_gnum[c][k];
      if (link < 1 || link > ch.chan_link_count) continue;
      const int type = ch.ltype[link];
      if (link_is_lake(type) || link_is_structure(type)) continue;
      if (node < 1 || node > ch.pct_flooded.node_count(link)) continue;
      if (!cell_in(cell, ch.lake_mask.count()) || ch.lake_mask[cell] < 1) continue;
      double& p = ch.pct_flooded(link, node);
      p += ch.gst_pct[c][k];
      if (p > 1.001)
        printf("Problem with the stream capturing routine, verify channel setup [%d][%d]:%.10lf\n",
               node, link, p);
    }
  }
}

// Rising lakes take over the nodes of the links that drain into them, from the downstream end.
void capture_nodes(channel_state& ch) {
  // Starts one link above the outlet and skips the outlet link itself. Going from the downstream
  // end lets a node captured in this pass hold the node above it.
  for (int link = ch.chan_link_count - 1; link >= 1; --link) {
    const int type = ch.ltype[link];
    if (link_is_structure(type) || link_is_lake(type) || link_is_captured(type)) continue;
    const int down = ch.dslink[link];
    if (down < 1 || down > ch.chan_link_count) continue;
    for (int j = ch.nx[link]; j >= 1; --j) {
      const double p = ch.pct_flooded(link, j);
      // Only a node whose share is about 1 (between 0.999 and 1.001) and that is not already held
      // can be captured.
      if (!(p > 0.999 && p < 1.001) || ch.status_node(link, j) != 0) continue;
      bool held_below = false;
      // A link's last node is held from below when the first node of the downstream link is held,
      // or when that link is captured or is a lake link. Any other node needs the node below it in
      // the same link to be held.
      if (j == ch.nx[link]) {
        const int dtype = ch.ltype[down];
        held_below = ch.status_node(down, 1) == 1 || link_is_captured(dtype) || link_is_lake(dtype);
      } else {
        held_below = ch.status_node(link, j + 1) == 1;
      }
      if (!held_below) continue;
      const int lake = ch.lake2link[down];
      if (!lake_in_range(ch, lake)) continue;
      ch.status_node(link, j) = 1;
      // The node's water (dx times its wetted area) moves into the lake's volume and is counted as
      // lake inflow.
      const double water = ch.dx[link] * ch.area(link, j);
      ch.lake_volume[lake] += water;
      ch.lake_in_dv[lake] += water;
      ch.area(link, j) = 0.0;
      ch.qp(link, j) = 0.0;
      ch.yp(link, j) = 0.0;
      ch.chan_depth(link, j) = 0.0;
      ch.nx[link] -= 1;
      printf("node taken: [%d][%d] lake_elev: %7.2lf, dslink:%d nx: %d\n", j, link,
             ch.lake_elev[lake], down, ch.nx[link]);
      // When the last node goes, the link is flagged and pointed at the lake. Links draining into
      // it then see a captured downstream link and find the lake through lake2link.
      if (ch.nx[link] == 0) {
        printf("***TORVA  has overtaken link: %d***\n", link);
        ch.ltype[link] |= bit_captured;
        ch.lake2link[link] = lake;
      }
    }
  }
}

// Lakes that have fallen give back the nodes they left, from the upstream end. -1 after a depth
// that is not a number.
int release_nodes(model_state& ms) {
  channel_state& ch = ms.channel;
  for (int link = 1; link <= ch.chan_link_count - 1; ++link) {
    const int type = ch.ltype[link];
    if (link_is_lake(type) || link_is_structure(type)) continue;
    // A captured link is considered only once the lake has fully left its first node, which means
    // a share of 1e-16 or less.
    if (link_is_captured(type) && !(ch.pct_flooded(link, 1) <= 1e-16)) continue;
    const int lake = lake_of_link(ch, link);
    const int first = ch.nx[link] + 1;
    // Looks only at nodes beyond the current nx. A node is released only if it is held, has no
    // flooded share, and the node above it is no longer held, so release runs from the upstream
    // end.
    for (int j = first; j <= ch.og_nx1[link]; ++j) {
      if (ch.status_node(link, j) != 1 || ch.pct_flooded(link, j) != 0.0) continue;
      if (j > 1 && ch.status_node(link, j - 1) == 1) continue;
      if (!lake_in_range(ch, lake)) continue;
      ch.status_node(link, j) = 0;
      if (ch.nx[link] < ch.og_nx1[link]) {
        ch.nx[link] += 1;
        if (ch.nx[link] == 1) {
          ch.lake2link[link] = 0;
          ch.ltype[link] &= ~bit_captured;
        }
      }
      // The released node is placed at the new end of the computational range, nx, not at j.
      const int node = ch.nx[link];
      const double bel = ch.bel(link, node);
      // Example: with the lake at 102 and a bed at 101.5, the depth is 0.5 and yp is 102. A bed
      // above the lake takes the depth of the stage of the node above it instead, or 0.01 on the
      // first node, with 0.01 as the floor.
      double depth = ch.lake_elev[lake] - bel;
      if (depth < 0.0) {
        depth = j < 2 ? 0.01 : ch.yp(link, node - 1) - bel;
        if (depth < 0.0) depth = 0.01;
      }
      if (std::isnan(depth)) {
        stop_with_message("In ex_flow_route A:  Channel depth is not a number at link %d node %d\n",
                          link, node);
        return -1;
      }
      ch.chan_depth(link, node) = depth;
      ch.yp(link, node) = bel + depth;
      // section_from_stage derives the node's area from its new stage. That water is then taken
      // out of the lake's volume and booked as lake outflow.
      if (!section_from_stage(ms, link, node)) return -1;
      const double water = ch.area(link, node) * ch.dx[link];
      ch.lake_volume[lake] -= water;
      ch.lake_out_dv[lake] += water;
      printf(
          "node released:[%d][%d], elev:%.1lf, depth:%.3lf, lakeelev:%.1lf, dslink:%d,nx: %d, "
          "nx1_og: %d\n",
          node, link, bel, depth, ch.lake_elev[lake], ch.dslink[link], ch.nx[link],
          ch.og_nx1[link]);
    }
  }
  return 0;
}

// Water h * q delivered into (q > 0) or drawn from (q < 0) a lake.
void book_inflow(channel_state& ch, int lake, double volume) {
  // A negative volume is booked as a positive amount in lake_out_dv. For example, -3 lowers
  // lake_volume by 3 and raises lake_out_dv by 3.
  ch.lake_volume[lake] += volume;
  if (volume >= 0.0)
    ch.lake_in_dv[lake] += volume;
  else
    ch.lake_out_dv[lake] -= volume;
}

}  // namespace

// Index 1 of a search entry is its row and index 2 its column. Returns 0 for a row or column
// outside the index map, or for a mapped cell outside 1..cell_count.
int lake_search_cell(const lake_extent_view& v, int lake, int entry) {
  const int row = (*v.lake_search)[lake][1][entry];
  const int col = (*v.lake_search)[lake][2][entry];
  const raw_array2d<int>& map = *v.index_map;
  if (row < 1 || row > map.row_count() || col < 1 || col > map.col_count()) return 0;
  const int cell = map[row][col];
  return cell_in(cell, v.cell_count) ? cell : 0;
}

// new_flooded_grid is reset for every cell, then marked -1 where cells are released and +1 where
// they are taken. Each lake moves by the volume change since its last adjustment, and the result
// is written back as the new baseline.
bool lake_adjust_cells(lake_extent_view& v, bool& changed) {
  changed = false;
  for (int c = 1; c <= v.cell_count; ++c) (*v.new_flooded_grid)[c] = 0;
  const double cell_area = v.dx * v.dx;
  bool ok = true;
  for (int lake = 1; lake <= v.lake_count && ok; ++lake) {
    double volume = (*v.lake_volume)[lake];
    double d = volume - (*v.prevlake_volume)[lake];
    double w = (*v.lake_elev)[lake];
    int n = (*v.lake_cells)[lake];
    double area = n * cell_area;
    const int n_before = n;
    if (d < 0.0)
      lake_fall(v, lake, d, w, n, area);
    else if (d > 0.0)
      ok = lake_rise(v, lake, d, w, n, area, volume);
    // Stops at the first lake that fails. That lake and every lake after it keep their stored
    // values.
    if (!ok) break;  // the run is stopped
    if (n != n_before) changed = true;
    (*v.lake_volume)[lake] = volume;
    (*v.prevlake_volume)[lake] = volume;
    (*v.lake_area)[lake] = n * cell_area;
    (*v.lake_elev)[lake] = w;
    (*v.lake_cells)[lake] = n;
  }
  return ok;
}

double lake_evaporation_volume(double area, double wind_speed, double air_temp,
                               double relative_humidity) {
  // Converts the area to square kilometres, with a floor of 1e-6 so that pow stays finite for a
  // lake with no area.
  const double size = std::max(area / 1e6, 1e-6);
  // Combines a size factor, a scaled wind run, the humidity deficit (humidity in percent) and a
  // saturation vapour pressure of the Tetens form. Because the result is scaled by area, a zero
  // area evaporates nothing.
  return std::pow(size, -0.05) * 0.000169 * (wind_speed * 0.001 * seconds_per_day) *
         (1.0 - relative_humidity / 100.0) * 6.11 * std::exp(17.3 * air_temp / (air_temp + 273.3)) /
         24.0 * area / 100.0;
}

bool lake_evaporation(lake_extent_view& v, double wind_speed, double air_temp,
                      double relative_humidity, double& lake_evap_total,
                      raw_array1d<double>& cumulative_lake_evap) {
  for (int lake = 1; lake <= v.lake_count; ++lake) {
    double& volume = (*v.lake_volume)[lake];
    const double e =
        lake_evaporation_volume((*v.lake_area)[lake], wind_speed, air_temp, relative_humidity);
    // Evaporation is capped at the lake's volume, so the volume never goes negative.
    const double taken = volume > e ? e : volume;
    volume -= taken;
    cumulative_lake_evap[lake] += taken;
    lake_evap_total += taken;
  }
  bool changed = false;
  // The cells are adjusted right away, so the loss can shrink the lake's extent in this same call.
  return lake_adjust_cells(v, changed);
}

// out receives a copy of source for cells 1 to cell_count. With perennial lakes, each lake cell
// then gets the lake surface minus its ground elevation.
void lake_set_cell_depths(const lake_extent_view& v, const double* source, double* out,
                          int perennial_lakes) {
  for (int c = 1; c <= v.cell_count; ++c) out[c] = source[c];
  if (!perennial_lakes) return;
  for (int lake = 1; lake <= v.lake_count; ++lake) {
    const double w = (*v.lake_elev)[lake];
    for (int k = 1; k <= (*v.lake_cells)[lake]; ++k) {
      const int c = lake_search_cell(v, lake, k);
      if (c != 0) out[c] = w - (*v.cell_elev)[c];
    }
  }
}

// The view holds only pointers into ms, so it is valid only while ms lives. Its cell area is
// gridsize squared.
lake_extent_view lake_view(model_state& ms) {
  channel_state& ch = ms.channel;
  lake_extent_view v;
  v.lake_count = ch.num_lakes;
  v.cell_count = ms.cell_count;
  v.dx = ms.gridsize;
  v.numpts = &ch.numpts;
  v.lake_search = &ch.lake_search;
  v.index_map = &ms.index_map;
  v.cell_elev = &ms.cell_elev;
  v.lake_volume = &ch.lake_volume;
  v.lake_elev = &ch.lake_elev;
  v.lake_area = &ch.lake_area;
  v.prevlake_volume = &ch.prevlake_volume;
  v.lake_cells = &ch.lake_cells;
  v.lake_in_dv = &ch.lake_in_dv;
  v.lake_mask = &ch.lake_mask;
  v.depth = &ms.overland.ov_depth;
  v.new_flooded_grid = &ch.new_flooded_grid;
  v.gw_on = ms.groundwater.gw_simulation;
  v.gwbound = &ms.groundwater.gwbound;
  v.og_gwbound_type = &ch.og_gwbound_type;
  return v;
}

// Each lake link must either be the last link with no downstream link or drain into a structure
// link. Setting perennial_lakes last is what enables the adjustment and evaporation calls below.
bool channel_lakes_setup(model_state& ms) {
  channel_state& ch = ms.channel;
  if (ch.num_lakes < 1) return true;
  lake_extent_view v = lake_view(ms);
  for (int lake = 1; lake <= ch.num_lakes; ++lake) {
    for (int k = 1; k <= ch.numpts[lake]; ++k) {
      if (lake_search_cell(v, lake, k) != 0) continue;
      stop_with_message(
          "Error: search cell %d of lake %d (row %d, column %d) lies outside the watershed.\n", k,
          lake, ch.lake_search[lake][1][k], ch.lake_search[lake][2][k]);
      return false;
    }
  }
  for (int link = 1; link <= ch.chan_link_count; ++link) {
    if (!link_is_lake(ch.ltype[link])) continue;
    const int down = ch.dslink[link];
    // The outlet lake, with dslink 0 on the last link, is the one lake link allowed to have no
    // downstream link.
    if (down == 0 && link == ch.chan_link_count) continue;
    if (down >= 1 && down <= ch.chan_link_count && link_is_structure(ch.ltype[down])) continue;
    stop_with_message(
        "Error: lake link %d drains into link %d, which is not a hydraulic structure link; a "
        "channel lake empties through a structure (weir, culvert, rating curve, rule curve or "
        "scheduled release).\n",
        link, down);
    return false;
  }
  // status_node and pct_flooded are sized per link by og_nx1, which is the full node range that
  // capture and release work over.
  if (!ch.new_flooded_grid.allocate(ms.cell_count) ||
      !ch.status_node.allocate(ch.chan_link_count, &ch.og_nx1[0])) {
    raw_report_alloc_failure("status_node");
    stop_now();
    return false;
  }
  if (ch.pct_flooded.empty() && !ch.pct_flooded.allocate(ch.chan_link_count, &ch.og_nx1[0])) {
    raw_report_alloc_failure("pct_flooded");
    stop_now();
    return false;
  }
  ms.perennial_lakes = 1;
  return true;
}

// The shares must be computed first, because capture and release both read pct_flooded. Release
// runs after capture and supplies the result, -1 when a released depth fails.
int lake_capture_release(model_state& ms) {
  channel_state& ch = ms.channel;
  flooded_shares(ms);
  capture_nodes(ch);
  return release_nodes(ms);
}

// h is the substep length. An uncaptured lake link loses h times the flow at its downstream link's
// first node; a negative flow there is booked as inflow.
void lake_book_substep(channel_state& ch, double h) {
  for (int link = 1; link <= ch.chan_link_count; ++link) {
    const int type = ch.ltype[link];
    const int lake = ch.lake2link[link];
    if (!lake_in_range(ch, lake)) continue;
    if (link_is_lake(type) && !link_is_captured(type)) {
      const int down = ch.dslink[link];
      if (down >= 1 && down <= ch.chan_link_count) {
        const double out = h * ch.qp(down, 1);
        ch.lake_volume[lake] -= out;
        if (out > 0.0)
          ch.lake_out_dv[lake] += out;
        else
          ch.lake_in_dv[lake] -= out;
      }
      // Inflow comes from the last computational node of each upstream link. Captured upstream
      // links are skipped because their nodes already belong to the lake.
      for (int k = 1; k <= ch.ndep[link]; ++k) {
        const int up = ch.uslinks[link][k];
        if (link_is_captured(ch.ltype[up])) continue;
        book_inflow(ch, lake, h * ch.qp(up, ch.nx[up]));
      }
    } else if (link_is_captured(type)) {
      // Links draining into a captured link send their water straight to its lake, except links
      // that are themselves captured or lake links.
      for (int k = 1; k <= ch.ndep[link]; ++k) {
        const int up = ch.uslinks[link][k];
        const int utype = ch.ltype[up];
        if (link_is_captured(utype) || link_is_lake(utype)) continue;
        book_inflow(ch, lake, h * ch.qp(up, ch.nx[up]));
      }
    }
  }
}

// Runs only after channel_lakes_setup has set perennial_lakes. The adjustment's result and its
// changed flag are not used.
void adjust_channel_lakes(model_state& ms) {
  if (!ms.perennial_lakes || ms.channel.num_lakes < 1) return;
  lake_extent_view v = lake_view(ms);
  bool changed = false;
  lake_adjust_cells(v, changed);
}

bool evaporate_channel_lakes(model_state& ms, double wind_speed, double air_temp,
                             double relative_humidity, double& evaporated) {
  if (!ms.perennial_lakes || ms.channel.num_lakes < 1) return true;
  lake_extent_view v = lake_view(ms);
  return lake_evaporation(v, wind_speed, air_temp, relative_humidity, evaporated,
                          ms.channel.cumulative_lake_evap);
}

// With no lakes the count is forced to 0, so out becomes a plain copy of source.
void channel_lake_depths(model_state& ms, const double* source, double* out) {
  lake_extent_view v = lake_view(ms);
  if (ms.channel.num_lakes < 1) v.lake_count = 0;
  lake_set_cell_depths(v, source, out, ms.perennial_lakes);
}
