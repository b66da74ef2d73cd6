// Calibration drivers: SCE-UA calibration, Monte Carlo and sensitivity runs, and the model-run
// callback through which they run the model once per trial.
#pragma once

#include <string>
#include <vector>

#include "calibration/objectives.h"
#include "calibration/run_result.h"
#include "calibration/sce_random.h"
#include "framework/core/file_handle.h"
#include "input/input_steps.h"

struct model_state;
struct process_context;
struct run_result;

// The callback through which a driver runs the model: replacement-list file, project file,
// parameter values 1..n (entry 0 unused), objective, n; returns the cost.
using model_run_fn = double (*)(const char* replace_file, const char* project_file,
                                const double* params, objective* obj, int n);

// How a trial runs one project with a result holder (the run driver's run_project); the program
// entry registers it before a driver starts. Returns the error code left pending by the run.
using project_runner = int (*)(const char* project_path, run_result* result);
void set_project_runner(project_runner runner);

// Mode 2: SCE-UA calibration described by the control file.
int sce_calibrate(process_context& info, const char* control_file);
// Mode 6: Monte Carlo runs described by the input file; 1 when the runs were made.
int montecarlo_main(process_context& info, int run_count, const char* input_file);
// Mode 7: the 500 sensitivity runs (divided among the processes) of the same input file.
int sensitivity_main(process_context& info, const char* input_file);
// One calibration trial: the parameters go into the replacement list, the project runs once
// and its events are scored by `obj`. Returns the cost.
// The parameter list is read once before the first trial: true when it reads and every entry's
// format carries one of the letters d, f and s (its last one sets the value's kind, so "%e" or
// "%g" is refused), since the trial values are written into the inputs with those formats. Else
// prints why (the reader's message, then that the calibration stops; or the file, the line, the
// name and the format) and returns false.
bool calibration_list_sound(const char* replace_file);
// The outputs every driver writes from its first trial on, with the prefix of process `rank`:
// the results table and the cost and observation logs of the objective.
void add_driver_outputs(driver_file_list& files, int rank);
double calib_model_run(const char* replace_file, const char* project_file, const double* params,
                       objective* obj, int n);

// Monte Carlo and sensitivity runs of the model: each run draws its parameters between their
// bounds, runs the model through the callback and is logged; the best run is reported.
class montecarlo {
 public:
  // `runs` of this process; of `total_runs` of all processes (0: `runs` on every process). The
  // processes before this one make one more run each than it does while the total's remainder
  // lasts, so the shares of the processes add up to the total.
  montecarlo(int runs, const char* input_file, process_context& info, int total_runs = 0);
  virtual ~montecarlo();
  montecarlo(const montecarlo&) = delete;
  montecarlo& operator=(const montecarlo&) = delete;

  // Reads the input file: project, replacement list and observation files, the parameter
  // count and a line per parameter (its least and greatest value, or one value held fixed).
  virtual void read_input(const char* input_file);
  // Draws the values of the next run into current[1..n].
  virtual void draw_parameters();

  // Makes the runs; 0 when the input file did not load.
  int run();
  // Prints the best objective value and its parameters and writes "best.out".
  // False, after a message, when the best run failed (every run then failed).
  bool report_best();

  model_run_fn run_model = nullptr;  // the model-run callback

  int root = 0;                        // 1 on the process that draws, logs and reports
  process_context* process = nullptr;  // the process-wide record
  objective obj;                       // observation set and result store
  file_handle log_file;                // "log_file_p%d.log"
  std::string project_file;            // project file of every run
  std::string replace_file;            // replacement-parameter file of every run
  std::string observation_file;        // observation file
  int runs = 0;                        // runs of this process
  int total_runs = 0;                  // runs of all processes
  int first_run = 0;                   // runs of the whole sequence before this process's share
  int param_count = 0;                 // n
  std::vector<double> min, max;        // per parameter 1..n: bounds
  int loaded = 0;                      // 1 when the input file was read
  std::vector<double> current;         // values of the run in progress, 0..n (entry 0 is 0)
  std::vector<double> best;            // values of the best run so far, 1..n
  double best_cost = 0.0;              // cost of the best run so far
  draw_generator draws;                // the generator of the drawn values
  std::string input_path;              // the input file read at construction
  driver_file_list files;              // the files the runs read and write around the model

 private:
  void log_run(double cost);
  // Lists the driver's own files and checks them against each other and the project file;
  // false after the check's message.
  bool files_spared();
};

// Parameters of one SCE-UA calibration: the control values, bounds and files.
struct sce_object {
  file_handle log_file;          // "sce_log_file.txt"
  int log_failed = 0;            // opening the log failed; no further log output
  std::string project_file;      // project file of every trial
  std::string replace_file;      // replacement-parameter file of every trial
  std::string observation_file;  // observation file
  int output_open = 0;           // the output file is open for the checks and the optimiser
  file_handle output_file;       // "sce_output.out"
  int read_names = 0;            // the control file begins with the three file names
  int setup_ok = 0;              // control file read and checked, output file open
  model_run_fn run_model = nullptr;
  int nopt = 0, maxn = 0, kstop = 0, iseed = 0, ngs = 0, npg = 0, nps = 0, nspl = 0, mings = 0;
  int iniflg = 0, iprint = 0, ideflt = 0;
  double pcento = 0.0;
  std::vector<double> initial, lower, upper;  // per parameter 1..nopt
  std::vector<double> best;                   // best point found, 1..nopt
  double best_cost = 0.0;                     // cost of the best point found
  objective* obj = nullptr;                   // observation set and result store
  std::vector<double> xmax, xmin, xmean;      // population statistics, 1..nopt
  shuffled_uniform rng;                       // the uniform and normal deviates
  process_context* process = nullptr;
  driver_file_list files;      // the files the calibration reads and writes around the model
  std::string output_name;     // the output file, opened once a trial has spared the files
  std::string output_pending;  // what was written to the output file before it opened
};

// Writes `text` to the SCE output file, or keeps it for the file until the file opens.
void sce_output_text(sce_object& s, const char* text);
// Opens the SCE output file (after a trial whose check found no file of the calibration among
// its own) and writes what was kept for it. False after a message when it does not open.
bool sce_output_begin(sce_object& s);

// Reads the control file, checks its values and opens the output file; sets setup_ok.
void sce_setup(sce_object& s, const char* control_file, const char* output_file);
// Reads the control file from an open stream; 0, or -1 after a message naming file and line.
int scein(sce_object& s, file_handle& h);
// Checks and defaults the control values; the number of warnings, or -1 for an invalid number
// of complexes.
int sce_check_params(sce_object& s);
// The optimiser: returns its run counter at the end (>= 1), or -1.
int sceua(sce_object& s);
