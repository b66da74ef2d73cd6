// Reads the soil moisture hotstart map into the starting water contents of the run's soil
// schemes.
#include "subsurface/soil_moisture_hotstart.h"

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/core/input_ranges.h"
#include "framework/core/raw_arrays.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "subsurface/green_ampt/infiltration.h"

namespace {

// The Richards or layered-soil water-content grid [cell][node] holds the first node of every
// cell.
bool has_first_node(const raw_array2d<double>& theta, int cell_count) {
  return !theta.empty() && theta.row_count() >= cell_count && theta.col_count() >= 1;
}

}  // namespace

void read_soil_moisture_hotstart(model_state& ms) {
  project_cards& c = ms.cards;
  if (!c.read_sm_hotstart_given) return;
  subsurface_state& ss = ms.subsurface;
  const int n = ms.cell_count;
  if (!ensure_cell_doubles(ss.theta_work, n, "theta_work")) return;
  input_reading_line(ms, "reading soil moisture hotstart map from file: %s\n", c.read_sm_hotstart);
  file_handle& h = ms.output.read_sm_hotstart_file;
  if (!h.is_open()) {
    raise_file_error(err_file_not_open, "soil moisture hotstart", c.read_sm_hotstart);
    return;
  }
  if (!read_cell_map(ms, h, c.read_sm_hotstart, ss.theta_work)) return;
  // A volumetric water content is a fraction of the soil volume: the first cell outside 0 to 1
  // is named by its row and column.
  if (!cells_within(ss.theta_work, n, soil_moisture_hotstart_range, c.read_sm_hotstart,
                    ms.index_map, ms.rows, ms.cols))
    return;

  if (ss.inf_richards) {
    if (!has_first_node(ss.THETA, n)) {
      stop_with_message(
          "Error: the Richards soil columns are not set up, so the soil moisture "
          "hotstart map %s cannot be applied.\n",
          c.read_sm_hotstart);
      return;
    }
    for (int i = 1; i <= n; ++i) ss.THETA[i][1] = ss.theta_work[i];
  }
  if (ss.green_ampt || ss.inf_redist) {
    if (!ensure_cell_doubles(ss.theta_init, n, "theta_init")) return;
    for (int i = 1; i <= n; ++i) ss.theta_init[i] = ss.theta_work[i];
  }
  if (ss.inf_redist) {
    if (!ensure_cell_doubles(ss.redist_front_theta, n, "redist_front_theta") ||
        !ensure_cell_doubles(ss.surf_moist, n, "surf_moist"))
      return;
    for (int i = 1; i <= n; ++i) {
      ss.redist_front_theta[i] = ss.theta_work[i];
      ss.surf_moist[i] = ss.theta_work[i];
    }
  }
  if (ss.inf_layered_soil) {
    if (!has_first_node(ss.THETA_ML, n)) {
      stop_with_message(
          "Error: the layered soil columns are not set up, so the soil moisture "
          "hotstart map %s cannot be applied.\n",
          c.read_sm_hotstart);
      return;
    }
    for (int i = 1; i <= n; ++i) ss.THETA_ML[i][1] = ss.theta_work[i];
  }
  update_surface_moisture(ms);
}
