// Text lines and tokens: every text input of the model (project file, mapping tables, series,
// channel and calibration inputs) is read line by line with read_text_line and cut into tokens
// with next_token and its numeric forms. Lines are read whole up to max_text_line characters;
// tokens are separated by blanks, tabs, commas and newlines, and a double-quoted token keeps its
// separators. The tokenisers consume what they return: the line shrinks from the front.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct file_handle;

// The longest line an input may hold, without its newline (and a carriage return before it):
// 8 MiB, far beyond the 20,000 characters the text inputs are written for, so that the rows of
// an ASCII grid of many thousand columns and wide series tables are still read whole, and small
// enough that a file without newlines is refused quickly and in little memory.
constexpr std::size_t max_text_line = std::size_t{8} << 20;

// Reads the next line of the handle's stream into `line`, whole, without its newline (and
// without a carriage return just before it), then passes it through the line filter when one
// is registered. A byte-order mark that opens the file is dropped (see skip_byte_order_mark).
// Returns 1 when a line was read, 0 at the end of the file or on a read failure.
// A line longer than max_text_line is never collected: the run stops with a message naming
// the file and the line's number, and 0 is returned, so that memory stays bounded whatever the
// file holds (a file without newlines, a device that never ends).
int read_text_line(std::string& line, file_handle& h);

// Where `line` holds a comma with a decimal digit right before and right after it ("1,5"), outside
// double quotes, in a line that is no note (a line whose first character other than blanks and
// tabs is '#'): the position of the first such comma, or std::string_view::npos when there is
// none. A comma followed or preceded by a blank ("1, 5") separates two values as ever. The
// readers whose values are separated by blanks (the project file, the channel and grid-stream
// files, time series) refuse such a line as a decimal comma: "1,5" would otherwise be read as
// the two values 1 and 5. Files written with commas between their values (maps, value files)
// keep them as separators.
std::size_t decimal_comma_at(std::string_view line);

// The refusal of a decimal comma at position `at` of `text`, line `line` of the file `path`, as
// every reader words it: "Error: line <n> of the file <path><where> holds "<word>", a comma
// between two digits: a number takes a decimal point (1.5), and two values are separated by a
// blank (1 5 or 1, 5).\n". `where` (may be empty) places the line in its file (" (row 2 of the
// map)"); without `comma_separates` (a file whose values only blanks separate) the rule ends
// "(1 5)".
std::string decimal_comma_refusal(const char* path, long line, const char* where,
                                  std::string_view text, std::size_t at,
                                  bool comma_separates = true);

// The word of `line` around position `at`: the run of characters other than blanks and tabs
// that holds it, at most 60 characters of it as printable_text shows them.
std::string word_around(std::string_view line, std::size_t at);

// What is left of a line after a reader has taken the values it holds, separators trimmed from
// both ends: empty when the line ends with its values.
std::string words_after_values(std::string_view rest);

// A reader that has taken the values of its line from `rest` checks that nothing else stands
// there. True when nothing is left. Else, when `refuse`, "Error: line %ld of the file %s:
// \"%s\" follows %s; the line holds nothing more.\n" is printed with echo_message (the line's
// number, the file's path, the words, `what` the line holds) and false is returned: the caller
// stops the run after its own rule (stop_now, or raise_own_message for the driver). When not
// `refuse` (a reader whose lines may carry a note after their values), "Warning: line %ld of
// the file %s: \"%s\" after %s is passed over as a note.\n" is printed and true returned.
bool line_ends_after_values(const char* path, long line, std::string_view rest, const char* what,
                            bool refuse);

// A UTF-8 byte-order mark at the very start of a file (as Windows editors write one) is not
// part of the text: read_text_line drops it from the file's first line, and a reader that scans
// the file by other means first calls skip_byte_order_mark, which passes over the mark when the
// stream stands at the file's start and leaves the stream as it was otherwise.
void skip_byte_order_mark(file_handle& h);

// The filter every line read passes through, with the record it works for: calibration
// parameter replacement registers its substitution and the replacement state of the run being
// run, so that a bracketed parameter name in any input line is replaced by that run's value. A
// null filter lets lines pass unchanged.
using line_filter = void (*)(std::string& line, void* context);
struct line_filter_hook {
  line_filter filter = nullptr;  // null: lines pass unchanged
  void* context = nullptr;       // handed to the filter with every line
};
// Registers `hook` as the filter of every line read and returns the one it replaces, for the
// caller to put back.
line_filter_hook set_line_filter(line_filter_hook hook);
// The filter registered now.
line_filter_hook registered_line_filter();
// Passes one piece of input text through the registered filter (text a reader takes from a
// line by other means than read_text_line, such as the rest of a scanned line).
void apply_line_filter(std::string& text);

// Cuts the first token of `line` into `out`; returns 1 when a token was taken, else 0.
int next_token(std::string& line, std::string& out);
// The first token converted as a double by parse_double; a token that is not a decimal number
// as a whole ("12abc", "0x1A", "inf") gives 0.0 and still counts as taken. Returns 0 (line
// unchanged, out 0.0) when only separators are left.
int next_token_double(std::string& line, double& out);
// The same as an int read by parse_whole_number; a run of digits beyond the range of an int is
// held at INT_MAX or INT_MIN, and any other token ("12abc", "3.9") gives 0.
int next_token_int(std::string& line, int& out);

// The strict numbers of the inputs: the whole text is the number, nothing before or after it.
// parse_int takes an optional sign and decimal digits within the range of an int ("12", "+12",
// "-3"); "12abc", "1.5", "1e3", " 12" and "" are refused, as is a value beyond an int.
// parse_double takes an optional sign and a decimal number with an optional exponent ("1.5",
// "-.5", "2e-3", "+4."), nothing else: hexadecimal ("0x1A") is refused, and the value must be
// finite, so "inf", "nan" and "1e999" are refused, while a value too small for a double reads
// as its nearest double. It is the one reader of the decimal numbers of every card and file. True,
// with the value in `out`, for a number; false, `out` unchanged, otherwise.
bool parse_int(std::string_view text, int& out);
bool parse_double(std::string_view text, double& out);

// The first token of `line` read by parse_int or parse_double and consumed with its
// separators. False when no token is left or when the token is not such a number (`out`
// unchanged).
bool take_int(std::string& line, int& out);
bool take_double(std::string& line, double& out);

// A whole number written as text: a decimal number read by parse_double whose value is whole
// and within the range of an int ("12", "+12", "-3", "12.", "12.0", "1e3"). "10abc", "10.9",
// "0x10", "1e12" and "" are not whole numbers. True, with the value in `out`, for a whole
// number; false, `out` unchanged, otherwise. The one strict reader of counts and other whole
// numbers of the inputs: whole-number cards and decimal cards share one reader.
bool parse_whole_number(std::string_view text, int& out);

// The first token of `line` read by parse_whole_number, consumed with its separators, and
// copied as typed into `typed`. Returns 1 for a whole number (in `out`), -1 for a token that
// is not one (`out` unchanged), 0 (line unchanged, `out` unchanged) when only separators are
// left.
int next_token_whole(std::string& line, int& out, std::string& typed);

// 1 when the first tokens of a and b are equal without regard to case (two strings without a
// token match each other), else 0.
int card_match(const std::string& a, const std::string& b);

// Pointer to the first character of the second word of s (separators blank, tab, newline).
const char* skip_first_word(const char* s);

// Deletes the first n characters of s in place; -1 for an empty s, else 0.
int str_drop_leading(std::string& s, std::size_t n);
int str_drop_leading(char* s, std::size_t n);

// Removes one leading and one trailing double quote in place (each independently).
void str_strip_quotes(std::string& s);
void str_strip_quotes(char* s);

// The text as a message shows it: its first `most` characters, each byte that prints nothing (a
// NUL, a control character) written as its octal escape ("\\000"), so that a value is shown as
// the file holds it.
std::string printable_text(std::string_view text, std::size_t most);

// Copies src into the fixed buffer dst of dst_size bytes, cut to fit and always terminated.
// Returns true when src fitted whole.
bool copy_text(char* dst, std::size_t dst_size, const char* src);

// The words of a list file, one after another across its lines (the line breaks between them are
// free), each known by the line it stands on; `name` names the file in the messages. A line with a
// decimal comma ("1,5" would read as the two numbers 1 and 5) stops the run naming it.
class list_words {
 public:
  list_words(file_handle& file, const char* name) : file_(file), name_(name) {}

  // 1 with the next word, 0 at the end of the file, -1 after a refusal (message printed).
  int next(std::string& word);

  long line() const;

  // Nothing but blanks follows the words taken, to the end of the file: words there are read by
  // nobody, and the run stops naming the line and the words (`last` the last value taken).
  bool nothing_after(const std::string& last);

 private:
  file_handle& file_;
  const char* name_;
  std::string rest_;  // what the line being read holds after the words taken
};
