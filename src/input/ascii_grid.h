// ASCII grid map reader: every grid input of a run (watershed mask, elevation, soil and
// groundwater parameters, hotstart and index maps) is read through read_ascii_map at start-up,
// called by the mask and elevation readers and by every other grid-input reader of read_maps.
#pragma once

#include "framework/core/raw_arrays.h"
#include "input/input_steps.h"

struct file_handle;
struct model_state;
