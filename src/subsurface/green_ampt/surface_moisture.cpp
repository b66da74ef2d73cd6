// The surface soil moisture of the soils that keep no moisture profile of their own, which the
// soil-moisture location series and the soil-moisture hotstart write: the single-layer Green and
// Ampt soil keeps the moisture it started with, the layered soil of an event the water of its
// layer 1 over that layer's depth, and a run without infiltration the moisture of its MOISTURE
// map (0 without one). Called at the end of the soil set-up and of every infiltration step.
#include <algorithm>

#include "framework/model_state.h"
#include "subsurface/green_ampt/infiltration.h"
#include "subsurface/subsurface_steps.h"

void update_surface_moisture(model_state& ms) {
  subsurface_state& ss = ms.subsurface;
  const int n = ms.cell_count;
  // The redistribution soil keeps its own; Richards columns and the soil account of a long-term
  // layered soil are written from their own nodes and zones.
  if (ss.inf_redist || ss.inf_richards || !holds(ss.surf_moist, n)) return;
  if (ss.inf_layered_soil) {
    if (ms.long_term || !holds(ss.soiltype, n)) return;
    for (int c = 1; c <= n; ++c) {
      const int id = ss.soiltype[c];
      const double depth = id >= 0 && id < max_soil_types ? ss.soil_types[id].layer_depth[0] : 0.0;
      ss.surf_moist[c] = depth > 0.0 ? layered_soil_water_of(ms, c).upper_cm / depth : 0.0;
    }
    return;
  }
  const bool kept = holds(ss.theta_init, n);
  for (int c = 1; c <= n; ++c) ss.surf_moist[c] = kept ? ss.theta_init[c] : 0.0;
}
