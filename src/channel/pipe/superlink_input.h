// Readers of the pipe network: the superlink network file (superjunctions, superlinks, their
// nodes and pipes), the grid-pipe file that lays tile drains into grid cells, the division of
// the pipes into computational segments, and the ties of the network's outlets to
// channel nodes. Called at start-up by the tile-pipe grid set-up and by the input driver.
#pragma once

#include <string>
#include <vector>

struct file_handle;
struct model_state;

// Reads the superlink pipe network from the open network file and, when it is open, the
// grid-pipe file, into the pipe-network counts and arrays of the channel record (counts zeroed
// first). Returns 0 when read, 9 when the network is too large, -1 after a pipe error, -9 when
// the grid-pipe file lacks its PIPECELLS card; each fault has printed its own message. Leaky
// pipes without a grid-pipe file raise err_file_not_open. Called by init_tile_pipe_grid.
// "Too large" is a count of superjunctions, superlinks or pipes in a superlink above
// `dimension_limit`: a run's network file keeps the bound of 2000, a benchmark of the solve on
// larger generated networks passes its own.
int read_superlink_file(model_state& ms, file_handle& network_file, file_handle& grid_pipe_file,
                        int dimension_limit = 2000);

// The card of a grid-pipe line: 0 PIPECELLS, 1 CELLIJ, 2 NUMPIPES, 3 SPIPE, 4 anything else or
// an empty line (the word compared without regard to case). Leading blanks, tabs and newlines
// and the word are removed from the line, so the numbers that follow are left.
int grid_pipe_card_code(std::string& line);

// The computational segments of one pipe of `length` metres, in order from its upstream
// end: symmetric about the middle and growing from both ends in stages of 10, 20, 50 and 100 m
// (a pipe of 10 m or less is one segment). The lengths add up to the pipe's.
std::vector<double> pipe_segment_lengths(double length);
