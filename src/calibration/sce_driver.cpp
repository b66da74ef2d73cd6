// SCE calibration driver (mode -c): reads and checks the control file, loads the observations,
// runs the SCE-UA optimiser, keeps its evaluation log "sce_log_file.txt" and reports the best
// parameters in "sce_best.out".
#include <cstdio>
#include <string>

#include "calibration/calibration_drivers.h"
#include "framework/core/process_info.h"
#include "framework/core/text_tokens.h"
#include "input/input_steps.h"

namespace {

// The numbers of the control file after its three names, read across line ends.
struct control_numbers {
  control_numbers(file_handle& handle, const char* name) : h(handle), file(name) {}
  file_handle& h;
  const char* file;
  std::string line;
  long line_no = 0;

  // The next token, from this line or the following ones; false at the end of the file.
  bool next(std::string& token) {
    // A line with no tokens left, or a blank line, makes the loop read the next line. line_no
    // follows the handle's count, so a message names the line the bad token came from.
    while (next_token(line, token) == 0) {
      if (read_text_line(line, h) == 0) return false;
      line_no = h.lines_read;
    }
    return true;
  }
  // 1 read, 0 end of file, -1 not a number (after a message naming the line).
  int take_int(int& out, const char* what) {
    std::string t;
    if (!next(t)) return 0;
    // A token that does not parse stops the read with -1 after the message; the caller stops at
    // once instead of reading on.
    if (!parse_int(t, out)) {
      printf("Error: SCE control file %s, line %ld: %s must be a whole number, not %s\n", file,
             line_no, what, t.c_str());
      return -1;
    }
    return 1;
  }
  int take_double(double& out, const char* what) {
    std::string t;
    if (!next(t)) return 0;
    if (!parse_double(t, out)) {
      printf("Error: SCE control file %s, line %ld: %s must be a number, not %s\n", file, line_no,
             what, t.c_str());
      return -1;
    }
    return 1;
  }
};

// Prints a check's line on the console and into the output file.
void say(sce_object& s, const char* text) {
  // Until the output file is open, the output part keeps the text, or drops it when no output file
  // is planned.
  fputs(text, stdout);
  sce_output_text(s, text);
}

// The driver's own files: the control file, the parameter list and the observations it reads,
// the output file it writes from the start, and the log, the best values and the objective's
// files it writes from the first trial on with the process's prefix.
void list_driver_files(sce_object& s, const char* control_file, const char* output_file) {
  // The list is rebuilt from empty on each set-up, so entries from an earlier read do not remain.
  s.files = driver_file_list{};
  // The files the driver only reads, and the output file, are entered with rank -1; the log and
  // best-value files take the process's rank, the prefix they are written under from the first
  // trial on.
  add_driver_file(s.files, "the SCE control file", control_file, false, -1);
  add_driver_file(s.files, "the parameter list", s.replace_file, false, -1);
  add_driver_file(s.files, "the observation file", s.observation_file, false, -1);
  add_driver_file(s.files, "the SCE output file", output_file, true, -1);
  const int rank = s.process != nullptr ? s.process->process_rank : 0;
  add_driver_file(s.files, "the SCE log", "sce_log_file.txt", true, rank);
  add_driver_file(s.files, "the SCE best values", "sce_best.out", true, rank);
  add_driver_outputs(s.files, rank);
}

void say_int(sce_object& s, const char* format, int value) {
  // Longer texts are cut at 255 characters by snprintf.
  char text[256];
  snprintf(text, sizeof text, format, value);
  say(s, text);
}

}  // namespace

int scein(sce_object& s, file_handle& h) {
  printf(" ENTER THE SCEIN SUBROUTINE --- \n");
  const char* file = h.path;
  if (s.read_names) {
    std::string line;
    std::string* names[3] = {&s.project_file, &s.replace_file, &s.observation_file};
    const char* what[3] = {"project", "replacement parameter", "observation"};
    for (int k = 0; k < 3; ++k) {
      // Each of the first three lines gives one name, its first token; the message's line number k
      // + 1 is that line's number in the file.
      if (read_text_line(line, h) == 0 || next_token(line, *names[k]) == 0) {
        printf("Error: SCE control file %s, line %d: the %s file name is missing.\n", file, k + 1,
               what[k]);
        return -1;
      }
      // The project folder is prescanned as soon as its name is known, before the numbers are
      // read.
      if (k == 0) prescan_project_folder(s.project_file.c_str());
    }
  }
  // The reader starts with an empty line buffer, so the numbers begin on the line after the names;
  // anything after a name on its line is ignored.
  control_numbers in{h, file};
  s.ideflt = 0;
  // The third of the seven values, pcento, is a double and is read by take_double, so its slot
  // here is null.
  int* ints[7] = {&s.maxn, &s.kstop, nullptr, &s.ngs, &s.iseed, &s.ideflt, &s.nopt};
  const char* first_names[7] = {"maxn", "kstop", "pcento", "ngs", "iseed", "ideflt", "nopt"};
  for (int k = 0; k < 7; ++k) {
    const int got =
        k == 2 ? in.take_double(s.pcento, first_names[k]) : in.take_int(*ints[k], first_names[k]);
    if (got < 0) return -1;
    if (got == 0) {
      printf("Error in your input file. The first line must have 7 parameters.\n");
      printf("(SCE control file %s ends before %s.)\n", file, first_names[k]);
      return -1;
    }
  }
  // A zero seed becomes 3737, so the random sequence is still fixed by the file.
  if (s.iseed == 0) s.iseed = 3737;
  // nopt sizes every parameter vector below, so it is checked before anything is allocated.
  if (s.nopt < 1 || s.nopt > 100) {
    printf(
        "Error: SCE control file %s, line %ld: the number of parameters nopt is %d; it must "
        "be 1 to 100.\n",
        file, in.line_no, s.nopt);
    return -1;
  }
  // The vectors are 1-based: slot 0 is unused and parameter i is at index i.
  s.initial.assign(s.nopt + 1, 0.0);
  s.lower.assign(s.nopt + 1, 0.0);
  s.upper.assign(s.nopt + 1, 0.0);
  // The six values are always read, so the file keeps the same layout. Unless ideflt is 1 they are
  // dropped, and sce_check_params derives them from nopt.
  int six[6] = {};
  const char* six_names[6] = {"npg", "nps", "nspl", "mings", "iniflg", "iprint"};
  for (int k = 0; k < 6; ++k) {
    const int got = in.take_int(six[k], six_names[k]);
    if (got < 0) return -1;
    if (got == 0) {
      printf(
          "Error: SCE control file %s ends before %s (the six values npg, nps, nspl, mings, "
          "iniflg, iprint follow the first seven).\n",
          file, six_names[k]);
      return -1;
    }
  }
  if (s.ideflt == 1) {
    s.npg = six[0];
    s.nps = six[1];
    s.nspl = six[2];
    s.mings = six[3];
    s.iniflg = six[4];
    s.iprint = six[5];
  }
  // Each parameter takes three numbers in turn, initial, lower, upper; with nopt = 2 that is six
  // numbers after the first thirteen.
  for (int i = 1; i <= s.nopt; ++i) {
    double* v[3] = {&s.initial[i], &s.lower[i], &s.upper[i]};
    const char* what[3] = {"the initial value", "the lower bound", "the upper bound"};
    for (int k = 0; k < 3; ++k) {
      char label[96];
      snprintf(label, sizeof label, "%s of parameter %d", what[k], i);
      const int got = in.take_double(*v[k], label);
      if (got < 0) return -1;
      if (got == 0) {
        printf("Error: SCE control file %s ends before %s (it names %d parameters).\n", file, label,
               s.nopt);
        return -1;
      }
    }
    // The negated test also rejects equal bounds and a NaN bound.
    if (!(s.lower[i] < s.upper[i])) {
      printf("ERROR:  Lower bound is greater than upper bound for varialbe %d\n", i);
      printf("(SCE control file %s, line %ld.)\n", file, in.line_no);
      return -1;
    }
  }
  return 0;
}

int sce_check_params(sce_object& s) {
  int count = 0;
  // Defaults from nopt: with nopt = 3, nps = 4, npg = 7, nspl = 7 and mings = ngs.
  if (s.ideflt == 0) {
    s.iniflg = 0;
    s.iprint = 0;
    s.nps = s.nopt + 1;
    s.npg = 2 * s.nopt + 1;
    s.mings = s.ngs;
    s.nspl = 2 * s.nopt + 1;
  }
  // Only an invalid ngs stops set-up (return -1); every later check resets its value and counts a
  // warning.
  if (s.ngs < 1 || s.ngs >= 1320) {
    say_int(s, " **ERROR** NUMBER OF COMPLEXES IN INITIAL POPULATION %d IS NOT A VALID CHOICE\n",
            s.ngs);
    return -1;
  }
  // kstop must stay at most 19 because sceua reads history[20 - kstop] of its 21-slot history.
  if (s.kstop < 0 || s.kstop >= 20) {
    say(s, " **WARNING** THE NUMBER OF SHUFFLING LOOPS IN WHICH THE CRITERION VALUE\n");
    say_int(s, " MUST CHANGE SHOULD BE GREATER THAN 0 AND LESS THAN 10. kstop = %d WAS\n", s.kstop);
    say(s, " WAS SPECIFIED.  BUT kstop = 5 WILL BE USED INSTEAD.\n");
    ++count;
    s.kstop = 5;
  }
  if (s.mings < 1 || s.mings > s.ngs) {
    say_int(s, " **WARNING** THE MINIMUM NUMBER OF COMPLEXES %d IS NOT A VALID CHOICE.\n", s.mings);
    say(s, " SET IT TO DEFAULT\n");
    ++count;
    s.mings = s.ngs;
  }
  // Integer division bounds the population: with ngs = 100, npg may be 2 to 13.
  if (s.npg < 2 || s.npg > 1320 / s.ngs) {
    say_int(s, " **WARNING** THE NUMBER OF POINTS IN A COMPLEX %d IS NOT\n", s.npg);
    say(s, " A VALID CHOICE, SET IT TO DEFAULT\n");
    ++count;
    s.npg = 2 * s.nopt + 1;
  }
  if (s.nps < 2 || s.nps > s.npg || s.nps > 50) {
    say_int(s, " **WARNING** THE NUMBER OF POINTS IN A SUB-COMPLEX %d IS NOT\n", s.nps);
    say(s, " A VALID CHOICE, SET IT TO DEFAULT\n");
    ++count;
    s.nps = s.nopt + 1;
  }
  if (s.nspl < 1) {
    say(s, " **WARNING** THE NUMBER OF EVOLUTION STEPS TAKEN IN EACH COMPLEX\n");
    say_int(s, " BEFORE SHUFFLING %d IS NOT A VALID CHOICE, SET IT TO DEFAULT\n", s.nspl);
    ++count;
    s.nspl = s.npg;
  }
  // The reset npg can still exceed the limit: nopt = 100 gives npg = 201, and with ngs = 10 that
  // is 2010 points, so ngs drops to 2 (402 points).
  if (s.npg * s.ngs > 1320) {
    say_int(s, " **WARNING** THE NUMBER OF POINTS IN INITIAL POPULATION %d EXCEED\n",
            s.npg * s.ngs);
    say(s, " THE POPULATION LIMIT.  SET NGS TO 2, AND NPG, NPS AND NSPL TO DEFAULTS\n");
    ++count;
    s.ngs = 2;
    s.npg = 2 * s.nopt + 1;
    s.nspl = 2 * s.nopt + 1;
    s.nps = s.nopt + 1;
  }
  // A sub-complex needs distinct points of its complex: no more than the complex holds.
  if (s.nps > s.npg) {
    say_int(s, " **WARNING** THE NUMBER OF POINTS IN A SUB-COMPLEX %d IS NOT\n", s.nps);
    say(s, " A VALID CHOICE, SET IT TO THE NUMBER OF POINTS IN A COMPLEX\n");
    ++count;
    s.nps = s.npg;
  }
  if (count >= 1) say_int(s, " *** TOTAL NUMBER OF WARNING MESSAGES IS %d\n", count);
  // The output file is flushed only when it is already open; otherwise the warnings stay in the
  // pending text.
  if (s.output_open && s.output_file.fp != nullptr) fflush(s.output_file.fp);
  return count;
}

void sce_setup(sce_object& s, const char* control_file, const char* output_file) {
  // read_names makes scein read the three file names before the numbers.
  s.read_names = 1;
  file_handle h;
  if (control_file == nullptr || !file_handle_open(h, control_file, "r")) {
    printf("Can't open SCE input file %s\n", control_file != nullptr ? control_file : "");
    s.setup_ok = 0;
    return;
  }
  // A failed read skips the parameter check, so its warnings are printed only for a file read in
  // full.
  if (scein(s, h) != 0) {
    s.setup_ok = 0;
  } else {
    s.setup_ok = sce_check_params(s) == -1 ? 0 : 1;
  }
  file_handle_close(h);
  // A clash sets clashed, which sce_calibrate treats as already reported and ends without a
  // further message.
  if (s.read_names && !s.project_file.empty()) {
    list_driver_files(s, control_file, output_file);
    if (!driver_files_spare_inputs(s.files, s.project_file.c_str())) {
      s.setup_ok = 0;
      s.files.clashed = true;
      return;
    }
  }
  // The output file opens once a trial has found no file of the calibration among its own (a
  // project input of its name would be lost otherwise); until then its lines are kept.
  s.output_open = 1;
  s.output_name = output_file;
  // An output name with no planned file key is refused now, before any trial runs.
  if (planned_file_key(output_file, true).empty()) {
    printf("Can't open output file %s\n", output_file);
    s.setup_ok = 0;
    s.output_open = 0;
  }
}

void sce_output_text(sce_object& s, const char* text) {
  if (!s.output_open) return;
  if (s.output_file.fp != nullptr)
    fputs(text, s.output_file.fp);
  else
    s.output_pending += text;
}

bool sce_output_begin(sce_object& s) {
  // True when no output file is kept or it is already open, so each trial can call this cheaply.
  if (!s.output_open || s.output_file.fp != nullptr) return true;
  // The file is named as it was before the first trial: without the trials' prefix.
  const file_places& places = file_places_in_force();
  const bool prefix_on = places.run_prefix_on;
  const int prefix = places.run_number;
  // The prefix in force is saved, switched off just for this open, and then restored for the
  // trials.
  set_run_prefix(false, 0);
  const bool opened = file_handle_open(s.output_file, s.output_name.c_str(), "w");
  set_run_prefix(prefix_on, prefix);
  if (!opened) {
    printf("Can't open output file %s\n", s.output_name.c_str());
    s.output_open = 0;
    return false;
  }
  // The lines kept before the first trial go in first, so the file reads in the order it was
  // written.
  fputs(s.output_pending.c_str(), s.output_file.fp);
  s.output_pending.clear();
  fflush(s.output_file.fp);
  return true;
}

// Returns 1 when best values were reported, 0 on any failure.
int sce_calibrate(process_context& info, const char* control_file) {
  sce_object s;
  s.process = &info;
  sce_setup(s, control_file, "sce_output.out");
  if (s.files.clashed) return 0;  // the check said which files
  objective obj;
  s.obj = &obj;
  if (s.observation_file.empty() || objective_load(obj, s.observation_file.c_str()) != 1) {
    printf(
        "Error: unable to open the observation file for reading or problem while reading "
        "it.\nAttempted to read file: %s\n",
        s.observation_file.c_str());
    return 0;
  }
  if (!calibration_list_sound(s.replace_file.c_str())) return 0;
  obj.driver_files = &s.files;
  // The optimiser calls run_model for every point it evaluates, through evaluate.
  s.run_model = calib_model_run;
  // sceua returns its run counter, one more than the trials logged, or -1 when it could not run or
  // stopped.
  const int runs = sceua(s);
  if (runs < 1) {
    printf("Error: unable to successfully run the SCE method\n");
    return 0;
  }
  // A best point whose trial failed is no result: every trial failed, or the search kept one.
  if (obj.trials_failed > 0 &&
      (obj.trials_failed == obj.trials_run || !(s.best_cost < objective_no_data))) {
    printf(
        "Error: the SCE calibration failed: %d of its %d trials failed, its best among them; "
        "the first failed trial (trial %d) failed because %s.\n",
        obj.trials_failed, obj.trials_run, obj.first_failure, obj.first_failure_reason.c_str());
    return 0;
  }
  // If sce_best.out cannot be opened, the best values still go to the console.
  file_handle best;
  file_handle_open(best, "sce_best.out", "w");
  printf("The best results of the SCE calibration after %d runs:\n", runs);
  if (best.fp != nullptr)
    fprintf(best.fp, "The best results of the SCE calibration %d runs:\n", runs);
  for (int i = 1; i <= s.nopt; ++i) {
    // The best values are 1-based, one per line, in the order of the parameter list.
    if (best.fp != nullptr) fprintf(best.fp, "%lf\n", s.best[i]);
    printf("%lf\n", s.best[i]);
  }
  file_handle_close(best);
  return 1;
}
