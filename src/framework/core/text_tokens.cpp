// Text lines and tokens: reads the lines of every text input of the model (project file,
// mapping tables, series, channel and calibration inputs) and cuts them into tokens, card words
// and numbers. Called by every input reader, from start-up and from the per-event readers.
#include "framework/core/text_tokens.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"

namespace {

// The registered line filter: the hook the core's line reader has from the run driver above it,
// pointing at the replacement state of the run being run.
line_filter_hook line_filter_registered;

}  // namespace

line_filter_hook set_line_filter(line_filter_hook hook) {
  const line_filter_hook before = line_filter_registered;
  line_filter_registered = hook;
  return before;
}

line_filter_hook registered_line_filter() {
  return line_filter_registered;
}

void apply_line_filter(std::string& text) {
  if (line_filter_registered.filter != nullptr)
    line_filter_registered.filter(text, line_filter_registered.context);
}

namespace {

// Separators of the tokenisers.
bool is_token_sep(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\n';
}

// Separators of the words of skip_first_word (a comma belongs to a word there).
bool is_word_sep(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

std::size_t skip_token_seps(const std::string& line, std::size_t i) {
  while (i < line.size() && is_token_sep(line[i])) ++i;
  return i;
}

// Position of the first separator at or after i (line.size() when there is none).
std::size_t find_token_end(const std::string& line, std::size_t i) {
  while (i < line.size() && !is_token_sep(line[i])) ++i;
  return i;
}

// Takes the bare (unquoted) token at the front of line for the numeric forms: sets [start, end)
// and returns false, with line untouched, when only separators are left.
bool bare_token(const std::string& line, std::size_t& start, std::size_t& end) {
  start = skip_token_seps(line, 0);
  if (start == line.size()) return false;
  end = find_token_end(line, start);
  return true;
}

// Deletes the token ending at `end` and the separators after it from the front of line.
void consume_through(std::string& line, std::size_t end) {
  line.erase(0, skip_token_seps(line, end));
}

// "%d" of scanf on a token: leading white space, an optional sign and at least one decimal
// digit; what follows the digits is ignored. A value beyond the range of an int is held at the
// nearest limit. Returns false when nothing converts.
bool scan_decimal_int(const char* s, std::size_t n, int& out) {
  std::size_t i = 0;
  while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= n || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  // Accumulate the magnitude, stopping its growth once it is past every int.
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  for (; i < n && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    if (magnitude <= limit) magnitude = magnitude * 10 + (s[i] - '0');
  }
  if (negative) {
    out = magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
  } else {
    out = magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
  }
  return true;
}

// True when the text is an optional sign followed by decimal digits and nothing else.
bool all_decimal_digits(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (const char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// First token of s lower-cased, as card words are compared; empty when s holds no token.
std::string lower_first_token(const std::string& s) {
  std::string copy = s;
  std::string token;
  next_token(copy, token);
  for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return token;
}

// The UTF-8 byte-order mark that Windows editors write at the start of a text file.
constexpr char byte_order_mark_bytes[] = "\xEF\xBB\xBF";
constexpr const char* byte_order_mark = byte_order_mark_bytes;

// Whether the stream of `h`, having read `taken` bytes of it, stands that far into the file: a
// stream that cannot tell its place counts when no line has been read from it yet.
bool at_file_start(file_handle& h, long taken) {
  const long at = ftell(h.fp);
  return at >= 0 ? at == taken : h.lines_read == 0;
}

}  // namespace

void skip_byte_order_mark(file_handle& h) {
  FILE* fp = h.fp;
  if (fp == nullptr || !at_file_start(h, 0)) return;
  char head[3];
  const std::size_t got = fread(head, 1, sizeof head, fp);
  if (got == sizeof head && memcmp(head, byte_order_mark, sizeof head) == 0) return;
  // No mark: the bytes go back, by seeking where the stream can, else one by one as far as the
  // stream takes them back (a stream that cannot seek takes back one).
  clearerr(fp);
  if (fseek(fp, 0, SEEK_SET) == 0) return;
  for (std::size_t i = got; i > 0; --i) ungetc(static_cast<unsigned char>(head[i - 1]), fp);
}

int read_text_line(std::string& line, file_handle& h) {
  line.clear();
  FILE* fp = h.fp;
  if (fp == nullptr || feof(fp)) return 0;
  // The whole line is collected, up to the longest line an input may hold, so that no caller
  // ever sees it in pieces. One character more is allowed for a carriage return before the
  // newline.
  bool got_any = false;
  bool too_long = false;
  bool file_start = false;  // the line begins at the file's first byte
  flockfile(fp);
  for (int c = getc_unlocked(fp); c != EOF; c = getc_unlocked(fp)) {
    // Only a line that opens with the mark's first byte asks where it stands.
    if (!got_any && c == static_cast<unsigned char>(byte_order_mark[0]))
      file_start = at_file_start(h, 1);
    got_any = true;
    if (c == '\n') break;
    if (line.size() > max_text_line) {
      too_long = true;
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  const bool failed = ferror(fp) != 0;
  funlockfile(fp);
  if (got_any) ++h.lines_read;
  if (!too_long && line.size() > max_text_line && line.back() != '\r') too_long = true;
  if (too_long) {
    line.clear();
    line.shrink_to_fit();
    stop_with_message("Error: line %ld of the file %s is longer than %zu characters.\n",
                      h.lines_read, h.path, max_text_line);
    return 0;
  }
  // A read failure part-way must not pass a cut line off as a whole one.
  if (!got_any || failed) {
    line.clear();
    return 0;
  }
  // A carriage return that ended the line (files written on Windows) is dropped with it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // So is the byte-order mark with which Windows editors open a UTF-8 file.
  if (file_start && line.compare(0, 3, byte_order_mark, 3) == 0) line.erase(0, 3);
  apply_line_filter(line);
  return 1;
}

std::size_t decimal_comma_at(std::string_view line) {
  const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos || line[first] == '#') return std::string_view::npos;
  bool quoted = false;
  for (std::size_t i = first; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == ',' && i > 0 && i + 1 < line.size() && digit(line[i - 1]) &&
               digit(line[i + 1])) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string word_around(std::string_view line, std::size_t at) {
  if (at > line.size()) at = line.size();
  std::size_t start = at;
  while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '\t') --start;
  std::size_t end = at;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  constexpr std::size_t shown = 60;
  return printable_text(line.substr(start, end - start), shown);
}

std::string decimal_comma_refusal(const char* path, long line, const char* where,
                                  std::string_view text, std::size_t at, bool comma_separates) {
  const std::string word = word_around(text, at);
  char message[1400];
  snprintf(message, sizeof message,
           "Error: line %ld of the file %s%s holds \"%s\", a comma between two digits: a number "
           "takes a decimal point (1.5), and two values are separated by a blank (%s).\n",
           line, path != nullptr ? path : "", where != nullptr ? where : "", word.c_str(),
           comma_separates ? "1 5 or 1, 5" : "1 5");
  return message;
}

std::string words_after_values(std::string_view rest) {
  const auto sep = [](char c) { return is_token_sep(c) || c == '\r'; };
  while (!rest.empty() && sep(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && sep(rest.back())) rest.remove_suffix(1);
  return std::string(rest);
}

bool line_ends_after_values(const char* path, long line, std::string_view rest, const char* what,
                            bool refuse) {
  const std::string words = words_after_values(rest);
  if (words.empty()) return true;
  constexpr std::size_t shown = 60;
  const std::string text = printable_text(words, shown) + (words.size() > shown ? "..." : "");
  if (refuse) {
    echo_message(
        "Error: line %ld of the file %s: \"%s\" follows %s; the line holds nothing more.\n", line,
        path, text.c_str(), what);
    return false;
  }
  echo_message("Warning: line %ld of the file %s: \"%s\" after %s is passed over as a note.\n",
               line, path, text.c_str(), what);
  return true;
}

int next_token(std::string& line, std::string& out) {
  out.clear();
  std::size_t i = skip_token_seps(line, 0);
  if (i == line.size()) return 0;
  bool quoted = false;
  if (line[i] == '"') {
    line[i] = ' ';
    quoted = true;
    ++i;
  }
  const std::size_t start = i;
  std::size_t end;
  std::size_t after;
  if (quoted) {
    const std::size_t close = line.find('"', start);
    if (close == std::string::npos) {
      end = line.size();
      after = end;
    } else {
      line[close] = ' ';
      end = close;
      after = close + 1;
    }
  } else {
    end = find_token_end(line, start);
    after = end;
  }
  // A pair of quotes with nothing between them is no token; the blanks stay in the line.
  if (end == start) return 0;
  out.assign(line, start, end - start);
  consume_through(line, after);
  return 1;
}

int next_token_double(std::string& line, double& out) {
  out = 0.0;
  std::size_t start;
  std::size_t end;
  if (!bare_token(line, start, end)) return 0;
  // The whole token must be a decimal number (parse_double): "12abc", "0x1A" and "inf" read as
  // 0 like any other token that is no number.
  double value = 0.0;
  if (parse_double(std::string_view(line).substr(start, end - start), value)) out = value;
  consume_through(line, end);
  return 1;
}

int next_token_int(std::string& line, int& out) {
  out = 0;
  std::size_t start;
  std::size_t end;
  if (!bare_token(line, start, end)) return 0;
  // A whole number, or a run of decimal digits beyond an int held at the nearest limit; any
  // other token ("12abc", "3.9", "0x1A") reads as 0.
  const std::string_view token = std::string_view(line).substr(start, end - start);
  int value = 0;
  if (parse_whole_number(token, value)) {
    out = value;
  } else if (all_decimal_digits(token) && scan_decimal_int(token.data(), token.size(), value)) {
    out = value;
  }
  consume_through(line, end);
  return 1;
}

bool parse_int(std::string_view text, int& out) {
  // from_chars takes a minus sign but no plus sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  const char* last = text.data() + text.size();
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), last, value, 10);
  if (ec != std::errc() || end != last) return false;
  out = value;
  return true;
}

bool parse_double(std::string_view text, double& out) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Decimal digits, a point and an exponent only: the sign was taken above, so a second one is
  // no number, and neither are the words a C library reads ("inf", "nan") nor a hexadecimal
  // form ("0x1A" would otherwise read as 26).
  if (text.empty() ||
      !(std::isdigit(static_cast<unsigned char>(text.front())) || text.front() == '.'))
    return false;
  const char* last = text.data() + text.size();
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), last, value, std::chars_format::general);
  if (end != last) return false;
  if (ec == std::errc::result_out_of_range) {
    // The text is a number whose value a double does not hold: too large is refused, and too
    // small reads as the nearest double, as the C library reads it.
    const std::string copy(text);
    value = std::strtod(copy.c_str(), nullptr);
  } else if (ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(value)) return false;
  out = negative ? -value : value;
  return true;
}

bool take_int(std::string& line, int& out) {
  std::string token;
  return next_token(line, token) != 0 && parse_int(token, out);
}

bool take_double(std::string& line, double& out) {
  std::string token;
  return next_token(line, token) != 0 && parse_double(token, out);
}

bool parse_whole_number(std::string_view text, int& out) {
  // The decimal reader of every number, then a value with nothing after its point and within
  // the range of an int.
  double value = 0.0;
  if (!parse_double(text, value) || value != std::floor(value) || value < INT_MIN ||
      value > INT_MAX)
    return false;
  out = static_cast<int>(value);
  return true;
}

int next_token_whole(std::string& line, int& out, std::string& typed) {
  typed.clear();
  std::size_t start;
  std::size_t end;
  if (!bare_token(line, start, end)) return 0;
  typed.assign(line, start, end - start);
  consume_through(line, end);
  return parse_whole_number(typed, out) ? 1 : -1;
}

int card_match(const std::string& a, const std::string& b) {
  return lower_first_token(a) == lower_first_token(b) ? 1 : 0;
}

const char* skip_first_word(const char* s) {
  if (s == nullptr) return s;
  while (*s != '\0' && is_word_sep(*s)) ++s;
  while (*s != '\0' && !is_word_sep(*s)) ++s;
  while (*s != '\0' && is_word_sep(*s)) ++s;
  return s;
}

int str_drop_leading(std::string& s, std::size_t n) {
  if (s.empty()) return -1;
  s.erase(0, n < s.size() ? n : s.size());
  return 0;
}

int str_drop_leading(char* s, std::size_t n) {
  if (s == nullptr || s[0] == '\0') return -1;
  const std::size_t len = strlen(s);
  if (n >= len) {
    s[0] = '\0';
  } else {
    memmove(s, s + n, len - n + 1);
  }
  return 0;
}

void str_strip_quotes(std::string& s) {
  if (s.empty()) return;
  if (s.front() == '"') s.erase(0, 1);
  if (!s.empty() && s.back() == '"') s.pop_back();
}

void str_strip_quotes(char* s) {
  if (s == nullptr || s[0] == '\0') return;
  if (s[0] == '"') memmove(s, s + 1, strlen(s));
  const std::size_t n = strlen(s);
  if (n > 0 && s[n - 1] == '"') s[n - 1] = '\0';
}

std::string printable_text(std::string_view text, std::size_t most) {
  std::string shown;
  const std::size_t n = text.size() < most ? text.size() : most;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isprint(c)) {
      shown.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\%03o", c);
      shown += escape;
    }
  }
  return shown;
}

bool copy_text(char* dst, std::size_t dst_size, const char* src) {
  if (dst == nullptr || dst_size == 0) return false;
  if (src == nullptr) src = "";
  const std::size_t n = strlen(src);
  const std::size_t k = n < dst_size ? n : dst_size - 1;
  memcpy(dst, src, k);
  dst[k] = '\0';
  return k == n;
}

int list_words::next(std::string& word) {
  while (next_token(rest_, word) == 0) {
    if (read_text_line(rest_, file_) == 0) return run_error.error_fatal != 0 ? -1 : 0;
    const std::size_t comma = decimal_comma_at(rest_);
    if (comma != std::string::npos) {
      stop_with_message("%s",
                        decimal_comma_refusal(name_, file_.lines_read, "", rest_, comma).c_str());
      return -1;
    }
  }
  return 1;
}

long list_words::line() const {
  return file_.lines_read;
}

bool list_words::nothing_after(const std::string& last) {
  for (;;) {
    const std::string words = words_after_values(rest_);
    if (!words.empty()) {
      stop_with_message(
          "Error: line %ld of the file %s: \"%s\" follows %s, the last of the list; the file "
          "holds nothing more.\n",
          file_.lines_read, name_, printable_text(words, 60).c_str(), last.c_str());
      return false;
    }
    if (read_text_line(rest_, file_) == 0) return run_error.error_fatal == 0;
  }
}
