// The pipe network's readers: the superlink network file with its record checks, the division
// of single pipes into computational segments, the grid-pipe file of the tile drains, and the
// ties of the outlets to channel nodes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "channel/channel_steps.h"
#include "channel/pipe/superlink_input.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/text_tokens.h"
#include "framework/model_state.h"
#include "support/test_support.h"

using torva_test::contains;
using torva_test::stdout_capture;
using torva_test::temp_dir;
using torva_test::write_file;

namespace {

// Two superlinks in a row: junction 1 -> 2 (two pipes) and 2 -> 3 (one pipe), 3 an outfall
// that leaves the system. Records are given out of order on purpose.
const std::string two_superlinks =
    "Network of two superlinks\n"
    "CONNECT 2 2 3\n"
    "CONNECT 1 1 2\n"
    "SJUNC 2 9.0 6.5 1.5 0 1 2 0 0\n"
    "SJUNC 1 10.0 8.5 1.0 2 1 1 0.6 0.4\n"
    "SJUNCX 1 99 99 99 0 1 1 0 0\n"
    "sjunc 3 8.0 5.0 0.0 888 2 2 0 0\n"
    "SLINK 1 2\n"
    "NODE 1 10.0 8.5 0 0 1 1 0 0\n"
    "NODE 2 9.5 7.5 0.8 3 1 1 0.5 0.2\n"
    "NODE 3 9.0 6.5 0 0 1 2 0 0\n"
    "PIPE 1 1 0.6 0 0.01 0.013 100 0 0\n"
    "PIPE 2 3 0.5 0.8 -0.01 0.015 100 0 0\n"
    "SLINK 2 1\n"
    "NODE 2 8.0 5.0 0 0 2 2 0 0\n"
    "NODE 1 9.0 6.5 0 0 1 2 0 0\n"
    "PIPE 1 1 0.6 0 0.015 0.013 100 0 0\n";

// Fixture for the superlink readers: each test gets a new model state on a 2 by 2 grid whose cells
// are numbered row by row, so grid position (row, column) maps to cell (row - 1) * 2 + column. The
// loops below call SetUp again before each case to start from a fresh state.
class SuperlinkInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resets the guarded process state, because SetUp also runs again in the middle of a test and
    // each case checks run_error on its own; otherwise a fatal flag from the previous case would
    // still be set.
    process_state_.reset();
    ms_ = std::make_unique<model_state>();
    ms_->rows = 2;
    ms_->cols = 2;
    // The index map is 1-based. An ASSERT here only returns from SetUp, not from the test.
    ASSERT_TRUE(ms_->index_map.allocate(2, 2));
    int cell = 0;
    // Row 1 holds cells 1 and 2 and row 2 holds cells 3 and 4, so CELLIJ 2 2 in a grid-pipe file
    // lands on cell 4.
    for (int r = 1; r <= 2; ++r)
      for (int c = 1; c <= 2; ++c) ms_->index_map[r][c] = ++cell;
    ms_->cell_count = 4;
  }
  // Reads `network` (and `grid_pipe` when given) and returns what was printed.
  std::string read(const std::string& network, const std::string* grid_pipe = nullptr) {
    // The handles below open the bare name. This is also the name the error messages quote ("file
    // net.slk").
    write_file(dir_.file("net.slk"), network);
    // When no grid-pipe text is given, gpi is never opened. The leaky-pipe test uses this to reach
    // the missing GRID_PIPE error.
    file_handle net, gpi;
    EXPECT_TRUE(file_handle_open(net, "net.slk", "r"));
    if (grid_pipe != nullptr) {
      write_file(dir_.file("net.gpi"), *grid_pipe);
      EXPECT_TRUE(file_handle_open(gpi, "net.gpi", "r"));
    }
    // The grid-pipe name is stored even when no file is opened, so messages can quote it.
    copy_text(ms_->input.names.grid_pipe, 1024, "net.gpi");
    // Capture starts after the files are written and opened, so the returned text holds only what
    // the reader and error_report print.
    stdout_capture capture;
    result_ = read_superlink_file(*ms_, net, gpi);
    // error_report prints the error held in run_error into the captured text. That is where the
    // tests find the messages the reader builds.
    if (run_error.error_code > 0) error_report(run_error);
    // Both handles are closed after each call, so a later read in the same test can write and open
    // the same names again.
    file_handle_close(net);
    file_handle_close(gpi);
    return capture.stop();
  }
  torva_test::process_state_guard process_state_;
  temp_dir dir_;
  std::unique_ptr<model_state> ms_;
  int result_ = 0;
};

TEST_F(SuperlinkInput, RecordsFillTheirNumberedJunctionsSuperlinksNodesAndPipes) {
  const std::string out = read(two_superlinks);
  ASSERT_EQ(run_error.error_fatal, 0) << out;
  EXPECT_EQ(result_, 0);
  const channel_state& ch = ms_->channel;
  const superlink_state& sl = ms_->superlink;
  // SJUNCX is a different word and is not counted. The lowercase sjunc record is counted, so
  // keywords match whole words regardless of case.
  EXPECT_EQ(ch.superlink_junction_count, 3);  // SJUNCX is no SJUNC record; sjunc is one
  EXPECT_EQ(ch.superlink_count, 2);
  EXPECT_EQ(ch.superlink_max_nodes, 2);
  EXPECT_EQ(ch.superlink_dim, 5);
  EXPECT_EQ(ch.superlink_leaky, 0);
  EXPECT_EQ(sl.us_sjunc[1], 1);
  EXPECT_EQ(sl.ds_sjunc[1], 2);
  EXPECT_EQ(sl.us_sjunc[2], 2);
  EXPECT_EQ(sl.ds_sjunc[2], 3);
  EXPECT_DOUBLE_EQ(sl.junc_bottom[1], 8.5);
  EXPECT_DOUBLE_EQ(sl.As_sjunc[2], 1.5);
  EXPECT_DOUBLE_EQ(sl.grate_sidelength_sjunc[1], 0.6);
  // Row 0 of inlet_type holds the superjunctions; the type is the fifth field of each SJUNC
  // record.
  EXPECT_EQ(ch.inlet_type[0][1], 2);
  EXPECT_EQ(ch.inlet_type[0][3], 888);
  EXPECT_EQ(sl.bound[1], 0);
  // Junction 3, the outfall with inlet type 888, is the only one flagged as a boundary in this
  // data.
  EXPECT_EQ(sl.bound[3], 1);
  EXPECT_EQ(ch.superjunct_i[3], 2);
  // Nodes and pipes by their own numbers, whatever their order in the block.
  EXPECT_EQ(sl.num_nodes[1], 2);
  // Superlink 2 has a single pipe.
  EXPECT_EQ(ch.superlink_cnodes[2], 1);
  // Node arrays are indexed [node][superlink]: this is NODE 2 of SLINK 1, with invert 7.5.
  EXPECT_DOUBLE_EQ(sl.slink_node_Zinv[2][1], 7.5);
  EXPECT_DOUBLE_EQ(sl.As[2][1], 0.8);
  EXPECT_EQ(ch.inlet_type[2][1], 3);
  // [1][2] is node 1 of superlink 2, whose invert is 6.5.
  EXPECT_DOUBLE_EQ(sl.slink_node_Zinv[1][2], 6.5);
  EXPECT_DOUBLE_EQ(sl.slink_node_Zinv[2][2], 5.0);
  // Comes from "PIPE 2 3 0.5 0.8 -0.01 0.015": pipe 2, section type 3, diameter 0.5, width 0.8,
  // slope -0.01, n 0.015.
  EXPECT_EQ(sl.sec_type[2][1], 3);
  EXPECT_DOUBLE_EQ(sl.width[2][1], 0.8);
  EXPECT_DOUBLE_EQ(sl.S0[2][1], -0.01);
  EXPECT_DOUBLE_EQ(sl.M_n[2][1], 0.015);
  EXPECT_DOUBLE_EQ(sl.dxc[1][2], 100.0);
  // Each superlink's end inverts come from its first and last NODE records: 6.5 for both of these.
  EXPECT_DOUBLE_EQ(sl.us_Zinv[2], 6.5);
  EXPECT_DOUBLE_EQ(sl.ds_Zinv[1], 6.5);
  // Warnings only: a junction whose ground lies less than 2 m above its bottom, a negative slope.
  EXPECT_TRUE(contains(out,
                       "Warning: ground elevation less than 2.0m above node bottom. "
                       "superjunction 1\n"))
      << out;
  // The negative slope is pipe 2 of superlink 1 (S0 -0.01). It warns but does not stop the read.
  EXPECT_TRUE(contains(out, "Warning: pipe slope is negative: node 2 link 1\n")) << out;
  // Junction 3 lies 8.0 - 5.0 = 3 m deep and junction 2 lies 2.5 m deep. Only junction 1 (10.0 -
  // 8.5 = 1.5 m) is under the 2 m limit.
  EXPECT_FALSE(contains(out, "superjunction 3\n")) << out;  // 3 m: no warning
}

TEST_F(SuperlinkInput, BadRecordsStopTheRunNamingTheFileAndTheFault) {
  const std::string head = "CONNECT 1 1 2\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 2 9 6 1 888 1 2 0 0\n";
  const std::string nodes = "NODE 1 10 7 0 0 1 1 0 0\nNODE 2 9 6 0 0 1 2 0 0\n";
  const std::string pipe = "PIPE 1 1 0.5 0 0.01 0.013 100 0 0\n";
  struct bad_case {
    std::string file;
    std::string message;
  };
  const std::vector<bad_case> cases = {
      {"Network without records\n",
       "the superlink network file net.slk holds 0 superjunctions (SJUNC) and 0 superlinks"},
      {"CONNECT 2 1 2\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 2 9 6 1 888 1 2 0 0\n",
       "line 1: the CONNECT record names superlink 2, outside 1..1"},
      {"CONNECT 1 1 3\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 2 9 6 1 888 1 2 0 0\n",
       "the CONNECT record names superjunction 3, outside 1..2"},
      {"CONNECT 1 1 2\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 3 9 6 1 888 1 2 0 0\n",
       "line 3: the SJUNC record names superjunction 3, outside 1..2"},
      {"CONNECT 1 1 2\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 1 9 6 1 888 1 2 0 0\n",
       "the SJUNC record repeats a superjunction already given"},
      {"CONNECT 1 1 2\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 2 9 6 1 888 1 2x 0 0\n",
       "the SJUNC record needs its number, ground and bottom elevations"},
      {head + "SLINK 1 1\nNODE 3 10 7 0 0 1 1 0 0\n" + pipe,
       "the NODE record names node 3, outside 1..2"},
      {head + "SLINK 1 1\n" + nodes + "PIPE 2 1 0.5 0 0.01 0.013 100 0 0\n",
       "the PIPE record names pipe 2, outside 1..1"},
      {head + "SLINK 1 1\n" + nodes + "PIPE 1 4 0.5 0 0.01 0.013 100 0 0\n",
       "Error: pipe cross-section type not valid: node 1 link 1.\nThe PIPE record on line 7 of "
       "the superlink network file net.slk gives the section type 4; the types are 1 (round), 2 "
       "(arch) and 3 (box).\n"},
      {head + "SLINK 1 1\n" + nodes + "PIPE 1 1 0.5 0 0.01 0 100 0 0\n",
       "Error: pipe roughness value not valid: node 1 link 1.\nThe PIPE record on line 7 of the "
       "superlink network file net.slk gives Manning's n 0; it must be above 1e-8.\n"},
      {head + "SLINK 1 1\n" + nodes + "PIPE 1 1 0.5 0 0.01 0.013 100 1 0\n",
       "Error: drain spacing cannot be zero if pipe conductivity greater than zero: node 1 link "
       "1.\nThe PIPE record on line 7 of the superlink network file net.slk gives the "
       "conductivity 1 and the drain spacing 0.\n"},
      {head + "SLINK 1 1\n" + nodes + "PIPE 1 1 0.5 0 0.01 0.013 0 0 0\n",
       "Error: pipe length is zero or negative: node 1 link 1.\nThe PIPE record on line 7 of the "
       "superlink network file net.slk gives the length 0.\n"},
      {head + "SLINK 1 1\n" + nodes + "PIPE 1 3 0.5 0 0.01 0.013 100 0 0\n",
       "needs a diameter above 0, a width above 0 for arch and box sections"},
      {head + "SLINK 1 1\nNODE 1 10 7 0 0 1 1 0 0\n" + pipe,
       "gives no NODE record for node 2 of superlink 1"},
      {head + "SLINK 1 1\n" + nodes + "Comment\n" + pipe,
       "gives no PIPE record for pipe 1 of superlink 1"},
      {head, "gives no SLINK record for superlink 1"},
      {"CONNECT 1 1 2\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 2 9 6 1 999 1 2 0 0\nSLINK 1 1\n" + nodes +
           pipe,
       "is an outlet onto the channel network (inlet type 999), but the project routes no "
       "channels"},
  };
  // Each case starts from a fresh model state and error state, so arrays sized by one file do not
  // carry into the next.
  for (const bad_case& k : cases) {
    SetUp();
    const std::string out = read(k.file);
    EXPECT_EQ(run_error.error_fatal, 1) << k.file;
    // The reader must report failure through its return value as well as through run_error.
    EXPECT_NE(result_, 0) << k.file;
    EXPECT_TRUE(contains(out, k.message)) << k.file << "\n--- printed:\n" << out;
  }
}

TEST(PipeSegments, SinglePipesDivideSymmetricallyInStagesFromBothEnds) {
  struct length_case {
    double length;
    std::vector<double> segments;
  };
  // Each case lists its segments from the upstream end. For 300 m, the 10, 20 and 50 m stages at
  // both ends take 160 m and leave 140 m in the middle.
  const std::vector<length_case> cases = {
      {8.0, {8.0}},
      {15.0, {7.5, 7.5}},
      {25.0, {12.5, 12.5}},
      {35.0, {10.0, 15.0, 10.0}},
      {60.0, {10.0, 20.0, 20.0, 10.0}},
      {70.0, {10.0, 25.0, 25.0, 10.0}},
      {150.0, {10.0, 20.0, 90.0, 20.0, 10.0}},
      {300.0, {10.0, 20.0, 50.0, 140.0, 50.0, 20.0, 10.0}},
      // After two 100 m segments 60 m remain: the two share them.
      {420.0, {10.0, 20.0, 50.0, 130.0, 130.0, 50.0, 20.0, 10.0}},
      {1000.0,
       {10.0, 20.0, 50.0, 100.0, 100.0, 100.0, 100.0, 100.0, 100.0, 140.0, 100.0, 50.0, 20.0,
        10.0}},
  };
  for (const length_case& k : cases) {
    std::vector<double> got = pipe_segment_lengths(k.length);
    double sum = 0.0;
    for (double s : got) sum += s;
    EXPECT_NEAR(sum, k.length, 1e-9) << k.length;
    // EXPECT_EQ on the vectors compares doubles exactly, so the segment lengths must come out as
    // exactly these values.
    EXPECT_EQ(got, k.segments) << k.length;
  }
}

TEST_F(SuperlinkInput, DividedPipeLaysItsInteriorNodesAlongThePipe) {
  // This option turns on the division of pipes into computational segments.
  ms_->channel.superlink_c_opt = 1;
  // The 60 m pipe divides into 10, 20, 20 and 10 m, giving 4 segments and 5 computational nodes.
  const std::string out = read(
      "CONNECT 1 1 2\nSJUNC 1 12 10 1 0 1 1 0 0\nSJUNC 2 11 4 1 888 1 2 0 0\n"
      "SLINK 1 1\nNODE 1 12 10 0.5 0 1 1 0 0\nNODE 2 11 4 0.7 0 1 2 0 0\n"
      "PIPE 1 1 0.5 0 0.1 0.013 60 0 0\n");
  ASSERT_EQ(run_error.error_fatal, 0) << out;
  const superlink_state& sl = ms_->superlink;
  EXPECT_EQ(sl.num_nodes[1], 4);
  EXPECT_EQ(ms_->channel.superlink_max_nodes, 4);
  // These are the positions of the 5 computational nodes along the pipe, in metres.
  const double along[] = {0.0, 10.0, 30.0, 50.0, 60.0};
  for (int i = 1; i <= 5; ++i)
    EXPECT_NEAR(sl.slink_node_Zinv[i][1], 10.0 - 6.0 * along[i - 1] / 60.0, 1e-12) << i;
  EXPECT_DOUBLE_EQ(sl.dxc[2][1], 20.0);
  // dxc holds segment lengths, while dx keeps the whole pipe's 60 m at its pipe index.
  EXPECT_DOUBLE_EQ(sl.dx[1][1], 60.0);
  EXPECT_DOUBLE_EQ(sl.diameter[3][1], 0.5);
  EXPECT_DOUBLE_EQ(sl.As[5][1], 0.7);  // the last node takes the second file node's data
  EXPECT_DOUBLE_EQ(sl.As[3][1], 0.0);
  // Computational node 5 maps back to file node 2.
  EXPECT_EQ(ms_->channel.superlink_node_j[5][1], 2);
  EXPECT_DOUBLE_EQ(sl.ds_Zinv[1], 4.0);

  // A superlink of several pipes: each pipe is divided on its own (100 m: 10, 20, 40, 20, 10),
  // its file nodes keep their data at their computational nodes, every segment takes its own
  // pipe's section and the interior nodes lie along their pipe.
  SetUp();
  ms_->channel.superlink_c_opt = 1;
  const std::string several = read(two_superlinks);
  ASSERT_EQ(run_error.error_fatal, 0) << several;
  const superlink_state& m = ms_->superlink;
  // Superlink 1's two 100 m pipes give 5 segments each; superlink 2's single pipe gives 5.
  EXPECT_EQ(m.num_nodes[1], 10);
  EXPECT_EQ(m.num_nodes[2], 5);
  EXPECT_EQ(ms_->channel.superlink_cnodes[1], 10);
  EXPECT_EQ(ms_->channel.superlink_max_nodes, 10);
  const int file_nodes[] = {1, 6, 11};
  // The file nodes 1, 2 and 3 of superlink 1 sit at computational nodes 1, 6 and 11.
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(m.file_cnode[k][1], file_nodes[k - 1]) << k;
  const double lengths[] = {10.0, 20.0, 40.0, 20.0, 10.0};
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    // (i - 1) % 5 repeats the 100 m pattern for the second pipe, starting at segment 6.
    EXPECT_DOUBLE_EQ(m.dxc[i][1], lengths[(i - 1) % 5]);
    EXPECT_DOUBLE_EQ(m.diameter[i][1], i <= 5 ? 0.6 : 0.5);
    EXPECT_EQ(m.sec_type[i][1], i <= 5 ? 1 : 3);
    EXPECT_DOUBLE_EQ(m.S0[i][1], i <= 5 ? 0.01 : -0.01);
  }
  // Inverts: 8.5 at the first file node, 7.5 at the second (node 6), 6.5 at the last.
  const double invert[] = {8.5, 8.4, 8.2, 7.8, 7.6, 7.5, 7.4, 7.2, 6.8, 6.6, 6.5};
  for (int i = 1; i <= 11; ++i) EXPECT_NEAR(m.slink_node_Zinv[i][1], invert[i - 1], 1e-12) << i;
  // File node 2 keeps its NODE data (area 0.8, inlet type 3, grate side 0.5) at computational node
  // 6.
  EXPECT_DOUBLE_EQ(m.As[6][1], 0.8);
  EXPECT_EQ(ms_->channel.inlet_type[6][1], 3);
  EXPECT_DOUBLE_EQ(m.grate_sidelength_node[6][1], 0.5);
  // Interior nodes get no surface area and no inlet.
  EXPECT_DOUBLE_EQ(m.As[4][1], 0.0);
  EXPECT_EQ(ms_->channel.inlet_type[8][1], 0);
  EXPECT_DOUBLE_EQ(m.ds_Zinv[1], 6.5);
  // The second pipe's length stays at pipe index 2.
  EXPECT_DOUBLE_EQ(m.dx[2][1], 100.0);
}

// The first word is matched without regard to case, after any leading whitespace. PIPECELLS is 0,
// CELLIJ 1, NUMPIPES 2 and SPIPE 3. Anything else, including a blank line, is 4.
TEST(GridPipeCards, TheFirstWordIsClassifiedAndRemoved) {
  struct card_case {
    std::string line;
    int code;
    std::string rest;
  };
  const std::vector<card_case> cases = {{"  SPipe 3 2 0.5", 3, " 3 2 0.5"},
                                        {"PIPECELLS 4", 0, " 4"},
                                        {"\tcellij 1 2", 1, " 1 2"},
                                        {"NumPipes 2", 2, " 2"},
                                        {"pipecellsx 1", 4, " 1"},
                                        {"   ", 4, ""},
                                        {"", 4, ""}};
  for (const card_case& k : cases) {
    // The line is copied because grid_pipe_card_code edits it in place, leaving the rest with its
    // leading space.
    std::string line = k.line;
    EXPECT_EQ(grid_pipe_card_code(line), k.code) << k.line;
    EXPECT_EQ(line, k.rest) << k.line;
  }
}

// The PIPE record's last two fields, conductivity 2.5 and drain spacing 20, make the pipe leaky,
// so the read requires a grid-pipe file.
const std::string leaky_network =
    "CONNECT 1 1 2\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 2 9 6 1 888 1 2 0 0\n"
    "SLINK 1 1\nNODE 1 10 7 0 0 1 1 0 0\nNODE 2 9 6 0 0 1 2 0 0\n"
    "PIPE 1 1 0.1 0 0.01 0.013 100 2.5 20\n";

TEST_F(SuperlinkInput, TileDrainsAreLaidIntoTheirCellsByTheGridPipeFile) {
  // Layout: a header, then PIPECELLS with the cell count, then for each cell a CELLIJ row and
  // column, NUMPIPES, and one SPIPE record (superlink, pipe, share) per pipe.
  const std::string gpi =
      "GRIDPIPEFILE\nPIPECELLS 2\nCELLIJ 1 1\nNUMPIPES 1\nSPIPE 1 1 0.4\n"
      "CELLIJ 2 2\nNUMPIPES 1\nspipe 1 1 0.6\n";
  const std::string out = read(leaky_network, &gpi);
  ASSERT_EQ(run_error.error_fatal, 0) << out;
  const superlink_state& sl = ms_->superlink;
  EXPECT_EQ(ms_->channel.superlink_leaky, 1);
  EXPECT_EQ(sl.pipe_cell_count, 2);
  EXPECT_EQ(sl.pipe_cell_max_pipes, 1);
  EXPECT_EQ(sl.gpi_gnum[1][1], 1);
  // CELLIJ 2 2 maps to cell 4 on the 2 by 2 grid.
  EXPECT_EQ(sl.gpi_gnum[2][1], 4);
  EXPECT_EQ(sl.gpi_link[2][1], 1);
  EXPECT_EQ(sl.gpi_node[2][1], 1);
  // The share 0.6 comes from the lowercase spipe record.
  EXPECT_DOUBLE_EQ(sl.gpi_pct[2][1], 0.6);
  EXPECT_TRUE(contains(out, "Finished reading gridpipe file.\n")) << out;

  struct bad_case {
    std::string gpi;
    std::string message;
  };
  const std::vector<bad_case> cases = {
      {"GRIDPIPE\nPIPECELLS 1\n", "The gridpipe file format is invalid\n"},
      {"GRIDPIPEFILE\nCELLIJ 1 1\n", "The second card in the grid-pipe file must be PIPECELLS\n"},
      {"GRIDPIPEFILE\nPIPECELLS 0\n", "The number of PIPECELLS in the gridpipe (.gpi) file\n"},
      {"GRIDPIPEFILE\nPIPECELLS 2\nCELLIJ 1 1\nNUMPIPES 1\nSPIPE 1 1 1\n",
       "names 2 pipe cells in PIPECELLS but gives 1 CELLIJ records"},
      {"GRIDPIPEFILE\nPIPECELLS 1\nCELLIJ 1 1\nNUMPIPES 2\nSPIPE 1 1 1\n",
       "declares 2 pipes in NUMPIPES but gives 1 SPIPE records"},
      {"GRIDPIPEFILE\nPIPECELLS 1\nCELLIJ 3 1\n", "line 3: a CELLIJ record names a grid position"},
      {"GRIDPIPEFILE\nPIPECELLS 1\nCELLIJ 1 1\nNUMPIPES 1\nSPIPE 2 1 1\n",
       "line 5: an SPIPE record names a superlink the network does not hold"},
      {"GRIDPIPEFILE\nPIPECELLS 1\nCELLIJ 1 1\nNUMPIPES 1\nSPIPE 1 2 1\n",
       "an SPIPE record names a pipe its superlink does not hold"},
      {"GRIDPIPEFILE\nPIPECELLS 1\nCELLIJ 1 1\nNUMPIPES 1\nSPIPE 1 1 1.5\n",
       "an SPIPE record gives a share of the pipe outside 0..1"},
  };
  for (const bad_case& k : cases) {
    SetUp();
    const std::string printed = read(leaky_network, &k.gpi);
    EXPECT_EQ(run_error.error_fatal, 1) << k.gpi;
    EXPECT_TRUE(contains(printed, k.message)) << k.gpi << "\n--- printed:\n" << printed;
  }

  // Leaky pipes need the grid-pipe file.
  SetUp();
  // No grid-pipe text is given here, so the handle stays unopened while the network still holds a
  // leaky pipe.
  const std::string missing = read(leaky_network);
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_TRUE(contains(missing, "you must include the GRID_PIPE card")) << missing;
  EXPECT_TRUE(contains(missing, "tile drain grid pipe")) << missing;
}

TEST_F(SuperlinkInput, OutletsAreTiedToChannelNodesThatExist) {
  // This marks the channels as routed; without it, inlet type 999 is rejected, as the last bad
  // case above shows.
  ms_->channel.chan_explic = 1;
  // Junction 2 has inlet type 999, and its next two fields name channel link 2, node 3.
  const std::string net =
      "CONNECT 1 1 2\nSJUNC 1 10 7 1 0 1 1 0 0\nSJUNC 2 9 6 1 999 2 3 0 0\n"
      "SLINK 1 1\nNODE 1 10 7 0 0 1 1 0 0\nNODE 2 9 6 0 0 1 2 0 0\n"
      "PIPE 1 1 0.5 0 0.01 0.013 100 0 0\n";
  // Fakes a channel network of `links` links with `nodes` nodes each, then ties the outlets to it
  // and returns what was printed.
  auto tie = [&](int links, int nodes) {
    channel_state& ch = ms_->channel;
    ch.storm_sewer = 1;
    ch.chan_link_count = links;
    EXPECT_TRUE(ch.nx.allocate(links));
    for (int l = 1; l <= links; ++l) ch.nx[l] = nodes;
    stdout_capture capture;
    init_superlink_channel_connection(*ms_);
    if (run_error.error_code > 0) error_report(run_error);
    return capture.stop();
  };
  std::string out = read(net);
  ASSERT_EQ(run_error.error_fatal, 0) << out;
  out = tie(2, 3);
  ASSERT_EQ(run_error.error_fatal, 0) << out;
  // Junction 2 is tied to link 2, node 3. Junction 1, with inlet type 0, is left untied at 0.
  EXPECT_EQ(ms_->superlink.superlink_chan_con_link[2], 2);
  EXPECT_EQ(ms_->superlink.superlink_chan_con_node[2], 3);
  EXPECT_EQ(ms_->superlink.superlink_chan_con_link[1], 0);

  SetUp();
  ms_->channel.chan_explic = 1;
  read(net);
  // Link 2 exists but has only 2 nodes, so the failure must name the node and not the link.
  out = tie(2, 2);  // node 3 of link 2 does not exist
  EXPECT_EQ(run_error.error_fatal, 1);
  EXPECT_TRUE(contains(out, "Superlink outlet channel node not found, at superjunction 2\n"))
      << out;
  EXPECT_FALSE(contains(out, "channel link not found")) << out;
  EXPECT_TRUE(contains(out,
                       "Check your superlink input file to insure that superlink outlets\n"
                       "terminate on stream arcs.\n"))
      << out;
}

}  // namespace
