// The saturated groundwater's set-up and solve (groundwater_step.cpp); groundwater_step
// (subsurface_steps.h) runs the solve at every groundwater interval.
#pragma once

struct model_state;

// Groundwater set-up at start-up, once the groundwater maps are read: the work of the solve
// and the lines of the grid; false (after its message) when they cannot be made or the
// groundwater inputs do not cover the cells.
bool groundwater_setup(model_state& ms);
// Advances the heads over one groundwater interval of dt seconds: takes the step's sources,
// then Picard passes over the line solver until the heads change by at most 0.001 m between
// passes. Returns the volume the sources put into the aquifer (m3); fixed heads add what they
// gave the aquifer to gw_flux.
double gw_solve(model_state& ms, double dt);
