// Explicit overland routing: over one overland step, water crosses every open cell face at the
// unit-width discharge of Manning's formula with the water-surface slope, in sub-steps that
// are cut to a third (and the whole step redone) when a face moves too much water. The
// overland flow step calls ov_route_explicit; the face formulas (explicit_faces.h) work on
// scalars alone, the cell kernels (explicit_overland_kernels.h) on raw arrays and the face
// stencil, and the sub-step control (explicit_step_control.h) is shared with the lake variants.
#pragma once

#include "overland/overland_state.h"

struct model_state;

// Routes the overland water of one overland step of dt seconds by the explicit scheme and
// returns the volume drained at the outlet (m3) when there is no channel routing, else 0.
// Leaves the face discharges of the last sub-step in ov_flux_x and ov_flux_y (m3/s).
double ov_route_explicit(model_state& ms, double dt_seconds);
