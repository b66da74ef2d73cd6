// Set-up of the Richards soil columns (richards_setup.cpp).
#pragma once

struct model_state;

// Builds the Richards soil columns from the node arrays once the soil table is read.
void richards_init_soil_columns(model_state& ms);
