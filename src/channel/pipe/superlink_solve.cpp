// The implicit pipe-network solve, called once per step of the network by superlink_step:
// inlets take surface water, every superlink's momentum and continuity equations are swept into
// relations between its end flows and its junction heads, the heads are solved together, and the
// nodes follow. Each node's storage is the volume its half segments and manhole hold at its depth,
// and the end nodes' storage is booked with their junctions, so the network's volume changes by
// exactly what flows in and out.
#include "channel/pipe/superlink_solve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "channel/channel_state.h"
#include "channel/pipe/pipe_sections.h"
#include "channel/pipe/superlink_state.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/parallel_team.h"
#include "framework/core/raw_arrays.h"
#include "framework/core/solvers.h"

namespace {

constexpr double g = 9.81;
constexpr double film_depth = 0.0001;  // m: the least depth a node keeps
// Relative width of the slot that carries the head of a pipe running full.
constexpr double slot_width = 0.01;
// Fewest nodes a thread of the solve's parallel loops is given. A node's share of a step (its
// sections, momentum, sweeps and volume) takes about 0.4 microseconds on one thread (the
// 255-junction storm-sewer tree of superlink_bench, 1,275 nodes, steps in 0.5 ms), and a step
// opens three parallel loops: a share of 256 nodes keeps each thread busy for about 35
// microseconds a loop, well above the cost of waking it and meeting it at the loop's end.
constexpr long pipe_nodes_per_thread = 256;

// Area and top width of segment (i, s) at depth y, a full pipe continued by its narrow slot.
void segment_section(const superlink_state& sl, int i, int s, double y, double& area, double& top) {
  const double D = sl.diameter[i][s];
  const double W = sl.width[i][s];
  const int type = sl.sec_type[i][s];
  double P = 0.0;
  if (y < D) {
    superlink_xsec_props(D, y, W, type, area, P, top);
    if (y < 0.0) area = top = 0.0;
    return;
  }
  superlink_xsec_props(D, D, W, type, area, P, top);
  top = slot_width * D;
  area += top * (y - D);
}

// Volume (m3) node i of superlink s holds at depth h, half of each adjacent segment at that
// depth and its manhole, and the plan area (m2) of its water surface there (the volume's rate of
// change with depth), from one section of each segment.
void node_volume_surface(const superlink_state& sl, int i, int s, int N, double h, double& v,
                         double& w) {
  v = sl.As[i][s] * h;
  w = sl.As[i][s];
  double area = 0.0, top = 0.0;
  if (i > 1) {
    segment_section(sl, i - 1, s, h, area, top);
    v += 0.5 * sl.dxc[i - 1][s] * area;
    w += 0.5 * sl.dxc[i - 1][s] * top;
  }
  if (i <= N) {
    // A pipe of the same section as the one above has the area and top width just found.
    if (i == 1 || sl.diameter[i][s] != sl.diameter[i - 1][s] ||
        sl.width[i][s] != sl.width[i - 1][s] || sl.sec_type[i][s] != sl.sec_type[i - 1][s])
      segment_section(sl, i, s, h, area, top);
    v += 0.5 * sl.dxc[i][s] * area;
    w += 0.5 * sl.dxc[i][s] * top;
  }
}

double node_volume(const superlink_state& sl, int i, int s, int N, double h) {
  double v = 0.0, w = 0.0;
  node_volume_surface(sl, i, s, N, h, v, w);
  return v;
}

// The size (m) of node i's pipes, the larger diameter of its segments: the scale of the depth
// tolerance of the node's volume.
double node_size(const superlink_state& sl, int i, int s, int N) {
  const double before = i > 1 ? sl.diameter[i - 1][s] : 0.0;
  const double after = i <= N ? sl.diameter[i][s] : 0.0;
  return before > after ? before : after;
}

// Water (m3) junction j holds in its own plan area at head H: none below its bottom, where only
// the ends of its superlinks that lie lower hold water.
double junction_volume(const superlink_state& sl, int j, double H) {
  return H > sl.junc_bottom[j] ? sl.As_sjunc[j] * (H - sl.junc_bottom[j]) : 0.0;
}

// The driving force of segment (i, s) in its momentum equation (m4/s2): gravity on the bed of
// `fall` metres less Manning friction on the flow `q`, both with the segment's section at
// depth y (a full pipe above D).
double segment_force(const superlink_state& sl, int i, int s, double y, double q, double fall) {
  const double D = sl.diameter[i][s];
  double A = 0.0, P = 0.0, T = 0.0;
  superlink_xsec_props(D, y < D ? (y > 0.0 ? y : 0.0) : D, sl.width[i][s], sl.sec_type[i][s], A, P,
                       T);
  const double R = P > 0.0 ? A / P : 0.0;
  const double n = sl.M_n[i][s];
  const double friction =
      A > 0.0 && R > 0.0 ? g * n * n * sl.dxc[i][s] / (A * std::pow(R, 4.0 / 3.0)) : 0.0;
  return g * A * fall - friction * std::fabs(q) * q;
}

// The node upwind of segment (i, s) for the step: the one whose water surface stood higher at
// its start (the upstream node i when level). The flow of the step runs from it.
int upwind_node(const superlink_state& sl, int i, int s) {
  return sl.h_old[i][s] + sl.slink_node_Zinv[i][s] >=
                 sl.h_old[i + 1][s] + sl.slink_node_Zinv[i + 1][s]
             ? i
             : i + 1;
}

// The depth (or head) h, at least `floor`, at which the increasing function `volume` holds
// `target`; `held` receives the volume there. Newton's method from `estimate` (the depth the
// linear solve gave), the slope of the volume being the plan area of its water surface; every
// step stays inside the bracket of depths found to hold less and more than the target, and one
// that would leave it halves the bracket instead. Done when the volume lies within the surface
// times 1e-12 of `size` (the pipe's size) of the target, or the bracket is as narrow. A target
// at or below the floor's volume gives the floor, and the water that adds goes to `made`.
// `volume(h, v, w)` sets the volume v and surface w at h.
template <class Volume>
double volume_depth(double target, double estimate, double floor, double size, double& made,
                    double& held, Volume volume) {
  const double tolerance = 1e-12 * size;
  double lo = floor, hi = HUGE_VAL;
  bool floor_holds_less = false;  // the floor's volume was found below the target
  double grow = 0.1;
  double h = estimate > floor ? estimate : floor;
  double v = 0.0, w = 0.0;
  for (int k = 0; k < 200; ++k) {
    volume(h, v, w);
    if (v < target) {
      lo = h;
      if (h == floor) floor_holds_less = true;
    } else {
      if (h == floor) {
        made += v - target;
        held = v;
        return floor;
      }
      hi = h;
    }
    if (std::fabs(target - v) <= w * tolerance || hi - lo <= tolerance) break;
    double next = w > 0.0 ? h + (target - v) / w : HUGE_VAL;
    if (!(next > lo && next < hi)) {
      if (next <= lo && lo == floor && !floor_holds_less)
        next = floor;  // the target may lie below the floor's volume: look there
      else if (hi < HUGE_VAL)
        next = 0.5 * (lo + hi);
      else {
        next = h + grow;
        grow *= 2.0;
      }
    }
    h = next;
  }
  held = v;
  return h;
}

// Flow (m3/s) through one grate inlet group at water depth d (m) on the cell: weir flow at
// shallow depths, orifice flow at deep ones, the smaller between (English units inside).
double grate_flow(double d, double side, double dia, int grates) {
  const double h = 3.28 * d;
  const double L = 3.0 * 3.28 * side;
  const double Ag = 0.785 * 10.764 * dia * dia;
  const double Qw = 3.0 * L * std::pow(h, 1.5);
  const double Qo = 0.67 * Ag * std::sqrt(64.4 * h);
  double q = Qw;
  if (h >= 1.0)
    q = Qo;
  else if (h > 0.4)
    q = Qw < Qo ? Qw : Qo;
  return 0.02832 * q * grates;
}

bool grate(int inlet) {
  return inlet >= 1 && inlet <= 9;
}

// What an inlet over `cell` takes from it in dt (m3/s), at most the water on the cell; the cell
// loses it.
double inlet_take(superlink_surface& surface, int cell, double side, double dia, int grates,
                  double dt) {
  if (cell < 1 || surface.ov_depth == nullptr) return 0.0;
  const double d = surface.ov_depth[cell];
  if (!(d > 1e-8)) return 0.0;
  double q = grate_flow(d, side, dia, grates);
  const double most = surface.cell_area * d / dt;
  if (q > most) q = most;
  surface.ov_depth[cell] -= q * dt / surface.cell_area;
  return q;
}

// The pattern of the junction system, the entry of every coefficient the step assembles, and
// the ordering and first factoring of the sparse solve. A stand-in matrix of the pattern,
// strictly dominant on its diagonal as the system of a draining network is, fixes the pivots
// on the diagonal; the steps refactor with them. False (message printed) when the memory cannot
// be had.
bool junction_system_setup(superlink_state& sl, int J, int L) {
  // The entries as (column, row), zero-based: every junction's own head, and for a junction that
  // is not a boundary the head at the other end of each of its superlinks.
  std::vector<std::pair<int, int>> entries;
  entries.reserve(static_cast<std::size_t>(J) + 4 * static_cast<std::size_t>(L));
  for (int j = 1; j <= J; ++j) entries.emplace_back(j - 1, j - 1);
  for (int s = 1; s <= L; ++s) {
    const int us = sl.us_sjunc[s], ds = sl.ds_sjunc[s];
    if (!sl.bound[us]) entries.emplace_back(ds - 1, us - 1);
    if (!sl.bound[ds]) entries.emplace_back(us - 1, ds - 1);
  }
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  const int count = static_cast<int>(entries.size());
  bool ok = allocate_reported(sl.jsys_start, J, "jsys_start") &&
            allocate_reported(sl.jsys_row, count, "jsys_row") &&
            allocate_reported(sl.jsys_value, count, "jsys_value") &&
            allocate_reported(sl.jsys_diag, J, "jsys_diag");
  for (raw_array1d<int>* a : {&sl.jsys_us_us, &sl.jsys_us_ds, &sl.jsys_ds_us, &sl.jsys_ds_ds})
    ok = ok && allocate_reported(*a, L, "jsys_entry");
  if (!ok) return false;
  sl.jsys_entries = count;
  int* start = sl.jsys_start.data();
  for (int j = 0; j <= J; ++j) start[j] = 0;
  for (int k = 0; k < count; ++k) {
    ++start[entries[k].first + 1];
    sl.jsys_row[k] = entries[k].second;
  }
  for (int j = 1; j <= J; ++j) start[j] += start[j - 1];
  // Entry of (row, col), one-based junctions; -1 when the pattern has none.
  auto entry = [&](int row, int col) {
    for (int k = start[col - 1]; k < start[col]; ++k)
      if (sl.jsys_row[k] == row - 1) return k;
    return -1;
  };
  for (int j = 1; j <= J; ++j) sl.jsys_diag[j] = entry(j, j);
  for (int s = 1; s <= L; ++s) {
    const int us = sl.us_sjunc[s], ds = sl.ds_sjunc[s];
    sl.jsys_us_us[s] = sl.bound[us] ? -1 : entry(us, us);
    sl.jsys_us_ds[s] = sl.bound[us] ? -1 : entry(us, ds);
    sl.jsys_ds_us[s] = sl.bound[ds] ? -1 : entry(ds, us);
    sl.jsys_ds_ds[s] = sl.bound[ds] ? -1 : entry(ds, ds);
  }
  // The stand-in: -1 off the diagonal, and on it one more than all the other entries of its row
  // and column together.
  double* value = sl.jsys_value.data();
  for (int k = 0; k < count; ++k) value[k] = -1.0;
  for (int j = 1; j <= J; ++j) value[sl.jsys_diag[j]] = 1.0;
  for (int k = 0; k < count; ++k)
    if (entries[k].first != entries[k].second) {
      value[sl.jsys_diag[entries[k].first + 1]] += 1.0;
      value[sl.jsys_diag[entries[k].second + 1]] += 1.0;
    }
  if (!sl.junction_lu.analyse(J, start, sl.jsys_row.data(), value)) {
    raw_report_alloc_failure("junction_system");
    return false;
  }
  return true;
}

// The section of every segment of superlink s for the step, at the depth of its upwind node
// (the higher water surface): its area, top width (a full pipe's narrow slot) and hydraulic
// radius. With the mean of its two nodes' depths the flow its gravity and friction carry would
// follow both of them, a centred difference of the kinematic wave whose errors alternate from
// node to node and grow from step to step on steep pipes (a bed fall over a segment above
// about twice the hydraulic depth).
void segment_sections(superlink_state& sl, int s, int N) {
  for (int i = 1; i <= N; ++i) {
    const double D = sl.diameter[i][s];
    const double y = sl.h_old[upwind_node(sl, i, s)][s];
    double A = 0.0, P = 0.0, T = 0.0;
    superlink_xsec_props(D, y < D ? y : D, sl.width[i][s], sl.sec_type[i][s], A, P, T);
    if (y >= D) T = slot_width * D;
    sl.A[i][s] = A;
    sl.top_width[i][s] = T;
    sl.hyd_R[i][s] = P > 0.0 ? A / P : 0.0;
  }
}

// Node velocities of superlink s: the mean flow of the node's segments over the section at its
// depth.
void node_velocities(superlink_state& sl, int s, int N) {
  for (int i = 1; i <= N + 1; ++i) {
    const int left = i > 1 ? i - 1 : 1;
    const int right = i <= N ? i : N;
    const double q = 0.5 * (sl.Q[left][s] + sl.Q[right][s]);
    double area = 0.0, top = 0.0;
    segment_section(sl, right, s, sl.h_old[i][s], area, top);
    sl.n_veloc[i][s] = area > 0.0 ? q / area : 0.0;
  }
}

// The momentum equation of every segment of superlink s, linearised on the state at the start
// of the step: the upwind terms a and c, the diagonal b, the known part P and the coefficients
// gA_u and gA_d of the depths of its upstream and downstream nodes.
void segment_momentum(superlink_state& sl, int s, int N, double dt) {
  bool dry = true;
  for (int i = 1; i <= N + 1; ++i) dry = dry && sl.h_old[i][s] <= film_depth * (1.0 + 1e-9);
  for (int i = 1; i <= N; ++i) {
    const double dx = sl.dxc[i][s];
    const double A = sl.A[i][s];
    const double R = sl.hyd_R[i][s];
    const double Qo = sl.Q[i][s];
    const double n = sl.M_n[i][s];
    const double ui = sl.n_veloc[i][s], uj = sl.n_veloc[i + 1][s];
    sl.a[i][s] = ui > 0.0 ? -ui : 0.0;
    sl.c[i][s] = uj < 0.0 ? uj : 0.0;
    // Manning friction linearised on the last flow by Newton's method (n^2 Q|Q| as
    // 2 |Qo| Q - Qo |Qo|), which settles where a friction taken as |Qo| Q swings about the
    // steady flow; no loss of velocity head inside a pipe.
    const double friction =
        A > 0.0 && R > 0.0 ? g * n * n * std::fabs(Qo) * dx / (A * std::pow(R, 4.0 / 3.0)) : 0.0;
    sl.b[i][s] = dx / dt + 2.0 * friction - sl.a[i][s] - sl.c[i][s];
    // The bed slope of the segment is the fall of its inverts.
    const double fall = sl.slink_node_Zinv[i][s] - sl.slink_node_Zinv[i + 1][s];
    sl.P[i][s] = Qo * dx / dt + friction * Qo + g * A * fall;
    // Gravity less friction follow the upwind node's new depth by Newton's method too (their
    // change with depth at its old depth, by a difference over 2e-6 of the diameter): taken at
    // the old depth they would move the water explicitly, unstable once the flow's kinematic
    // wave crosses a segment in less than a step, as it does on steep pipes.
    const int up = upwind_node(sl, i, s);
    const bool down = up == i;
    const double y0 = sl.h_old[up][s];
    const double step = 1e-6 * sl.diameter[i][s];
    const double lo = y0 > step ? y0 - step : 0.0;
    double slope_h =
        (segment_force(sl, i, s, y0 + step, Qo, fall) - segment_force(sl, i, s, lo, Qo, fall)) /
        (y0 + step - lo);
    // Only a change that drives more flow away from the upwind node as it deepens is kept.
    if (down ? slope_h < 0.0 : slope_h > 0.0) slope_h = 0.0;
    sl.P[i][s] -= slope_h * y0;
    sl.gA_u[i][s] = g * A + (down ? slope_h : 0.0);
    sl.gA_d[i][s] = g * A - (down ? 0.0 : slope_h);
    // A superlink whose nodes all hold only their film carries nothing in the step: the film
    // is the least depth every node keeps, not water that can flow (draining it along a
    // falling pipe would only have the floors make it again at every node).
    if (dry) {
      sl.a[i][s] = sl.c[i][s] = 0.0;
      sl.b[i][s] = dx / dt;
      sl.P[i][s] = 0.0;
      sl.gA_u[i][s] = sl.gA_d[i][s] = 0.0;
    }
  }
}

// The end relation of one end of superlink s, its depth h = gamma H + kappa Q + lambda in its
// junction's head H and its end flow Q: the depth follows the junction's head, or at a free
// outfall the flow's critical (or, when smaller, normal) depth. `seg` is the end's segment,
// `node` its node, `q` the segment's last flow, `leaving` whether that flow leaves the
// superlink here, `head` the junction's head at the start of the step, `held` whether the
// junction is a boundary and `store` whether the end holds the junction's water: the junction
// stands below its bottom, where it has no plan area of its own, but above the end's invert
// (a pipe that leaves the manhole lower than its floor, often the first of an adverse pipe). Such
// an end never falls freely into its junction: there is nothing lower to fall into, and a junction
// whose only stores fell freely would have no head at all. Returns `crit_failed` and `norm_failed`
// where the critical or the normal depth did not converge, else 0.
int end_relation(const superlink_state& sl, int s, int seg, int node, double q, bool leaving,
                 double invert, double head, bool held, bool store, double& gamma, double& kappa,
                 double& lambda, int crit_failed, int norm_failed) {
  int failed = 0;
  const double D = sl.diameter[seg][s], W = sl.width[seg][s];
  const int type = sl.sec_type[seg][s];
  double yc = 0.0, yn = D;
  // Only water leaving the superlink here can pass its critical depth: the depths are found
  // for that end alone, the normal depth only where the critical one stands above the head.
  if (leaving && superlink_crit_calc(type, D, W, std::fabs(q), yc, false) != 0)
    failed |= crit_failed;
  // A downstream end that follows its junction stands above the head by the velocity head of
  // its flow in the section at its depth, water leaving there standing no lower than its
  // critical depth (an end left at its film would have a velocity head without bound).
  double submerged_kappa = 0.0;
  if (node != 1) {
    const double y = leaving ? std::fmax(sl.h_old[node][s], yc) : sl.h_old[node][s];
    double area = 0.0, top = 0.0;
    segment_section(sl, seg, s, y, area, top);
    const double denominator = 2.0 * g * area * area;
    submerged_kappa = std::fabs(denominator) > 1e-9 ? std::fabs(q) / denominator : 0.0;
  }
  // The end falls freely where its critical depth stands above the depth it would have
  // following the junction, velocity head included: the two meet where the end changes
  // over, so its depth has no jump there. Compared with the bare head, an end whose head
  // sits just below its critical depth would stand at the critical depth in one step and
  // half as high again in the next (its velocity head at the critical depth), and the
  // junction's head would swing across the critical depth from step to step for good. A
  // boundary's head is held, and its ends fall freely below the bare head as they did.
  const double follows = held ? head - invert : head - invert + submerged_kappa * q;
  if (leaving && !store && yc > follows) {
    const double slope =
        std::fabs((sl.slink_node_Zinv[seg][s] - sl.slink_node_Zinv[seg + 1][s]) / sl.dxc[seg][s]);
    if (superlink_norm_calc(type, D, W, sl.M_n[seg][s], std::fabs(q), slope, yn, false) != 0)
      failed |= norm_failed;
    gamma = 0.0;
    lambda = 0.0;
    kappa = std::fabs(q) < 1e-11 ? 0.0 : (yc < yn ? yc : yn) / q;
    return failed;
  }
  gamma = 1.0;
  lambda = -invert;
  kappa = submerged_kappa;
  return failed;
}

// Segment i's momentum with its neighbours' flows taken from the continuity of nodes i
// and i + 1: (a + b + c) Q(i) = P + (gA_u - a E(i)) h(i) - (gA_d - c E(i+1)) h(i+1)
// + a D(i) - c D(i+1).
// Forward sweep down superlink s: Q(i) = U(i) h(i+1) + V(i) + W(i) h(1).
void forward_sweep(superlink_state& sl, int s, int N) {
  for (int i = 1; i <= N; ++i) {
    const double a = sl.a[i][s], b = sl.b[i][s], c = sl.c[i][s];
    const double gAu = sl.gA_u[i][s], gAd = sl.gA_d[i][s];
    const double Pi = sl.P[i][s];
    // Beyond the last segment the flow is the segment's own: its upwind term drops out.
    const double c_next = i == N ? 0.0 : c;
    const double E1 = sl.E[i + 1][s], D1 = sl.D[i + 1][s];
    if (i == 1) {
      const double T = a + b + c;
      sl.T[i][s] = T;
      sl.U[i][s] = (E1 * c_next - gAd) / T;
      sl.V[i][s] = (Pi - D1 * c_next) / T;
      sl.W[i][s] = gAu / T;
    } else {
      const double Ei = sl.E[i][s], Di = sl.D[i][s];
      const double k = (gAu - Ei * a) / (sl.U[i - 1][s] - Ei);
      const double T = a + b + c - k;
      sl.T[i][s] = T;
      sl.U[i][s] = (E1 * c_next - gAd) / T;
      sl.V[i][s] = (Di * a + Pi - D1 * c_next - k * (Di + sl.V[i - 1][s])) / T;
      sl.W[i][s] = -k * sl.W[i - 1][s] / T;
    }
  }
}

// Backward sweep up superlink s: Q(i) = X(i) h(i) + Y(i) + Z(i) h(N+1).
void backward_sweep(superlink_state& sl, int s, int N) {
  for (int i = N; i >= 1; --i) {
    const double a = sl.a[i][s], b = sl.b[i][s], c = sl.c[i][s];
    const double gAu = sl.gA_u[i][s], gAd = sl.gA_d[i][s];
    const double Pi = sl.P[i][s];
    // Before the first segment the flow is the segment's own: its upwind term drops out.
    const double a_prev = i == 1 ? 0.0 : a;
    const double Ei = sl.E[i][s], Di = sl.D[i][s];
    if (i == N) {
      const double O = a + b + c;
      sl.O[i][s] = O;
      sl.X[i][s] = (gAu - Ei * a_prev) / O;
      sl.Y[i][s] = (Di * a_prev + Pi) / O;
      sl.Z[i][s] = -gAd / O;
    } else {
      const double E1 = sl.E[i + 1][s], D1 = sl.D[i + 1][s];
      const double m = (gAd - E1 * c) / (E1 + sl.X[i + 1][s]);
      const double O = a + b + c + m;
      sl.O[i][s] = O;
      sl.X[i][s] = (gAu - Ei * a_prev) / O;
      sl.Y[i][s] = (Di * a_prev + Pi - D1 * c - m * (D1 - sl.Y[i + 1][s])) / O;
      sl.Z[i][s] = m * sl.Z[i + 1][s] / O;
    }
  }
}

// The two end flows of superlink s in the heads of its junctions, from the sweeps and the
// end relations h(1) = gu Hu + ku Q1 + lu, h(N+1) = gd Hd + kd QN + ld:
// Q1 = alpha_u Hu + beta_u Hd + chi_u, QN = alpha_d Hu + beta_d Hd + chi_d.
void end_flows_in_heads(superlink_state& sl, int s, int N) {
  const double X1 = sl.X[1][s], Y1 = sl.Y[1][s], Z1 = sl.Z[1][s];
  const double UN = sl.U[N][s], VN = sl.V[N][s], WN = sl.W[N][s];
  const double gu = sl.gamma_u[s], ku = sl.kappa_u[s], lu = sl.lambda_u[s];
  const double gd = sl.gamma_d[s], kd = sl.kappa_d[s], ld = sl.lambda_d[s];
  const double delta = (1.0 - X1 * ku) * (1.0 - UN * kd) - Z1 * kd * WN * ku;
  // r1 = X1 gu Hu + Z1 gd Hd + (X1 lu + Y1 + Z1 ld); r2 = WN gu Hu + UN gd Hd + (...).
  const double r1u = X1 * gu, r1d = Z1 * gd, r1c = X1 * lu + Y1 + Z1 * ld;
  const double r2u = WN * gu, r2d = UN * gd, r2c = WN * lu + VN + UN * ld;
  const double p1 = (1.0 - UN * kd) / delta, q1 = Z1 * kd / delta;
  const double p2 = (1.0 - X1 * ku) / delta, q2 = WN * ku / delta;
  double au = p1 * r1u + q1 * r2u, bu = p1 * r1d + q1 * r2d, cu = p1 * r1c + q1 * r2c;
  double ad = p2 * r2u + q2 * r1u, bd = p2 * r2d + q2 * r1d, cd = p2 * r2c + q2 * r1c;
  sl.alpha_u[s] = au, sl.beta_u[s] = bu, sl.chi_u[s] = cu;
  sl.alpha_d[s] = ad, sl.beta_d[s] = bd, sl.chi_d[s] = cd;
}

// Segment properties, momentum coefficients and end relations of superlink s, linearised on the
// state at the start of the step (end conditions from the flows of the last step), and the two
// sweeps that give its end flows in the heads of its junctions. Reads only superlink s and the
// old heads; end depths that did not converge are noted in link_depth_failed[s].
void link_coefficients(superlink_state& sl, int s, double dt) {
  const int N = sl.num_nodes[s];
  segment_sections(sl, s, N);
  node_velocities(sl, s, N);
  segment_momentum(sl, s, N, dt);
  const int us = sl.us_sjunc[s], ds = sl.ds_sjunc[s];
  auto holds_junction_water = [&](int j, double invert) {
    return !sl.bound[j] && sl.H_old[j] < sl.junc_bottom[j] && invert < sl.junc_bottom[j] &&
           sl.H_old[j] > invert;
  };
  int failed = end_relation(sl, s, 1, 1, sl.Q[1][s], sl.Q[1][s] < 0.0, sl.us_Zinv[s], sl.H_old[us],
                            sl.bound[us] != 0, holds_junction_water(us, sl.us_Zinv[s]),
                            sl.gamma_u[s], sl.kappa_u[s], sl.lambda_u[s], 1, 2);
  failed |= end_relation(sl, s, N, N + 1, sl.Q[N][s], sl.Q[N][s] > 0.0, sl.ds_Zinv[s], sl.H_old[ds],
                         sl.bound[ds] != 0, holds_junction_water(ds, sl.ds_Zinv[s]), sl.gamma_d[s],
                         sl.kappa_d[s], sl.lambda_d[s], 4, 8);
  forward_sweep(sl, s, N);
  backward_sweep(sl, s, N);
  end_flows_in_heads(sl, s, N);
  sl.link_depth_failed[s] = failed;
}

// Superlink s's end flows and end depths from its junctions' new heads, its interior depths and
// flows from the sweeps, and (in link_residual[s]) how well they keep the continuity of its
// interior nodes and the linearised momentum of every segment (its residual over a + b + c, a
// flow), the flows beyond the superlink's ends being its end segments' own.
void link_back_substitution(superlink_state& sl, int s) {
  const int N = sl.num_nodes[s];
  const double Hu = sl.sjunc_head[sl.us_sjunc[s]], Hd = sl.sjunc_head[sl.ds_sjunc[s]];
  const double Q1 = sl.alpha_u[s] * Hu + sl.beta_u[s] * Hd + sl.chi_u[s];
  const double QN = sl.alpha_d[s] * Hu + sl.beta_d[s] * Hd + sl.chi_d[s];
  const double h1 = sl.gamma_u[s] * Hu + sl.kappa_u[s] * Q1 + sl.lambda_u[s];
  const double hN = sl.gamma_d[s] * Hd + sl.kappa_d[s] * QN + sl.lambda_d[s];
  auto set_depth = [&](int i, double value) { sl.slink_node_depth[i][s] = value; };
  set_depth(1, h1);
  set_depth(N + 1, hN);
  sl.Q[1][s] = Q1;
  sl.Q[N][s] = QN;
  // Each interior depth from the continuity of its node and the forward relation of the
  // segment above it, Q(i-1) = Q(i) + E(i) h(i) - D(i) = U(i-1) h(i) + V(i-1) + W(i-1) h(1):
  // E(i) - U(i-1) is at least E(i), where the backward relation's X(i) vanishes on a segment
  // whose friction all but stops its flow (a dry upwind node).
  for (int i = N; i >= 2; --i) {
    const double h = (sl.V[i - 1][s] + sl.W[i - 1][s] * h1 + sl.D[i][s] - sl.Q[i][s]) /
                     (sl.E[i][s] - sl.U[i - 1][s]);
    set_depth(i, h);
    if (i > 2) sl.Q[i - 1][s] = sl.Q[i][s] + sl.E[i][s] * h - sl.D[i][s];
  }
  double residual = 0.0;
  for (int i = 2; i <= N; ++i)
    residual = std::fmax(residual, std::fabs(sl.E[i][s] * sl.slink_node_depth[i][s] - sl.D[i][s] -
                                             sl.Q[i - 1][s] + sl.Q[i][s]));
  for (int i = 1; i <= N; ++i) {
    const double a = sl.a[i][s], b = sl.b[i][s], c = sl.c[i][s];
    const double before = sl.Q[i > 1 ? i - 1 : 1][s], after = sl.Q[i < N ? i + 1 : N][s];
    const double momentum = a * before + b * sl.Q[i][s] + c * after - sl.P[i][s] -
                            sl.gA_u[i][s] * sl.slink_node_depth[i][s] +
                            sl.gA_d[i][s] * sl.slink_node_depth[i + 1][s];
    residual = std::fmax(residual, std::fabs(momentum) / (a + b + c));
  }
  sl.link_residual[s] = residual;
}

// Junction j's water with its superlinks' end nodes moves by what its inlets and superlinks
// bring, the end depths following its head by their end relations: the head that holds that
// volume, at least the junction's bottom (the water that adds goes to junc_clip[j]); a boundary
// junction keeps its head. Sets the end nodes' depths and the volumes they hold.
void junction_move(superlink_state& sl, int j, double dt) {
  double clip = 0.0;
  double target = 0.0;
  double size = 0.0;  // the largest pipe at the junction
  if (!sl.bound[j]) {
    target = junction_volume(sl, j, sl.H_old[j]) + dt * sl.Q_junc[j];
    for (int k = sl.junc_first[j]; k < sl.junc_first[j + 1]; ++k) {
      const int s = sl.junc_links[k] > 0 ? sl.junc_links[k] : -sl.junc_links[k];
      const int N = sl.num_nodes[s];
      const bool starts = sl.junc_links[k] > 0;
      const int node = starts ? 1 : N + 1;
      target += sl.v_old[node][s] + dt * (starts ? -sl.Q[1][s] : sl.Q[N][s]);
      size = std::fmax(size, sl.diameter[starts ? 1 : N][s]);
    }
  }
  auto end_depth = [&](int s, bool starts, double H) {
    const int N = sl.num_nodes[s];
    const double h = starts ? sl.gamma_u[s] * H + sl.kappa_u[s] * sl.Q[1][s] + sl.lambda_u[s]
                            : sl.gamma_d[s] * H + sl.kappa_d[s] * sl.Q[N][s] + sl.lambda_d[s];
    return h > film_depth ? h : film_depth;
  };
  // The group's volume at head H and its plan area: the junction's and that of every end node
  // whose depth follows the head there (above its film).
  auto group_volume = [&](double H, double& v, double& w) {
    v = junction_volume(sl, j, H);
    w = H > sl.junc_bottom[j] ? sl.As_sjunc[j] : 0.0;
    for (int k = sl.junc_first[j]; k < sl.junc_first[j + 1]; ++k) {
      const int s = sl.junc_links[k] > 0 ? sl.junc_links[k] : -sl.junc_links[k];
      const int N = sl.num_nodes[s];
      const bool starts = sl.junc_links[k] > 0;
      const double h = end_depth(s, starts, H);
      double node_v = 0.0, node_w = 0.0;
      node_volume_surface(sl, starts ? 1 : N + 1, s, N, h, node_v, node_w);
      v += node_v;
      const double gamma = starts ? sl.gamma_u[s] : sl.gamma_d[s];
      if (h > film_depth) w += gamma * node_w;
    }
  };
  // A free outfall's end node stands at the depth its flow passes there, whatever the
  // junction's head. Where the group cannot hold that at its least head (a dry junction that
  // pipes fall into while they fill), the outfalls hold what water there is: each keeps its
  // film and the same share of its water above it, and only what they cannot give is made.
  double kept_share = 1.0;
  if (!sl.bound[j]) {
    double held = 0.0;
    sl.sjunc_head[j] =
        volume_depth(target, sl.sjunc_head[j], sl.head_floor[j], size, clip, held, group_volume);
    double above_film = 0.0;
    for (int k = sl.junc_first[j]; clip > 0.0 && k < sl.junc_first[j + 1]; ++k) {
      const int s = sl.junc_links[k] > 0 ? sl.junc_links[k] : -sl.junc_links[k];
      const bool starts = sl.junc_links[k] > 0;
      if ((starts ? sl.gamma_u[s] : sl.gamma_d[s]) != 0.0) continue;
      const int N = sl.num_nodes[s];
      const int node = starts ? 1 : N + 1;
      above_film += node_volume(sl, node, s, N, end_depth(s, starts, sl.sjunc_head[j])) -
                    node_volume(sl, node, s, N, film_depth);
    }
    if (clip > 0.0 && above_film > 0.0) {
      const double given = clip < above_film ? clip : above_film;
      kept_share = 1.0 - given / above_film;
      clip -= given;
    }
  }
  for (int k = sl.junc_first[j]; k < sl.junc_first[j + 1]; ++k) {
    const int s = sl.junc_links[k] > 0 ? sl.junc_links[k] : -sl.junc_links[k];
    const bool starts = sl.junc_links[k] > 0;
    const int N = sl.num_nodes[s];
    const int node = starts ? 1 : N + 1;
    sl.slink_node_depth[node][s] = end_depth(s, starts, sl.sjunc_head[j]);
    sl.v_new[node][s] = node_volume(sl, node, s, N, sl.slink_node_depth[node][s]);
    if (kept_share < 1.0 && (starts ? sl.gamma_u[s] : sl.gamma_d[s]) == 0.0 &&
        sl.slink_node_depth[node][s] > film_depth) {
      const double film = node_volume(sl, node, s, N, film_depth);
      sl.slink_node_depth[node][s] = volume_depth(
          film + kept_share * (sl.v_new[node][s] - film), sl.slink_node_depth[node][s], film_depth,
          node_size(sl, node, s, N), clip, sl.v_new[node][s],
          [&](double h, double& v, double& w) { node_volume_surface(sl, node, s, N, h, v, w); });
    }
    // A boundary whose head stands no higher than the end's film lets water out, never in:
    // when its end relation would have it feed the end node, the node keeps what its segment
    // brought it (or gave back up the pipe) and nothing crosses the boundary.
    const double invert = starts ? sl.us_Zinv[s] : sl.ds_Zinv[s];
    if (!sl.bound[j] || sl.sjunc_head[j] > invert + film_depth) continue;
    const double brought = dt * (starts ? -sl.Q[1][s] : sl.Q[N][s]);
    const double kept = sl.v_old[node][s] + brought;
    if (!(sl.v_new[node][s] > kept)) continue;
    double floor_added = 0.0;
    sl.slink_node_depth[node][s] = volume_depth(
        kept, sl.slink_node_depth[node][s], film_depth, node_size(sl, node, s, N), floor_added,
        sl.v_new[node][s],
        [&](double h, double& v, double& w) { node_volume_surface(sl, node, s, N, h, v, w); });
    // What the film's floor adds there is made water, booked as such, not water that crossed
    // the boundary: the boundary's booking takes the node's change from its old volume.
    clip += floor_added;
    sl.v_old[node][s] += floor_added;
  }
  sl.junc_clip[j] = clip;
}

// Row i of the junction system (its entries and right-hand side): junction i's storage
// change is what its superlinks and inlets bring; a superlink draws from its upstream junction
// its first flow plus what its first node stores, and gives its downstream junction its last
// flow less what its last node stores. A boundary junction holds its bottom as its head.
// Writes only row i's entries and rhs[i].
void junction_row(superlink_state& sl, int i, double dt) {
  double* value = sl.jsys_value.data();
  if (sl.bound[i]) {
    value[sl.jsys_diag[i]] = 1.0;
    sl.rhs[i] = sl.junc_bottom[i];
    return;
  }
  // Below its bottom a junction stores nothing of its own: only its superlinks' ends, lower
  // than the bottom there, take up the change of its head.
  const double area = sl.H_old[i] >= sl.junc_bottom[i] ? sl.As_sjunc[i] : 0.0;
  // A spilling grate's intake falls as the head rises: grate_intake - grate_throttle (H - H_old);
  // the tiles' likewise.
  const double throttle = sl.grate_throttle[i] + sl.tile_throttle[i];
  value[sl.jsys_diag[i]] = area / dt + throttle;
  double rhs =
      (area / dt + throttle) * sl.H_old[i] + sl.Q_junc[i] + sl.grate_intake[i] + sl.tile_intake[i];
  const int first = sl.junc_first[i], last = sl.junc_first[i + 1];
  // The row's entries for the other ends start from nothing (two superlinks between the same
  // junctions share one).
  for (int k = first; k < last; ++k) {
    const int s = sl.junc_links[k] > 0 ? sl.junc_links[k] : -sl.junc_links[k];
    const int other = sl.junc_links[k] > 0 ? sl.jsys_us_ds[s] : sl.jsys_ds_us[s];
    if (other != sl.jsys_diag[i]) value[other] = 0.0;
  }
  for (int k = first; k < last; ++k) {
    const int s = sl.junc_links[k] > 0 ? sl.junc_links[k] : -sl.junc_links[k];
    const int N = sl.num_nodes[s];
    if (sl.junc_links[k] > 0) {
      const double E1 = sl.E[1][s];
      const double fu = 1.0 + E1 * sl.kappa_u[s];
      value[sl.jsys_us_us[s]] += fu * sl.alpha_u[s] + E1 * sl.gamma_u[s];
      value[sl.jsys_us_ds[s]] += fu * sl.beta_u[s];
      rhs -= fu * sl.chi_u[s] + E1 * (sl.lambda_u[s] - sl.h_old[1][s]);
    } else {
      const double EN = sl.E[N + 1][s];
      const double fd = 1.0 - EN * sl.kappa_d[s];
      value[sl.jsys_ds_us[s]] -= fd * sl.alpha_d[s];
      value[sl.jsys_ds_ds[s]] -= fd * sl.beta_d[s] - EN * sl.gamma_d[s];
      rhs += fd * sl.chi_d[s] - EN * (sl.lambda_d[s] - sl.h_old[N + 1][s]);
    }
  }
  sl.rhs[i] = rhs;
}

// Surface water through the junctions' grates, or spilled back from a head above the ground
// (added to `spilled_volume`). A plain grate's intake is taken from its cell now; under
// HIGH_HEAD_RELEASE the intake is left for the junction system as grate_intake and
// grate_throttle.
void junction_inlets(superlink_state& sl, const channel_state& ch, superlink_surface& surface,
                     double dt, double& spilled_volume) {
  const int J = ch.superlink_junction_count;
  for (int j = 1; j <= J; ++j) {
    const int inlet = ch.inlet_type[0][j];
    sl.Q_junc[j] = 0.0;
    sl.grate_intake[j] = sl.grate_throttle[j] = 0.0;
    if (!grate(inlet)) continue;
    const int cell = ch.superlink_junc_gnum.empty() ? 0 : ch.superlink_junc_gnum[j];
    if (surface.high_head_release && cell >= 1) {
      // The grate and the water on its cell drive the junction's head towards the cell's water
      // surface: a head above it spills the excess onto the cell, and below it the grate takes
      // the less the nearer the head rises to it in the step, nothing at it, so that what it
      // takes can never lift the head past the surface to be spilled back in the next step.
      // Over a ponded grate the head drives the flow through it from the water's surface.
      const double d = surface.ov_depth[cell] > 0.0 ? surface.ov_depth[cell] : 0.0;
      const double level = sl.ground_elev[j] + d;
      const double head = sl.sjunc_head[j];
      if (head > level) {
        const double volume = (head - level) * sl.As_sjunc[j];
        sl.Q_junc[j] = -volume / dt;
        surface.ov_depth[cell] += volume / surface.cell_area;
        spilled_volume += volume;
        continue;
      }
      const double driving = head > sl.ground_elev[j] ? level - head : d;
      if (!(d > 1e-8) || !(driving > 0.0)) continue;
      double q = grate_flow(driving, sl.grate_sidelength_sjunc[j], sl.grate_dia_sjunc[j], inlet);
      q = std::fmin(q, surface.cell_area * d / dt);
      sl.grate_intake[j] = q;
      sl.grate_throttle[j] = q / (level - head);
      continue;
    }
    sl.Q_junc[j] =
        inlet_take(surface, cell, sl.grate_sidelength_sjunc[j], sl.grate_dia_sjunc[j], inlet, dt);
    sl.call_inflow += sl.Q_junc[j] * dt;
  }
}

// Tile inflow enters at each superlink's upstream junction, also one that spills above the
// ground: the spill sends the excess to the surface. A boundary junction passes it on. What the
// tiles give falls as the water in them rises towards the water table, nothing there: the junction
// system takes it as tile_intake - tile_throttle (H - H_old), so that a whole step's inflow at the
// level the step starts from can never lift an overloaded drain far above the water table and shut
// it for the calls it takes to drain again.
void tile_intakes(superlink_state& sl, const channel_state& ch) {
  const int J = ch.superlink_junction_count;
  const int L = ch.superlink_count;
  for (int j = 1; j <= J; ++j) {
    sl.tile_intake[j] = sl.tile_throttle[j] = 0.0;
    sl.tile_share[j] = 1.0;
  }
  if (!ch.superlink_leaky || ch.superlink_tile_flow.empty()) return;
  for (int s = 1; s <= L; ++s) {
    const int us = sl.us_sjunc[s];
    for (int k = 1; k <= sl.nnodes[s] && k <= ch.superlink_tile_flow.row_count(); ++k)
      sl.tile_intake[us] += ch.superlink_tile_flow[k][s];
    if (!sl.bound[us]) sl.tile_throttle[us] += sl.link_tile_throttle[s];
  }
}

// Interior nodes with grates take the water that flows over them, or spill back from a head
// above the cell's water surface (added to `spilled_volume`).
void node_inlets(superlink_state& sl, const channel_state& ch, superlink_surface& surface,
                 double dt, double& spilled_volume) {
  const int L = ch.superlink_count;
  for (int s = 1; s <= L; ++s) {
    const int N = sl.num_nodes[s];
    for (int i = 1; i <= N + 1; ++i) sl.Q_node[i][s] = sl.node_intake[i][s] = 0.0;
    for (int i = 1; i <= N + 1; ++i) sl.node_throttle[i][s] = 0.0;
    for (int i = 2; i <= N; ++i) {
      const int inlet = ch.inlet_type[i][s];
      if (!grate(inlet) || ch.superlink_node_gnum.empty()) continue;
      const int cell = ch.superlink_node_gnum[i][s];
      if (cell < 1 || surface.flow_magnitude == nullptr || !(surface.flow_magnitude[cell] > 0.0))
        continue;
      const double head = sl.slink_node_depth[i][s] + sl.slink_node_Zinv[i][s];
      if (surface.high_head_release) {
        // As at a junction's spilling grate: a head above the cell's water surface spills the
        // excess, and below it the grate takes the less the nearer the node's head rises to it
        // in the step, nothing at it.
        const double d = surface.ov_depth[cell] > 0.0 ? surface.ov_depth[cell] : 0.0;
        const double ground = sl.node_ground_elev[i][s];
        const double level = ground + d;
        if (head > level) {
          const double volume = (head - level) * sl.As[i][s];
          sl.Q_node[i][s] = -volume / dt;
          surface.ov_depth[cell] += volume / surface.cell_area;
          spilled_volume += volume;
          continue;
        }
        const double driving = head > ground ? level - head : d;
        if (!(d > 1e-8) || !(driving > 0.0)) continue;
        double q =
            grate_flow(driving, sl.grate_sidelength_node[i][s], sl.grate_dia_node[i][s], inlet);
        q = std::fmin(q, surface.cell_area * d / dt);
        sl.node_intake[i][s] = q;
        sl.node_throttle[i][s] = q / (level - head);
        continue;
      }
      sl.Q_node[i][s] = inlet_take(surface, cell, sl.grate_sidelength_node[i][s],
                                   sl.grate_dia_node[i][s], inlet, dt);
      sl.call_inflow += sl.Q_node[i][s] * dt;
    }
  }
}

// Segment properties and momentum coefficients, linearised on the state at the start of
// the step; end conditions from the flows of the last step. Each node's storage per unit
// depth and time E is the plan area of its water surface at its old depth over dt (Newton's
// method on the node's volume), and D = E h_old plus its lateral inflow. The sweeps then
// reduce each superlink to relations between its end flows and its junctions' heads. Returns
// the water the network holds at the start of the step (m3).
double link_relations(superlink_state& sl, const channel_state& ch, int threads, double dt) {
  const int J = ch.superlink_junction_count;
  const int L = ch.superlink_count;
  for (int j = 1; j <= J; ++j) sl.H_old[j] = sl.sjunc_head[j];
  team_for(threads, 1, L, [&](int s) {
    const int N = sl.num_nodes[s];
    double stored = 0.0;
    for (int i = 1; i <= N + 1; ++i) {
      const double h = sl.slink_node_depth[i][s];
      double v = 0.0, w = 0.0;
      node_volume_surface(sl, i, s, N, h, v, w);
      sl.h_old[i][s] = h;
      sl.v_old[i][s] = v;
      stored += v;
      // A spilling grate's intake, node_intake - node_throttle (h - h_old), joins the storage.
      sl.E[i][s] = w / dt + sl.node_throttle[i][s];
      sl.D[i][s] = sl.E[i][s] * h + sl.Q_node[i][s] + sl.node_intake[i][s];
    }
    sl.link_storage[s] = stored;
    link_coefficients(sl, s, dt);
  });
  int failed = 0;
  for (int s = 1; s <= L; ++s) failed |= sl.link_depth_failed[s];
  if (failed != 0)
    for (int s = 1; s <= L; ++s) {
      const int f = sl.link_depth_failed[s];
      if (f & 1) superlink_crit_failure_report();
      if (f & 2) superlink_norm_failure_report(sl.sec_type[1][s]);
      if (f & 4) superlink_crit_failure_report();
      if (f & 8) superlink_norm_failure_report(sl.sec_type[sl.num_nodes[s]][s]);
    }
  double storage_before = 0.0;
  for (int s = 1; s <= L; ++s) storage_before += sl.link_storage[s];
  for (int j = 1; j <= J; ++j)
    if (!sl.bound[j]) storage_before += junction_volume(sl, j, sl.H_old[j]);
  return storage_before;
}

// After the junction system failed to factor: names each junction whose row is empty (no plan
// area at its head and no superlink end that follows it) or repeats what the rows of the others
// already say, and stops the run with error 134 naming them.
void report_headless_junctions(const superlink_state& sl, int J) {
  const std::vector<int> rows =
      rank_deficient_rows(J, sl.jsys_start.data(), sl.jsys_row.data(), sl.jsys_value.data());
  std::string named;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const int j = rows[k] > 0 ? rows[k] : -rows[k];
    if (rows[k] < 0)
      echo_message(
          "Junction %d of the superlink network has an empty row in the junction system at "
          "head %g m (bottom %g m, plan area %g m2): no storage of its own and no superlink end "
          "that follows its head.\n",
          j, sl.H_old[j], sl.junc_bottom[j], sl.As_sjunc[j]);
    else
      echo_message(
          "Junction %d of the superlink network has a row in the junction system that the rows "
          "of the junctions before it already give, at head %g m (bottom %g m, plan area "
          "%g m2).\n",
          j, sl.H_old[j], sl.junc_bottom[j], sl.As_sjunc[j]);
    if (k < 10) named += (named.empty() ? "" : ", ") + std::to_string(j);
  }
  if (rows.size() > 10) named += " and " + std::to_string(rows.size() - 10) + " more";
  const std::string value =
      rows.empty()
          ? std::string("(the junction system is singular within rounding)")
          : "(no head for junction" + std::string(rows.size() > 1 ? "s " : " ") + named + ")";
  raise_file_error(err_superlink_update_failed, "superlink network", value.c_str());
}

// The junction system, a row per junction, and its solve for the new heads (H_new and
// sjunc_head). Each row is assembled by one thread, its superlinks added in the order of
// junc_links (that of their numbers), so its sums are the same bits on any team. False (error
// raised) when no head of some junction follows from the system.
bool junction_heads(superlink_state& sl, int J, int threads, double dt) {
  double* rhs = sl.rhs.data();
  double* value = sl.jsys_value.data();
  team_for(threads, 1, J, [&](int i) { junction_row(sl, i, dt); });
  if (sl.junction_lu.factor(value) != 0) {
    // No head of some junction follows from the system (a junction of no plan area that no
    // superlink reaches, or whose superlinks give it nothing): the run stops here, naming the
    // junctions whose rows give no head.
    numerical_error_report("Singular matrix in routine ludcmp");
    report_headless_junctions(sl, J);
    return false;
  }
  double* H_new = sl.H_new.data();
  for (int j = 1; j <= J; ++j) H_new[j] = rhs[j];
  sl.junction_lu.solve(H_new + 1);
  for (int j = 1; j <= J; ++j) sl.sjunc_head[j] = H_new[j];
  return true;
}

// What the tiles give at the head the system gives, never below nothing: the water table does
// not take water from the pipes. Where the head falls they give more, as the chord to their
// inflow at the starting level says (no more than the drain-spacing formula would, whose
// inflow grows faster than its head), and as the junction system took them to give.
void tile_inflow_at_heads(superlink_state& sl, int J, double dt) {
  for (int j = 1; j <= J; ++j) {
    if (!(sl.tile_intake[j] > 0.0)) continue;
    double q = sl.tile_intake[j] - sl.tile_throttle[j] * (sl.H_new[j] - sl.H_old[j]);
    q = std::fmax(0.0, q);
    sl.tile_share[j] = q / sl.tile_intake[j];
    sl.Q_junc[j] += q;
    sl.call_inflow += q * dt;
    sl.call_tile_inflow += q * dt;
  }
}

// What each spilling junction grate takes at the head the system gives, never below nothing
// nor above the water on its cell, leaves the cell now.
void grate_intake_at_heads(superlink_state& sl, const channel_state& ch, superlink_surface& surface,
                           double dt) {
  for (int j = 1; j <= ch.superlink_junction_count; ++j) {
    if (!(sl.grate_intake[j] > 0.0)) continue;
    const int cell = ch.superlink_junc_gnum[j];
    const double most = surface.cell_area * surface.ov_depth[cell] / dt;
    double q = sl.grate_intake[j] - sl.grate_throttle[j] * (sl.H_new[j] - sl.H_old[j]);
    q = std::fmax(0.0, std::fmin(q, most));
    surface.ov_depth[cell] -= q * dt / surface.cell_area;
    sl.call_inflow += q * dt;
    sl.Q_junc[j] += q;
  }
}

// What each spilling node grate takes at the depth the sweeps give, never below nothing nor
// above the water on its cell, leaves the cell now (in superlink order: nodes may share one).
void node_grate_intake_at_depths(superlink_state& sl, const channel_state& ch,
                                 superlink_surface& surface, double dt) {
  for (int s = 1; s <= ch.superlink_count; ++s)
    for (int i = 2; i <= sl.num_nodes[s]; ++i) {
      if (!(sl.node_intake[i][s] > 0.0)) continue;
      const int cell = ch.superlink_node_gnum[i][s];
      const double most = surface.cell_area * surface.ov_depth[cell] / dt;
      double q = sl.node_intake[i][s] -
                 sl.node_throttle[i][s] * (sl.slink_node_depth[i][s] - sl.h_old[i][s]);
      q = std::fmax(0.0, std::fmin(q, most));
      surface.ov_depth[cell] -= q * dt / surface.cell_area;
      sl.call_inflow += q * dt;
      sl.Q_node[i][s] = q;
    }
}

// The water of every interior node moves with the solved flows: its volume changes by exactly
// what flows into it, its depth the one that holds that volume. A node that would fall below
// the 0.1 mm film is held there and the water that adds is counted in link_clip. Also the
// largest residual of the sweeps over the superlinks.
void interior_nodes_move(superlink_state& sl, int L, int threads, double dt) {
  team_for(threads, 1, L, [&](int s) {
    const int N = sl.num_nodes[s];
    double clip = 0.0;
    for (int i = 2; i <= N; ++i) {
      const double target = sl.v_old[i][s] + dt * (sl.Q[i - 1][s] - sl.Q[i][s] + sl.Q_node[i][s]);
      sl.slink_node_depth[i][s] = volume_depth(
          target, sl.slink_node_depth[i][s], film_depth, node_size(sl, i, s, N), clip,
          sl.v_new[i][s],
          [&](double h, double& v, double& w) { node_volume_surface(sl, i, s, N, h, v, w); });
    }
    sl.link_clip[s] = clip;
  });
  sl.sweep_residual = 0.0;
  for (int s = 1; s <= L; ++s)
    sl.sweep_residual = std::fmax(sl.sweep_residual, sl.link_residual[s]);
}

// Outflow through the boundary junctions: a channel outlet passes it to its channel node,
// any other boundary lets it leave the system. Tile water gathered at a boundary junction (a
// superlink whose upstream end is an outfall) cannot be held there, the boundary's head being
// fixed: it leaves through the boundary with the superlinks' outflow. Returns the water the
// network holds after the step (m3); `clip` receives the water the least depths added in it.
double boundary_outflow(superlink_state& sl, const channel_state& ch, double dt, double& clip) {
  auto book = [&](int j, double volume, double q) {
    sl.call_outflow += volume;
    if (ch.inlet_type[0][j] == 999) {
      sl.superlink_chan_outflow[j] += volume;
      if (q > 1e-8) sl.outlet_flag = 1;
    } else {
      sl.superlink_lost_outflow[j] += volume;
      if (std::fabs(q) > 1e-8) sl.lost_flag = 1;
    }
  };
  clip = 0.0;
  double storage = 0.0;
  for (int s = 1; s <= ch.superlink_count; ++s) {
    const int N = sl.num_nodes[s];
    clip += sl.link_clip[s];
    for (int i = 1; i <= N + 1; ++i) storage += sl.v_new[i][s];
    const int us = sl.us_sjunc[s], ds = sl.ds_sjunc[s];
    const double into_ds = sl.Q[N][s] - (sl.v_new[N + 1][s] - sl.v_old[N + 1][s]) / dt;
    const double from_us = sl.Q[1][s] + (sl.v_new[1][s] - sl.v_old[1][s]) / dt;
    if (sl.bound[ds]) book(ds, into_ds * dt, sl.Q[N][s]);
    if (sl.bound[us]) book(us, -from_us * dt, -sl.Q[1][s]);
  }
  for (int j = 1; j <= ch.superlink_junction_count; ++j) {
    clip += sl.junc_clip[j];
    if (!sl.bound[j]) storage += junction_volume(sl, j, sl.sjunc_head[j]);
    // A boundary's Q_junc holds only the tile inflow of the call.
    if (sl.bound[j] && sl.Q_junc[j] != 0.0) book(j, sl.Q_junc[j] * dt, sl.Q_junc[j]);
  }
  return storage;
}

}  // namespace

bool superlink_solve_init(superlink_state& sl, const channel_state& ch) {
  const int J = ch.superlink_junction_count;
  const int L = ch.superlink_count;
  const int rows = sl.node_rows;
  bool ok = true;
  for (auto [a, name] : {std::pair{&sl.Q, "Q"},
                         {&sl.A, "A"},
                         {&sl.hyd_R, "hyd_R"},
                         {&sl.top_width, "top_width"},
                         {&sl.n_veloc, "n_veloc"},
                         {&sl.h_old, "h_old"},
                         {&sl.E, "E"},
                         {&sl.D, "D"},
                         {&sl.a, "a"},
                         {&sl.b, "b"},
                         {&sl.c, "c"},
                         {&sl.P, "P"},
                         {&sl.gA_u, "gA_u"},
                         {&sl.gA_d, "gA_d"},
                         {&sl.T, "T"},
                         {&sl.U, "U"},
                         {&sl.V, "V"},
                         {&sl.W, "W"},
                         {&sl.O, "O"},
                         {&sl.X, "X"},
                         {&sl.Y, "Y"},
                         {&sl.Z, "Z"}})
    ok = ok && allocate_reported(*a, rows, L, name);
  for (auto [a, name] : {std::pair{&sl.gamma_u, "gamma_u"},
                         {&sl.kappa_u, "kappa_u"},
                         {&sl.lambda_u, "lambda_u"},
                         {&sl.gamma_d, "gamma_d"},
                         {&sl.kappa_d, "kappa_d"},
                         {&sl.lambda_d, "lambda_d"},
                         {&sl.alpha_u, "alpha_u"},
                         {&sl.beta_u, "beta_u"},
                         {&sl.chi_u, "chi_u"},
                         {&sl.alpha_d, "alpha_d"},
                         {&sl.beta_d, "beta_d"},
                         {&sl.chi_d, "chi_d"}})
    ok = ok && allocate_reported(*a, L, name);
  ok = ok && allocate_reported(sl.node_intake, rows, L, "node_intake") &&
       allocate_reported(sl.node_throttle, rows, L, "node_throttle");
  ok = ok && allocate_reported(sl.v_old, rows, L, "v_old") &&
       allocate_reported(sl.v_new, rows, L, "v_new");
  for (auto [a, name] : {std::pair{&sl.link_storage, "link_storage"},
                         {&sl.link_clip, "link_clip"},
                         {&sl.link_residual, "link_residual"}})
    ok = ok && allocate_reported(*a, L, name);
  ok = ok && allocate_reported(sl.link_depth_failed, L, "link_depth_failed") &&
       allocate_reported(sl.junc_clip, J, "junc_clip");
  ok = ok && allocate_reported(sl.H_old, J, "H_old") && allocate_reported(sl.rhs, J, "rhs") &&
       allocate_reported(sl.H_new, J, "H_new") && allocate_reported(sl.head_floor, J, "head_floor");
  ok = ok && allocate_reported(sl.grate_intake, J, "grate_intake") &&
       allocate_reported(sl.grate_throttle, J, "grate_throttle");
  ok = ok && allocate_reported(sl.tile_intake, J, "tile_intake") &&
       allocate_reported(sl.tile_throttle, J, "tile_throttle") &&
       allocate_reported(sl.tile_share, J, "tile_share") &&
       allocate_reported(sl.link_tile_throttle, L, "link_tile_throttle");
  if (ok && sl.pipe_cell_count > 0 && sl.pipe_cell_max_pipes > 0)
    ok = allocate_reported(sl.gpi_flow, sl.pipe_cell_count, sl.pipe_cell_max_pipes, "gpi_flow");
  ok = ok && allocate_reported(sl.junc_first, J + 1, "junc_first") &&
       allocate_reported(sl.junc_links, 2 * L, "junc_links");
  if (!ok) return false;
  // The superlinks at each junction, in order: +s where s starts, -s where it ends.
  int next = 1;
  for (int j = 1; j <= J; ++j) {
    sl.junc_first[j] = next;
    for (int s = 1; s <= L; ++s) {
      if (sl.us_sjunc[s] == j) sl.junc_links[next++] = s;
      if (sl.ds_sjunc[s] == j) sl.junc_links[next++] = -s;
    }
  }
  sl.junc_first[J + 1] = next;
  if (!junction_system_setup(sl, J, L)) return false;
  // A dry junction stands at its least head: its bottom, or the level that leaves the lowest end
  // of its superlinks its film where that end lies below the bottom (the water of a least depth
  // is then the film's, not a column from the bottom down to the pipe). A boundary holds its
  // bottom.
  for (int j = 1; j <= J; ++j) {
    double lowest = sl.junc_bottom[j];
    if (!sl.bound[j])
      for (int k = sl.junc_first[j]; k < sl.junc_first[j + 1]; ++k) {
        const int s = sl.junc_links[k] > 0 ? sl.junc_links[k] : -sl.junc_links[k];
        const double invert = sl.junc_links[k] > 0 ? sl.us_Zinv[s] : sl.ds_Zinv[s];
        lowest = std::fmin(lowest, invert + film_depth);
      }
    sl.head_floor[j] = lowest;
    sl.sjunc_head[j] = lowest;
  }
  for (int s = 1; s <= L; ++s)
    for (int i = 1; i <= sl.num_nodes[s] + 1; ++i) sl.slink_node_depth[i][s] = film_depth;
  sl.node_total = 0;
  for (int s = 1; s <= L; ++s) sl.node_total += sl.num_nodes[s] + 1;
  sl.call_count = 0;
  sl.allocated = 1;
  sl.storage = sl.init_storage = superlink_storage_volume(sl, ch);
  return true;
}

double superlink_storage_volume(const superlink_state& sl, const channel_state& ch) {
  double v = 0.0;
  for (int s = 1; s <= ch.superlink_count; ++s) {
    const int N = sl.num_nodes[s];
    for (int i = 1; i <= N + 1; ++i) v += node_volume(sl, i, s, N, sl.slink_node_depth[i][s]);
  }
  for (int j = 1; j <= ch.superlink_junction_count; ++j)
    if (!sl.bound[j]) v += junction_volume(sl, j, sl.sjunc_head[j]);
  return v;
}

int superlink_solve(superlink_state& sl, const channel_state& ch, superlink_surface& surface,
                    double dt, double& spilled_volume) {
  const int J = ch.superlink_junction_count;
  const int L = ch.superlink_count;
  spilled_volume = 0.0;
  sl.call_inflow = sl.call_outflow = sl.call_tile_inflow = 0.0;
  sl.lost_flag = sl.outlet_flag = 0;
  if (!(dt > 0.0)) return 0;
  // The superlinks, and the junctions with the ends of their superlinks, are each worked by one
  // thread of a team sized to the network; what they give to shared sums is kept per superlink
  // or junction and added up in their order afterwards.
  const int threads = team_size(sl.node_total, pipe_nodes_per_thread);

  junction_inlets(sl, ch, surface, dt, spilled_volume);
  tile_intakes(sl, ch);
  node_inlets(sl, ch, surface, dt, spilled_volume);
  const double storage_before = link_relations(sl, ch, threads, dt);
  if (!junction_heads(sl, J, threads, dt)) return -1;
  tile_inflow_at_heads(sl, J, dt);
  grate_intake_at_heads(sl, ch, surface, dt);

  // Back-substitution: end flows and end depths, then the interior from the sweeps; how well
  // they keep the linear equations; then the water moves with the solved flows.
  team_for(threads, 1, L, [&](int s) { link_back_substitution(sl, s); });
  node_grate_intake_at_depths(sl, ch, surface, dt);
  interior_nodes_move(sl, L, threads, dt);

  // Every junction's water with its superlinks' end nodes changes by what its inlets and
  // superlinks bring, the end depths following the junction's head by their end relations; the
  // head is the one that holds that volume, at least the junction's bottom (the water that adds
  // is counted).
  team_for(threads, 1, J, [&](int j) { junction_move(sl, j, dt); });

  double clip = 0.0;
  const double storage = boundary_outflow(sl, ch, dt, clip);
  sl.clip_volume += clip;
  sl.storage = storage;
  sl.call_balance_error =
      sl.storage - storage_before - (sl.call_inflow - spilled_volume - sl.call_outflow + clip);
  return 0;
}
