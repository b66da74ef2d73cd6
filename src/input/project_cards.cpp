// Run-parameter records: their release at the end of a run and the reset with the reader
// defaults that read_project_file applies before the first card, so that every card not given
// in the project file has its documented value.
#include "input/project_cards.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "transport/nutrients/nsm_model_state.h"

project_cards::~project_cards() {
  delete[] nsm_soil_coeffs;
  nsm_soil_coeffs = nullptr;
  // The run takes the container over by copying the pointer and clearing it here; when the run
  // stopped before that, the container is still ours and would otherwise be lost.
  delete nsm;
  nsm = nullptr;
  // The members follow: xy_input is released, then xy_output closes its files.
}

namespace {

void set_reader_defaults(project_cards& c) {
  c.k_river = 0.0;
  c.m_river = 1.0;
  c.m_lake = 10.0;
  c.first_order_chan_q = 0.0;
  c.event_min_q = 0.1;
  c.soil_moist_depth = 0.4;
  c.max_courant_number = 0.2;
  c.overtype = 2;
  c.richards_weight = 1.0;
  c.richards_dtheta_max = 0.0025;
  c.richards_k_option = 2;
  // Picard iterations of a Richards sub-step go on until no head moves by more than 0.1 % of
  // itself, up to this many: one pass alone loses drainage as the step shrinks.
  c.richards_iter_max = 20;
  c.richards_upper_option = 1;
  c.aquifer_delta_z = -999.9;
  c.soil_erosion = 1;
  c.gw_timestep = 1.0;
  c.gw_lsor_con = 1e-5;
  c.gw_relax_coeff = 1.0;  // plain line Gauss-Seidel unless GW_RELAX_COEFF says otherwise
  c.single_unsat_sat = 0.75;
  c.kinetics_timestep_factor = 1.0;
  c.ov_uptake_rate = 0.0;
  c.chan_ph = 7.2;
  c.x_freq = -1;
  c.xwin_width = 1000;
  c.xwin_height = 660;
  c.tev_event_num = -1;
  c.calib_comp_data = 2;  // not given
  c.calib_obj_func = 2;   // not given
}

}  // namespace

void reset_run_parameter_records(project_cards& cards, grid_time_params& grid,
                                 uniform_rain_params& rain) {
  // Rebuilding the record releases what it owns and empties every name, flag and number; the
  // two values the constructor sets to 1 are then cleared like every other field.
  std::destroy_at(&cards);
  std::construct_at(&cards);
  cards.calib_comp_data = 0;
  cards.calib_obj_func = 0;
  set_reader_defaults(cards);

  grid = grid_time_params{};
  grid.latitude = 0.0;
  grid.longitude = 0.0;

  rain = uniform_rain_params{};
  rain.rain_interpolation = 0;
}

namespace {

using D = card_range_defers;
constexpr double no_end = std::numeric_limits<double>::max();

// Every numeric card whose value the reader can judge on its own, with the range a real
// watershed may need. Not here, since the step that reads them names their bad values in its
// own terms: ROWS, COLS and RAIN_DURATION (the grid and clock checks), RICHARDS_DTHETA_MAX (the
// Richards columns), GW_RELAX_COEFF (the groundwater solver), CHAN_DECAY_COEF,
// CHAN_DISP_COEF and INIT_CHAN_CONC (the channel constituent set-up), and the switches of the
// console and the old display (SUPPRESS_PRINTING, X_FREQ, XWIN_*, SOIL_EROSION, FLUSH_BUFFER,
// ZENF_COMPRESSION, GW_LSOR_DIR). SILT_SIZE, CLAY_SIZE and SOIL_KINETICS_TIMESTEP_FACTOR are read
// and used by nothing, so no value of theirs can harm a run.
constexpr card_range card_ranges[] = {
    // Grid, clock and place.
    {"gridsize", 0.001, false, 1e5, false, " m", false, D::not_positive},
    {"outslope", 0.0, true, 1000.0, false, "", false, D::nothing},
    {"map_type", 0.0, false, 4.0, false, "", true, D::nothing},
    {"overtype", 1.0, false, 3.0, false, "", true, D::nothing},
    {"latitude", -90.0, false, 90.0, false, " degrees", false, D::nothing},
    {"longitude", -360.0, false, 360.0, false, " degrees", false, D::nothing},
    {"gmt", -24.0, false, 24.0, false, " hours", false, D::nothing},
    {"st_time_step", 0.0, false, 86400.0, false, " s", false, D::nothing},
    // The run's threads: a loop takes no more of them than the processors left free, and no
    // run of the model uses more than 256.
    {"num_threads", 1.0, false, 256.0, false, "", true, D::nothing},
    // The step of the time loop: every scheme sub-steps it, and a day is the longest step the
    // daily weather and the hourly records still meet; the clock cannot tell a step of a
    // thousandth of a second or less from none.
    {"timestep", 0.001, true, 86400.0, false, " s", false, D::not_a_number_nor_positive},
    // The length of an event run; a long-term run ends with its data and may give 0, which the
    // option checks refuse in an event run. The clock checks count its steps.
    {"tot_time", 1.0, false, 2147483647.0, false, " minutes", true, D::not_positive},
    // The output intervals: a card given names an interval, above 0 (a card not given takes the
    // default interval with a warning). The clock checks count their steps.
    {"hyd_freq", 0.0, true, no_end, false, " minutes", false, D::nothing},
    {"map_freq", 1.0, false, 2147483647.0, false, " minutes", true, D::nothing},
    // The outlet cell's row and column count from 1 (a cell outside the mask is accepted with
    // channels, whose outlet is the network's last node).
    {"outrow", 1.0, false, 2147483647.0, false, "", true, D::nothing},
    {"outcol", 1.0, false, 2147483647.0, false, "", true, D::nothing},
    // Rain of more than 5 m an hour has never fallen; an intensity of 0 or less is refused by
    // the precipitation check, one that is no number by the uniform-rain check.
    {"rain_intensity", 0.0, true, 5000.0, false, " mm/h", false, D::not_a_number_nor_positive},
    // Overland and channel flow.
    {"manning_n", 0.0, true, 1.0, false, "", false, D::nothing},
    {"max_courant_number", 0.0, true, 1.0, false, "", false, D::nothing},
    {"event_min_q", 0.0, false, no_end, false, " m3/s", false, D::nothing},
    {"first_order_chan_q", 0.0, false, no_end, false, " 1/s", false, D::nothing},
    {"bound_depth", 0.0, false, 1e4, false, " m", false, D::nothing},
    {"k_river", 0.0, false, 1.0, false, " m/h", false, D::nothing},
    {"m_river", 0.0, true, 1e3, false, " m", false, D::nothing},
    {"retention", 0.0, false, 1e4, false, " mm", false, D::nothing},
    {"unif_area_reduction", 0.0, false, 1.0, false, "", false, D::nothing},
    // Soils. The constituent set-up takes a mixing layer not above 0 from the soil with a
    // warning.
    {"soil_moist_depth", 0.0, true, 100.0, false, " m", false, D::nothing},
    {"top_layer_depth", 0.0, true, 100.0, false, " m", false, D::nothing},
    {"mixing_layer_depth", 0.0, true, 100.0, false, " m", false, D::not_positive},
    {"richards_weight", 0.0, false, 1.0, false, "", false, D::nothing},
    {"richards_iter_max", 1.0, false, 1e6, false, "", true, D::nothing},
    // Groundwater.
    {"aquifer_delta_z", 0.0, true, 1e4, false, " m", false, D::nothing},
    // The groundwater comes due on the loop's clock, which keeps times to 0.01 s: a shorter
    // step could not be told from the time before it.
    {"gw_timestep", 0.01, false, no_end, false, " s", false, D::nothing},
    {"single_unsat_sat", 0.0, false, 1.0, false, "", false, D::nothing},
    {"gw_leakage_rate", 0.0, false, no_end, false, " cm/h", false, D::nothing},
    {"gw_unif_porosity", 0.0, true, 1.0, false, "", false, D::nothing},
    // In cm/h, as the conductivity maps: clean gravel conducts about 3600 cm/h (1 cm/s);
    // 1,000,000 cm/h (near 3 m/s) lies far above any aquifer, and the solver's transmissivities
    // and fluxes stay real numbers below it.
    {"gw_unif_hycond", 0.0, false, 1e6, false, " cm/h", false, D::nothing},
    // The elevation every cell below it starts flooded to: one of the ground, as the channel
    // beds and lake surfaces take.
    {"init_elev_head", -1000.0, false, 10000.0, false, " m", false, D::nothing},
    // The head change below which the solver's sweeps stop: a limit of a decimetre already
    // stops them before the heads have settled, and leaves the groundwater books some percent
    // off, while a centimetre closes them. One not above 0 is named by the groundwater option
    // check.
    {"gw_lsor_con", 0.0, true, 0.01, false, " m", false, D::not_positive},
    // Overland constituents.
    {"ov_decay_coef", 0.0, false, no_end, false, " 1/day", false, D::nothing},
    {"ov_disp_coef", 0.0, false, no_end, false, " m2/s", false, D::nothing},
    // An exchange faster than once a second has no meaning at the model's steps.
    {"ov_uptake_rate", 0.0, false, 86400.0, false, " 1/day", false, D::nothing},
    {"ov_mass_load", 0.0, false, no_end, false, "", false, D::nothing},
    // Decay and water-soil exchange every this many overland intervals; a factor not above 0
    // takes the default 1 with a warning from the constituent set-up.
    {"kinetics_timestep_factor", 0.0, true, 1e6, false, "", false, D::not_positive},
    // Sediment: the sand grain of the channels, the porosity of a channel bed (a bed of
    // porosity 1 would be all water: its sand volume divides by 1 - porosity), and the water's
    // temperature, which sets its viscosity and the settling of every class (and, with the
    // nutrients, the ammonia equilibrium).
    {"sand_size", 0.0, false, 1000.0, false, " mm", false, D::nothing},
    {"sed_porosity", 0.0, false, 1.0, true, "", false, D::nothing},
    {"water_temp", 0.0, false, 50.0, false, " degrees C", false, D::nothing},
    // Nutrients: the pH of every water body, which sets the hydrogen ions.
    {"chan_ph", 0.0, false, 14.0, false, "", false, D::nothing},
    // The starting concentrations of the overland and stream species, when the card gives a
    // number rather than a map: none holds more than a million grams a cubic metre, the mass of
    // the water itself.
    {"ov_init_no2", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"ov_init_no3", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"ov_init_nh4", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"ov_init_on", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"ov_init_op", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"ov_init_dp", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"ov_init_alg", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"ov_init_cbod", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"ov_init_do", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_no2", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_no3", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_nh4", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_on", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_op", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_dp", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_alg", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_cbod", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    {"st_init_do", 0.0, false, 1e6, false, " g/m3", false, D::nothing},
    // Snow: the starting snow water equivalent of every cell, when the card gives a number
    // rather than a map; the deepest snow packs hold a few metres of water.
    {"init_swe_depth", 0.0, false, 100.0, false, " m", false, D::nothing},
};

// The unit of every card whose value, or the map it names, carries one and that has no range
// row above (or a range row without a unit): the unit the card's reader converts from. A unit
// of a range row is the one its bounds are printed in, so the two tables never give a card two
// units. Fractions, counts, choices and names carry none.
struct card_unit_row {
  const char* keyword;  // lower case, as in the card table
  const char* unit;
};
constexpr card_unit_row card_units[] = {
    // Grid and clock.
    {"elevation", "m"},
    {"tot_time", "minutes"},
    {"timestep", "s"},
    {"hyd_freq", "minutes"},
    {"map_freq", "minutes"},
    // Rain and weather.
    {"rain_duration", "minutes"},
    {"storage_capacity", "mm"},
    {"vheight", "m"},
    // Soils: the Green and Ampt maps are read in cm/h and cm and converted to m/s and m.
    {"conductivity", "cm/h"},
    {"capillary", "cm"},
    {"water_table", "m"},
    // Overland.
    {"reten_depth", "mm"},
    // Channels.
    {"m_lake", "m"},
    // Groundwater: the conductivity map is read in cm/h like the uniform value.
    {"gw_hycond_map", "cm/h"},
    {"aquifer_bottom", "m"},
    // Channel constituents: decay per day, divided by 86,400 at set-up.
    {"chan_decay_coef", "1/day"},
    {"chan_disp_coef", "m2/s"},
    {"init_chan_conc", "g/m3"},
};

std::string bound_text(double v) {
  char text[64];
  snprintf(text, sizeof text, "%.15g", v);
  return text;
}

}  // namespace

const card_range* numeric_card_range(std::string_view keyword) {
  for (const card_range& r : card_ranges)
    if (keyword == r.keyword) return &r;
  return nullptr;
}

const char* card_unit(std::string_view keyword) {
  if (const card_range* r = numeric_card_range(keyword); r != nullptr && r->unit[0] != '\0')
    return r->unit + (r->unit[0] == ' ' ? 1 : 0);
  for (const card_unit_row& u : card_units)
    if (keyword == u.keyword) return u.unit;
  return "";
}

bool card_value_allowed(const card_range& range, double value) {
  const bool nan_left =
      range.defers == D::not_a_number || range.defers == D::not_a_number_nor_positive;
  const bool not_positive_left =
      range.defers == D::not_positive || range.defers == D::not_a_number_nor_positive;
  if (nan_left && !std::isfinite(value)) return true;
  if (not_positive_left && !(value > 0.0)) return true;
  if (!std::isfinite(value)) return false;
  const bool above_low = range.low_excluded ? value > range.low : value >= range.low;
  const bool below_high = range.high_excluded ? value < range.high : value <= range.high;
  return above_low && below_high;
}

std::string card_range_text(const card_range& r) {
  if (r.whole)
    return "a whole number from " + bound_text(r.low) + " to " + bound_text(r.high) + r.unit;
  const bool lower = r.low > -no_end;
  const bool upper = r.high < no_end;
  std::string text = "a number";
  if (lower) text += (r.low_excluded ? " above " : " of at least ") + bound_text(r.low) + r.unit;
  if (lower && upper) text += " and";
  if (upper)
    text += (r.high_excluded ? " below "
             : lower         ? " at most "
                             : " of at most ") +
            bound_text(r.high) + r.unit;
  return text;
}
