// File handles: every file of a run is reached through a file_handle, which keeps the open
// stream with a second copy of its pointer (checked on open, close and release), the resolved
// path that was opened and the mode. Also the places a run's file names resolve against: its
// project folder, its output sub-directory and the "%04d_" run prefix of batch and calibration
// runs, held in the run's record and bound for the run's duration.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct file_handle {
  FILE* fp = nullptr;         // the open stream; null while closed
  FILE* fp_check = nullptr;   // second copy of fp; a difference means the handle was overwritten
  char path[1024] = {};       // resolved path that was opened; empty while closed
  char mode[5] = {};          // mode passed to the open; empty while closed
  bool write_failed = false;  // a failed write to the stream has been reported
  long lines_read = 0;        // lines read_text_line has taken from the stream since its open

  file_handle() = default;
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;
  ~file_handle();

  bool is_open() const { return fp != nullptr; }
};

// An output of a run opened while its start-up still checks what it reads: what is written goes
// to an anonymous stream, and the file itself is neither made, emptied nor touched until the
// start-up has passed (file_handle_write_held_outputs).
struct held_output {
  std::string path;              // the resolved path the output goes to
  std::string mode;              // the writing mode it was opened with
  FILE* fp = nullptr;            // the anonymous stream holding what was written
  file_handle* owner = nullptr;  // the handle writing it; null once that handle closed it
  bool line_buffered = false;    // the file flushes at the end of every line once written
};

// The places a run's file names resolve against. The run's record owns them; they start empty,
// so a run sees no folder or prefix of a run before it. Names given in input files may use the
// slash or the backslash as directory separator; both folders are stored with slashes and end in
// a slash once set.
struct file_places {
  char project_dir[1024] = {};    // project folder; empty until the project names one
  char output_dir[1024] = {};     // output sub-directory; empty until set
  bool output_dir_set = false;    // true once set_output_dir has stored a value
  bool run_prefix_on = false;     // names opened to write or append get the run prefix
  int run_number = 0;             // number printed in the run prefix
  bool holding_outputs = false;   // files opened to write or append are held (see below)
  std::vector<held_output> held;  // the outputs held so far, in the order of their opening
};

// Makes `places` the places every file name resolves against from construction to destruction;
// then the places bound before come back, and so does the working directory of the process as
// it was at the binding (a run moves into an output folder below its project folder). A run
// binds its record's places for its duration; a calibration binds its own for its drivers'
// files. Without a binding, names resolve as in a fresh process: no folders, no prefix.
class file_places_binding {
 public:
  explicit file_places_binding(file_places& places);
  ~file_places_binding();
  file_places_binding(const file_places_binding&) = delete;
  file_places_binding& operator=(const file_places_binding&) = delete;

 private:
  file_places* outer_ = nullptr;  // the places bound before; null when there were none
  std::string working_dir_;       // the working directory at the binding
};

// The places in force: the bound ones, or empty places when none are bound.
const file_places& file_places_in_force();

// Makes the handle empty (both pointers null, path and mode empty).
void file_handle_init(file_handle& h);
// Resolves `name` (in place: one leading and one trailing double quote are removed) and opens
// it with `mode` (a mode beginning with 'w', 'a' or 'r': "r", "w", "a", "wb", ...). Returns
// true when the stream is open. An empty name or another mode returns false silently. A file
// opened to read must be a regular file: a device, a FIFO or a folder is refused, never opened
// for a FIFO, with "Error: the input %s is %s, not a regular file; inputs are read from
// files.\n" (the path and "a device", "a FIFO", "a folder" or "a special file"). Opening
// an open handle prints a warning and closes the old stream first. A resolved path longer than
// `path` can hold prints "Error.... name too long!!!" and the open is refused.
bool file_handle_open(file_handle& h, char* name, const char* mode);
// The same for a name the caller does not need back.
bool file_handle_open(file_handle& h, const char* name, const char* mode);
// Checks the pointer copy, closes the stream when open and empties the handle. A stream opened
// to write or append is flushed first: when any write to it failed, the file is named with the
// system's reason ("Error: could not write the file %s: %s\n") and the run stops. A text file
// whose writes failed (now or at an earlier check) is cut back to the end of its last whole line,
// what the stream still held dropped.
void file_handle_close(file_handle& h);
// Flushes an open stream that writes and checks that every write to it reached the file. False,
// after the message of file_handle_close and with the run stopped, when one did not; a text file
// then ends on its last whole line, as at the close. True for a closed handle or one that reads.
bool file_handle_write_check(file_handle& h);
// Makes the stream of an open handle flush at the end of every line, so that a file read while
// the run goes on always ends on a whole line.
void file_handle_line_buffered(file_handle& h);
// Destructor behaviour: closes and empties an open handle; leaves a closed one alone.
void file_handle_release(file_handle& h);

// From now on a stream opened to write a file afresh or to append to it is kept when its handle
// closes it (flushed, with the checks of the close), and the next open of the same path with
// the same mode takes it again instead of opening the file anew, emptied and rewound to write
// afresh, at its end to append, as long as the file at the path is still the one the stream
// writes. For the trials of a calibration, which write the same files again and again; a
// file's content is what it would be had it been opened anew.
// Files opened to read are kept too: their bytes are read once and every later open reads them
// from memory while the file at the path is the same file, unchanged (device, inode, size,
// modification and change times); a file changed since is read again.
void file_handle_keep_streams();
// While streams are kept (from file_handle_keep_streams to the closing of the kept streams), the
// number of this keeping in the process (1 for the first); 0 while they are not.
long file_handle_kept_session();
// Closes every kept stream no handle holds, lets the kept inputs go and stops keeping streams;
// a failed close names the file ("Error: could not write the file %s: %s\n") and stops the run.
void file_handle_close_kept_streams();

// From now on, until the held outputs are written or dropped, an open to write or append within
// the bound places holds the output: the name resolves as ever (the candidates are judged by
// whether the file could be written, none is made or emptied) and what is written is held in
// memory. A run holds its outputs while its start-up checks its inputs, so that a run refused
// at start-up leaves every file as it found it. Nothing without a binding.
void file_handle_hold_outputs();
// Writes every held output to its file (made afresh or appended to, as its mode says; a handle
// still open goes on writing the file) and stops holding. False, after naming the file and the
// system's reason ("Error: could not write the file %s: %s\n") and with the run stopped, when a
// file cannot be opened; the outputs not yet written are then dropped.
bool file_handle_write_held_outputs();
// Drops every held output unwritten (the handles still open on them are emptied) and stops
// holding: the files stay as they were.
void file_handle_drop_held_outputs();

// The setters change the bound places; without a binding there are no places to change and
// they do nothing.
// Stores the first `len` characters of dir (all of it when len is 0 or less) as the project
// folder, backslashes turned into slashes and a slash appended when missing.
void set_project_dir(const char* dir, int len);
// Stores dir as the output sub-directory in the same form and sets output_dir_set. An empty dir
// stores an empty output_dir: no sub-directory.
void set_output_dir(const char* dir);
// Turns the run prefix on with `number` ("%04d_"), or off.
void set_run_prefix(bool on, int number);

// Writes the resolved path of `name` for `mode` into `out` (`out_size` bytes, 1024 for a
// handle's path): one leading and one trailing double quote are removed from name in place,
// backslashes count as slashes, and in batch and calibration runs a name opened to write or
// append gets the run prefix in front of its file name ("out/q.out" -> "out/0003_q.out").
// out is empty for an empty name. When no candidate opens, prints "Error getting new filename
// from %s\n" and leaves the last candidate in out. Returns false, with out empty, when the
// resolved path does not fit in out.
bool make_run_filename(char* name, const char* mode, char* out, unsigned long out_size);

enum class path_result {
  found,      // a candidate opened; it is in out
  not_found,  // no candidate opened; out holds the last one tried
  too_long,   // the next candidate does not fit in out; out is empty and nothing was probed
};

// Tries the candidate paths of `name` in order, probing each by opening it with `mode` and
// closing it at once (so a probe for writing creates the file), and leaves the first one that
// opens in `out`. For writing or appending (`creating`): project + sub + name, the bare name,
// project + name. For reading: the bare name, project + sub + name, and, with an output
// sub-directory, project + name. sub is make_output_subdir(output). `project` is read after
// the sub-directory is made, which may anchor a relative project folder.
path_result resolve_file_path(const char* project, const char* output, const char* name,
                              const char* mode, bool creating, char* out, unsigned long out_size);

// The file that opening `name` (to write or append when `creating`, else to read) would reach,
// found without creating, truncating or moving anything, as a key that is the same for two
// spellings of one file: "id:<device>:<inode>" for a file that exists, "path:" and the real path
// of its folder with the file name for one that does not. Names resolve as for
// make_run_filename, the run prefix included. Empty when no candidate is found (an input that
// is not there, an output whose folders do not exist).
std::string planned_file_key(const char* name, bool creating);
// The path, made absolute with the working directory, that opening `name` would reach (the
// candidate planned_file_key takes its key from); empty when no candidate is found.
std::string planned_file_path(const char* name, bool creating);
// What the file at `path` is when it is there but is no regular file, as the open of an input
// names it ("a device", "a FIFO", "a folder", "a special file"); null for a regular file or
// a path where nothing is.
const char* input_kind_refused(const char* path);

// The key of planned_file_key for a path taken as it stands: no folders, no run prefix.
std::string path_file_key(const std::string& path);

// Creates the folders of an output file `name` that do not exist yet, below the folder that
// the first candidate of make_run_filename starts in (the project and output folders). True
// when every folder of the name is there afterwards.
bool make_output_folders(const char* name);

// True when the folder part of the output file `name`, resolved as make_output_folders resolves
// it, is there but is a file rather than a folder.
bool output_folder_is_file(const char* name);

// True when the folder part of the output file `name`, resolved as make_output_folders resolves
// it, is a folder that takes files, or could be made: the deepest part of it that is there is a
// folder the process may write in. Nothing is made.
bool output_folder_can_be_written(const char* name);

// Turns an output folder below the project folder into a sub-directory relative to it: the
// folder is made the working directory when it exists, else created; when neither works no
// sub-directory is used. The result is stored with set_output_dir. A folder that is not below
// the project folder is returned unchanged and nothing else happens.
std::string make_output_subdir(const char* dir);
