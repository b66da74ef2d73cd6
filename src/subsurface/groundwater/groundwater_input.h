// Groundwater inputs: the start-up readers of read_maps for the starting water table and aquifer
// bottom, the groundwater boundary map, the wells and static fluxes, and the aquifer's
// conductivity and porosity. Each leaves a failure in run_error (fatal, reported already).
#pragma once

struct model_state;

// WATER_TABLE: the initial groundwater head into elevgw and the aquifer bottom into bottom_elev
// (the Richards columns without groundwater take a thin aquifer 0.1 m below the table). Called
// by the soil inputs (read_soil_maps) and by read_aquifer_start_maps.
void read_water_table_maps(model_state& ms);

// Start-up readers called by the input-reading driver, in its order.
// The aquifer's per-cell arrays (after the soil's): boundary, head, bottom, properties and
// fluxes, as far as the run's aquifer, soils, stream beds and constituents use them; a failed
// allocation stops the run.
void groundwater_cells_setup(model_state& ms);
void read_aquifer_start_maps(model_state& ms);  // water table and bottom without infiltration
// Groundwater boundary, wells, aquifer conductivity and porosity, then the groundwater set-up.
void read_groundwater(model_state& ms);
