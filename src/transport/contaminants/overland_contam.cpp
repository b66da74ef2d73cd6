// Dissolved constituents on the overland plane, two steps of the time loop that follow the
// overland water step: overland_contam_processes gathers, each on its schedule, the mass the
// water of every cell gains or loses by rain, infiltration, exchange with the soil, decay and
// outflow at the outlet; overland_contam_mass_update applies what was gathered, moves the mass
// between cells by advection and dispersion and books the step into the run and event totals.
#include "transport/contaminants/overland_contam.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/core/block_sum.h"
#include "framework/core/error_state.h"
#include "framework/core/parallel_team.h"
#include "framework/core/run_interrupt.h"
#include "framework/core/units.h"
#include "framework/model_state.h"
#include "transport/contaminants/chan_contam.h"
#include "transport/contaminants/contam_kernels.h"
#include "transport/contaminants/contam_pass_lanes.h"
#include "transport/contaminants/contam_source_lanes.h"
#include "transport/contaminants/lake_contam.h"
#include "transport/contaminants/olake_contam.h"
#include "transport/contaminants/sed_contam.h"
#include "transport/nutrients/nsm_passes.h"
#include "transport/transport_steps.h"

namespace {

constexpr double tiny = 1e-16;
constexpr int book_block_cells = 1024;

bool due(double next, const model_state& ms) {
  return std::fabs(next - ms.current_time) < ms.time_tolerance;
}

// Per-cell pointers of row c of a constituent x cell table.
inline double* row(raw_array2d<double>& t, int c) {
  return t[c];
}

ov_rain_infil_view rain_infil_of(model_state& ms, int c, double rain_dt) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  const overland_state& ov = ms.overland;
  ov_rain_infil_view r;
  r.rain = ov.interception_on ? ov.net_rain_cell.data() : ov.rain_cell.data();
  // (Read through the plain block: the sweep of blocks calls this on every thread.)
  r.pc = c <= tr.precip_conc.upper() ? tr.precip_conc.data()[c] : 0.0;
  r.area = ms.gridsize * ms.gridsize;
  r.rain_dt = rain_dt;
  r.mass = row(tr.ov_contam_mass, c);
  r.conc = row(tr.ov_contam_conc, c);
  r.rain_acc = row(ct.ov_precip_acc, c);
  r.prev = ct.ov_depth_prev.data();
  r.lake_cell = tr.chan_contam.lakes >= 1 ? ms.channel.lake_mask.data() : nullptr;
  r.olake_cell = tr.olake_contam.lakes >= 1 ? ms.overland.oland_lake_new.data() : nullptr;
  r.soil = tr.soil_con_trans != 0;
  r.infil_acc = row(ct.ov_infil_acc, c);
  r.soil_infil = r.soil ? row(ct.soil_infil_mass, c) : nullptr;
  r.water = ct.ov_infil_water.data();
  r.depth = ms.overland.ov_depth.data();
  return r;
}

// The rainfall load and the infiltration mass of constituent c, in one sweep of the cells (a
// cell's rain load comes before its infiltration). Returns the mass the dried cells gave (g),
// summed in blocks of book_block_cells in block order.
double rain_and_infiltration(model_state& ms, int c, bool raining, double rain_dt) {
  const ov_rain_infil_view r = rain_infil_of(ms, c, rain_dt);
  if (raining) olake_rain_load(ms, c, rain_dt, r.pc, r.rain);
  return block_ordered_sum<book_block_cells, double>(
      ms.cell_count, 0.0,
      [&](int first, int last) {
        return ov_rain_infil_wide(r, raining, first, last, r.water + first);
      },
      [](double& total, double part) { total += part; });
}

// What the exchange with the soil and the decay of constituent c need of the cells.
struct exchange_decay_cells {
  double area = 0.0;
  double dt = 0.0;
  bool soil = false;
  bool layered = false;
  double thickness = 0.0;
  const double* depth = nullptr;
  const double* k = nullptr;
  const double* cw = nullptr;
  const double* water_mass = nullptr;
  const double* land_conc = nullptr;
  double* land = nullptr;
  double* acc = nullptr;
  double** soil_mass = nullptr;
  raw_array3d<double>::plane_ref<const double> frac_dissolved{nullptr, 0};
  const raw_array2d<double>* theta = nullptr;
  const raw_array2d<double>* carrier_thickness = nullptr;
  const double* prev = nullptr;
  const double* kd = nullptr;
  double* decay_acc = nullptr;
};

exchange_decay_cells exchange_decay_of(model_state& ms, int c, double dt) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  exchange_decay_cells e;
  e.area = ms.gridsize * ms.gridsize;
  e.dt = dt;
  e.soil = tr.soil_con_trans != 0;
  // The layered soil's mixing layer is each cell's own first carrier layer.
  e.layered = e.soil && !ct.carrier_layers.empty();
  e.thickness = e.soil ? ct.soil_layer_thickness[1] : 0.0;
  e.depth = ms.overland.ov_depth.data();
  e.k = row(ct.ov_uptake_rate, c);
  e.cw = row(tr.ov_contam_conc, c);
  e.water_mass = row(tr.ov_contam_mass, c);
  e.land_conc = row(ct.ov_land_conc, c);
  e.land = row(tr.ov_land_mass, c);
  e.acc = row(ct.ov_exchange_acc, c);
  if (e.soil) {
    e.soil_mass = tr.soil_mass.plane(c);
    e.frac_dissolved = std::as_const(ct.soil_frac_dissolved)[c];
    e.theta = &ct.theta;
    e.carrier_thickness = &ct.carrier_thickness;
  }
  e.prev = ct.ov_depth_prev.data();
  e.kd = row(ct.ov_decay_coef, c);
  e.decay_acc = row(ct.ov_decay_acc, c);
  return e;
}

// The exchange of the constituent between the water and the soil (or the land store) over dt
// seconds in cells first..last, then its first-order decay over dt on the mean of the depths
// at the start and the end of the interval; what the decay gathers never exceeds the mass the
// shallower depth holds.
void exchange_decay_block(const exchange_decay_cells& e, int first, int last) {
  // Local copies of the arrays, which do not overlap: the stores into the books then leave the
  // pointers in registers.
  const double area = e.area;
  const double dt = e.dt;
  const bool soil = e.soil;
  const bool layered = e.layered;
  const double thickness = e.thickness;
  const double* __restrict depth = e.depth;
  const double* __restrict k = e.k;
  const double* __restrict cw = e.cw;
  const double* __restrict water_mass = e.water_mass;
  const double* __restrict land_conc = e.land_conc;
  double* __restrict land = e.land;
  double* __restrict acc = e.acc;
  double** soil_mass = e.soil_mass;
  const raw_array3d<double>::plane_ref<const double> frac = e.frac_dissolved;
  const double* __restrict prev = e.prev;
  const double* __restrict kd = e.kd;
  double* __restrict decay_acc = e.decay_acc;
  const double* theta = soil ? (*e.theta)[0] : nullptr;
  const std::ptrdiff_t theta_stride = soil && e.theta->row_count() >= 1 ? (*e.theta)[1] - theta : 0;
  const double* carrier = layered ? (*e.carrier_thickness)[0] : nullptr;
  const std::ptrdiff_t carrier_stride =
      layered && e.carrier_thickness->row_count() >= 1 ? (*e.carrier_thickness)[1] - carrier : 0;
  for (int cell = first; cell <= last; ++cell) {
    const double h = depth[cell];
    const double c = cw[cell];
    if (h >= tiny && land[cell] >= tiny) {
      double flux = 0.0;
      if (soil) {
        const double layer_thickness = layered ? carrier[cell * carrier_stride + 1] : thickness;
        const double pore = theta[cell * theta_stride + 1] * layer_thickness * area;
        const double layer = soil_mass[cell][1];
        const double pore_conc = pore > tiny ? layer * frac[cell][1] / pore : 0.0;
        flux = (pore_conc - c) * k[cell] * area * dt;
        if (flux <= 0.0) {
          if (flux < -water_mass[cell]) flux = -water_mass[cell];
        } else if (flux > layer) {
          flux = layer;
        }
      } else {
        flux = (land_conc[cell] - c) * k[cell] * area * dt;
        if (flux > land[cell]) flux = land[cell];
        if (flux < 0.0) flux = 0.0;
      }
      acc[cell] += flux;
      land[cell] -= flux;
    }
    if (!(h >= tiny && c >= tiny)) continue;
    // The depth at the start is the one the last transport step ended with, which a long water
    // step can leave below 0 (the water's books name it): decay never works on water a cell does
    // not hold, so it takes no depth below 0, and a rate of 0 gathers nothing.
    const double h0 = prev[cell] > 0.0 ? prev[cell] : 0.0;
    double gathered = decay_acc[cell] + c * kd[cell] * (h0 + h) * 0.5 * area * dt;
    // Both depths are at least 0 and h is wet, so the lesser is taken without a call.
    const double cap = c * (h0 < h ? h0 : h) * area;
    if (gathered > cap) gathered = cap;
    decay_acc[cell] = gathered;
  }
}

// The exchange and the decay of constituent c over dt seconds in every cell.
void exchange_and_decay(model_state& ms, int c, double dt) {
  const exchange_decay_cells e = exchange_decay_of(ms, c, dt);
  const int n = ms.cell_count;
  const int blocks = (n + book_block_cells - 1) / book_block_cells;
#pragma omp parallel for schedule(static) num_threads(team_size(n))
  for (int b = 0; b < blocks; ++b)
    exchange_decay_block(e, 1 + b * book_block_cells, std::min(n, (b + 1) * book_block_cells));
}

// What one block of cells applied of each process in a transport step (g).
struct applied_terms {
  double precip;
  double uptake;
  double decay;
  double infil;
  double to_land;
};

// What the net sources of constituent c in a transport step of dt seconds need of the cells,
// into `source`; with `copies`, the cells' values are copied for the passes on the way.
ov_source_view sources_of(model_state& ms, int c, double dt, double* source, bool copies) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  ov_source_view s;
  s.dt = dt;
  s.kinetics_elapsed = ct.kinetics_elapsed;
  s.infil_elapsed = ct.infil_elapsed;
  s.soil = tr.soil_con_trans != 0;
  const int type = tr.constituent_type[c];
  s.table_terms = type == 1 && ct.contam_table_read;
  // The nutrient species take up what the soil pools release; they do not decay here.
  s.exchange_terms = s.table_terms || type == 2;
  s.mass = row(tr.ov_contam_mass, c);
  s.conc = row(tr.ov_contam_conc, c);
  if (copies) {
    s.work_mass = ct.work_mass.data();
    s.work_conc = ct.work_conc.data();
  }
  s.precip_acc = row(ct.ov_precip_acc, c);
  s.exchange_acc = row(ct.ov_exchange_acc, c);
  s.decay_acc = row(ct.ov_decay_acc, c);
  s.infil_acc = row(ct.ov_infil_acc, c);
  s.soil_uptake = s.soil ? row(ct.soil_uptake_mass, c) : nullptr;
  s.soil_infil = s.soil ? row(ct.soil_infil_mass, c) : nullptr;
  s.source = source;
  return s;
}

// Where the mass a lake cell gathers goes: the pending hand-over of its channel lake or of its
// overland lake; null off the lakes.
double* lake_pending(model_state& ms, int c, int cell) {
  transport_state& tr = ms.transport;
  if (const int lake = contam_lake_of_cell(ms, cell); lake != 0)
    return &tr.chan_contam.lake_ov_inflow_mass[c][lake];
  if (const int lake = olake_of_cell(ms, cell); lake != 0) return &tr.olake_contam.pending[c][lake];
  return nullptr;
}

// The concentration a lake cell lends the water leaving it (g/m3).
double lake_conc_of_cell(const model_state& ms, int c, int cell) {
  const transport_state& tr = ms.transport;
  if (const int lake = contam_lake_of_cell(ms, cell); lake != 0)
    return std::max(tr.chan_contam.lake_conc[c][lake], 0.0);
  if (const int lake = olake_of_cell(ms, cell); lake != 0)
    return std::max(tr.olake_contam.conc[c][lake], 0.0);
  return 0.0;
}

}  // namespace

void overland_contam_processes(model_state& ms) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  if (!tr.ov_con_trans || tr.num_contaminants <= 0) return;
  const process_clock& tc = tr.ov_con_clock;
  if (!due(tc.next, ms)) return;
  const double now = ms.current_time;
  if (!ct.clocks_ready) {
    ct.rain_clock.last = ct.infil_clock.last = ct.kinetics_clock.last = ct.outlet_last = tc.last;
    ct.kinetics_clock.next = tc.next;
    ct.clocks_ready = 1;
  }
  // Between two events the transport clock jumps to the next event's start: the processes
  // start again from there rather than gathering over the time without water.
  const double tol = ms.time_tolerance;
  for (double* last : {&ct.rain_clock.last, &ct.infil_clock.last, &ct.outlet_last})
    if (*last < tc.last - tol) *last = tc.last;
  if (ct.kinetics_clock.next < now - tol) {
    ct.kinetics_clock.last = tc.last;
    ct.kinetics_clock.next = now;
  }
  const int n = ms.cell_count;
  const int nc = tr.num_contaminants;
  const overland_state& ov = ms.overland;

  // 1. Rainfall load.
  // (Times are Julian days, whose last bits are worth some 5e-5 s: the interval is taken to the
  // millisecond, as the water's rain fell over it, so that the rain brings no mass without water.)
  ct.rain_elapsed = std::round((now - ct.rain_clock.last) * seconds_per_day * 1000.0) / 1000.0;
  ct.rain_clock.last = now;
  // Below freezing a long-term run stores the precipitation as snow, which no input gives a
  // concentration: the snow is clean, and the precipitation brings the water no load.
  const bool snowing = ms.long_term && ms.air_temp < 0.0;
  const bool raining = ov.rain_event_state == 1 && !snowing && holds(ov.rain_cell, n) &&
                       (!ov.interception_on || holds(ov.net_rain_cell, n));

  // 2. Infiltration mass: the water each cell infiltrated since the last run.
  ct.infil_elapsed = (now - ct.infil_clock.last) * seconds_per_day;
  ct.infil_clock.last = now;
  const raw_array1d<double>& total = ms.subsurface.inf_depth_total;
  const double area = ms.gridsize * ms.gridsize;
  double* infil_water = ct.ov_infil_water.data();
  const bool counting = holds(total, n);
  const bool kinetics_due = due(ct.kinetics_clock.next, ms);
  if (kinetics_due) ct.kinetics_elapsed = (now - ct.kinetics_clock.last) * seconds_per_day;
  const int blocks = (n + book_block_cells - 1) / book_block_cells;
  // Unless the aquifer's water comes up between them, each block of cells takes, in one sweep,
  // the infiltrated water, every constituent's rain load and infiltration mass, and then the
  // exchange and decay when due: each cell meets its processes in the same order as in separate
  // sweeps, and the blocks' parts are added in block order, so the sums are the same bits.
  const bool one_sweep =
      !exfiltration_exchanges(ms) &&
      ((ct.block_dried.row_count() >= blocks && ct.block_dried.col_count() >= nc) ||
       ct.block_dried.allocate(blocks, nc));
  if (one_sweep) {
    if (raining) {
      for (int c = 1; c <= nc; ++c) {
        const double pc = c <= tr.precip_conc.upper() ? tr.precip_conc[c] : 0.0;
        olake_rain_load(ms, c, ct.rain_elapsed, pc,
                        ov.interception_on ? ov.net_rain_cell.data() : ov.rain_cell.data());
      }
    }
    const bool kinetics_run = kinetics_due && ct.contam_table_read;
    double* seen = ct.infil_seen.data();
    const double* infiltrated = counting ? total.data() : nullptr;
    raw_array2d<double>& parts = ct.block_dried;
    // (The constituents' kinds read through the plain block, on every thread.)
    const int* type = tr.constituent_type.data();
    model_state& cells = ms;
    // The water each cell infiltrated since the last run lives only while its block is worked
    // (the cells' array of it stays empty between the runs), so it is neither stored for the
    // whole grid nor cleared afterwards.
#pragma omp parallel for schedule(static) num_threads(team_size(n))
    for (int b = 0; b < blocks; ++b) {
      const int first = 1 + b * book_block_cells;
      const int last = std::min(n, (b + 1) * book_block_cells);
      double block_water[book_block_cells];
      if (counting) {
        for (int cell = first; cell <= last; ++cell) {
          block_water[cell - first] = (infiltrated[cell] - seen[cell]) * area;
          seen[cell] = infiltrated[cell];
        }
      } else {
        for (int cell = first; cell <= last; ++cell) block_water[cell - first] = 0.0;
      }
      for (int c = 1; c <= nc; ++c)
        parts[b][c] = ov_rain_infil_wide(rain_infil_of(cells, c, ct.rain_elapsed), raining, first,
                                         last, block_water);
      if (kinetics_run) {
        for (int c = 1; c <= nc; ++c)
          if (type[c] == 1)
            exchange_decay_block(exchange_decay_of(cells, c, ct.kinetics_elapsed), first, last);
      }
    }
    for (int c = 1; c <= nc; ++c) {
      double dried = 0.0;
      for (int b = 0; b < blocks; ++b) dried += parts[b][c];
      tr.ov_infil_dmt[c] += dried;
    }
  } else {
    if (counting) {
      double* seen = ct.infil_seen.data();
      const double* infiltrated = total.data();
#pragma omp parallel for schedule(static) num_threads(stream_team_size(n))
      for (int cell = 1; cell <= n; ++cell) {
        infil_water[cell] = (infiltrated[cell] - seen[cell]) * area;
        seen[cell] = infiltrated[cell];
      }
    }
    // Each constituent's rain load and infiltration mass in one sweep (a cell's rain load comes
    // before its infiltration, each cell on its own).
    for (int c = 1; c <= nc; ++c)
      tr.ov_infil_dmt[c] += rain_and_infiltration(ms, c, raining, ct.rain_elapsed);
#pragma omp parallel for schedule(static) num_threads(stream_team_size(n))
    for (int cell = 1; cell <= n; ++cell) infil_water[cell] = 0.0;
    exfiltration_mass(ms);
    // 3. and 4. Water-soil exchange and decay, every KINETICS_TIMESTEP_FACTOR intervals.
    if (kinetics_due && ct.contam_table_read) {
      for (int c = 1; c <= nc; ++c) {
        if (tr.constituent_type[c] != 1) continue;
        exchange_and_decay(ms, c, ct.kinetics_elapsed);
      }
    }
  }
  if (kinetics_due) {
    if (tr.nutrients) nsm_overland_step(ms, ct.kinetics_elapsed);
    ct.kinetics_clock.last = now;
    ct.kinetics_clock.next = now + ct.kinetics_timestep_factor * tc.interval_days;
  }

  // 7. Outlet mass: the water that left through the outlet cell. The transport step carries the
  // cell's constituents out with it at the concentration the cell holds while the water leaves
  // (the concentration of the last step would let a front arriving at the outlet pile up there).
  ct.outlet_elapsed = (now - ct.outlet_last) * seconds_per_day;
  ct.outlet_last = now;
  const int o = ms.outlet_cell;
  if (ms.channel.chan_explic == 0 && o >= 1 && o <= n)
    ct.ov_outlet_step_volume += ct.ov_outlet_volume;
  ct.ov_outlet_volume = 0.0;

  // 8. With the channel network but no channel constituents, the water the channel's lateral
  // flow carried takes its constituents out of the plane; with them, the channel constituent
  // step exchanges that water right after the channel routing that moved it.
  if (ms.channel.chan_explic != 0 && !tr.chan_contam.ready) ov_chan_contam_exchange(ms);
}

void ov_constit_run_tables(contam_tables& ct, ov_constit_view& v) {
  if (!ct.ov_link_reach.found) {
    ct.ov_link_reach = ov_constit_reach(v);
    ct.ov_vertical_runs = ov_constit_runs(v.abovecon, v.belowcon, v.cell_count);
    ct.ov_horizontal_runs = ov_constit_runs(v.leftcon, v.rightcon, v.cell_count);
    // Faces whose zones repeat a ring, planned for the run's team; where the memory cannot be
    // had so, the passes take the plain work array.
    const int n = v.cell_count;
    const ov_face_ring plan = ov_constit_face_ring(n, ct.ov_link_reach);
    if (ct.ov_face_ring_faces.allocate(n, ov_face_ring_zones(n, plan))) ct.ov_face_ring_plan = plan;
  }
  v.reach = &ct.ov_link_reach;
  v.vertical_runs = &ct.ov_vertical_runs;
  v.horizontal_runs = &ct.ov_horizontal_runs;
  v.work = &ct.ov_sweep_arrays;
  if (!ct.ov_face_ring_faces.empty()) {
    v.face = ct.ov_face_ring_faces.data();
    v.face_ring = &ct.ov_face_ring_plan;
  } else {
    v.face = ct.face_flux.data();
    v.face_ring = nullptr;
  }
}

// The step's terms of constituent c into the run and event totals (kg), and the step's
// gatherings cleared; the mass out through the outlet cell counts only when the outlet lies on the
// plane (no channel network takes it).
static void book_overland_step_terms(transport_state& tr, contam_tables& ct, int c,
                                     bool outlet_on_plane) {
  if (outlet_on_plane) {
    tr.OV_MASS_OUT[c] += tr.ov_out_dmt[c] / 1000.0;
    tr.GLOBAL_MASS_OUT[c] += tr.ov_out_dmt[c] / 1000.0;
    tr.event_ov_mass_out[c] += tr.ov_out_dmt[c] / 1000.0;
  }
  tr.OV_MASS_DECAY[c] += tr.ov_decay_dmt[c] / 1000.0;
  tr.event_ov_decay_mass[c] += tr.ov_decay_dmt[c] / 1000.0;
  tr.GLOBAL_MASS_DECAY[c] += tr.ov_decay_dmt[c] / 1000.0;
  tr.OV_INFIL_MASS[c] += tr.ov_infil_dmt[c] / 1000.0;
  tr.event_ov_infil_mass[c] += tr.ov_infil_dmt[c] / 1000.0;
  tr.OV_UPTAKE_MASS[c] += tr.ov_uptake_dmt[c] / 1000.0;
  tr.event_ov_uptake_mass[c] += tr.ov_uptake_dmt[c] / 1000.0;
  tr.OV_PRECIP_MASS[c] += tr.ov_precip_dmt[c] / 1000.0;
  ct.global_precip_mass[c] += tr.ov_precip_dmt[c] / 1000.0;
  tr.event_ov_precip_mass[c] += tr.ov_precip_dmt[c] / 1000.0;
  tr.OV_LAND_MASS[c] += ct.ov_land_dmt[c] / 1000.0;
  tr.event_ov_land_mass[c] += ct.ov_land_dmt[c] / 1000.0;
  tr.ov_out_dmt[c] = tr.ov_decay_dmt[c] = tr.ov_infil_dmt[c] = 0.0;
  tr.ov_uptake_dmt[c] = tr.ov_precip_dmt[c] = 0.0;
  ct.ov_land_dmt[c] = 0.0;
}

namespace {

// Most sub-steps the transport takes within one step of the water; a step that would need more
// stops the run, asking for a shorter TIMESTEP.
constexpr int most_transport_substeps = 200;
// The largest share of its water a cell may pass on in one sub-step. One whole share keeps a
// single predictor-corrector pass bounded; the two directional passes, each taking the step's
// whole change of depth, overshoot by some 5 % at a share of 1, and by 2 % at half of it.
constexpr double most_substep_share = 0.5;

// The largest share of its water that a cell passes on in one transport step.
struct transport_share {
  double share = 0.0;
  int cell = 0;  // the first cell passing that share on
};

// The largest dispersion coefficient (m2/s) of the constituents the passes carry in cell i (0
// when none is above 0): `disp` the rows of the table, `stride` apart.
double largest_dispersion(const double* disp, std::ptrdiff_t stride, const int* type, int nc,
                          int i) {
  double d = 0.0;
  for (int c = 1; c <= nc; ++c)
    if (type[c] != 3 && disp[c * stride + i] > d) d = disp[c * stride + i];
  return d;
}

// Per cell, the largest dispersion coefficient of the constituents the passes carry (m2/s),
// made by the first call of the run into the tables (the coefficients are set at start-up), or
// null when there is no table of them (the passes then disperse nothing). Should the memory not
// be had, each cell's is found from the table as it is wanted (`disp`, `stride` set for that).
const double* dispersion_most(model_state& ms, const double*& disp, std::ptrdiff_t& stride) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  const int n = ms.cell_count;
  const int nc = tr.num_contaminants;
  const raw_array2d<double>& coef = ct.ov_disp_coef;
  disp = nullptr;
  stride = 0;
  if (coef.empty() || coef.row_count() < nc || coef.col_count() < n) return nullptr;
  if (ct.ov_disp_most_found == 0) {
    ct.ov_disp_most_found = 1;
    if (ct.ov_disp_most.allocate(n)) {
      const double* table = coef[0];
      const std::ptrdiff_t apart = coef.row_count() >= 1 ? coef[1] - coef[0] : 0;
      const int* type = tr.constituent_type.data();
      double* most = ct.ov_disp_most.data();
      team_for(team_size(n), 1, n,
               [&](int i) { most[i] = largest_dispersion(table, apart, type, nc, i); });
    }
  }
  if (!ct.ov_disp_most.empty()) return ct.ov_disp_most.data();
  disp = coef[0];
  stride = coef.row_count() >= 1 ? coef[1] - coef[0] : 0;
  return nullptr;
}

// What the share of a cell needs besides the water's view: the kernels' cells and, should the
// table of the cells' largest dispersion not be had, what finds each cell's from the dispersion
// table (null: no dispersion), its rows' distance, the constituents' kinds and count.
struct share_cells {
  ov_share_cells cells;
  const double* disp = nullptr;
  std::ptrdiff_t stride = 0;
  const int* type = nullptr;
  int nc = 0;
};

// The share of its water cell i passes on (ov_cell_share) with the cell's largest dispersion.
double cell_share(const ov_constit_view& v, const share_cells& s, int i) {
  const double d = s.cells.most != nullptr ? s.cells.most[i]
                   : s.disp != nullptr     ? largest_dispersion(s.disp, s.stride, s.type, s.nc, i)
                                           : 0.0;
  return ov_cell_share(v, s.cells, i, d);
}

// The largest share over the cells (cell_share), and the first cell of it. The vector kernel
// takes blocks of cells unless each cell's dispersion must be looked up in the table.
transport_share largest_share(model_state& ms, const ov_constit_view& v, int outlet,
                              double outlet_rate) {
  transport_state& tr = ms.transport;
  const int n = v.cell_count;
  share_cells s;
  s.cells.prev = tr.contam.ov_depth_prev.data();
  s.cells.most = dispersion_most(ms, s.disp, s.stride);
  s.cells.outlet = outlet;
  s.cells.outlet_rate = outlet_rate;
  s.type = tr.constituent_type.data();
  s.nc = tr.num_contaminants;
  double largest = 0.0;
  if (s.disp == nullptr) {
    const int blocks = (n + book_block_cells - 1) / book_block_cells;
#pragma omp parallel for schedule(static) num_threads(stream_team_size(n)) reduction(max : largest)
    for (int b = 0; b < blocks; ++b) {
      const double share = ov_largest_share_wide(v, s.cells, 1 + b * book_block_cells,
                                                 std::min(n, (b + 1) * book_block_cells));
      if (share > largest) largest = share;
    }
  } else {
#pragma omp parallel for schedule(static) num_threads(stream_team_size(n)) reduction(max : largest)
    for (int i = 1; i <= n; ++i) {
      const double share = cell_share(v, s, i);
      if (share > largest) largest = share;
    }
  }
  transport_share worst{largest, 0};
  // (The cell is sought only when the step cannot be taken, to name it.)
  if (largest > most_transport_substeps * most_substep_share)
    for (int i = 1; i <= n && worst.cell == 0; ++i)
      if (cell_share(v, s, i) == largest) worst.cell = i;
  return worst;
}

// Stops the run when even the most sub-steps cannot carry the constituents over the step:
// names the time, the cell and the TIMESTEP that would.
void transport_step_too_long(model_state& ms, double dt, const transport_share& worst) {
  int row = 0, col = 0;
  for (int r = 1; r <= ms.rows && row == 0 && !ms.index_map.empty(); ++r)
    for (int j = 1; j <= ms.cols; ++j)
      if (ms.index_map[r][j] == worst.cell) {
        row = r;
        col = j;
        break;
      }
  const double minutes = (ms.current_time - ms.start_time_jday) * minutes_per_day;
  const double shorter = ms.timestep * most_transport_substeps * most_substep_share / worst.share;
  stop_with_message(
      "Error: the overland constituents cannot be carried over the overland step of %.2f s that "
      "ends %.2f minutes into the run (%04d-%02d-%02d %02d:%02d): cell %d (row %d, column %d) "
      "passes on %.1f times the water it holds in the step, more than the %d sub-steps the "
      "transport may take can carry. Run with a shorter TIMESTEP (now %.2f s; %.2f s or less).\n",
      dt, minutes, ms.cur_year, ms.cur_month, ms.cur_day, ms.cur_hour, ms.cur_minute, worst.cell,
      row, col, worst.share, most_transport_substeps, ms.timestep, shorter);
}

// The water that left through the outlet cell in a (sub-)step, `volume` m3, carries the cell's
// constituent out at the concentration it holds; never more than its mass. Returns the mass (g).
double outlet_outflow(double* mass, const double* conc, const double* held, int outlet,
                      double volume) {
  if (outlet == 0 || !(volume > 0.0)) return 0.0;
  if (held != nullptr && held[outlet] >= 0.0) return 0.0;  // a lake's cell holds nothing
  double out = volume * std::max(conc[outlet], 0.0);
  if (out > mass[outlet]) out = std::max(mass[outlet], 0.0);
  mass[outlet] -= out;
  return out;
}

// The sub-steps a step of dt seconds takes: as many as keep every cell from passing on more than
// its water in one. 0 when even the most the transport may take cannot carry it: the run is
// stopped then.
int transport_substeps(model_state& ms, const ov_constit_view& water, int outlet,
                       double outlet_volume) {
  const double dt = water.dt;
  if (!(dt > 0.0) || ms.transport.num_contaminants < 1) return 1;
  const transport_share worst = largest_share(ms, water, outlet, outlet_volume / dt);
  if (worst.share > most_transport_substeps * most_substep_share) {
    transport_step_too_long(ms, dt, worst);
    return 0;
  }
  if (worst.share > most_substep_share)
    return static_cast<int>(std::ceil(worst.share / most_substep_share));
  return 1;
}

// One constituent's values of a step: the cells' own, and the work copies the passes move with
// each cell's net source (with lakes copies, else the cells' values themselves).
struct constituent_cells {
  double* mass = nullptr;
  double* conc = nullptr;
  double* wm = nullptr;
  double* wc = nullptr;
  double* ws = nullptr;
  bool lakes_here = false;
};

// The cells under a lake lend the lake's concentration to the water leaving them over the shore
// and gather, for the lake, what the water brings them. Returns the concentrations lent, -1 for
// the cells of no lake.
const double* lend_lake_concentrations(model_state& ms, int c, double dt,
                                       const constituent_cells& w) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  const int n = ms.cell_count;
  double* wm = w.wm;
  double* wc = w.wc;
  double* ws = w.ws;
  double* held = tr.olake_contam.held.data();
  // Each cell finds its lake on its own thread: a lake's cell lends the lake's concentration
  // (never -1) and sets aside, in the face array the passes fill later, the mass that water
  // a rising lake took brought along; then the lakes gather those masses on this thread in
  // cell order, so their sums are the same bits on any thread count.
  double* brought = ct.face_flux.data();
  const model_state& lookup = ms;
#pragma omp parallel for schedule(static) num_threads(team_size(n))
  for (int cell = 1; cell <= n; ++cell) {
    const bool lake = contam_lake_of_cell(lookup, cell) != 0 || olake_of_cell(lookup, cell) != 0;
    held[cell] = lake ? lake_conc_of_cell(lookup, c, cell) : -1.0;
    if (lake) {
      brought[cell] = wm[cell] + ws[cell] * dt;
      wm[cell] = 0.0;
      wc[cell] = held[cell];
      ws[cell] = 0.0;
    }
  }
  chan_contam_tables& cc = tr.chan_contam;
  for (int cell = 1; cell <= n; ++cell) {
    if (held[cell] == -1.0) continue;
    *lake_pending(ms, c, cell) += brought[cell];
    if (contam_lake_of_cell(ms, cell) != 0) cc.ov_to_lakes[c] += brought[cell] / 1000.0;
  }
  return held;
}

// The water of sub-step s of `substeps` of the transport step, worked back from the depth the
// step ends with (`depth`) over the faces' discharges, which are the step's means: the depth at
// the end of the sub-step (into `end` unless s is the last, whose is `depth` itself), at the end
// of its first directional pass (`first`, the second pass's faces taken back off), and the least
// of the sub-step's depths (`least`: after the outlet's water left, after each pass), which the
// dispersion works over. So the water each pass ends with is the water its own faces moved, and
// the outlet cell's share of `outlet_volume` (m3) leaves before the passes.
void substep_depths(const ov_constit_view& v, int s, int substeps, int outlet, double outlet_volume,
                    double* end, double* first, double* least) {
  const int n = v.cell_count;
  const double area = v.area;
  const double dt = v.dt;  // the sub-step's
  const bool vertical_first = v.sweep == 1;
  const double later = static_cast<double>(substeps - s);
  const double* depth = v.depth;
  const double* fx = v.flux_x;
  const double* fy = v.flux_y;
  const int* l = v.leftcon;
  const int* r = v.rightcon;
  const int* a = v.abovecon;
  const int* b = v.belowcon;
  const double out = outlet_volume / substeps / area;
#pragma omp parallel for schedule(static) num_threads(stream_team_size(n))
  for (int i = 1; i <= n; ++i) {
    const double across = ((l[i] != 0 ? fx[l[i]] : 0.0) - (r[i] != 0 ? fx[i] : 0.0)) * dt / area;
    const double down = ((a[i] != 0 ? fy[a[i]] : 0.0) - (b[i] != 0 ? fy[i] : 0.0)) * dt / area;
    const double moved = across + down;
    const double left = i == outlet ? out : 0.0;
    const double e = later > 0.0 ? depth[i] - later * (moved - left) : depth[i];
    if (later > 0.0) end[i] = std::max(e, 0.0);
    const double f = e - (vertical_first ? across : down);
    first[i] = std::max(f, 0.0);
    least[i] = std::max(std::min({e - moved, f, e}), 0.0);
  }
}

// The water's step in as many sub-steps as no cell passes on more than its water in one; the
// outlet's water leaves in each. Each sub-step's passes end with the water its faces moved
// (substep_depths). The sub-steps alternate the order of their passes, but for the water of the
// ADE schemes (`water_order`), whose every sub-step moved its water in one order: each takes it,
// so that no cell passes on in a pass water it received only in the other. Returns the mass added
// back to cells left negative (g).
double carry_in_substeps(model_state& ms, int c, ov_constit_view& v, int substeps, int outlet,
                         double outlet_volume, bool water_order) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  const double dt = v.dt;
  const double* depth = v.depth;
  double missing = 0.0;
  const int steps = std::max(substeps, 1);
  const bool gone = outlet != 0 && v.held_conc != nullptr && v.held_conc[outlet] >= 0.0;
  const double outlet_water = outlet != 0 && !gone && outlet_volume > 0.0 ? outlet_volume : 0.0;
  double* between = ct.substep_depth.data();
  const int first_sweep = v.sweep;
  v.dt = dt / steps;
  v.first_depth = ct.pass_depth.data();
  v.disp_depth = ct.disp_depth.data();
  for (int s = 1; s <= steps; ++s) {
    // A signal ends the run: the step stops between sub-steps, unfinished.
    if (run_interrupted()) {
      ms.step_cut_short = 1;
      break;
    }
    note_work_unit();
    v.depth = depth;
    v.sweep = water_order || s % 2 == 1 ? first_sweep : (first_sweep == 1 ? 2 : 1);
    substep_depths(v, s, steps, outlet, outlet_water, between, ct.pass_depth.data(),
                   ct.disp_depth.data());
    if (s < steps) v.depth = between;
    tr.ov_out_dmt[c] += outlet_outflow(v.mass, v.conc, v.held_conc, outlet, outlet_volume / steps);
    missing += ov_constit_flux(v);
  }
  v.dt = dt;
  v.depth = depth;
  v.first_depth = nullptr;
  v.disp_depth = nullptr;
  return missing;
}

// The work values back to the cells; a cell that ran dry hands its mass to the soil (`soil`) or
// the land. Returns what went to each.
applied_terms hand_back_work_values(model_state& ms, int c, const ov_constit_view& v,
                                    const constituent_cells& w, bool soil) {
  transport_state& tr = ms.transport;
  const int n = v.cell_count;
  const double* depth = v.depth;
  double* mass = w.mass;
  double* conc = w.conc;
  const double* wm = w.wm;
  const double* wc = w.wc;
  const bool lakes_here = w.lakes_here;
  double* soil_infil = soil ? row(tr.contam.soil_infil_mass, c) : nullptr;
  double* land = row(tr.ov_land_mass, c);
  return block_ordered_sum<book_block_cells, applied_terms>(
      n, applied_terms{},
      [&](int first, int last) {
        applied_terms part{};
        double unused = 0.0;
        for (int cell = first; cell <= last; ++cell) {
          double m = wm[cell];
          double cw = wc[cell];
          if (v.held_conc != nullptr && v.held_conc[cell] >= 0.0) {
            // What the lake's cell gathered (net) is the lake's: handed over below.
            mass[cell] = conc[cell] = 0.0;
            continue;
          }
          // Without lakes the passes worked on the cells' values themselves: only a cell
          // whose values change here is written back.
          bool changed = lakes_here;
          if (m < 0.0) {
            m = cw = 0.0;
            changed = true;
          }
          // Only a dry cell that holds mass hands it over: the wet cells, nearly all of
          // them, pass without the call.
          if (depth[cell] < tiny && m >= tiny &&
              dry_cell_handoff(depth[cell], m, cw, soil, soil ? soil_infil[cell] : unused,
                               land[cell], part.infil, part.to_land))
            changed = true;
          if (changed) {
            mass[cell] = m;
            conc[cell] = cw;
          }
        }
        return part;
      },
      [](applied_terms& t, const applied_terms& p) {
        t.infil += p.infil;
        t.to_land += p.to_land;
      });
}

// The lakes' cells alone, in cell order (those lending a concentration): what they gathered
// (net) goes to their lakes.
void hand_lakes_their_cells(model_state& ms, int c, const double* held, const double* wm) {
  chan_contam_tables& cc = ms.transport.chan_contam;
  double to_chan_lakes = 0.0;
  for (int cell = 1; cell <= ms.cell_count; ++cell) {
    if (held[cell] == -1.0) continue;
    double* into = lake_pending(ms, c, cell);
    *into += wm[cell];
    if (contam_lake_of_cell(ms, cell) != 0) to_chan_lakes += wm[cell];
  }
  if (cc.lakes >= 1) cc.ov_to_lakes[c] += to_chan_lakes / 1000.0;
}

}  // namespace

void overland_contam_mass_update(model_state& ms) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  if (!tr.ov_con_trans) return;
  process_clock& tc = tr.ov_con_clock;
  if (!due(tc.next, ms)) return;
  // The step spans the time since the last transport step, as the overland water step's spans
  // the time since its last: the same difference of Julian days, to the last bit, so that the
  // faces' mean discharges times dt are the very volumes the water moved. (The due time differs
  // from the clock's by up to the tolerance, and a difference of Julian days near 2.45e6 is
  // rounded to some 5e-5 s: over the due time, the mass would move some parts in 1e6 more or
  // less than its water.)
  const double dt = (ms.current_time - tc.last) * seconds_per_day;
  const int n = ms.cell_count;
  const bool soil = tr.soil_con_trans != 0;
  overland_state& ov = ms.overland;
  const double* depth = ov.ov_depth.data();
  // The water of the step: the cells' depths and links, and the faces' discharges. The explicit
  // scheme's faces carry their mean discharge of the step, so that each face moves the mass of
  // the water it moved; its discharges are those of its last sub-step.
  const bool means = ov.explicit_mean_ready != 0;
  ov_constit_view water;
  water.cell_count = n;
  water.dt = dt;
  water.area = ms.gridsize * ms.gridsize;
  water.abovecon = ov.abovecon.data();
  water.belowcon = ov.belowcon.data();
  water.leftcon = ov.leftcon.data();
  water.rightcon = ov.rightcon.data();
  water.depth = depth;
  water.flux_x = means ? ov.ovx_mean_flux_x.data() : ov.ov_flux_x.data();
  water.flux_y = means ? ov.ovx_mean_flux_y.data() : ov.ov_flux_y.data();
  // Without the channel network the outlet cell's water leaves the plane.
  const int outlet = ms.channel.chan_explic == 0 && ms.outlet_cell >= 1 && ms.outlet_cell <= n
                         ? ms.outlet_cell
                         : 0;
  const double outlet_volume = outlet != 0 ? ct.ov_outlet_step_volume : 0.0;
  ct.ov_outlet_step_volume = 0.0;
  const int substeps = transport_substeps(ms, water, outlet, outlet_volume);
  if (substeps == 0) return;

  for (int c = 1; c <= tr.num_contaminants && dt > 0.0; ++c) {
    if (tr.constituent_type[c] == 3) continue;
    olake_spill(ms, c);
    constituent_cells w;
    w.mass = row(tr.ov_contam_mass, c);
    w.conc = row(tr.ov_contam_conc, c);
    // With lakes the passes work on copies, since the lakes' cells hand over what the passes
    // left them after their own values are cleared; without, on the cells' values themselves.
    w.lakes_here = tr.chan_contam.lakes >= 1 || tr.olake_contam.lakes >= 1;
    w.wm = w.lakes_here ? ct.work_mass.data() : w.mass;
    w.wc = w.lakes_here ? ct.work_conc.data() : w.conc;
    w.ws = ct.work_source.data();
    double* wm = w.wm;
    double* ws = w.ws;

    // 1. The work copies and each cell's net source from the processes' accumulators. Without
    // lakes each cell takes its net source into its mass on the way (see below); with them, the
    // lakes' cells first take what their water brought, and the other cells their sources after.
    ov_source_view sc = sources_of(ms, c, dt, ws, w.lakes_here);
    if (!w.lakes_here) sc.applied_mass = wm;
    const ov_source_applied applied = block_ordered_sum<book_block_cells, ov_source_applied>(
        n, ov_source_applied{},
        [&](int first, int last) { return ov_sources_wide(sc, first, last); },
        [](ov_source_applied& t, const ov_source_applied& p) {
          t.precip += p.precip;
          t.uptake += p.uptake;
          t.decay += p.decay;
          t.infil += p.infil;
        });
    tr.ov_precip_dmt[c] += applied.precip;
    tr.ov_uptake_dmt[c] += applied.uptake;
    tr.ov_decay_dmt[c] += applied.decay;
    tr.ov_infil_dmt[c] += applied.infil;

    // 2. Advection and dispersion.
    ov_constit_view v = water;
    v.disp = row(ct.ov_disp_coef, c);
    // (The cells hold their whole net source before the passes, which then take none.)
    v.source = nullptr;
    v.mass = wm;
    v.conc = w.wc;
    // The ADE schemes moved the water in their order of directions: the mass moves in it too.
    const bool water_order = ov.ade_pass_order != 0;
    v.sweep = water_order ? ov.ade_pass_order : tr.ov_contam_sweep_parity;
    ov_constit_run_tables(ct, v);
    const bool lakes = tr.chan_contam.lakes >= 1 || tr.olake_contam.lakes >= 1;
    // Each cell takes its whole net source before the passes, so that the mass the passes move
    // is what its water keeps after the step's infiltration, exchange and decay. Half a loss
    // still held between the passes would show the cell's water a concentration of mass that
    // water no longer carries: a cell infiltrating much of its water in a step (or a film wetting
    // up from dry, all of whose rain infiltrates) would pass that on to its neighbours. The
    // concentration stays the one the processes left: the water leaving by infiltration carries
    // the concentration it had.
    if (lakes) {
      v.held_conc = lend_lake_concentrations(ms, c, dt, w);
#pragma omp parallel for schedule(static) num_threads(stream_team_size(n))
      for (int cell = 1; cell <= n; ++cell) {
        // (A lake's cell has no source of its own here: the lake took it.)
        if (ws[cell] == 0.0) continue;
        wm[cell] += ws[cell] * dt;
        ws[cell] = 0.0;
      }
    }
    const double missing =
        carry_in_substeps(ms, c, v, substeps, outlet, outlet_volume, water_order);
    if (ms.step_cut_short != 0) return;
    tr.event_ov_neg_mass[c] += missing / 1000.0;
    ct.neg_mass_total[c] += missing / 1000.0;

    // 3. The work values back; a cell that ran dry hands its mass to the soil or the land.
    const applied_terms handed = hand_back_work_values(ms, c, v, w, soil);
    tr.ov_infil_dmt[c] += handed.infil;
    ct.ov_land_dmt[c] += handed.to_land;
    if (lakes) hand_lakes_their_cells(ms, c, v.held_conc, wm);
    olake_update(ms, c, dt);
    // The overland lakes' water and their suspended sediment share the lakes' constituent.
    sed_contam_partition_olakes(ms, c);

    book_overland_step_terms(tr, ct, c, ms.channel.chan_explic == 0);
  }

  olake_spill_done(ms);
  // With SEDIMENT_CONTAM the moved water and the moved sediment share each cell's mass again.
  sed_contam_partition(ms);
  tc.last = ms.current_time;
  tc.next = ms.current_time + tc.interval_days;
  // A long-term run's overland schedule that jumped a dry spell takes the constituents with it:
  // they start again with the surface at the next event.
  const process_clock& ovc = ms.ov_clock;
  if (ov.dry_skip_pending && ovc.next > tc.next + ms.time_tolerance) {
    tc.next = ovc.next;
    tc.last = ovc.last;
  }
  tr.ov_contam_sweep_parity = tr.ov_contam_sweep_parity == 1 ? 2 : 1;
  double* prev = ct.ov_depth_prev.data();
#pragma omp parallel for schedule(static) num_threads(stream_team_size(n))
  for (int cell = 1; cell <= n; ++cell) prev[cell] = depth[cell];
}
