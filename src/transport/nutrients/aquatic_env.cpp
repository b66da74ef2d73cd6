// Aquatic environment file of the nutrient sub-model: the header, the two id-map names, NUM_IDS
// and the parameter blocks of every environment id, read by the nutrient start-up before the
// nutrient media are allocated.
#include "transport/nutrients/aquatic_env.h"

#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/text_tokens.h"
#include "transport/nutrients/nsm_model_state.h"

namespace {

// The slots each of the ten value lines of a block fills, in order (-1 ends a line).
constexpr int block_slots[10][8] = {{0, 2, 4, 6, 8, 10, 12, -1},
                                    {1, 3, 5, 7, 9, 11, 13, -1},
                                    {14, 16, 18, 20, -1},
                                    {15, 17, 19, 21, -1},
                                    {22, 24, 26, 28, -1},
                                    {23, 25, 27, 29, -1},
                                    {30, 32, 34, 36, 38, 40, 42, -1},
                                    {31, 33, 35, 37, 39, 41, 43, -1},
                                    {44, 45, 46, 47, -1},
                                    {48, 49, 50, 51, -1}};

// True when the line begins with the first n characters of word, so a longer word that starts with
// the keyword also matches: "OV_MAPX" counts as "OV_MAP".
bool starts_with(const std::string& line, const char* word, std::size_t n) {
  return line.compare(0, n, word, n) == 0 && line.size() >= n;
}

// The keyword's argument: the second word of the line as a token.
std::string argument(const std::string& line) {
  // Drops the keyword and takes the next token, with any quotes stripped, so `OV_MAP "a b"` gives
  // the map name as one token.
  std::string rest = skip_first_word(line.c_str());
  std::string token;
  next_token(rest, token);
  str_strip_quotes(token);
  return token;
}

// A line of only spaces, tabs, commas and carriage returns, or an empty line, counts as blank and
// is passed over between blocks.
bool blank(const std::string& line) {
  return line.find_first_not_of(" \t,\r") == std::string::npos;
}

// A line of a keyword that may stand anywhere in the file, not an id block's.
bool keyword_line(const std::string& line) {
  return starts_with(line, aqenv_header, 17) || starts_with(line, "OV_MAP", 6) ||
         starts_with(line, "ST_MAP", 6) || starts_with(line, "NUM_IDS", 7);
}

// Each reader starts again from the top and zeroes the line count, so the line numbers in its
// messages count from the file's first line.
void rewind_file(file_handle& h) {
  std::rewind(h.fp);
  h.lines_read = 0;
}

// One value line of a block into the slots of row `slots`: a missing value stores 0.
bool read_value_line(std::string line, const int* slots, double* record, const char* file,
                     long line_no, int id, int value_line) {
  // k counts the values stored; each token is first read from a copy (probe), so only take_double
  // consumes it from line.
  int k = 0;
  for (; slots[k] >= 0; ++k) {
    std::string token;
    std::string probe = line;
    if (next_token(probe, token) == 0) break;
    double v = 0.0;
    if (!take_double(line, v)) {
      stop_with_message(
          "Error: line %ld of the aquatic environment file %s (id %d, value line %d): value %d "
          "\"%s\" is not a number.\n",
          line_no, file, id, value_line, k + 1, token.c_str());
      return false;
    }
    // The parameters are kept and not used yet: only a missing-value code or an overflow is
    // refused.
    if (!value_in_range(aq_env_value_range, v)) {
      stop_with_message(
          "Error: line %ld of the aquatic environment file %s (id %d, value line %d): value %d, "
          "the %s %.10g, lies outside its range, %s.\n",
          line_no, file, id, value_line, k + 1, aq_env_value_range.quantity, v,
          input_range_text(aq_env_value_range).c_str());
      return false;
    }
    record[slots[k]] = v;
  }
  for (int rest = k; slots[rest] >= 0; ++rest) record[slots[rest]] = 0.0;
  std::string token;
  // Anything left after the row's slots are filled is refused, with k as the number of values the
  // row holds.
  if (next_token(line, token) != 0) {
    stop_with_message(
        "Error: line %ld of the aquatic environment file %s (id %d, value line %d) holds more "
        "than its %d values: \"%s\".\n",
        line_no, file, id, value_line, k, token.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool aqenv_read_header(file_handle& h) {
  rewind_file(h);
  std::string line;
  if (read_text_line(line, h) == 0) return false;
  return starts_with(line, aqenv_header, 17);
}

// Returns how many map lines it took, stopping at the second; the file reader ignores this count,
// so either map name may be absent.
int aqenv_read_maps(file_handle& h, nsm_aquatic_env& env) {
  rewind_file(h);
  int seen = 0;
  std::string line;
  while (seen < 2 && read_text_line(line, h) != 0) {
    if (starts_with(line, "OV_MAP", 6)) {
      env.ov_map = argument(line);
      ++seen;
    } else if (starts_with(line, "ST_MAP", 6)) {
      env.st_map = argument(line);
      ++seen;
    }
  }
  return seen;
}

// Returns -1 after a reported fault, 0 when no NUM_IDS line exists, and 1 once params is
// allocated; in that last case the file is left just after the NUM_IDS line, where
// aqenv_read_params goes on reading without a rewind.
int aqenv_read_num_ids(file_handle& h, nsm_aquatic_env& env, const char* file) {
  rewind_file(h);
  std::string line;
  while (read_text_line(line, h) != 0) {
    if (!starts_with(line, "NUM_IDS", 7)) continue;
    const std::string word = argument(line);
    int n = 0;
    if (!parse_int(word, n) || n < 0 || n > aqenv_max_ids) {
      stop_with_message(
          "Error: line %ld of the aquatic environment file %s: NUM_IDS \"%s\" is not a count of "
          "0 to %d.\n",
          h.lines_read, file, word.c_str(), aqenv_max_ids);
      return -1;
    }
    env.num_ids = n;
    if (!env.params.allocate(n, nsm_aq_param_count - 1)) {
      stop_with_message("Error allocating memory for variable %s\n", "aquatic environment ids");
      return -1;
    }
    return 1;
  }
  return 0;
}

namespace {

// NUM_IDS (on line `count_line`) counts the ids that follow: an id without a block would keep
// an all-zero record as if the file said DEFAULT for it. False after a reported fault.
bool aqenv_blocks_cover_ids(const std::vector<char>& given, int num_ids, long count_line,
                            const char* file) {
  // Counts the ids that have a block and notes the lowest one without one, which goes into the
  // message.
  int blocks = 0;
  int first_missing = 0;
  for (int id = 1; id <= num_ids; ++id) {
    if (given[static_cast<std::size_t>(id)] != 0)
      ++blocks;
    else if (first_missing == 0)
      first_missing = id;
  }
  if (first_missing == 0) return true;
  stop_with_message(
      "Error: line %ld of the aquatic environment file %s gives NUM_IDS %d, but the blocks after "
      "it give %d of those ids: id %d has none. Give every id from 1 to NUM_IDS its block (or "
      "DEFAULT), or NUM_IDS the number of the blocks.\n",
      count_line, file, num_ids, blocks, first_missing);
  return false;
}

}  // namespace

bool aqenv_read_params(file_handle& h, nsm_aquatic_env& env, const char* file) {
  // Called right after aqenv_read_num_ids, so the line count is still that of the NUM_IDS line,
  // kept for the coverage message.
  const long count_line = h.lines_read;
  // One flag per id, plus slot 0 left unused, so an id indexes the vector directly.
  std::vector<char> given(static_cast<std::size_t>(env.num_ids > 0 ? env.num_ids : 0) + 1, 0);
  std::string line;
  // The line right after NUM_IDS is taken as a heading and never parsed.
  if (read_text_line(line, h) == 0)  // the heading line
    return run_error.error_fatal == 0 &&
           aqenv_blocks_cover_ids(given, env.num_ids, count_line, file);
  while (read_text_line(line, h) != 0) {
    // Keyword lines are skipped here, so a map or NUM_IDS line after the blocks is not mistaken
    // for an id.
    if (blank(line) || keyword_line(line)) continue;
    const long id_line = h.lines_read;
    std::string rest = line;
    std::string word;
    next_token(rest, word);
    int id = 0;
    if (!parse_int(word, id) || id < 1) {
      stop_with_message(
          "Error: line %ld of the aquatic environment file %s: the environment id \"%s\" is not "
          "a whole number of at least 1.\n",
          id_line, file, word.c_str());
      return false;
    }
    if (id > env.num_ids) {
      set_error_values(id, env.num_ids);
      report_error_now(err_aquatic_env_index_beyond_ids);
      return false;
    }
    double* record = env.params[id];
    // A repeated id overwrites the record filled by its earlier block.
    given[static_cast<std::size_t>(id)] = 1;
    for (int v = 0; v < 10; ++v) {
      // When the file ends inside a block, the slots already read keep their values and the rest
      // are left untouched.
      if (read_text_line(line, h) == 0)
        return run_error.error_fatal == 0 &&
               aqenv_blocks_cover_ids(given, env.num_ids, count_line, file);
      // DEFAULT on the first value line zeroes every slot of the record and makes the block that
      // single line.
      if (v == 0 && starts_with(line, "DEFAULT", 7)) {
        for (int s = 0; s < nsm_aq_param_count; ++s) record[s] = 0.0;
        break;
      }
      if (!read_value_line(line, block_slots[v], record, file, h.lines_read, id, v + 1))
        return false;
    }
  }
  // Fails when a fatal error has been recorded in run_error or when an id up to NUM_IDS has no
  // block.
  return run_error.error_fatal == 0 && aqenv_blocks_cover_ids(given, env.num_ids, count_line, file);
}

// The steps run in a fixed order: header, map names, NUM_IDS (which allocates the records), then
// the blocks that fill them.
bool aqenv_read_file(const char* file, nsm_aquatic_env& env) {
  printf("Reading the aquatic environment file %s.\n", file);
  file_handle h;
  if (!file_handle_open(h, file, "r")) {
    report_file_error_now(err_aquatic_env_not_open, nullptr, file);
    return false;
  }
  if (!aqenv_read_header(h)) {
    file_handle_close(h);
    report_file_error_now(err_aquatic_env_header_invalid, aqenv_header, file);
    return false;
  }
  aqenv_read_maps(h, env);
  const int found = aqenv_read_num_ids(h, env, file);
  if (found < 0) return false;
  if (found == 0) {
    file_handle_close(h);
    stop_with_message(
        "Error: the aquatic environment file %s has no NUM_IDS line: give the number of "
        "environment ids before their blocks.\n",
        file);
    return false;
  }
  const bool ok = aqenv_read_params(h, env, file);
  file_handle_close(h);
  return ok;
}
