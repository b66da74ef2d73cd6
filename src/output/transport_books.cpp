// The transport books a run must close: after the end-of-run summary has written the sediment,
// constituent and nutrient sections, each balance error beyond the limit is named on the console
// and leaves the run's error state with error_balance set, as the water's books do. Called by
// write_run_summary.
#include "output/transport_books.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "framework/core/error_state.h"
#include "framework/model_state.h"
#include "output/contam_summary.h"
#include "output/nsm_summary.h"
#include "output/sediment_summary.h"
#include "transport/transport_steps.h"

namespace {

// A book's error beyond the limit (or not a number) is named and leaves the run failed; `number`
// names the class or the constituent of the book (0: none).
void judge(const char* book, int number, double error_percent) {
  if (std::fabs(error_percent) <= max_transport_error_percent) return;
  run_error.error_balance = 1;
  char name[160];
  if (number > 0)
    snprintf(name, sizeof name, "%s %d", book, number);
  else
    snprintf(name, sizeof name, "%s", book);
  printf(
      "\nWarning: the books of the %s are off by %.4lf percent, beyond %.1lf percent: the run "
      "made or lost mass that its books do not hold.\n",
      name, error_percent, max_transport_error_percent);
}

// A decay total below 0 is mass a decay term made: the book fails whatever its error, naming
// the constituent and the mass.
void judge_decay(const char* book, int number, double decay) {
  if (!(decay < 0.0)) return;
  run_error.error_balance = 1;
  printf(
      "\nWarning: the books of the %s %d hold a negative decay of %g kg: decay made mass, which "
      "the books show as their error, not as a loss.\n",
      book, number, decay);
}

}  // namespace

void report_unclosed_transport_books(const model_state& ms) {
  const transport_state& tr = ms.transport;
  if (tr.sediment.soil_erosion && tr.ov_sed != nullptr)
    for (int k = 1; k <= tr.sediment.num_sed_classes; ++k)
      judge("overland sediment class", k, overland_sediment_books(ms, k).error_percent());
  if (tr.chan_sediment && !tr.sed_to_chan.empty()) {
    const channel_sediment_books b = channel_sediment_totals(ms);
    judge("channel sand", 0, b.sand_error());
    judge("channel wash load", 0, b.wash_error());
  }
  if (tr.ov_con_trans) {
    const bool soil = tr.soil_con_trans != 0;
    // Soil concentrations held fixed imply the additions the soil's books show as their error,
    // which the system's books carry too: those two books judge nothing then.
    const bool held_soil = soil && tr.soil_static_conc != 0;
    const bool channels = tr.chan_contam.ready != 0;
    for (int k = 1; k <= tr.num_contaminants; ++k) {
      if (k > tr.constituent_type.upper() || tr.constituent_type[k] != 1) continue;
      const constituent_books b = constituent_run_books(ms, k);
      if (soil && !held_soil) judge("soil constituent", k, b.soil_error);
      judge("overland constituent", k, b.ov_error);
      if (channels) judge("channel constituent", k, b.chan_error);
      if (channels && tr.sed_contam.chan_ready)
        judge("channel attached constituent", k, b.chan_bound_error);
      if (channels && tr.chan_contam.lakes >= 1) judge("lake constituent", k, b.lake_error);
      if (tr.olake_contam.lakes >= 1) judge("overland lake constituent", k, b.olake_error);
      if (!held_soil) judge("constituent", k, b.global_error);
      if (soil) judge_decay("soil constituent", k, b.soil_decay);
      judge_decay("overland constituent", k, b.ov_decay);
      if (channels) judge_decay("channel constituent", k, b.chan_decay);
      if (channels && tr.chan_contam.lakes >= 1) judge_decay("lake constituent", k, b.lake_decay);
      if (tr.olake_contam.lakes >= 1) judge_decay("overland lake constituent", k, b.olake_decay);
    }
  }
  // Every nutrient book: each water species' overland, channel and global books, each soil
  // pool's, and the two elements'.
  const nsm_run_errors n = nsm_run_book_errors(ms);
  if (n.on) {
    const int first = tr.nsm->overland.first_constituent;
    for (int k = 1; k <= nsm_species_count; ++k) {
      const std::string name = constituent_name(tr, first + k - 1);
      judge(("overland nutrient " + name).c_str(), 0, n.overland[k]);
      if (n.channels) judge(("channel nutrient " + name).c_str(), 0, n.channel[k]);
      judge(("nutrient " + name).c_str(), 0, n.global[k]);
    }
    if (n.pools)
      for (int p = 1; p <= nsm_pool_count; ++p)
        judge((std::string("soil pool ") + nsm_constituent_name(p - 1, true)).c_str(), 0,
              n.pool[p]);
    judge("nitrogen", 0, n.nitrogen);
    judge("phosphorus", 0, n.phosphorus);
  }
  fflush(stdout);
}

long first_line_not_finite(const char* text) {
  long line = 1;
  for (const char* p = text; *p != '\0';) {
    if (*p == '\n') ++line;
    if (std::isspace(static_cast<unsigned char>(*p)) || *p == '=' || *p == ':') {
      ++p;
      continue;
    }
    // One token up to the next blank, '=' or ':' (a label printed against its value, as in
    // "error=nan"), without its sign and a trailing comma or percent sign.
    std::string word;
    for (; *p != '\0' && !std::isspace(static_cast<unsigned char>(*p)) && *p != '=' && *p != ':';
         ++p)
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.erase(0, 1);
    while (!word.empty() && (word.back() == ',' || word.back() == '%')) word.pop_back();
    if (word == "nan" || word == "inf" || word == "infinity" || word.rfind("nan(", 0) == 0)
      return line;
  }
  return 0;
}

void report_summary_not_finite(const char* path) {
  if (path == nullptr || *path == '\0') return;
  FILE* in = fopen(path, "rb");
  if (in == nullptr) return;
  std::string text;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  fclose(in);
  // The start-up lines echo the project's cards as the user wrote them; the run's own figures
  // follow the line that starts the time loop.
  const std::size_t running = text.find("Running....");
  long skipped = 0;
  if (running != std::string::npos)
    for (std::size_t k = 0; k < running; ++k) skipped += text[k] == '\n';
  const long found =
      first_line_not_finite(text.c_str() + (running == std::string::npos ? 0 : running));
  if (found == 0) return;
  const long line = found + skipped;
  run_error.error_balance = 1;
  printf(
      "\nWarning: line %ld of the summary file %s holds a value that is not a number or is "
      "infinite: the run's books cannot be trusted.\n",
      line, path);
}
