// The pipe network on the model's clock: the set-up after the network is read (the solve's
// arrays, the starting state, the series arrays of the pipe outputs), and the time-loop step
// that runs the implicit solve when the network is due and books the water it took from the
// cells, gave back to them, passed to channel outlets and let leave the system.
#include "channel/pipe/superlink_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel/channel_steps.h"
#include "channel/pipe/superlink_solve.h"
#include "channel/pipe/superlink_state.h"
#include "channel/pipe/tile_exchange.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/julian_time.h"
#include "framework/core/units.h"
#include "framework/model_state.h"

namespace {

// m: how far a grated junction's head may stand above its cell's water surface, round-off of the
// junction's volume, before the run stops without HIGH_HEAD_RELEASE.
constexpr double rim_tolerance = 1e-6;

// The pipe outputs' view of the network after a solve over `dt` seconds: per junction its flow
// from the surface, per superlink its segment flows, node heads and tile inflows; each is also
// added, times dt, to its sum over the record's interval.
void copy_series(model_state& ms, double dt) {
  const channel_state& ch = ms.channel;
  const superlink_state& sl = ms.superlink;
  series_outputs_state& so = ms.output.series;
  if (so.superlink_segments.empty()) return;
  so.superlink_seconds += dt;
  for (int j = 1; j <= ch.superlink_junction_count; ++j) {
    so.superjunction_flow[j] = sl.Q_junc[j];
    so.superjunction_flow_sum[j] += dt * sl.Q_junc[j];
  }
  const bool tiles = !so.superlink_tile.empty();
  for (int s = 1; s <= ch.superlink_count; ++s) {
    const int N = sl.num_nodes[s];
    so.superlink_segments[s] = N;
    for (int i = 1; i <= N; ++i) {
      so.superlink_flow[i][s] = sl.Q[i][s];
      so.superlink_flow_sum[i][s] += dt * sl.Q[i][s];
    }
    for (int i = 1; i <= N + 1; ++i) {
      so.superlink_head[i][s] = sl.slink_node_Zinv[i][s] + sl.slink_node_depth[i][s];
      so.superlink_head_sum[i][s] += dt * so.superlink_head[i][s];
    }
    for (int i = 1; tiles && i <= so.superlink_tile.row_count(); ++i) {
      so.superlink_tile[i][s] = ch.superlink_tile_flow[i][s];
      so.superlink_tile_sum[i][s] += dt * ch.superlink_tile_flow[i][s];
    }
  }
}

void write_flows_line(const superlink_state& sl, double dt) {
  // The file is opened and closed again for every line: its handle lives for this call only.
  file_handle flows;
  if (sl.call_count == 0) {
    if (!file_handle_open(flows, "superlink_flows.out", "w")) {
      printf("Can't open file superlink_flows.out'\n");
      return;
    }
    fprintf(flows.fp, "Call# VtoSL VtoTORVA   QtoSL    QtoTORVA \n");
  } else if (!file_handle_open(flows, "superlink_flows.out", "a")) {
    return;
  }
  fprintf(flows.fp, "%d %8.3lf %8.3lf %8.3lf %8.3lf \n", sl.call_count, sl.call_inflow,
          sl.call_outflow, sl.call_inflow / dt, sl.call_outflow / dt);
  file_handle_close(flows);
}

// The water table drains into the leaky pipes below it: the exchange gives each pipe node its
// inflow (m3/s) at the level the pipe starts the call with, and the solve takes the share of it
// that the pipe's rise in the step leaves.
void exchange_with_tiles(model_state& ms) {
  groundwater_state& ss = ms.groundwater;
  const tile_ground ground{ms.cell_elev.data(), ss.elevgw.data(), ss.bottom_elev.data()};
  ms.superlink.tile_result =
      gw_tile_exchange(ms.superlink, ms.channel, ground, ms.channel.superlink_drainmod != 0);
}

// After the solve, each pipe's inflow is the share its upstream junction took, and so is each
// cell's drainage rate, which leaves the aquifer as a sink of its next groundwater step. A cell
// whose head is held gives the water through its held head at once, so the aquifer's books take
// it as passed by the head boundary and drained.
void drain_aquifer_into_tiles(model_state& ms, double dt) {
  channel_state& ch = ms.channel;
  superlink_state& sl = ms.superlink;
  groundwater_state& g = ms.groundwater;
  if (!sl.gpi_flow.empty()) {
    for (int p = 1; p <= sl.pipe_cell_count; ++p)
      for (int e = 1; e <= sl.gpi_ncellsingrid[p]; ++e) {
        ch.Q_tile_grid[sl.gpi_gnum[p][e]] = 0.0;
        ch.superlink_tile_flow[sl.gpi_node[p][e]][sl.gpi_link[p][e]] = 0.0;
      }
    for (int p = 1; p <= sl.pipe_cell_count; ++p)
      for (int e = 1; e <= sl.gpi_ncellsingrid[p]; ++e) {
        const int s = sl.gpi_link[p][e];
        const double q = sl.gpi_flow[p][e] * sl.tile_share[sl.us_sjunc[s]];
        ch.Q_tile_grid[sl.gpi_gnum[p][e]] += q;
        ch.superlink_tile_flow[sl.gpi_node[p][e]][s] += q;
      }
  }
  run_totals& t = ms.output.totals;
  const double area = ms.gridsize * ms.gridsize;
  for (int cell = 1; cell <= ms.cell_count; ++cell) {
    const double volume = dt * ch.Q_tile_grid[cell];
    ch.Q_tile_grid[cell] = 0.0;
    if (volume == 0.0) continue;
    ch.vol_tile_grid[cell] += volume;
    if (g.held[cell]) {
      t.run_vol_gw_head_flux += volume;
      t.run_vol_gw_inputs -= volume;
    } else {
      g.extra_sink[cell] += volume / area;
    }
  }
}

// The surface schedule of a long-term run waits for the next storm: it jumped a dry spell and
// nothing has woken it since.
bool surface_waits_for_storm(const model_state& ms) {
  const overland_state& ov = ms.overland;
  return ms.long_term && ov.dry_skip_pending && ms.ov_clock.next == ov.dry_skip_until;
}

// The network is at rest: no pipe passes more than the 1e-8 m3/s below which the solve counts no
// flow at its outfalls.
bool network_at_rest(const superlink_state& sl, const channel_state& ch) {
  for (int s = 1; s <= ch.superlink_count; ++s)
    for (int i = 1; i <= sl.num_nodes[s]; ++i)
      if (!(std::fabs(sl.Q[i][s]) <= 1e-8)) return false;
  return true;
}

// A network that waited with the surface runs again as soon as the surface does (water appeared
// on it, or the storm began): from this pass on, over one interval, as when it waited.
void resume_waiting_network(model_state& ms) {
  superlink_state& sl = ms.superlink;
  if (!sl.parked) return;
  // The surface may have woken and jumped again within this pass: its jumps count it.
  if (surface_waits_for_storm(ms) && ms.ov_clock.next == sl.parked_until &&
      ms.overland.dry_skip_count == sl.parked_skips)
    return;
  sl.parked = 0;
  process_clock& clock = ms.superlink_clock;
  if (clock.next > ms.current_time + ms.time_tolerance) {
    clock.next = ms.current_time;
    clock.last = ms.current_time - clock.interval_days;
  }
}

// What the network did in a dry spell moves the schedules. Water it put back on the cells is
// routed from the next pass on, not left standing until the next storm. A network that has
// come to rest (nothing came in, nothing moves) and does not drain the aquifer waits with the
// surface for the next storm rather than stepping through the spell: with no inflow its water
// would barely move, and what it holds stays booked as stored until the storm wakes it.
void follow_dry_spell(model_state& ms, double spilled) {
  superlink_state& sl = ms.superlink;
  channel_state& ch = ms.channel;
  const double now = ms.current_time;
  if (spilled > 0.0 && surface_waits_for_storm(ms))
    ms.upward.wake_surface_schedules_at(ms, now + ms.ov_clock.interval_days);
  if (!surface_waits_for_storm(ms) || ch.superlink_leaky || spilled > 0.0) return;
  process_clock& clock = ms.superlink_clock;
  const double wait_until = ms.ov_clock.next;
  if (!(wait_until > clock.next + ms.time_tolerance)) return;
  if (sl.call_inflow > 0.0 || !network_at_rest(sl, ch)) return;
  clock.next = wait_until;
  clock.last = wait_until - clock.interval_days;
  sl.parked = 1;
  sl.parked_until = wait_until;
  sl.parked_skips = ms.overland.dry_skip_count;
}

// Water the pipes let out onto a channel node starts the channel's schedule when the channel is
// not routing (a long-term run before its first storm, or a channel gone quiet between storms):
// it is routed from the next pass on, step by step, rather than held at the node until the next
// storm wakes the channel and poured in at once. The channel constituents keep its schedule.
void start_quiet_channel(model_state& ms) {
  const superlink_state& sl = ms.superlink;
  if (!sl.outlet_flag || !ms.channel.chan_explic) return;
  process_clock& clock = ms.chan_clock;
  const double now = ms.current_time;
  if (!(clock.next > now + clock.interval_days + ms.time_tolerance)) return;
  clock.last = now;
  clock.next = now + clock.interval_days;
  transport_state& tr = ms.transport;
  if (tr.chan_con_trans) {
    tr.chan_con_clock.last = clock.last;
    tr.chan_con_clock.next = clock.next;
  }
}

// Without HIGH_HEAD_RELEASE a grate only takes water in: a junction whose head stands above
// the ground and the water on its cell would have to let water out through its grate, which the
// network then cannot do, and the grate's intake would go on lifting the head without bound.
// The run stops there, naming the junction, the time and the head. True when it stopped.
bool grate_junction_above_its_rim(model_state& ms) {
  const channel_state& ch = ms.channel;
  const superlink_state& sl = ms.superlink;
  if (ch.high_head_release || ch.superlink_junc_gnum.empty()) return false;
  for (int j = 1; j <= ch.superlink_junction_count; ++j) {
    const int inlet = ch.inlet_type[0][j];
    const int cell = ch.superlink_junc_gnum[j];
    if (inlet < 1 || inlet > 9 || sl.bound[j] || cell < 1) continue;
    const double d = ms.overland.ov_depth[cell] > 0.0 ? ms.overland.ov_depth[cell] : 0.0;
    const double rim = sl.ground_elev[j] + d;
    if (!(sl.sjunc_head[j] > rim + rim_tolerance)) continue;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
    date_from_julian(ms.current_time, year, month, day, hour, minute, seconds);
    stop_with_message(
        "Error: superjunction %d of the pipe network stands at a head of %.3f m on %02d/%02d/%04d "
        "%02d:%02d, %.3f m above its ground at %.3f m and the %.3f m of water on its cell. Its "
        "grate can only take water in without HIGH_HEAD_RELEASE, so the water above it cannot "
        "leave and the head would rise without bound: turn HIGH_HEAD_RELEASE on, or give the "
        "junction pipes that carry what its grate takes.\n",
        j, sl.sjunc_head[j], month, day, year, hour, minute, sl.sjunc_head[j] - rim,
        sl.ground_elev[j], d);
    return true;
  }
  return false;
}

}  // namespace

void superlink_setup(model_state& ms) {
  channel_state& ch = ms.channel;
  superlink_state& sl = ms.superlink;
  if (!ch.storm_sewer || ch.superlink_count < 1) return;
  series_outputs_state& so = ms.output.series;
  const int rows = sl.node_rows;
  if (!superlink_solve_init(sl, ch) || !sl.flow_magnitude.allocate(ms.cell_count) ||
      !so.superlink_segments.allocate(ch.superlink_count) ||
      !so.superjunction_flow.allocate(ch.superlink_junction_count) ||
      !so.superlink_flow.allocate(rows, ch.superlink_count) ||
      !so.superlink_head.allocate(rows, ch.superlink_count) ||
      !so.superjunction_flow_sum.allocate(ch.superlink_junction_count) ||
      !so.superlink_flow_sum.allocate(rows, ch.superlink_count) ||
      !so.superlink_head_sum.allocate(rows, ch.superlink_count) ||
      (!ch.superlink_tile_flow.empty() &&
       (!so.superlink_tile.allocate(ch.superlink_tile_flow.row_count(), ch.superlink_count) ||
        !so.superlink_tile_sum.allocate(ch.superlink_tile_flow.row_count(), ch.superlink_count)))) {
    raw_report_alloc_failure("superlink work arrays");
    stop_now();
    return;
  }
  if (!sl.superlink_chan_con_link.allocate(ch.superlink_junction_count) ||
      !sl.superlink_chan_con_node.allocate(ch.superlink_junction_count)) {
    raw_report_alloc_failure("superlink_chan_con_link");
    stop_now();
    return;
  }
  ms.output.totals.run_vol_drain_init = sl.init_storage;
  copy_series(ms, 0.0);
}

void superlink_step(model_state& ms) {
  channel_state& ch = ms.channel;
  superlink_state& sl = ms.superlink;
  if (!ch.storm_sewer || !sl.allocated) return;
  process_clock& clock = ms.superlink_clock;
  resume_waiting_network(ms);
  if (!(std::fabs(clock.next - ms.current_time) < ms.time_tolerance)) return;
  const double dt = (ms.current_time - clock.last) * seconds_per_day;

  // What flows over each cell: the node inlets take water only where it moves.
  overland_state& ov = ms.overland;
  const bool fluxes =
      ov.ov_flux_x.count() >= ms.cell_count && ov.ov_flux_y.count() >= ms.cell_count;
  for (int cell = 1; cell <= ms.cell_count; ++cell)
    sl.flow_magnitude[cell] = fluxes ? std::hypot(ov.ov_flux_x[cell], ov.ov_flux_y[cell]) : 0.0;
  if (ch.superlink_leaky && !ch.superlink_tile_flow.empty())
    std::fill(ch.superlink_tile_flow.data(),
              ch.superlink_tile_flow.data() + ch.superlink_tile_flow.element_count(), 0.0);
  const bool tiles = ch.superlink_leaky && ms.groundwater.gw_simulation && ms.groundwater.ready;
  if (tiles) {
    exchange_with_tiles(ms);
    if (run_error.error_fatal) return;
  }

  superlink_surface surface;
  surface.ov_depth = ov.ov_depth.data();
  surface.flow_magnitude = sl.flow_magnitude.data();
  surface.cell_area = ms.gridsize * ms.gridsize;
  surface.high_head_release = ch.high_head_release;
  double spilled = 0.0;
  if (superlink_solve(sl, ch, surface, dt, spilled) < 0) return;
  if (tiles) drain_aquifer_into_tiles(ms, dt);
  if (dt > 0.0) write_flows_line(sl, dt);
  ++sl.call_count;

  run_totals& t = ms.output.totals;
  t.run_vol_ov_to_drain += sl.call_inflow - sl.call_tile_inflow;
  t.run_vol_gw_to_tile += sl.call_tile_inflow;
  t.run_vol_drain_to_ov += spilled;
  for (int j = 1; j <= ch.superlink_junction_count; ++j) {
    t.run_vol_drain_lost += sl.superlink_lost_outflow[j];
    sl.superlink_lost_outflow[j] = 0.0;
  }
  t.run_vol_drain_made += sl.clip_volume;
  sl.clip_volume = 0.0;
  t.run_vol_drain_final = sl.storage;
  if (spilled > 0.0) ov.ov_any_depth = 1;
  copy_series(ms, dt);
  // The call's water is booked: a stop here leaves the run's books closed.
  if (grate_junction_above_its_rim(ms)) return;

  clock.last = ms.current_time;
  clock.next = ms.current_time + clock.interval_days;
  start_quiet_channel(ms);
  follow_dry_spell(ms, spilled);
}

double superlink_deliver_to_channel(model_state& ms, double dt) {
  superlink_state& sl = ms.superlink;
  channel_state& ch = ms.channel;
  if (!ch.storm_sewer || sl.superlink_chan_outflow.empty() || sl.superlink_chan_con_link.empty() ||
      !(dt > 0.0))
    return 0.0;
  double total = 0.0;
  for (int j = 1; j <= ch.superlink_junction_count; ++j) {
    const int link = sl.superlink_chan_con_link[j];
    const int node = sl.superlink_chan_con_node[j];
    const double volume = sl.superlink_chan_outflow[j];
    if (link < 1 || volume == 0.0) continue;
    ch.qlat(link, node) += volume / dt / ch.dx[link];
    total += volume;
    sl.superlink_chan_outflow[j] = 0.0;
  }
  return total;
}
