// Option checks: tests the chosen options of a project against each other before any file is
// opened, with a coded message for every conflict.
#pragma once

struct model_state;

void check_project_options(model_state& ms);

// Stops the run at the first card that asks for what the other cards do not give it (a card
// whose process is off) or for an input this version does not read (overland point sources,
// size classes carried as overland constituents): prints one message naming the card and sets
// code 4000. Called by the run driver right after check_project_options. A given INITIAL_DEPTH,
// whose map is never read, gets one console line naming the cards that set starting depths.
void check_inputs_supported(model_state& ms);
