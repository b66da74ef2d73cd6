// Soil tables and initial soil moisture: the readers of the MULTI_LAYER_SOIL block, the
// soil-layer file and the layered soil table of the soil columns, the uniform initial moisture
// and the porosity of the layered soil column at a moving water table.
#pragma once

#include <span>

#include "subsurface/green_ampt/soil_table_state.h"

struct file_handle;
struct model_state;

// Soil-column table readers, handed the mapping-table file (or the layered-soil table file) just
// after the table's header line.
// Richards table of `form` (1 Brooks-Corey, 2 Havercamp): count lines and three layers per soil
// id into the Richards node arrays; returns the number of Richards nodes per cell.
// In file mode (mapping_table_mode false) the counts are bare numbers and a soil id's rows follow
// its id line.
int read_layered_soil_table(model_state& ms, file_handle& table_file, int form,
                            bool mapping_table_mode = true);
// True for a form the soil-column tables are written in, as RICHARDS_C_OPTION names it (1
// brooks, 2 havercamp); otherwise false after a message naming the table `table`, the card (left
// out, or the form it gives) and the values a layer's row holds in each form, reported at once.
bool soil_table_form_named(const char* table, int form);
// MULTI_LAYER_SOIL block: its two count lines, column-header line and three rows per soil id
// into soil_types; returns its count.
int read_multilayer_soil_block(model_state& ms, file_handle& table_file,
                               soil_table_record* soil_types);
// Layered-soil table file (multi_layer_soil_file), read after the soil-type map of the layered
// scheme: counts, then three layers of parameters per soil type into soil_types.
void read_soil_layer_file(model_state& ms, file_handle& layer_file, soil_table_record* soil_types);

// The value in slot `i` (0..49) of a soil record: a parameter of layer L (0..2) lies in the slot
// of its group plus L.
double& soil_slot(soil_table_record& r, int i);
double soil_slot(const soil_table_record& r, int i);

// Uniform initial moisture of every cell 1..cell_count (parallel): theta_init = value, raised to
// residual + 0.01 when the residual content exceeds it, then lowered to porosity - 0.01 when it
// exceeds the porosity. With by_cell 1 the cell's residual and porosity are used, else those of
// the cell's soil type (by_soil arrays indexed by soil id). Spans are one-based.
void init_uniform_soil_moisture(int cell_count, std::span<const double> porosity_by_soil,
                                std::span<double> theta_init,
                                std::span<const double> residual_by_soil,
                                std::span<const int> soiltype,
                                std::span<const double> porosity_cell,
                                std::span<const double> residual_cell, int by_cell, double value);

// The most nodes one cell's soil column may hold. A layered soil table or an aquifer whose
// thicknesses over their node thicknesses give more stops the run: such counts would overflow
// the node numbers and the columns' memory long before a run could use them (a column of three
// layers of a metre at 1 cm holds some 300).
inline constexpr int max_column_nodes = 100000;

// Node counts of one soil type's column: the last node of layers 1, 2 and 3.
struct soil_node_counts {
  int num1 = 0;
  int num2 = 0;
  int num3 = 0;
};
soil_node_counts layered_soil_node_counts(const soil_table_record& s, int water_table);

// Nodes of one cell's column: numtot and numcells of a cell whose soil column (node counts
// `n`, layer thicknesses of `s`) lies above the aquifer bottom at `bottom` (m) under the surface
// at `surface` (m), with groundwater cells of gw_cell_dz (m). False (numtot and numcells 0)
// when the aquifer's cells would take the column past max_column_nodes.
bool layered_cell_nodes(const soil_table_record& s, const soil_node_counts& n, int water_table,
                        double surface, double bottom, double gw_cell_dz, int& numtot,
                        int& numcells);

// The porosity that the groundwater solve uses for a cell's change of storage when its water
// table moves from prev_head to new_head (m): walks the nodes of the cell's column (thickness
// dz[1..], saturated contents thetas[1..], node_count nodes) that the table sweeps.
double gw_layered_soil_value(const soil_table_record& s, const double* dz, const double* thetas,
                             int node_count, double surface, double gw_cell_dz, double new_head,
                             double prev_head);
