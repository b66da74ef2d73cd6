// The pipe network on the grid (STORM_SEWER): reads the superlink network and its grid-pipe file
// at start-up and gives every superjunction and pipe node the cell above it.
#include "channel/pipe/tile_pipe_grid.h"

#include <cstdio>

#include "channel/channel_steps.h"
#include "channel/pipe/superlink_input.h"
#include "channel/pipe/superlink_step.h"
#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/raw_arrays.h"
#include "framework/model_state.h"
#include "input/input_steps.h"

namespace {

// Grate inlets take water from the cell above them; larger types are outfalls and boundaries.
constexpr int last_grate_inlet_type = 10;

bool stopped() {
  return run_error.error_fatal != 0;
}

// The cell of the grid position (row, col): index_map's number (0 outside the watershed), or -1
// off the grid.
int cell_at(const model_state& ms, int row, int col) {
  if (row < 1 || row > ms.rows || col < 1 || col > ms.cols || ms.index_map.empty()) return -1;
  return ms.index_map[row][col];
}

bool grate_inlet(int inlet_type) {
  return inlet_type >= 1 && inlet_type <= last_grate_inlet_type;
}

}  // namespace

void init_tile_pipe_grid(model_state& ms) {
  channel_state& ch = ms.channel;
  if (!ch.storm_sewer) return;
  input_state& in = ms.input;

  file_handle network;
  if (!file_handle_open(network, static_cast<const char*>(in.names.storm_sewer), "r")) {
    raise_file_error(err_file_not_open, "superlink input file", in.names.storm_sewer);
    return;
  }
  if (!file_handle_open(ch.grid_pipe_file, static_cast<const char*>(in.names.grid_pipe), "r"))
    printf("\n No grid pipe file found\n");
  const int result = read_superlink_file(ms, network, ch.grid_pipe_file);
  if (input_console_on(ms))
    printf("read superlink pipe file, %d junctions, %d links\n", ch.superlink_junction_count,
           ch.superlink_count);
  file_handle_close(network);
  file_handle_close(ch.grid_pipe_file);

  if (stopped()) return;
  if (run_error.error_code != 0) {
    // A condition the reader left for the driver (a leaky network without its grid-pipe file).
    run_error.error_fatal = 1;
    return;
  }
  if (result != 0) {
    // The reader has printed what is wrong; a network read only in part cannot be routed.
    stop_with_message(
        "Error: the superlink pipe network in %s could not be read (reader result "
        "%d).\n",
        in.names.storm_sewer, result);
    return;
  }
  map_tile_pipe_grid(ms);
  if (!stopped()) superlink_setup(ms);
}

void map_tile_pipe_grid(model_state& ms) {
  channel_state& ch = ms.channel;
  if (ch.superlink_junction_count > max_superjunctions) {
    raise_error(err_superjunctions_too_many);
    return;
  }
  if (ch.superlink_max_nodes > max_superlink_nodes) {
    raise_error(err_superlink_nodes_too_many);
    return;
  }
  if (ch.superlink_count > max_superlinks) {
    raise_error(err_superlinks_too_many);
    return;
  }
  const int junctions = ch.superlink_junction_count < 0 ? 0 : ch.superlink_junction_count;
  if (ch.superjunct_i.count() < junctions || ch.superjunct_j.count() < junctions) {
    stop_with_message(
        "Error: the superlink pipe network in %s holds %d superjunctions but the "
        "grid positions of only %d.\n",
        ms.input.names.storm_sewer, junctions,
        ch.superjunct_i.count() < ch.superjunct_j.count() ? ch.superjunct_i.count()
                                                          : ch.superjunct_j.count());
    return;
  }

  // The node arrays take the shape of the node positions the reader filled.
  const int node_rows = ch.superlink_node_i.empty() ? 0 : ch.superlink_node_i.row_count();
  const int link_cols = ch.superlink_node_i.empty() ? 0 : ch.superlink_node_i.col_count();
  const int n = ms.cell_count;
  struct per_cell {
    raw_array1d<double>& array;
    const char* name;
  };
  const per_cell cell_arrays[] = {{ch.Q_tile_grid, "Q_tile_grid"},
                                  {ch.vol_tile_grid, "vol_tile_grid"},
                                  {ch.tilerecharge_to_gw, "tilerecharge_to_gw"},
                                  {ch.flow_to_superlink, "flow_to_superlink"}};
  bool allocated = ch.superlink_tile_flow.allocate(node_rows, link_cols);
  if (!allocated) raw_report_alloc_failure("superlink_tile_flow");
  for (const per_cell& a : cell_arrays) {
    if (allocated && !a.array.allocate(n < 0 ? 0 : n)) {
      raw_report_alloc_failure(a.name);
      allocated = false;
    }
  }
  if (allocated && !ch.superlink_junc_gnum.allocate(junctions)) {
    raw_report_alloc_failure("superlink_junc_gnum");
    allocated = false;
  }
  if (allocated && !ch.superlink_node_gnum.allocate(node_rows, link_cols)) {
    raw_report_alloc_failure("superlink_node_gnum");
    allocated = false;
  }
  if (!allocated) {
    stop_now();
    return;
  }

  auto inlet_of = [&ch](int node, int link) {
    const raw_array2d<int>& t = ch.inlet_type;
    if (t.empty() || node > t.row_count() || link > t.col_count()) return 0;
    return t[node][link];
  };
  for (int j = 1; j <= junctions; ++j) {
    const int row = ch.superjunct_i[j];
    const int col = ch.superjunct_j[j];
    const int cell = cell_at(ms, row, col);
    // An outfall keeps its channel link and node in these fields: it has no cell above it.
    if (cell < 0 && grate_inlet(inlet_of(0, j))) {
      stop_with_message(
          "Error: superjunction %d of the superlink pipe network in %s has a grate "
          "inlet at grid row %d, column %d, outside the %d by %d grid.\n",
          j, ms.input.names.storm_sewer, row, col, ms.rows, ms.cols);
      return;
    }
    ch.superlink_junc_gnum[j] = cell < 0 ? 0 : cell;
  }
  if (ch.superlink_node_j.row_count() < node_rows || ch.superlink_node_j.col_count() < link_cols) {
    stop_with_message(
        "Error: the superlink pipe network in %s holds node rows without node "
        "columns.\n",
        ms.input.names.storm_sewer);
    return;
  }
  for (int link = 1; link <= link_cols; ++link) {
    for (int node = 1; node <= node_rows; ++node) {
      const int row = ch.superlink_node_i[node][link];
      const int col = ch.superlink_node_j[node][link];
      const int cell = cell_at(ms, row, col);
      if (cell < 0 && grate_inlet(inlet_of(node, link))) {
        stop_with_message(
            "Error: node %d of superlink %d of the superlink pipe network in %s has "
            "a grate inlet at grid row %d, column %d, outside the %d by %d grid.\n",
            node, link, ms.input.names.storm_sewer, row, col, ms.rows, ms.cols);
        return;
      }
      ch.superlink_node_gnum[node][link] = cell < 0 ? 0 : cell;
    }
  }
}
