// The cell kernels of one directional pass of the overland constituent transport, on the
// arrays of ov_constit_view over a range of cells lo..hi: the face fluxes of the pass from a set
// of concentrations, the corrector's faces from the predictor's, and the cells' masses and
// concentrations after the pass from a set of fluxes.
// Each comes as an 8-wide vector kernel (Highway, the best instruction set the processor runs)
// and as a scalar one with the same arithmetic in the same order, so every instruction set, the
// scalar kernel and any sharing of the cells among threads give the same bits. The transport
// passes call the vector kernels; the scalar ones are their reference. Two vector kernels fuse
// stages for grids numbered in rows (the predictor's update with the corrector's faces, and a
// whole pass along a row's runs); their reference is the scalar kernels of those stages one after
// the other. The bound of the transport's sub-steps (the largest share of its water a cell passes
// on in a step) comes as a vector kernel and a scalar one too.
#pragma once

#include <climits>

#include "transport/contaminants/contam_kernels.h"

// An offset of ov_pass_arrays that says each cell's neighbour is looked up in its array.
inline constexpr int ov_link_looked_up = INT_MIN;

// The neighbours and the discharges of one directional pass: the upstream neighbour (above or
// left, 0 for none), the downstream one (below or right) and each cell's discharge towards its
// downstream neighbour (m3/s). Over a run of cells whose neighbours all lie at one distance
// (ov_link_runs), the vector kernels take the run's offsets instead: the upstream and the
// downstream neighbour of every cell i of the range they are given are i + up_at and
// i + down_at, none where an offset is 0; the scalar kernels always look them up.
struct ov_pass_arrays {
  const int* up = nullptr;
  const int* down = nullptr;
  const double* q = nullptr;
  int up_at = ov_link_looked_up;
  int down_at = ov_link_looked_up;
  // For the pass along a row's runs: the cells without an upstream neighbour in order, from the
  // first at or after the range's first to one past its last (ov_link_runs::starts), or null to
  // look each cell's neighbour up.
  const int* starts = nullptr;
};

// Flux (g/s) into each cell i of lo..hi across its face with its upstream neighbour j: the
// dispersion min(h_i D_i, h_j D_j) (c_j - c_i) when both cells hold water (above 1e-16 m), plus
// the advection q_j times the upwind concentration; 0 without a neighbour. Without `mean_with`
// the flux goes to face[i]; with it, face[i] = 0.5 (mean_with[i] + flux), where `face` may be
// `mean_with` itself.
void ov_pass_faces_scalar(const ov_constit_view& v, const ov_pass_arrays& p, const double* c,
                          const double* mean_with, double* face, int lo, int hi);
void ov_pass_faces_wide(const ov_constit_view& v, const ov_pass_arrays& p, const double* c,
                        const double* mean_with, double* face, int lo, int hi);

// Each cell i of lo..hi after the pass: m = v.mass[i] + dt (face[i] - face[down] + source[i] / 2)
// (no outflow without a downstream neighbour; no source term when v.source is null) into mass[i],
// and its concentration into conc[i]: the held concentration of a cell under a lake, else m over
// its water, 0 for a dry cell (below 1e-16 m) or a negative mass. `mass` may be v.mass itself, or
// null for the predictor, which needs only the concentrations. Returns whether any cell's m came
// out negative, so that a caller emptying such cells looks at the range only when there is one.
bool ov_pass_update_scalar(const ov_constit_view& v, const ov_pass_arrays& p, const double* face,
                           double* mass, double* conc, int lo, int hi);
bool ov_pass_update_wide(const ov_constit_view& v, const ov_pass_arrays& p, const double* face,
                         double* mass, double* conc, int lo, int hi);

// The predictor's update and the corrector's faces of cells lo..hi fused, chunk by chunk: the
// cells' predicted concentrations from the predictor's faces in v.face (ov_pass_update without
// mass) go over v.conc, then the corrector's faces from them are meaned into v.face over the
// predictor's (ov_pass_faces with mean_with = v.face). Every cell's upstream neighbour must be
// numbered below it, and have its predicted concentration in v.conc already when it lies before
// lo; the downstream neighbours' faces must still be the predictor's. The same bits as the two
// kernels one after the other over the range.
void ov_pass_predict_correct_wide(const ov_constit_view& v, const ov_pass_arrays& p, int lo,
                                  int hi);

// A whole directional pass along runs of consecutive cells, as the horizontal pass of a grid
// numbered row by row: every cell's upstream neighbour is the cell before it or none, its
// downstream one the cell after it or none, both ways. Over cells lo..hi, where lo starts a run
// (no upstream neighbour) and hi ends one: the predictor's faces, the predicted concentrations,
// the corrector's mean faces and the update, chunk after chunk, the neighbours' values taken from
// the chunk beside in registers; v.mass and v.conc in place, nothing else written. A cell left
// negative keeps its negative mass (its concentration 0, or the held one) for the caller to empty,
// and the result says whether there is one. The same bits as the four stages of the pass.
bool ov_row_pass_wide(const ov_constit_view& v, const ov_pass_arrays& p, int lo, int hi);

// Water no deeper than this (m) is a film on a cell running dry or wetting up: the little mass it
// holds bounds no one's concentration, and its flows are the scheme's round-off.
inline constexpr double ov_film_depth = 1e-4;

// What the share of its water a cell passes on needs besides the water's view: the depths at the
// start of the step (m), each cell's largest dispersion coefficient of the constituents carried
// (m2/s; null when no constituent disperses), and the outlet cell (0 for none) with the water
// leaving the plane through it (m3/s).
struct ov_share_cells {
  const double* prev = nullptr;
  const double* most = nullptr;
  int outlet = 0;
  double outlet_rate = 0.0;
};

// What wet cell i passes on over the transport step of v.dt seconds, as a share of the water it
// holds (the more of its depths at the step's two ends: a cell filling up takes in the water it
// passes on, and one running dry lets out the water it held): the water leaving it across its
// faces (v's discharges of the step), the water leaving through the outlet and what a dispersion
// coefficient of d m2/s exchanges across its faces at that depth. The passes keep every cell's
// concentration between its own and its neighbours' while no cell passes on more than its water
// in a sub-step. A cell dry at either end of the step (below 1e-16 m), or holding a film, gives
// 0. (Without branches: a face without a neighbour adds 0, as does the outflow of no face; the
// sum only grows from +0, so adding 0 changes no bit, and the vector kernel adds the terms in
// this order too.)
inline double ov_cell_share(const ov_constit_view& v, const ov_share_cells& s, int i, double d) {
  const double ha = s.prev[i], hb = v.depth[i];
  const double held = ha > hb ? ha : hb;
  const bool wet = ha >= 1e-16 && hb >= 1e-16 && held >= ov_film_depth;
  const int r = v.rightcon[i], l = v.leftcon[i], b = v.belowcon[i], a = v.abovecon[i];
  const double right = v.flux_x[i], left = v.flux_x[l], below = v.flux_y[i], above = v.flux_y[a];
  double out = 0.0;
  out += r != 0 && right > 0.0 ? right : 0.0;
  out -= l != 0 && left < 0.0 ? left : 0.0;
  out += b != 0 && below > 0.0 ? below : 0.0;
  out -= a != 0 && above < 0.0 ? above : 0.0;
  out += i == s.outlet ? s.outlet_rate : 0.0;
  const int faces = (r != 0) + (l != 0) + (b != 0) + (a != 0);
  out += faces * held * d;
  return wet ? v.dt * out / (held * v.area) : 0.0;
}

// The largest share (ov_cell_share, with the cell's s.most, or 0 without them) of cells lo..hi,
// 0 when none is above 0; a share that is not a number is passed over. The vector kernel reads
// the neighbours' discharges at their offset where a chunk's follow one another, else gathers
// them; its result is the scalar kernel's bits on every instruction set.
double ov_largest_share_scalar(const ov_constit_view& v, const ov_share_cells& s, int lo, int hi);
double ov_largest_share_wide(const ov_constit_view& v, const ov_share_cells& s, int lo, int hi);
