// Checks and input files that the constituent and nutrient whole-run cases share: the books of a
// tracer's soil column and overland water, of the sediment-bound phase and of the whole system,
// the nitrogen and phosphorus books of the nutrient summary, and the nutrient tables and aquatic
// environment file the cases write.
#pragma once

#include <string>
#include <vector>

namespace torva_test {

// The aquatic environment file of one environment, DEFAULT, over the id map `index_map`.
std::string one_aquatic_env(const std::string& index_map);

// A nutrient table of id 1 over the index map named `map_name`: the keyword line, NUM_IDS 1, the
// `precip` line (a PRECIP_CONC line, or nothing), the column header and the row of id 1.
std::string nutrient_table(const std::string& keyword, const std::string& map_name,
                           const std::string& values, const std::string& precip = "",
                           const std::string& description = "land use");

// Copies the inputs of the example with channels into the working folder and writes its
// mapping-table file channel.cmt: the mask as index map, and the CONTAMINANT_TRANSPORT table of
// one constituent "tracer" (outputs "tracer.out") that the rain brings at 1000 g/m3, with the
// eight values `values` for every cell.
void write_channel_example_with_tracer(const std::string& values);

// A mapping-table file over the index map `index_map` (named "Land") with the NSM_N table of id 1
// (the values `n`, the rain's concentrations `rain_n` on its PRECIP_CONC line) and the soil pools'
// NSM_SOIL_N and NSM_SOIL_P tables.
std::string nitrogen_and_pool_tables(const std::string& index_map, const std::string& n,
                                     const std::string& rain_n, const std::string& soil_n,
                                     const std::string& soil_p);

// The nutrient tables of the cases where the ground's water comes up, over the index map named
// "Soils": that water carries 1000 g/m3 of nitrate (NSM_GW_N) and nothing else; the mixing layer
// of each cell holds 2 kg of ammonium, 4 kg of nitrate, 1 kg of organic nitrogen and 1.5 kg of
// phosphorus pools (NSM_SOIL_N, NSM_SOIL_P).
std::string seeped_nutrient_tables();
// Their cards: soil constituents in a mixing layer of 10 cm, and the nutrients with the aquatic
// environment file `env_file`, the pools released into the water at 5 per day.
std::string seeped_nutrient_cards(const std::string& env_file);

// The number after the first line of `text` from `after` on that starts with `label`; NaN when
// `after` or such a line is missing.
double number_after(const std::string& text, const std::string& after, const std::string& label);

// One element's books of a nutrient summary (kg), read from its heading on.
struct nutrient_books {
  double water_init = 0.0;  // "Initial mass in water"
  double soil_init = 0.0;   // "Initial mass in soil pools"
  double rain = 0.0;        // "Precipitation mass gain"
  double restored = 0.0;    // "Mass restored to emptied cells"
  double out = 0.0;         // "Outlet mass flux"
  double water = 0.0;       // "Final mass in water"
  double soil = 0.0;        // "Final mass in soil"
};
nutrient_books read_nutrient_books(const std::string& summary, const std::string& heading);

// An element of a run in which the ground's water came up: the heading of its books, its
// concentration in the ground's water (g/m3) and the soil pools' initial mass by hand (kg).
struct seeped_element {
  const char* books;
  double gw;
  double soil_init;
};
// Per element: what the exfiltration brought is the `seeped` volume (m3) times the element's
// concentration, to the 0.005 m3 the volume is printed to; the pools' initial mass is the hand's;
// what the water and the pools held and what came up equal what left through the outlet and what
// the water and the soil hold, to 1e-9 of it.
void expect_seeped_nutrient_books_close(const std::string& summary, double seeped,
                                        const std::vector<seeped_element>& elements);

// A tracer's books of the last constituent summary, to 1e-9 of what came in: the soil column's
// initial mass and what infiltrated (`soil_in`) equal its final mass, what it gave the water and
// what seeped down out of it (`seep`); the water's initial mass, the rain's, what the soil gave
// and what the transport `restored` equal its final mass, what infiltrated and the outlet's.
// The run's overall water balance error stays under 1e-6 %. Returns the soil's initial mass.
double expect_soil_and_water_books_close(const std::string& summary, double soil_in,
                                         double restored, double seep);

// A tracer that the ground's water brought up, `up` kg by hand (to `printed` kg), of which the
// overland water gained `gain` kg: the pooled water holds the gain. Through a mixing layer
// (`through_soil`) the layer took in what came up and gave the gain; straight onto the surface
// the system holds just the gain, to 1e-9 of it. Returns what the layer took in (0 without one).
double expect_seeped_tracer_held(const std::string& summary, double up, double printed, double gain,
                                 bool through_soil);

// The run's water books are printed (the run totals) and their overall balance error stays under
// `percent`.
void expect_run_water_balance_below(const std::string& summary, double percent);

// The plane's sediment-bound books: what the erosion took up net (`eroded_net`) is what the
// suspended sediment holds bound now, what left the watershed bound, what it gave the water and
// what it `handed` to the channels and lakes, to `tol` kg.
void expect_plane_bound_books_close(const std::string& summary, double eroded_net, double handed,
                                    double tol);

// The whole system: initial mass and the rain's equal final mass and what went out, to `tol` kg,
// and the printed constituent balance error stays under 1e-7.
void expect_system_books_close(const std::string& summary, double tol);

}  // namespace torva_test
