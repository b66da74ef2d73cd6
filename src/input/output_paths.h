// Outputs that would destroy inputs: read_run_parameters compares, before any output is opened,
// the file of every output card with the project file, with the file of every input card and
// with the files of the other outputs.
#pragma once

#include <string>

#include "input/project_cards.h"

// True when no output card names the project file, an input card's file (those read with the
// project file included) or another output's file, compared as files (two spellings of one file are
// one). Otherwise prints a message that names both cards and their names, leaves code 4000 for the
// driver and returns false: nothing has been opened to write yet. Under MAP_TYPE 0 the map cards
// name the folders of their frames: an input whose name ends in a frame file of a card
// (<word>.<frame>.asc) is compared with that frame in the card's folder; FLOOD_GRID still names
// one grid file.
bool outputs_spare_inputs(const project_cards& cards, const grid_time_params& grid,
                          const uniform_rain_params& rain, const char* project_path);

// For an output whose name the run derives after the cards are read (a constituent's datasets,
// named after its output name in the contaminant table): true when `name` is not the project
// file, an input card's file or an output card's file. Otherwise prints the message naming
// `card`, `name` and the other card, and returns false; the caller stops the run.
bool derived_output_spares_inputs(const char* card, const std::string& name,
                                  const project_cards& cards, const grid_time_params& grid,
                                  const uniform_rain_params& rain, const char* project_path);
