// Face formulas of the explicit overland scheme on scalars alone: the water-surface slope of a
// face, the depth power of Manning's formula and the unit-width discharges of plain and wetland
// faces. The explicit routing (explicit_overland.cpp) and its two lake variants call them.
#pragma once

#include "overland/overland_state.h"

// Water-surface slope of a face from the owning cell (depth h_i) to its neighbour (depth h_k):
// s0 - (h_k - h_i) / dx; 0 when the water surface across the face is exactly level.
double ov_friction_slope(double s0, double h_i, double h_k, double dx);

// The depth power of Manning's formula for a cell: (h - r)^(5/3), 0 when h is not above r.
double ov_flow_power(double h, double r);

// Unit-width discharge (m2/s, positive towards the neighbour) across a plain face: 0 when the
// owning cell is below its retention depth r_i; otherwise the face law's slope term of S
// (ov_slope_term: Manning's sign(S) sqrt|S|, linear below the threshold slope) / n_i H^(5/3)
// with H the upwind cell's depth above its own retention depth (0 when not positive).
double ov_face_discharge(double s0, double h_i, double h_k, double r_i, double r_k, double n_i,
                         double dx);

// Flow of a wetland cell whose water stands h2 above its vegetated layer (m2/s): seepage through
// the layer plus Manning's law above it, blended with a linear law below the transition depth.
double ov_wetland_above_layer(double S, double h2, const wetland_record& w);

// Unit-width discharge across the face of a wetland cell i (record w) to neighbour k, from the
// friction slope S: through the vegetated layer when the water stands within it, by a blend of
// a linear and Manning law above it between two wetland cells, or by Manning's law with the
// receiving cell's roughness towards or from a cell that is no wetland.
double ov_wetland_face_discharge(double S, double h_i, double h_k, double r_k,
                                 const wetland_record& w, bool k_is_wetland, double n_i,
                                 double n_k);
