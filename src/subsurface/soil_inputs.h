// Soil and infiltration inputs: the start-up readers of read_maps that allocate the soil's
// per-cell arrays and fill the infiltration, evapotranspiration and Richards soil-table inputs,
// each from its grid map or its mapping table. The groundwater inputs (water table, boundary,
// wells, aquifer) are read in subsurface/groundwater/, the Sacramento parameters in
// subsurface/sacramento/, the overland arrays are set up by the overland room.
#pragma once

struct model_state;

// The readers that read_maps calls (soil_cells_setup, read_soil_maps) are declared at the end.
// read_soil_maps calls the three below and the water table (read_water_table_maps) in this
// order after its Green and Ampt maps; each returns at once when its option is off and leaves a
// failure in run_error (fatal, reported already).

// AREA_REDUCTION: the map named by the card (mode 3), else the AREA_REDUCTION table; every value
// v (0..1) becomes the infiltrating fraction 1 - v.
void read_area_reduction_map(model_state& ms);
// Long-term evapotranspiration maps (albedo; with Penman-Monteith also vegetation height,
// transmission coefficient, canopy resistance, wilting point) and the initial soil moisture.
void read_et_param_maps(model_state& ms);
// The initial soil moisture (MOISTURE map or table) into theta_init, when it is held.
void read_initial_moisture(model_state& ms);
// Richards infiltration: the soil table, the node arrays and the soil columns.
void read_soil_table(model_state& ms);

// Start-up readers called by the input-reading driver, in its order.
void soil_cells_setup(model_state& ms);  // the soil's per-cell arrays (after the overland's)
void read_soil_maps(model_state& ms);    // infiltration, ET and water-table inputs
