// Calibration parameter replacement: the list of replacement parameters read from the parameter
// list file and the value file (project cards REPLACE_PARAMS and REPLACE_VALS, or a calibration
// trial), the substitution the line reader applies to every input line, and the two summary
// reports the run driver writes during start-up.
#include "input/replacement.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/linked_list.h"
#include "framework/core/text_tokens.h"

namespace {

// Width and precision of a replacement format are kept to four digits, so that a value can
// never be printed into an absurdly long field.
constexpr std::size_t max_format_digits = 4;

void print_bad_line(const std::string& line) {
  printf("Error: Improperly formatted line in the replacement parameter file\nline:%s\n",
         line.c_str());
}

void print_bad_format(const std::string& line) {
  print_bad_line(line);
  printf("---> The format must be a C-style format in quotes, such as \"%%4.2lf\"\n");
}

// Reads up to `max_digits` decimal digits of `fmt` from `i` into `value` (-1 when there are
// none). False when more digits follow.
bool read_format_digits(const std::string& fmt, std::size_t& i, std::size_t max_digits,
                        int& value) {
  const std::size_t start = i;
  value = 0;
  while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i]))) {
    if (i - start == max_digits) return false;
    value = value * 10 + (fmt[i] - '0');
    ++i;
  }
  if (i == start) value = -1;
  return true;
}

// Checks that `fmt` is exactly one printf conversion (flags from "-+ #0", an optional width, an
// optional precision, then d, i, f, lf, e, g or s) and stores its pieces and the value type in
// `entry`. Flags whose meaning is undefined for the conversion are refused with it.
bool parse_conversion(const std::string& fmt, replace_param& entry) {
  std::size_t i = 0;
  if (fmt.empty() || fmt[0] != '%') return false;
  ++i;
  std::string flags;
  while (i < fmt.size() && fmt[i] != '\0' && std::strchr("-+ #0", fmt[i]) != nullptr) {
    flags.push_back(fmt[i]);
    ++i;
  }
  int width = -1;
  if (!read_format_digits(fmt, i, max_format_digits, width)) return false;
  int precision = -1;
  if (i < fmt.size() && fmt[i] == '.') {
    ++i;
    if (!read_format_digits(fmt, i, max_format_digits, precision)) return false;
    if (precision < 0) precision = 0;  // "%.f": an empty precision is precision 0
  }
  const std::string rest = fmt.substr(i);
  char conversion = 0;
  int type = -1;
  if (rest == "d" || rest == "i") {
    conversion = rest[0];
    type = 0;
  } else if (rest == "f" || rest == "lf" || rest == "e" || rest == "g") {
    conversion = rest.back();
    type = 1;
  } else if (rest == "s") {
    conversion = 's';
    type = 2;
  } else {
    return false;
  }
  const bool has_hash = flags.find('#') != std::string::npos;
  const bool has_zero = flags.find('0') != std::string::npos;
  if (type == 0 && has_hash) return false;
  if (type == 2 && (has_hash || has_zero)) return false;
  entry.param_flags = flags;
  entry.param_width = width;
  entry.param_precision = precision;
  entry.param_conversion = conversion;
  entry.param_type = type;
  return true;
}

// The entry's value printed with its checked conversion; the format handed to printf is built
// here from the stored pieces, never taken from the input.
std::string format_value(const replace_param& entry) {
  std::string fmt = "%" + entry.param_flags;
  if (entry.param_width >= 0) fmt += std::to_string(entry.param_width);
  if (entry.param_precision >= 0) fmt += "." + std::to_string(entry.param_precision);
  int size = -1;
  std::string out;
  for (int pass = 0; pass < 2; ++pass) {
    char* buffer = pass == 0 ? nullptr : out.data();
    const std::size_t capacity = pass == 0 ? 0 : out.size() + 1;
    switch (entry.param_conversion) {
      case 'd':
      case 'i':
        size =
            snprintf(buffer, capacity, (fmt + entry.param_conversion).c_str(), entry.param_ivalue);
        break;
      case 'f':
      case 'e':
      case 'g':
        size =
            snprintf(buffer, capacity, (fmt + entry.param_conversion).c_str(), entry.param_dvalue);
        break;
      case 's':
        size = snprintf(buffer, capacity, (fmt + "s").c_str(), entry.param_svalue.c_str());
        break;
      default:
        return std::string();
    }
    if (size < 0) return std::string();
    if (pass == 0) out.assign(static_cast<std::size_t>(size), '\0');
  }
  return out;
}

// The line filter replacement registers with the line reader, with the run's replacement state
// as its context: it substitutes only while that run's replacement is on.
void replace_filter(std::string& line, void* context) {
  auto* rs = static_cast<replacement_state*>(context);
  if (rs != nullptr && rs->replace_active) replace_line_params(*rs, line);
}

// Reads one line of a replacement input file as it stands: the list and the value file are
// never substituted themselves, even while replacement is on.
int read_plain_line(replacement_state& rs, std::string& line, file_handle& h) {
  const int saved = rs.replace_active;
  rs.replace_active = 0;
  const int got = read_text_line(line, h);
  rs.replace_active = saved;
  return got;
}

// The count at the head of the list file, read as "%d\n" reads it: white space, an optional sign
// and digits (held at the int limits), then every white-space character that follows.
bool read_param_count(FILE* fp, int& n) {
  int c = getc(fp);
  while (c != EOF && std::isspace(c)) c = getc(fp);
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    c = getc(fp);
  }
  if (c == EOF || !std::isdigit(c)) return false;
  long long magnitude = 0;
  for (; c != EOF && std::isdigit(c); c = getc(fp)) {
    if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (c - '0');
  }
  while (c != EOF && std::isspace(c)) c = getc(fp);
  if (c != EOF) ungetc(c, fp);
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) {
    n = INT_MAX;
  } else if (value < INT_MIN) {
    n = INT_MIN;
  } else {
    n = static_cast<int>(value);
  }
  return true;
}

}  // namespace

int parse_replace_param_line(replacement_state& rs, const std::string& line) {
  const std::size_t open = line.rfind('[');
  const std::size_t close = line.rfind(']');
  // A "]" before the last "[" closes no tag.
  if (open == std::string::npos || close == std::string::npos || close < open) {
    print_bad_line(line);
    return -1;
  }
  auto* entry = new replace_param;
  std::string after = line.substr(close + 1);
  next_token(after, entry->param_format);
  if (!parse_conversion(entry->param_format, *entry)) {
    print_bad_format(line);
    delete entry;
    return -1;
  }
  entry->param_tag = line.substr(open, close - open + 1);
  entry->param_tag_len = static_cast<int>(entry->param_tag.size());
  list_append<replace_param, &replace_param::param_next>(rs.replace_list, entry);
  return 0;
}

int replace_pair(replacement_state& rs, std::string& line, std::size_t pos,
                 std::size_t* value_len) {
  if (pos >= line.size()) return 0;
  for (replace_param* entry = rs.replace_list; entry != nullptr; entry = entry->param_next) {
    const std::string& tag = entry->param_tag;
    if (tag.empty() || line.compare(pos, tag.size(), tag) != 0) continue;
    const std::string value = format_value(*entry);
    line.replace(pos, tag.size(), value);
    ++rs.replace_count;
    entry->param_used = true;
    if (value_len != nullptr) *value_len = value.size();
    return 1;
  }
  return 0;
}

void replace_line_params(replacement_state& rs, std::string& line) {
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '[') {
      std::size_t inserted = 0;
      if (replace_pair(rs, line, i, &inserted) == 1) {
        // The scan goes on after the value, so a value holding a tag is never expanded again.
        i += inserted;
        continue;
      }
      printf("Error: unable to match replace pair: %s\n", line.c_str());
    }
    ++i;
  }
}

void print_replace_values(const replacement_state& rs, file_handle& summary, bool quiet) {
  FILE* fp = summary.fp;
  if (fp != nullptr) fprintf(fp, "\nUsing replacement values:\n");
  if (!quiet) printf("\nUsing replacement values:\n");
  for (const replace_param* entry = rs.replace_list; entry != nullptr; entry = entry->param_next) {
    const std::string value = format_value(*entry);
    if (fp != nullptr) fprintf(fp, "  %-14s = %s\n", entry->param_tag.c_str(), value.c_str());
    if (!quiet) printf(" %-14s = %s\n", entry->param_tag.c_str(), value.c_str());
  }
  if (fp != nullptr) fprintf(fp, "\n");
  if (!quiet) printf("\n");
}

void print_replace_usage(replacement_state& rs, file_handle& summary, bool quiet) {
  FILE* fp = summary.fp;
  if (fp != nullptr) {
    fprintf(fp, "\nTotal times a value was replaced: %d\n\n", rs.replace_count);
    fprintf(fp, "\nWas replacement value used?:\n");
  }
  if (!quiet) {
    printf("\nTotal times a value was replaced: %d\n\n", rs.replace_count);
    printf("\nWas replacement value used?:\n");
  }
  for (replace_param* entry = rs.replace_list; entry != nullptr; entry = entry->param_next) {
    const char* used = entry->param_used ? "Yes\n" : "No\n";
    if (fp != nullptr) fprintf(fp, "  %-14s = %s", entry->param_tag.c_str(), used);
    if (!quiet) printf(" %-14s = %s", entry->param_tag.c_str(), used);
  }
  if (fp != nullptr) fprintf(fp, "\n");
  if (!quiet) printf("\n");
  rs.replace_count = 0;
}

namespace {

// Why the first word of an open parameter list is not its count: the path is a folder, the file
// holds nothing but blanks, or the word that stands there.
std::string why_no_count(file_handle& h) {
  struct stat st {};
  if (stat(h.path, &st) == 0 && S_ISDIR(st.st_mode)) return "is a directory";
  rewind(h.fp);
  skip_byte_order_mark(h);
  std::string word;
  int c = getc(h.fp);
  while (c != EOF && std::isspace(c)) c = getc(h.fp);
  for (; c != EOF && !std::isspace(c) && word.size() < 40; c = getc(h.fp))
    word.push_back(static_cast<char>(c));
  if (word.empty()) return "is empty";
  return "begins with \"" + word + "\", not with the number of parameters";
}

}  // namespace

int read_replace_params(replacement_state& rs, const char* file_name) {
  replace_free_all(rs);
  file_handle h;
  if (file_name == nullptr || !file_handle_open(h, file_name, "r")) {
    printf("Error: unable to open the replace parameter file.\n");
    printf("(The parameter list file %s is not there or cannot be read.)\n",
           file_name != nullptr ? file_name : "");
    return -1;
  }
  // A list saved by a Windows editor opens with a byte-order mark, which is no part of its count.
  skip_byte_order_mark(h);
  int n = 0;
  if (!read_param_count(h.fp, n)) {
    printf("Error: unable to read the number of parameters in the parameter list file\n");
    printf("(The parameter list file %s %s.)\n", file_name, why_no_count(h).c_str());
    file_handle_close(h);
    return -1;
  }
  std::string line;
  for (int lines_read = 0; lines_read < n; ++lines_read) {
    if (read_plain_line(rs, line, h) == 0) {
      printf("Error: unexpected end of parameter list file after %d parameters. Expecting %d\n",
             lines_read, n);
      printf("(The parameter list file %s declares %d parameters on its first line.)\n", file_name,
             n);
      file_handle_close(h);
      return -1;
    }
    // A rejected line has been reported; it still counts as one of the n.
    parse_replace_param_line(rs, line);
  }
  file_handle_close(h);
  return 0;
}

int read_replace_vals(replacement_state& rs, const char* file_name) {
  file_handle h;
  if (file_name == nullptr || !file_handle_open(h, file_name, "r")) {
    printf("Error: unable to open the value file %s", file_name != nullptr ? file_name : "");
    return -1;
  }
  std::string line;
  const long long wanted = static_cast<long long>(rs.replace_line_index) + 1;
  for (long long lines_read = 0; lines_read < wanted; ++lines_read) {
    if (read_plain_line(rs, line, h) == 0) {
      // Values from a line that is not there would silently be zeros: the run must stop.
      echo_message(
          "Error: the value file %s has no line %lld (counting from 1); it holds %lld lines.\n",
          file_name, wanted, lines_read);
      file_handle_close(h);
      raise_own_message();
      return -1;
    }
  }
  // The numbers of the line are read by the one decimal reader of the inputs: a value that is no
  // number of its kind stops the run (a missing one reads as 0) before any entry takes a value.
  std::string check = line;
  for (const replace_param* entry = rs.replace_list; entry != nullptr; entry = entry->param_next) {
    std::string token;
    if (entry->param_type != 0 && entry->param_type != 1) {
      if (entry->param_type == 2) next_token(check, token);
      continue;
    }
    if (next_token(check, token) == 0) continue;
    int whole = 0;
    double number = 0.0;
    if (entry->param_type == 0 ? parse_whole_number(token, whole) : parse_double(token, number))
      continue;
    echo_message(
        "Error: line %lld of the value file %s gives the parameter %s the value \"%.64s\", which "
        "is not a %s.\n",
        wanted, file_name, entry->param_tag.c_str(), token.c_str(),
        entry->param_type == 0 ? "whole number" : "decimal number");
    file_handle_close(h);
    raise_own_message();
    return -1;
  }
  for (replace_param* entry = rs.replace_list; entry != nullptr; entry = entry->param_next) {
    switch (entry->param_type) {
      case 0: {
        int value = 0;
        if (next_token_int(line, value) == 0) value = 0;
        entry->param_ivalue = value;
        break;
      }
      case 1: {
        double value = 0.0;
        if (next_token_double(line, value) == 0) value = 0.0;
        entry->param_dvalue = value;
        break;
      }
      case 2:
        next_token(line, entry->param_svalue);
        break;
      default:
        break;
    }
    entry->param_used = false;
  }
  rs.replace_count = 0;
  file_handle_close(h);
  replace_switch_on(rs);
  return 0;
}

line_filter_hook replace_filter_hook(replacement_state& rs) {
  return line_filter_hook{replace_filter, &rs};
}

void replace_switch_on(replacement_state& rs) {
  rs.replace_active = 1;
  set_line_filter(replace_filter_hook(rs));
}

void replace_free_all(replacement_state& rs) {
  list_free<replace_param, &replace_param::param_next>(rs.replace_list);
}

void replace_release(replacement_state& rs) {
  replace_free_all(rs);
  rs.replace_active = 0;
  if (registered_line_filter().context == &rs) set_line_filter(line_filter_hook{});
}

replacement_state::~replacement_state() {
  replace_release(*this);
}
