// Named time series: tables of (Julian time, value) rows that drive boundary conditions and
// sources, read from series files into the run's series store at start-up and looked up by
// name, by mapping-table index and by time at every step of the time loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "input/input_steps.h"

struct file_handle;
struct input_range;
class loop_fault;

// A new empty series (no rows, empty name), appended at the end of the run's series.
time_series* ts_create(series_store& store);
// A new index row for `index` and `series` (null allowed); lookups by index find it before the
// rows of the same index added earlier.
ts_index_entry* ts_index_add(series_store& store, int index, time_series* series);

// Keyword at the start of a series-file line: 3 END_TS, 2 ABSOLUTE, 1 RELATIVE, 0 TORVA_TS,
// 4 anything else.
int ts_keyword(const char* line);

// Reads the next block of an open series file into `store`. Returns 1 when a block was read,
// 0 at the end of the file or when the block is malformed; a malformed block has printed a
// message naming the file and the series and set run_error's code to 4000. A row whose date
// fields lie outside calendar_date_limits (ABSOLUTE) or date_offset_limits (RELATIVE) is
// malformed, and so is one whose value lies outside series_value_range or, RELATIVE, whose time
// lies outside relative_time_range.
int ts_read_block(series_store& store, file_handle& h);
// Reads every block of the series file `name` (TIME_SERIES_FILE card). A file that does not
// open is reported and the run goes on.
void read_time_series_file(series_store& store, const char* name);
// Reads a table of `n` series columns from an open file, up to a line beginning with END_TS or
// the end of the file: each row holds year, month, day, hour, minute and n values. Creates n
// series named "<base>_0000" onwards (the base cut to 100 characters) and returns them in
// column order, or none when n is 0 or less. A row whose date does not scan gets the time -1.0; a
// row whose date is no calendar date (calendar_date_limits) or with a missing or unreadable value
// prints a message naming the file and sets code 4000.
std::vector<time_series*> ts_read_columns(series_store& store, file_handle& h, int n,
                                          const char* base_name);

// Shared by the readers of series files (time series and elevation series).
// Outcome of reading one block of a series file.
enum class series_block { done, end_of_file, malformed };
// True for a line of blanks and tabs only.
bool series_blank_line(const std::string& line);
// True when `value`, of row `row` of the series `name` (`kind`: "time series" or "elevation
// series") on line `line` of `file`, lies in `range`; otherwise prints a message naming the file,
// the line, the series, the quantity and the value, sets code 4000 and gives false.
bool series_row_within(const input_range& range, double value, const char* file, long line,
                       const char* kind, int row, const char* name);
// Reads every block of the series file `name` with `read_block`. When the file does not open,
// prints `missing_format` with the name; after the last block prints `count_format` with the
// number of blocks and the name, unless a malformed block stopped the reading (it has printed
// its own message and set the run's error code). Returns the number of blocks read, or -1 when
// the file does not open.
int read_series_file(const char* name, const std::function<series_block(file_handle&)>& read_block,
                     const char* missing_format, const char* count_format);

// Faults of the series lookups. Outside a parallel loop (`fault` null) a fatal fault prints its
// message, sets run_error's code 4000 and reports it; a report-only fault prints its message.
// Inside a loop (`fault` given) the fault is recorded in `fault` under the loop index
// `loop_index` instead, with its message, for the step to raise after the loop; a report-only
// fault there ranks behind every fatal one, so it never hides a fault that stops the run.
void series_lookup_fault(loop_fault* fault, long loop_index, bool fatal, const char* message);

// Adds `start_time` to every row time of every RELATIVE series, turning them into Julian times.
// Called once by the run driver at start-up.
void ts_shift_relative(series_store& store, double start_time);
