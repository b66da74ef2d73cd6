// The pipe network's services to the rest of the channel room: its solve arrays and starting
// state at start-up, and the delivery of the water it passed to its channel outlets.
#pragma once

struct model_state;

// The pipe network's solve arrays and starting state, after the network is read and tied to
// the grid (called by init_tile_pipe_grid).
void superlink_setup(model_state& ms);

// Puts the water the pipe network passed to its channel outlets since the last call into the
// lateral inflow of their channel nodes over the channel step of dt seconds; returns its
// volume (m3). Called by the channel routing step before it routes.
double superlink_deliver_to_channel(model_state& ms, double dt);
