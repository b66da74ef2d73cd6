// The layers of the source tree, checked on every build of the tests: no file includes a header
// of a layer above its own, so no include cycle between layers can appear.
//
// Layers, lowest first:
//   core      src/framework/core/: arrays, errors, file handles, text lines and tokens, dates,
//             solvers; includes nothing but the core
//   record    the state headers, exactly the files named *_state.h (the run's record
//             src/framework/model_state.h, the member records of the subsystems and the types
//             they hold): data only, they include only the core and other state headers
//   subsystem src/input, src/atmosphere, src/overland, src/channel, src/subsurface, src/output,
//             src/transport, src/calibration: include the core, the record, their own folder, and
//             another subsystem only through its step header (*_steps.h)
//   driver    src/run/ (entry, run driver, clock and events), the record's construction
//             (src/framework/model_state.cpp) and src/main.cpp: may include everything
//
// Within the subsystem layer the rooms stand in one order, written in docs/ARCHITECTURE.md (the
// line "Room order, lowest first:"): a room includes the steps headers of lower rooms only, so
// the rooms form no include cycle. A steps header exports its steps alone: it includes only core
// headers, record headers and other steps headers, never the rest of its folder. Vector kernels
// (*_lanes.cpp, *-inl.h) work on views and never see the run's record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

enum class layer { core = 0, record = 1, subsystem = 2, driver = 3 };

const char* layer_name(layer l) {
  switch (l) {
    case layer::core:
      return "core";
    case layer::record:
      return "record";
    case layer::subsystem:
      return "subsystem";
    case layer::driver:
      return "driver";
  }
  return "?";
}

// Every source file under src/ (paths relative to src/) with the project headers it includes.
std::map<std::string, std::vector<std::string>> read_includes(const fs::path& src) {
  std::map<std::string, std::vector<std::string>> includes;
  const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const std::string ext = e.path().extension().string();
    if (ext != ".h" && ext != ".cpp") continue;
    const std::string name = fs::relative(e.path(), src).generic_string();
    std::ifstream in(e.path());
    std::string line;
    std::vector<std::string>& list = includes[name];
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, include_line)) list.push_back(m[1]);
  }
  return includes;
}

std::string folder_of(const std::string& path) {
  return path.substr(0, path.find('/'));
}

bool ends_with(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool is_core(const std::string& f) {
  return f.rfind("framework/core/", 0) == 0;
}

bool is_record(const std::string& f) {
  return ends_with(f, "_state.h");
}

bool is_steps_header(const std::string& f) {
  return ends_with(f, "_steps.h");
}

// A file of a subsystem room (not core, record or driver).
bool in_room(const std::string& f) {
  return !is_core(f) && !is_record(f) && f.rfind("run/", 0) != 0 && f.rfind("framework/", 0) != 0 &&
         f != "main.cpp";
}

using include_map = std::map<std::string, std::vector<std::string>>;

// Steps headers that include a header of the project other than a core header, a record header
// or another steps header: such an include re-exports the rest of a folder to every room that
// includes the steps header.
std::string reexport_faults(const include_map& includes) {
  std::ostringstream faults;
  for (const auto& [file, list] : includes) {
    if (!is_steps_header(file)) continue;
    for (const std::string& h : list)
      if (!is_core(h) && !is_record(h) && !is_steps_header(h))
        faults << file << " re-exports " << h << "\n";
  }
  return faults.str();
}

// Includes of one room by a file of another room that is not lower in `order` (lowest first),
// and rooms missing from the order.
std::string order_faults(const include_map& includes, const std::vector<std::string>& order) {
  auto rank = [&order](const std::string& room) {
    return static_cast<int>(std::find(order.begin(), order.end(), room) - order.begin());
  };
  const int unranked = static_cast<int>(order.size());
  std::ostringstream faults;
  std::set<std::string> missing;
  for (const auto& [file, list] : includes) {
    if (!in_room(file)) continue;
    const std::string own = folder_of(file);
    if (rank(own) == unranked) missing.insert(own);
    for (const std::string& h : list) {
      if (!in_room(h) || folder_of(h) == own) continue;
      const std::string other = folder_of(h);
      if (rank(other) == unranked)
        missing.insert(other);
      else if (rank(own) != unranked && rank(other) > rank(own))
        faults << file << " (" << own << ") includes " << h << " of the higher room " << other
               << "\n";
    }
  }
  for (const std::string& room : missing) faults << "room " << room << " is not in the order\n";
  return faults.str();
}

// The rooms' include graph (room -> rooms its files include) and its first cycle, as
// "a -> b -> a"; empty when there is none.
std::string room_cycle(const include_map& includes) {
  std::map<std::string, std::set<std::string>> arrows;
  for (const auto& [file, list] : includes) {
    if (!in_room(file)) continue;
    for (const std::string& h : list)
      if (in_room(h) && folder_of(h) != folder_of(file))
        arrows[folder_of(file)].insert(folder_of(h));
  }
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::string cycle;
  auto visit = [&](auto&& self, const std::string& room) -> void {
    state[room] = 1;
    path.push_back(room);
    for (const std::string& next : arrows[room]) {
      if (!cycle.empty()) break;
      if (state[next] == 1) {
        auto start = std::find(path.begin(), path.end(), next);
        for (auto it = start; it != path.end(); ++it) cycle += *it + " -> ";
        cycle += next;
      } else if (state[next] == 0) {
        self(self, next);
      }
    }
    path.pop_back();
    state[room] = 2;
  };
  for (const auto& [room, unused] : arrows)
    if (cycle.empty() && state[room] == 0) visit(visit, room);
  return cycle;
}

// Vector kernels (files named *_lanes.cpp or *-inl.h) that name the run's record: a kernel takes
// spans and scalars that the step unpacks from the record.
std::string kernel_faults(const std::map<std::string, std::string>& texts) {
  std::ostringstream faults;
  const std::regex record_word(R"(\bmodel_state\b)");
  for (const auto& [file, text] : texts) {
    if (!ends_with(file, "_lanes.cpp") && !ends_with(file, "-inl.h")) continue;
    if (std::regex_search(text, record_word)) faults << file << " names model_state\n";
  }
  return faults.str();
}

// The words (identifiers) of a source text outside its line comments, so that a name only
// mentioned in a comment is not a use of it.
std::set<std::string> code_words(const std::string& text) {
  std::set<std::string> words;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string code = line.substr(0, line.find("//"));
    std::string word;
    for (const char ch : code + " ") {
      if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_') {
        word += ch;
      } else if (!word.empty()) {
        words.insert(word);
        word.clear();
      }
    }
  }
  return words;
}

// Functions a steps header declares that no file outside its room names: such a declaration
// belongs in a header of the room, not in what the room exports to the others. The driver and
// the other rooms count as callers; the room itself does not.
std::string unused_exports(const std::map<std::string, std::string>& texts) {
  // A declaration starts a line (no indent, not a comment, directive or type) and names the
  // function just before its opening parenthesis.
  const std::regex declaration(
      R"(^(?![ \t/#}]|struct |enum |using |class |template|namespace)[^;{(]*?\b([a-z_][a-z0-9_]*)\()");
  std::map<std::string, std::set<std::string>> words_outside;  // room -> words of other files
  for (const auto& [header, unused] : texts)
    if (is_steps_header(header)) words_outside[folder_of(header)];
  for (const auto& [file, text] : texts) {
    const std::set<std::string> words = code_words(text);
    for (auto& [room, outside] : words_outside)
      if (folder_of(file) != room) outside.insert(words.begin(), words.end());
  }
  std::ostringstream faults;
  for (const auto& [header, text] : texts) {
    if (!is_steps_header(header)) continue;
    const std::set<std::string>& outside = words_outside[folder_of(header)];
    std::istringstream lines(text);
    std::string line;
    std::smatch m;
    while (std::getline(lines, line))
      if (std::regex_search(line, m, declaration) && !outside.count(m[1]))
        faults << header << " exports " << m[1] << ", which no other room calls\n";
  }
  return faults.str();
}

// The text of every source file under src/ (paths relative to src/).
std::map<std::string, std::string> read_texts(const fs::path& src) {
  std::map<std::string, std::string> texts;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::ostringstream text;
    text << in.rdbuf();
    texts[fs::relative(e.path(), src).generic_string()] = text.str();
  }
  return texts;
}

// The room order written in docs/ARCHITECTURE.md: the backticked names of the line that begins
// "Room order, lowest first:".
std::vector<std::string> documented_room_order() {
  std::ifstream in(fs::path(TORVA_SOURCE_DIR) / "docs" / "ARCHITECTURE.md");
  std::string line;
  const std::string lead = "Room order, lowest first:";
  std::vector<std::string> order;
  while (std::getline(in, line)) {
    if (line.rfind(lead, 0) != 0) continue;
    const std::regex name("`([a-z]+)`");
    for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it)
      order.push_back((*it)[1]);
    break;
  }
  return order;
}

}  // namespace

TEST(IncludeLayers, NoFileIncludesAHeaderOfALayerAboveItsOwn) {
  const fs::path src = fs::path(TORVA_SOURCE_DIR) / "src";
  const std::map<std::string, std::vector<std::string>> includes = read_includes(src);
  ASSERT_TRUE(includes.count("framework/model_state.h")) << "the run's record is missing";

  // The record layer: exactly the state headers, named *_state.h.
  auto is_state_header = [](const std::string& f) {
    const std::string suffix = "_state.h";
    return f.size() > suffix.size() &&
           f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0;
  };

  auto layer_of = [&](const std::string& f) {
    if (f.rfind("framework/core/", 0) == 0) return layer::core;
    if (is_state_header(f)) return layer::record;
    if (f.rfind("run/", 0) == 0 || f.rfind("framework/", 0) == 0 || f == "main.cpp")
      return layer::driver;
    return layer::subsystem;
  };

  std::ostringstream faults;
  for (const auto& [file, list] : includes) {
    const layer own = layer_of(file);
    for (const std::string& h : list) {
      if (!includes.count(h)) {
        faults << file << " includes " << h << ", which is not a file under src/\n";
        continue;
      }
      const layer other = layer_of(h);
      bool wrong = other > own;
      if (own == layer::subsystem && other == layer::subsystem && folder_of(h) != folder_of(file) &&
          h.find("_steps.h") == std::string::npos)
        wrong = true;  // another subsystem is reached only through its step header
      if (wrong)
        faults << file << " (" << layer_name(own) << ") includes " << h << " (" << layer_name(other)
               << ")\n";
    }
  }
  EXPECT_EQ(faults.str(), "");
}

TEST(IncludeLayers, StepsHeadersExportOnlyTheirSteps) {
  const include_map includes = read_includes(fs::path(TORVA_SOURCE_DIR) / "src");
  EXPECT_EQ(reexport_faults(includes), "");

  // A steps header that pulls in a reader of its own folder is found; core, record and other
  // steps headers are not faults.
  const include_map fixture = {
      {"channel/channel_steps.h",
       {"framework/core/raw_arrays.h", "channel/channel_state.h", "input/input_steps.h",
        "channel/stream_tables.h"}},
      {"channel/stream_tables.h", {}},
  };
  EXPECT_EQ(reexport_faults(fixture),
            "channel/channel_steps.h re-exports channel/stream_tables.h\n");
}

TEST(IncludeLayers, RoomsIncludeOnlyLowerRoomsInTheDocumentedOrder) {
  const std::vector<std::string> order = documented_room_order();
  ASSERT_EQ(order.size(), 8u) << "docs/ARCHITECTURE.md must name the eight rooms in one line";
  const include_map includes = read_includes(fs::path(TORVA_SOURCE_DIR) / "src");
  EXPECT_EQ(order_faults(includes, order), "");

  // An arrow against the order, and a room the order leaves out, are found; an arrow down the
  // order, within a room, to the record or from the driver is not a fault.
  const std::vector<std::string> small = {"input", "channel", "transport"};
  const include_map fixture = {
      {"channel/channel_step.cpp",
       {"transport/transport_steps.h", "input/input_steps.h", "channel/channel_lakes.h",
        "transport/transport_state.h"}},
      {"transport/channel_sediment.cpp", {"channel/channel_steps.h"}},
      {"run/run_driver.cpp", {"transport/transport_steps.h"}},
      {"output/output_steps.cpp", {"input/input_steps.h"}},
  };
  EXPECT_EQ(order_faults(fixture, small),
            "channel/channel_step.cpp (channel) includes transport/transport_steps.h of the "
            "higher room transport\n"
            "room output is not in the order\n");
}

TEST(IncludeLayers, RoomsFormNoIncludeCycle) {
  const include_map includes = read_includes(fs::path(TORVA_SOURCE_DIR) / "src");
  EXPECT_EQ(room_cycle(includes), "");

  // Three rooms in a ring are found whatever order the check would use; a chain is not a cycle.
  const include_map ring = {
      {"input/project_file.cpp", {"channel/channel_steps.h"}},
      {"channel/channel_step.cpp", {"transport/transport_steps.h"}},
      {"transport/nsm_streams.cpp", {"input/input_steps.h"}},
      {"output/run_balances.cpp", {"channel/channel_steps.h"}},
  };
  EXPECT_EQ(room_cycle(ring), "channel -> transport -> input -> channel");
  const include_map chain = {
      {"channel/channel_input.cpp", {"input/input_steps.h"}},
      {"transport/nsm_streams.cpp", {"channel/channel_steps.h", "input/input_steps.h"}},
  };
  EXPECT_EQ(room_cycle(chain), "");
}

TEST(IncludeLayers, VectorKernelsTakeViewsNotTheRunsRecord) {
  EXPECT_EQ(kernel_faults(read_texts(fs::path(TORVA_SOURCE_DIR) / "src")), "");

  const std::map<std::string, std::string> fixture = {
      {"overland/flux_lanes.cpp", "void flux(model_state& ms) {}"},
      {"transport/pass-inl.h", "void pass(std::span<double> c, const model_state_view& v);"},
      {"overland/overland_flow.cpp", "void overland_flow_step(model_state& ms);"},
  };
  EXPECT_EQ(kernel_faults(fixture), "overland/flux_lanes.cpp names model_state\n");
}

TEST(IncludeLayers, StepsHeadersExportOnlyWhatOtherRoomsCall) {
  // Every steps header exports only what other rooms call: a new export that no other room
  // calls fails.
  EXPECT_EQ(unused_exports(read_texts(fs::path(TORVA_SOURCE_DIR) / "src")), "");

  // A step the driver calls, a service another room calls and a type are exports; a reader only
  // its own room calls (even from a nested folder of the room) is not, and a mention of it in a
  // comment of another room is no call.
  const std::map<std::string, std::string> fixture = {
      {"subsurface/subsurface_steps.h",
       "struct model_state;\n"
       "struct wetting_front_restart {\n  bool every_run = false;\n};\n"
       "void groundwater_step(model_state& ms);  // time loop\n"
       "double gw_aquifer_water(const model_state& ms,\n                        int c);\n"
       "bool groundwater_setup(model_state& ms);\n"
       "void read_sacramento_input(model_state& ms, file_handle& params, int topo_option);\n"},
      {"subsurface/soil_inputs.cpp", "void f(model_state& ms) { groundwater_setup(ms); }\n"},
      {"subsurface/sacramento/sacramento_input.cpp",
       "void read_sacramento_input(model_state&) {}\n"},
      {"run/run_driver.cpp", "step steps[] = {groundwater_step};\n"},
      {"output/run_balances.cpp",
       "// groundwater_setup made the lines\ndouble w = gw_aquifer_water(ms, c);\n"},
  };
  EXPECT_EQ(unused_exports(fixture),
            "subsurface/subsurface_steps.h exports groundwater_setup, which no other room calls\n"
            "subsurface/subsurface_steps.h exports read_sacramento_input, which no other room "
            "calls\n");
}
