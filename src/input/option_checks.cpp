// Option conflict checks: start-up step right after the run parameters and before any run file
// is opened. Refuses a grid or clock that cannot run and card combinations the model cannot
// simulate, with the code of the first conflict, and switches off options the methods ignore.
// Then stops at a card whose process is off and at the few inputs this version does not read.
#include "input/option_checks.h"

#include <cstdio>

#include "framework/core/error_state.h"
#include "framework/model_state.h"

namespace {

// Position of the groundwater table (porosity and conductivity) in input_state::table_present.
constexpr int table_groundwater = 14;
// Position of the evapotranspiration table.
constexpr int table_evapotranspiration = 7;

bool table_on(const model_state& ms, int index) {
  return ms.input.mapping_table_on != 0 && ms.input.table_present[index] != 0;
}

// Prints the step's own message and leaves code 4000 for the driver.
void refuse(const char* message) {
  echo_message("%s", message);
  raise_own_message();
}

// The grid and the clock the run needs; nothing can be read or routed without them. False
// after the first missing value.
bool grid_and_clock_can_run(const model_state& ms) {
  const grid_time_params& g = ms.grid_params;
  if (g.rows <= 0) {
    refuse("Error: the project file gives no positive number of rows (ROWS).\n");
    return false;
  }
  if (g.cols <= 0) {
    refuse("Error: the project file gives no positive number of columns (COLS).\n");
    return false;
  }
  if (!(g.gridsize > 0.0)) {
    refuse("Error: the project file gives no positive cell size (GRIDSIZE).\n");
    return false;
  }
  if (!(g.timestep > 0.0)) {
    refuse("Error: the project file gives no positive time step (TIMESTEP).\n");
    return false;
  }
  // An event run lasts TOT_TIME minutes; long-term and TEV runs end with their data.
  if (!ms.long_term && !ms.tev && g.tot_time <= 0) {
    refuse("Error: the project file gives no positive simulation length in minutes (TOT_TIME).\n");
    return false;
  }
  return true;
}

// The soil the constituents' mixing layer sits in: one Green and Ampt layer, alone or kept
// between storms by redistribution, whose surface water content the layer takes.
bool single_layer_green_ampt(const model_state& ms) {
  const subsurface_state& ss = ms.subsurface;
  if (ss.inf_layered_soil || ss.inf_richards) return false;
  return ss.green_ampt != 0 || ss.inf_redist != 0;
}

// Tests 6 of the long-term run: infiltration and evapotranspiration inputs. Returns the code
// of the first conflict, or 0.
int long_term_conflict(const model_state& ms) {
  const subsurface_state& ss = ms.subsurface;
  if (!ss.inf_redist && !ss.inf_richards && !ss.inf_layered_soil)
    return err_long_term_needs_redistribution;
  // Richards columns and the evapotranspiration table bring their own values.
  if (ss.inf_richards || table_on(ms, table_evapotranspiration)) return 0;
  if (!ss.albedo_on) return err_albedo_missing;
  if (ss.et_penman) {
    if (!ss.vheight_on) return err_vegetation_height_missing;
    if (!ss.tcoeff_on) return err_transmission_coeff_missing;
    if (!ss.canopy_on) return err_stomatal_resistance_missing;
    if (!ss.wilting_point_on) return err_wilting_point_missing;
  }
  return 0;
}

// Tests 10: the aquifer's porosity and conductivity, and Sacramento. The warnings of a
// porosity or conductivity not given are reported at once. Returns the code of the first conflict,
// or 0.
int groundwater_conflict(const model_state& ms) {
  const bool gw_table = table_on(ms, table_groundwater);
  if (ms.groundwater.gw_porosity_map_on && ms.groundwater.gw_unif_porosity_on)
    return err_gw_porosity_map_and_uniform;
  if (!ms.groundwater.gw_porosity_map_on && !ms.groundwater.gw_unif_porosity_on && !gw_table) {
    report_error_now(warn_gw_porosity_missing);
  }
  if (ms.groundwater.gw_hycond_map_on && ms.groundwater.gw_unif_hycond_on)
    return err_gw_hycond_map_and_uniform;
  if (!ms.groundwater.gw_hycond_map_on && !ms.groundwater.gw_unif_hycond_on && !gw_table) {
    report_error_now(warn_gw_hycond_missing);
  }
  if (ms.sacramento.sacramento) return err_groundwater_and_sacramento;
  return 0;
}

// Tests 11 and 12: the TEV framework and the exchange with VOLP.
int tev_conflict(const model_state& ms) {
  if (ms.tev) {
    printf("Running TORVA in TEV environment\n");
    if (ms.output.volp)
      printf("TORVA will share data with VOLP through file: %s\n", ms.output.volp_exchange_file);
    if (ms.tev_event_num_given)
      printf("This is an event call of TORVA by TEV, tev_event_num=%d\n", ms.tev_event_num);
    if (!ms.output.volp) return err_tev_model_missing;
    if (ms.tev_event_num_given && ms.tev_event_num < 0) return err_tev_event_num_missing;
    if (ms.groundwater.gw_simulation) return err_tev_groundwater_unsupported;
    return 0;
  }
  if (ms.output.volp) return err_volp_without_tev;
  return 0;
}

int first_conflict(model_state& ms) {
  const subsurface_state& ss = ms.subsurface;
  const overland_state& ov = ms.overland;

  if (ov.manning_n_on && ov.roughness_on) return err_roughness_map_and_uniform;
  if (ms.long_term && ss.et_penman && ss.et_deardorff) return err_et_penman_and_deardorff;
  if (ss.hmet_surfaways + ss.hmet_samson + ss.hmet_obu >= 2) return err_hmet_formats_several;
  if (ms.long_term && !ss.et_penman && !ss.et_deardorff) return err_et_method_missing;
  // No precipitation card at all is uniform rainfall of intensity 0.
  if (ov.uniform_rain && (!(ov.rain_intensity > 0.0) || !(ov.rain_duration > 0.0))) {
    set_error_cause(
        "Error: uniform rainfall (PRECIP_UNIF, or no precipitation card) falls at RAIN_INTENSITY "
        "%g mm/h for RAIN_DURATION %g minutes; both must be above 0 (a card left out or given "
        "without a value counts 0).\n",
        ov.rain_intensity, ov.rain_duration);
    return err_precipitation_missing;
  }
  if (ms.long_term) {
    if (const int code = long_term_conflict(ms)) return code;
  }

  // Layered soil and Richards read no Green and Ampt parameter map.
  if (ss.inf_layered_soil || ss.inf_richards) {
    subsurface_state& s = ms.subsurface;
    s.moisture_on = 0;
    s.conductivity_on = 0;
    s.capillary_on = 0;
    s.porosity_on = 0;
    s.pore_index_on = 0;
    s.residual_sat_on = 0;
  }
  if (ss.inf_richards && ms.groundwater.gw_simulation && ms.groundwater.aquifer_delta_z < 0.0)
    return err_aquifer_delta_z_missing;

  if (ms.channel.chan_implicit) return err_channel_implicit_unsupported;
  if (ms.channel.chan_explic) {
    if (ms.transport.sediment.soil_erosion) ms.transport.chan_sediment = 1;
  } else {
    ms.output.map_chan_discharge = 0;
  }

  if (ms.groundwater.gw_simulation) {
    if (const int code = groundwater_conflict(ms)) return code;
  }
  return tev_conflict(ms);
}

// A card that turns on a process or an input this version cannot run: the run stops at start-up
// rather than going on without it.
struct unsupported_input {
  const char* card;  // the card (or cards) that turn it on
  const char* what;  // what the card asks for
  bool (*on)(const model_state& ms);
};

// Two inputs remain that no reader fills: the overland point sources, whose file has no format,
// and size classes carried as overland constituents.
constexpr unsupported_input unsupported_inputs[] = {
    // The overland point sources add a rate per cell, but their file has no format this version
    // reads, so nothing can fill the rates: a run would go on adding no water from its sources.
    {"OV_POINT_SOURCE",
     "overland point sources (their file has no defined format, so no rate can be read from it)",
     [](const model_state& ms) { return ms.overland.ov_point_source != 0; }},
    {"SOIL_EROSION", "size classes carried as overland constituents (a value of 10 or more)",
     [](const model_state& ms) {
       return ms.transport.sediment.soil_erosion != 0 && ms.cards.soil_erosion >= 10;
     }},
};

// A card that only means something together with another process: the run stops at start-up
// with an input error saying what the card needs and why.
struct card_needing_process {
  const char* message;  // the whole message, naming the card and what it needs
  bool (*on)(const model_state& ms);
};

// The channels carry the nutrient species: channel constituents on the explicit network.
bool channel_nutrients(const model_state& ms) {
  return ms.channel.chan_explic != 0 && ms.cards.chan_con_trans_given != 0;
}

// The mapping-table file is named: the tables some cards read from it have no other source.
bool mapping_table_named(const model_state& ms) {
  return ms.input.mapping_table_on != 0 && ms.input.names.mapping_table[0] != '\0';
}

constexpr card_needing_process cards_needing_processes[] = {
    // The cards whose data only the mapping-table file holds: without it the reader would be
    // left to open a file of no name.
    {"Error: USE_WELLS needs MAPPING_TABLE: the wells, their cells and pumping rates are read "
     "from the WELLS table of the mapping-table file.\n",
     [](const model_state& ms) {
       return ms.cards.use_wells_given != 0 && ms.groundwater.gw_simulation != 0 &&
              !mapping_table_named(ms);
     }},
    {"Error: INF_LAYERED_SOIL needs SOIL_TYPE_MAP or MAPPING_TABLE: the soil type of every cell "
     "and the layers of each type are read from one of them.\n",
     [](const model_state& ms) {
       return ms.subsurface.inf_layered_soil != 0 && ms.cards.soil_type_map[0] == '\0' &&
              !mapping_table_named(ms);
     }},
    {"Error: INF_RICHARDS needs SOIL_LAYER_INPUT_FILE with SOIL_TYPE_MAP, or MAPPING_TABLE: the "
     "soil columns' types and hydraulic parameters are read from one of them.\n",
     [](const model_state& ms) {
       return ms.subsurface.inf_richards != 0 && ms.cards.soil_layer_input_file[0] == '\0' &&
              !mapping_table_named(ms);
     }},
    {"Error: INIT_SWE_DEPTH needs a long-term run (LONG_TERM): snow melts by the hourly weather "
     "that only long-term runs read.\n",
     [](const model_state& ms) { return ms.cards.init_swe_kind != 0 && !ms.long_term; }},
    {"Error: OPTIMIZE_SED needs channel sediment routing (SOIL_EROSION with CHAN_EXPLIC): a "
     "sediment calibration scores the wash load the channels carry out of the outlet.\n",
     [](const model_state& ms) {
       return ms.calibration.optimize_sed != 0 && ms.transport.chan_sediment == 0;
     }},
    {"Error: LAKE_PUMP needs channel routing (CHAN_EXPLIC): lake pumps draw from the lakes of "
     "the channel network.\n",
     [](const model_state& ms) {
       return ms.cards.lake_pump_given != 0 && ms.channel.chan_explic == 0;
     }},
    {"Error: XYBDYINPUT_STFLOW needs channel routing (CHAN_EXPLIC): a stream inflow enters the "
     "channel node nearest its point.\n",
     [](const model_state& ms) {
       return ms.cards.xy_input.st_flow_given != 0 && ms.channel.chan_explic == 0;
     }},
    {"Error: XYBDYINPUT_STTIMESERIES needs channel routing (CHAN_EXPLIC): a stream inflow enters "
     "the channel node it names.\n",
     [](const model_state& ms) {
       return ms.cards.xy_input.st_series_given != 0 && ms.channel.chan_explic == 0;
     }},
    {"Error: FLOOD_STREAM needs channel routing (CHAN_EXPLIC): the stream flood depths are those "
     "of the channel nodes.\n",
     [](const model_state& ms) {
       return ms.cards.flood_stream_given != 0 && ms.channel.chan_explic == 0;
     }},
    // The stream species are channel constituents of the explicit network: without them the
    // channels carry no nutrients to start, show or add up.
    {"Error: ST_INIT_<species> and OUT_ST_<species> need the nutrients carried in the channels "
     "(CHAN_CON_TRANS with CHAN_EXPLIC): the stream species are channel constituents.\n",
     [](const model_state& ms) {
       const nsm_model* nsm = ms.transport.nsm.get();
       if (ms.transport.nutrients == 0 || nsm == nullptr || channel_nutrients(ms)) return false;
       for (int k = 0; k < nsm_species_count; ++k)
         if (nsm->st_init[k].mode != 0 || nsm->st_out[k].on != 0) return true;
       return false;
     }},
    {"Error: TOTAL_CHAN_N, TOTAL_CHAN_KN and TOTAL_CHAN_P need the nutrients carried in the "
     "channels (CHAN_CON_TRANS with CHAN_EXPLIC): the totals add up the channel nodes' "
     "species.\n",
     [](const model_state& ms) {
       return ms.transport.nutrients != 0 && !channel_nutrients(ms) &&
              (ms.cards.total_chan_n_given != 0 || ms.cards.total_chan_kn_given != 0 ||
               ms.cards.total_chan_p_given != 0);
     }},
    // The channel constituents are the overland constituents (or the nutrient species) the
    // plane's water hands to the channels, and they move along the explicit network's links.
    {"Error: CHAN_CON_TRANS needs overland contaminant transport (OV_CON_TRANS or NUTRIENTS): "
     "the channels carry on the constituents the overland water brings them.\n",
     [](const model_state& ms) {
       return ms.cards.chan_con_trans_given != 0 && ms.transport.ov_con_trans == 0 &&
              ms.transport.nutrients == 0;
     }},
    {"Error: CHAN_CON_TRANS needs channel routing (CHAN_EXPLIC): the channel constituents move "
     "along the links of the channel network.\n",
     [](const model_state& ms) {
       return ms.cards.chan_con_trans_given != 0 && ms.channel.chan_explic == 0;
     }},
    {"Error: SOIL_CON_TRANS needs overland contaminant transport (OV_CON_TRANS or NUTRIENTS): "
     "the soil column takes in and gives back the constituents of the overland water.\n",
     [](const model_state& ms) {
       return ms.transport.soil_con_trans != 0 && ms.transport.ov_con_trans == 0 &&
              ms.transport.nutrients == 0;
     }},
    // The bound phase rides on the overland sediment and comes from the soil column's sorbed
    // mass; in a channel network the wash load carries it on with the channel constituents
    // (without them it is lost to the stream); the lakes hold, settle and pass it on with their
    // sediment.
    {"Error: SEDIMENT_CONTAM needs overland erosion (SOIL_EROSION): the bound phase rides on the "
     "overland sediment.\n",
     [](const model_state& ms) {
       return ms.transport.sediment_contam != 0 && ms.transport.sediment.soil_erosion == 0;
     }},
    {"Error: SEDIMENT_CONTAM needs overland and soil contaminant transport (OV_CON_TRANS and "
     "SOIL_CON_TRANS): the bound phase comes from the soil column's sorbed mass and joins the "
     "overland constituents.\n",
     [](const model_state& ms) {
       return ms.transport.sediment_contam != 0 &&
              (ms.transport.ov_con_trans == 0 || ms.transport.soil_con_trans == 0);
     }},
    // The soil's constituents ride in the top of a soil column: the Green and Ampt soils' mixing
    // layer, the layered soil's carrier layers, the top of a Richards column.
    {"Error: SOIL_CON_TRANS needs an infiltration soil (GREEN_AMPT, INF_REDIST, INF_LAYERED_SOIL "
     "or INF_RICHARDS): the constituents are carried in the top of its column.\n",
     [](const model_state& ms) {
       const subsurface_state& ss = ms.subsurface;
       return ms.transport.soil_con_trans != 0 && !single_layer_green_ampt(ms) &&
              ss.inf_layered_soil == 0 && ss.inf_richards == 0;
     }},
};

}  // namespace

void check_inputs_supported(model_state& ms) {
  // INITIAL_DEPTH only tells the events that the surface may hold water at their start: its map
  // is never read, so a user who gave it depths is told where the depths are set.
  if (ms.cards.initial_depth_given != 0)
    echo_message(
        "Note: INITIAL_DEPTH %s is not read and sets no overland depth; the starting depths are "
        "set by READ_OV_HOTSTART or OV_INIT_DEPTH.\n",
        ms.cards.initial_depth);
  for (const card_needing_process& n : cards_needing_processes) {
    if (!n.on(ms)) continue;
    echo_message("%s", n.message);
    raise_own_message();
    return;
  }
  for (const unsupported_input& u : unsupported_inputs) {
    if (!u.on(ms)) continue;
    echo_message("Error: %s (the %s card) is not supported by this version.\n", u.what, u.card);
    raise_own_message();
    return;
  }
}

// The groundwater solver's own cards: a relaxation factor outside (0, 2) makes line
// over-relaxation stall or diverge, and a tolerance of 0 or less is never met.
static bool groundwater_solver_can_run(const model_state& ms) {
  const groundwater_state& ss = ms.groundwater;
  if (!ss.gw_simulation) return true;
  if (!(ss.gw_solve_factor > 0.0 && ss.gw_solve_factor < 2.0)) {
    echo_message(
        "Error: the relaxation factor of the groundwater solver (GW_RELAX_COEFF) is %g; it must "
        "lie above 0 and below 2.\n",
        ss.gw_solve_factor);
    raise_own_message();
    return false;
  }
  if (!(ss.gw_lsor_con > 0.0)) {
    echo_message(
        "Error: the convergence limit of the groundwater solver (GW_LSOR_CON) is %g m; it must "
        "be above 0.\n",
        ss.gw_lsor_con);
    raise_own_message();
    return false;
  }
  return true;
}

// Constituent cards that act only inside another process: given without it, they would be
// silently ignored, so the run stops naming what the card needs.
static bool constituent_cards_have_their_process(const model_state& ms) {
  const transport_state& tr = ms.transport;
  const project_cards& c = ms.cards;
  const struct {
    bool given;
    const char* message;
  } needs[] = {
      {tr.soil_static_conc != 0 && tr.soil_con_trans == 0,
       "Error: SOIL_STATIC_CONC holds the constituent concentrations of the soil column fixed; it "
       "needs soil constituent transport (SOIL_CON_TRANS), which keeps that column.\n"},
      {tr.contam_map_on != 0 && tr.ov_con_trans == 0,
       "Error: CONTAM_MAP gives the land load of the first overland constituent; it needs "
       "overland contaminant transport (OV_CON_TRANS).\n"},
      {tr.nutrients != 0 && tr.soil_con_trans == 0 &&
           (c.soils_nsm_n != 0 || c.soils_nsm_p != 0 || c.soils_nsm_c != 0),
       "Error: SOILS_NSM_N, SOILS_NSM_P and SOILS_NSM_C fill the nutrient pools of the soil "
       "column; they need soil constituent transport (SOIL_CON_TRANS), which keeps that "
       "column.\n"},
  };
  for (const auto& n : needs) {
    if (!n.given) continue;
    refuse(n.message);
    return false;
  }
  return true;
}

void check_project_options(model_state& ms) {
  if (!grid_and_clock_can_run(ms)) return;
  if (!groundwater_solver_can_run(ms)) return;
  if (!constituent_cards_have_their_process(ms)) return;
  const int code = first_conflict(ms);
  if (code != 0) raise_error(code);
}
