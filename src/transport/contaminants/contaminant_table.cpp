// Contaminant transport table: reads, per contaminant, its name, index map and output file, its
// concentration in precipitation, its water-soil partition coefficient and its eight per-cell
// parameters by id. Called at start-up by the overland contaminant set-up of read_maps.
#include "transport/contaminants/contaminant_table.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "channel/channel_steps.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "input/input_steps.h"

namespace {

constexpr const char* table_label = "CONTAMINANT_TRANSPORT";
// Value columns of a contaminant's rows.
constexpr int contam_value_columns = 8;
// Lines every contaminant takes at the least: its contaminant, PRECIP_CONC, PARTITION and
// NUM_IDS lines.
constexpr long lines_per_contaminant = 4;
// Width to which a contaminant's "Checking" line is padded with dots.
constexpr std::size_t checking_width = 35;

// The number after a keyword line's first word: the second word, whole, as a finite number;
// false when there is none or when the word is not wholly a number ("1.5abc"). Words after it
// are ignored.
bool scan_keyword_value(const std::string& line, double& out) {
  const std::string_view rest(skip_first_word(line.c_str()));
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t first = 0;
  while (first < rest.size() && blank(rest[first])) ++first;
  std::size_t last = first;
  while (last < rest.size() && !blank(rest[last])) ++last;
  return parse_double(rest.substr(first, last - first), out);
}

// The count of a count line of `key`: 1, with the count in `n`, when the word after the
// keyword is wholly a decimal number within an int (a negative one too); 0 when the line is no
// such line or holds no word after the keyword; -1 when that word is anything else ("inf",
// "abc", "1e9", "12abc"), which `word` receives.
int scan_count_line(const std::string& line, int key, int& n, std::string& word) {
  word.clear();
  if (map_line_id(line.c_str()) != key) return 0;
  std::string rest = skip_first_word(line.c_str());
  if (next_token(rest, word) == 0) return 0;
  return parse_whole_number(word, n) ? 1 : -1;
}

// Lines left in the file from the handle's position; the position is kept.
long lines_left(file_handle& h) {
  const long here = ftell(h.fp);
  if (here < 0) return -1;
  long lines = 0;
  int last = '\n';
  for (int ch = fgetc(h.fp); ch != EOF; ch = fgetc(h.fp)) {
    if (ch == '\n') ++lines;
    last = ch;
  }
  if (last != '\n') ++lines;
  clearerr(h.fp);
  fseek(h.fp, here, SEEK_SET);
  return lines;
}

// The three double-quoted strings of a contaminant line: the description and output name
// without their quotes, the index-map name with them. False when the line does not hold three
// quoted strings.
bool split_contaminant_line(std::string line, std::string& description, std::string& map_name,
                            std::string& output_name) {
  long quotes = 0;
  for (char ch : line)
    if (ch == '"') ++quotes;
  if (quotes < 6) return false;
  quote_extract(line, description);
  quote_strip(description);
  quote_extract(line, map_name);
  quote_extract(line, output_name);
  quote_strip(output_name);
  return true;
}

// One reading of the table: the open file, its name and table id, the line last read and
// whether a contaminant's fault has been reported that fails the read once every contaminant
// has been gone through.
struct contam_table_read {
  file_handle& h;
  const char* file_name;
  int table_id;
  std::string line;
  bool failed = false;
};

// The three names a contaminant's line gives it.
struct contaminant_names {
  std::string description;
  std::string map_name;  // with its quotes, as the index-map lines give it
  std::string output_name;
};

// Opens the file, checks its magic word and finds the table with its index-map lines; prints the
// "Reading contaminant table" lead. False after a reported fault, or silently for a file that is
// not a mapping-table file.
bool open_contam_table(contam_table_read& t, index_map_list& maps) {
  if (!file_handle_open(t.h, t.file_name, "r")) {
    report_file_error_now(err_mapping_table_not_open, nullptr, t.file_name);
    return false;
  }
  if (read_text_line(t.line, t.h) == 0 ||
      strncmp(t.line.c_str(), map_table_magic, strlen(map_table_magic)) != 0)
    return false;
  rewind(t.h.fp);
  t.h.lines_read = 0;  // lines are counted from the file's start again, for the messages below

  std::string header_map_name;
  const int found = map_table_locate(t.h, t.table_id, maps, header_map_name);
  printf("\nReading contaminant table...  ");
  if (found == 0) {
    report_error_now(err_contaminant_tables_unreadable);
    return false;
  }
  return true;
}

// The NUM_CONTAM line: the count, refused when negative, beyond an int or more than the lines
// left in the file can hold.
bool read_contaminant_count(contam_table_read& t, int& contam_count) {
  int n = 0;
  std::string word;
  if (read_text_line(t.line, t.h) != 0 &&
      scan_count_line(t.line, map_key_num_contam, n, word) < 0) {
    stop_with_message(
        "Error: line %ld of mapping table file %s gives table %s the count \"%.80s\" on its "
        "NUM_CONTAM line; a count line takes a whole number of at least 0\n",
        t.h.lines_read, t.file_name, table_label, word.c_str());
    return false;
  }
  if (n < 0) {
    stop_with_message("Error: table %s of mapping table file %s gives a contaminant count of %s\n",
                      table_label, t.file_name, t.line.c_str());
    return false;
  }
  const long room = lines_left(t.h);
  if (room >= 0 && n > room / lines_per_contaminant) {
    stop_with_message(
        "Error: table %s of mapping table file %s gives %ld contaminants, but the %ld lines "
        "after it hold at most %ld\n",
        table_label, t.file_name, static_cast<long>(n), room, room / lines_per_contaminant);
    return false;
  }
  contam_count = n;
  printf("%d contaminants found\n", contam_count);
  return true;
}

// Room for the contaminants: names, coefficients and a row of every given parameter array.
bool make_room_for_contaminants(int contam_count, int cells, const contam_columns& parameters,
                                guarded_array<double>& precip_conc,
                                guarded_array<double>& partition_coef,
                                std::vector<std::string>& descriptions,
                                std::vector<std::string>& output_names) {
  descriptions.assign(static_cast<std::size_t>(contam_count) + 1, std::string());
  output_names.assign(static_cast<std::size_t>(contam_count) + 1, std::string());
  if (!precip_conc.grow(contam_count) || !partition_coef.grow(contam_count)) {
    stop_with_message("Error: the coefficients of %d contaminants cannot be stored\n",
                      contam_count);
    return false;
  }
  for (guarded_array2d<double>* p : parameters) {
    if (p == nullptr) continue;
    if (p->add_rows(contam_count, cells) == 0) {
      stop_with_message("Error: the parameters of %d contaminants cannot be stored\n",
                        contam_count);
      return false;
    }
  }
  return true;
}

// Contaminant i's line: its description, index-map name and output name, each within the
// longest name a contaminant may have.
bool read_contaminant_line(contam_table_read& t, int i, contaminant_names& names) {
  if (read_text_line(t.line, t.h) == 0) {
    stop_with_message("Error: table %s of mapping table file %s ends before contaminant %d\n",
                      table_label, t.file_name, i);
    return false;
  }
  if (!split_contaminant_line(t.line, names.description, names.map_name, names.output_name)) {
    stop_with_message(
        "Error: the line of contaminant %d in table %s of mapping table file %s does not "
        "hold its description, index map name and output file name in double quotes\n",
        i, table_label, t.file_name);
    return false;
  }
  if (names.description.size() > max_contam_name || names.map_name.size() > max_contam_name + 2 ||
      names.output_name.size() > max_contam_name) {
    stop_with_message(
        "Error: a name on the line of contaminant %d in table %s of mapping table file %s is "
        "longer than %d characters\n",
        i, table_label, t.file_name, max_contam_name);
    return false;
  }
  return true;
}

// The next line of contaminant i (`what` names it). The file ending before one of the
// contaminant's lines is a table cut off there: reading on would give the contaminant no rows,
// every value 0.
bool next_contaminant_line(contam_table_read& t, int i, const std::string& description,
                           const char* what) {
  if (read_text_line(t.line, t.h) != 0) return true;
  stop_with_message(
      "Error: table %s of mapping table file %s ends after line %ld, inside contaminant %d "
      "(%s): its %s line is missing\n",
      table_label, t.file_name, t.h.lines_read, i, description.c_str(), what);
  return false;
}

// Contaminant i's precipitation concentration and partition coefficient. A line that is not
// the PRECIP_CONC line is reported and the concentration keeps what it held (0.0 when grown
// here); a line other than the PARTITION line leaves the coefficient so, silently. Either way
// the line is consumed. A keyword line without its number would give the contaminant a value it
// was never given: it is reported and marks the read failed. False when the file ends first.
bool read_contaminant_coefficients(contam_table_read& t, int i, const std::string& description,
                                   guarded_array<double>& precip_conc,
                                   guarded_array<double>& partition_coef) {
  double value = 0.0;
  if (!next_contaminant_line(t, i, description, "PRECIP_CONC")) return false;
  if (map_line_id(t.line.c_str()) != map_key_precip_conc) {
    printf("Error in reading the precip concentration of constituent #%d\n", i);
    printf(
        "  table %s of mapping table file %s: line %ld, after contaminant %d's line, reads "
        "\"%s\", not PRECIP_CONC and its value\n",
        table_label, t.file_name, t.h.lines_read, i, t.line.c_str());
  } else if (scan_keyword_value(t.line, value)) {
    precip_conc[i] = value;
  } else {
    printf("Error in reading the precip concentration of constituent #%d\n", i);
    printf(
        "  table %s of mapping table file %s: the PRECIP_CONC line (line %ld) reads \"%s\", "
        "which holds no number\n",
        table_label, t.file_name, t.h.lines_read, t.line.c_str());
    t.failed = true;
  }
  if (!next_contaminant_line(t, i, description, "PARTITION")) return false;
  if (map_line_id(t.line.c_str()) == map_key_partition) {
    if (scan_keyword_value(t.line, value)) {
      partition_coef[i] = value;
    } else {
      printf("Error in reading the partition coefficient of constituent #%d\n", i);
      t.failed = true;
    }
  }
  return true;
}

// Contaminant i's rows as the table gives them: the ids and their value columns.
struct contaminant_rows {
  int count = 0;  // rows of the NUM_IDS line
  raw_array1d<int> ids;
  raw_array2d<double> data;
  int largest_id = 0;
};

// Contaminant i's NUM_IDS line and the rows after it (`label` names them in messages).
bool read_contaminant_rows(contam_table_read& t, int i, const std::string& description,
                           const char* label, contaminant_rows& rows) {
  if (!next_contaminant_line(t, i, description, "NUM_IDS")) return false;
  // The contaminant's rows are counted on its NUM_IDS line: a line that gives no whole number
  // would give the contaminant no rows, every value 0.
  int m = 0;
  std::string word;
  if (scan_count_line(t.line, map_key_num_ids, m, word) <= 0) {
    stop_with_message(
        "Error: line %ld of mapping table file %s reads \"%.80s\" where contaminant %d (%s) of "
        "table %s gives its NUM_IDS line: the word NUM_IDS and the count of its rows, a whole "
        "number of at least 0\n",
        t.h.lines_read, t.file_name, t.line.c_str(), i, description.c_str(), table_label);
    return false;
  }
  if (m < 0) {
    stop_with_message(
        "Error: the NUM_IDS line of contaminant %d in table %s of mapping table "
        "file %s gives a negative count\n",
        i, table_label, t.file_name);
    return false;
  }
  rows.count = m;
  if (m == 0) return true;
  const long count_line = t.h.lines_read;
  map_table_skip(t.h);
  return map_table_read_rows(t.h, t.file_name, label, rows.count, contam_value_columns, rows.ids,
                             rows.data, rows.largest_id, true, count_line, true) != 0;
}

// Contaminant i's values spread over the watershed: every cell takes the value columns of its
// id's row in the index map into row i of the given parameter arrays; an id without a row of its
// own gives its cells 0.0.
bool spread_contaminant_values(model_state& ms, const contam_table_read& t, int i,
                               const index_map_entry& map, const char* label,
                               const contaminant_rows& rows, const contam_columns& parameters) {
  file_handle index;
  if (!file_handle_open(index, map.file_name.c_str(), "r")) {
    printf("unable to open index map file.\n");
    report_file_error_now(err_index_map_not_open, nullptr, map.file_name.c_str());
    return false;
  }
  raw_array2d<int> grid;
  const int map_read =
      map_read_category_values(ms, index, map.file_name.c_str(), grid, rows.largest_id);
  file_handle_close(index);
  if (map_read == 0) return false;
  // Every watershed cell takes the properties of a row: id 0 names none.
  if (!cells_name_table_rows(ms, grid, map.file_name.c_str(), t.table_id, label, t.file_name))
    return false;
  raw_array1d<double> values_by_id;
  if (!alloc_values_by_id(values_by_id, rows.largest_id)) return false;
  for (int column = 1; column <= contam_value_columns; ++column) {
    guarded_array2d<double>* p = parameters[static_cast<std::size_t>(column - 1)];
    if (p == nullptr) continue;
    table_store_row(rows.data, rows.count, column, rows.ids, rows.largest_id, values_by_id);
    if (map_gather_values(p->row(i), p->row(i) != nullptr ? p->width() : 0, values_by_id, grid,
                          ms.index_map, ms.rows, ms.cols) == 0)
      return false;
  }
  printf("found and read index map\n");
  return true;
}

}  // namespace

int read_contam_table(model_state& ms, const char* file_name, int table_id,
                      const contam_columns& parameters, guarded_array<double>& precip_conc,
                      guarded_array<double>& partition_coef, int& contam_count,
                      std::vector<std::string>& descriptions,
                      std::vector<std::string>& output_names) {
  file_handle h;
  contam_table_read t{h, file_name, table_id, std::string(), false};
  index_map_list maps;
  if (!open_contam_table(t, maps) || !read_contaminant_count(t, contam_count)) return 0;
  if (contam_count == 0) return 1;
  if (!make_room_for_contaminants(contam_count, ms.cell_count, parameters, precip_conc,
                                  partition_coef, descriptions, output_names))
    return 0;

  for (int i = 1; i <= contam_count; ++i) {
    contaminant_names names;
    if (!read_contaminant_line(t, i, names)) return 0;
    descriptions[static_cast<std::size_t>(i)] = names.description;
    output_names[static_cast<std::size_t>(i)] = names.output_name;
    if (!read_contaminant_coefficients(t, i, names.description, precip_conc, partition_coef))
      return 0;

    // The contaminant's progress line, then its index map.
    printf("  Checking %s", names.description.c_str());
    for (std::size_t k = names.description.size(); k < checking_width; ++k) printf(".");
    const index_map_entry* map = index_map_lookup(maps, names.map_name);
    if (map == nullptr) {
      printf("unable to match index map\n");
      t.failed = true;
    }

    // Its rows; those of a contaminant without an index map are read past.
    char label[64];
    snprintf(label, sizeof label, "%s (contaminant %d)", table_label, i);
    contaminant_rows rows;
    if (!read_contaminant_rows(t, i, names.description, label, rows)) return 0;
    if (rows.count == 0 || map == nullptr) continue;
    if (!spread_contaminant_values(ms, t, i, *map, label, rows, parameters)) return 0;
  }

  if (t.failed) {
    report_error_now(err_contaminant_tables_unreadable);
    return 0;
  }
  return 1;
}

void report_empty_contam_table(const char* file_name) {
  // The line goes where the message before it went: the console and the run's echo file.
  char text[2560];  // room for a file name of the longest the cards take and the line
  const auto say = [&text] { error_print(run_error.error_echo_file, text); };
  if (file_name == nullptr || file_name[0] == '\0') {
    snprintf(text, sizeof text, "  no mapping table file (MAPPING_TABLE) gives the %s table\n",
             table_label);
    return say();
  }
  file_handle h;
  if (!file_handle_open(h, file_name, "r")) {
    snprintf(text, sizeof text, "  mapping table file %s cannot be opened\n", file_name);
    return say();
  }
  // An empty file, or one without its first line, holds no table at all: that is the cause.
  if (explain_mapping_table_file(file_name)) return;
  std::string index_file;
  if (map_table_find(h, map_table_contaminants, index_file) == 0) {
    snprintf(text, sizeof text, "  mapping table file %s holds no %s table\n", file_name,
             table_label);
    return say();
  }
  std::string line;
  if (read_text_line(line, h) == 0) {
    snprintf(text, sizeof text,
             "  table %s of mapping table file %s ends after its header line %ld\n", table_label,
             file_name, h.lines_read);
    return say();
  }
  snprintf(text, sizeof text,
           "  table %s of mapping table file %s: line %ld reads \"%.200s\"; it must be NUM_CONTAM "
           "and a count of at least 1\n",
           table_label, file_name, h.lines_read, line.c_str());
  say();
}
