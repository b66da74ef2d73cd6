// The pipe network on the grid: the limits of the network the tile-drain grid takes and the
// part of init_tile_pipe_grid (channel_steps.h) that ties the read network to the cells.
#pragma once

struct model_state;

// Largest pipe network the tile-drain grid takes: superjunctions, nodes of one superlink and
// superlinks (each limit itself is accepted).
inline constexpr int max_superjunctions = 1000;
inline constexpr int max_superlink_nodes = 1000;
inline constexpr int max_superlinks = 1000;

// The part of init_tile_pipe_grid that follows read_superlink_file: rejects a network above the
// limits (too many superjunctions, nodes of one superlink or superlinks, checked in that order
// and left for the driver with the fatal flag), allocates the tile exchange
// arrays ("superlink_tile_flow", "Q_tile_grid", "vol_tile_grid", "tilerecharge_to_gw",
// "flow_to_superlink", "superlink_junc_gnum", "superlink_node_gnum") and gives every
// superjunction and pipe node the cell above it through index_map (0 off the watershed). A
// grate inlet (inlet type 1 to 10) placed off the grid stops the run with a message of its own
// and code 4000.
void map_tile_pipe_grid(model_state& ms);
