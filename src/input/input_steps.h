// Services of the project input that the other subsystems call while they read their own input
// files and during the time loop; each is defined in the input file named in its group.
// Input's own headers include this one and add what only the input readers share.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/core/raw_arrays.h"
#include "input/input_state.h"
#include "input/project_cards_state.h"
#include "input/replacement_state.h"
#include "input/series_state.h"
#include "input/xy_boundary_state.h"

struct file_handle;
struct model_state;
class loop_fault;

// ---- Grid maps (ascii_grid.cpp) ----

// Storage modes of read_ascii_map.
inline constexpr int map_store_cell_double = 1;  // one double per watershed cell, one line per row
inline constexpr int map_store_grid_int = 2;     // one int per grid position, free-form
inline constexpr int map_store_cell_double_2 = 3;  // as mode 1, into the second double destination
inline constexpr int map_store_cell_category = 4;  // one category id per watershed cell, counted

// Category ids that mode 4 counts: 0 to max_map_category.
inline constexpr int max_map_category = 10000;

// Reads one ASCII grid map from the open `file`: six header lines (a word and the north, south,
// east and west edges, the rows and the columns) into the out-parameters, then the values.
// The header's rows and cols must equal expected_rows and expected_cols. Mode 2 stores every
// position's int into index_grid[row][col]; modes 1, 3 and 4 store the value of the k-th
// watershed position (index_grid non-zero, row by row) into element k of `first`, `second` or
// `categories`. Destinations the mode does not use may be null.
//
// The edges must be finite with north above south and east above west; with `mask` given (every
// grid input but the mask itself passes the run's mask_header) and read, the header must also
// repeat the mask's: the same rows and columns and each edge within a tenth of the mask's cell.
// The data must hold exactly rows x cols values: a row of more values, or a value after the
// last row, is refused naming the data row where the surplus starts.
//
// Every fault (unreadable or unsound header, wrong or non-positive size, a header that differs
// from the mask's, a value that is not a number, a short row, an early end of the file, surplus
// data, a category outside 0..10000, a destination too small) prints its message naming the map,
// sets error code 4000 and is reported at once through error_report, which sets the fatal flag:
// the caller tests run_error.error_fatal afterwards. Values stored before the fault stay stored.
// The file is left open.
void read_ascii_map(file_handle& file, const char* map_name, int mode, double& north, double& south,
                    double& east, double& west, int& rows, int& cols, raw_array2d<int>& index_grid,
                    raw_array1d<double>* first, raw_array1d<double>* second,
                    raw_array1d<int>* categories, int expected_rows, int expected_cols,
                    const grid_header* mask = nullptr);

// A reading line of a grid input ("reading ... from file: %s\n"): written into the run's summary
// file when it is open, and to the console unless SUPER_QUIET is set or the process rank is not 0.
void input_reading_line(model_state& ms, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// True when console lines of the start-up readers are printed: SUPER_QUIET not set and the
// process rank 0.
bool input_console_on(const model_state& ms);

// A per-cell double array of at least cell_count + 1 zeroed elements; one already that large
// (allocated by the per-cell set-up) is kept with its values. False after the allocation
// message and a code 4000 report.
bool ensure_cell_doubles(raw_array1d<double>& array, int cell_count, const char* name);

// Reads one double per watershed cell from the open map `h` into dest and closes the map.
// False when the map reader stopped the run.
bool read_cell_map(model_state& ms, file_handle& h, const char* name, raw_array1d<double>& dest);

// ---- The mapping-table file (mapping_tables.cpp) ----

// map_table_code: ids of the parameter tables of the mapping-table file.
inline constexpr int map_table_roughness = 1;
inline constexpr int map_table_interception = 2;
inline constexpr int map_table_retention = 3;
inline constexpr int map_table_green_ampt = 4;
inline constexpr int map_table_green_ampt_moisture = 5;
inline constexpr int map_table_richards_havercamp = 6;
inline constexpr int map_table_richards_brooks = 7;
inline constexpr int map_table_evapotranspiration = 8;
inline constexpr int map_table_sediments = 9;
inline constexpr int map_table_soil_erosion = 10;
inline constexpr int map_table_contaminants = 11;
inline constexpr int map_table_wetlands = 12;
inline constexpr int map_table_material_index = 13;
inline constexpr int map_table_overland_boundary = 14;
inline constexpr int map_table_time_series_index = 15;
inline constexpr int map_table_wells = 16;
inline constexpr int map_table_groundwater = 17;
inline constexpr int map_table_groundwater_boundary = 18;
inline constexpr int map_table_area_reduction = 19;
inline constexpr int map_table_nsm_n = 20;
inline constexpr int map_table_nsm_p = 21;
inline constexpr int map_table_nsm_c = 22;
inline constexpr int map_table_nsm_oth = 23;
inline constexpr int map_table_dispersion = 24;
inline constexpr int map_table_nsm_soil_c = 25;
inline constexpr int map_table_nsm_soil_n = 26;
inline constexpr int map_table_nsm_soil_p = 27;
inline constexpr int map_table_nsm_gw_n = 28;
inline constexpr int map_table_nsm_gw_p = 29;
inline constexpr int map_table_nsm_gw_oth = 30;
inline constexpr int map_table_nsm_soil_km = 31;
inline constexpr int map_table_nsm_soil_koc = 32;
inline constexpr int map_table_last = 32;  // highest parameter-table id

// Keywords of the file's structural lines (0: the line begins with no keyword).
inline constexpr int map_key_num_ids = 137;
inline constexpr int map_key_index_map = 138;
inline constexpr int map_key_num_contam = 139;
inline constexpr int map_key_num_sed = 140;
inline constexpr int map_key_multi_layer_soil = 201;  // the layered-soil table, found like a table
inline constexpr int map_key_precip_conc = 50000;
inline constexpr int map_key_partition = 60000;

// Number of tables of the check report: the size of input_state::table_present.
inline constexpr int map_checked_tables = 30;

// The first characters of every mapping-table file.
inline constexpr const char* map_table_magic = "TORVA_INDEX_MAP_TABLES";

// The id of a line as every reader takes it: 1 when the line begins with "ROUGHNESS", else
// map_table_id.
int map_line_id(const char* line);

// One index-map line: the map's name (the rest of the line after the file token, byte for
// byte) and its file name. Names are held whole, however long.
struct index_map_entry {
  std::string map_name;
  std::string file_name;
};

// The index-map lines of a file in file order; lookups go from the last line to the first.
using index_map_list = std::vector<index_map_entry>;

// The entry of the last index-map line whose map name equals `map_name` byte for byte, or null.
const index_map_entry* index_map_lookup(const index_map_list& maps, const std::string& map_name);

// The search that every table reader starts with, from the file's start: checks the first line,
// collects the index-map lines that follow it directly into `maps`, then reads up to the first
// header line of table `id` (1..32 or 201). Returns 1 when the header was found: the handle is
// just after it and `header_map_name` holds the header's text from its second word on. Returns
// 0 (nothing printed) for another first line, a file that ends first, a closed handle or an id
// that is no table.
int map_table_locate(file_handle& h, int id, index_map_list& maps, std::string& header_map_name);

// map_table_locate followed by the lookup of the header's map name among the index-map lines.
// Returns 1 when the table was found: for tables other than 11 and 15 `index_file` receives the
// file name of the index map (empty otherwise). A header whose map name matches no index-map
// line gives 0. The handle is left just after the header line.
int map_table_find(file_handle& h, int id, std::string& index_file);

// When the mapping-table file `file_name` does not open, is empty (blank lines at most) or does
// not begin with its first line, prints a line saying so (console and summary) and returns true;
// false, printing nothing, for a file that begins as one.
bool explain_mapping_table_file(const char* file_name);

// Consumes the column-header line of a table: the first line that begins with no keyword,
// passing over the keyword lines before it. Returns 1 when the file ended first, else 0.
int map_table_skip(file_handle& h);

// Moves the first double-quoted string of `line`, both quotes included, into `out` (a string
// without its closing quote runs to the end of the line) and cuts `line` down to its text from
// its third double quote on (empty when there is none). A line without a quote gives an empty
// line and an `out` of one double quote.
void quote_extract(std::string& line, std::string& out);

// Removes every double-quote character in place.
void quote_strip(std::string& text);

void quote_strip(char* text);

// 1 when the file (read from its start) holds a SEDIMENTS header, which is found without a map
// name lookup; the handle is left after it. 0 otherwise.
int map_table_find_sed(file_handle& h);

// The keyword of `id` (1..32, 137..140, 201, 50000, 60000), or null for an id without one.
const char* map_table_keyword(int id);

// ---- Parameter tables and index maps (parameter_tables.cpp) ----

// Per-cell destinations of value columns 1..7 of a table; a null entry leaves its column out.
using table_columns = std::array<raw_array1d<double>*, 7>;

// A check of one row of a table before its values reach the cells: the mapping-table file's
// name, the table's keyword, the row's id, its values[1..k] and the destinations the caller
// gave (a column without one is not used by the run). False after it has reported the fault.
using table_row_check = bool (*)(const char* file_name, const char* keyword, int id,
                                 const double* values, int k, const table_columns& used);

// Reads table `table_id` (1..32) of the run's mapping-table file (input_state::names
// .mapping_table) and its index map, and writes value column c of each watershed cell's id into
// *outputs[c - 1] (element = cell number) for every column the table has and the caller gives.
// With precip_count >= 1 and precip_values given, a PRECIP_CONC line after the count line is
// read into precip_values[1..precip_count] (left alone when the table has none).
// The index map's header goes to map_north..map_cols of the model state. Every watershed cell
// must carry an id of 1 or more; an id up to the table's largest that has no row of its own gives
// its cells 0.0 in every column.
// Returns 1 when the table and its index map were read; a fault in the index map's contents
// (the index-map codes: an early end, an id beyond the table, rows or columns wrong; an
// unreadable header, an id that is no number or is negative) has been
// reported and still gives 1, with the values read so far assigned. Returns 0 after any other
// reported fault: err_mapping_table_not_open, err_index_map_not_open, err_mapping_table_empty
// (table missing or empty), or code 4000 after a message of its own (rows missing, without an id or
// with an id below 1; a value of a row or of the PRECIP_CONC line that is not a number; a watershed
// cell of id 0; a destination too small; a row the file ends inside, cut off). A row or
// PRECIP_CONC line whose values end early gives 0.0 for the values it lacks and reading goes on
// (said in a warning for the nutrient tables, ids 20 and up). Every fault is reported through
// error_report at once: callers test run_error.error_fatal. With `check` given, every row is shown
// to it before any value reaches a cell; a false answer (after the check has reported the row's
// fault) gives 0.
int read_map_table(model_state& ms, int table_id, const table_columns& outputs,
                   int precip_count = 0, double* precip_values = nullptr,
                   table_row_check check = nullptr);

// Every watershed cell carries an id of 1 or more in `grid`, the ids by row and column of the
// index map of table `table_id` (keyword `table`) of the mapping-table file `file_name`. A cell
// of id 0 or less stops the run naming the index map, the cell's row and column, its id, the
// table and the file; false then. A table whose id 0 means none passes every cell.
bool cells_name_table_rows(const model_state& ms, const raw_array2d<int>& grid,
                           const char* index_file, int table_id, const char* table,
                           const char* file_name);

// Reads the n rows of a table with table_read_rows (stream_tables.h, which also holds the
// table_read_row and table_store_row that the table readers share) into ids[1..n] ("Table IDs")
// and data[1..n][1..k] ("Table Data"), allocated once every row is read. Every row must be there
// with an id of 1 or more in its first six characters; values missing at the end of a row are
// 0.0, a value that is not a number is a fault. `largest_id` receives the largest row id. A
// fault prints a message naming `file_name`, `table_label` and the row, is reported as code 4000
// and gives 0; else 1. A file that ends inside a row before its k-th value is such a fault (the
// table was cut off). With warn_short_rows, short rows read whole are said in one warning
// naming the first of them and how many there are. With warn_extra_words (a table read with every
// column it has), words after a row's k values are passed over as a note, said in one warning
// naming the line of the first such row, its words and how many rows hold some.
// A row whose values begin before column 87 (table_misplaced_value) is such a fault, naming the
// line and the column. So is a count below the rows that follow the last row read (see
// map_table_count_covers_rows); `count_line` is the line of the table's NUM_IDS line.
int map_table_read_rows(file_handle& h, const char* file_name, const char* table_label, int n,
                        int k, raw_array1d<int>& ids, raw_array2d<double>& data, int& largest_id,
                        bool warn_short_rows = false, long count_line = 0,
                        bool warn_extra_words = false);

// Allocates values_by_id[0..largest_id] ("Values by ID"), zeroed. False after the allocation
// message and a code 4000 report.
bool alloc_values_by_id(raw_array1d<double>& values_by_id, int largest_id);

// Reads the open index map `index_file` (named `index_file_name`): its six-line header into
// map_north..map_cols of the model state, checked against the project's rows and columns
// (err_map_rows_and_cols_wrong, err_map_rows_wrong, err_map_cols_wrong), then one id per grid
// position into index_grid, which is allocated here to the project's rows and columns ("Index File
// Data") and zeroed. Ids at watershed cells must lie in 0..largest_id (above:
// err_index_id_beyond_table with the row and column; negative: own message); ids elsewhere are read
// and ignored. Prints "In map %s category %d has %d values\n" for every id 1..largest_id that
// watershed cells carry, to the console and the summary file. An early end of the map is
// err_unexpected_end_of_file. Returns 1 when read whole; 0 after a fault, reported at once (the ids
// read so far stay in the grid). With keep_outside the ids outside the watershed are checked and
// kept like the others (a map whose every non-zero id must lie in the watershed, the well map).
int map_read_category_values(model_state& ms, file_handle& index_file, const char* index_file_name,
                             raw_array2d<int>& index_grid, int largest_id,
                             bool keep_outside = false);

// Writes, for every watershed cell (index_map non-zero) whose grid id lies in 1..the highest
// index of values_by_id, that id's value into out[cell number]; other elements keep what they
// held. `out_highest` is the highest index of out. A cell number beyond it is reported (own
// message, code 4000) before anything is written, and gives 0; else 1.
int map_gather_values(double* out, int out_highest, const raw_array1d<double>& values_by_id,
                      const raw_array2d<int>& index_grid, const raw_array2d<int>& index_map,
                      int rows, int cols);
int map_gather_values(raw_array1d<double>& out, const raw_array1d<double>& values_by_id,
                      const raw_array2d<int>& index_grid, const raw_array2d<int>& index_map,
                      int rows, int cols);

// ---- Tables read by id (id_tables.cpp) ----

// A table read by id: its rows and its index map.
struct id_table {
  int n = 0;                 // rows 1..n
  int largest_id = 0;        // largest row id
  raw_array1d<int> ids;      // per row: id
  raw_array2d<double> data;  // [row][value column]
  raw_array2d<int> grid;     // [row][col]: id of each watershed cell, 0 elsewhere
  std::string index_file;    // the index map's file name
  long count_line = 0;       // line of the table's NUM_IDS line in the mapping-table file
};

// Reads one count line of `key` ("%s %d") of table `table` of the mapping-table file
// `file_name`. Returns the count; 0 when the line is no such line or holds no number (the line
// is consumed either way); -1 after a reported fault: a negative count.
int read_table_count(file_handle& h, int key, const char* file_name, const char* table);

// Finds table `table_id` and its count (err_mapping_table_empty when missing or empty). True when
// found with a positive count; false after a reported fault.
bool find_id_table(file_handle& h, const char* file_name, int table_id, id_table& t);

// Opens the mapping-table file `file_name` into `h` for table `table_id`, its rows naming time
// series: links the time-series index first (once per run), then opens the file
// (err_mapping_table_not_open) and finds the table and its count (find_id_table). True when
// found; false after a reported fault.
bool open_id_table(model_state& ms, file_handle& h, const char* file_name, int table_id,
                   id_table& t);

// After the count line: passes the column-header line, reads the n rows of k values and the
// index map, whose watershed cells must each name a row unless the table's id 0 means none
// (map_id_zero_means_none in parameter_tables.h). True when read; false after a reported fault.
bool read_id_table_rows(model_state& ms, file_handle& h, const char* file_name, int table_id, int k,
                        id_table& t);

// ---- Stream mapping tables (stream_tables.cpp) ----

// Kind of a stream table (the keyword that opens it) and of the other keyword lines of the file.
enum stream_table_code : int {
  stream_table_none = 0,        // a line that opens no table
  stream_table_roughness = 1,   // ROUGHNESS: 1 value per row
  stream_table_nsm_n = 2,       // NSM_N: 4 values per row
  stream_table_nsm_p = 3,       // NSM_P: 3 values per row
  stream_table_nsm_c = 4,       // NSM_C: 2 values per row
  stream_table_nsm_oth = 5,     // NSM_OTH: 3 values per row
  stream_table_dispersion = 6,  // DISPERSION: 1 value per row
  stream_table_num_ids = 37,    // NUM_IDS: the row count of a table
  stream_table_index_map = 38,  // ST_INDEX_MAP: an index map's file and name
};

// Position of a table kind's flag in input_state::stream_table_present (roughness, nitrogen,
// phosphorus, other, carbon, dispersion), or -1 for a kind that has none.
int stream_table_flag_index(int kind);

// Values by id of one column: sets values_by_id[1..largest_id] to 0.0, then stores
// data[r][column] of rows r = 1..n under ids[r] (a later row with the same id wins). Rows whose
// id lies outside 1..largest_id, or outside values_by_id, are passed over: the readers refuse
// them before. Table data holds row r's values in columns 1..k.
void table_store_row(const raw_array2d<double>& data, int n, int column,
                     const raw_array1d<int>& ids, int largest_id,
                     raw_array1d<double>& values_by_id);

// Reads a stream index map for a network of `link_count` links with at most `max_nodes` nodes
// (nodes_per_link[1..link_count]). Mode 0 writes each link's table id into index_table
// [node][link] (at least max_nodes x link_count) for every node of the link; mode 2 writes each
// link's value into output[link][node] (at least link_count x max_nodes). Returns 0, or one of
// the stream_map_ results above; only stream_map_bad_arguments prints a message.
int read_stream_index_map(const char* file_name, int link_count, int max_nodes,
                          const raw_array1d<int>& nodes_per_link, raw_array2d<int>* index_table,
                          raw_array2d<double>* output, int mode);

// Reports a failed read_stream_index_map of `file_name`: results -1 to -4 with
// err_stream_map_not_open, err_stream_map_header_wrong, err_stream_map_size_mismatch and
// err_stream_map_data_short (the file named), -5 with code 4000; reported at once, so the run
// stops.
void report_stream_index_map_failure(int result, const char* file_name);

// Reads the table of `kind` from the stream mapping-table file and its index map into the
// given outputs (output c takes value column c; null where not wanted), each [link][node] of
// at least link_count x max_nodes. Links whose id is 0 keep their values; a link whose id has no
// row of its own takes 0.0; a row whose values end early gives 0.0 for the values it lacks.
// Returns 1, or 0 after the failure was reported (the file not open, the table missing, the
// stream-map codes, or 4000 after a message of its own: a row without its id or with an id below 1,
// a value that is not a number, the file ending before the last row, a link id that is negative or
// beyond the largest row id).
int read_stream_table(const char* file_name, int kind, raw_array2d<double>* out1,
                      raw_array2d<double>* out2, raw_array2d<double>* out3,
                      raw_array2d<double>* out4, int link_count, int max_nodes,
                      const raw_array1d<int>& nodes_per_link);

// ---- Time series (time_series.cpp) ----

// The first series of `store` named `name` whole (`name` cut as stored names are); when none is,
// the first series whose name begins with `name` (compared over the length of `name`), with a
// warning naming both ("Warning: no time series is named \"%s\"; the series \"%s\", whose
// name begins with it, is taken in its place.\n"); null for an empty or null name or when none
// matches.
time_series* ts_find(series_store& store, const char* name);

// The series registered under `index` in the index table (the latest row of that index); null
// when the index has no row or its row has no series.
time_series* ts_of_index(const series_store& store, int index);
// True when the index table has a row for `index`.
bool ts_index_known(const series_store& store, int index);

// Value of `s` at Julian time `t`: linear between the two rows around t, the first value before
// the first row and the last value from the last row on; where rows share a time the later
// row's value holds at that time. The result does not depend on the search cursor, and the
// lookup allocates nothing; it may be called from parallel loops with `fault` given. A fault
// is reported at once when `fault` is null, and otherwise recorded in `fault` under
// `loop_index` for the step to raise after the loop (series_lookup_fault in time_series.h).
// A null or empty series is fatal and gives 0.0.
double ts_value(double t, time_series* s, loop_fault* fault = nullptr, long loop_index = 0);

// ts_value at `t` of the series registered under `index` in the index table; an unknown index
// is fatal and gives 0.0.
double ts_table_value(const series_store& store, int index, double t, loop_fault* fault = nullptr,
                      long loop_index = 0);

// ---- Elevation series and pumps (elevation_series.cpp, pump_series.cpp) ----

// The first elevation series of `store` named `name` whole; when none is, the first whose name
// begins with `name`, with the warning of ts_find ("no elevation series is named ..."); null for
// an empty or null name or when none matches.
elevation_series* elev_series_find(elevation_series_store& store, const char* name);

// Linear lookup of `s` at `x`: linear between the two pairs around x, the first y below the
// first x and the last y from the last x on; where pairs share an x the later pair's y holds at
// that x. A null or empty series is fatal and gives 0.0. With `fault` given (a parallel loop)
// faults are recorded there under `loop_index` (as ts_value).
double elev_series_interp(double x, elevation_series* s, loop_fault* fault = nullptr,
                          long loop_index = 0);

// Step lookup of `s` at `x`: the y of the lower pair of the first bracket of x, so an inner
// x equal to a pair's x gives the y of the pair before it; the first y up to the first x and
// the last y from the last x on. Faults as elev_series_interp.
double elev_series_step(double x, elevation_series* s, loop_fault* fault = nullptr,
                        long loop_index = 0);

// Parses the rest of a PUMPTO line (two integers, the flow type word ELEV... or TS..., the
// series name, looked up in `series` for flow type TS and in `store` for ELEV) of link `link`
// whose type value is `link_type`, and adds the new pump to the pumps of `store`. A flow type word
// that is neither prints a message naming the link, reports code 4000 and gives null.
pump_spec* read_pump_spec(series_store& series, elevation_series_store& store,
                          const std::string& rest, int link, int link_type);

// The series a pump line of the overland and lake pump files gives after the pump's place: "TS
// name" (a time series, rate in m3/s over time) or "ELEV name" (an elevation series, rate in m3/s
// at the water's level), the flow type in any case (pump_series.cpp).
// Reads the flow type and the series name from `rest` and looks the series up among the run's
// series; exactly one of `series` and `rating` is set. False, the run stopped by a message naming
// the `kind` of pump file, the file, the line and the value (stop_at_line), when the type is
// neither, the name is missing, no series has it, the series gives a negative rate or, for an
// elevation series, a level below the one before it.
bool read_pump_series(model_state& ms, std::string& rest, const char* kind, const char* file,
                      long line_no, time_series*& series, elevation_series*& rating);

// Reads every line of a pump file: blank lines and lines whose first word begins with # are
// passed over, every other line must begin with PUMP and its rest goes to `read_line` (which
// stops the run with its own message and returns false for a line it refuses). The run stops, with
// a message naming the `kind` of pump file, the file and the card, when the file cannot be opened,
// a line is refused or no pump is defined; false then.
bool read_pump_file(const char* file, const char* kind, const char* card,
                    const std::function<bool(std::string& rest, long line_no)>& read_line);

// ---- XY boundary points (xy_boundary.cpp) ----

// Overland boundary step, at every overland step with overland points: sets the depth of each
// point's cell to its series value at Julian time t (m) and adds the water put in or taken out
// (m3, with the cell area dx * dx) to `added` or `removed`, both first set to 0. A point
// without a series or outside `depth` stops the run (code 4000, reported). Called outside
// parallel regions; allocates nothing.
void apply_xy_ov_bdy(xy_input& xy, raw_array1d<double>& depth, double dx, double& added,
                     double& removed, double t);

// Groundwater step, when it is due and groundwater points exist: the same for the head of each
// point's cell, each volume also multiplied by the cell's storage coefficient.
void apply_xy_gw_bdy(xy_input& xy, raw_array1d<double>& head, const raw_array1d<double>& storage,
                     double dx, double& added, double& removed, double t);

// ---- Project file, output names and the calibration's replacement list ----

// Sets the run's project folder from the first PROJECT_FOLDER / PROJECT_PATH card of the project
// file `path`, or, when there is none, from the folder part of `path` itself (unchanged when `path`
// has no folder part). Says nothing of the other lines: the card reader judges them.
void prescan_project_folder(const char* path);

// For an output whose name the run derives after the cards are read (a constituent's datasets,
// named after its output name in the contaminant table): true when `name` is not the project
// file, an input card's file or an output card's file. Otherwise prints the message naming
// `card`, `name` and the other card, and returns false; the caller stops the run.
bool derived_output_spares_inputs(const char* card, const std::string& name,
                                  const project_cards& cards, const grid_time_params& grid,
                                  const uniform_rain_params& rain, const char* project_path,
                                  const nsm_model* nsm = nullptr);

// A file of a calibration driver: one it reads (its control file, the parameter list, the
// observations) or one it writes (its output file, logs, results table and best values). No
// output of a trial may be one of them, nor may they be the project file or an input of the
// project: each trial's check of its outputs compares them too (outputs_spare_inputs).
struct driver_file {
  std::string what;     // how a message names it: "the observation file"
  std::string name;     // the name as given, or as the driver writes it
  std::string path;     // where the driver reaches it (absolute); empty: an input not there
  bool output = false;  // the driver writes it
};
struct driver_file_list {
  std::vector<driver_file> files;
  bool clashed = false;  // a trial's check refused a file of the trial that is one of these
};

// Adds a file of the driver, resolved now in the places in force: an input read as `name`, or
// an output written as `name` with the run prefix `prefix` ("%04d_"; -1 for a file the driver
// opens before its first trial, which has none).
void add_driver_file(driver_file_list& list, const char* what, const std::string& name, bool output,
                     int prefix);
// Before the driver writes anything: true when no output of the list is the project file
// `project_path`, an input of the list or another output of the list, compared as files (two
// spellings, a symbolic or a hard link of one file are one). Otherwise prints the message naming
// both, as a run's check of its cards does, and returns false.
bool driver_files_spare_inputs(const driver_file_list& list, const char* project_path);

// Switches the run's replacement on for the rest of the run: raises rs.replace_active and
// registers the substitution with rs's entries as the filter of the line reader, so every input
// line read from now on has its bracketed names replaced.
void replace_switch_on(replacement_state& rs);

// Reads the parameter list file into rs's replacement list (emptied first); 0, or -1 on failure.
int read_replace_params(replacement_state& rs, const char* file_name);

// The line of report_missing_map_table that says what the file lacks, for a caller that reported
// its own code: no file given, the file empty or without its first line, a keyword line that
// begins with a blank (named with its line), the table, its index map or its rows.
void explain_missing_map_table(const char* file_name, int table_id);

// Says, naming the file, that the mapping-table file cannot be opened, is empty or does not begin
// with its first line; true when it did. Nothing for a file that begins as it should.
bool explain_mapping_table_file(const char* file_name);
