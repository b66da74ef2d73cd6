// Precipitation file reader: one event at a time, the EVENT title, the gauge and record counts,
// the gauge coordinates and the dated records of one data card (RADAR, GAGES, RATES, ACCUM).
// Called by the start-up event scan for every event and by the start of each precipitation
// event; the radar header reader serves events whose records name radar grid files.
#include "atmosphere/precip_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/julian_time.h"
#include "framework/core/run_interrupt.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"

namespace {

// Words read while looking for a card before the file counts as malformed.
constexpr int max_card_search_words = 10000;
// Longest event title kept, and longest radar file name line.
constexpr std::size_t max_title_length = 255;
constexpr std::size_t max_radar_name_length = 20000;

// The numbers of the file are read as words and then by the one decimal reader of the inputs:
// hexadecimal, "inf", "nan" and a number with text after it are no numbers. A word of
// number_token_size - 1 characters is no number either (the scans below read "%63s").
constexpr std::size_t number_token_size = 64;

bool read_decimal(const char* written, double& value) {
  const std::size_t length = strlen(written);
  return length < number_token_size - 1 && parse_double(std::string_view(written, length), value);
}

// A word as a message shows it: a byte that prints nothing is written as its escape.
std::string shown_token(const char* written) {
  return printable_text(written, number_token_size);
}

// Reads the next word of at most 5 characters (a longer word is read in pieces), lower-cased.
// False at the end of the file.
bool read_card_word(FILE* fp, char word[6]) {
  if (fscanf(fp, "%5s", word) != 1) return false;
  for (char* c = word; *c != '\0'; ++c)
    *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
  return true;
}

// Cards are matched on their first four letters.
bool is_card(const char* word, const char* card) {
  return strncmp(word, card, 4) == 0;
}

// Reads the rest of the current line, dropping its line end (and a carriage return before it)
// and, when asked, the blanks it starts with; at most `limit` characters are kept, the rest of
// a longer line is passed over.
void read_rest_of_line(FILE* fp, std::string& out, std::size_t limit, bool skip_blanks = false) {
  out.clear();
  int c = fgetc(fp);
  while (skip_blanks && (c == ' ' || c == '\t')) c = fgetc(fp);
  for (; c != EOF && c != '\n'; c = fgetc(fp)) {
    if (out.size() < limit) out.push_back(static_cast<char>(c));
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
}

void skip_rest_of_line(FILE* fp) {
  int c;
  while ((c = fgetc(fp)) != EOF && c != '\n') {
  }
}

// Compares two record dates (year, month, day, hour, minute): negative when a is earlier.
int compare_dates(const int* a, const int* b) {
  for (int i = 0; i < 5; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Number of the file's line on which the first character that is no blank at or after the
// position `from` stands (lines from 1), for a message about the record that starts there; with
// `text` given, that line from that character on (at most 200 characters, one that cannot be
// printed shown as '?'). The file is read again from its start and left where it was.
long line_of_record(FILE* fp, long from, std::string* text = nullptr) {
  const long at = ftell(fp);
  if (from < 0 || fseek(fp, 0, SEEK_SET) != 0) return 0;
  long line = 1;
  long pos = 0;
  int c = 0;
  for (; pos < from && (c = fgetc(fp)) != EOF; ++pos)
    if (c == '\n') ++line;
  while ((c = fgetc(fp)) != EOF && isspace(c))
    if (c == '\n') ++line;
  if (text != nullptr) {
    text->clear();
    for (; c != EOF && c != '\n' && text->size() < 200; c = fgetc(fp))
      if (c != '\r') text->push_back(isprint(c) ? static_cast<char>(c) : '?');
  }
  if (at >= 0) fseek(fp, at, SEEK_SET);
  return line;
}

// The line after a message about the file's format that names the place: the file, the line of
// the record read from `from` and what that line holds.
void say_record_line(FILE* fp, long from, const char* file_name) {
  std::string text;
  const long line = line_of_record(fp, from, &text);
  echo_message("  precipitation file %s, line %ld reads \"%s\"\n", file_name, line, text.c_str());
}

void print_card_type_error(const char* what, const char* list) {
  echo_message("\nERROR:\n");
  echo_message("\nThere is a problem in the precipitation input file.\n");
  echo_message("%s", what);
  echo_message("There may only be one of the following card types per event:\n\n");
  echo_message("%s", list);
  echo_message("Check the precipitation input file.  TORVA exiting\n");
}

// A fault of the file after its own message, which the reader prints with echo_message so that
// the run's summary file holds it as well as the console: code 4000, left for the driver, since
// the event scan that reads the file returns to it at once; the reading's result 0.
int format_error() {
  raise_own_message();
  return 0;
}

// The value table, coordinates and file-name list of an event with `gauges` gauges and
// `records` records, refused when the counts are out of range (message printed): also when the
// event would hold more values (a gauge's value or a radar grid's name per record) than the
// file `file` has bytes, so that a count nothing follows never sizes a table.
bool size_event_tables(model_state& ms, const file_handle& file, const char* file_name) {
  overland_state& ov = ms.overland;
  const int gauges = ov.precip_gage_count;
  const int records = ov.precip_record_count;
  if (records < 1 || records > max_rain_records) {
    echo_message(
        "\nError: the event entitled:\n   %s\nin the precipitation file %s has %d records "
        "(NRPDS); an event holds 1 to %d records.\n",
        ov.precip_event_title.c_str(), file_name, records, max_rain_records);
    return false;
  }
  if (gauges < -1 ||
      (gauges > 0 && static_cast<long>(gauges) + 1 > max_precip_values / (records + 1L))) {
    echo_message(
        "\nError: the event entitled:\n   %s\nin the precipitation file %s has %d gauges "
        "(NRGAG) with %d records; an event holds at most %ld gauge values.\n",
        ov.precip_event_title.c_str(), file_name, gauges, records, max_precip_values);
    return false;
  }
  struct stat st {};
  const long long values = static_cast<long long>(records) * std::max(gauges, 1);
  if (stat(file.path, &st) == 0 && values > static_cast<long long>(st.st_size)) {
    echo_message(
        "\nError: the event entitled:\n   %s\nin the precipitation file %s declares %d records "
        "(NRPDS) of %d gauges (NRGAG): %lld values, more than the file's %lld bytes hold.\n",
        ov.precip_event_title.c_str(), file_name, records, gauges, values,
        static_cast<long long>(st.st_size));
    return false;
  }
  // One row per gauge and one column per record; a gauge count below 1 keeps element 1 of the
  // coordinate arrays, set to 0.
  if (gauges > 0) ov.precip_values.resize(gauges + 1, records, 0.0);
  const int coords = gauges > 0 ? gauges : 1;
  for (guarded_array<double>* a : {&ov.precip_gage_x, &ov.precip_gage_y}) {
    if (a->upper() < coords) a->grow(coords - a->upper());
    if (a->upper() < coords) {
      echo_message("Error allocating memory for variable %s\n", a->array_name());
      return false;
    }
    (*a)[1] = 0.0;
  }
  if (gauges == -1) ov.radar_filenames.assign(static_cast<std::size_t>(records) + 2, std::string());
  return true;
}

// What the parts of the event reader give: go on with the next part, or return this value.
constexpr int event_read_goes_on = 1;

// A gauge or record count that is no whole number (on the card read from `from`): the event
// cannot be read.
int bad_event_count(const char* card, const char* value, const overland_state& ov, FILE* fp,
                    long from, const char* file_name) {
  echo_message("\nThere is a problem with your rainfall input file.  The %s card of the event\n",
               card);
  echo_message("entitled:\n   %s\nis followed by \"%s\", which is not a whole number.\n\n",
               ov.precip_event_title.c_str(), value);
  say_record_line(fp, from, file_name);
  return format_error();
}

// 2. NRGAG and NRPDS, in either order; `nrpds_at` receives where the NRPDS card stands.
int read_event_counts(overland_state& ov, FILE* fp, const char* file_name, long& nrpds_at) {
  char word[6] = {};
  int words = 0;
  bool have_gauges = false;
  bool have_records = false;
  while (!have_gauges || !have_records) {
    const long card_start = ftell(fp);
    if (!read_card_word(fp, word)) return -1;
    if (is_card(word, "nrga")) {
      char value[256] = {};
      if (fscanf(fp, "%255s", value) != 1) return -1;
      int n = 0;
      if (parse_int(value, n)) {
        ov.precip_gage_count = n;
      } else {
        for (char* c = value; *c != '\0'; ++c)
          *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
        if (strstr(value, "files") == nullptr)
          return bad_event_count("NRGAG", value, ov, fp, card_start, file_name);
        ov.precip_gage_count = -1;
      }
      have_gauges = true;
    } else if (is_card(word, "nrpd")) {
      char value[256] = {};
      if (fscanf(fp, "%255s", value) != 1) return -1;
      int n = 0;
      if (!parse_int(value, n))
        return bad_event_count("NRPDS", value, ov, fp, card_start, file_name);
      ov.precip_record_count = n;
      nrpds_at = card_start;
      have_records = true;
    }
    if (++words > max_card_search_words) {
      echo_message("\nThere is a problem with your rainfall input file.  TORVA cannot\n");
      echo_message("find the NRPDS or NRGAG card for the event entitled:\n");
      echo_message("   %s\n\n", ov.precip_event_title.c_str());
      echo_message("Check the format of the rainfall input file.\n");
      say_record_line(fp, card_start, file_name);
      return format_error();
    }
  }
  return event_read_goes_on;
}

// 3. Gauge coordinates.
int read_gauge_coordinates(overland_state& ov, FILE* fp, const char* file_name) {
  char word[6] = {};
  const int gauges = ov.precip_gage_count;
  for (int g = 1; g <= gauges; ++g) {
    const long card_start = ftell(fp);
    if (!read_card_word(fp, word)) return -1;
    if (!is_card(word, "coor")) {
      echo_message(
          "\nCannot find gage coordinate card in rainfall input file for event entitled:\n");
      echo_message("       %s\n\n", ov.precip_event_title.c_str());
      echo_message("Check rainfall input file format.\n");
      say_record_line(fp, card_start, file_name);
      return format_error();
    }
    double x = 0.0;
    double y = 0.0;
    char written_x[number_token_size] = {};
    char written_y[number_token_size] = {};
    const int got = fscanf(fp, "%63s %63s", written_x, written_y);
    if (got == EOF) return -1;
    if (got != 2 || !read_decimal(written_x, x) || !read_decimal(written_y, y)) {
      echo_message(
          "\nCannot read the coordinates of gage %d in rainfall input file for event "
          "entitled:\n       %s\n\n",
          g, ov.precip_event_title.c_str());
      echo_message("Check rainfall input file format.\n");
      say_record_line(fp, card_start, file_name);
      return format_error();
    }
    // A place on the grid's plane: the gauge distances of the rainfall interpolation use it.
    if (!std::isfinite(x) || !std::isfinite(y)) {
      echo_message("\nERROR:\nThe coordinates of gage %d of the EVENT titled:\n %s\n", g,
                   ov.precip_event_title.c_str());
      echo_message(
          "in the precipitation file %s read %g %g; a gauge stands at a finite easting and "
          "northing.\n",
          file_name, x, y);
      echo_message("Check the precipitation input file.  TORVA exiting\n");
      return format_error();
    }
    ov.precip_gage_x[g] = x;
    ov.precip_gage_y[g] = y;
    skip_rest_of_line(fp);
  }
  return event_read_goes_on;
}

// The largest gauge values a precipitation file may give: a rate (mm/h), the depth of one record
// and an accumulated depth (mm).
constexpr double most_rain_rate = rain_rate_range.high;
constexpr double most_rain_depth = rain_depth_range.high;
constexpr double most_accumulated_rain = accumulated_rain_range.high;

// The card word and the date (year, month, day, hour, minute) that open record `k`, read from
// `record_start`. At the end of the file the date of the last record read is shown and the
// reading's result is -1.
int read_record_date(const overland_state& ov, FILE* fp, const char* file_name, int k,
                     long record_start, const int* last, char word[6], int date[5]) {
  const int got =
      fscanf(fp, "%5s %d %d %d %d %d\n", word, &date[0], &date[1], &date[2], &date[3], &date[4]);
  if (got == EOF || (got < 6 && feof(fp))) {
    echo_message("\n last year %d last month %d last day %d last hour %d last minute %d \n",
                 last[0], last[1], last[2], last[3], last[4]);
    return -1;
  }
  if (got < 6) {
    echo_message("\nERROR:\nCannot read the date of record %d of the EVENT titled:\n %s\n", k,
                 ov.precip_event_title.c_str());
    echo_message("Check the precipitation input file.  TORVA exiting\n");
    say_record_line(fp, record_start, file_name);
    return format_error();
  }
  return event_read_goes_on;
}

// The data card a record names (RADAR, GAGES, RATES or ACCUM): an event keeps to one of them.
int note_record_card(overland_state& ov, FILE* fp, const char* file_name, long record_start,
                     char word[6]) {
  for (char* c = word; *c != '\0'; ++c)
    *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
  if (is_card(word, "rada")) ov.precip_radar = 1;
  if (is_card(word, "gage")) ov.precip_gages = 1;
  if (is_card(word, "rate")) ov.precip_rates = 1;
  if (is_card(word, "accu")) ov.precip_accum = 1;
  const int cards = (ov.precip_radar != 0) + ov.precip_gages + ov.precip_rates + ov.precip_accum;
  if (cards > 1) {
    print_card_type_error("More than one precipitation data card type has been specified.\n",
                          "     1) RADAR\n     2) GAGES\n     3) RATES\n\n");
    say_record_line(fp, record_start, file_name);
    return format_error();
  }
  if (cards == 0) {
    print_card_type_error("At least one precipitation data card type must be specified.\n",
                          "     1) RADAR\n     2) GAGES\n     3) RATES    4) ACCUM\n\n");
    say_record_line(fp, record_start, file_name);
    return format_error();
  }
  return event_read_goes_on;
}

// The date of record `k` is a calendar date, checked as written (a two-digit year is in the
// 1900s, and the year is made whole here), with a day its month has: a day past the end
// (30 February) would carry into the next month and move every time after it.
int check_record_calendar_date(const overland_state& ov, FILE* fp, const char* file_name, int k,
                               long record_start, int date[5]) {
  const std::string outside = date_fields_outside(date, calendar_date_limits);
  if (!outside.empty()) {
    echo_message("\nERROR:\nThe date of record %d of the EVENT titled:\n %s\n", k,
                 ov.precip_event_title.c_str());
    echo_message("in the precipitation file %s is no calendar date: %s.\n", file_name,
                 outside.c_str());
    echo_message("Check the precipitation input file.  TORVA exiting\n");
    return format_error();
  }
  if (date[0] < 100) date[0] += 1900;
  const std::string past_end = date_day_past_month_end(date);
  if (!past_end.empty()) {
    echo_message("\nERROR:\nThe date of record %d of the EVENT titled:\n %s\n", k,
                 ov.precip_event_title.c_str());
    echo_message(
        "in the precipitation file %s, line %ld, is %d/%d/%d %d:%02d, a day that does not "
        "exist: %s.\n",
        file_name, line_of_record(fp, record_start), date[1], date[2], date[0], date[3], date[4],
        past_end.c_str());
    echo_message("Check the precipitation input file.  TORVA exiting\n");
    return format_error();
  }
  return event_read_goes_on;
}

// Records follow one another in time: the date of record `k` is not earlier than `last`, the
// date of the record before it.
int check_record_order(const overland_state& ov, FILE* fp, const char* file_name, int k,
                       long record_start, const int* date, const int* last) {
  if (k == 1 || compare_dates(date, last) >= 0) return event_read_goes_on;
  echo_message("\nERROR:\n");
  echo_message("There is a data error in the precipitation file.  This error occurred in the\n");
  echo_message("EVENT titled:\n %s\n", ov.precip_event_title.c_str());
  echo_message(
      "On line no. %ld, the given time of the recorded data is:    %ld/%ld/%ld %ld:%2.2ld\n",
      static_cast<long>(k), static_cast<long>(date[1]), static_cast<long>(date[2]),
      static_cast<long>(date[0]), static_cast<long>(date[3]), static_cast<long>(date[4]));
  echo_message(
      "Which is earlier than the date/time on the previous line:  %ld/%ld/%ld %ld:%2.2ld\n",
      static_cast<long>(last[1]), static_cast<long>(last[2]), static_cast<long>(last[0]),
      static_cast<long>(last[3]), static_cast<long>(last[4]));
  echo_message("This error in your precipitation input file must be corrected before TORVA\n");
  echo_message("can continue.  Program exiting on error.\n\n");
  say_record_line(fp, record_start, file_name);
  return format_error();
}

// The rest of the line of record `k` names the record's radar grid file.
void read_radar_file_name(overland_state& ov, FILE* fp, int k) {
  std::string name;
  read_rest_of_line(fp, name, max_radar_name_length);
  apply_line_filter(name);
  ov.radar_filenames[static_cast<std::size_t>(k)] = name;
}

// The value of gauge `g` in record `k` is a rate or a depth of rain within reach of a storm and,
// on an ACCUM card, no less than the gauge's value in the record before.
int check_gauge_value(const overland_state& ov, FILE* fp, const char* file_name, int g, int k,
                      long record_start, double value) {
  // A rate or a depth of rain: a number of 0 or more.
  if (!(std::isfinite(value) && value >= 0.0)) {
    echo_message("\nERROR:\nGage %d of record %d of the EVENT titled:\n %s\n", g, k,
                 ov.precip_event_title.c_str());
    echo_message(
        "in the precipitation file %s reads %g; a gauge value is a rainfall rate or depth "
        "of 0 or more.\n",
        file_name, value);
    echo_message("Check the precipitation input file.  TORVA exiting\n");
    return format_error();
  }
  // No storm comes near these: a larger value is a fault of the file (a unit slip, a
  // missing-value code) that would flood the plane in one step.
  const double most = ov.precip_rates   ? most_rain_rate
                      : ov.precip_accum ? most_accumulated_rain
                                        : most_rain_depth;
  if (value > most) {
    echo_message("\nERROR:\nGage %d of record %d of the EVENT titled:\n %s\n", g, k,
                 ov.precip_event_title.c_str());
    echo_message("in the precipitation file %s, line %ld, reads %g; %s is at most %g %s.\n",
                 file_name, line_of_record(fp, record_start), value,
                 ov.precip_rates   ? "a rainfall rate (RATES)"
                 : ov.precip_accum ? "an accumulated rainfall depth (ACCUM)"
                                   : "a rainfall depth (GAGES)",
                 most, ov.precip_rates ? "mm/h" : "mm");
    echo_message("Check the precipitation input file.  TORVA exiting\n");
    return format_error();
  }
  if (ov.precip_accum && k > 1 && value < ov.precip_values[g][k - 1]) {
    echo_message("\nERROR:\n");
    echo_message("There is a data error in the precipitation file.  This error occurred in the\n");
    echo_message("EVENT titled:\n %s\n", ov.precip_event_title.c_str());
    echo_message("On line no. %ld, the accumulated precip. for gage number %d is: %8.5lf mm\n",
                 static_cast<long>(k), g, value);
    echo_message("Which is less than the accumulated precip. on the previous line: %8.5lf mm\n",
                 ov.precip_values[g][k - 1]);
    echo_message("This error in your precipitation input file must be corrected before TORVA\n");
    echo_message("can continue.  Accumulated precip is CUMULATIVE.  The values should increase\n");
    echo_message("monotonically.  Program exiting on error.\n\n");
    say_record_line(fp, record_start, file_name);
    return format_error();
  }
  return event_read_goes_on;
}

// The gauge values of record `k`, one per gauge, each checked before it is kept.
int read_gauge_values(overland_state& ov, FILE* fp, const char* file_name, int k,
                      long record_start) {
  const int gauges = ov.precip_gage_count;
  for (int g = 1; g <= gauges; ++g) {
    char written[number_token_size] = {};
    if (fscanf(fp, "%63s", written) != 1) {
      // The file ends: the event scan names its last line.
      echo_message("\n ERROR: \n");
      echo_message("\n check out gage input for precip record %d", k);
      echo_message("\n look at gage %d \n", g);
      return -1;
    }
    double value = 0.0;
    if (!read_decimal(written, value)) {
      echo_message("\nERROR:\nGage %d of record %d of the EVENT titled:\n %s\n", g, k,
                   ov.precip_event_title.c_str());
      echo_message(
          "in the precipitation file %s, line %ld, reads \"%s\"; a gauge value is a decimal "
          "number.\n",
          file_name, line_of_record(fp, record_start), shown_token(written).c_str());
      echo_message("Check the precipitation input file.  TORVA exiting\n");
      return format_error();
    }
    const int step = check_gauge_value(ov, fp, file_name, g, k, record_start, value);
    if (step != event_read_goes_on) return step;
    ov.precip_values[g][k] = value;
  }
  return event_read_goes_on;
}

// 4. The records: a card word and a date, then a radar file name or one value per gauge.
int read_event_records(overland_state& ov, FILE* fp, const char* file_name) {
  const int records = ov.precip_record_count;
  int last[5] = {};
  for (int k = 1; k <= records; ++k) {
    // A signal ends the scan of a long event between two records, without a message of its
    // own: the event scan returns to the driver, which says where the run stopped.
    if (run_interrupted()) return 0;
    note_work_unit();
    char word[6] = {};
    int date[5] = {};
    const long record_start = ftell(fp);
    int step = read_record_date(ov, fp, file_name, k, record_start, last, word, date);
    if (step == event_read_goes_on) step = note_record_card(ov, fp, file_name, record_start, word);
    if (step == event_read_goes_on)
      step = check_record_calendar_date(ov, fp, file_name, k, record_start, date);
    if (step == event_read_goes_on)
      step = check_record_order(ov, fp, file_name, k, record_start, date, last);
    if (step != event_read_goes_on) return step;
    for (int i = 0; i < 5; ++i) ov.rain_events[k].value[i] = last[i] = date[i];

    if (ov.precip_gage_count == -1) {
      read_radar_file_name(ov, fp, k);
      continue;
    }
    step = read_gauge_values(ov, fp, file_name, k, record_start);
    if (step != event_read_goes_on) return step;
  }
  return event_read_goes_on;
}

// 5. An event of radar files: one value per record from the grid of each file. Every file must
// be there and the first must give the grid's size before the event is taken.
int check_radar_files(overland_state& ov, const char* file_name) {
  const int records = ov.precip_record_count;
  for (int k = 1; k <= records; ++k) {
    const char* grid_name = ov.radar_filenames[static_cast<std::size_t>(k)].c_str();
    file_handle grid;
    const bool opened = file_handle_open(grid, grid_name, "r");
    file_handle_close(grid);
    if (opened) continue;
    echo_message("Error: the radar file %s of record %d of the EVENT titled:\n %s\n", grid_name, k,
                 ov.precip_event_title.c_str());
    echo_message("in the precipitation file %s cannot be opened.\n", file_name);
    return format_error();
  }
  ov.precip_radar = 2;
  ov.precip_gage_count = 1;
  ov.radar_filenames[static_cast<std::size_t>(records) + 1] =
      ov.radar_filenames[static_cast<std::size_t>(records)];
  std::string problem;
  if (read_radar_header(ov.radar_grid, ov.radar_filenames[1].c_str(), &problem) != 0) {
    echo_message("Error: unable to read radar header in file %s\n", ov.radar_filenames[1].c_str());
    echo_message("       %s.\n", problem.c_str());
    return format_error();
  }
  return event_read_goes_on;
}

// The word of the event's data card, as messages name it.
const char* data_card_name(const overland_state& ov) {
  if (ov.precip_radar != 0) return "RADAR";
  if (ov.precip_gages != 0) return "GAGES";
  if (ov.precip_accum != 0) return "ACCUM";
  return "RATES";
}

// The records that follow an event's last one: lines that open with a data card word (RADAR,
// GAGES, RATES, ACCUM), up to the next EVENT card or the end of the file. The file is left where
// it was; a stream that cannot go back is not looked ahead in (none are counted).
int records_after_event(FILE* fp) {
  const long at = ftell(fp);
  if (at < 0) return 0;
  int more = 0;
  for (int c = fgetc(fp); c != EOF;) {
    while (c == ' ' || c == '\t' || c == '\r') c = fgetc(fp);
    char word[6] = {};
    std::size_t n = 0;
    for (; c != EOF && !isspace(c); c = fgetc(fp))
      if (n < 5) word[n++] = static_cast<char>(tolower(c));
    if (is_card(word, "even")) break;
    if (is_card(word, "rada") || is_card(word, "gage") || is_card(word, "rate") ||
        is_card(word, "accu"))
      ++more;
    while (c != EOF && c != '\n') c = fgetc(fp);
    if (c == '\n') c = fgetc(fp);
  }
  clearerr(fp);
  fseek(fp, at, SEEK_SET);
  return more;
}

// 5a. NRPDS counts the event's records: records after the last one it counts would be passed
// over on the way to the next event, their rain lost.
int check_event_record_count(const overland_state& ov, FILE* fp, const char* file_name,
                             long nrpds_at) {
  const int more = records_after_event(fp);
  if (more == 0) return event_read_goes_on;
  const int records = ov.precip_record_count;
  echo_message("\nERROR:\nThe EVENT titled:\n %s\n", ov.precip_event_title.c_str());
  echo_message(
      "in the precipitation file %s gives NRPDS %d on line %ld, but %d %s records follow it: "
      "NRPDS must be the number of the event's records.\n",
      file_name, records, line_of_record(fp, nrpds_at), records + more, data_card_name(ov));
  echo_message("Check the precipitation input file.  TORVA exiting\n");
  return format_error();
}

}  // namespace

int read_precip_event(model_state& ms, file_handle& file) {
  overland_state& ov = ms.overland;
  const char* file_name = ms.input.names.precip_file;
  FILE* fp = file.fp;
  if (fp == nullptr) {
    echo_message("Error: the precipitation file %s is not open.\n", file_name);
    return format_error();
  }
  char word[6] = {};
  // A byte-order mark before the first EVENT card would hide it in the card's first word.
  skip_byte_order_mark(file);

  // 1. The EVENT card.
  int words = 0;
  for (;;) {
    const long word_start = ftell(fp);
    if (!read_card_word(fp, word)) return 0;  // no further event
    if (is_card(word, "even")) break;
    if (++words > max_card_search_words) {
      echo_message("There is a problem with your rainfall input file.  TORVA cannot\n");
      echo_message(
          "find the first event card.  Check the format of the rainfall input for event %d\n",
          ov.precip_event_count);
      echo_message("file.\n\n");
      say_record_line(fp, word_start, file_name);
      return format_error();
    }
  }
  ov.precip_event_count += 1;
  read_rest_of_line(fp, ov.precip_event_title, max_title_length, true);
  ov.precip_gage_count = 0;
  ov.precip_record_count = 0;
  ov.precip_radar = ov.precip_gages = ov.precip_rates = ov.precip_accum = 0;

  long nrpds_at = -1;
  int step = read_event_counts(ov, fp, file_name, nrpds_at);
  if (step != event_read_goes_on) return step;
  if (!size_event_tables(ms, file, file_name)) return format_error();
  step = read_gauge_coordinates(ov, fp, file_name);
  if (step == event_read_goes_on) step = read_event_records(ov, fp, file_name);
  if (step == event_read_goes_on) step = check_event_record_count(ov, fp, file_name, nrpds_at);
  if (step == event_read_goes_on && ov.precip_gage_count == -1 && ov.precip_radar != 0)
    step = check_radar_files(ov, file_name);
  return step;
}

int read_radar_header(radar_grid_record& radar, const char* file_name, std::string* problem) {
  const auto refuse = [problem](const std::string& text) {
    if (problem != nullptr) *problem = text;
    return -1;
  };
  file_handle file;
  if (!file_handle_open(file, file_name, "r")) return refuse("the file cannot be opened");
  double header[6] = {};
  std::string keywords[6];
  std::string line;
  for (int i = 0; i < 6; ++i) {
    std::string value;
    if (read_text_line(line, file) == 0 || next_token(line, keywords[i]) == 0 ||
        next_token(line, value) == 0) {
      file_handle_close(file);
      return refuse("line " + std::to_string(i + 1) + " does not hold a keyword and a number");
    }
    // Read by the one decimal reader of the inputs: hexadecimal, "nan", "inf" and trailing text
    // are no numbers.
    if (!parse_double(value, header[i])) {
      file_handle_close(file);
      return refuse("line " + std::to_string(i + 1) + " (" + keywords[i] + " " +
                    value.substr(0, 64) + "): not a number");
    }
  }
  file_handle_close(file);

  // The values are checked as read, before the columns and rows become ints: whole numbers that
  // size a grid the event tables can hold, a cell size above 0, and finite numbers elsewhere.
  const auto named = [&](int i) {
    char text[320];
    snprintf(text, sizeof text, "line %d (%s %g)", i + 1, keywords[i].c_str(), header[i]);
    return std::string(text);
  };
  const double most_cells = static_cast<double>(max_precip_values);
  for (int i = 0; i < 3; ++i) {
    // Line 1 the columns, line 2 the rows, then the two together, named by the rows.
    const double v = i < 2 ? header[i] : header[0] * header[1];
    if (v >= 1.0 && v <= most_cells && v == std::floor(v)) continue;
    return refuse(named(i < 2 ? i : 1) +
                  ": the columns and rows of a radar grid are whole numbers from 1, at most " +
                  std::to_string(max_precip_values) + " cells in all");
  }
  for (int i = 2; i < 6; ++i)
    if (!std::isfinite(header[i])) return refuse(named(i) + ": not a finite number");
  if (header[4] <= 0.0)
    return refuse(named(4) + ": the cell size of a radar grid is a number above 0");

  const int cols = static_cast<int>(header[0]);
  const int rows = static_cast<int>(header[1]);
  radar.xll = header[2];
  radar.yll = header[3];
  radar.cell_size = header[4];
  radar.nodata = header[5];
  radar.west_edge = radar.xll;
  radar.north_edge = rows * radar.cell_size + radar.yll;
  if (rows != radar.rows || cols != radar.cols || radar.values.empty()) {
    radar.rows = rows;
    radar.cols = cols;
    if (!radar.values.allocate(rows * cols)) {
      echo_message("Error allocating memory for variable %s\n", "precip_data");
      return refuse("its grid cannot be allocated");
    }
  }
  return 0;
}

int check_precip_hmet_dates(const int start[4], const int end[4], const int rain[4]) {
  const long sy = start[0], sm = start[1], sd = start[2], sh = start[3];
  const long ey = end[0], em = end[1], ed = end[2], eh = end[3];
  const long ry = rain[0], rm = rain[1], rd = rain[2], rh = rain[3];
  const char* dates = "Program terminating.  Check your dates.\n";
  const char* times = "Program terminating.  Check your times and dates.\n";
  if (ry < sy) {
    echo_message("\nRaingage Data starts in %ld, hydromet data doesn't start until %ld.\n", ry, sy);
    echo_message("%s", dates);
    return 0;
  }
  if (ry > ey) {
    echo_message("\nRaingage Data starts in %ld, hydromet data ends in %ld.\n", ry, ey);
    echo_message("%s", dates);
    return 0;
  }
  if (ry == sy) {
    if (rm < sm) {
      echo_message("\nRaingage Data starts in month %ld of %ld while hmet data starts in\n", rm,
                   ry);
      echo_message("month %ld of %ld\n", sm, sy);
      echo_message("%s", dates);
      return 0;
    }
    if (rm == sm && rd < sd) {
      echo_message("\nRaingage data starts on day %ld of month %ld in year %ld\n", rd, rm, ry);
      echo_message("while the hmet data begins on day %ld of month %ld in year %ld\n", sd, sm, sy);
      echo_message("%s", dates);
      return 0;
    }
    if (rm == sm && rd == sd && rh < sh) {
      echo_message("\nRaingage data starts on hour %ld day %ld month %ld in year %ld\n", rh, rd, rm,
                   ry);
      echo_message("while the hmet data begins on hour %ld day %ld of month %ld in year %ld\n", sh,
                   sd, sm, sy);
      echo_message("%s", times);
      return 0;
    }
  }
  if (ry == ey) {
    if (rm > em) {
      echo_message("\nRaingage Data starts in month %ld of %ld while hmet data ends in\n", rm, ry);
      echo_message("month %ld of %ld\n", em, ey);
      echo_message("%s", dates);
      return 0;
    }
    if (rm == em && rd > ed) {
      echo_message("\nRaingage data starts on day %ld of month %ld in year %ld\n", rd, rm, ry);
      echo_message("while the hmet data ends on day %ld of month %ld in year %ld\n", ed, em, ey);
      echo_message("%s", dates);
      return 0;
    }
    if (rm == em && rd == ed && rh > eh) {
      echo_message("\nRaingage data starts on hour %ld day %ld month %ld in year %ld\n", rh, rd, rm,
                   ry);
      echo_message("while the hmet data ends on hour %ld day %ld of month %ld in year %ld\n", eh,
                   ed, em, ey);
      echo_message("%s", times);
      return 0;
    }
  }
  return 1;
}
