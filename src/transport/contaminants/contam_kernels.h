// Kernels of the dissolved-constituent steps, on plain arrays and scalars: the pro-rating of a
// process's gathered mass to the transport step, the dissolved fraction of a soil layer, the
// net source of a cell built from the process accumulators, the two directional passes of the
// overland advection and dispersion (predictor and corrector), and the hand-off of the mass of
// a cell that has run dry. Called by the soil and overland constituent steps.
#pragma once

#include <cmath>
#include <vector>

#include "framework/core/ring_array.h"
#include "transport/contaminants/link_reach_state.h"

// m x dt / elapsed when the transport step dt is shorter than the process's elapsed time by
// more than half a second, else m whole.
inline double prorate_to_step(double dt, double elapsed, double m) {
  return dt < elapsed - 0.5 ? m * dt / elapsed : m;
}

// Share of a soil layer's constituent in its pore water under linear partitioning: water
// content theta, partition coefficient kd (L/kg), particle density 2650 kg/m3; 0 for a dry
// layer without sorption.
double soil_dissolved_fraction(double theta, double kd);

// Mass (g) of a soil layer's constituent that first-order decay takes over dt s: only the
// dissolved share `frac_dissolved` of the layer's `mass` decays, at `decay` 1/s, by the exact
// factor 1 - exp(-decay dt) (a step may span a dry spell the infiltration schedule jumped, over
// which a rate times the time would take too much), never more than the layer holds; 0 for a
// layer holding nothing. The one formula of the single-layer soil and of the carrier layers.
double soil_dissolved_decay(double mass, double frac_dissolved, double decay, double dt);

// One process term of a cell's net source: `acc` (g) gathered over `elapsed` seconds is
// pro-rated to the step dt and added to the cell mass m with the sign given (+1 source, -1
// loss). Should m fall below 0, only what takes it to 0 is applied and the accumulator is
// emptied; otherwise the accumulator keeps the unapplied rest. Terms of at most 1e-16 g are
// skipped. Returns the amount applied, in the accumulator's sense.
// (Inline: the transport step applies three terms to every cell.)
inline double apply_cell_term(double& m, double& acc, double dt, double elapsed, double sign) {
  if (std::fabs(acc) <= 1e-16) return 0.0;
  const double share = prorate_to_step(dt, elapsed, acc);
  const double change = sign * share;
  if (m + change < 0.0) {
    const double taken = -m;
    m = 0.0;
    acc = 0.0;
    return sign * taken;
  }
  m += change;
  acc -= share;
  return share;
}

// The arrays of the overland advection-dispersion passes, all per cell 1..cell_count.
struct ov_constit_view {
  int cell_count = 0;
  double dt = 0.0;    // s
  double area = 0.0;  // m2: gridsize squared
  const int* abovecon = nullptr;
  const int* belowcon = nullptr;
  const int* leftcon = nullptr;
  const int* rightcon = nullptr;
  // m: overland depth at the end of the second pass (the step's, or its sub-step's).
  const double* depth = nullptr;
  // m: the depth at the end of the first pass, or null for `depth`. Each pass's concentrations
  // are its masses over the water it ends with, the water its own faces have moved, so that a
  // constituent at one concentration keeps it through both passes.
  const double* first_depth = nullptr;
  // m: the depth the dispersion of each cell works over, or null for the pass's. The least of a
  // cell's depths over the step: a cell that holds no water at some point of it (wetting up from
  // dry, or running dry) exchanges nothing by dispersion, whose mass would move without water.
  const double* disp_depth = nullptr;
  const double* flux_x = nullptr;  // m3/s across the right face, positive to the right
  const double* flux_y = nullptr;  // m3/s across the lower face, positive downwards
  const double* disp = nullptr;    // m2/s: dispersion coefficient
  const double* source = nullptr;  // g/s: net source rate, or null for none
  double* mass = nullptr;          // g, in/out
  // g/m3, in/out; within a pass it holds the predicted concentrations between the predictor
  // and the update.
  double* conc = nullptr;
  // Work array: g/s into the cell from its upstream neighbour of the pass, the predictor's flux,
  // then its mean with the corrector's.
  double* face = nullptr;
  // Whether the face array's zones (ov_face_ring_zones) repeat a ring of memory as planned here,
  // or null when it is plain memory.
  const ov_face_ring* face_ring = nullptr;
  int sweep = 1;  // 1: the vertical pass first, 2: the horizontal pass first
  // How far the cells' neighbours lie from them in the numbering (ov_constit_reach), or null to
  // have the passes find it. A caller moving several constituents over the same cells finds it
  // once.
  const ov_link_reaches* reach = nullptr;
  // The runs of the vertical pass's cells and of the horizontal pass's (ov_constit_runs), or
  // null to look every neighbour up.
  const ov_link_runs* vertical_runs = nullptr;
  const ov_link_runs* horizontal_runs = nullptr;
  // The sweep's work arrays, kept by the caller for the run, or null for arrays of the call's
  // own.
  ov_sweep_work* work = nullptr;
  // Per cell, or null: a value of 0 or more holds the cell's concentration at it through both
  // passes (a cell under a lake, which lends the lake's concentration to the water leaving it);
  // such a cell's mass then gathers what its faces moved, negative when more left than came,
  // and is never emptied.
  const double* held_conc = nullptr;
};

// Moves the constituent over the step: a vertical pass (neighbours above and below) and a
// horizontal pass (left and right), in the order of v.sweep, each a predictor of the face
// fluxes from the starting concentrations and a corrector from the predicted ones, every cell
// updated with the mean flux of each of its two faces and half the net source. A cell whose
// mass comes out negative ends the pass empty. Returns the mass (g) that both passes had to
// add back to the cells they left negative, so that the books can hold it. Each cell gathers
// the changes of its own faces, so the result is the same on any number of threads.
double ov_constit_flux(const ov_constit_view& v);

// How far the cells' neighbours (above, below, left and right) lie from them in the cells'
// numbering, behind and ahead of each cell.
ov_link_reaches ov_constit_reach(const ov_constit_view& v);

// The runs of cells 1..cell_count whose neighbours in the arrays up and down lie at one offset
// each (ov_link_runs), found once per run.
ov_link_runs ov_constit_runs(const int* up, const int* down, int cell_count);

// The face ring that serves the passes over cell_count cells with these reaches, in either
// order, on the team the run's parallel loops give them; and the zones of a face array of
// cell_count cells that repeat it (none when the runs are too short to hold one).
ov_face_ring ov_constit_face_ring(int cell_count, const ov_link_reaches& reach);
std::vector<ring_zone> ov_face_ring_zones(int cell_count, const ov_face_ring& ring);

// The mass of a cell that has run dry during the transport step (depth below 1e-16 m, mass at
// least 1e-16 g) leaves the water: with soil transport it goes to the soil column's
// infiltration (`soil_infil`) and the step's infiltration term, without it to the land store
// `land` and the step's land term. The cell's mass and concentration become 0. Returns true
// when the cell handed its mass over.
bool dry_cell_handoff(double depth, double& mass, double& conc, bool soil_transport,
                      double& soil_infil, double& land, double& infil_term, double& land_term);

// The carrier layers of a layered soil cell: three when the mixing layer (mixing_cm) is above
// 1e-16 and thinner than the soil type's layer 1 (h1_cm), which it then splits into the mixing
// layer and the rest, else two (the soil's layers 1 and 2). Thicknesses in m and porosities of
// the solids' share, per carrier 1..layers.
struct carrier_column {
  int layers = 2;
  double thickness[4] = {};
  double porosity[4] = {};
};
carrier_column layered_carrier_column(double mixing_cm, double h1_cm, double h2_cm, double phi1,
                                      double phi2);

// One constituent in one cell's carrier layers over a soil step, all arrays per layer
// 1..layers: the dissolved part of each layer decays (constituents of the table only), the
// water draining across the bottom of each layer carries the layer's pore water down
// (`drained`[l], m of water over the step; at most the mass the layer holds), layer 1 takes
// what infiltrated and gives what the overland water took up, and what leaves the bottom of the
// column seeps to the groundwater. Held at fixed concentrations (`fixed`) the layers keep their
// masses and only what moved is returned.
struct soil_column_view {
  int layers = 0;
  double area = 0.0;  // m2: gridsize squared
  double dt = 0.0;    // s
  bool sorbs = true;  // a constituent of the table: partitions and decays
  bool fixed = false;
  double kd = 0.0;      // L/kg
  double decay = 0.0;   // 1/s
  double infil = 0.0;   // g into layer 1
  double uptake = 0.0;  // g out of layer 1 into the overland water
  const double* thickness = nullptr;
  const double* porosity = nullptr;
  const double* theta = nullptr;
  const double* drained = nullptr;
  double* mass = nullptr;            // g, in/out
  double* conc = nullptr;            // g/kg of solids x 1000, out
  double* frac_dissolved = nullptr;  // out
};
struct soil_column_moved {
  double decayed = 0.0;    // g
  double seep_down = 0.0;  // g left the bottom of the column
};
soil_column_moved soil_column_step(const soil_column_view& v);
