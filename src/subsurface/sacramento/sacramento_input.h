// The reader of the Sacramento parameter file and the card keywords it knows.
#pragma once

#include <string>

struct file_handle;
struct model_state;

// SACRAMENTO: sizes the basin's per-cell arrays, opens the parameter file the project names and
// reads it (read_sacramento_input); nothing without the Sacramento model. A file that cannot be
// opened stops the run. Called by the input-reading driver at start-up.
void read_sacramento(model_state& ms);

// Reads the Sacramento parameter file (open for reading) into the basin's parameters and
// starting stores; with the topographic-index option (TOPO_INDEX) also computes the index of
// every cell of index_map from the elevations. On a bad file prints its message and sets code
// 4000 (defined in sacramento_input.cpp).
void read_sacramento_input(model_state& ms, file_handle& params, int topo_option);

// The code of the line's first token, without regard to case: 0 the header keyword, 1 to 11
// the capacities and rates (uztwm ... pfree), 12 to 16 the starting fractions (uztwc ...
// lzfpc), 17 num_basins, 18 basin, 19 saved, 20 anything else or an empty line. The token is
// removed from the line.
int sacramento_card_code(std::string& line);
