// The nutrient sub-model's parts of the constituent steps, called by the constituent set-up and
// the overland and soil constituent steps of the transport room.
#pragma once

struct model_state;

// The nutrient species join the constituent list as numbers first..first + 8 (and, with soil
// transport, the soil pools are allocated); called by contam_alloc.
void nsm_join_constituents(model_state& ms, int first);
// The species' initial stream values (ST_INIT_<species>), set after the channel constituents'
// own start.
void nsm_assign_stream_constituents(model_state& ms);
// The nutrient exchange of the top soil layer's pools with the overland water of every cell over
// dt seconds; called by the overland constituent processes at their kinetics interval.
void nsm_overland_step(model_state& ms, double dt);
// The nutrient soil step: the pools take what the water infiltrated and give what the water took
// up; called by the soil constituent step.
void nsm_soil_step(model_state& ms);
