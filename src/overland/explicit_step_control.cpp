// Step control of the explicit overland scheme, called by the explicit routing and its two lake
// variants in every routed overland step: the cap and sub-step test of a face, the scheme's
// memory of a reduced sub-step, the cuts of a failing sub-step, the stop of a step too long to
// route, and the step's end (embankment spills and the outlet's drain).
#include "overland/explicit_step_control.h"

#include <cmath>
#include <cstdio>

#include "framework/core/error_state.h"
#include "framework/core/units.h"
#include "framework/model_state.h"
#include "overland/embankments.h"

// Returns q unchanged while its magnitude stays within cap x |t|; past that, the result takes the
// sign of the slope t rather than of q. Example: q = 0.5, t = -0.01, cap = 20 gives most = 0.2 and
// returns -0.2.
double ov_capped_discharge(double q, double t, double cap, double matters, bool& cut) {
  const double most = cap * std::fabs(t);
  // The negated test also lets a NaN q through unchanged.
  if (!(std::fabs(q) > most)) return q;
  // A slope at or below `matters` is capped without setting `cut`; this function only ever sets
  // the flag and never clears it.
  if (std::fabs(t) > matters) cut = true;
  return std::copysign(most, t);
}

bool ov_face_fails(double q, double tau, double dx, double h_i, double h_k) {
  const double moved = q * tau / dx;
  // Example: q = 0.02 m2/s, tau = 30 s, dx = 10 m gives moved = 0.06, which fails on the first
  // test alone, whatever the depths.
  return std::fabs(moved) >= 0.06 || ov_drawn_depth_after(moved, h_i, h_k) < -0.0001;
}

double ov_outlet_drain(double& h, double slope, double n, double dx, double dt) {
  if (!(h > 0.0)) return 0.0;
  // The exponent is the single-precision 1.666667 of the outlet formula, not 5/3.
  const double q = std::pow(h, static_cast<double>(1.666667f)) * std::sqrt(slope) * dx / n;
  // The depth lowered is the volume q dt spread over the cell area dx^2. Clamping it to h keeps
  // the depth at zero or above, so the returned volume never exceeds the water standing in the
  // cell.
  double lowered = q * dt / (dx * dx);
  if (lowered > h) lowered = h;
  h -= lowered;
  return lowered * dx * dx;
}

double explicit_memory_next_call(model_state& ms, double dt) {
  explicit_scheme_memory& mem = ms.overland.explicit_memory;
  // Toggles between 0 and 1 on each call.
  mem.sweep_flag = mem.sweep_flag ? 0 : 1;
  double tau = dt;
  // A cut sets the count to 4, so the next four calls return the reduced step. The fifth finds the
  // count at zero with reset_pending set, announces dt once and returns it.
  if (mem.reduced_calls_left >= 1) {
    tau = mem.reduced_step;
    --mem.reduced_calls_left;
    mem.reset_pending = 1;
  } else if (mem.reset_pending) {
    if (!ms.quiet) printf("Resetting time step to %4.2lf for overland flow...\n", dt);
    mem.reset_pending = 0;
  }
  return tau;
}

explicit_cut explicit_cut_substep(model_state& ms, double& tau, int& reductions,
                                  bool test_failures) {
  // Example: starting from tau = 30 s, five cuts give 10, 3.33, 1.11, 0.37 and 0.12 s. A sixth
  // failure finds reductions at 5 and falls through.
  if (tau > explicit_smallest_substep && reductions < explicit_most_reductions) {
    tau /= 3.0;
    if (!ms.quiet) printf(" *Changing overland time step to %4.2lf seconds...\n", tau);
    explicit_scheme_memory& mem = ms.overland.explicit_memory;
    mem.reduced_calls_left = 4;
    mem.reduced_step = tau;
    ++reductions;
    return explicit_cut::redo;
  }
  // With no cut left, faces failing the sub-step test end the step as unroutable. Faces held back
  // only by the cap let the step go on.
  if (test_failures) return explicit_cut::cannot;
  if (!ms.quiet) printf(" *Time step to small to divide, continuing with current time step\n");
  return explicit_cut::go_on;
}

void explicit_step_too_long(model_state& ms, double dt, double tau, int c, int k,
                            const char* direction, double moved, int judged, double held) {
  int row = 0, col = 0;
  // The outer loop stops as soon as row is set. Row and col stay 0 when the index map is empty or
  // no cell in it is c.
  for (int r = 1; r <= ms.rows && row == 0 && !ms.index_map.empty(); ++r)
    for (int j = 1; j <= ms.cols; ++j)
      if (ms.index_map[r][j] == c) {
        row = r;
        col = j;
        break;
      }
  // Elapsed run time, turned from a difference of days into minutes.
  const double minutes = (ms.current_time - ms.start_time_jday) * minutes_per_day;
  stop_with_message(
      "Error: the explicit overland scheme cannot route the overland step of %.2f s that ends "
      "%.2f minutes into the run (%04d-%02d-%02d %02d:%02d): even at its shortest sub-step, "
      "%.6f s, the %s face of cell %d (row %d, column %d) towards cell %d moves %.6f m of water "
      "in a sub-step (at most 0.06 m may cross a face in a sub-step, and cell %d holds %.6f m). "
      "The time step is too long for the scheme: run with a shorter TIMESTEP (now %.2f s).\n",
      dt, minutes, ms.cur_year, ms.cur_month, ms.cur_day, ms.cur_hour, ms.cur_minute, tau,
      direction, c, row, col, k, moved, judged, held, ms.timestep);
}

double ov_explicit_step_end(model_state& ms, double dt, bool outlet_drains) {
  overland_state& ov = ms.overland;
  const int n = ms.cell_count;
  const double dx = ms.gridsize;
  // Embankments spill only when the dike map and low spots are both on and at least one low spot
  // was read.
  if (ov.dike_map_on && ov.lowspot_on && ov.num_lowspots > 0)
    ov_embankment_flow(dt, dx, ms.index_map, ms.rows, ms.cols, ms.cell_elev, ov.ov_depth,
                       ov.num_lowspots, ov.lowspots, ov.overland_lake_map, ov.oland_lake_new,
                       ov.ov_lakes);
  // The outlet drains only when asked to, when chan_explic is 0, and when the outlet cell lies in
  // 1..n. Otherwise nothing is drained and 0 is returned.
  if (!outlet_drains || ms.channel.chan_explic != 0 || ms.outlet_cell < 1 || ms.outlet_cell > n)
    return 0.0;
  const int o = ms.outlet_cell;
  return ov_outlet_drain(ov.ov_depth[o], ms.outlet_slope, ov.ov_roughness[o], dx, dt);
}
