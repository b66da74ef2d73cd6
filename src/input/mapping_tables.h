// Mapping-table file: the file of parameter tables keyed by small integer ids, with the index
// maps that give every cell its id. Finds tables by keyword, reads their count and column-header
// lines, ties TIME_SERIES_INDEX ids to named series, and prints the check report with which
// read_run_parameters records at start-up the tables the file holds.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "input/input_steps.h"

struct file_handle;

// Reads the TIME_SERIES_INDEX table of the mapping-table file `file_name` into the index table
// of `store` (ts_index_add), each row's series looked up by name with ts_find; sets the store's
// index_loaded first. A row whose series is not found is kept with a null series and only
// reported. Returns 1 when done (also without such a table), 0 after a reported fault: the file
// cannot be opened (err_mapping_table_not_open) or a row is missing, has no id or names no series
// (own message, code 4000). Faults are reported at once through error_report.
int map_table_link_series(series_store& store, const char* file_name);

// Number of value columns of a row of table `id` (1..32); 0 for any other id.
int map_table_value_count(int id);

// Id of the keyword that begins `line` (each keyword compared over its own length, in a fixed
// order that lets GROUNDWATER_BOUNDARY win over GROUNDWATER); 0 when none. ROUGHNESS is not
// among its keywords: see map_line_id.
int map_table_id(const char* line);

// Writes the keyword of `id` into buffer (size bytes, cut safely); an id without a keyword
// leaves the buffer unchanged.
void map_table_name(int id, char* buffer, std::size_t size);

// Count lines: each reads one line and returns its number when the line is a NUM_IDS,
// NUM_SED or NUM_CONTAM line respectively ("%s %d"), else 0; the line is consumed either way.
// A negative count prints a line naming the file and gives 0; a value that is no count ("nan",
// "inf") prints a line naming the file, the line and the value, leaves code 4000 for the driver
// and gives -1.
int map_table_read_num_ids(file_handle& h);
int map_table_read_num_sed(file_handle& h);
int map_table_read_count(file_handle& h);

// Writes the index-map file name of the Richards table of `form` (1 Brooks-Corey: table 7,
// 2 Havercamp: table 6) into buffer. Returns 1 when written; 0, with the buffer unchanged, for
// another form, a file that does not open or a missing table. A name that does not fit in
// `size` is reported (own message naming the file and the table, code 4000) and gives 0.
int find_richards_map(const char* file_name, int form, char* buffer, std::size_t size);

// The start-up check of the mapping-table file: prints the report, one line per table, and sets
// table_present[0..29] in the report's order. A file that cannot be opened is reported at once
// as err_mapping_table_not_open and leaves the flags as they are.
void check_map_tables(const char* file_name, int (&table_present)[map_checked_tables]);
// Checks one table (found, with an index map that opens; for 9 and 11 a positive count) and
// prints its report line: two blanks, the display name padded with dots to 35 characters, and
// "Y" or "N".
void map_table_present(int& flag, int id, const char* file_name, const char* display_name);

// After the n rows of a table (the first on line `first_row_line`), whether the count of its
// NUM_IDS line (line `count_line`) covers them: lines that read as rows of the table right after
// them would be passed over, their ids and values lost. True when none follows (the handle is
// left where it was); false after a reported fault (code 4000) naming the file, the count line,
// the count and the rows that follow. A stream that cannot be read again is not looked ahead in.
bool map_table_count_covers_rows(file_handle& h, const char* file_name, const char* table, int n,
                                 long count_line, long first_row_line);

// Reports the table `table_id` of the mapping-table file `file_name` missing or without rows
// (err_mapping_table_empty, at once), then a line saying what the file lacks: any line (it is
// empty), its first line, the table, the table's index map, or the table's rows.
void report_missing_map_table(const char* file_name, int table_id);

// When the mapping-table file `file_name` does not open, is empty (blank lines at most) or does
// not begin with its first line, prints a line saying so (console and summary) and returns true;
// false, printing nothing, for a file that begins as one.
