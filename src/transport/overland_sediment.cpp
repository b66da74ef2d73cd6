// The overland sediment step, called by the overland flow step once it has moved the water: rain
// splash and flow detach soil into suspension, the suspended sediment of every size class follows
// the face discharges from cell to cell and out through the outlet, and part of it settles back as
// loose deposit. Every face carries sediment from the suspension its giver held when the transport
// started, so the result does not depend on the order of the cells: detachment, the planning of
// each cell's moves and the gathering of what each cell receives are per cell and run on many
// threads, with the same bits on any thread count. With lakes (whose stores every shore cell
// shares) or bound constituents the moves are made on one thread, from the same planned shares.
// With SEDIMENT_CONTAM the constituents bound to the fine sediment are taken up, carried and
// settled with it, share for share.
#include <cmath>
#include <cstdio>
#include <vector>

#include "framework/core/parallel_team.h"
#include "framework/model_state.h"
#include "transport/contaminants/sed_contam.h"
#include "transport/sediment_kernels.h"
#include "transport/sediment_lanes.h"
#include "transport/transport_steps.h"

namespace {

// Everything the step reads and writes, unpacked from the model state.
struct sediment_views {
  int cells = 0;
  int classes = 0;
  int method = 0;
  double dt = 0.0;
  double dx = 0.0;
  const double* depth = nullptr;
  const double* elev = nullptr;
  double* adjusted_elev = nullptr;  // ADJUST_ELEV: the ground elevations that follow the sediment
  const double* flux_x = nullptr;   // m3/s across the right face
  const double* flux_y = nullptr;   // m3/s across the lower face
  const double* rain = nullptr;     // mm/h
  const int* right = nullptr;
  const int* below = nullptr;
  const int* left = nullptr;
  const int* above = nullptr;
  int outlet = 0;             // outlet cell draining over the grid's edge, 0 none
  double outlet_slope = 0.0;  // bed slope at the outlet
  double outlet_q = 0.0;      // m3/s leaving the outlet cell in the step
  ov_sediment_obj* sed = nullptr;
  sediment_class_data class_data;
  // Per class the share of a cell one m3 of its grains covers lying one grain deep.
  std::vector<double> cover_per_m3;
  // The water pass's results: the logarithms of the water terms of forms 3 and 4 (null for the
  // other forms) and per class the rows of the settled shares.
  bool stream_power = false;
  const double* log_cell = nullptr;
  const double* log_x = nullptr;
  const double* log_y = nullptr;
  double* const* settle_share = nullptr;
  double* const* settle_kept = nullptr;
  // Channel lakes: the lake of each cell (none when null), and the lakes' suspended wash load.
  const int* lake = nullptr;
  int lakes = 0;
  const double* lake_volume = nullptr;  // per lake: water volume (m3)
  transport_state* tr = nullptr;
  // Overland lakes: the overland lake of each cell (none when null), the lakes' records and
  // their sediment (olake_sed, olake_sed_in, olake_sed_settled of the transport record).
  const int* olake = nullptr;
  int olakes = 0;
  const lake_record* olake_records = nullptr;
  double* const* olake_sed = nullptr;
  double* const* olake_in = nullptr;
  double* const* olake_settled = nullptr;
  // SEDIMENT_CONTAM: the constituents bound to the fine sediment move with it (inactive when
  // bound.bound is null).
  bound_payload bound;
  // The layout of vol_sed and sed_fract: cell c, class k, slot at c * plane + k * row + slot, so
  // the transport reaches a cell's rows by index arithmetic instead of through the blocks'
  // pointer tables (a load each, most of them missing the cache on a large grid).
  double* vol = nullptr;
  long vol_plane = 0, vol_row = 0;
  double* fract = nullptr;
  long fract_plane = 0, fract_row = 0;
};

int lake_at(const sediment_views& v, int c) {
  if (v.lake == nullptr || c < 1) return 0;
  const int id = v.lake[c];
  return id >= 1 && id <= v.lakes ? id : 0;
}

// The overland lake of cell c, 0 for none (a cell of a channel lake belongs to that lake).
int olake_at(const sediment_views& v, int c) {
  if (v.olake == nullptr || c < 1 || lake_at(v, c) != 0) return 0;
  const int id = v.olake[c];
  return id >= 1 && id <= v.olakes ? id : 0;
}

cell_sediment cell_view(const sediment_views& v, int c) {
  ov_sediment_obj& s = *v.sed;
  return {v.classes, s.vol_sed.plane_table()[c], s.sed_fract.plane_table()[c], s.sed_vol_eroded[c]};
}

// The most classes whose row tables the transport keeps on the stack.
constexpr int plain_max_classes = 16;

// A cell's view for the kernels with its row tables on the stack, worked out from the layout
// (cell_view for more than plain_max_classes classes).
struct stack_cell {
  double* vol[plain_max_classes + 1];
  double* fract[plain_max_classes + 1];
  cell_sediment view;
  stack_cell(const sediment_views& v, int c) {
    if (v.classes > plain_max_classes) {
      view = cell_view(v, c);
      return;
    }
    double* vp = v.vol + c * v.vol_plane;
    double* fp = v.fract + c * v.fract_plane;
    for (int k = 0; k <= v.classes; ++k) {
      vol[k] = vp + k * v.vol_row;
      fract[k] = fp + k * v.fract_row;
    }
    view = {v.classes, vol, fract, v.sed->sed_vol_eroded[c]};
  }
};

// Phase 1, one cell, after the water pass: splash, then flow detachment. A cell of a lake
// detaches nothing and its water is still: all it holds settles.
void erode_cell(const sediment_views& v, int c) {
  ov_sediment_obj& s = *v.sed;
  if (lake_at(v, c) != 0 || olake_at(v, c) != 0) {
    s.cell_discharge[c] = 0.0;
    for (int k = 1; k <= v.classes; ++k) v.settle_share[k][c] = v.settle_kept[k][c] = 1.0;
    return;
  }
  // The slope of the cell's own flow, down the faces its water leaves through (water pass).
  const double slope = s.cell_slope[c];
  const stack_cell rows(v, c);
  const cell_sediment& cell = rows.view;
  const bool channel = s.channel_cells[c] != 0;
  const double h = v.depth[c];
  // The water pass worked out the splash volume of the cell's rain. The loose deposit shields the
  // share of the ground it covers, worked out again after the splash has lifted some of it.
  if (v.rain != nullptr && v.rain[c] > sed_tiny)
    sed_splash_take(cell, s.splash_volume[c], sed_loose_cover(cell, v.cover_per_m3.data()),
                    channel);

  const double coef = s.detach_coef[c] > 0.0 ? s.detach_coef[c] : 2e-05;
  const double crit = s.detach_crit[c] > 0.0 ? s.detach_crit[c] : 0.0;
  const double expo = s.detach_exp[c] > 0.0 ? s.detach_exp[c] : 1.0;
  const double q = s.cell_discharge[c] / v.dx;
  const double cap = v.stream_power ? sed_stream_power_capacity(v.method, v.log_cell[c], h, q, v.dt,
                                                                v.dx, cell, v.class_data)
                                    : sed_transport_capacity(v.method, slope, h, q, v.dt, v.dx,
                                                             cell, v.class_data, s.sed_K[c]);
  if (q > sed_tiny)
    sed_flow_erode_deposit(cell, slope, h, v.dt, v.dx, coef, expo, crit, cap,
                           sed_loose_cover(cell, v.cover_per_m3.data()), channel);
}

// Phase 2, a lake's shore cell giving water to a cell outside the lake: the water carries the
// lake's suspended wash load at the lake's concentration, never more than the lake holds.
double lake_gives(const sediment_views& v, int lake, int giver, int receiver, double q) {
  ov_sediment_obj& s = *v.sed;
  transport_state& tr = *v.tr;
  double* store = tr.ch_wash_vol[tr.lake_row0 + lake];
  const double volume = v.lake_volume[lake];
  if (!(volume > sed_tiny)) return 0.0;
  const bool flux = !s.ov_qsmax.empty();
  double out = 0.0;
  for (int i = 1; i <= tr.num_fine_classes; ++i) {
    const int k = s.sed_class[i];
    double m = store[i] / volume * std::fabs(q) * v.dt;
    if (m > store[i]) m = store[i];
    if (!(m > 0.0)) continue;
    if (v.bound.bound != nullptr) bound_from_lake(v.bound, lake, receiver, k, m / store[i]);
    store[i] -= m;
    store[0] -= m;
    tr.sed_to_lakes[k] -= m;
    tr.lake_sed_books[lake][3] -= m;
    if (receiver != 0) {
      s.vol_sed[receiver][k][2] += m;
    } else {
      s.vol_sed[giver][k][4] += m;
      s.vol_sed[giver][0][4] += m;
      out += m;
    }
    if (flux) s.ov_qsmax[giver][k] += m / v.dt;
  }
  return out;
}

// Phase 2, an overland lake's shore cell giving water to a cell outside the lake (or, at the
// outlet, out of the grid): the water carries every class the lake holds in suspension at the
// lake's concentration, never more than the lake holds. Returns the volume handed out of the
// grid.
double olake_gives(const sediment_views& v, int lake, int giver, int receiver, double q) {
  ov_sediment_obj& s = *v.sed;
  const double volume = v.olake_records[lake].volume;
  if (!(volume > sed_tiny)) return 0.0;
  double* store = v.olake_sed[lake];
  double* in = v.olake_in[lake];
  const bool flux = !s.ov_qsmax.empty();
  double out = 0.0;
  for (int k = 1; k <= v.classes; ++k) {
    double m = store[k] / volume * std::fabs(q) * v.dt;
    if (m > store[k]) m = store[k];
    if (!(m > 0.0)) continue;
    if (v.bound.bound != nullptr) bound_from_olake(v.bound, lake, receiver, k, m / store[k]);
    store[k] -= m;
    store[0] -= m;
    in[k] -= m;
    if (receiver != 0) {
      s.vol_sed[receiver][k][2] += m;
    } else {
      s.vol_sed[giver][k][4] += m;
      s.vol_sed[giver][0][4] += m;
      out += m;
    }
    if (flux) s.ov_qsmax[giver][k] += m / v.dt;
  }
  return out;
}

// Before the step, the suspension of a cell an overland lake has taken in joins the lake's.
void gather_olake_cells(const sediment_views& v) {
  ov_sediment_obj& s = *v.sed;
  for (int c = 1; c <= v.cells; ++c) {
    const int lake = olake_at(v, c);
    if (lake == 0) continue;
    for (int k = 1; k <= v.classes; ++k) {
      const double m = s.vol_sed[c][k][2];
      if (!(m > 0.0)) continue;
      if (v.bound.bound != nullptr) bound_into_olake(v.bound, c, lake, k, 1.0);
      s.vol_sed[c][k][2] = 0.0;
      v.olake_sed[lake][k] += m;
      v.olake_sed[lake][0] += m;
      v.olake_in[lake][k] += m;
    }
  }
}

// Settling in the overland lakes over the step: each class settles out of the lake's water
// column at its settling velocity over the lake's cells, onto the lake bed.
void settle_olakes(const sediment_views& v) {
  const ov_sediment_obj& s = *v.sed;
  for (int lake = 1; lake <= v.olakes; ++lake) {
    const lake_record& r = v.olake_records[lake];
    const double area = r.num_cells * v.dx * v.dx;
    double* store = v.olake_sed[lake];
    double total = 0.0;
    for (int k = 1; k <= v.classes; ++k) {
      const double share = lake_settled_fraction(s.settling_vel[k], v.dt, area, r.volume);
      const double settled = share * store[k];
      if (v.bound.bound != nullptr && store[k] > 0.0) bound_settle_olake(v.bound, lake, k, share);
      store[k] -= settled;
      v.olake_settled[lake][k] += settled;
      total += store[k];
    }
    store[0] = total;
  }
}

// Phase 2. The transport of a step moves every face's sediment from the suspension its giver
// held when the transport started, whatever the order of the cells, so sediment crosses one face
// a step whichever way the plane drains. Each cell works out what leaves it (plan_moves), then
// each cell gathers what its neighbours' faces brought it (gather_cell). The plan of a cell is
// one row of move_plan: its suspension (columns 0..classes) and then its shares.
enum plan_share { to_right = 1, to_below = 2, to_left = 3, to_above = 4, over_edge = 5, kept = 6 };

// A face the cell's water leaves through: the share it fills, the cell that receives (0: over
// the grid's edge at the outlet), the discharge across it (m3/s, magnitude), the water-surface
// slope it carries (magnitude), the logarithm of its stream-power water term, and whether it lies
// across the x axis. Left without initial values: the faces are filled before they are read, and
// a plan of every cell at every step has no time to clear them first.
struct outflow_face {
  int share;
  int receiver;
  double q;
  double slope;
  double log_term;
  bool x;
};

// The faces cell c's water leaves through, into f[0..4]; returns their count. Its right face when
// the face's discharge is not negative, its left face when the left neighbour's right face runs
// toward the left, its lower and upper faces the same way. At the outlet the side it drains
// through (sediment_views_of) is the grid's edge, carrying the outlet's discharge. The right and
// lower faces take the slope and the water term the water pass worked out for the cell; the left
// and upper faces work them out from the two cells' water surfaces and the cell's depth as the
// water pass does for the neighbour's face (the same bits, so the cell needs nothing its
// neighbours' pass wrote).
[[gnu::always_inline]] inline int outflow_faces(const sediment_views& v, int c, outflow_face* f) {
  const ov_sediment_obj& s = *v.sed;
  const bool outlet = c == v.outlet;
  const int side = s.outlet_drains_y;
  const bool edge_x = outlet && side == 0, edge_y = outlet && side == 1;
  int count = 0;
  auto own = [&](int share, int receiver, double q, bool x) {
    const double slope = v.stream_power ? 0.0 : x ? s.slope_x[c] : s.slope_y[c];
    const double log_term = !v.stream_power ? 0.0 : x ? v.log_x[c] : v.log_y[c];
    f[count++] = {share, receiver, std::fabs(q), std::fabs(slope), log_term, x};
  };
  auto back = [&](int share, int receiver, double q, bool x) {
    const double h = v.depth[c];
    const double fall = (h + v.elev[c] - (v.depth[receiver] + v.elev[receiver])) / v.dx;
    const double slope = std::fabs(fall), unit_q = std::fabs(q) / v.dx;
    const double log_term =
        v.stream_power ? sed_log_of_term(sed_water_term(v.method, slope, h, unit_q)) : 0.0;
    f[count++] = {share, receiver, std::fabs(q), slope, log_term, x};
  };
  const int r = v.right[c], b = v.below[c], l = v.left[c], u = v.above[c];
  if (edge_x) {
    if (v.outlet_q >= 0.0) own(over_edge, 0, v.outlet_q, true);
  } else if (r != 0 && v.flux_x[c] >= 0.0) {
    own(to_right, r, v.flux_x[c], true);
  }
  if (edge_y) {
    if (v.outlet_q >= 0.0) own(over_edge, 0, v.outlet_q, false);
  } else if (b != 0 && v.flux_y[c] >= 0.0) {
    own(to_below, b, v.flux_y[c], false);
  }
  if (l != 0 && v.flux_x[l] < 0.0) back(to_left, l, v.flux_x[l], true);
  if (u != 0 && v.flux_y[u] < 0.0) back(to_above, u, v.flux_y[u], false);
  if (outlet && side >= 2 && v.outlet_q >= 0.0) {
    // Over the left or upper edge, or out of the grid at an outlet inside it: the outlet slope
    // and discharge, worked out as the water pass does for an edge on the right or lower side.
    const double slope = std::fabs(v.outlet_slope), unit_q = std::fabs(v.outlet_q) / v.dx;
    const double log_term =
        v.stream_power ? sed_log_of_term(sed_water_term(v.method, slope, v.depth[c], unit_q)) : 0.0;
    f[count++] = {over_edge, 0, std::fabs(v.outlet_q), slope, log_term, side == 2};
  }
  return count;
}

// The median of cell c's moving material as the stream-power forms take it (sed_cell_median).
// A cell holding `total` of suspension (at least the smallest quantity) has the composition of
// its suspension, worked out here from the plan's volumes as moving_composition does (the total
// into vol[0][2], each class's share into fract[k][2]) and kept for the shares that leave.
sed_median cell_median(const sediment_views& v, int c, double total) {
  if (total < sed_tiny) return sed_cell_median(stack_cell(v, c).view, v.class_data);
  const double* plan = v.sed->move_plan[c];
  double* fp = v.fract + c * v.fract_plane + 2;
  v.vol[c * v.vol_plane + 2] = total;
  for (int k = 1; k <= v.classes; ++k) fp[k * v.fract_row] = plan[k] / total;
  return sed_median_of_shares(fp + v.fract_row, v.fract_row, v.class_data);
}

// Phase 2, one cell, before anything moves: keeps the cell's suspension of every class as it
// stands and works out which share of it leaves across each face its water leaves through. Each
// face's capacity is the capacity form's for the face's own discharge and slope, with the depth
// and the moving material of the cell; together the faces carry what their capacities carry, at
// most the whole suspension, shared among them in proportion to their capacities. A single face
// thus carries the lesser of its capacity and the suspension. Every class leaves in its share of
// the suspension. The cell of a lake gives nothing here (its lake gives through its own store).
// Writes only the cell's own rows and reads only its own rows of the water pass, so the cells
// may be planned in any order or side by side, each once its own detachment is done.
void plan_moves(const sediment_views& v, int c) {
  ov_sediment_obj& s = *v.sed;
  const int n = v.classes;
  double* plan = s.move_plan[c];
  const double* vp = v.vol + c * v.vol_plane + 2;
  double total = 0.0;
  for (int k = 1; k <= n; ++k) total += plan[k] = vp[k * v.vol_row];
  plan[0] = 0.0;  // not gathered yet
  for (int share = to_right; share <= over_edge; ++share) plan[n + share] = 0.0;
  plan[n + kept] = 1.0;
  double* flux = s.ov_qsmax.empty() ? nullptr : s.ov_qsmax[c];
  if (flux != nullptr)
    for (int k = 0; k <= n; ++k) flux[k] = 0.0;
  outflow_face face[5];
  const int faces = outflow_faces(v, c, face);
  if (faces == 0) return;
  if (lake_at(v, c) != 0 || olake_at(v, c) != 0) {
    for (int i = 0; i < faces; ++i) (face[i].x ? s.qsx : s.qsy)[c] = 0.0;
    return;
  }
  const double h = v.depth[c];
  sed_median median;
  bool have_median = false;
  double cap[5], capacity_sum = 0.0;
  for (int i = 0; i < faces; ++i) {
    const double q = face[i].q / v.dx;
    double carries = 0.0;
    if (v.stream_power) {
      if (!(q < sed_tiny) && !(h < sed_tiny)) {
        if (!have_median) median = cell_median(v, c, total);
        have_median = true;
        carries = sed_stream_power_of_logs(v.method, face[i].log_term, median, h, q, v.dt, v.dx);
      }
    } else {
      carries = sed_transport_capacity(v.method, face[i].slope, h, q, v.dt, v.dx,
                                       stack_cell(v, c).view, v.class_data, s.sed_K[c]);
    }
    if (carries < -sed_tiny) carries = -carries;
    cap[i] = carries;
    if (carries > sed_tiny) capacity_sum += carries;
  }
  // The capacities the cell keeps for its maps: its right face's (or its left face's when its
  // water leaves only to the left), and the same below and above.
  for (int i = faces - 1; i >= 0; --i) (face[i].x ? s.qsx : s.qsy)[c] = cap[i];
  if (!(capacity_sum > sed_tiny) || !(total > sed_tiny)) return;
  const double leaves = (capacity_sum < total ? capacity_sum : total) / total;
  for (int i = 0; i < faces; ++i)
    if (cap[i] > sed_tiny) plan[n + face[i].share] = leaves * (cap[i] / capacity_sum);
  plan[n + kept] = 1.0 - leaves;
  // The composition of what leaves (cell_median has worked it out for the median already).
  if (!have_median) {
    double* fp = v.fract + c * v.fract_plane + 2;
    for (int k = 1; k <= n; ++k) fp[k * v.fract_row] = plan[k] / total;
  }
  if (flux != nullptr)
    for (int k = 1; k <= n; ++k) flux[k] = plan[k] * leaves / v.dt;
}

// What a cell gathers in phase 2: its own plan, and the plans of the neighbours whose faces
// bring it a share. A neighbour's plan is read only where the water of the face between them
// runs toward the cell (no other plan gives the cell a share), so the plans of the cells below
// and to the right are seldom read where the water runs down and to the right.
struct gathered_shares {
  const double* own;
  const double* pl;
  const double* pu;
  const double* pr;
  const double* pb;
  double from_l, from_u, from_r, from_b;

  // Class k's suspension after the move: the share the cell kept of its own and what each
  // neighbour's face brought it.
  double suspension(int k, double keep) const {
    double m = own[k] * keep;
    if (from_l != 0.0) m += pl[k] * from_l;
    if (from_u != 0.0) m += pu[k] * from_u;
    if (from_r != 0.0) m += pr[k] * from_r;
    if (from_b != 0.0) m += pb[k] * from_b;
    return m;
  }
};

gathered_shares shares_into(const sediment_views& v, int c, int n) {
  const ov_sediment_obj& s = *v.sed;
  const int l = v.left[c], u = v.above[c], r = v.right[c], b = v.below[c];
  gathered_shares g;
  g.own = s.move_plan[c];
  g.pl = l != 0 && v.flux_x[l] >= 0.0 ? s.move_plan[l] : nullptr;
  g.pu = u != 0 && v.flux_y[u] >= 0.0 ? s.move_plan[u] : nullptr;
  g.pr = r != 0 && v.flux_x[c] < 0.0 ? s.move_plan[r] : nullptr;
  g.pb = b != 0 && v.flux_y[c] < 0.0 ? s.move_plan[b] : nullptr;
  g.from_l = g.pl != nullptr ? g.pl[n + to_right] : 0.0;
  g.from_u = g.pu != nullptr ? g.pu[n + to_below] : 0.0;
  g.from_r = g.pr != nullptr ? g.pr[n + to_left] : 0.0;
  g.from_b = g.pb != nullptr ? g.pb[n + to_above] : 0.0;
  return g;
}

// Phase 2, one cell, once every cell is planned: the cell's suspension of every class is the
// share it kept of its own and what the faces of its left, upper, right and lower neighbours
// brought it, each from the neighbour's suspension when the transport started; at the outlet
// what crosses the grid's edge is routed out. Writes only the cell's own rows. Returns the
// volume routed out. Not for runs with lakes, whose shore cells hand their sediment to the
// lakes' stores (move_in_cell_order).
double gather_cell(const sediment_views& v, int c) {
  const int n = v.classes;
  const gathered_shares g = shares_into(v, c, n);
  const double* own = g.own;
  const double keep = own[n + kept], edge = own[n + over_edge];
  double* vp = v.vol + c * v.vol_plane;
  for (int k = 1; k <= n; ++k) vp[k * v.vol_row + 2] = g.suspension(k, keep);
  if (edge == 0.0) return 0.0;
  double out = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double m = own[k] * edge;
    vp[k * v.vol_row + 4] += m;
    vp[4] += m;
    out += m;
  }
  return out;
}

// Phase 2 of a run with lakes or with bound constituents, on one thread: the same moves as the
// gather, each face's volume from its giver's suspension when the transport started, made one
// giver after another. A lake's shore cell first gives the lake's wash load to the cells outside
// it (from the lake's store as it stood before the plane brought it anything); then every other
// cell gives across each of its faces. Into a lake the sand settles on the shore cell and the
// rest joins the lake's store; the constituents bound to the fine sediment leave a giver in the
// share its sediment leaves, of what it holds when it gives. Returns the volume routed out.
double move_in_cell_order(const sediment_views& v) {
  ov_sediment_obj& s = *v.sed;
  const int n = v.classes;
  outflow_face face[5];
  double out = 0.0;
  if (v.lake != nullptr || v.olake != nullptr) {
    for (int c = 1; c <= v.cells; ++c) {
      const int lake = lake_at(v, c), olake = olake_at(v, c);
      if (lake == 0 && olake == 0) continue;
      const int faces = outflow_faces(v, c, face);
      for (int i = 0; i < faces; ++i) {
        const int to = face[i].receiver;
        if (lake_at(v, to) != 0 || olake_at(v, to) != 0) continue;
        out += lake != 0 ? lake_gives(v, lake, c, to, face[i].q)
                         : olake_gives(v, olake, c, to, face[i].q);
      }
    }
  }
  for (int c = 1; c <= v.cells; ++c) {
    const double* own = s.move_plan[c];
    if (own[n + kept] == 1.0) continue;
    const int faces = outflow_faces(v, c, face);
    double* const* vol = s.vol_sed.plane_table()[c];
    for (int k = 1; k <= v.classes; ++k) {
      // What the cell holds when it gives: its own suspension and what its neighbours gave it.
      const double held = vol[k][2];
      double left = held;
      for (int i = 0; i < faces; ++i) {
        const double m = own[k] * own[n + face[i].share];
        if (!(m > 0.0)) continue;
        const int to = face[i].receiver;
        const int into_lake = lake_at(v, to), into_olake = olake_at(v, to);
        if (v.bound.bound != nullptr && left > 0.0) {
          const double part = m < left ? m / left : 1.0;
          if (into_lake != 0)
            bound_into_lake(v.bound, c, into_lake, k, part);
          else if (into_olake != 0)
            bound_into_olake(v.bound, c, into_olake, k, part);
          else
            bound_move(v.bound, c, to, k, part);
        }
        left -= m;
        if (into_lake != 0) {
          transport_state& tr = *v.tr;
          if (s.sand[k] != 0) {
            s.vol_sed[to][k][3] += m;
            tr.lake_sed_books[into_lake][5] += m;
          } else {
            double* store = tr.ch_wash_vol[tr.lake_row0 + into_lake];
            store[tr.fine_position[k]] += m;
            store[0] += m;
            tr.sed_to_lakes[k] += m;
            tr.lake_sed_books[into_lake][3] += m;
          }
        } else if (into_olake != 0) {
          // Every class joins the overland lake's suspension; its settling takes it to the bed.
          v.olake_sed[into_olake][k] += m;
          v.olake_sed[into_olake][0] += m;
          v.olake_in[into_olake][k] += m;
        } else if (to != 0) {
          s.vol_sed[to][k][2] += m;
        } else {
          vol[k][4] += m;
          vol[0][4] += m;
          out += m;
        }
      }
      // The giver keeps its share of its own suspension and all it was given.
      vol[k][2] = (held - own[k]) + own[k] * own[n + kept];
    }
  }
  return out;
}

// What settles in cell c of class k's suspension m after the move: of the share of its own
// suspension the cell kept through the step (its plan's), what falls through its depth over the
// step; of what its neighbours' water brought in, what settles while that water crosses the cell.
// So a cell that keeps its suspension step after step settles it at the same pace whatever the
// step, and sediment carried on from cell to cell settles the same share in every cell it crosses.
double settled_in_cell(const sediment_views& v, int c, int k, double m) {
  const double* own = v.sed->move_plan[c];
  const double own_kept = own[k] * own[v.classes + kept];
  return v.settle_kept[k][c] * own_kept + v.settle_share[k][c] * (m - own_kept);
}

// Phase 3 and 4, one cell: settling of every class, then the output arrays. Returns 1 when a
// volume of the cell is not a number. Every move that touches a cell is made by the cell itself,
// by its left neighbour or by the cell above, all of which come before it in cell order: once
// the cell has moved its own sediment it is settled at once, in the same pass.
int settle_cell(const sediment_views& v, int c) {
  ov_sediment_obj& s = *v.sed;
  double* const* vol = s.vol_sed.plane_table()[c];
  double* deposited = s.sed_vol_deposited[c];
  double* eroded = s.sed_vol_eroded[c];
  double* qsvol = s.ov_qsvol[c];
  int not_finite = 0;
  for (int k = 1; k <= v.classes; ++k) {
    double* slot = vol[k];
    const double settled = settled_in_cell(v, c, k, slot[2]);
    if (v.bound.bound != nullptr)
      bound_settle(v.bound, c, k, slot[2] > 0.0 ? settled / slot[2] : v.settle_kept[k][c]);
    slot[2] -= settled;
    slot[3] += settled;
    deposited[k] += settled;
    deposited[0] += settled;
    not_finite |= !std::isfinite(slot[1]) || !std::isfinite(slot[2]) || !std::isfinite(slot[3]);
  }
  if (!s.ov_qsmax.empty()) {
    double sum = 0.0;
    for (int k = 1; k <= v.classes; ++k) sum += s.ov_qsmax[c][k];
    s.ov_qsmax[c][0] = sum;
  }
  if (!s.ov_qsconc.empty()) {
    double sum = 0.0;
    for (int k = 1; k <= v.classes; ++k) sum += s.ov_qsconc[c][k] = vol[k][2];
    s.ov_qsconc[c][0] = sum;
  }
  // The step's net deposit joins the run's; the step's accumulators start again at 0.
  double net = 0.0;
  for (int k = 1; k <= v.classes; ++k) {
    qsvol[k] += deposited[k] - eroded[k];
    net += qsvol[k];
    deposited[k] = 0.0;
    eroded[k] = 0.0;
  }
  if (!s.ov_net_sed.empty()) s.ov_net_sed[c] = net;
  // The ground rises by what the step left on the cell and falls by what it took up.
  if (v.adjusted_elev != nullptr) v.adjusted_elev[c] += (deposited[0] - eroded[0]) / (v.dx * v.dx);
  deposited[0] = 0.0;
  eroded[0] = 0.0;
  return not_finite;
}

// The plain case of the settling: no lakes of either kind, no bound constituents, no flux or
// concentration maps. Its cells reach their rows in the blocks of the volumes and step books by
// index arithmetic instead of through the blocks' pointer tables (a load each, most of them
// missing the cache on a large grid), skip the branches only the other cases need, and put the
// settled volumes straight into the run's deposit. Same arithmetic, so its results are the
// general settling's bit for bit.

struct cell_blocks {
  int classes = 0;
  double* vol = nullptr;  // vol_sed: cell c, class k, slot at c * vol_plane + k * vol_row + slot
  long vol_plane = 0, vol_row = 0;
  double* eroded = nullptr;  // sed_vol_eroded: cell c at c * eroded_row
  long eroded_row = 0;
  double* qsvol = nullptr;  // ov_qsvol
  long qsvol_row = 0;
};

// The blocks of the plain case; false when the run is not plain or a block is not laid out as
// the plain case reads it.
bool plain_blocks(const sediment_views& v, cell_blocks& b) {
  ov_sediment_obj& s = *v.sed;
  if (v.lake != nullptr || v.olake != nullptr || v.bound.bound != nullptr || !s.ov_qsmax.empty() ||
      !s.ov_qsconc.empty() || v.classes > plain_max_classes)
    return false;
  if (s.vol_sed.row_count() < v.classes || s.vol_sed.col_count() < 4 ||
      s.sed_vol_eroded.col_count() < v.classes || s.ov_qsvol.col_count() < v.classes)
    return false;
  b.classes = v.classes;
  b.vol = s.vol_sed.data();
  b.vol_row = s.vol_sed.col_count() + 1L;
  b.vol_plane = (s.vol_sed.row_count() + 1L) * b.vol_row;
  b.eroded = s.sed_vol_eroded.data();
  b.eroded_row = s.sed_vol_eroded.col_count() + 1L;
  b.qsvol = s.ov_qsvol.data();
  b.qsvol_row = s.ov_qsvol.col_count() + 1L;
  return true;
}

// settle_cell of the plain case, the suspension of class k after the move being
// suspension(k, slot) (slot: the class's volumes). The step's deposit book of the cell is 0 when
// the cell settles (every settling leaves it so) and 0 after it: the settled volumes go straight
// into the run's deposit, added to 0 as the book would hold them, and the book itself is left
// untouched.
template <typename Suspension>
int plain_settle_classes(const sediment_views& v, const cell_blocks& b, int c,
                         const Suspension& suspension) {
  const int n = b.classes;
  double* vol = b.vol + c * b.vol_plane;
  double* eroded = b.eroded + c * b.eroded_row;
  double* qsvol = b.qsvol + c * b.qsvol_row;
  int not_finite = 0;
  double deposited_total = 0.0, net = 0.0;
  for (int k = 1; k <= n; ++k) {
    double* slot = vol + k * b.vol_row;
    const double m = suspension(k, slot);
    const double settled = settled_in_cell(v, c, k, m);
    slot[2] = m - settled;
    slot[3] += settled;
    const double deposited = 0.0 + settled;
    deposited_total += settled;
    not_finite |= !std::isfinite(slot[1]) || !std::isfinite(slot[2]) || !std::isfinite(slot[3]);
    qsvol[k] += deposited - eroded[k];
    net += qsvol[k];
    eroded[k] = 0.0;
  }
  ov_sediment_obj& s = *v.sed;
  if (!s.ov_net_sed.empty()) s.ov_net_sed[c] = net;
  if (v.adjusted_elev != nullptr)
    v.adjusted_elev[c] += (deposited_total - eroded[0]) / (v.dx * v.dx);
  eroded[0] = 0.0;
  return not_finite;
}

// settle_cell of the plain case, on the suspension the cell has gathered.
int plain_settle_cell(const sediment_views& v, const cell_blocks& b, int c) {
  return plain_settle_classes(v, b, c, [](int, const double* slot) { return slot[2]; });
}

// The views of the step: the water, the grid's links, the outlet, the sediment and the lakes.
// The side the outlet drains through goes to sed->outlet_drains_y (0 right, 1 lower, 2 left,
// 3 upper).
sediment_views sediment_views_of(model_state& ms, ov_sediment_obj* sed, double dt) {
  transport_state& tr = ms.transport;
  const overland_state& ov = ms.overland;
  sediment_views v;
  v.cells = ms.cell_count;
  v.classes = sed->num_sed_classes;
  v.method = tr.sediment.erosion_method;
  v.dt = dt;
  v.dx = ms.gridsize;
  v.depth = ov.ov_depth.data();
  v.elev = ms.cell_elev.data();
  if (tr.sediment.adjust_elev) v.adjusted_elev = ms.cell_elev.data();
  // The explicit scheme's faces carry their mean discharge of the step, so that each face moves
  // sediment with the water it moved; its discharges are those of its last sub-step.
  const bool means = ov.explicit_mean_ready != 0 && ov.ovx_mean_flux_x.count() >= v.cells &&
                     ov.ovx_mean_flux_y.count() >= v.cells;
  v.flux_x = means ? ov.ovx_mean_flux_x.data() : ov.ov_flux_x.data();
  v.flux_y = means ? ov.ovx_mean_flux_y.data() : ov.ov_flux_y.data();
  const raw_array1d<double>& rain = ov.interception_on ? ov.net_rain_cell : ov.rain_cell;
  v.rain = rain.count() >= v.cells ? rain.data() : nullptr;
  v.right = ov.rightcon.data();
  v.below = ov.belowcon.data();
  v.left = ov.leftcon.data();
  v.above = ov.abovecon.data();
  // With channels the outlet cell drains into its channel node; without them over its edge.
  v.outlet = ms.channel.chan_explic ? 0 : ms.outlet_cell;
  v.outlet_slope = ms.outlet_slope;
  v.outlet_q = ms.outlet_q;
  v.sed = sed;
  v.vol = sed->vol_sed.data();
  v.vol_row = sed->vol_sed.col_count() + 1L;
  v.vol_plane = (sed->vol_sed.row_count() + 1L) * v.vol_row;
  v.fract = sed->sed_fract.data();
  v.fract_row = sed->sed_fract.col_count() + 1L;
  v.fract_plane = (sed->sed_fract.row_count() + 1L) * v.fract_row;
  v.class_data = {v.classes, sed->part_diam.data(), sed->spec_grav.data()};
  v.cover_per_m3.assign(v.classes + 1, 0.0);
  sed_cover_per_m3(v.classes, sed->part_diam.data(), v.dx * v.dx, v.cover_per_m3.data());
  if (sed->class_log_diam.count() >= v.classes && sed->class_log_step.count() >= v.classes) {
    v.class_data.log_diam = sed->class_log_diam.data();
    v.class_data.log_step = sed->class_log_step.data();
  }
  const channel_state& ch = ms.channel;
  if (ms.perennial_lakes && ch.num_lakes >= 1 && ch.lake_mask.count() >= v.cells &&
      !tr.lake_sed_books.empty() && tr.lake_sed_books.row_count() >= ch.num_lakes) {
    v.lake = ch.lake_mask.data();
    v.lakes = ch.num_lakes;
    v.lake_volume = ch.lake_volume.data();
    v.tr = &tr;
  }
  // Bound constituents ride on the fine sediment, into the lakes and out of them too.
  v.bound = sed_contam_payload(ms);
  if (ov.overland_lake_map && ov.olake_count >= 1 && ov.oland_lake_new.count() >= v.cells &&
      ov.ov_lakes.count() >= ov.olake_count && tr.olake_sed.row_count() >= ov.olake_count) {
    v.olake = ov.oland_lake_new.data();
    v.olakes = ov.olake_count;
    v.olake_records = ov.ov_lakes.data();
    v.olake_sed = tr.olake_sed.row_table();
    v.olake_in = tr.olake_sed_in.row_table();
    v.olake_settled = tr.olake_sed_settled.row_table();
    gather_olake_cells(v);
  }
  // The outlet drains over the grid's edge through its right side when it has no right
  // neighbour, else through the first of its lower, left and upper sides it has no neighbour on
  // (an outlet in the north-west corner drains as one in any other corner does); an outlet with
  // neighbours all round hands its sediment out with its water all the same, down the outlet
  // slope.
  int side = 0;
  if (v.outlet >= 1 && v.outlet <= v.cells) {
    const int o = v.outlet;
    if (v.right[o] == 0)
      side = 0;
    else if (v.below[o] == 0)
      side = 1;
    else if (v.left[o] == 0)
      side = 2;
    else if (v.above[o] == 0)
      side = 3;
    else
      side = 4;
  }
  sed->outlet_drains_y = side;
  return v;
}

// The set-up made work arrays for this grid.
bool has_work_arrays(const ov_sediment_obj& sed, int classes, int n) {
  return sed.settle_share.row_count() >= classes && sed.settle_share.col_count() >= n &&
         sed.settle_kept.row_count() >= classes && sed.settle_kept.col_count() >= n &&
         sed.log_water_cell.count() >= n && sed.log_water_x.count() >= n &&
         sed.log_water_y.count() >= n && sed.splash_volume.count() >= n &&
         sed.cell_slope.count() >= n && sed.move_plan.row_count() >= n &&
         sed.move_plan.col_count() >= classes + 6;
}

// The water pass's view of the step.
sed_water_view water_view_of(const sediment_views& v, ov_sediment_obj* sed, double dt) {
  const int n = v.cells;
  // The water pass works out the outlet's edge on its right or lower side; the transport works
  // out one on its left or upper side, or inside the grid, itself.
  const int side = sed->outlet_drains_y;
  sed_water_view water;
  water.cell_count = n;
  water.dx = v.dx;
  water.depth = v.depth;
  water.elev = v.elev;
  water.flux_x = v.flux_x;
  water.flux_y = v.flux_y;
  water.right = v.right;
  water.below = v.below;
  water.left = v.left;
  water.above = v.above;
  water.outlet = side <= 1 ? v.outlet : 0;
  water.outlet_drains_y = side == 1 ? 1 : 0;
  // The outlet's outflow takes in the water leaving the grid, whichever side it leaves by.
  water.drain_cell = v.outlet;
  water.drain_y = side == 0 || side == 2 ? 0 : 1;
  water.outlet_slope = v.outlet_slope;
  water.outlet_q = v.outlet_q;
  water.method = v.method;
  water.classes = v.classes;
  water.settling_vel = sed->settling_vel.data();
  water.dt = dt;
  water.rain = v.rain;
  water.splash_k = sed->splash_K.data();
  water.splash = sed->splash_volume.data();
  // The stream-power forms' faces carry the logarithms of their water terms, not their slopes.
  const bool stream_power = v.method == 3 || v.method == 4;
  water.slope_x = stream_power ? nullptr : sed->slope_x.data();
  water.slope_y = stream_power ? nullptr : sed->slope_y.data();
  water.cell_discharge = sed->cell_discharge.data();
  water.settle_share = sed->settle_share.row_table();
  water.settle_kept = sed->settle_kept.row_table();
  water.log_cell = sed->log_water_cell.data();
  water.log_x = sed->log_water_x.data();
  water.log_y = sed->log_water_y.data();
  water.cell_slope = sed->cell_slope.data();
  return water;
}

// The water pass, the detachment and the planning of the moves, of a run with lakes or bound
// constituents.
void detach_in_blocks(const sediment_views& v, const sed_water_view& water, ov_sediment_obj* sed) {
  const int n = v.cells;
  // Blocks of cells: the water pass of a block, eight cells at a time, then its cells' splash
  // and flow detachment while the block's water is at hand, and what each cell will give.
  constexpr int block = 512;
  const int blocks = (n + block - 1) / block;
  team_for(kernel_team_size(n, sediment_detach_grain), 0, blocks - 1, [&](int b) {
    const int lo = 1 + b * block, hi = lo + block - 1 < n ? lo + block - 1 : n;
    sed_water_pass_wide(water, lo, hi);
    for (int c = lo; c <= hi; ++c) {
      erode_cell(v, c);
      if (v.bound.bound != nullptr) bound_pickup(v.bound, c, sed->sed_vol_eroded[c]);
      plan_moves(v, c);
    }
  });
}

// What moving and settling the sediment gave: the volume that left through the outlet, and
// whether a cell's volumes are not numbers.
struct sweep_result {
  double out = 0.0;
  int not_finite = 0;
};

// A run with lakes or bound constituents: once every cell is detached and planned
// (detach_in_blocks), the moves are made on one thread (move_in_cell_order) and the cells settle
// after it in cell order (the settling reads nothing of the lakes' stores, so the lakes settle
// after the pass with the same result).
sweep_result move_and_settle_in_order(const sediment_views& v) {
  const double out = move_in_cell_order(v);
  int not_finite = 0;
  for (int c = 1; c <= v.cells; ++c) not_finite |= settle_cell(v, c);
  return {out, not_finite};
}

// One thread's share of the sweep of a run without lakes or bound constituents: a run of whole
// blocks of cells, first..last. Column 0 of a cell's plan tells whether the cell has gathered (1)
// or not yet (0).
struct sweep_share {
  int first = 0, last = 0;
  int next = 0;       // the next cell to gather, in cell order
  int head_last = 0;  // the last cell passed over: a neighbour before `first` plans it
  double out = 0.0;
  int not_finite = 0;
};

// gather_cell and plain_settle_cell of a plain cell that is not the outlet, in one loop over the
// classes: the same arithmetic, so the same bits.
int plain_gather_settle(const sediment_views& v, const cell_blocks& b, int c) {
  const gathered_shares g = shares_into(v, c, b.classes);
  const double keep = g.own[b.classes + kept];
  return plain_settle_classes(v, b, c, [&](int k, const double*) { return g.suspension(k, keep); });
}

// Gathers and settles cell c.
void gather_and_settle(const sediment_views& v, const cell_blocks& rows, bool plain, int c,
                       sweep_share& sh) {
  if (plain && c != v.outlet) {
    v.sed->move_plan[c][0] = 1.0;
    sh.not_finite |= plain_gather_settle(v, rows, c);
    return;
  }
  const double moved = gather_cell(v, c);
  if (c == v.outlet) sh.out = moved;  // only the outlet hands sediment out of the grid
  v.sed->move_plan[c][0] = 1.0;
  sh.not_finite |= plain ? plain_settle_cell(v, rows, c) : settle_cell(v, c);
}

// Gathers and settles, in cell order from sh.next, every cell of the share whose neighbours are
// planned (the cells of the share up to `planned`), passing over the cells a neighbour before the
// share gives to (another thread plans it); stops at the first cell whose right or lower
// neighbour is not planned yet. So a cell gathers a row or so of cells after its plan, while its
// rows are still in the cache.
void gather_ready(const sediment_views& v, const cell_blocks& rows, bool plain, int planned,
                  sweep_share& sh) {
  for (; sh.next <= sh.last; ++sh.next) {
    const int c = sh.next;
    if (v.right[c] > planned || v.below[c] > planned) return;
    const int l = v.left[c], u = v.above[c];
    if ((l != 0 && l < sh.first) || (u != 0 && u < sh.first)) {
      sh.head_last = c;
      continue;
    }
    gather_and_settle(v, rows, plain, c, sh);
  }
}

// The sweep of a run without lakes or bound constituents, one share of whole blocks of cells per
// thread: the water pass of a block, then its cells' detachment and plans, then the gathering and
// settling of every cell whose neighbours are planned. Once every thread has planned its share,
// each gathers and settles the cells it passed over. Every cell gathers from plans made from the
// suspension at the start of the transport, whichever thread made them, so the result is the same
// bits on any thread count.
sweep_result sweep_without_lakes(const sediment_views& v, const sed_water_view& water) {
  const int n = v.cells;
  constexpr int block = 512;
  const int blocks = (n + block - 1) / block;
  const int team = kernel_team_size(n, sediment_detach_grain);
  cell_blocks rows;
  const bool plain = plain_blocks(v, rows);
  auto plan_share = [&](int thread, int threads, sweep_share& sh) {
    const int b0 = static_cast<int>(static_cast<long>(blocks) * thread / threads);
    const int b1 = static_cast<int>(static_cast<long>(blocks) * (thread + 1) / threads) - 1;
    sh.first = 1 + b0 * block;
    sh.last = (b1 + 1) * block < n ? (b1 + 1) * block : n;
    sh.next = sh.first;
    sh.head_last = sh.first - 1;
    for (int b = b0; b <= b1; ++b) {
      const int lo = 1 + b * block, hi = lo + block - 1 < n ? lo + block - 1 : n;
      sed_water_pass_wide(water, lo, hi);
      for (int c = lo; c <= hi; ++c) {
        erode_cell(v, c);
        plan_moves(v, c);
      }
      gather_ready(v, rows, plain, hi, sh);
    }
  };
  auto finish_share = [&](sweep_share& sh) {
    for (int c = sh.first; c <= sh.head_last; ++c)
      if (v.sed->move_plan[c][0] == 0.0) gather_and_settle(v, rows, plain, c, sh);
    for (int c = sh.next; c <= sh.last; ++c) gather_and_settle(v, rows, plain, c, sh);
  };
  if (team_runs_inline(team)) {
    sweep_share sh;
    plan_share(0, 1, sh);
    finish_share(sh);
    return {sh.out, sh.not_finite};
  }
  double out = 0.0;
  int not_finite = 0;
#pragma omp parallel num_threads(team) reduction(| : not_finite)
  {
    sweep_share sh;
    plan_share(omp_get_thread_num(), omp_get_num_threads(), sh);
#pragma omp barrier
    finish_share(sh);
    if (sh.out != 0.0) out = sh.out;  // one share holds the outlet
    not_finite |= sh.not_finite;
  }
  return {out, not_finite};
}

// The messages of the cells whose volumes are not numbers, in cell order.
void report_not_finite(const ov_sediment_obj* sed, int n, int classes) {
  for (int c = 1; c <= n; ++c) {
    for (int k = 1; k <= classes; ++k) {
      const double* slot = sed->vol_sed[c][k];
      if (!std::isfinite(slot[2]))
        printf("PT 3 suspended soil particle %2d=Nan at grid %d\n", k, c);
      if (!std::isfinite(slot[1])) printf("PT 3 eroded soil particle %2d=Nan at grid %d\n", k, c);
      if (!std::isfinite(slot[3]))
        printf("PT 3 deposited soil particle %2d=Nan at grid %d\n", k, c);
    }
  }
}

}  // namespace

void overland_sediment_step(model_state& ms, double dt) {
  transport_state& tr = ms.transport;
  ov_sediment_obj* sed = tr.ov_sed.get();
  if (!tr.sediment.soil_erosion || tr.sediment.sed_constituents != 1 || sed == nullptr ||
      sed->num_sed_classes < 1 || !(dt > 0.0))
    return;
  sediment_views v = sediment_views_of(ms, sed, dt);
  const int n = v.cells;
  if (!has_work_arrays(*sed, v.classes, n)) return;
  const sed_water_view water = water_view_of(v, sed, dt);
  v.stream_power = v.method == 3 || v.method == 4;
  v.log_cell = water.log_cell;
  v.log_x = water.log_x;
  v.log_y = water.log_y;
  v.settle_share = water.settle_share;
  v.settle_kept = water.settle_kept;

  sweep_result moved;
  if (v.lake != nullptr || v.olake != nullptr || v.bound.bound != nullptr) {
    detach_in_blocks(v, water, sed);
    moved = move_and_settle_in_order(v);
  } else {
    moved = sweep_without_lakes(v, water);
  }
  sed->outlet_volume = moved.out;
  tr.ov_outlet_sed_vol = moved.out;
  if (v.olake != nullptr) settle_olakes(v);
  if (moved.not_finite != 0) report_not_finite(sed, n, v.classes);
}
