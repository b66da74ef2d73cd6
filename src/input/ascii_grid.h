// ASCII grid map reader: every grid input of a run (watershed mask, elevation, soil and
// groundwater parameters, hotstart and index maps) is read through read_ascii_map at start-up,
// called by the mask and elevation readers and by every other grid-input reader of read_maps.
#pragma once

#include <cstdio>

#include "framework/core/raw_arrays.h"
#include "input/input_steps.h"

struct file_handle;
struct model_state;

// True when the header's edges are finite, north above south and east above west; otherwise
// false after a message naming the map and its edges, reported at once.
bool map_header_is_sound(const char* map_name, const grid_header& header);

// True when the header repeats the watershed mask's: its rows and columns, and every edge within
// map_edge_tolerance(mask); otherwise false after a message naming the map, the first edge (or
// size) that differs and both values, reported at once.
bool map_header_repeats_mask(const char* map_name, const grid_header& header,
                             const grid_header& mask);

// A map's data ended in `row` after `found` of its rows x cols values: prints "Unexpected end of
// file in file: <map>" and a line naming the row and the values found and needed; reported at
// once.
void report_map_data_short(const char* map_name, int row, long found, int rows, int cols);

// A map holds more values than its header's rows x cols, the surplus starting in data row `row`:
// a message naming the map and the row, reported at once.
void report_map_data_surplus(const char* map_name, int row, int rows, int cols);

// Scans the keyword and the count of a map header's line 5 (rows) or 6 (columns) from `fp`. The
// count is judged whole as written ("%d" would wrap a count beyond an int to another number):
// 2 with the count in `count`; EOF or 0 when the line is not there or holds no two words, as
// fscanf gives them, or no number where the count should be; header_line_refused after a message
// naming the map, the line and the count as written, reported at once.
// `lines`, when given, is increased by the line ends the scan passes.
int scan_header_count(FILE* fp, const char* map_name, int line, int& count, long* lines = nullptr);

// What scan_header_count and scan_header_value give for a line they refused after its message
// (apart from EOF, which an end of the file gives).
constexpr int header_line_refused = -2;

// The room for a header line's keyword: the longest keyword a header scan takes, 15 characters,
// and its terminator.
constexpr int header_word_size = 16;

// Scans the keyword and the value of a map header's line `line` (1 to 4: the north, south, east
// and west edges) from `fp`, the keyword at most `word_width` characters wide. The value is read
// by the one decimal reader of the inputs: hexadecimal ("0x10"), "inf", "nan" and a number with
// text after it ("12abc") are refused. 2 with the value in `value`; EOF or 0 when the line is
// not there or holds no two words, as fscanf gives them, or no number where the value should
// be; header_line_refused after a message naming the map, the line and the value as written,
// reported at once.
// `lines`, when given, is increased by the line ends the scan passes.
int scan_header_value(FILE* fp, const char* map_name, int line, int word_width, double& value,
                      long* lines = nullptr);

// How far (m) a map's edge may lie from the mask's: a tenth of the mask's cell, at least 0.01 m
// (the rounding of the map writers' two decimals).
double map_edge_tolerance(const grid_header& mask);
