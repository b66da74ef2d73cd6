// The soil moisture hotstart (READ_SM_HOTSTART): one water content per cell that starts every
// soil scheme of the run.
#pragma once

struct model_state;

// Start-up, by the input-reading driver: reads the hotstart map into the soil's starting water
// contents (the Richards and layered-soil top nodes, the Green and Ampt initial moisture and the
// redistribution fronts). A value that is not a water content between 0 and 1, or a soil column
// scheme not set up, stops the run with its message.
void read_soil_moisture_hotstart(model_state& ms);
