// Subsurface and land-atmosphere processes: the member record of the run's model_state that
// holds the soil-type table, infiltration, evapotranspiration and snow state (groundwater and the
// Sacramento model keep theirs in groundwater_state and sacramento_state).
#pragma once

#include "framework/core/file_handle.h"
#include "framework/core/raw_arrays.h"
#include "framework/core/zeroed_table.h"
#include "subsurface/green_ampt/soil_table_state.h"
#include "subsurface/soil_account/soil_account_state.h"

struct subsurface_state {
  // Infiltration.
  int green_ampt = 0;                   // Green and Ampt infiltration
  int inf_redist = 0;                   // Green and Ampt with redistribution
  int inf_richards = 0;                 // Richards equation
  int inf_layered_soil = 0;             // layered soil
  int continuous_redist = 0;            // redistribution goes on between events
  int moisture_on = 0;                  // initial soil moisture from its map or its table
  int conductivity_on = 0;              // Green and Ampt conductivity map (or table) read
  int capillary_on = 0;                 // Green and Ampt capillary head map (or table) read
  int porosity_on = 0;                  // Green and Ampt porosity map (or table) read
  int pore_index_on = 0;                // pore-size distribution index map (or table) read
  int residual_sat_on = 0;              // residual saturation map (or table) read
  int richards_iter_max = 0;            // iteration limit of the Richards solution
  double richards_weight = 0.0;         // time weighting of the Richards solution (0..1)
  int richards_k_option = 0;            // interlayer conductivity: 1 arithmetic, 2 geometric
  int richards_c_option = 0;            // soil-water function: 1 Brooks-Corey, 2 Havercamp
  double richards_dtheta_max = 0.0;     // largest water-content change per Richards step
  int richards_upper_option = 0;        // upper boundary: 2 Green and Ampt, 3 average
  raw_array1d<double> porosity_cell;    // per cell: porosity (fraction)
  raw_array1d<double> ks_cell;          // per cell: saturated hydraulic conductivity (m/s)
  raw_array1d<double> hc_cell;          // per cell: capillary head (m)
  raw_array1d<double> pore_index_cell;  // per cell: pore-size distribution index (-)
  raw_array1d<double> theta_work;       // per cell: working soil moisture of the start-up
                                        // readers and the moisture hotstart (fraction)
  raw_array1d<int> soiltype;            // per cell: soil type id 0..max_soil_types-1
  raw_array1d<double> sm_bottom_loss;   // per cell: water lost through the soil bottom (m)
  file_handle multi_layer_soil_file;    // layered-soil table input
  file_handle evap_out_file;            // evaporation log of the soil-column schemes

  // Soil over the aquifer.
  raw_array1d<int> num_unsat_cells;  // per cell: unsaturated cells above the aquifer

  // Snow.
  double snow_param_a = 27.0;  // first parameter of the snowmelt energy balance
  double snow_param_b = 80.0;  // second parameter of the snowmelt energy balance
  raw_array1d<double> swe;     // per cell 1..cell_count: snow water equivalent (m of water)
  // Long-term weather and evapotranspiration.
  int hmet_surfaways = 0;             // hydromet file in Surface Airways format
  int hmet_samson = 0;                // hydromet file in SAMSON format
  int hmet_obu = 0;                   // hydromet file in OBU format
  char hmet_station[23] = {};         // station text of a SAMSON header (22 characters)
  int hmet_repair_count = 0;          // missing hydromet values replaced so far
  int et_penman = 0;                  // Penman-Monteith evapotranspiration
  int et_deardorff = 0;               // Deardorff evapotranspiration
  int albedo_on = 0;                  // albedo from its map or the evapotranspiration table
  int vheight_on = 0;                 // vegetation height from its map or that table
  int tcoeff_on = 0;                  // transmission coefficient from its map or that table
  int canopy_on = 0;                  // canopy resistance from its map or that table
  int wilting_point_on = 0;           // wilting point from its map or that table
  int seasonal_rs = 0;                // SEASONAL_RS: seasonal canopy resistance
  raw_array1d<double> albedo_cell;    // per cell: surface albedo (fraction)
  raw_array1d<double> vheight_cell;   // per cell: vegetation height (m)
  raw_array1d<double> tcoeff_cell;    // per cell: transmission coefficient (fraction)
  raw_array1d<double> canopy_cell;    // per cell: canopy resistance (s/m)
  raw_array1d<double> theta_wp_cell;  // per cell: wilting point water content (fraction)
  raw_array1d<double> theta_fc_cell;  // per cell: field capacity water content (fraction)
  raw_array1d<double> et_rate_water;  // per cell: potential evaporation of surface water (cm/s)
  raw_array1d<double> et_rate_soil;   // per cell: potential evapotranspiration of the soil
                                      // (cm/s), set every hydromet hour: the root zone's demand

  // Soil state of the infiltration schemes, per cell 1..cell_count (allocated by the soil
  // set-up for the schemes that use them; an empty array is not used).
  int redistribution_on = 0;            // scheme 2 or 3: soil moisture kept between events
  int inf_active = 0;                   // redistribution re-initialised for the current event
  int infil_step_count = 0;             // infiltration steps of the current event
  double zone_depth_upper = 0.0;        // cm: depth of the upper soil zone
  double init_unsat_depth_cm = 0.0;     // cm: default initial unsaturated depth (redistribution)
  double single_unsat_sat = 0.0;        // saturation factor of the soil released by a moving table
  raw_array1d<double> theta_init;       // per cell: initial water content
  raw_array1d<double> residual_cell;    // per cell: residual water content
  raw_array1d<double> inf_depth_cum;    // per cell: cumulative infiltrated depth (m)
  raw_array1d<double> inf_depth_prev;   // per cell: inf_depth_cum of the previous step (m)
  raw_array1d<double> inf_rate;         // per cell: infiltration rate (cm/h)
  raw_array1d<double> inf_depth_total;  // per cell: infiltrated depth of the run (m)
  raw_array1d<double> inf_depth_longterm;  // per cell: infiltration since the soil update (m)
  raw_array1d<double> exfil_cum;           // per cell: exfiltrated depth (m)
  raw_array1d<double> redist_front_theta;  // per cell: water content of the wetting front
  raw_array1d<double> redist_front_depth;  // per cell: depth held by the wetting front (m)
  raw_array1d<double> surf_moist;          // per cell: surface water content
  raw_array1d<int> iter_pond_1;            // per cell: update at which ponding began
  raw_array1d<int> iter_n;                 // per cell: update of the last redistribution
  raw_array1d<int> iter_i_less_k;          // per cell: update with supply below conductivity
  raw_array1d<int> no_wat_prof;            // per cell: front state 0, 1 or 2
  raw_array1d<double> wetdep;              // per cell: wetting-front depth, layered soil (cm)
  raw_array2d<double> THETA_ML;            // [cell][layer 1..3]: layered-soil water content
  raw_array1d<int> yes_exfil;              // per cell: 1 the water table reaches the surface
  raw_array1d<double> zone_water_upper;    // per cell: water in the upper zone (cm)
  raw_array1d<double> zone_water_lower;    // per cell: water in the lower zone (cm)
  raw_array1d<double> soil_water_total;    // per cell: water of both zones (cm)
  raw_array1d<double> wt_depth_cm;         // per cell: unsaturated depth above the table (cm)
  raw_array1d<double> recharge_inc;        // per cell: drainage to the groundwater (cm)
  raw_array1d<double> recharge_cum;        // per cell: drainage below the soil in the run (cm),
                                           // net of evapotranspiration drawn from the table
  raw_array1d<double> et_cum_cell;         // per cell: evapotranspiration depth (cm)
  // Infiltration bookkeeping and the per-cell terms of the Green and Ampt schemes, rebuilt for
  // every run.
  raw_array1d<double> green_ampt_g;   // per cell: capillary head x moisture deficit (m)
  int green_ampt_g_ready = 0;         // green_ampt_g filled at the run's first update
  int infiltration_taken = 0;         // the rainfall step took this pass's infiltration
  int inf_call_count = 0;             // redistribution updates made in the run
  double inf_volume_total = 0.0;      // m3: infiltrated volume of the run
  double exfil_volume = 0.0;          // m3: exfiltrated volume of the run (negative: loss)
  double exfil_loss_rate = 0.0;       // cm/h: loss of surface water over a deep table
  double exfil_soil_depth = 0.0;      // cm: soil depth of the exfiltration gradient
  double et_depth_step = 0.0;         // m: evaporation of the Richards columns in the update
  raw_array1d<double> surf_theta;     // per cell: water content of the top Richards node
  raw_array1d<double> gw_exfil_coef;  // per cell: exfiltration coefficient of the columns
  // Richards columns, [cell 1..cell_count][node 1..numcells[cell]].
  raw_array1d<int> numcells;      // per cell: nodes of the column
  raw_array1d<int> bound_type;    // per cell: 1 flux, 2 ponded head, 3 saturated surface
  raw_array1d<double> inf_rich;   // per cell: cumulative Richards infiltration (m)
  raw_array1d<double> dtr;        // per cell: proposed sub-step (h)
  raw_array2d<double> THETA;      // [cell][node]: water content
  raw_array2d<double> THETAS;     // [cell][node]: saturated water content
  raw_array2d<double> DZ;         // [cell][node]: node thickness (cm)
  raw_array1d<double> VOLCHANGE;  // per cell: change of column water in the step (cm)
  raw_array1d<double> MASSERROR;  // per cell: mass-balance error of the column (cm)
  raw_array1d<double> avgks;      // per cell: mean saturated conductivity of the column (cm/h)
  raw_array1d<double> totaldz;    // per cell: depth of the column (cm)
  raw_array1d<int> num1;          // 1..151: work counts of the column solver
  raw_array1d<int> num2;          // per cell: work count of the column solver
  raw_array1d<int> num3;          // per cell: work count of the column solver
  raw_array1d<int> numtot;        // per cell: total node count of the column
  // Node arrays [cell 1..cell_count][node 1..richards_node_count], made by the soil table reader.
  raw_array2d<double> PHEAD;          // pressure head (cm)
  raw_array2d<double> KHEAD;          // unsaturated conductivity (cm/h)
  raw_array2d<double> WATCAP;         // water capacity (1/cm)
  raw_array2d<double> WATFLUX;        // water flux between nodes (cm/h)
  raw_array2d<double> SOURCE;         // source and sink term (1/h)
  raw_array2d<double> THETAR;         // residual water content
  raw_array2d<double> THETAWP;        // wilting point water content
  raw_array2d<double> THETAFC;        // field capacity water content
  raw_array2d<double> thehac;         // Havercamp water-content parameter
  raw_array2d<double> BChc;           // Brooks-Corey capillary head (cm)
  raw_array2d<double> root_depth;     // root fraction of the node
  raw_array2d<double> AHAV;           // Havercamp A
  raw_array2d<double> BHAV;           // Havercamp B
  raw_array2d<double> ALPHA;          // Havercamp alpha
  raw_array2d<double> BETA;           // Havercamp beta
  raw_array2d<double> KS;             // saturated conductivity of the node (cm/h)
  raw_array2d<double> BP;             // Brooks-Corey bubbling pressure (cm, negative)
  raw_array2d<double> LAM;            // Brooks-Corey pore-size distribution index
  raw_array1d<double> rich_et_step;   // per cell: evapotranspiration of the last update (cm)
  raw_array1d<double> richards_work;  // work space of the columns: richards_work_threads blocks
                                      // of richards_thread_work_size(richards_node_count)
  int richards_work_threads = 0;      // threads the work space serves
  // Volumes of the soil balances (m3).
  double recharge_volume = 0.0;         // drainage booked out of the soil
  double et_cell_volume = 0.0;          // evapotranspiration booked out of the soil
  double vadose_vol_initial = 0.0;      // initial water of the unsaturated soil
  double vadose_vol_event = 0.0;        // water of the Richards columns at the event start
  double subsurface_vol_initial = 0.0;  // vadose_vol_initial plus the groundwater term
  double richards_et_total = 0.0;       // evapotranspiration of the Richards columns
  double evap_total = 0.0;              // evaporation of the run
  double evap_depth_event = 0.0;        // m: evaporation over the gap before the current event
  double soil_storage_change = 0.0;     // change of soil storage between events
  soil_account_state soil_account;      // two-zone soil water account of long-term runs

  // Start-up grids and node counts.
  raw_array2d<int> soil_type_grid;  // [row 0..rows+1][col 0..cols+1]: soil type ids of the
                                    // layered-soil map, 0 border
  int richards_node_count = 0;      // Richards computational nodes of the deepest column
  raw_array1d<double> PHEADOLD;     // per node 1..n, n the largest of cell_count, the channel
                                    // node total and richards_node_count: previous head (m)

  zeroed_table<soil_table_record, max_soil_types> soil_types;  // by id 0..max_soil_types-1
};
