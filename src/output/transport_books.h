// Whether the run's transport books close: the dissolved constituents' (soil, overland, channel,
// lake and global books), the overland and channel sediment's and the nutrients' balance errors
// against the limit the water's books have. Called by the end-of-run summary after it has
// written them.
#pragma once

struct model_state;

// Largest balance error (percent, either sign) a transport book of a run may show.
inline constexpr double max_transport_error_percent = 1.0;

// Each book whose error is beyond max_transport_error_percent (or not a number) is named in a
// warning on the console, and the run's error state is left with error_balance set, so the
// program ends with the status of a run whose books do not close.
void report_unclosed_transport_books(const model_state& ms);
