// The Sacramento soil-moisture accounting: the member record of the run's model_state that holds
// its cards, the lumped basin, its books and volumes and the per-cell topographic index.
#pragma once

#include "framework/core/raw_arrays.h"

// The one lumped basin of the Sacramento soil-moisture accounting: capacities (mm), rates (per
// step), the five storages (mm) and the derived values.
struct sac_basin_params {
  double uztwm = 0.0;        // upper-zone tension water capacity
  double uzfwm = 0.0;        // upper-zone free water capacity
  double uzk = 0.0;          // upper-zone free water depletion rate
  double zperc = 0.0;        // percolation demand factor
  double rexp = 0.0;         // percolation exponent
  double lztwm = 0.0;        // lower-zone tension water capacity
  double lzfsm = 0.0;        // lower-zone supplementary free water capacity
  double lzfpm = 0.0;        // lower-zone primary free water capacity
  double lzsk = 0.0;         // supplementary depletion rate
  double lzpk = 0.0;         // primary depletion rate
  double pfree = 0.0;        // share of percolation going straight to the free stores
  double saved = 0.0;        // lower-zone free water not available to tension resupply
  double uztwc = 0.0;        // upper-zone tension water content
  double uzfwc = 0.0;        // upper-zone free water content
  double lztwc = 0.0;        // lower-zone tension water content
  double lzfsc = 0.0;        // lower-zone supplementary free water content
  double lzfpc = 0.0;        // lower-zone primary free water content
  double residual = 0.0;     // cumulative balance residual
  double last_inflow = 0.0;  // channel inflow of the last step
  double pbase = 0.0;        // lzfsm * lzsk + lzfpm * lzpk
};

// The Sacramento model's books of the run, read by its end-of-run check: the basin storages at
// the run start and the run's totals, all in mm over the basin, and its channel loss in m3.
// Kept by the Sacramento step.
struct sac_run_books {
  double uztwc0 = 0.0, uzfwc0 = 0.0, lztwc0 = 0.0;  // storages at the run start (mm)
  double lzfpc0 = 0.0, lzfsc0 = 0.0;
  double rain = 0.0;           // rainfall into the basin (mm)
  double pet = 0.0;            // potential evapotranspiration (mm)
  double aet = 0.0;            // actual evapotranspiration (mm)
  double runoff = 0.0;         // subsurface runoff (mm)
  double deep_recharge = 0.0;  // recharge to the deep groundwater (mm)
  double channel_loss = 0.0;   // channel loss to the subsurface (m3)
};

struct sacramento_state {
  int sacramento = 0;                  // Sacramento soil-moisture accounting on
  int topo_dex = 0;                    // Sacramento with the model's own topographic index
  int topo_index = 0;                  // TOPO_INDEX: Sacramento with a topographic index
  sac_basin_params sac_params;         // the Sacramento basin
  sac_run_books sac_books;             // the Sacramento books of the run
  double sac_basin_area = 0.0;         // m2: area of the Sacramento basin
  double sac_event_input = 0.0;        // m3: Sacramento input of the current event
  double sac_event_et = 0.0;           // m3: Sacramento evapotranspiration of the current event
  double sac_event_inflow = 0.0;       // m3: Sacramento channel inflow of the current event
  double event_vol_sac_init = 0.0;     // m3: Sacramento soil water at the event start
  int sac_num_basins = 1;              // basins of the parameter file (one lumped basin)
  int sac_call_count = 0;              // Sacramento steps taken in the run
  double sac_input_mm = 0.0;           // mm: input of the last step (mean infiltrated depth)
  double sac_et_mm = 0.0;              // mm: evapotranspiration of the last step (actual)
  double sac_pet_cm = 0.0;             // cm: potential evapotranspiration of the hour (hydromet)
  double sac_discharge = 0.0;          // m3/s: channel inflow of the current hour
  double sac_inflow_mean = 0.0;        // mm: mean of the last two steps' channel inflows
  double sac_outflow_left = 0.0;       // m3: channel inflow computed but not yet given to the nodes
  double sac_release_next = 0.0;       // m3: the last step's inflow, for the hour after it
  double sac_release_time = 0.0;       // Julian day of the last step
  double sac_vol_delivered = 0.0;      // m3: channel inflow given to the nodes in the run
  double sac_vol_input = 0.0;          // m3: input of the run
  double sac_vol_et = 0.0;             // m3: evapotranspiration of the run
  double sac_vol_inflow = 0.0;         // m3: channel inflow computed in the run
  raw_array1d<double> sac_cell_index;  // per cell: channel cell's normalised index (0 elsewhere)
  raw_array1d<double> topo_dex_values;  // per cell: topographic index of the Sacramento model
  raw_array1d<double> sac_inf_depth;    // per cell: depth infiltrated since the last Sacramento
                                        // step (m)
};
