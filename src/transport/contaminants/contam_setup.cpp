// Start-up of the dissolved constituents: the constituent list and the per-cell parameters from
// the CONTAMINANT_TRANSPORT table (init_contaminant_overland, called by read_maps), the tables
// every constituent step works on (contam_alloc), and the soil-layer geometry, unit conversions
// and initial masses (contam_soil_layer_init, called near the end of start-up).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "framework/core/error_state.h"
#include "framework/core/input_ranges.h"
#include "framework/core/units.h"
#include "framework/model_state.h"
#include "input/input_steps.h"
#include "subsurface/subsurface_steps.h"
#include "transport/contaminants/chan_contam.h"
#include "transport/contaminants/contam_kernels.h"
#include "transport/contaminants/contaminant_table.h"
#include "transport/contaminants/olake_contam.h"
#include "transport/contaminants/sed_contam.h"
#include "transport/nutrients/nsm_passes.h"
#include "transport/transport_steps.h"

namespace {

constexpr double tiny = 1e-16;
// Position of the CONTAMINANT_TRANSPORT table in the mapping-table file's check.
constexpr int contaminant_table_position = 10;
// Id of the CONTAMINANT_TRANSPORT table in the mapping-table file.
constexpr int contaminant_table_id = 11;

// A start-up line written to the console (unless SUPER_QUIET) and the summary file.
void startup_line(model_state& ms, const char* text) {
  if (!ms.super_quiet) printf("%s", text);
  if (ms.output.summary_file.fp != nullptr) fprintf(ms.output.summary_file.fp, "%s", text);
}

// The per-constituent totals of the transport record, grown together.
std::array<guarded_array<double>*, 37> constituent_totals(transport_state& tr) {
  return {&tr.OV_MASS_INIT,         &tr.OV_MASS_FINAL,
          &tr.OV_MASS_OUT,          &tr.OV_QLAT_MASS,
          &tr.OV_MASS_DECAY,        &tr.OV_POINT_MASS,
          &tr.OV_EXFIL_MASS,        &tr.OV_PRECIP_MASS,
          &tr.OV_INFIL_MASS,        &tr.OV_MASS_ERROR,
          &tr.OV_LAND_MASS,         &tr.OV_LAND_MASS_INIT,
          &tr.OV_LAND_MASS_FINAL,   &tr.OV_UPTAKE_MASS,
          &tr.event_ov_mass_init,   &tr.event_ov_decay_mass,
          &tr.event_ov_uptake_mass, &tr.event_ov_infil_mass,
          &tr.event_ov_exfil_mass,  &tr.event_ov_qlat_mass,
          &tr.event_ov_mass_out,    &tr.event_ov_point_mass,
          &tr.event_ov_precip_mass, &tr.event_ov_land_mass,
          &tr.event_ov_neg_mass,    &tr.ov_out_dmt,
          &tr.ov_point_dmt,         &tr.ov_decay_dmt,
          &tr.ov_infil_dmt,         &tr.ov_uptake_dmt,
          &tr.ov_precip_dmt,        &tr.GLOBAL_MASS_CON_ERROR,
          &tr.GLOBAL_MASS_DECAY,    &tr.GLOBAL_MASS_INIT,
          &tr.GLOBAL_MASS_FINAL,    &tr.GLOBAL_POINT_SOURCE,
          &tr.GLOBAL_MASS_OUT};
}

// A constituent x cell table of `rows` constituents; the rows of constituents already on the
// list keep their values, the new ones are zeroed. False after the allocator's message.
bool table(raw_array2d<double>& t, int rows, int cells, const char* name) {
  raw_array2d<double> grown;
  alloc_2d_double_named(rows, cells, grown, name);
  if (grown.empty()) return false;
  if (!t.empty() && t.col_count() == cells)
    for (int r = 1; r <= t.row_count() && r <= rows; ++r)
      for (int cell = 1; cell <= cells; ++cell) grown[r][cell] = t[r][cell];
  t = std::move(grown);
  return true;
}

bool cell_array(raw_array1d<double>& a, int cells, const char* name) {
  alloc_1d_double(a, cells, name);
  return !a.empty();
}

bool totals_array(raw_array1d<double>& a, int n, const char* name) {
  alloc_1d_double(a, n, name);
  return !a.empty();
}

// The soil layers that carry constituents under the single-layer Green and Ampt scheme: one,
// the mixing layer, whose depth falls back on the top-layer and then the soil-moisture depth.
void single_layer_geometry(contam_tables& ct) {
  if (ct.top_layer_depth_cm < tiny) ct.top_layer_depth_cm = ct.soil_moist_depth_cm;
  if (ct.mixing_layer_depth_cm < tiny) ct.mixing_layer_depth_cm = ct.top_layer_depth_cm;
  ct.soil_contam_layers = 1;
}

// The carrier layers of the layered soil: the mixing layer, the rest of the soil's layer 1 and
// its layer 2 when a mixing depth is given, else the soil's two layers; a cell whose soil type's
// layer 1 is not deeper than the mixing layer carries two (set per cell at start-up).
void layered_geometry(contam_tables& ct) {
  ct.soil_contam_layers = ct.mixing_layer_depth_cm > tiny ? 3 : 2;
}

// The three soil depths the project gives the soil's constituents must be numbers: a run stops
// naming the card and the value otherwise. A mixing depth given not above 0 takes the depth the
// soil gives it instead, with one warning naming the value and what takes its place (the
// layered soil's own layer 1; for the Green and Ampt soils the top-layer depth, or the soil
// moisture depth). False after the stop.
bool soil_depths_checked(const model_state& ms, contam_tables& ct) {
  const project_cards& c = ms.cards;
  const struct {
    const char* card;
    double metres;
  } depths[] = {{"SOIL_MOIST_DEPTH", c.soil_moist_depth},
                {"TOP_LAYER_DEPTH", c.top_layer_depth},
                {"MIXING_LAYER_DEPTH", c.mixing_layer_depth}};
  for (const auto& d : depths) {
    if (std::isfinite(d.metres)) continue;
    stop_with_message(
        "Error: %s %g: the depth of a soil layer carrying the constituents must be a number of "
        "metres.\n",
        d.card, d.metres);
    return false;
  }
  const double given = c.mixing_layer_depth;
  if (!c.mixing_layer_depth_given || ct.mixing_layer_depth_cm > tiny) return true;
  ct.mixing_layer_depth_cm = 0.0;
  if (ms.subsurface.inf_layered_soil) {
    echo_message(
        "Warning: MIXING_LAYER_DEPTH %g m is not above 0: the constituents' mixing layer is each "
        "soil type's layer 1 instead (two carrier layers).\n",
        given);
    return true;
  }
  const bool top = ct.top_layer_depth_cm > tiny;
  const double instead = top ? ct.top_layer_depth_cm : ct.soil_moist_depth_cm;
  if (instead > tiny)
    echo_message(
        "Warning: MIXING_LAYER_DEPTH %g m is not above 0: the constituents' mixing layer takes "
        "the %s of %g m instead.\n",
        given, top ? "TOP_LAYER_DEPTH" : "SOIL_MOIST_DEPTH", instead / 100.0);
  return true;
}

void carrier_geometry(const model_state& ms, contam_tables& ct) {
  if (ms.subsurface.inf_layered_soil)
    layered_geometry(ct);
  else
    single_layer_geometry(ct);
}

// Copies row c of a table the reader filled into the constituent x cell table t.
void copy_rows(const guarded_array2d<double>& from, raw_array2d<double>& to, int count, int cells) {
  for (int c = 1; c <= count; ++c) {
    const double* row = from.row(c);
    if (row == nullptr) continue;
    for (int cell = 1; cell <= cells && cell <= from.width(); ++cell) to[c][cell] = row[cell];
  }
}

// Row and column of cell `c` in the index map, for messages; 0 and 0 when not found.
void cell_row_col(const model_state& ms, int c, int& row, int& col) {
  index_map_place(ms.index_map, ms.rows, ms.cols, c, row, col);
}

// Rates, coefficients, loads and concentrations that cannot be negative: the run stops naming
// the file, the constituent, the cell and the value. A value of at least 0 beyond its range of
// framework/core/input_ranges.h stops it the same way, with the cell's row and column and the
// range.
bool coefficients_valid(model_state& ms, const char* file) {
  const transport_state& tr = ms.transport;
  const contam_tables& ct = tr.contam;
  struct named {
    const raw_array2d<double>& t;
    const char* what;
    const input_range& range;
  };
  const named checks[] = {
      {ct.ov_decay_coef, "decay rate", contam_decay_range},
      {ct.ov_uptake_rate, "water-soil exchange rate", contam_exchange_range},
      {ct.ov_disp_coef, "dispersion coefficient", contam_dispersion_range},
      {ct.contam_partition_coef, "partition coefficient", contam_soil_partition_range},
      {tr.ov_land_mass, "land load", contam_load_range},
      {ct.gw_contam_conc, "groundwater concentration", contam_gw_conc_range},
      {tr.ov_contam_conc, "initial water concentration", contam_water_conc_range},
      {ct.ov_land_conc, "land concentration", contam_land_conc_range}};
  for (int c = 1; c <= tr.num_contaminants; ++c) {
    const char* name = tr.contamdescriptions[static_cast<std::size_t>(c)].c_str();
    if (c <= tr.water_soil_partition_coef.upper() && tr.water_soil_partition_coef[c] < 0.0) {
      stop_with_message(
          "Error: contaminant %d (%s) of the CONTAMINANT_TRANSPORT table in %s has the partition "
          "coefficient %g; it must not be negative.\n",
          c, name, file, tr.water_soil_partition_coef[c]);
      return false;
    }
    if (c <= tr.precip_conc.upper() &&
        !(std::isfinite(tr.precip_conc[c]) && tr.precip_conc[c] >= 0.0)) {
      stop_with_message(
          "Error: contaminant %d (%s) of the CONTAMINANT_TRANSPORT table in %s has the "
          "precipitation concentration (PRECIP_CONC) %g; it must be a number of at least 0.\n",
          c, name, file, tr.precip_conc[c]);
      return false;
    }
    const struct {
      const guarded_array<double>& a;
      const input_range& range;
    } coefficients[] = {{tr.water_soil_partition_coef, contam_partition_range},
                        {tr.precip_conc, contam_precip_conc_range}};
    for (const auto& k : coefficients) {
      if (c > k.a.upper() || value_in_range(k.range, k.a[c])) continue;
      stop_with_message(
          "Error: contaminant %d (%s) of the CONTAMINANT_TRANSPORT table in %s has the %s "
          "%.10g, outside its range, %s.\n",
          c, name, file, k.range.quantity, k.a[c], input_range_text(k.range).c_str());
      return false;
    }
    for (const named& n : checks) {
      for (int cell = 1; cell <= ms.cell_count; ++cell) {
        const double v = n.t[c][cell];
        if (!(std::isfinite(v) && v >= 0.0)) {
          stop_with_message(
              "Error: contaminant %d (%s) of the CONTAMINANT_TRANSPORT table in %s gives cell %d "
              "the %s %g; it must be a number of at least 0.\n",
              c, name, file, cell, n.what, v);
          return false;
        }
        if (value_in_range(n.range, v)) continue;
        int row = 0;
        int col = 0;
        cell_row_col(ms, cell, row, col);
        stop_with_message(
            "Error: contaminant %d (%s) of the CONTAMINANT_TRANSPORT table in %s gives cell %d "
            "(row %d, column %d) the %s %.10g, outside its range, %s.\n",
            c, name, file, cell, row, col, n.range.quantity, v, input_range_text(n.range).c_str());
        return false;
      }
    }
  }
  return true;
}

// The land load of the first constituent from the CONTAM_MAP grid, one value per cell.
void read_contam_load_map(model_state& ms) {
  transport_state& tr = ms.transport;
  const char* name = ms.input.names.contam_map;
  if (!ms.super_quiet) printf("reading contamimant load map from file: %s\n", name);
  if (ms.output.summary_file.fp != nullptr)
    fprintf(ms.output.summary_file.fp, "reading contaminant load map from file: %s\n", name);
  raw_array1d<double> load;
  if (!cell_array(load, ms.cell_count, "contam_map")) return stop_now();
  read_ascii_map(ms.input.contam_map_file, name, map_store_cell_double, ms.map_north, ms.map_south,
                 ms.map_east, ms.map_west, ms.map_rows, ms.map_cols, ms.index_map, &load, nullptr,
                 nullptr, ms.rows, ms.cols, &ms.mask_header);
  if (run_error.error_fatal) return;
  for (int cell = 1; cell <= ms.cell_count; ++cell) {
    if (!(std::isfinite(load[cell]) && load[cell] >= 0.0)) {
      stop_with_message(
          "Error: the contaminant load map %s gives cell %d the load %g; it must be a number of "
          "at least 0.\n",
          name, cell, load[cell]);
      return;
    }
    if (!value_in_range(contam_load_range, load[cell])) {
      int row = 0;
      int col = 0;
      cell_row_col(ms, cell, row, col);
      stop_with_message(
          "Error: the contaminant load map %s gives cell %d (row %d, column %d) the %s %.10g, "
          "outside its range, %s.\n",
          name, cell, row, col, contam_load_range.quantity, load[cell],
          input_range_text(contam_load_range).c_str());
      return;
    }
    tr.ov_land_mass[1][cell] = load[cell];
  }
}

// The layered soil's carrier layers of every cell from its soil type, and the drainage of the
// soil already behind the constituents at the start.
void layered_carriers_init(model_state& ms) {
  contam_tables& ct = ms.transport.contam;
  const subsurface_state& ss = ms.subsurface;
  for (int cell = 1; cell <= ms.cell_count; ++cell) {
    const soil_table_record& r = ss.soil_types[has(ss.soiltype, cell) ? ss.soiltype[cell] : 0];
    const carrier_column col =
        layered_carrier_column(ct.mixing_layer_depth_cm, r.layer_depth[0], r.layer_depth[1],
                               r.layer_porosity[0], r.layer_porosity[1]);
    ct.carrier_layers[cell] = std::min(col.layers, ct.soil_contam_layers);
    for (int l = 1; l <= ct.soil_contam_layers; ++l) {
      ct.carrier_thickness[cell][l] = col.thickness[l];
      ct.carrier_porosity[cell][l] = col.porosity[l];
    }
    const layered_soil_water w = layered_soil_water_of(ms, cell);
    ct.drain_top_seen[cell] = w.drained_top_cm;
    ct.drain_bottom_seen[cell] = w.drained_bottom_cm;
  }
  // The column's layers as the first cell's soil lays them out.
  if (ms.cell_count >= 1 && has(ct.soil_layer_thickness, ct.soil_contam_layers)) {
    double bottom = 0.0;
    for (int l = 1; l <= ct.soil_contam_layers; ++l) {
      ct.soil_layer_thickness[l] = ct.carrier_thickness[1][l];
      bottom += ct.soil_layer_thickness[l];
      ct.soil_layer_bottom[l] = bottom;
    }
  }
}

// The Richards columns' one carrier layer per cell: the top of the column down to the mixing
// depth, with the mean saturated content of its nodes as its porosity. No water drains out of it.
void richards_carriers_init(model_state& ms) {
  contam_tables& ct = ms.transport.contam;
  const double thickness = ct.mixing_layer_depth_cm / 100.0;
  for (int cell = 1; cell <= ms.cell_count; ++cell) {
    const richards_top_layer top = richards_top_layer_of(ms, cell, ct.mixing_layer_depth_cm);
    ct.carrier_layers[cell] = 1;
    ct.carrier_thickness[cell][1] = thickness;
    ct.carrier_porosity[cell][1] = top.porosity;
    ct.theta[cell][1] = top.theta;
    ct.drain_top_seen[cell] = ct.drain_bottom_seen[cell] = 0.0;
  }
  ct.soil_layer_thickness[1] = thickness;
  ct.soil_layer_bottom[1] = thickness;
}

}  // namespace

void contam_alloc(model_state& ms, int num_constituents, int num_cells, int overland, int) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  if (num_constituents < 0) return;
  // `overland` set: the nutrient species join the list after the table's constituents, with four
  // further numbers that the soil side reads as pools when the soil carries constituents.
  const bool nutrients = overland != 0;
  const int n = num_constituents + (nutrients && tr.soil_con_trans ? 4 : 0);
  const int cells = num_cells;
  if (nutrients && tr.soil_con_trans && ct.soil_contam_layers == 0) {
    ct.soil_moist_depth_cm = tr.soil_depth_cm;
    ct.top_layer_depth_cm = tr.layer2_depth_cm;
    ct.mixing_layer_depth_cm = tr.layer1_depth_cm;
    if (!soil_depths_checked(ms, ct)) return;
    carrier_geometry(ms, ct);
  }
  if (ct.ov_depth_prev.empty()) {
    raw_array1d<double>* per_cell[] = {&ct.ov_depth_prev, &ct.ov_infil_water, &ct.infil_seen,
                                       &ct.exfil_seen,    &ct.work_mass,      &ct.work_conc,
                                       &ct.work_source,   &ct.face_flux,      &ct.substep_depth,
                                       &ct.pass_depth,    &ct.disp_depth};
    for (raw_array1d<double>* a : per_cell)
      if (!cell_array(*a, cells, "contaminant work array")) return stop_now();
  }
  for (guarded_array<double>* a : constituent_totals(tr)) {
    // The table reader has already grown the two coefficient arrays; the rest grow here.
    if (a->upper() >= tr.num_contaminants + n) continue;
    if (!a->grow(tr.num_contaminants + n - a->upper())) return stop_now();
  }
  const int first = tr.num_contaminants + 1;
  tr.num_contaminants += n;
  if (!nutrients) ct.num_table_contaminants = n;
  if (!tr.constituent_type.grow(n)) return stop_now();
  for (int c = first; c <= tr.num_contaminants; ++c)
    tr.constituent_type[c] = !nutrients ? 1 : (c - first < num_constituents ? 2 : 3);
  const int nc = tr.num_contaminants;
  if (nc == 0) return;
  struct named_table {
    raw_array2d<double>* t;
    const char* name;
  };
  const named_table tables[] = {{&tr.ov_contam_conc, "ov_contam_conc"},
                                {&tr.ov_contam_mass, "ov_contam_mass"},
                                {&tr.ov_land_mass, "ov_land_mass"},
                                {&ct.ov_land_conc, "ov_land_conc"},
                                {&ct.ov_disp_coef, "ov_disp_coef"},
                                {&ct.ov_decay_coef, "ov_decay_coef"},
                                {&ct.ov_uptake_rate, "ov_uptake_rate"},
                                {&ct.gw_contam_conc, "gw_contam_conc"},
                                {&ct.contam_partition_coef, "contam_partition_coef"},
                                {&ct.ov_precip_acc, "ov_precip_acc"},
                                {&ct.ov_infil_acc, "ov_infil_acc"},
                                {&ct.ov_decay_acc, "ov_decay_acc"},
                                {&ct.ov_exchange_acc, "ov_exchange_acc"},
                                {&ct.ov_exit_acc, "ov_exit_acc"}};
  for (const named_table& t : tables)
    if (!table(*t.t, nc, cells, t.name)) return stop_now();
  raw_array1d<double>* per_constituent[] = {
      &ct.ov_land_dmt,       &ct.global_precip_mass,  &ct.neg_mass_total,  &ct.soil_infil_total,
      &ct.soil_uptake_total, &ct.soil_decay_total,    &ct.soil_decay_step, &ct.soil_seep_up_total,
      &ct.soil_exfil_total,  &ct.soil_seep_down_total};
  for (raw_array1d<double>* a : per_constituent)
    if (!totals_array(*a, nc, "contaminant totals")) return stop_now();
  if (!tr.soil_con_trans) {
    if (nutrients) nsm_join_constituents(ms, first);
    return;
  }
  const int layers = ct.soil_contam_layers;
  if (!table(ct.soil_decay_coef, nc, cells, "soil_decay_coef") ||
      !table(ct.soil_infil_mass, nc, cells, "soil_infil_mass") ||
      !table(ct.soil_uptake_mass, nc, cells, "soil_uptake_mass") ||
      !ct.soil_frac_dissolved.allocate(nc, cells, layers) ||
      !tr.soil_mass.add_planes_fill(n, 0.0, cells, layers) ||
      !tr.soil_conc.add_planes_fill(n, 0.0, cells, layers) ||
      !cell_array(ct.soil_layer_thickness, layers, "soil_layer_thickness") ||
      !cell_array(ct.soil_layer_bottom, layers, "soil_layer_bottom"))
    return stop_now();
  alloc_2d_double_named(cells, layers, ct.theta, "THETA");
  if (ct.theta.empty()) return stop_now();
  // The layered soil's cells carry their own carrier layers, the Richards columns one each.
  const bool carriers = ms.subsurface.inf_layered_soil || ms.subsurface.inf_richards;
  if (carriers && ct.carrier_layers.empty()) {
    alloc_1d_int(ct.carrier_layers, cells, "carrier_layers");
    alloc_2d_double_named(cells, layers, ct.carrier_thickness, "carrier_thickness");
    alloc_2d_double_named(cells, layers, ct.carrier_porosity, "carrier_porosity");
    if (ct.carrier_layers.empty() || ct.carrier_thickness.empty() || ct.carrier_porosity.empty() ||
        !cell_array(ct.drain_top_seen, cells, "drain_top_seen") ||
        !cell_array(ct.drain_bottom_seen, cells, "drain_bottom_seen") ||
        !cell_array(ct.drain_top, cells, "drain_top") ||
        !cell_array(ct.drain_bottom, cells, "drain_bottom"))
      return stop_now();
  }
  if (nutrients) nsm_join_constituents(ms, first);
}

void init_contaminant_overland(model_state& ms) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  if (!tr.ov_con_trans) return;
  ct.kinetics_timestep_factor = tr.contam_factor > 0.0 ? tr.contam_factor : 1.0;
  if (!(tr.contam_factor > 0.0))
    echo_message(
        "Warning: KINETICS_TIMESTEP_FACTOR %g is not a number above 0: the constituents' decay "
        "and water-soil exchange take the default factor 1 (once every transport interval).\n",
        tr.contam_factor);
  ct.soil_moist_depth_cm = tr.soil_depth_cm;
  ct.top_layer_depth_cm = tr.layer2_depth_cm;
  ct.mixing_layer_depth_cm = tr.layer1_depth_cm;
  const bool table_given =
      ms.input.mapping_table_on != 0 && ms.input.table_present[contaminant_table_position] != 0;
  // The nutrient species may be the only constituents the run carries.
  if (!table_given && tr.nutrients) return;
  if (!table_given && !tr.sediment.soil_erosion) {
    startup_line(ms, "using uniform contaminant transport values\n");
    // The constituents come from the table alone: without it there are none to carry.
    ct.table_contam_count = 0;
    report_error_now(err_contaminant_count_not_positive);
    report_empty_contam_table(ms.input.mapping_table_on != 0 ? ms.input.names.mapping_table
                                                             : nullptr);
    return;
  }
  ct.contam_table_read = 1;
  startup_line(ms, "reading contaminant transport table and map from master table file\n");
  std::array<guarded_array2d<double>, 8> read;
  contam_columns columns{};
  for (std::size_t k = 0; k < read.size(); ++k) columns[k] = &read[k];
  int count = -1;
  const char* file = ms.input.names.mapping_table;
  if (read_contam_table(ms, file, contaminant_table_id, columns, tr.precip_conc,
                        tr.water_soil_partition_coef, count, tr.contamdescriptions,
                        tr.contamoutputfilenames) == 0) {
    if (!run_error.error_fatal) stop_now();
    return;
  }
  ct.table_contam_count = count;
  // A table without a contaminant (it ends after its header, or its count line is missing)
  // gives the run none to carry, unless the nutrient species are its constituents.
  if (count <= 0 && !tr.nutrients) {
    report_error_now(err_contaminant_count_not_positive);
    report_empty_contam_table(file);
    return;
  }
  if (tr.soil_con_trans) {
    if (!soil_depths_checked(ms, ct)) return;
    carrier_geometry(ms, ct);
    if (!ms.subsurface.inf_layered_soil && !(ct.mixing_layer_depth_cm > tiny)) {
      stop_with_message(
          "Error: soil contaminant transport needs a soil layer to carry the contaminants: give "
          "MIXING_LAYER_DEPTH (or TOP_LAYER_DEPTH or SOIL_MOIST_DEPTH) in m, above 0.\n");
      return;
    }
  }
  contam_alloc(ms, count, ms.cell_count, 0, 0);
  if (run_error.error_fatal || count == 0) return;
  // The table's columns: dispersion, decay, exchange rate, land mass load, groundwater
  // concentration, initial water concentration, partition coefficient, land concentration.
  raw_array2d<double>* into[] = {&ct.ov_disp_coef,          &ct.ov_decay_coef,  &ct.ov_uptake_rate,
                                 &tr.ov_land_mass,          &ct.gw_contam_conc, &tr.ov_contam_conc,
                                 &ct.contam_partition_coef, &ct.ov_land_conc};
  for (std::size_t k = 0; k < read.size(); ++k) copy_rows(read[k], *into[k], count, ms.cell_count);
  if (tr.contamdescriptions.size() < static_cast<std::size_t>(count) + 1)
    tr.contamdescriptions.resize(static_cast<std::size_t>(count) + 1);
  if (!coefficients_valid(ms, file)) return;
  if (tr.contam_map_on) read_contam_load_map(ms);
}

void contam_soil_layer_init(model_state& ms) {
  transport_state& tr = ms.transport;
  contam_tables& ct = tr.contam;
  if (!tr.ov_con_trans) return;
  // The overland lakes take their cells' initial concentration before the dry cells lose it.
  init_olake_contaminants(ms);
  const int n = ms.cell_count;
  const double area = ms.gridsize * ms.gridsize;
  const raw_array1d<double>& depth = ms.overland.ov_depth;
  const bool soil = tr.soil_con_trans != 0;
  const bool layered = soil && !ct.carrier_layers.empty();
  if (layered && ms.subsurface.inf_richards) {
    richards_carriers_init(ms);
  } else if (layered) {
    layered_carriers_init(ms);
  } else if (soil && has(ct.soil_layer_thickness, 1)) {
    ct.soil_layer_thickness[1] = ct.mixing_layer_depth_cm / 100.0;
    ct.soil_layer_bottom[1] = ct.soil_layer_thickness[1];
  }
  for (int c = 1; c <= tr.num_contaminants; ++c) {
    tr.OV_MASS_INIT[c] = 0.0;
    tr.OV_LAND_MASS_INIT[c] = 0.0;
    const bool table_kind = tr.constituent_type[c] == 1;
    for (int cell = 1; cell <= n; ++cell) {
      if (table_kind) {
        ct.ov_decay_coef[c][cell] /= seconds_per_day;
        ct.ov_uptake_rate[c][cell] /= seconds_per_day;
        if (soil) ct.soil_decay_coef[c][cell] = ct.ov_decay_coef[c][cell];
      }
      tr.ov_land_mass[c][cell] *= 1000.0;
      const double h = has(depth, cell) ? depth[cell] : 0.0;
      double water = 0.0;
      if (h > tiny) {
        water = h * tr.ov_contam_conc[c][cell] * area;
      } else {
        tr.ov_contam_conc[c][cell] = 0.0;
      }
      tr.ov_contam_mass[c][cell] = water;
      tr.OV_MASS_INIT[c] += water / 1000.0;
      if (soil && table_kind) {
        double* mass = tr.soil_mass[c][cell];
        double* conc = tr.soil_conc[c][cell];
        for (int l = 1; l <= ct.soil_contam_layers; ++l) mass[l] = conc[l] = 0.0;
        // The layered soil's mixing layer is the cell's own carrier layer 1.
        const double porosity = layered ? ct.carrier_porosity[cell][1]
                                : has(ms.subsurface.porosity_cell, cell)
                                    ? ms.subsurface.porosity_cell[cell]
                                    : 0.0;
        const double thickness =
            layered ? ct.carrier_thickness[cell][1] : ct.soil_layer_thickness[1];
        conc[1] = tr.ov_land_mass[c][cell] / 1000.0;
        mass[1] = conc[1] * thickness * area * 2.65 * 1000.0 * (1.0 - porosity) / 1000.0;
        tr.ov_land_mass[c][cell] = mass[1];
      }
      tr.OV_LAND_MASS_INIT[c] += tr.ov_land_mass[c][cell] / 1000.0;
      tr.GLOBAL_MASS_INIT[c] += (water + tr.ov_land_mass[c][cell]) / 1000.0;
    }
  }
  // The processes divide by the depth of the last transport step: before the first step that is
  // the initial depth.
  for (int cell = 1; cell <= n; ++cell)
    ct.ov_depth_prev[cell] = has(depth, cell) ? depth[cell] : 0.0;
  // The channel nodes, whose water the channel start-up has set by now.
  init_channel_contaminants(ms);
  if (tr.nutrients) nsm_assign_stream_constituents(ms);
  // The bound phase starts empty: erosion brings it from the soil column.
  sed_contam_init(ms);
}
