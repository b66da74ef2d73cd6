// The nutrient sections of the end-of-run summary: per soil pool the soil column's books, per
// water species the overland water's, the channels' and the whole system's books (each written by
// the constituent summary in its place, after the contaminants'), then the sub-model's exchange
// totals, the nitrogen and phosphorus books of the whole system, water and soil pools, and the
// channel lakes' nutrient totals. What the transport restored to emptied cells, nodes and lakes is
// held but never came in: every book shows it as its error.
#include "output/nsm_summary.h"

#include <algorithm>

#include "framework/model_state.h"
#include "output/contam_summary.h"
#include "transport/transport_steps.h"

namespace {

double total_at(const guarded_array<double>& a, int k) {
  return k >= 1 && k <= a.upper() ? a[k] : 0.0;
}

void element_block(FILE* fp, const char* element, const nsm_element_books& b) {
  fprintf(fp, "\n \n");
  fprintf(fp, "Nutrient %s books (water and soil pools) in (Kg) \n \n", element);
  const struct {
    const char* label;
    double value;
  } lines[] = {{"Initial mass in water", b.water_init},
               {"Initial mass in soil pools", b.soil_init},
               {"Precipitation mass gain", b.rain},
               {"Mass restored to emptied cells", b.restored},
               {"Outlet mass flux", b.out},
               {"Final mass in water", b.water_final},
               {"Final mass in soil", b.soil_final}};
  for (const auto& l : lines) {
    fprintf(fp, "%-31s %22.12lf \n", l.label, l.value);
    // Over a water table, what the aquifer's water brought up follows the rain.
    if (b.water_table && l.label == lines[2].label)
      fprintf(fp, "%-31s %22.12lf \n", "Exfiltration mass gain", b.exfil);
  }
  if (b.untracked_streams)
    fprintf(fp, "%-31s %22.12lf \n", "Mass lost to stream", b.lost_to_stream);
  if (b.channels) {
    const struct {
      const char* label;
      double value;
    } channel_lines[] = {{"Initial mass in channels", b.chan_init},
                         {"Channel outlet mass flux", b.chan_out},
                         {"Mass restored to emptied nodes", b.chan_restored},
                         {"Final mass in channels", b.chan_final}};
    for (const auto& l : channel_lines) fprintf(fp, "%-31s %22.12lf \n", l.label, l.value);
    if (b.points_on)
      fprintf(fp, "%-31s %22.12lf \n", "Channel point source mass gain", b.chan_point);
    if (b.ground_on) fprintf(fp, "%-31s %22.12lf \n", "Stream bed mass gain/loss", b.chan_ground);
  }
  if (b.lakes) {
    const struct {
      const char* label;
      double value;
    } lake_lines[] = {{"Initial mass in lakes", b.lake_init},
                      {"Precipitation mass on lakes", b.lake_rain},
                      {"Lake outlet mass flux", b.lake_out},
                      {"Mass restored to emptied lakes", b.lake_restored},
                      {"Final mass in lakes", b.lake_final}};
    for (const auto& l : lake_lines) fprintf(fp, "%-31s %22.12lf \n", l.label, l.value);
  }
  fprintf(fp, "Nutrient %s balance error %16.10lf percent \n", element, b.error_percent);
}

// The channel books of one species (kg): what the channels held at the start and hold now, what
// the plane handed them, what left through the channel outlet and what the routing restored to
// nodes it left negative (held, but no input: it is the books' error).
struct species_channel_books {
  double init = 0.0, final_mass = 0.0, gained = 0.0, out = 0.0, restored = 0.0;
  double ground = 0.0, point = 0.0, from_lakes = 0.0, to_lakes = 0.0;
  double error = 0.0;
};

species_channel_books channel_books(const model_state& ms, int c) {
  const transport_state& tr = ms.transport;
  const chan_contam_tables& cc = tr.chan_contam;
  const channel_state& ch = ms.channel;
  species_channel_books b;
  for (int link = 1; link <= ch.chan_link_count; ++link) {
    if ((ch.ltype[link] & (32 | 64 | 128)) != 0) continue;  // lakes, structures, captured
    for (int node = 1; node <= ch.nx[link]; ++node) {
      const int f = link * tr.con_node_stride + node;
      b.final_mass += (tr.chan_con_mass[c][f] + cc.chan_qlat_mass[c][f]) / 1000.0;
    }
  }
  b.init = cc.init_total[c];
  b.gained = cc.qlat_total[c];
  b.out = cc.out_total[c];
  b.restored = cc.restored[c];
  b.ground = has(cc.gw_total, c) ? cc.gw_total[c] : 0.0;
  b.point = has(cc.point_total, c) ? cc.point_total[c] : 0.0;
  // The channel lakes' outlets give the links below them mass; the links ending in a lake and
  // the nodes a rising lake took give the lakes theirs.
  if (cc.lakes >= 1) {
    b.from_lakes = cc.lake_to_chan[c];
    b.to_lakes = cc.lake_from_chan[c] + cc.lake_nodes_total[c];
  }
  const double in =
      b.init + b.gained + std::max(b.ground, 0.0) + std::max(b.point, 0.0) + b.from_lakes;
  const double left =
      b.final_mass + b.out + std::max(-b.ground, 0.0) + std::max(-b.point, 0.0) + b.to_lakes;
  b.error = in > 1e-16 ? (in - left) / in * 100.0 : 0.0;
  return b;
}

void channel_block(FILE* fp, const model_state& ms, int c, const char* name) {
  const chan_contam_tables& cc = ms.transport.chan_contam;
  const species_channel_books b = channel_books(ms, c);
  fprintf(fp, "\n \n");
  fprintf(fp, "Channel Contaminant Transport Summary for %s \n", name);
  fprintf(fp, "Amounts are total for simulations in (Kg) \n \n");
  fprintf(fp, "Initial Mass in Channels      %14.2lf \n", b.init);
  fprintf(fp, "Final Mass in Channels        %14.2lf \n \n", b.final_mass);
  fprintf(fp, "Mass gain from overland       %14.2lf \n", b.gained);
  if (!cc.point_total.empty()) fprintf(fp, "Point source mass gain        %14.2lf \n", b.point);
  if (ms.channel.stream_loss) fprintf(fp, "Groundwater mass gain/loss    %14.2lf \n", b.ground);
  fprintf(fp, "Outlet mass flux              %14.2lf \n", b.out);
  fprintf(fp, "Mass restored to emptied nodes %13.2lf \n", b.restored);
  if (cc.lakes >= 1) {
    fprintf(fp, "Mass gain from lakes          %14.2lf \n", b.from_lakes);
    fprintf(fp, "Mass loss to lakes            %14.2lf \n", b.to_lakes);
  }
  fprintf(fp, "\n");
  fprintf(fp, "Dissolved mass balance error       %14.4lf percent \n", b.error);
}

// Each channel lake's un-ionised ammonia and its nitrogen, Kjeldahl nitrogen and phosphorus
// totals at the end of the run (kg).
void lake_totals_block(FILE* fp, model_state& ms) {
  nsm_lakes_results(ms);
  const nsm_lakes& lk = ms.transport.nsm->lakes;
  if (lk.nh3.empty()) return;
  fprintf(fp, "\n \n");
  fprintf(fp, "Nutrient lake totals at the end of the run in (Kg) \n \n");
  for (int lake = 1; lake <= lk.lake_count; ++lake) {
    const struct {
      const char* label;
      double value;
    } lines[] = {{"un-ionised ammonia (NH3)", lk.nh3[lake]},
                 {"total nitrogen", lk.total_n[lake]},
                 {"total Kjeldahl nitrogen", lk.total_kn[lake]},
                 {"total phosphorus", lk.total_p[lake]}};
    for (const auto& l : lines)
      fprintf(fp, "Lake %-5d %-25s %22.12lf \n", lake, l.label, l.value / 1000.0);
  }
}

double total_at(const raw_array1d<double>& a, int c) {
  return has(a, c) ? a[c] : 0.0;
}

bool has_nsm(const transport_state& tr) {
  return tr.nutrients && tr.nsm != nullptr && tr.nsm->overland.first_constituent >= 1;
}

bool has_pools(const transport_state& tr) {
  return has_nsm(tr) && tr.soil_con_trans && !tr.nsm->soils.pool.empty();
}

bool water_table_of(const model_state& ms) {
  return ms.groundwater.water_table_on != 0 || ms.groundwater.gw_simulation != 0;
}

// The soil column's run books of soil pool p (kg): what it held at the start and holds now, what
// its partner species infiltrated into it and what it gave that species' water, with what the
// water's partner species exchanged with the ground through the column.
struct pool_books {
  double init = 0.0, final_mass = 0.0, infil = 0.0, uptake = 0.0;
  double seep_up = 0.0, seep_down = 0.0, exfil = 0.0, error = 0.0;
};

pool_books soil_pool_books(const model_state& ms, int p) {
  const transport_state& tr = ms.transport;
  const nsm_model* nsm = tr.nsm.get();
  const nsm_soils& soils = nsm->soils;
  const contam_tables& ct = tr.contam;
  const int first = nsm->overland.first_constituent;
  pool_books b;
  for (int cell = 1; cell <= soils.cell_count; ++cell)
    for (int l = 1; l <= soils.layer_count; ++l) b.final_mass += soils.pool[p][cell][l];
  b.final_mass /= 1000.0;
  // The water species that exchanges with the pool, if any.
  const int k = nsm_pool_species(p);
  if (k > 0) {
    const int c = first + k - 1;
    // What infiltrated or was taken up since the last soil step is on its way.
    double pending_in = 0.0, pending_up = 0.0;
    for (int cell = 1; cell <= ms.cell_count; ++cell) {
      pending_in += ct.soil_infil_mass[c][cell];
      pending_up += ct.soil_uptake_mass[c][cell];
    }
    b.infil = (soils.species_in[k] + pending_in) / 1000.0;
    b.uptake = (soils.species_out[k] + pending_up) / 1000.0;
    b.final_mass += (pending_in - pending_up) / 1000.0;
    b.seep_up = total_at(ct.soil_seep_up_total, c);
    b.seep_down = total_at(ct.soil_seep_down_total, c);
    b.exfil = total_at(ct.soil_exfil_total, c);
  }
  b.init = soils.initial[p] / 1000.0;
  const double in = b.init + b.infil + b.seep_up;
  const double out = b.final_mass + b.uptake + b.seep_down + b.exfil;
  b.error = in > 1e-6 ? (in - out) / in * 100.0 : 0.0;
  return b;
}

// The overland water's run books of one species (kg). What the transport restored to cells it
// left negative is held (in the final mass) but never came in: it shows as the books' error.
struct species_overland_books {
  double init = 0.0, final_mass = 0.0, rain = 0.0, uptake = 0.0, infil = 0.0, outlet = 0.0;
  double land = 0.0, restored = 0.0, exfil = 0.0, to_stream = 0.0, to_lakes = 0.0;
  double spilled = 0.0, error = 0.0;
};

species_overland_books overland_books(const model_state& ms, int c) {
  const transport_state& tr = ms.transport;
  const contam_tables& ct = tr.contam;
  species_overland_books b;
  for (int cell = 1; cell <= ms.cell_count; ++cell) b.final_mass += tr.ov_contam_mass[c][cell];
  b.final_mass /= 1000.0;
  b.init = total_at(tr.OV_MASS_INIT, c);
  b.rain = total_at(tr.OV_PRECIP_MASS, c);
  b.uptake = total_at(tr.OV_UPTAKE_MASS, c);
  b.infil = total_at(tr.OV_INFIL_MASS, c);
  b.outlet = total_at(tr.OV_MASS_OUT, c);
  b.land = total_at(tr.OV_LAND_MASS, c);
  b.restored = has(ct.neg_mass_total, c) ? ct.neg_mass_total[c] : 0.0;
  b.exfil = total_at(tr.OV_EXFIL_MASS, c);
  // In a channel network the stream cells hand their water's species to the channels, which
  // carry them on or, without channel constituents, take them out of the books.
  if (tr.chan_contam.ready != 0 || ms.channel.chan_explic != 0)
    b.to_stream = total_at(tr.OV_QLAT_MASS, c);
  // What the overland water gave the lakes over their shores (net), and the overland lakes'
  // spills back.
  const chan_contam_tables& cc = tr.chan_contam;
  const olake_contam_tables& oc = tr.olake_contam;
  b.to_lakes = cc.lakes >= 1 ? cc.ov_to_lakes[c] : 0.0;
  if (oc.lakes >= 1) {
    b.to_lakes += oc.from_ov_total[c];
    for (int lake = 1; lake <= oc.lakes; ++lake) b.to_lakes += oc.pending[c][lake] / 1000.0;
    b.spilled = oc.spill_total[c];
  }
  const double in = b.init + b.rain + b.uptake + b.exfil + b.spilled;
  const double out = b.final_mass + b.infil + b.outlet + b.land + b.to_stream + b.to_lakes;
  b.error = in > 1e-16 ? (in - out) / in * 100.0 : 0.0;
  return b;
}

void overland_block(FILE* fp, const model_state& ms, int c) {
  const transport_state& tr = ms.transport;
  const species_overland_books b = overland_books(ms, c);
  const bool streams = tr.chan_contam.ready != 0 || ms.channel.chan_explic != 0;
  fprintf(fp, "\n\n");
  fprintf(fp, "Overland Constituent Transport Summary for %s \n", constituent_name(tr, c));
  fprintf(fp, "Amounts are total for simulations in (Kg) \n \n");
  fprintf(fp, "Initial Dissolved mass on ov  %14.2lf \n", b.init);
  fprintf(fp, "Final Dissolved mass on ov    %14.2lf \n", b.final_mass);
  fprintf(fp, "\n");
  fprintf(fp, "Point source mass gain        %14.2lf \n", 0.0);
  if (water_table_of(ms)) fprintf(fp, "Exfiltration mass gain        %14.2lf \n", b.exfil);
  fprintf(fp, "Precipitation mass gain       %14.2lf \n", b.rain);
  fprintf(fp, "Uptake from soil              %14.2lf \n", b.uptake);
  fprintf(fp, "\n");
  fprintf(fp, "Mass loss to infiltration     %14.2lf \n", b.infil);
  fprintf(fp, "Outlet mass flux              %14.2lf \n", b.outlet);
  if (streams) fprintf(fp, "Mass loss to stream           %14.2lf \n", b.to_stream);
  if (tr.chan_contam.lakes >= 1 || tr.olake_contam.lakes >= 1) {
    fprintf(fp, "Mass loss to lakes            %14.2lf \n", b.to_lakes);
    fprintf(fp, "Mass spilled from lakes       %14.2lf \n", b.spilled);
  }
  fprintf(fp, "Mass gained from NSM kinetics   %14.4lf \n", 0.0);
  fprintf(fp, "Mass lost to NSM kinetics       %14.4lf \n", 0.0);
  if (!tr.soil_con_trans) fprintf(fp, "Mass left on land by drying   %14.2lf \n", b.land);
  fprintf(fp, "Mass restored to emptied cells %13.2lf \n", b.restored);
  fprintf(fp, "\n");
  fprintf(fp, "Contam mass balance error       %14.4lf percent \n", b.error);
}

// The whole system's run books of water species k (kg): its water on the plane, in the channels
// and the lakes, with its partner soil pool (or what it left in the soil's water).
void global_block(FILE* fp, const model_state& ms, int k) {
  const transport_state& tr = ms.transport;
  const int c = tr.nsm->overland.first_constituent + k - 1;
  const nsm_element_books b = nsm_species_books(ms, k);
  const double out = b.out + b.chan_out + b.lake_out + b.lost_to_stream +
                     std::max(-b.chan_ground, 0.0) + std::max(-b.chan_point, 0.0);
  fprintf(fp, "\n \n");
  fprintf(fp, "Contaminant Transport Global Summary for %s \n", constituent_name(tr, c));
  fprintf(fp, "Amounts are total for simulations in (Kg) \n \n");
  fprintf(fp, "Total initial mass            %14.2lf \n",
          b.water_init + b.soil_init + b.chan_init + b.lake_init);
  fprintf(fp, "Total final Mass              %14.2lf \n \n",
          b.water_final + b.soil_final + b.chan_final + b.lake_final);
  fprintf(fp, "Point source inputs           %14.2lf\n", b.chan_point);
  fprintf(fp, "Precipitation inputs          %14.2lf \n", b.rain + b.lake_rain);
  fprintf(fp, "Mass restored to emptied cells %13.2lf \n",
          b.restored + b.chan_restored + b.lake_restored);
  fprintf(fp, "Flux from GW to streams       %14.2lf \n", b.chan_ground);
  if (tr.soil_con_trans) fprintf(fp, "Soil mass in from groundwater %14.2lf \n \n", b.exfil);
  fprintf(fp, "Total mass out of system      %14.2lf \n \n", out);
  // Nothing transforms the species in this system: the sub-model's only process moves them
  // between the water and the soil pools, inside these books.
  fprintf(fp, "NSM gain/loss                 %14.2lf \n", 0.0);
  fprintf(fp, "\n");
  fprintf(fp, "Contam mass balance error       %14.4lf percent \n", b.error_percent);
}

// The sub-model's exchange between the water species and the soil pools over the run (kg): what
// the pools gave the water (in) and what the water carried into the soil (out).
void dmdt_block(FILE* fp, const model_state& ms) {
  const transport_state& tr = ms.transport;
  const nsm_model* nsm = tr.nsm.get();
  double in = 0.0, out = 0.0;
  if (tr.soil_con_trans && !nsm->soils.pool.empty()) {
    const contam_tables& ct = tr.contam;
    for (int k = 1; k <= nsm_species_count; ++k) {
      const int c = nsm->overland.first_constituent + k - 1;
      in += nsm->soils.species_out[k];
      out += nsm->soils.species_in[k];
      for (int cell = 1; cell <= ms.cell_count; ++cell) {
        in += ct.soil_uptake_mass[c][cell];
        out += ct.soil_infil_mass[c][cell];
      }
    }
  }
  fprintf(fp, "NSM dm/dt Summary\n");
  fprintf(fp, "  Total dm/dt in:  %14.4lf\n", in / 1000.0);
  fprintf(fp, "  Total dm/dt out: %14.4lf\n\n", out / 1000.0);
}

}  // namespace

void write_nsm_soil_sections(FILE* fp, const model_state& ms) {
  if (fp == nullptr || !has_pools(ms.transport)) return;
  const bool water_table = water_table_of(ms);
  for (int p = 1; p <= nsm_pool_count; ++p) {
    const pool_books b = soil_pool_books(ms, p);
    fprintf(fp, "\n \n");
    fprintf(fp, "Soil Constituent Transport Summary for %s \n", nsm_constituent_name(p - 1, true));
    fprintf(fp, "\n");
    fprintf(fp, "Initial Mass in Soil Column   %14.2lf \n", b.init);
    fprintf(fp, "Final Mass in Soil Column     %14.2lf \n \n", b.final_mass);
    fprintf(fp, "Mass added by infiltration    %14.2lf \n", b.infil);
    fprintf(fp, "Mass seepage up from GW       %14.2lf \n \n", b.seep_up);
    fprintf(fp, "Uptake from soil (NSM)        %14.2lf \n", b.uptake);
    // The pools have no rate equations in this system: nothing decays in them.
    fprintf(fp, "NSM decay mass               %14.2lf \n", 0.0);
    if (water_table) fprintf(fp, "Exfiltration mass loss        %14.2lf \n", b.exfil);
    fprintf(fp, "Mass seepage down to GW       %14.2lf \n \n", b.seep_down);
    fprintf(fp, "Soil mass balance error       %14.4lf \n", b.error);
    fprintf(fp, "\n");
  }
}

void write_nsm_overland_sections(FILE* fp, const model_state& ms) {
  if (fp == nullptr || !has_nsm(ms.transport)) return;
  const int first = ms.transport.nsm->overland.first_constituent;
  for (int k = 1; k <= nsm_species_count; ++k) overland_block(fp, ms, first + k - 1);
}

void write_nsm_channel_sections(FILE* fp, const model_state& ms) {
  const transport_state& tr = ms.transport;
  if (fp == nullptr || !has_nsm(tr) || !tr.chan_contam.ready) return;
  const int first = tr.nsm->overland.first_constituent;
  for (int k = 1; k <= nsm_species_count; ++k)
    channel_block(fp, ms, first + k - 1, constituent_name(tr, first + k - 1));
}

void write_nsm_global_sections(FILE* fp, const model_state& ms) {
  if (fp == nullptr || !has_nsm(ms.transport)) return;
  for (int k = 1; k <= nsm_species_count; ++k) global_block(fp, ms, k);
}

nsm_run_errors nsm_run_book_errors(const model_state& ms) {
  nsm_run_errors e;
  const transport_state& tr = ms.transport;
  if (!has_nsm(tr)) return e;
  e.on = true;
  const int first = tr.nsm->overland.first_constituent;
  e.channels = tr.chan_contam.ready != 0;
  e.pools = has_pools(tr);
  for (int k = 1; k <= nsm_species_count; ++k) {
    const int c = first + k - 1;
    e.overland[k] = overland_books(ms, c).error;
    if (e.channels) e.channel[k] = channel_books(ms, c).error;
    e.global[k] = nsm_species_books(ms, k).error_percent;
  }
  if (e.pools)
    for (int p = 1; p <= nsm_pool_count; ++p) e.pool[p] = soil_pool_books(ms, p).error;
  e.nitrogen = nsm_nitrogen_books(ms).error_percent;
  e.phosphorus = nsm_phosphorus_books(ms).error_percent;
  return e;
}

void write_nsm_run_summary(FILE* fp, model_state& ms) {
  if (fp == nullptr || !has_nsm(ms.transport)) return;
  fprintf(fp, "\n");
  dmdt_block(fp, ms);
  element_block(fp, "nitrogen", nsm_nitrogen_books(ms));
  element_block(fp, "phosphorus", nsm_phosphorus_books(ms));
  lake_totals_block(fp, ms);
}
