// Map and link/node datasets in whole runs of the torva executable, on the example watershed with
// channels (two head links of 5 nodes, 4 of them computational, meeting above the outlet link, a
// surveyed section of 7 nodes, 6 computational) under rain that carries a tracer: every link of
// the stream and constituent link/node records lists its own computational nodes, the outlet node
// holding the outlet discharge; the constituent map datasets are written and end with their end
// mark under every dataset map type; and a channel analyzer reads the lateral inflow's
// concentration. Every run is made on 1 and 8 threads, which must write the same bytes. Under
// MAP_TYPE 0 the flood grid's file and the frame files of a map card's folder never overwrite an
// input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/constituent_checks.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::read_file;
using torva_test::temp_dir;
using torva_test::write_file;

namespace dataset_cases_tests {

// Computational nodes of links 1, 2 and 3 of the example network.
const std::vector<int> computational_nodes = {4, 4, 6};

// The example with channels, a tracer the rain brings at 1000 g/m3 (no dispersion), its
// constituent outputs named "tracer.out", and `extra` cards at the end; without its Green-Ampt
// soil unless `infiltration`.
void write_network(const std::string& extra, bool infiltration = true) {
  const std::string example = std::string(TORVA_SOURCE_DIR) + "/examples/channel/";
  torva_test::write_channel_example_with_tracer("0 0 0 0 0 0 0 0");
  std::istringstream lines(read_file(example + "channel.prj"));
  std::string project, line;
  while (std::getline(lines, line)) {
    bool soil = false;
    for (const char* card : {"GREEN_AMPT", "CONDUCTIVITY", "CAPILLARY", "POROSITY", "MOISTURE"})
      soil = soil || line.rfind(card, 0) == 0;
    if (infiltration || !soil) project += line + "\n";
  }
  write_file("channel.prj",
             project + "MAPPING_TABLE channel.cmt\nOV_CON_TRANS\nCHAN_CON_TRANS\n" + extra);
}

// One record of a link/node dataset: per link the node count written and the (flag, value)
// fields that follow it on the link's line.
struct link_line {
  int count = -1;
  std::vector<std::pair<int, double>> fields;
};
using record = std::vector<link_line>;

// The records of a link/node dataset of `links` links, and whether it ends with "ENDDS".
std::vector<record> read_records(const std::string& text, int links, bool& ended) {
  std::vector<record> records;
  std::istringstream in(text);
  std::string line;
  ended = false;
  while (std::getline(in, line)) {
    ended = line == "ENDDS";
    if (line.rfind("TS ", 0) != 0) continue;
    record r;
    for (int l = 1; l <= links && std::getline(in, line); ++l) {
      std::istringstream fields(line);
      link_line ll;
      fields >> ll.count;
      int flag = 0;
      double v = 0.0;
      while (fields >> flag >> v) ll.fields.emplace_back(flag, v);
      r.push_back(ll);
    }
    records.push_back(r);
  }
  return records;
}

// Every link of every record lists its computational nodes, each as a value field ("1 value").
void expect_own_nodes(const std::vector<record>& records, const std::string& file) {
  ASSERT_FALSE(records.empty()) << file;
  for (std::size_t t = 0; t < records.size(); ++t) {
    ASSERT_EQ(records[t].size(), computational_nodes.size()) << file << " record " << t;
    for (std::size_t l = 0; l < computational_nodes.size(); ++l) {
      const link_line& ll = records[t][l];
      EXPECT_EQ(ll.count, computational_nodes[l]) << file << " record " << t << " link " << l + 1;
      ASSERT_EQ(ll.fields.size(), static_cast<std::size_t>(computational_nodes[l]))
          << file << " record " << t << " link " << l + 1;
      for (const auto& [flag, v] : ll.fields) EXPECT_EQ(flag, 1) << file;
    }
  }
}

// The (minutes, discharge) lines of a hydrograph.
std::vector<std::pair<double, double>> read_hydrograph(const std::string& text) {
  std::vector<std::pair<double, double>> lines;
  std::istringstream in(text);
  double t = 0.0, q = 0.0;
  while (in >> t >> q) lines.emplace_back(t, q);
  return lines;
}

// The stream discharge and depth records and the tracer's channel concentration and mass records
// are written every 5 minutes, as the outlet hydrograph is: in each, every link lists its own
// computational nodes, no spare node after them; the outlet hydrograph's discharge is the
// discharge record's value at the outlet node (link 3, node 6) at every time, while the water
// runs and after; the tracer's datasets end with their end mark.
TEST(DatasetCases, EveryLinkListsItsOwnNodesAndTheOutletNodeHoldsTheOutletDischarge) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_network("CHAN_DISCHARGE q.lnk\nCHAN_DEPTH d.lnk\nALL_CONTAM_OUTPUT\n");
  torva_test::run_at_compared_thread_counts("channel.prj", [] {
    return read_file("q.lnk") + read_file("d.lnk") + read_file("tracer.out.chan.conc") +
           read_file("tracer.out.chan.mass") + read_file("channel_outlet.out");
  });
  bool ended = false;
  const std::vector<record> flow = read_records(read_file("q.lnk"), 3, ended);
  expect_own_nodes(flow, "q.lnk");
  expect_own_nodes(read_records(read_file("d.lnk"), 3, ended), "d.lnk");
  for (const char* name : {"tracer.out.chan.conc", "tracer.out.chan.mass"}) {
    const std::string text = read_file(name);
    expect_own_nodes(read_records(text, 3, ended), name);
    EXPECT_TRUE(ended) << name << " does not end with ENDDS:\n" << text.substr(text.size() - 200);
    EXPECT_EQ(text.find("ENDDS"), text.size() - 6) << name;
  }

  const std::vector<std::pair<double, double>> hydro =
      read_hydrograph(read_file("channel_outlet.out"));
  ASSERT_EQ(hydro.size(), flow.size());
  double peak = 0.0;
  for (std::size_t t = 0; t < hydro.size(); ++t) {
    const std::vector<std::pair<int, double>>& outlet_link = flow[t][2].fields;
    ASSERT_EQ(outlet_link.size(), 6u);
    // The hydrograph prints 3 decimals, the record 5.
    EXPECT_NEAR(outlet_link.back().second, hydro[t].second, 5e-4 + 1e-6) << hydro[t].first;
    peak = std::max(peak, hydro[t].second);
  }
  EXPECT_GT(peak, 0.2);
}

// The tracer's overland concentration and mass maps under MAP_TYPE 1 (ASCII datasets), 2 (binary
// datasets) and 3 (the model's own maps get no frames, the constituent maps are still ASCII
// datasets): every map step writes one frame (the map interval of 30 minutes gives frames at 0,
// 30, 60 and 90 minutes of the two hours), and each dataset ends with its end mark once, after its
// last frame: the line "ENDDS" in an ASCII dataset, the 4-byte integer 210 in a binary one.
TEST(DatasetCases, ConstituentMapDatasetsAreWrittenAndEndedUnderEveryDatasetMapType) {
  torva_test::process_state_guard guard;
  const struct {
    int map_type;
    bool binary;
  } cases[] = {{1, false}, {2, true}, {3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map_type);
    temp_dir dir;
    write_network("ALL_CONTAM_OUTPUT\nMAP_FREQ 30\nMAP_TYPE " + std::to_string(c.map_type) + "\n");
    torva_test::run_at_compared_thread_counts(
        "channel.prj", [] { return read_file("tracer.out.conc") + read_file("tracer.out.mass"); });
    const struct {
      const char* file;
      int object_id;
      const char* title;
    } maps[] = {{"tracer.out.conc", 5000, "conc_01"}, {"tracer.out.mass", 5001, "mass_01"}};
    for (const auto& m : maps) {
      SCOPED_TRACE(m.file);
      ASSERT_TRUE(torva_test::file_exists(m.file));
      const std::string text = read_file(m.file);
      const int positions = 10 * 12;
      if (!c.binary) {
        const std::string head = "DATASET\nOBJTYPE grid2d\nBEGSCL\nOBJID " +
                                 std::to_string(m.object_id) + "\nND 120\nNC 120\nNAME " + m.title +
                                 "\n";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text.substr(0, 100);
        std::size_t frames = 0;
        for (std::size_t at = text.find("TS 1 "); at != std::string::npos;
             at = text.find("TS 1 ", at + 1))
          ++frames;
        EXPECT_EQ(frames, 4u);
        // Each frame: its TS line, then a flag and a value line per grid position.
        std::size_t lines = 0;
        for (char ch : text) lines += ch == '\n';
        EXPECT_EQ(lines, 7u + frames * (1 + 2 * positions) + 1u);
        ASSERT_GE(text.size(), 6u);
        EXPECT_EQ(text.substr(text.size() - 6), "ENDDS\n");
        EXPECT_EQ(text.find("ENDDS"), text.size() - 6);
      } else {
        // Header: version, three cards of two ints, card 130, object id, two counts, name.
        const std::size_t header = 4 + 3 * 8 + 4 + 8 + 2 * 8 + 4 + 40;
        const std::size_t frame = 4 + 2 + 8 + positions * (2 + 8);
        ASSERT_EQ(text.size(), header + 4 * frame + 4);
        int first = 0, object = 0, last = 0;
        std::memcpy(&first, text.data(), 4);
        std::memcpy(&object, text.data() + 4 + 3 * 8 + 4 + 4, 4);
        std::memcpy(&last, text.data() + text.size() - 4, 4);
        EXPECT_EQ(first, 3000);
        EXPECT_EQ(object, m.object_id);
        EXPECT_EQ(last, 210);
      }
    }
  }
}

// The lateral inflow's concentration (1DS kind qlatconc): the rain brings the tracer at 1000
// g/m3 and the plane's water (no soil takes any) keeps that concentration, to 2 % (the lag of the
// plane's constituent clock behind its water), so every node that receives water from its stream
// cells receives it at 1000 g/m3, while 0.5 m3/s of clean water fed into the head of link 1
// dilutes the channel water there. An analyzer of the lateral inflow's concentration above 900
// g/m3 fires, listing node 1 of link 1 among others, every value it lists 1000 to 2 %; one of the
// channel water's concentration never lists that node.
TEST(DatasetCases, AnAnalyzerOfTheLateralInflowConcentrationFires) {
  torva_test::process_state_guard guard;
  temp_dir dir;
  write_network("ANALYZERS watch.ana\nTIME_SERIES_FILE feed.ts\n", false);
  std::string chn = read_file("channel.chn");
  const std::string head = "SIDE_SLOPE 1.5\nNODE 2\n";
  ASSERT_NE(chn.find(head), std::string::npos);
  chn.replace(chn.find(head), head.size(), "SIDE_SLOPE 1.5\nPOINTSOURCE feed\nNODE 2\n");
  write_file("channel.chn", chn);
  write_file("feed.ts", "TORVA_TS\nfeed\nABSOLUTE\n2005 3 14 0 0 0.5\n2005 3 16 0 0 0.5\nEND_TS\n");
  write_file("watch.ana",
             "1DS qlatconc_1 t > 900 tfd 60 qlat.txt\n"
             "1DS conc_1 t > 900 tfd 60 conc.txt\n");
  const torva_test::thread_runs runs = torva_test::run_at_compared_thread_counts(
      "channel.prj", [] { return read_file("qlat.txt") + read_file("conc.txt"); });
  EXPECT_TRUE(contains(runs.run[1].out, "Set up 2 analyzers...\n")) << runs.run[1].out;
  EXPECT_FALSE(contains(runs.run[1].out, "unable to find 1DS array")) << runs.run[1].out;

  // The passing (link, node) of every firing with its value.
  const auto passed = [](const std::string& text) {
    std::vector<std::pair<std::pair<int, int>, double>> list;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      int link = 0, node = 0;
      double v = 0.0;
      if (std::sscanf(line.c_str(), "Link %d, Node %d: %lf", &link, &node, &v) == 3)
        list.push_back({{link, node}, v});
    }
    return list;
  };
  const std::string qlat_text = read_file("qlat.txt");
  const auto qlat = passed(qlat_text);
  ASSERT_FALSE(qlat.empty()) << qlat_text.substr(0, 2000);
  std::set<std::pair<int, int>> nodes;
  for (const auto& [at, v] : qlat) {
    EXPECT_NEAR(v, 1000.0, 20.0) << at.first << " " << at.second;
    nodes.insert(at);
  }
  EXPECT_TRUE(nodes.count({1, 1})) << qlat_text.substr(0, 2000);
  for (const auto& [at, v] : passed(read_file("conc.txt")))
    EXPECT_NE(at, std::make_pair(1, 1)) << v;
}

// ALL_CONTAM_OUTPUT names the constituent's datasets after its output name in the contaminant
// table: a dataset that would be an input's file (the elevation grid, renamed to what the map
// dataset of MAP_TYPE 1 or the channel dataset derives) stops the run at start-up naming both, the
// input untouched.
TEST(DatasetCases, AConstituentsDatasetNeverOverwritesAnInput) {
  torva_test::process_state_guard guard;
  for (const char* derived : {"elev.conc", "elev.chan.mass"}) {
    SCOPED_TRACE(derived);
    temp_dir dir;
    write_network("ALL_CONTAM_OUTPUT\nMAP_TYPE 1\n");
    std::string table = read_file("channel.cmt");
    table.replace(table.find("\"tracer.out\""), 12, "\"elev\"");
    write_file("channel.cmt", table);
    const std::string elevation = read_file("channel_elev.asc");
    write_file(derived, elevation);
    std::string project = read_file("channel.prj");
    const std::string card = "ELEVATION          channel_elev.asc";
    ASSERT_NE(project.find(card), std::string::npos);
    project.replace(project.find(card), card.size(), std::string("ELEVATION ") + derived);
    write_file("channel.prj", project);
    const torva_test::command_result run =
        torva_test::run_command(torva_test::torva_exe(), {"channel.prj"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(contains(run.out, std::string("Error: ALL_CONTAM_OUTPUT ") + derived +
                                      " names the same file as ELEVATION " + derived +
                                      ": the output would destroy the input.\n"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "elapsed time")) << run.out;
    EXPECT_EQ(read_file(derived), elevation);
  }
}

// MAP_TYPE 0 writes the FLOOD_GRID map as one grid file of that name and every map card's frames
// as <folder>\<word>.<frame>.asc: an input of the same file stops the run at start-up naming both
// cards, before any step, with every input as it was byte for byte and no output made.
TEST(DatasetCases, MapType0FilesNeverOverwriteAnInput) {
  torva_test::process_state_guard guard;
  const struct {
    const char* what;
    const char* elevation;  // where the elevation grid is put and named from
    const char* cards;
    const char* message;
  } cases[] = {
      {"the flood grid over the elevation grid", "small_elev.asc",
       "MAP_TYPE 0\nDEPTH maps\nFLOOD_GRID small_elev.asc\n",
       "Error: FLOOD_GRID small_elev.asc names the same file as ELEVATION small_elev.asc: the "
       "output would destroy the input.\n"},
      {"the first depth frame over the elevation grid", "maps/depth.0001.asc",
       "MAP_TYPE 0\nDEPTH maps\n",
       "Error: DEPTH maps\\depth.0001.asc names the same file as ELEVATION maps/depth.0001.asc: "
       "the output would destroy the input.\n"},
      {"a later surface-moisture frame in a folder named with a closing backslash",
       "maps/surf.0012.asc", "MAP_TYPE 0\nDEPTH maps\nSURF_MOIST maps\\\n",
       "Error: SURF_MOIST maps\\surf.0012.asc names the same file as ELEVATION "
       "maps/surf.0012.asc: the output would destroy the input.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    torva_test::copy_small_case(dir);
    ASSERT_EQ(mkdir(dir.file("maps").c_str(), 0777), 0);
    const std::string elevation = read_file("small_elev.asc");
    if (std::string(c.elevation) != "small_elev.asc") write_file(c.elevation, elevation);
    std::istringstream lines(read_file("small.prj"));
    std::string project, line;
    while (std::getline(lines, line))
      if (line.rfind("MAP_TYPE", 0) != 0 && line.rfind("DEPTH", 0) != 0 &&
          line.rfind("ELEVATION", 0) != 0)
        project += line + "\n";
    write_file("small.prj", project + "ELEVATION " + c.elevation + "\n" + c.cards);
    std::vector<std::string> before;
    for (const std::string& name : torva_test::small_case_inputs) before.push_back(read_file(name));
    const torva_test::command_result run =
        torva_test::run_command(torva_test::torva_exe(), {"small.prj"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(contains(run.out, c.message)) << run.out;
    EXPECT_FALSE(contains(run.out, "elapsed time")) << run.out;
    EXPECT_EQ(read_file(c.elevation), elevation);
    for (std::size_t k = 0; k < before.size(); ++k)
      EXPECT_TRUE(read_file(torva_test::small_case_inputs[k]) == before[k])
          << torva_test::small_case_inputs[k] << " was changed";
    EXPECT_FALSE(torva_test::file_exists("small_summary.out"));
  }
}

}  // namespace dataset_cases_tests
