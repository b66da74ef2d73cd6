// Wells of the groundwater model: the active wells of the run (subsurface_state::active_wells),
// each placed at a cell, with its pumping mode, rate and time series; their placement from the
// well map at start-up and their pumping per cell at every groundwater solve.
#pragma once

#include <vector>

#include "input/series_state.h"
#include "subsurface/subsurface_state.h"

// Pumping of every well of `wells` as a rate per area of its cell (m/s, positive out of the
// aquifer) into flux[cell]: a constant-rate well gives rate / dx^2, a scheduled well the value
// of its series (in `series`) at time t (Julian day) / dx^2. Cells without a well keep what flux
// held; where wells share a cell, the one placed first sets its flux. A scheduled well whose
// series index has no series gives 0 and stops the run with its message.
void well_fluxes(const std::vector<well_record>& wells, const series_store& series,
                 raw_array1d<double>& flux, double t, double dx);
