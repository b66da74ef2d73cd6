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

// The first line of a summary text that holds a value that is not a number or is infinite (a
// token "nan", "inf", with or without a sign, in any case, "-nan(...)" included), counting from 1;
// 0 when every value is finite.
long first_line_not_finite(const char* text);

// A summary whose books or outputs hold a value that is not finite cannot be trusted, whatever
// its balance lines say: the line is named in a warning on the console and the run's error state
// is left with error_balance set. Reads the summary file at `path` (nothing when it cannot be
// read) from the line "Running...." on: the start-up lines before it echo the user's cards.
void report_summary_not_finite(const char* path);
