// Reader of the summary file's water books and of hydrograph volumes for the tests.
#include "support/summary_reader.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace torva_test {

namespace {

// The number after the label on a line that starts with it; false when the line does not, or
// when no number follows the label (an aligned line's dot leader, read by aligned_value).
bool number_on_line(const std::string& line, const std::string& label, double& out) {
  // rfind at position 0 is a prefix test. strtod skips the blanks after the label, so "label
  // 12.5" reads 12.5.
  if (line.rfind(label, 0) != 0) return false;
  const char* from = line.c_str() + label.size();
  char* end = nullptr;
  const double value = std::strtod(from, &end);
  // On failure out is left untouched, so a value found on an earlier line is kept.
  if (end == from) return false;
  out = value;
  return true;
}

}  // namespace

// Every label is tried on every line. A later line with the same label overwrites the earlier
// value, so the last occurrence wins. Labels never found leave summary_balance's defaults.
summary_balance read_summary_balance(const std::string& summary_text) {
  summary_balance s;
  std::istringstream in(summary_text);
  std::string line;
  while (std::getline(in, line)) {
    // has_event is set only by the overland initial-volume line, not by any other event label.
    if (number_on_line(line, "initial volume of overland flow:", s.event_ov_init))
      s.has_event = true;
    number_on_line(line, "volume of rainfall to overland:", s.event_rain);
    number_on_line(line, "volume of interception:", s.event_interception);
    number_on_line(line, "volume of infiltrated water:", s.event_infiltrated);
    number_on_line(line, "volume of discharge:", s.event_discharge);
    number_on_line(line, "volume remaining on surface:", s.event_surface_final);
    number_on_line(line, "initial volume in channels:", s.event_chan_init);
    number_on_line(line, "final volume in channels (cu. m):", s.event_chan_final);
    number_on_line(line, "volume of lateral inflow:", s.event_lateral);
    number_on_line(line, "volume of stream point sources:", s.event_stream_source);
    number_on_line(line, "mass conservation error:", s.event_error_percent);
    number_on_line(line, "Event peak discharge (cubic meters per second):", s.event_peak);
    if (line.rfind("SIMULATION TOTALS", 0) == 0) s.has_totals = true;
    number_on_line(line, "Initial volume on surface=", s.run_ov_init);
    number_on_line(line, "Final volume on surface=", s.run_ov_final);
    number_on_line(line, "Total amount of precip=", s.run_precip);
    number_on_line(line, "Total amount of infiltration=", s.run_infiltration);
    number_on_line(line, "Total amount of discharge=", s.run_discharge);
    number_on_line(line, "Volume lost to specified slope boundary:", s.run_slope_out);
    number_on_line(line, "Volume lost to specified head boundary:", s.run_head_out);
    number_on_line(line, "Volume gained from specified head boundary:", s.run_head_in);
    number_on_line(line, "Overall mass balance error =", s.run_overall_error);
    number_on_line(line, "Mass balance error of surface components =", s.run_surface_error);
  }
  return s;
}

// Returns the first line that starts with the label and has a number after it. It returns NaN when
// there is none, so an EXPECT_NEAR against the result fails.
double summary_number(const std::string& summary_text, const std::string& label) {
  std::istringstream lines(summary_text);
  std::string line;
  double value = 0.0;
  while (std::getline(lines, line))
    if (number_on_line(line, label, value)) return value;
  return std::nan("");
}

double last_summary_number(const std::string& summary_text, const std::string& label) {
  // The label must follow a newline, so this finds the last line-start occurrence; a label on the
  // text's very first line is not found. Reading from that point returns that line's value.
  const std::size_t at = summary_text.rfind("\n" + label);
  if (at == std::string::npos) return std::nan("");
  return summary_number(summary_text.substr(at + 1), label);
}

double value_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  // Matches the label anywhere, not only at a line start. std::stod throws std::invalid_argument
  // when no number follows.
  return std::stod(text.substr(at + label.size()));
}

// The first two whitespace fields are taken as date and hour, then numbers are read up to the
// first non-number. Rows with fewer than 7 numbers, such as headers and blank lines, are dropped.
std::vector<std::vector<double>> hourly_report_rows(const std::string& report_text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(report_text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string date, hour;
    std::vector<double> row;
    double v = 0.0;
    if (!(fields >> date >> hour)) continue;
    while (fields >> v) row.push_back(v);
    if (row.size() >= 7) rows.push_back(row);
  }
  return rows;
}

// A rectangle sum in which each discharge counts for one interval: flows 1, 2 and 3 at 60 s give
// 360. Reading stops at the first pair that is not two numbers, so a header line first gives 0.
double hydrograph_volume(const std::string& hydrograph_text, double interval_seconds) {
  std::istringstream in(hydrograph_text);
  double time = 0.0;
  double q = 0.0;
  double sum = 0.0;
  while (in >> time >> q) sum += q;
  return sum * interval_seconds;
}

double aligned_value(const std::string& text, const std::string& label) {
  // Prefixing a newline lets a label on the first line match as a line start. The trailing blank
  // keeps a longer label that begins with this one from matching.
  const std::string with_line = "\n" + text;
  const std::size_t at = with_line.find("\n" + label + " ");
  if (at == std::string::npos) return std::nan("");
  std::size_t v = at + 1 + label.size();
  while (v < with_line.size() && (with_line[v] == ' ' || with_line[v] == '.')) ++v;
  return std::strtod(with_line.c_str() + v, nullptr);
}

// n counts from 1, and only occurrences at a line start count; n of 0 or less never reaches zero
// and gives "".
std::string summary_section(const std::string& text, const std::string& heading, int n) {
  std::size_t from = std::string::npos;
  for (std::size_t at = text.find(heading); at != std::string::npos;
       at = text.find(heading, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    if (--n == 0) {
      from = at;
      break;
    }
  }
  if (from == std::string::npos) return "";
  // The search for the next heading starts after the heading's own line. The section ends at the
  // newline before the next "Transport Summary for", or at the end of the text.
  const std::size_t next = text.find("Transport Summary for", text.find('\n', from));
  const std::size_t to = next == std::string::npos ? text.size() : text.rfind('\n', next);
  return text.substr(from, to - from);
}

lake_event_section read_lake_event_section(const std::string& summary_text,
                                           const std::string& name) {
  lake_event_section s;
  // The heading must match exactly, trailing blank and newline included, so the name must be the
  // whole lake name.
  const std::string heading = "Lake Contaminant Transport Summary for " + name + " \n";
  const std::size_t from = summary_text.find(heading);
  if (from == std::string::npos) return s;
  s.found = true;
  const std::size_t to = summary_text.find("Final Mass in lake", from);
  // Without "Final Mass in lake", substr with npos takes the rest of the summary.
  const std::string section = summary_text.substr(from, to == std::string::npos ? to : to - from);
  // An aligned line: the label, one blank, a dot leader, the value.
  auto line = [&](const std::string& label) {
    // No newline is prefixed here: every label follows the heading's line, which ends in one.
    const std::size_t at = section.find("\n" + label + " ");
    if (at == std::string::npos) return std::nan("");
    std::size_t v = at + 1 + label.size();
    while (v < section.size() && (section[v] == ' ' || section[v] == '.')) ++v;
    return std::strtod(section.c_str() + v, nullptr);
  };
  // A label missing from the section comes back as NaN, which lake_event_imbalance treats as zero.
  s.init = line("Initial Dissolved in Lakes");
  s.final_mass = line("Final Dissolved in Lakes");
  s.precip = line("Precip");
  s.inflow = line("Inflow");
  s.exchange = line("Lake/chan exchange");
  s.overland = line("Overland flux");
  s.ground = line("Groundwater flux");
  s.outflow = line("Outflow");
  s.pumps = line("Loss to lake pumps");
  s.decay = line("Dissolved decay loss");
  s.restored = line("Restored to emptied lakes");
  s.with_attached = line("Exchange with attached");
  s.error = line("Dissolved mass balance error");
  s.attached_init = line("Initial attached in lakes");
  s.attached_final = line("Final attached in lakes");
  s.attached_in = line("Overland inflow");
  s.attached_from_channels = line("Channel inflow");
  s.with_dissolved = line("Exchange with dissolved");
  s.settled = line("Attached settled in lakes");
  return s;
}

// Only the dissolved-mass lines are booked. The attached pool's own lines and settling are left
// out. NaN counts as 0, so an absent line does not spoil the sum. For example, init 10, inflow 5,
// final 12 and outflow 3 give 0.
double lake_event_imbalance(const lake_event_section& s) {
  auto v = [](double x) { return std::isnan(x) ? 0.0 : x; };
  const double in = v(s.init) + v(s.precip) + v(s.inflow) + v(s.exchange) + v(s.overland) +
                    v(s.ground) + v(s.restored) + v(s.with_attached);
  const double out = v(s.final_mass) + v(s.outflow) + v(s.pumps) + v(s.decay);
  return in - out;
}

}  // namespace torva_test
