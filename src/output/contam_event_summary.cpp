// The contaminants' sections of the event runoff summary. At each event's start the run's books
// of every contaminant (its stocks and running totals) are taken; at the event's end the
// summary forms each term of the event as the change since then and prints the soil column's,
// the overland water's and the channels' books with their balance errors. Mass the transport
// had to add back to cells or nodes it left negative is printed but not counted as an input, so
// it shows in the error. Called by open_event_books and write_event_summary.
#include "output/contam_event_summary.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "framework/model_state.h"
#include "output/contam_summary.h"
#include "output/event_summary.h"

namespace {

// Snapshots contaminant k's run books, its stocks and running totals, from constituent_run_books.
// It is taken once when the event opens and again when the event is read, so each event term is
// the difference of two snapshots.
contam_event_terms terms_now(const model_state& ms, int k) {
  const constituent_books b = constituent_run_books(ms, k);
  contam_event_terms t;
  t.soil = b.soil_final;
  t.ov = b.ov_final;
  t.land = b.land_final;
  t.bound = b.bound_final;
  t.chan = b.chan_final;
  t.chan_bound = b.chan_bound_final;
  t.soil_infil = b.soil_infil;
  t.soil_uptake = b.soil_uptake;
  t.soil_decay = b.soil_decay;
  t.soil_seep_up = b.soil_seep_up;
  t.soil_exfil = b.soil_exfil;
  t.soil_seep_down = b.soil_seep_down;
  t.sed_eroded = b.sed_eroded;
  t.sed_deposited = b.sed_deposited;
  t.ov_point = b.ov_point;
  t.ov_precip = b.ov_precip;
  t.ov_uptake = b.ov_uptake;
  t.ov_infil = b.ov_infil;
  t.ov_out = b.ov_out;
  t.ov_decay = b.ov_decay;
  t.ov_to_land = b.ov_to_land;
  t.ov_neg = b.ov_neg;
  t.ov_exfil = b.ov_exfil;
  t.ov_to_stream = b.ov_to_stream;
  t.ov_to_lakes = b.ov_to_lakes;
  t.olake_from_ov = b.olake_from_ov;
  t.olake_spill = b.olake_spill;
  t.sed_source = b.sed_source;
  t.sed_out = b.sed_out;
  t.bound_to_channels = b.bound_to_channels;
  // The event keeps a single bound-to-lakes total: what the plane's sediment handed to the channel
  // lakes plus what it handed to the overland lakes.
  t.bound_to_lakes = b.bound_to_lakes + b.bound_to_olakes;
  t.chan_in = b.chan_in;
  t.chan_out = b.chan_out;
  t.chan_decay = b.chan_decay;
  t.chan_restored = b.chan_restored;
  t.chan_gw = b.chan_gw;
  t.chan_point = b.chan_point;
  t.chan_released = b.chan_released;
  t.chan_bound_out = b.chan_bound_out;
  t.lake_to_chan = b.lake_to_chan;
  t.lake_from_chan = b.lake_from_chan;
  t.lake_nodes = b.lake_nodes;
  return t;
}

// k must lie within the type table's range and be of type 1. Other types, the nutrient species,
// get no contaminant books here.
bool is_contaminant(const transport_state& tr, int k) {
  return k >= 1 && k <= tr.constituent_type.upper() && tr.constituent_type[k] == 1;
}

// The share of what came in that the out side does not account for, in percent; for example in 100
// and out 98 give 2. An input at or below the threshold gives 0, so an event with nothing in
// reports no error.
double error_percent(double in, double out, double threshold) {
  return in > threshold ? (in - out) / in * 100.0 : 0.0;
}

// gain and loss split a signed net total into its input and output parts: for example -3 gives
// gain 0 and loss 3, and +3 gives gain 3 and loss 0.
double gain(double x) {
  return x > 0.0 ? x : 0.0;
}
double loss(double x) {
  return x < 0.0 ? -x : 0.0;
}

// One aligned value line: masses with two decimals, balance errors with four.
void value(FILE* fp, const char* label, double v, int extra = 0) {
  // extra is passed on to summary_print_line unchanged; the final soil and channel masses pass 1.
  summary_print_line(fp, label, v, 50, '.', 14, "%14.2lf", extra);
}
void value4(FILE* fp, const char* label, double v) {
  summary_print_line(fp, label, v, 50, '.', 14, "%14.4lf", 0);
}

// Either the water-table flag or groundwater simulation turns on the exfiltration and seepage
// lines.
bool water_table_on(const model_state& ms) {
  return ms.groundwater.water_table_on != 0 || ms.groundwater.gw_simulation != 0;
}

// A running total of the event books and the book that takes its change over the event.
struct event_change {
  // Pointers to members let one loop in contam_event fill every listed book from its term.
  double contam_event_books::*book;
  double contam_event_terms::*term;
};

// Several pairs join differently named fields: ov_from_lakes takes the lake spill, bound_out takes
// sed_out, chan_from_lakes takes lake_to_chan, and chan_to_lakes takes lake_from_chan. A book
// missing from this list is set by hand in contam_event or stays 0.
constexpr event_change event_changes[] = {
    {&contam_event_books::soil_infil, &contam_event_terms::soil_infil},
    {&contam_event_books::soil_seep_down, &contam_event_terms::soil_seep_down},
    {&contam_event_books::soil_seep_up, &contam_event_terms::soil_seep_up},
    {&contam_event_books::soil_exfil, &contam_event_terms::soil_exfil},
    {&contam_event_books::soil_decay, &contam_event_terms::soil_decay},
    {&contam_event_books::ov_point, &contam_event_terms::ov_point},
    {&contam_event_books::ov_exfil, &contam_event_terms::ov_exfil},
    {&contam_event_books::ov_precip, &contam_event_terms::ov_precip},
    {&contam_event_books::ov_uptake, &contam_event_terms::ov_uptake},
    {&contam_event_books::ov_infil, &contam_event_terms::ov_infil},
    {&contam_event_books::ov_out, &contam_event_terms::ov_out},
    {&contam_event_books::ov_to_stream, &contam_event_terms::ov_to_stream},
    {&contam_event_books::ov_decay, &contam_event_terms::ov_decay},
    {&contam_event_books::ov_from_lakes, &contam_event_terms::olake_spill},
    {&contam_event_books::ov_to_land, &contam_event_terms::ov_to_land},
    {&contam_event_books::ov_neg, &contam_event_terms::ov_neg},
    {&contam_event_books::sed_source, &contam_event_terms::sed_source},
    {&contam_event_books::bound_to_channels, &contam_event_terms::bound_to_channels},
    {&contam_event_books::bound_out, &contam_event_terms::sed_out},
    {&contam_event_books::bound_to_lakes, &contam_event_terms::bound_to_lakes},
    {&contam_event_books::chan_in, &contam_event_terms::chan_in},
    {&contam_event_books::chan_point, &contam_event_terms::chan_point},
    {&contam_event_books::chan_gw, &contam_event_terms::chan_gw},
    {&contam_event_books::chan_out, &contam_event_terms::chan_out},
    {&contam_event_books::chan_decay, &contam_event_terms::chan_decay},
    {&contam_event_books::chan_from_lakes, &contam_event_terms::lake_to_chan},
    {&contam_event_books::chan_to_lakes, &contam_event_terms::lake_from_chan},
    {&contam_event_books::chan_lake_nodes, &contam_event_terms::lake_nodes},
    {&contam_event_books::chan_released, &contam_event_terms::chan_released},
    {&contam_event_books::chan_restored, &contam_event_terms::chan_restored},
    {&contam_event_books::chan_bound_out, &contam_event_terms::chan_bound_out},
};

// The change of running total `term` since the event began.
double since(const contam_event_terms& start, const contam_event_terms& now,
             double contam_event_terms::*term) {
  // For example, a total of 4.0 kg at the start and 6.5 kg now gives 2.5 kg for the event.
  return now.*term - start.*term;
}

}  // namespace

// Fills ms.output.event_constituents.contam with one start snapshot per contaminant, indexed by k.
void open_contam_event_books(model_state& ms) {
  const transport_state& tr = ms.transport;
  std::vector<contam_event_terms>& start = ms.output.event_constituents.contam;
  // Returns before touching the vector, so starts stored by an earlier call stay as they were.
  if (!tr.ov_con_trans || tr.num_contaminants < 1) return;
  // Sized num_contaminants + 1 so that k indexes the vector directly; slot 0 and the slots of
  // non-contaminants keep zeroed terms.
  start.assign(static_cast<std::size_t>(tr.num_contaminants) + 1, contam_event_terms{});
  for (int k = 1; k <= tr.num_contaminants; ++k)
    if (is_contaminant(tr, k)) start[static_cast<std::size_t>(k)] = terms_now(ms, k);
}

// The event terms are the changes between the stored start and a snapshot taken now, so the result
// depends on when this is called; every writer calls it afresh for each contaminant.
contam_event_books contam_event(const model_state& ms, int k) {
  contam_event_books e;
  const std::vector<contam_event_terms>& starts = ms.output.event_constituents.contam;
  // When k has no stored start, for example because the books were never opened, all the books
  // come back 0.
  if (k < 1 || static_cast<std::size_t>(k) >= starts.size()) return e;
  const contam_event_terms& s = starts[static_cast<std::size_t>(k)];
  const contam_event_terms n = terms_now(ms, k);
  // Every running total's part in the event: its change since the event began.
  for (const event_change& change : event_changes) e.*change.book = since(s, n, change.term);
  // The soil column.
  e.soil_init = s.soil;
  // The end of the event is whatever the stocks hold at this call.
  e.soil_final = n.soil;
  // The water's net uptake from the soil: out of the column when positive, into it when not.
  const double uptake = since(s, n, &contam_event_terms::soil_uptake);
  // For example, a net uptake of -1.5 gives soil_to_water 0 and water_to_soil 1.5.
  e.soil_to_water = gain(uptake);
  e.water_to_soil = loss(uptake);
  // Settling gave the column what erosion did not take from it.
  e.soil_sediment = since(s, n, &contam_event_terms::sed_deposited) -
                    since(s, n, &contam_event_terms::sed_eroded);
  // For example, init 10, infil 2, final 11 and decay 0.5 with every other term 0 give in 12 and
  // out 11.5. That is an error of 0.5 / 12 * 100 ≈ 4.1667 percent.
  e.soil_error = error_percent(
      e.soil_init + e.soil_infil + e.soil_seep_up + e.water_to_soil + gain(e.soil_sediment),
      e.soil_final + e.soil_seep_down + e.soil_exfil + e.soil_decay + e.soil_to_water +
          loss(e.soil_sediment),
      1e-16);

  // The overland water.
  e.ov_init = s.ov;
  e.ov_final = n.ov;
  e.bound_final = n.bound;
  e.land_init = s.land;
  e.land_final = n.land;
  // The loss to lakes joins the hand-over to the channel lakes with the overland lakes' net gain
  // from the plane's water.
  e.ov_to_lakes = since(s, n, &contam_event_terms::ov_to_lakes) +
                  since(s, n, &contam_event_terms::olake_from_ov);
  // ov_neg appears in neither sum, so mass restored to cells stays in the error instead of closing
  // the balance.
  e.ov_error =
      error_percent(e.ov_init + e.ov_point + e.ov_precip + e.ov_exfil + gain(e.ov_uptake) +
                        e.ov_from_lakes + gain(e.sed_source),
                    e.ov_final + e.ov_infil + e.ov_out + e.ov_to_stream + e.ov_decay +
                        e.ov_to_lakes + e.ov_to_land + loss(e.ov_uptake) + loss(e.sed_source),
                    1e-16);

  // The channels.
  e.chan_init = s.chan;
  e.chan_final = n.chan;
  e.chan_bound_final = n.chan_bound;
  // The threshold here is 0, unlike the soil and overland balances. chan_restored appears in
  // neither sum and so stays in the error, while the nodes taken by lakes count as an output.
  e.chan_error = error_percent(e.chan_init + e.chan_in + gain(e.chan_point) + gain(e.chan_gw) +
                                   e.chan_from_lakes + gain(e.chan_released),
                               e.chan_final + e.chan_out + e.chan_decay + loss(e.chan_point) +
                                   loss(e.chan_gw) + e.chan_to_lakes + e.chan_lake_nodes +
                                   loss(e.chan_released),
                               0.0);
  return e;
}

// Writes nothing unless both the overland and the soil transport are on. Each contaminant's event
// books are computed afresh.
void write_contam_event_soil(FILE* fp, const model_state& ms) {
  const transport_state& tr = ms.transport;
  if (fp == nullptr || !tr.ov_con_trans || !tr.soil_con_trans) return;
  // The decay and exchange lines appear only when the constituent table was read.
  const bool table = tr.contam.contam_table_read != 0;
  const bool water_table = water_table_on(ms);
  for (int k = 1; k <= tr.num_contaminants; ++k) {
    if (!is_contaminant(tr, k)) continue;
    const contam_event_books e = contam_event(ms, k);
    fprintf(fp, "\n\n");
    fprintf(fp, "Soil Contaminant Transport Summary for %s \n", constituent_name(tr, k));
    fprintf(fp, "\n");
    value(fp, "Initial Mass in Soil Column", e.soil_init);
    value(fp, "Final Mass in Soil Column", e.soil_final, 1);
    value(fp, "Mass added by infiltration", e.soil_infil);
    if (water_table) value(fp, "Exfiltration mass loss", e.soil_exfil);
    value(fp, "Mass seepage to water table", e.soil_seep_down);
    if (water_table) value(fp, "Mass seepage from water table", e.soil_seep_up);
    if (table) {
      value(fp, "Soil decay mass", e.soil_decay);
      value(fp, "Surface water exchange from soil", e.soil_to_water);
      value(fp, "Surface water exchange to soil", e.water_to_soil);
    }
    // The eroded or deposited line appears only when the sediment carries constituents; a positive
    // value means the column gained mass.
    if (tr.sed_contam.ready) value(fp, "Sediment eroded(-)/deposited(+)", e.soil_sediment);
    fprintf(fp, "\n");
    value4(fp, "Soil mass balance error", e.soil_error);
    // With static soil concentrations the note explains the soil error just printed.
    if (tr.soil_static_conc)
      fprintf(fp,
              "When using static soil concentrations, mass balance errors represent implied "
              "additions to soil top layer \n");
  }
}

// Writes nothing without overland transport. The lines shown depend on the run's switches, but the
// balance always uses every term.
void write_contam_event_overland(FILE* fp, const model_state& ms) {
  const transport_state& tr = ms.transport;
  if (fp == nullptr || !tr.ov_con_trans) return;
  const bool table = tr.contam.contam_table_read != 0;
  const bool soil = tr.soil_con_trans != 0;
  const bool water_table = water_table_on(ms);
  const bool bound = tr.sed_contam.ready != 0;
  // The stream cells hand their water's mass to the channels, which carry it on or, without
  // channel constituents, take it out of the books.
  const bool streams = tr.chan_contam.ready != 0 || ms.channel.chan_explic != 0;
  // Either the channel lakes or the overland lakes carry constituents.
  const bool lakes = tr.chan_contam.lakes >= 1 || tr.olake_contam.lakes >= 1;
  for (int k = 1; k <= tr.num_contaminants; ++k) {
    if (!is_contaminant(tr, k)) continue;
    const contam_event_books e = contam_event(ms, k);
    fprintf(fp, "\n \n");
    fprintf(fp, "Overland Contaminant Transport Summary for %s \n", constituent_name(tr, k));
    fprintf(fp, "Amounts are total mass for event in (Kg) \n \n");
    value(fp, "Initial Dissolved Mass on Overland", e.ov_init);
    value(fp, "Final Dissolved Mass on Overland", e.ov_final);
    if (bound) {
      value(fp, "Final attached to susp seds", e.bound_final);
      value(fp, "Final total (attached+dissolved)", e.bound_final + e.ov_final);
    }
    fprintf(fp, "\n");
    if (!soil) {
      value(fp, "Initial undissolved mass", e.land_init);
      value(fp, "Final undissolved mass", e.land_final);
      fprintf(fp, "\n");
    }
    value(fp, "Point source mass gain", e.ov_point);
    if (water_table) value(fp, "Exfiltration gain", e.ov_exfil);
    value(fp, "Precipitation gain", e.ov_precip);
    if (table) value(fp, "Uptake from soil", e.ov_uptake);
    if (tr.olake_contam.lakes >= 1) value(fp, "Spilled from lakes", e.ov_from_lakes);
    fprintf(fp, "\n");
    value(fp, "Infiltration", e.ov_infil);
    // Exactly one of the two lines is printed: the lateral flow to streams when streams take the
    // water, otherwise the outlet flux.
    if (streams)
      value(fp, "Lateral flow to streams", e.ov_to_stream);
    else
      value(fp, "Outlet flux", e.ov_out);
    if (table) value(fp, "Decay loss", e.ov_decay);
    if (lakes) value(fp, "Flux to lake", e.ov_to_lakes);
    // Without the soil column, drying water leaves its mass on the land, so the line shows only
    // then.
    if (!soil) value(fp, "Left on land by drying", e.ov_to_land);
    value(fp, "Negative mass", e.ov_neg);
    // The sediment lines need the sediment to carry constituents; the attached mass goes to the
    // channels when streams take it, otherwise out at the outlet.
    if (bound) {
      value(fp, "Sediment source", e.sed_source);
      fprintf(fp, "\n");
      if (streams)
        value(fp, "Attached entering channels", e.bound_to_channels);
      else
        value(fp, "Attached exiting outlet", e.bound_out);
      if (lakes) value(fp, "Attached entering lakes", e.bound_to_lakes);
    }
    fprintf(fp, "\n");
    value4(fp, "Dissolved mass balance error", e.ov_error);
  }
}

// Writes nothing unless both overland transport and channel constituent transport are ready.
void write_contam_event_channels(FILE* fp, const model_state& ms) {
  const transport_state& tr = ms.transport;
  if (fp == nullptr || !tr.ov_con_trans || !tr.chan_contam.ready) return;
  const bool table = tr.contam.contam_table_read != 0;
  const bool lakes = tr.chan_contam.lakes >= 1;
  // The sediment-bound section below needs the channels' sediment to carry constituents.
  const bool bound = tr.sed_contam.chan_ready != 0;
  for (int k = 1; k <= tr.num_contaminants; ++k) {
    if (!is_contaminant(tr, k)) continue;
    const contam_event_books e = contam_event(ms, k);
    fprintf(fp, "\n \n");
    fprintf(fp, "Channel Contaminant Transport Summary for %s \n", constituent_name(tr, k));
    fprintf(fp, "Amounts are total for event in (Kg) \n \n");
    fprintf(fp, "Dissolved State Mass Balance... \n \n");
    value(fp, "Initial Dissolved Mass in Channels", e.chan_init);
    value(fp, "Final Dissolved Mass in Channels", e.chan_final, 1);
    value(fp, "Mass gain from overland", e.chan_in);
    value(fp, "Point source mass gain", e.chan_point);
    if (lakes) {
      value(fp, "Flow from lake to channel", e.chan_from_lakes);
      value(fp, "Exchange with lakes (-)", e.chan_lake_nodes);
    }
    // The groundwater line appears only when the streams lose water to the ground; the balance
    // counts its signed parts either way.
    if (ms.channel.stream_loss) value(fp, "Groundwater net mass gain(+)/loss(-)", e.chan_gw);
    if (bound) value(fp, "Exhange with sediments", e.chan_released);
    if (lakes) value(fp, "Flows to lake", e.chan_to_lakes);
    value(fp, "Outlet mass flux", e.chan_out);
    if (table) value(fp, "Mass decay loss", e.chan_decay);
    value(fp, "Restored to emptied nodes", e.chan_restored);
    fprintf(fp, "\n");
    value4(fp, "Contam mass balance error", e.chan_error);
    fprintf(fp, "\n");
    // Without a bound phase the contaminant's section ends after the dissolved balance.
    if (!bound) continue;
    fprintf(fp, "Contaminants Attached to Sediment Mass Balance...\n \n");
    value(fp, "Lateral flow into channels", e.bound_to_channels);
    value(fp, "Exiting watershed", e.chan_bound_out);
    // The bound phase sees the exchange with the opposite sign: mass released to the water left
    // the sediment.
    value(fp, "Exchange with dissolved", -e.chan_released);
    value(fp, "Attached to suspended sed", e.chan_bound_final);
    if (lakes) value(fp, "Attached entering lakes", e.bound_to_lakes);
    // Printed with four decimals through value4; it is a sum of stocks, not a balance error.
    value4(fp, "Total (dissolved+attached)", e.chan_final + e.chan_bound_final);
    fprintf(fp, "\n");
  }
}
