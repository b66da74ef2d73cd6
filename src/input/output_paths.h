// Outputs that would destroy inputs: read_run_parameters compares, before any output is opened,
// the file of every output card with the project file, with the file of every input card and
// with the files of the other outputs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/input_steps.h"
#include "input/project_cards.h"

// True when no output card names the project file, an input card's file (those read with the
// project file included) or another output's file, compared as files (two spellings of one file are
// one). Otherwise prints a message that names both cards and their names, leaves code 4000 for the
// driver and returns false: nothing has been opened to write yet. Under MAP_TYPE 0 the map cards
// name the folders of their frames: an input whose name ends in a frame file of a card
// (<word>.<frame>.asc) is compared with that frame in the card's folder; FLOOD_GRID still names
// one grid file.
// The files the run names itself (the numbered mask, the wall-time log, ...) are outputs like the
// cards' ones when the run writes them, named in a message as the program's own output; so are
// the XY point series and, with `nsm`, the nutrient species' <base>.mass and <base>.conc. The
// index maps the mapping tables list are inputs.
// In a calibration trial, `driver` adds the files of the driver around it (its inputs and
// outputs, named as the driver names them); a refusal that involves one of them sets its
// `clashed`.
bool outputs_spare_inputs(const project_cards& cards, const grid_time_params& grid,
                          const uniform_rain_params& rain, const char* project_path,
                          const nsm_model* nsm = nullptr, driver_file_list* driver = nullptr);

// Silently: true when the file the run names itself `name` is not the project file or an input
// of the cards. For the wall-time log, appended after the run's state is gone, also after a run
// that the check above stopped.
// With `driver`, the inputs of the calibration driver around the run count as inputs too.
bool own_output_spares_inputs(const char* name, const project_cards& cards,
                              const grid_time_params& grid, const uniform_rain_params& rain,
                              const char* project_path, const nsm_model* nsm = nullptr,
                              const driver_file_list* driver = nullptr);

// The names of the files the run names itself that the check compares (whatever the run's cards).
std::vector<std::string> own_output_files();

// Whether the run reads or writes the file the card `keyword` (lower case) names: 'w' for an
// output (the cards the check above takes for outputs, the map cards, the channel hotstart written
// and the grids handed to VOLP), 'r' for every other card that keeps a file name, 0 for a card
// that names no file of the run. Each file card's row of the card reference says the same.
char card_file_mode(std::string_view keyword);
