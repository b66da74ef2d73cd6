// Outputs that would destroy inputs: the files named by the output cards are compared with the
// project file, the files of the input cards and each other before read_run_parameters opens
// the first output, so that a project that names one file twice stops with nothing written; the
// frame files of MAP_TYPE 0 are compared where an input bears a frame's name, and the outputs the
// run names later after a table (a constituent's datasets) by derived_output_spares_inputs.
#include "input/output_paths.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/run_interrupt.h"
#include "framework/core/text_tokens.h"
#include "input/mapping_tables.h"
#include "input/project_file.h"
#include "transport/nutrients/nsm_model_state.h"

namespace {

// The cards whose file the run writes (opened to write, so an input named there is lost).
constexpr const char* written_cards[] = {
    "summary",
    "outlet_hydro",
    "sig_outlet_hydro",
    "vro_hydro",
    "cell_hydro",
    "lake_output",
    "out_hyd_location",
    "out_gwflux_location",
    "out_dep_location",
    "out_con_location",
    "out_mass_location",
    "out_theta_location",
    "gw_well_level",
    "chan_depth",
    "chan_discharge",
    "chan_stage",
    "chan_velocity",
    "chan_sed_flux",
    "flood_stream",
    "pipe_head",
    "pipe_flow",
    "pipe_tile",
    "superlink_junc_flow",
    "superlink_node_flow",
    "total_ov_n",
    "total_ov_p",
    "total_chan_n",
    "total_chan_kn",
    "total_chan_p",
    "r7_input",
    "r7_segment_fluxes",
    "daily_output",
    "optimize",
    "write_ov_hotstart",
    "write_sm_hotstart",
    "dis_profile_out",
    "wat_surf_profile_out",
    "outlet_sed_flux",
    "outlet_sed_tss",
    "out_tss_loc",
    "out_sed_loc",
    "adjust_elev",
};

// The map cards: a dataset file under the dataset map types, the folder of the frames under
// MAP_TYPE 0.
constexpr const char* map_cards[] = {
    "depth",      "discharge",    "dis_rain",        "inf_depth",       "rate_of_infil",
    "surf_moist", "gw_output",    "gw_recharge_cum", "gw_recharge_inc", "snow_swe_file",
    "flood_grid", "max_sed_flux", "net_sed_volume",  "vol_sed_susp",
};

// The word of the frame files each map card's folder receives under MAP_TYPE 0
// (<folder>\<word>.<frame number>.asc); the surface moisture's is "surf" in a folder named with
// a closing backslash. FLOOD_GRID names one grid file there, an output like any other.
struct frame_word {
  const char* card;
  const char* word;
};
constexpr frame_word frame_words[] = {
    {"depth", "depth"},
    {"snow_swe_file", "swe"},
    {"discharge", "discharge"},
    {"dis_rain", "rain"},
    {"inf_depth", "infdep"},
    {"rate_of_infil", "infrate"},
    {"surf_moist", "smoist"},
    {"max_sed_flux", "max_sed_flux"},
    {"gw_output", "gw_head"},
    {"gw_recharge_cum", "gwrechargecum"},
    {"gw_recharge_inc", "gwrechargeinc"},
    {"net_sed_volume", "net_sed_volume"},
};

// Whether `file` (a name's last part) is a frame file of `word`: word, '.', four digits or more,
// ".asc".
bool frame_file_of(const std::string& file, const std::string& word) {
  const std::string tail = ".asc";
  if (file.size() < word.size() + 1 + 4 + tail.size() || file.compare(0, word.size(), word) != 0 ||
      file[word.size()] != '.' || file.compare(file.size() - tail.size(), tail.size(), tail) != 0)
    return false;
  for (std::size_t k = word.size() + 1; k < file.size() - tail.size(); ++k)
    if (!isdigit(static_cast<unsigned char>(file[k]))) return false;
  return true;
}

// The files the run names itself, and when it writes them: the numbered mask always, the run's
// wall time appended at its end always, the soil columns' evaporation log under the layered,
// Richards and redistribution schemes, the channel network's short links and bed-above-ground
// lists with explicit channel routing, the channel beds at the end with channel sediment too, the
// pipe network's call log with a pipe network, the aquifer's heads at the end of a groundwater
// run (the hotstart a later run starts its water table from), and the event summary of a TEV
// call that asks for it (event number 0).
enum class own_output_when {
  always,
  soil_columns,
  channel,
  channel_sediment,
  pipes,
  groundwater,
  tev_summary
};
struct own_output {
  const char* name;
  own_output_when when;
};
constexpr own_output own_outputs[] = {
    {"maskmap", own_output_when::always},
    {"out_time.out", own_output_when::always},
    {"evap_out", own_output_when::soil_columns},
    {"short_links.out", own_output_when::channel},
    {"bad_thalweg.out", own_output_when::channel},
    {"new_bed_elevations.txt", own_output_when::channel_sediment},
    {"superlink_flows.out", own_output_when::pipes},
    {"hotstart_file", own_output_when::groundwater},
    {"exchange/TEV_PRECIP.SUM", own_output_when::tev_summary},
};

bool own_output_written(own_output_when when, const project_cards& c, const grid_time_params& g) {
  const bool channel = g.chan_scheme == 3;
  switch (when) {
    case own_output_when::always:
      return true;
    case own_output_when::soil_columns:
      return g.inf_scheme >= 2 && g.inf_scheme <= 4;
    case own_output_when::channel:
      return channel;
    case own_output_when::channel_sediment:
      return channel && c.soil_erosion_given != 0;
    case own_output_when::pipes:
      return c.storm_sewer_given != 0;
    case own_output_when::groundwater:
      return c.water_table_given != 0 && c.gw_simulation_given != 0;
    case own_output_when::tev_summary:
      return c.tev_given != 0 && c.tev_event_num_given != 0 && c.tev_event_num == 0;
  }
  return false;
}

// The nutrient species' cards of the outputs named after a base name: OUT_OV_<species> (map
// datasets), OUT_ST_<species> (link/node datasets) and OUT_HYD_<species> (outlet series), each
// written as <base>.mass and <base>.conc.
constexpr const char* nsm_card_species[nsm_species_count] = {"NO2", "NO3", "NH4",  "ON", "OP",
                                                             "DP",  "ALG", "CBOD", "DO"};

// Names that are no file of the run's own folders.
constexpr const char* unnamed_cards[] = {"zenf_datasetgroup", "project_folder", "output_folder",
                                         "replace_folder"};

bool listed(const char* keyword, const auto& list) {
  for (const char* k : list)
    if (std::string(k) == keyword) return true;
  return false;
}

// One file of the project: the card that names it (upper case), its name as given, whether the
// run writes it, and the key of the file it reaches.
struct named_file {
  std::string card;
  std::string name;
  bool creating = false;
  std::string key;
  std::string path;     // a calibration driver's file: where the driver reaches it
  bool driver = false;  // a file of the calibration driver around the run
};

// How a message names a file of the list: its card and name, or for a file the run names itself
// its name and that it is the program's own output.
std::string described(const named_file& f) {
  return f.card.empty() ? f.name + " (the program's own output)" : f.card + " " + f.name;
}

std::string upper(const char* keyword) {
  std::string s = keyword;
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// The name a card's field holds, or null for a card that holds no file name.
const char* field_name(const card_entry& e, const project_cards& c, const uniform_rain_params& r) {
  // The cards with their own handling that keep a file name (RETEN_DEPTH, INIT_SWE_DEPTH with a
  // map) keep it in a name field like the file-name cards.
  if (e.kind != card_kind::file_name && e.kind != card_kind::file_name_flag &&
      e.kind != card_kind::file_name_optional && e.kind != card_kind::own)
    return nullptr;
  if (const auto* f = std::get_if<card_name project_cards::*>(&e.field)) return c.*(*f);
  if (const auto* f = std::get_if<card_name uniform_rain_params::*>(&e.field)) return r.*(*f);
  return nullptr;
}

// False for a card whose given-flag is clear: a synonym that shares the field of the card given.
bool card_given(const card_entry& e, const project_cards& c, const grid_time_params& g,
                const uniform_rain_params& r) {
  if (const auto* f = std::get_if<int project_cards::*>(&e.flag)) return c.*(*f) != 0;
  if (const auto* f = std::get_if<int grid_time_params::*>(&e.flag)) return g.*(*f) != 0;
  if (const auto* f = std::get_if<int uniform_rain_params::*>(&e.flag)) return r.*(*f) != 0;
  return true;
}

void add(std::vector<named_file>& list, const std::string& card, const std::string& name,
         bool creating) {
  for (const named_file& f : list)
    if (f.card == card && f.name == name) return;  // a synonym of a card already listed
  list.push_back({card, name, creating, std::string(), std::string(), false});
}

// Finds the key of every file of the list; a file that would not be reached is dropped.
void find_keys(std::vector<named_file>& list) {
  std::vector<named_file> reached;
  for (named_file& f : list) {
    f.key = f.driver ? path_file_key(f.path) : planned_file_key(f.name.c_str(), f.creating);
    if (!f.key.empty()) reached.push_back(std::move(f));
  }
  list.swap(reached);
}

// What the check compares, as text: the names of the project, its inputs and outputs, and
// where names are resolved (folders, run prefix, working directory).
std::string check_signature(const std::vector<named_file>& inputs,
                            const std::vector<named_file>& outputs, const char* project_path) {
  char cwd[4096];
  std::string text = getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  text += '\n';
  const file_places& places = file_places_in_force();
  text += places.project_dir;
  text += '\n';
  text += places.output_dir_set ? places.output_dir : "";
  text += '\n' + std::to_string(places.run_prefix_on ? 1 : 0) + ' ' +
          std::to_string(places.run_number) + '\n';
  text += project_path;
  for (const std::vector<named_file>* list : {&inputs, &outputs})
    for (const named_file& f : *list) text += '\n' + f.card + ' ' + f.name;
  return text;
}

// The names of the last check passed while the streams of calibration trials are kept (with the
// number of that keeping): the next trial naming the same files in the same places passes
// without the file system being asked again (the trials' own writing makes no name another's
// alias). A trial whose replaced values name other files is checked afresh.
std::string& passed_while_kept() {
  static std::string text;
  return text;
}

// The lines of an input read for the names it holds, at most this many characters of each: a
// longer line is its reader's to refuse.
constexpr std::size_t scanned_line_length = 20000;

// Reads the next line of `h` (without its newline and a carriage return before it), keeping at
// most scanned_line_length characters of it; false at the end of the file. A line longer than
// any input may hold ends the scan there: its reader refuses it by file and line.
bool scan_line(file_handle& h, std::string& line) {
  line.clear();
  // A signal ends the scan: the run stops, and what the scan did not reach is not needed.
  if (run_interrupted()) return false;
  note_work_unit();
  int c = fgetc(h.fp);
  if (c == EOF) return false;
  std::size_t length = 0;
  for (; c != EOF && c != '\n'; c = fgetc(h.fp)) {
    if (++length > max_text_line + 1) return false;
    if (line.size() < scanned_line_length) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// True when the input `name` is a regular file that can be scanned for the names it holds: one
// that is not there is its reader's to report, and one that is no regular file is refused by
// inputs_are_files before anything reads it.
bool scannable(const char* name) {
  const std::string path = planned_file_path(name, false);
  return !path.empty() && input_kind_refused(path.c_str()) == nullptr;
}

// The radar grids the precipitation file names, one on each RADAR record after its card word and
// five numbers of the date: the rest of the line, as the precipitation reader takes it.
void add_radar_grids(const char* precip_file, std::vector<named_file>& inputs) {
  if (!scannable(precip_file)) return;
  file_handle h;
  if (!file_handle_open(h, precip_file, "r")) return;
  const std::string card = std::string("the radar grid of PRECIP_FILE ") + precip_file + ":";
  std::string line;
  while (scan_line(h, line)) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.size() - at < 4) continue;
    std::string word = line.substr(at, 4);
    for (char& ch : word) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    if (word != "rada") continue;
    at = line.find_first_of(" \t", at);
    int fields = 0;
    for (; fields < 5 && at != std::string::npos; ++fields) {
      const std::size_t from = line.find_first_not_of(" \t", at);
      if (from == std::string::npos) break;
      at = line.find_first_of(" \t", from);
      int value = 0;
      if (!parse_int(line.substr(from, at == std::string::npos ? std::string::npos : at - from),
                     value))
        break;
    }
    if (fields < 5 || at == std::string::npos) continue;
    const std::size_t from = line.find_first_not_of(" \t", at);
    if (from == std::string::npos) continue;
    std::string name = line.substr(from);
    apply_line_filter(name);
    add(inputs, card, name, false);
  }
  file_handle_close(h);
}

// The inputs of the nutrient sub-model: the aquatic environment file, the overland
// environment-id map it names (OV_MAP) and the maps of the initial values given by a map.
void add_nutrient_inputs(const nsm_model& nsm, std::vector<named_file>& inputs) {
  for (int k = 0; k < nsm_ov_input_count; ++k) {
    const nsm_init_setting& s = nsm.ov_init[k];
    if (s.mode != 1 || s.map_file[0] == '\0') continue;
    const std::string card = k < nsm_species_count ? std::string("OV_INIT_") + nsm_card_species[k]
                             : k == nsm_species_count     ? std::string("OV_DOC_INIT")
                             : k == nsm_species_count + 1 ? std::string("OV_DOC_FOC")
                                                          : std::string("OV_DISPERSION");
    add(inputs, card, s.map_file, false);
  }
  for (int k = 0; k < nsm_species_count; ++k) {
    const nsm_init_setting& s = nsm.st_init[k];
    if (s.mode == 1 && s.map_file[0] != '\0')
      add(inputs, std::string("ST_INIT_") + nsm_card_species[k], s.map_file, false);
  }
  if (nsm.aq_env_file[0] == '\0') return;
  add(inputs, "AQ_ENV", nsm.aq_env_file, false);
  if (!scannable(nsm.aq_env_file)) return;
  file_handle h;
  if (!file_handle_open(h, nsm.aq_env_file, "r")) return;
  std::string line;
  while (scan_line(h, line)) {
    if (line.compare(0, 6, "OV_MAP") != 0) continue;
    std::string rest = skip_first_word(line.c_str());
    std::string name;
    next_token(rest, name);
    str_strip_quotes(name);
    if (!name.empty())
      add(inputs, std::string("the overland map of AQ_ENV ") + nsm.aq_env_file + ":", name, false);
    break;
  }
  file_handle_close(h);
}

}  // namespace

namespace {

// The files of the project's cards: the inputs, and the outputs with the frames of MAP_TYPE 0
// that would fall on an input's name.
void collect_named_files(const project_cards& cards, const grid_time_params& grid,
                         const uniform_rain_params& rain, const nsm_model* nsm,
                         std::vector<named_file>& inputs, std::vector<named_file>& outputs) {
  const int map_type = grid.map_type;
  std::vector<named_file> frame_folders;  // MAP_TYPE 0: the map cards and their folders
  const std::span<const card_entry> table = project_card_table();
  // Each card's name field once (the synonym search below looks at every card before a card).
  std::vector<const char*> names(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) names[i] = field_name(table[i], cards, rain);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const card_entry& e = table[i];
    const char* name = names[i];
    if (name == nullptr || name[0] == '\0' || listed(e.keyword, unnamed_cards) ||
        !card_given(e, cards, grid, rain))
      continue;
    // Synonyms share a field: the first keyword given of the field names it.
    bool synonym = false;
    for (std::size_t j = 0; j < i && !synonym; ++j)
      synonym = names[j] == name && card_given(table[j], cards, grid, rain);
    if (synonym) continue;
    const std::string card = upper(e.keyword);
    if (name == cards.write_chan_hotstart) {
      // The channel hotstart written is two files named after the card's base name.
      add(outputs, card, std::string(name) + ".dht", true);
      add(outputs, card, std::string(name) + ".qht", true);
    } else if (listed(e.keyword, written_cards) ||
               (listed(e.keyword, map_cards) &&
                (map_type != 0 || std::string(e.keyword) == "flood_grid"))) {
      add(outputs, card, name, true);
    } else if (listed(e.keyword, map_cards)) {
      frame_folders.push_back({e.keyword, name, true, std::string(), std::string(), false});
    } else {
      add(inputs, card, name, false);
    }
  }

  for (const auto& [keyword, name] : cards.files_read)
    add(inputs, upper(keyword.c_str()), name, false);

  // The index maps the mapping tables name on their first lines.
  const struct {
    const char* card;
    const char* name;
    int given;
  } tables[] = {{"MAPPING_TABLE", cards.mapping_table, cards.mapping_table_given},
                {"ST_MAPPING_TABLE", cards.st_mapping_table, cards.st_mapping_table_given}};
  for (const auto& t : tables) {
    // A table that is not there is the reader's to report.
    // After a signal the run stops: the table is not read through again.
    if (t.given == 0 || t.name[0] == '\0' || !scannable(t.name) || run_interrupted()) continue;
    file_handle h;
    if (!file_handle_open(h, t.name, "r")) continue;
    index_map_list maps;
    std::string header;
    map_table_locate(h, map_table_last, maps, header);
    file_handle_close(h);
    for (const index_map_entry& m : maps)
      add(inputs, std::string("the index map of ") + t.card + " " + t.name + ":", m.file_name,
          false);
  }

  // The files named inside other inputs.
  if (rain.precip_source != 0 && rain.precip_file[0] != '\0')
    add_radar_grids(rain.precip_file, inputs);
  if (nsm != nullptr) add_nutrient_inputs(*nsm, inputs);

  // The XY point outputs: the points or inset mask read, the series written.
  if (cards.xy_output_given != 0) {
    const xy_output& xy = cards.xy_output;
    add(inputs, xy.point_kind == 0 ? "XYBDYOUTPUT_PTS" : "XYBDYOUTPUT_MASK", xy.input_name, false);
    const struct {
      const char* card;
      const char* name;
    } xy_files[] = {{"XYBDYOUTPUT_OVDEP", xy.ovdep_name},
                    {"XYBDYOUTPUT_GWHEAD", xy.gwhead_name},
                    {"XYBDYOUTPUT_STFLOW", xy.stflow_name}};
    for (const auto& f : xy_files)
      if (f.name[0] != '\0') add(outputs, f.card, f.name, true);
  }

  // The nutrient species' outputs named after their base names.
  if (nsm != nullptr) {
    const struct {
      const char* card;
      const nsm_output_switch* outs;
      bool dataset;  // a map dataset: one name only under the dataset map types
    } species_outputs[] = {{"OUT_OV_", nsm->ov_out, true},
                           {"OUT_ST_", nsm->st_out, false},
                           {"OUT_HYD_", nsm->hyd_out, false}};
    for (const auto& o : species_outputs) {
      if (o.dataset && map_type == 0) continue;
      for (int k = 0; k < nsm_species_count; ++k) {
        if (o.outs[k].on != 1 || o.outs[k].base_name[0] == '\0') continue;
        const std::string card = std::string(o.card) + nsm_card_species[k];
        for (const char* extension : {".mass", ".conc"})
          add(outputs, card, std::string(o.outs[k].base_name) + extension, true);
      }
    }
  }

  // The files the run names itself.
  for (const own_output& f : own_outputs)
    if (own_output_written(f.when, cards, grid)) add(outputs, std::string(), f.name, true);

  // MAP_TYPE 0: an input whose name's last part is a frame file of a map card is compared with
  // that frame in the card's folder.
  for (const named_file& folder : frame_folders) {
    const bool closed = !folder.name.empty() && folder.name.back() == '\\';
    for (const frame_word& f : frame_words) {
      if (folder.card != f.card) continue;
      const std::string word = closed && folder.card == "surf_moist" ? "surf" : f.word;
      for (const named_file& in : std::vector<named_file>(inputs)) {
        const std::size_t cut = in.name.find_last_of("/\\");
        const std::string file = cut == std::string::npos ? in.name : in.name.substr(cut + 1);
        if (frame_file_of(file, word))
          add(outputs, upper(f.card), folder.name + (closed ? "" : "\\") + file, true);
      }
    }
  }
}

// Every input of the list is a regular file, or not there (its reader's to report): true when
// so; else prints the message naming the first that is not, its card and what it is, and returns
// false. A device or a FIFO may never end and a folder holds no lines. The analyzer file, which
// the run can go on without, is left to its reader, whose open refuses it with a warning.
bool inputs_are_files(const std::vector<named_file>& inputs) {
  for (const named_file& in : inputs) {
    // The analyzer file is one the run goes on without: its reader warns and carries on.
    if (in.card == "ANALYZERS") continue;
    const std::string path = in.driver ? in.path : planned_file_path(in.name.c_str(), false);
    const char* kind = path.empty() ? nullptr : input_kind_refused(path.c_str());
    if (kind == nullptr) continue;
    echo_message("Error: %s is %s, not a regular file; inputs are read from files.\n",
                 described(in).c_str(), kind);
    return false;
  }
  return true;
}

// Every output against the project file, the inputs and the outputs before it: true when none
// is the same file as another; else prints the message naming both and returns false, with
// `driver_clash` set when a calibration driver's file is one of the two.
bool files_spare_each_other(const std::vector<named_file>& inputs,
                            const std::vector<named_file>& outputs, const char* project_path,
                            bool& driver_clash) {
  driver_clash = false;
  const std::string project_key = planned_file_key(project_path, false);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const named_file& out = outputs[i];
    if (!project_key.empty() && out.key == project_key) {
      echo_message("Error: %s names the project file %s: the output would destroy it.\n",
                   described(out).c_str(), project_path);
      driver_clash = out.driver;
      return false;
    }
    for (const named_file& in : inputs) {
      if (out.key != in.key) continue;
      echo_message("Error: %s names the same file as %s: the output would destroy the input.\n",
                   described(out).c_str(), described(in).c_str());
      driver_clash = out.driver || in.driver;
      return false;
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (outputs[j].key != out.key) continue;
      echo_message("Error: %s and %s name the same output file.\n", described(outputs[j]).c_str(),
                   described(out).c_str());
      driver_clash = outputs[j].driver || out.driver;
      return false;
    }
  }
  return true;
}

// The files of the calibration driver around a trial, among the trial's inputs and outputs.
void add_driver_files(const driver_file_list& driver, std::vector<named_file>& inputs,
                      std::vector<named_file>& outputs) {
  for (const driver_file& f : driver.files) {
    if (f.path.empty()) continue;  // an input that is not there: its reader's to report
    named_file n{f.what, f.name, f.output, std::string(), f.path, true};
    (f.output ? outputs : inputs).push_back(std::move(n));
  }
}

}  // namespace

bool derived_output_spares_inputs(const char* card, const std::string& name,
                                  const project_cards& cards, const grid_time_params& grid,
                                  const uniform_rain_params& rain, const char* project_path,
                                  const nsm_model* nsm) {
  std::vector<named_file> inputs;
  std::vector<named_file> outputs;
  collect_named_files(cards, grid, rain, nsm, inputs, outputs);
  const std::string key = planned_file_key(name.c_str(), true);
  if (key.empty()) return true;
  find_keys(inputs);
  find_keys(outputs);
  if (key == planned_file_key(project_path, false)) {
    printf("Error: %s %s names the project file %s: the output would destroy it.\n", card,
           name.c_str(), project_path);
    return false;
  }
  for (const named_file& in : inputs) {
    if (in.key != key) continue;
    printf("Error: %s %s names the same file as %s: the output would destroy the input.\n", card,
           name.c_str(), described(in).c_str());
    return false;
  }
  for (const named_file& out : outputs) {
    if (out.key != key) continue;
    printf("Error: %s and %s %s name the same output file.\n", described(out).c_str(), card,
           name.c_str());
    return false;
  }
  return true;
}

bool outputs_spare_inputs(const project_cards& cards, const grid_time_params& grid,
                          const uniform_rain_params& rain, const char* project_path,
                          const nsm_model* nsm, driver_file_list* driver) {
  std::vector<named_file> inputs;
  std::vector<named_file> outputs;
  collect_named_files(cards, grid, rain, nsm, inputs, outputs);
  if (driver != nullptr) add_driver_files(*driver, inputs, outputs);

  std::string signature;
  if (const long session = file_handle_kept_session(); session != 0) {
    signature = std::to_string(session) + '\n' + check_signature(inputs, outputs, project_path);
    if (signature == passed_while_kept()) return true;
  }
  passed_while_kept().clear();
  if (!inputs_are_files(inputs)) {
    raise_own_message();
    return false;
  }
  find_keys(inputs);
  find_keys(outputs);
  bool driver_clash = false;
  if (!files_spare_each_other(inputs, outputs, project_path, driver_clash)) {
    if (driver_clash && driver != nullptr) driver->clashed = true;
    raise_own_message();
    return false;
  }
  passed_while_kept() = signature;
  return true;
}

bool own_output_spares_inputs(const char* name, const project_cards& cards,
                              const grid_time_params& grid, const uniform_rain_params& rain,
                              const char* project_path, const nsm_model* nsm,
                              const driver_file_list* driver) {
  const std::string key = planned_file_key(name, true);
  if (key.empty()) return true;
  if (project_path != nullptr && key == planned_file_key(project_path, false)) return false;
  std::vector<named_file> inputs;
  std::vector<named_file> outputs;
  collect_named_files(cards, grid, rain, nsm, inputs, outputs);
  if (driver != nullptr) add_driver_files(*driver, inputs, outputs);
  find_keys(inputs);
  for (const named_file& in : inputs)
    if (in.key == key) return false;
  return true;
}

namespace {

std::string species_lower(const char* species) {
  std::string s = species;
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

char card_file_mode(std::string_view keyword) {
  // The grids handed to VOLP, and the event file VOLP names, are written under the exchange
  // folder.
  constexpr const char* exchange_written[] = {
      "moist_to_volp",     "ksat_to_volp",      "rough_to_volp",       "poros_to_volp",
      "erosivity_to_volp", "crop_fact_to_volp", "net_erosion_to_volp", "volp"};
  // The cards with their own handling that name a file kept outside the name fields: the files
  // read as the project file is read, the XY point lists and the aquatic environment (inputs),
  // and the XY series and the nutrient species' outputs (written).
  constexpr const char* own_read[] = {"time_series_file",
                                      "elev_series_file",
                                      "replace_params",
                                      "replace_vals",
                                      "xybdyinput_ovdep",
                                      "xybdyinput_gwhead",
                                      "xybdyinput_stflow",
                                      "xybdyinput_sttimeseries",
                                      "xybdyoutput_pts",
                                      "xybdyoutput_mask",
                                      "aq_env"};
  constexpr const char* own_written[] = {"xybdyoutput_ovdep", "xybdyoutput_gwhead",
                                         "xybdyoutput_stflow"};
  for (const char* k : own_read)
    if (keyword == k) return 'r';
  for (const char* k : own_written)
    if (keyword == k) return 'w';
  for (const char* prefix : {"out_ov_", "out_st_", "out_hyd_"})
    for (const char* species : nsm_card_species)
      if (keyword == std::string(prefix) + species_lower(species)) return 'w';
  for (const card_entry& e : project_card_table()) {
    if (keyword != e.keyword) continue;
    const auto* f = std::get_if<card_name project_cards::*>(&e.field);
    const bool rain_name = std::holds_alternative<card_name uniform_rain_params::*>(e.field);
    if ((f == nullptr && !rain_name) ||
        (e.kind != card_kind::file_name && e.kind != card_kind::file_name_flag &&
         e.kind != card_kind::file_name_optional && e.kind != card_kind::own))
      return 0;
    // The folder cards name no file.
    if (listed(e.keyword, unnamed_cards) || (f != nullptr && *f == &project_cards::project_folder))
      return 0;
    if (listed(e.keyword, written_cards) || listed(e.keyword, map_cards) ||
        listed(e.keyword, exchange_written) ||
        (f != nullptr && *f == &project_cards::write_chan_hotstart))
      return 'w';
    return 'r';
  }
  return 0;
}

std::vector<std::string> own_output_files() {
  std::vector<std::string> names;
  for (const own_output& f : own_outputs) names.emplace_back(f.name);
  return names;
}

void add_driver_file(driver_file_list& list, const char* what, const std::string& name, bool output,
                     int prefix) {
  const file_places& places = file_places_in_force();
  const bool was_on = places.run_prefix_on;
  const int was_number = places.run_number;
  if (output) set_run_prefix(prefix >= 0, prefix >= 0 ? prefix : 0);
  const std::string path = planned_file_path(name.c_str(), output);
  if (output) set_run_prefix(was_on, was_number);
  // A message names the file as it is written: with its prefix.
  std::string shown = name;
  if (output && prefix >= 0) {
    char text[16];
    snprintf(text, sizeof text, "%04d_", prefix);
    const std::size_t slash = shown.find_last_of("/\\");
    shown.insert(slash == std::string::npos ? 0 : slash + 1, text);
  }
  list.files.push_back({what, shown, path, output});
}

bool driver_files_spare_inputs(const driver_file_list& list, const char* project_path) {
  std::vector<named_file> inputs;
  std::vector<named_file> outputs;
  add_driver_files(list, inputs, outputs);
  find_keys(inputs);
  find_keys(outputs);
  bool driver_clash = false;
  return files_spare_each_other(inputs, outputs, project_path, driver_clash);
}
