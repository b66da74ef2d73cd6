// Program entry and run modes: the start-up line, the command line, the dispatch to one of the
// seven modes (every mode that simulates ends in run_project) and the CGI framing of the web
// variant. The exit status tells a calling script whether every run ended normally and whether
// every run's water books closed.
#include "run/entry.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calibration/calibration_drivers.h"
#include "calibration/process_spread.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/process_info.h"
#include "framework/core/run_interrupt.h"
#include "framework/core/text_tokens.h"
#include "run/run_driver.h"

bool web_mode = false;

namespace {

constexpr double version_number = 5.7;
constexpr char version_letter = 'a';

// The usage text: what the command line takes, as parse_command_line reads it.
const char usage_text[] =
    "\nUsage: torva projectfile\n"
    "       torva -option inputfile\n\n"
    "  A single argument is always the project file, whatever it looks like. With two or more\n"
    "  arguments the first is the option, known by its first two characters, the second is\n"
    "  the input file and any later one is ignored:\n"
    "      -b[N] = batch mode: N runs of the project file inputfile (N from 1 to 1000000,\n"
    "              default 1); run i (counted from 0) takes line i of the replacement value\n"
    "              file that the project names, and the names of its output files begin\n"
    "              with i in four digits (0000_, 0001_, ...)\n"
    "      -c    = SCE calibration mode (inputfile is the calibration control file)\n"
    "      -m[N] = Monte Carlo calibration mode: N runs (N as for -b; inputfile is the\n"
    "              calibration control file)\n"
    "      -s    = sensitivity mode (inputfile is the sensitivity control file)\n"
    "      -v    = display version information (inputfile is ignored; no project is run)\n"
    "      -h    = print the start-up line only (inputfile is ignored; no project is run)\n\n";

int print_usage() {
  fputs(usage_text, stdout);
  return -1;
}

// The run count written after "-b" or "-m": 1 when nothing follows the letter; otherwise it
// must be a whole number of runs from 1 to max_run_count, or the option is refused with a
// message naming it ("-babc", "-m-5", "-m0", "-m99999999999").
bool read_run_count(const char* option, int& count) {
  count = 1;
  const char* text = option + 2;
  if (text[0] == '\0') return true;  // no number: one run
  int value = 0;
  if (parse_whole_number(text, value) && value >= 1 && value <= max_run_count) {
    count = value;
    return true;
  }
  printf("Error: the run count \"%s\" of the option %s must be a whole number from 1 to %d.\n",
         text, option, max_run_count);
  return false;
}

// The CGI preamble of the web variant: header line, page title and the echoed form data.
void print_web_preamble() {
  printf("%s%c%c\n", "Content-Type:text/text;charset=iso-8859-1", 13, 10);
  printf(
      "<title>TORVA Test Case</title><body><P> Web version of TORVA (%2.1lf%c) with SCE "
      "starting...</P><P>",
      version_number, version_letter);
  const char* length_text = getenv("CONTENT_LENGTH");
  long length = -1;
  if (length_text != nullptr) {
    char* end = nullptr;
    errno = 0;
    length = strtol(length_text, &end, 10);
    if (end == length_text || errno == ERANGE) length = -1;
  }
  if (length < 0 || length > 1024) {
    printf("<P>Error in invocation - wrong FORM probably.");
    return;
  }
  char form[1025] = {};
  if (length > 0 && fgets(form, static_cast<int>(length) + 1, stdin) != nullptr)
    fputs(form, stdout);
}

// Mode 1 and every run of mode 3, which reads line `value_line` (from 0) of a replacement value
// file and names its files with the prefix `run_prefix` (no_run_prefix: none).
int run_one_project(const char* project_path, int value_line, int run_prefix) {
  const int pending = run_project_at_value_line(project_path, value_line, run_prefix);
  return run_exit_status(pending, run_error);
}

}  // namespace

int run_exit_status(int pending_code, const error_state& state) {
  if (pending_code != 0) return pending_code > 0 && pending_code < 256 ? pending_code : 1;
  if (state.error_fatal != 0) return 1;
  return state.error_balance != 0 ? exit_status_water_balance : 0;
}

int batch_exit_status(int status_so_far, int run_status) {
  if (status_so_far == 1 || (run_status != 0 && run_status != exit_status_water_balance)) return 1;
  if (status_so_far == exit_status_water_balance || run_status == exit_status_water_balance)
    return exit_status_water_balance;
  return 0;
}

bool program_is_web(const char* program) {
  if (program == nullptr) return false;
  const char* name = program;
  for (const char* p = program; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return strstr(name, "web") != nullptr;
}

int parse_command_line(int argc, char** argv, run_request& req) {
  req = run_request{};
  int count = 1;
  if (argc < 2) return print_usage();
  const char* file = argv[1];
  if (argc == 2) {
    req.mode = 1;
  } else {
    const char* option = argv[1];
    file = argv[2];
    if (strncmp(option, "-s", 2) == 0) {
      req.mode = 7;
    } else if (strncmp(option, "-c", 2) == 0) {
      req.mode = 2;
    } else if (strncmp(option, "-b", 2) == 0 || strncmp(option, "-m", 2) == 0) {
      req.mode = option[1] == 'b' ? 3 : 6;
      if (!read_run_count(option, count)) {
        req = run_request{};
        return print_usage();
      }
    } else if (strncmp(option, "-h", 2) == 0) {
      req.mode = 5;
    } else if (strncmp(option, "-v", 2) == 0) {
      req.mode = 4;
      return count;
    } else {
      return print_usage();
    }
  }
  if (!copy_text(req.file_name, sizeof req.file_name, file)) {
    printf("Error: the file name on the command line is longer than %d characters.\n",
           static_cast<int>(sizeof req.file_name) - 1);
    req = run_request{};
    return print_usage();
  }
  return count;
}

void print_banner() {
  printf("\n    -- TORVA version %4.2lf%c --\n \n", version_number, version_letter);
  printf("    Physically based, distributed watershed model:\n");
  printf("    rainfall, interception, infiltration, overland, channel and groundwater flow,\n");
  printf("    with sediment, contaminant and nutrient transport.\n");
  printf("    Questions and reports: the TORVA development team.\n \n");
  printf("Intended for use with VRO Version 8.0 or higher");
  printf("\n \n");
}

int torva_main(int argc, char** argv) {
  int status = 0;
  // Processes started together (by mpirun) share the calibration runs; alone, rank 0 of 1.
  spread_start(&argc, &argv, process_info);
  set_project_runner(run_project);
  if (argc > 0 && program_is_web(argv[0])) {
    web_mode = true;
    print_web_preamble();
  }
  if (!web_mode) {
    printf("Parallel version of TORVA (%2.1lf%c) with SCE (OpenMP), %d total threads.\n",
           version_number, version_letter, process_info.num_threads);
    fflush(stdout);
  }

  run_request req;
  const int count = parse_command_line(argc, argv, req);
  // The places of the files written outside a run (a calibration driver's logs and best
  // values): every run binds its own over them, and from a calibration's first trial on they
  // carry the process's prefix.
  file_places outside_runs;
  const file_places_binding outside_binding(outside_runs);
  if (count == -1 || req.mode < 1 || req.mode > 7) {
    status = 1;
  } else {
    switch (req.mode) {
      case 1:
        // A single run or a batch is the work of one process; the others of a group wait.
        if (process_info.process_rank == 0)
          status = run_one_project(req.file_name, 0, no_run_prefix);
        break;
      case 2:
        // The optimiser's trials follow one another: one process makes them all.
        if (process_info.process_rank == 0) {
          process_context alone = process_info;
          alone.num_processes = 1;
          status = sce_calibrate(alone, req.file_name) == 1 ? 0 : 1;
        }
        break;
      case 3:
        if (process_info.process_rank != 0) break;
        printf("TORVA is running in batch mode, and is running %d runs...\n", count);
        // Run i reads line i of the value file and writes its files under the prefix i.
        for (int i = 0; i < count; ++i) {
          status = batch_exit_status(status, run_one_project(req.file_name, i, i));
          if (interrupt_signal != 0) break;
        }
        break;
      case 4:
        print_banner();
        break;
      case 5:
        break;
      case 6:
        status = montecarlo_main(process_info, count, req.file_name) == 1 ? 0 : 1;
        break;
      case 7:
        status = sensitivity_main(process_info, req.file_name) == 1 ? 0 : 1;
        break;
    }
  }
  if (web_mode) printf("</P></body>\n");
  // The files the calibration trials kept open.
  file_handle_close_kept_streams();
  fflush(stdout);
  spread_end();
  // An interrupted run ends the program with the status of its signal.
  return interrupt_signal != 0 ? interrupted_exit_status(interrupt_signal) : status;
}
