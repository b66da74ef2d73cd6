// Surface inputs and hotstarts: the set-up of the overland per-cell arrays and the start-up
// readers of read_maps for the wetlands, overland boundaries, interception, retention and
// roughness, and the snow and overland hotstarts with the initial head.
#pragma once

struct model_state;

// Start-up readers called by the input-reading driver, in its order.
// The overland per-cell arrays of the run (depths, rain, connectivity, point-source rates, area
// reduction, interception, overland lake masks), each at most once; the first failure stops the
// run. Called first, before the soil's arrays (soil_cells_setup).
void overland_cells_setup(model_state& ms);
void read_wetland_mask(model_state& ms);       // wetland table and map
void read_overland_boundary(model_state& ms);  // OV_BOUNDARY
void read_interception_maps(model_state& ms);  // interception storage and coefficient
void read_retention_map(model_state& ms);      // retention depth
void read_roughness_map(model_state& ms);      // Manning roughness
void read_hotstart_maps(model_state& ms);      // snow, overland hotstart, initial head
