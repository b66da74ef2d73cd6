// Wells of the groundwater model: the active wells of the run (groundwater_state::active_wells),
// each placed at a cell, with its pumping mode, rate and time series; their placement from the
// well map at start-up and their pumping per cell at every groundwater solve.
#pragma once

#include <vector>

#include "input/series_state.h"
#include "subsurface/groundwater/groundwater_state.h"

struct model_state;

// Pumping of every well of `wells` as a rate per area of its cell (m/s, positive out of the
// aquifer) into flux[cell]: a constant-rate well gives rate / dx^2, a scheduled well the value
// of its series (in `series`) at time t (Julian day) / dx^2. Cells without a well keep what flux
// held; where wells share a cell, the one placed first sets its flux. A scheduled well whose
// series index has no series gives 0 and stops the run with its message.
void well_fluxes(const std::vector<well_record>& wells, const series_store& series,
                 raw_array1d<double>& flux, double t, double dx);

// Places the wells of the well table: every grid position (row 1..rows, column 1..cols) whose id
// in well_ids is not 0 becomes an active well at the cell index_map[row][col] with the first
// well of that id in table_wells (the last row of that id), appended to ms.subsurface's active
// wells. The well map's and the mapping table's file names go into the message of an id the
// table lacks.
void wells_from_index_map(model_state& ms, const raw_array2d<int>& well_ids,
                          const std::vector<well_record>& table_wells, const char* map_file,
                          const char* table_file);
