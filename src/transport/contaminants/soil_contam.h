// Services of the soil constituent step that the nutrient soil layers share.
#pragma once

struct model_state;

// Fills THETA, the water content of every cell's carrier layers, from the layered soil's water;
// called by the soil constituent step and the nutrient layers' moisture.
void fill_layered_theta(model_state& ms);
