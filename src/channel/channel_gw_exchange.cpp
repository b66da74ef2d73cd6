// Seepage between the channels and the aquifer: the width of a node's bed at a depth, the flux
// through a stream bed and through a lake bed, and the pass over the grid-stream table and the
// lake cells that the channel routing and the groundwater step take.
#include "channel/channel_gw_exchange.h"

#include <cmath>
#include <cstdio>

#include "channel/lake_bed_seepage.h"
#include "channel/link_flows.h"
#include "framework/core/error_state.h"
#include "framework/core/units.h"
#include "framework/model_state.h"

// Gives the bed width that seeps at depth d. For a breakpoint section (kind 8) it reads the width
// table of n levels spaced h apart: below the first level the width grows as
// widths[1]·(d/h)^(5/3), between levels it is interpolated linearly, and above the top it carries
// on the slope of the top interval. Other kinds use the trapezoid bottom + 2·d·side_slope, so
// bottom 2, slope 1.5 and d 1 give 5. Kind 16 adds the flood-bank slope above bankfull.
double seepage_width(const seepage_section& s, double d) {
  if (s.kind == 8) {
    const double h = s.spacing;
    const int n = s.levels;
    // A breakpoint section without a table, levels or a positive spacing seeps through no width.
    if (s.widths == nullptr || n < 1 || !(h > 0.0)) return 0.0;
    if (d < h) return s.widths[1] * std::pow(d / h, 5.0 / 3.0);
    if (d <= n * h) {
      // For example h 0.5, n 4 and d 1.2 give k 2, so the width is widths[2] + (widths[3] −
      // widths[2])·0.4.
      const int k = static_cast<int>(d / h);
      // Reached only when d equals n·h exactly; k is then n and the top width is used as it
      // stands.
      if (k + 1 > n) return s.widths[k];
      return s.widths[k] + (s.widths[k + 1] - s.widths[k]) * (d / h - k);
    }
    // Above the top level the top interval goes on.
    const double below = n >= 2 ? s.widths[n - 1] : 0.0;
    // With a single level, below is 0, so the width rises by widths[1] for each further spacing.
    return s.widths[n] + (s.widths[n] - below) * (d / h - n);
  }
  double w = s.bottom + 2.0 * d * s.side_slope;
  if (s.kind == 16 && d > s.bankfull) w += 2.0 * (d - s.bankfull) * s.flood_slope;
  return w;
}

// Flux per unit length through a stream bed. A negative value leaves the channel and a positive
// one enters it. k is the bed conductivity, taken per hour and turned into per second, divided by
// the bed thickness; a bed of no thickness passes nothing.
double stream_bed_flux(const bed_seepage_point& p, const seepage_section& s, bool water_table) {
  const double y = p.depth;
  const double k = p.thickness > 0.0 ? p.conductivity / seconds_per_hour / p.thickness : 0.0;
  // Without a water table the channel only loses, in proportion to its depth; a depth of 1e-16 or
  // less gives 0.
  if (!water_table) return y > 1e-16 ? -y * k * seepage_width(s, y) : 0.0;
  const double h = p.head;
  const double w_surface = p.bed + y;
  // A head at or below the bed is a disconnected loss that depends on depth alone. Here the depth
  // floor is 1e-6 rather than 1e-16.
  if (h <= p.bed) return y > 1e-6 ? -y * k * seepage_width(s, y) : 0.0;
  // The width is taken at the head's height above the bed when the head stands over the water
  // surface, and otherwise at the water depth.
  const double d = h > w_surface ? h - p.bed : y;
  // A head above the water surface exchanges only when the aquifer holds at least 0.01 m of water
  // above its bottom. Otherwise the result is 0.
  if (h <= w_surface || h - p.aquifer_bottom >= 0.01) {
    // Example: bed 100, depth 1 and head 100.5 give k·(−0.5)·width(1), a loss. A head at or above
    // the ground but below the water surface gives 0.
    if (h < p.ground || w_surface <= h) return k * (h - w_surface) * seepage_width(s, d);
  }
  return 0.0;
}

// Sets s to the lake-bed seepage of one lake cell and returns true. A result of false leaves s
// untouched. Negative values are losses from the lake and positive values are gains to it.
bool lake_bed_seepage(const lake_bed_cell& c, bool water_table, bool groundwater, double& s) {
  // The bed thickness is given in centimetres; 50 cm becomes t = 0.5 m.
  const double t = c.thickness_cm / 100.0;
  if (!(t > 0.0)) return false;
  const double depth = c.lake_level - c.ground;
  if (!water_table) {
    // Without a water table a cell takes part only when the lake stands above its ground.
    if (depth <= 1e-16) return false;
    s = -depth * c.conductivity / t * c.gridsize;
    return true;
  }
  // When groundwater is simulated, only cells of boundary code 7 exchange with the lake.
  if (groundwater && c.code != 7) return false;
  // A head at or below the ground, or an aquifer within 0.01 m of its bottom, counts as
  // disconnected. The lake then loses by its depth, and only when the aquifer bottom lies below
  // the lake level.
  if (c.head <= c.ground || c.head - c.aquifer_bottom <= 0.01) {
    if (!(c.aquifer_bottom < c.lake_level && depth > 1e-16)) return false;
    s = -depth * c.conductivity / t * c.gridsize;
    return true;
  }
  // Connected: head 99.5, lake 100 and t 0.5 give s = −0.5·K/0.5·gridsize = −K·gridsize, a loss.
  s = (c.head - c.lake_level) * c.conductivity / t * c.gridsize;
  return true;
}

namespace {

// Builds the trapezoid part of a node's seepage section. Type bit 8 (breakpoint) takes precedence
// over bit 16, and either bit chosen ahead of plain kind 4. Values the node arrays do not hold are
// read as 0. The width table of a breakpoint section is filled in by the caller.
seepage_section node_section(const channel_state& ch, int link, int node) {
  seepage_section s;
  const int type = ch.ltype[link];
  s.kind = (type & 8) ? 8 : (type & 16) ? 16 : 4;
  s.bottom = ch.bottom.has(link, node) ? ch.bottom(link, node) : 0.0;
  s.side_slope = ch.sslope.has(link, node) ? ch.sslope(link, node) : 0.0;
  s.flood_slope = ch.sslope2.has(link, node) ? ch.sslope2(link, node) : 0.0;
  s.bankfull = ch.bankfull_dep.has(link, node) ? ch.bankfull_dep(link, node) : 0.0;
  return s;
}

}  // namespace

// Computes the lake-bed seepage of every lake cell and then, when stream loss is on, the bed flux
// of every grid-stream entry. Each entry keeps its own flux in gst_qriv and adds its gst_pct share
// to its node's qriv. Returns 1 once any node shows a gain, 2 when a node with water loses and no
// gain has been seen, and 0 otherwise. It also returns 0 after a bad section table has stopped the
// run.
int chan_gw_exchange(model_state& ms, double* lake_seepage, bool lake_seepage_on) {
  channel_state& ch = ms.channel;
  const groundwater_state& ss = ms.groundwater;
  const bool water_table = ss.water_table_on != 0;
  const bool groundwater = ss.gw_simulation != 0;

  if (lake_seepage_on && lake_seepage != nullptr && !ch.lake_mask.empty()) {
    // The loop stops at whichever is smaller, the grid's cell count or the lake mask's length.
    for (int c = 1; c <= ms.cell_count && c <= ch.lake_mask.count(); ++c) {
      const int lake = ch.lake_mask[c];
      // Cells outside every lake get a seepage of 0.
      if (lake < 1 || lake > ch.num_lakes) {
        lake_seepage[c] = 0.0;
        continue;
      }
      lake_bed_cell cell;
      cell.lake_level = ch.lake_elev[lake];
      cell.ground = ms.cell_elev[c];
      cell.conductivity = lake_bed_conductivity(ms, c);
      // Mlake holds the bed thickness of each lake in centimetres.
      cell.thickness_cm = ch.Mlake.empty() ? 0.0 : ch.Mlake[lake];
      cell.gridsize = ms.gridsize;
      cell.head = ss.elevgw.empty() ? 0.0 : ss.elevgw[c];
      cell.aquifer_bottom = ss.bottom_elev.empty() ? 0.0 : ss.bottom_elev[c];
      cell.code = ss.gwbound.empty() ? 0 : ss.gwbound[c];
      double s = 0.0;
      // When lake_bed_seepage declines, the cell keeps the value it already held.
      if (lake_bed_seepage(cell, water_table, groundwater, s)) lake_seepage[c] = s;
    }
  }
  if (!ch.stream_loss || ch.qriv.empty()) return 0;

  // Clear the node and entry fluxes.
  for (int link = 1; link <= ch.chan_link_count; ++link)
    for (int node = 1; node <= ch.qriv.node_count(link); ++node) ch.qriv(link, node) = 0.0;
  // Entry fluxes are cleared as well as node fluxes, because each entry is rewritten below only
  // when it takes part.
  for (int sc = 1; sc <= ch.gst_stream_cells; ++sc)
    for (int e = 1; e <= ch.gst_ncellsingrid[sc]; ++e)
      if (!ch.gst_qriv.empty()) ch.gst_qriv[sc][e] = 0.0;

  int status = 0;
  for (int sc = 1; sc <= ch.gst_stream_cells; ++sc) {
    for (int e = 1; e <= ch.gst_ncellsingrid[sc]; ++e) {
      const int link = ch.gst_link[sc][e];
      const int node = ch.gst_node[sc][e];
      const int cell = ch.gst_gnum[sc][e];
      // Entries whose link or node lies outside the node table are passed over.
      if (link < 1 || link > ch.chan_link_count || !ch.qriv.has(link, node)) continue;
      if (!link_is_routed(ch.ltype[link])) continue;
      // With perennial lakes, nodes beyond a link's nx do not exchange.
      if (ms.perennial_lakes && node > ch.nx[link]) continue;
      // With a water table and simulated groundwater, only cells of boundary code 4 exchange.
      if (water_table && groundwater && (ss.gwbound.empty() || ss.gwbound[cell] != 4)) continue;
      seepage_section s = node_section(ch, link, node);
      if (s.kind == 8) {
        // A breakpoint node needs a width table numbered 1..num_xsec_tables; any other number
        // stops the run.
        const int t = ch.table_num.has(link, node) ? ch.table_num(link, node) : 0;
        if (t < 1 || t > ch.num_xsec_tables) {
          stop_with_stderr_message(
              "Error in section: Request for table beyond max. table number.\n");
          return 0;
        }
        s.widths = ch.xtw.link_nodes(t);
        s.levels = ch.numhts[t];
        s.spacing = ch.ht_spc[t];
      }
      bed_seepage_point p;
      p.depth = ch.chan_depth(link, node);
      p.bed = ch.bel(link, node);
      // Without groundwater heads the head equals the bed, which on the water-table path makes a
      // disconnected loss.
      p.head = ss.elevgw.empty() ? p.bed : ss.elevgw[cell];
      p.aquifer_bottom = ss.bottom_elev.empty() ? 0.0 : ss.bottom_elev[cell];
      p.ground = ms.cell_elev[cell];
      p.conductivity = ch.Krb.has(link, node) ? ch.Krb(link, node) : 0.0;
      p.thickness = ch.Mrb.has(link, node) ? ch.Mrb(link, node) : 0.0;
      const double q = stream_bed_flux(p, s, water_table);
      if (!ch.gst_qriv.empty()) ch.gst_qriv[sc][e] = q;
      double& node_q = ch.qriv(link, node);
      // Several grid cells can share one node, so each cell's flux is weighted by its share before
      // it is summed.
      node_q += ch.gst_pct[sc][e] * q;
      // A node flux that is not a number is reported and reset to 0 so the routing can go on.
      if (std::isnan(node_q)) {
        node_q = 0.0;
        printf("qriv in node %ld link %ld is not a number\n", static_cast<long>(node),
               static_cast<long>(link));
        printf("qriv set to zero in this node \n");
        printf("check your input \n");
      }
      if (node_q > 0.0) status = 1;
      // p.bed + p.depth > p.bed holds only when the depth is positive and large enough to change
      // the sum. Status 1 is never lowered to 2.
      if (node_q < 0.0 && p.bed + p.depth > p.bed && status != 1) status = 2;
    }
  }
  return status;
}

// Books the seepage volume of an accepted routing sub-step of h seconds into each cell and node.
// Each entry's flux is rescaled in place by the ratio of its node's current qriv to the qriv it
// had at the start of the step. For example, a start of −2e-5 and a current −1e-5 halve it. The
// volume is then dx·q·h·share.
void book_stream_seepage(model_state& ms, double h) {
  channel_state& ch = ms.channel;
  if (ch.cell_seepage.empty() || ch.gst_qriv.empty()) return;
  // The entries are walked from last to first.
  for (int sc = ch.gst_stream_cells; sc >= 1; --sc) {
    for (int e = ch.gst_ncellsingrid[sc]; e >= 1; --e) {
      const int link = ch.gst_link[sc][e];
      const int node = ch.gst_node[sc][e];
      const int cell = ch.gst_gnum[sc][e];
      if (link < 1 || link > ch.chan_link_count || !link_is_routed(ch.ltype[link])) continue;
      if (!ch.qriv.has(link, node) || cell < 1 || cell > ch.cell_seepage.count()) continue;
      double& q = ch.gst_qriv[sc][e];
      // Nodes beyond nx, the perennial-lake nodes, book nothing, and their entry flux is cleared.
      if (node > ch.nx[link]) {
        q = 0.0;
        continue;
      }
      const double start = ch.qriv_start(link, node);
      // A start flux within 1e-16 of zero cannot be scaled, so the entry flux becomes 0.
      q = std::fabs(start) < 1e-16 ? 0.0 : q * (ch.qriv(link, node) / start);
      const double volume = ch.dx[link] * q * h * ch.gst_pct[sc][e];
      ch.cell_seepage[cell] += volume;
      if (!ch.seepage_vol.empty()) ch.seepage_vol(link, node) += volume;
    }
  }
}
