// The overland sediment summary of the event runoff summary and of the end-of-run summary: the
// books of every size class, gathered from the cells' sediment volumes.
#include "output/sediment_summary.h"

#include "framework/core/error_state.h"
#include "framework/core/file_handle.h"
#include "framework/model_state.h"

double sediment_class_books::error_percent() const {
  // The balance is (eroded - everything accounted for) / eroded in percent, and it is 0 when
  // nothing was eroded; for example eroded 10, deposited 4, suspended 1, out 3, to channels 1 and
  // to lakes 0.5 give (10 - 9.5) / 10 * 100 = 5 percent.
  if (!(eroded > 1e-16)) return 0.0;
  return (eroded - (deposited + suspended + out + to_channels + to_lakes)) / eroded * 100.0;
}

sediment_class_books overland_sediment_books(const model_state& ms, int k) {
  sediment_class_books b;
  const ov_sediment_obj* sed = ms.transport.ov_sed.get();
  // Books of all zeros are returned when there is no overland sediment object, no cell volumes, or
  // a class number outside 1..row_count of vol_sed.
  if (sed == nullptr || sed->vol_sed.empty() || k < 1 || k > sed->vol_sed.row_count()) return b;
  // Only cells that both the model and the volume array have are summed: the smaller of the cell
  // count and the plane count.
  const int cells =
      ms.cell_count < sed->vol_sed.plane_count() ? ms.cell_count : sed->vol_sed.plane_count();
  for (int c = 1; c <= cells; ++c) {
    const double* v = sed->vol_sed[c][k];
    // The eroded total is minus the sum of slot 1, so erosion held there with a negative sign adds
    // up to a positive volume; slots 2 to 4 are summed as they are.
    b.eroded -= v[1];
    b.suspended += v[2];
    b.deposited += v[3];
    b.out += v[4];
  }
  // The channel and lake terms are whole-run totals for class k, not per-cell sums; each is read
  // only when its array has an entry for k.
  const raw_array1d<double>& chan = ms.transport.sed_to_chan;
  if (!chan.empty() && k <= chan.count()) b.to_channels = chan[k];
  const raw_array1d<double>& lakes = ms.transport.sed_to_lakes;
  if (!lakes.empty() && k <= lakes.count()) b.to_lakes = lakes[k];
  // The overland lakes add to the same lake term: the class-k column is summed over every overland
  // lake row.
  const raw_array2d<double>& olake_in = ms.transport.olake_sed_in;
  if (!olake_in.empty() && k <= olake_in.col_count())
    for (int lake = 1; lake <= olake_in.row_count(); ++lake) b.to_lakes += olake_in[lake][k];
  return b;
}

// With `event` set, only the header line and the wording of the error line change; every quantity
// is still a running total for the simulation.
void write_overland_sediment_summary(FILE* fp, const model_state& ms, bool event) {
  const transport_state& tr = ms.transport;
  if (fp == nullptr || !tr.sediment.soil_erosion || tr.ov_sed == nullptr) return;
  fprintf(fp, "Overland Sediment Summary\n");
  if (event) fprintf(fp, "Quantities are running totals for simulation - NOT EVENT \n");
  for (int k = 1; k <= tr.sediment.num_sed_classes; ++k) {
    const sediment_class_books b = overland_sediment_books(ms, k);
    // The class number is widened to long to match the %ld formats.
    const long s = k;
    fprintf(fp, "Total sediment %ld eroded from surface:        %16.8lf m3\n", s, b.eroded);
    fprintf(fp, "Total sediment %ld deposited on surface:       %16.8lf m3\n", s, b.deposited);
    fprintf(fp, "Total sediment %ld remaining in suspension:    %16.8lf m3\n", s, b.suspended);
    // With channel sediment on, the line shows what went into the channels; otherwise it shows
    // what left through the outlet. error_percent counts both terms either way.
    if (tr.chan_sediment)
      fprintf(fp, "Total sediment %ld transported into channels:  %16.8lf m3\n", s, b.to_channels);
    else
      fprintf(fp, "Total sediment %ld routed through outlet       %16.8lf m3\n", s, b.out);
    // The lake line appears when perennial lakes keep sediment books or when any overland lake
    // does.
    if ((ms.perennial_lakes && !tr.sed_to_lakes.empty()) || !tr.olake_sed_in.empty())
      fprintf(fp, "Total sediment %ld transported into lakes:     %16.8lf m3\n", s, b.to_lakes);
    if (event)
      fprintf(fp, "Mass balance error for sediment %ld %10.4lf percent \n", s, b.error_percent());
    else
      fprintf(fp, "Mass balance error for sediment %ld %10.4lf \n", s, b.error_percent());
    fprintf(fp, "\n");
  }
  // The overland lakes' own books, per lake and class: what the plane handed them (net of what
  // their water carried back out) is what settled on their beds and what they still hold.
  const int olakes = tr.olake_sed_in.empty() ? 0 : tr.olake_sed_in.row_count();
  for (int lake = 1; lake <= olakes; ++lake) {
    const long l = lake;
    fprintf(fp, "Sediment Summary for overland lake %ld\n", l);
    // A class is printed only while the overland lake arrays have a column for it.
    for (int k = 1; k <= tr.sediment.num_sed_classes && k <= tr.olake_sed_in.col_count(); ++k) {
      const long s = k;
      fprintf(fp, "Sediment %ld into the lake from overland (net): %16.8lf m3\n", s,
              tr.olake_sed_in[lake][k]);
      fprintf(fp, "Sediment %ld settled on the lake bed:           %16.8lf m3\n", s,
              tr.olake_sed_settled[lake][k]);
      fprintf(fp, "Sediment %ld remaining in lake suspension:      %16.8lf m3\n", s,
              tr.olake_sed[lake][k]);
    }
    fprintf(fp, "\n");
  }
  fprintf(fp, "\n");
}

namespace {

// Returns 0 when nothing came in (in at most 1e-16), so an empty book never divides by zero.
double percent(double in, double out) {
  return in > 1e-16 ? (in - out) / in * 100.0 : 0.0;
}

}  // namespace

double channel_sediment_books::sand_error() const {
  // The sand book counts the channels' starting sand stock as water in; sand left in the channels
  // and sand carried into lakes count as out.
  return percent(sand_initial + sand_in, sand_out + sand_final + sand_to_lakes);
}
double channel_sediment_books::wash_error() const {
  // The run-level wash book has no starting wash stock, unlike the event book, which adds the wash
  // held at the event's start.
  return percent(wash_in + wash_from_lakes, wash_out + wash_final + wash_to_lakes);
}
double channel_sediment_books::overall_error() const {
  // The overall error pools both books, so it is weighted by volume and is not the mean of the two
  // percentages.
  return percent(sand_initial + sand_in + wash_in + wash_from_lakes,
                 sand_out + sand_final + sand_to_lakes + wash_out + wash_final + wash_to_lakes);
}

channel_sediment_books channel_sediment_totals(const model_state& ms) {
  channel_sediment_books b;
  const transport_state& tr = ms.transport;
  const ov_sediment_obj* sed = tr.ov_sed.get();
  // All-zero books are returned when channel sediment is off or when there is no overland sediment
  // object or plane-to-channel totals.
  if (!tr.chan_sediment || sed == nullptr || tr.sed_to_chan.empty()) return b;
  b.sand_initial = tr.init_chan_sand_vol;
  for (int k = 1; k <= sed->num_sed_classes; ++k) {
    // Each class falls on one side by its sand flag: sand classes feed the sand in/out terms and
    // the others feed the wash-load terms.
    if (sed->sand[k]) {
      b.sand_in += tr.sed_to_chan[k];
      b.sand_out += tr.sand_out[k];
    } else {
      b.wash_in += tr.sed_to_chan[k];
      b.wash_out += tr.wash_out[k];
    }
  }
  // Slot 0: the bed stock that left when every class is finer than the sand grain.
  if (!tr.sand_out.empty()) b.sand_out += tr.sand_out[0];
  const channel_state& ch = ms.channel;
  // Every node as read, lakes and structures left out: a node a lake holds keeps its bed stock.
  for (int l = 1; l <= ch.chan_link_count; ++l) {
    // Links typed 32 or 64 are skipped, so bed stock held in a lake or structure is not counted as
    // channel sand.
    if (ch.ltype[l] & (32 | 64)) continue;
    // The node count as first read (og_nx1) is used when it covers this link; otherwise the
    // current nx is used.
    const int nodes = ch.og_nx1.count() >= l ? ch.og_nx1[l] : ch.nx[l];
    for (int j = 1; j <= nodes; ++j) {
      // Each node's sediment row is link * sed_node_stride + node; with a stride of 100, link 3
      // node 2 is row 302.
      const long f = static_cast<long>(l) * tr.sed_node_stride + j;
      // The sand columns run from 1 to num_sand_classes + 1, one more than the number of sand
      // classes, while the wash columns stop at num_fine_classes.
      for (int i = 1; i <= tr.num_sand_classes + 1; ++i) b.sand_final += tr.ch_sand_vol[f][i];
      for (int k = 1; k <= tr.num_fine_classes; ++k) b.wash_final += tr.ch_wash_vol[f][k];
    }
  }
  const int lakes = ms.perennial_lakes ? ch.num_lakes : 0;
  // Lake n's bed is row lake_row0 + n of the same sand array; the loop stops at the first lake
  // whose row lies past the array.
  for (int lake = 1; lake <= lakes && tr.lake_row0 + lake <= tr.ch_sand_vol.row_count(); ++lake)
    for (int i = 1; i <= tr.num_sand_classes + 1; ++i)
      b.sand_to_lakes += tr.ch_sand_vol[tr.lake_row0 + lake][i];
  b.wash_to_lakes = tr.wash_to_lakes;
  b.wash_from_lakes = tr.wash_from_lakes;
  return b;
}

void write_channel_sediment_summary(FILE* fp, const model_state& ms) {
  const transport_state& tr = ms.transport;
  // Prints nothing unless channel sediment is on and the plane handed totals to the channels.
  if (fp == nullptr || !tr.chan_sediment || tr.sed_to_chan.empty()) return;
  const channel_sediment_books b = channel_sediment_totals(ms);
  fprintf(fp, "Channel sediment routing mass quantities\n");
  for (int k = 1; k <= tr.sediment.num_sed_classes; ++k)
    fprintf(fp, "Total sediment %d transported into channels: %16.8lf m3\n", k, tr.sed_to_chan[k]);
  fprintf(fp, "\n");
  fprintf(fp, "Initial volume of sand in channels:        %16.8lf m3\n", b.sand_initial);
  fprintf(fp, "Total sand to chan from overland:          %16.8lf m3\n", b.sand_in);
  // The lake lines and the lake summary need both perennial lakes and kept lake sediment books.
  const bool lakes = ms.perennial_lakes && !tr.lake_sed_books.empty();
  if (lakes)
    fprintf(fp, "Total sand from chan to lakes:             %16.8lf m3\n", b.sand_to_lakes);
  fprintf(fp, "Total sand outlet discharge:               %16.8lf m3\n", b.sand_out);
  fprintf(fp, "Final sand in channels:                    %16.8lf m3\n", b.sand_final);
  fprintf(fp, "\n");
  fprintf(fp, "Total wash-load to chan from overland:     %16.8lf m3\n", b.wash_in);
  if (lakes) {
    fprintf(fp, "Total wash-load from chan to lakes :       %16.8lf m3\n", b.wash_to_lakes);
    fprintf(fp, "Total wash-load from lake to chan:         %16.8lf m3\n", b.wash_from_lakes);
  }
  fprintf(fp, "Total wash-load outlet discharge:          %16.8lf m3\n", b.wash_out);
  fprintf(fp, "Final wash-load remaining in suspension:   %16.8lf m3\n", b.wash_final);
  fprintf(fp, "\n Total channel sediment mass-balance:\n");
  fprintf(fp, "Mass conservation error for wash load:     %10.6f percent\n", b.wash_error());
  fprintf(fp, "Mass conservation error for sand load:     %10.6lf percent\n", b.sand_error());
  fprintf(fp, "Overall channel sediment mass cons. error: %10.6lf percent\n", b.overall_error());
  // The per-lake summary follows the channel balance in the same file.
  if (lakes) write_lake_sediment_summary(fp, ms);
}

namespace {

// The sand the channels carried into channel lake `lake` (m3), held in the lake's bed row.
double lake_sand(const transport_state& tr, int lake) {
  double sum = 0.0;
  for (int i = 1; i <= tr.num_sand_classes + 1; ++i) sum += tr.ch_sand_vol[tr.lake_row0 + lake][i];
  return sum;
}

// The wash load channel lake `lake` holds in suspension (m3).
double lake_suspended(const transport_state& tr, int lake) {
  double sum = 0.0;
  for (int k = 1; k <= tr.num_fine_classes; ++k) sum += tr.ch_wash_vol[tr.lake_row0 + lake][k];
  return sum;
}

// The channel lakes whose sediment books the run keeps (perennial lakes with channel sediment).
int sediment_lakes(const model_state& ms) {
  const transport_state& tr = ms.transport;
  // Returns 0, which turns off every lake section of the event summary, unless the lake books hold
  // a row for each lake and the sand array holds each lake's bed row.
  const int lakes = ms.perennial_lakes ? ms.channel.num_lakes : 0;
  if (lakes < 1 || tr.lake_sed_books.empty() || tr.lake_sed_books.row_count() < lakes ||
      tr.lake_row0 + lakes > tr.ch_sand_vol.row_count())
    return 0;
  return lakes;
}

// The seven lake values of sediment_event_terms for lake `lake`, as they stand now.
void lake_terms(const transport_state& tr, int lake, double* slot) {
  // Slots 0 to 4 are columns 1 to 5 of the lake's running books, so slot s is column s + 1.
  for (int s = 1; s <= 5; ++s) slot[s - 1] = tr.lake_sed_books[lake][s];
  slot[5] = lake_suspended(tr, lake);
  slot[6] = lake_sand(tr, lake);
}

}  // namespace

// Takes the snapshot that the event summary subtracts from: it must run at the event's start,
// before write_channel_sediment_event_summary, which prints nothing while to_chan is shorter than
// classes + 1.
void open_sediment_event_books(model_state& ms) {
  const transport_state& tr = ms.transport;
  sediment_event_terms& e = ms.output.event_constituents.sediment;
  // The peak is reset before the early return, so a run without channel sediment still starts each
  // event at 0.
  e.wash_peak = 0.0;
  if (!tr.chan_sediment || tr.ov_sed == nullptr || tr.sed_to_chan.empty()) return;
  const int classes = tr.sediment.num_sed_classes;
  // Index 0 is left at 0 so that class k is at index k, as in sed_to_chan.
  e.to_chan.assign(static_cast<std::size_t>(classes) + 1, 0.0);
  for (int k = 1; k <= classes && k <= tr.sed_to_chan.count(); ++k)
    e.to_chan[static_cast<std::size_t>(k)] = tr.sed_to_chan[k];
  const channel_sediment_books b = channel_sediment_totals(ms);
  // The channel stocks now become the event's starting stocks, and the running in/out totals
  // become the baselines that the event's shares are measured from.
  e.sand_stock = b.sand_final;
  e.sand_in = b.sand_in;
  e.sand_out = b.sand_out;
  e.sand_to_lakes = b.sand_to_lakes;
  e.wash_stock = b.wash_final;
  e.wash_in = b.wash_in;
  e.wash_out = b.wash_out;
  e.wash_to_lakes = b.wash_to_lakes;
  e.wash_from_lakes = b.wash_from_lakes;
  const int lakes = sediment_lakes(ms);
  const std::size_t slots = sediment_event_terms::lake_slots;
  // The lake snapshot is one block of lake_slots values per lake: lake n's block starts at n *
  // lake_slots, and block 0 stays unused.
  e.lakes.assign((static_cast<std::size_t>(lakes) + 1) * slots, 0.0);
  for (int lake = 1; lake <= lakes; ++lake)
    lake_terms(tr, lake, &e.lakes[static_cast<std::size_t>(lake) * slots]);
}

void write_channel_sediment_event_summary(FILE* fp, const model_state& ms) {
  const transport_state& tr = ms.transport;
  const sediment_event_terms& e = ms.output.event_constituents.sediment;
  const ov_sediment_obj* sed = tr.ov_sed.get();
  const int classes = tr.sediment.num_sed_classes;
  if (fp == nullptr || !tr.chan_sediment || sed == nullptr || tr.sed_to_chan.empty() ||
      static_cast<int>(e.to_chan.size()) < classes + 1)
    return;
  // Books recomputed now; each event term below is this minus the snapshot, and each final stock
  // is taken as it stands now.
  const channel_sediment_books now = channel_sediment_totals(ms);
  fprintf(fp, "Channel sediment routing mass quantities\n");
  fprintf(fp, "Quanties are this Event \n");
  // The event's share of what the plane handed the channels, per class and over the fine
  // (wash-load) classes.
  double wash_in = 0.0;
  for (int k = 1; k <= classes; ++k) {
    // The class-k amount for this event is the running total minus its value at the event's start;
    // fine classes are also summed into the event's wash-load input.
    const double in = tr.sed_to_chan[k] - e.to_chan[static_cast<std::size_t>(k)];
    if (!sed->sand[k]) wash_in += in;
    fprintf(fp, "Total sediment %d transported into channels this event: %10.2lf m3\n", k, in);
  }
  fprintf(fp, "\n");
  const double sand_init = e.sand_stock;
  const double sand_in = now.sand_in - e.sand_in;
  const double sand_to_lakes = now.sand_to_lakes - e.sand_to_lakes;
  const double sand_out = now.sand_out - e.sand_out;
  const double wash_init = e.wash_stock;
  const double wash_to_lakes = now.wash_to_lakes - e.wash_to_lakes;
  const double wash_from_lakes = now.wash_from_lakes - e.wash_from_lakes;
  const double wash_out = now.wash_out - e.wash_out;
  const int lakes = sediment_lakes(ms);
  fprintf(fp, "Initial volume of sand in channels:        %16.8lf m3\n", sand_init);
  fprintf(fp, "Event sand to chan from overland:          %16.8lf m3\n", sand_in);
  if (lakes > 0)
    fprintf(fp, "Event sand from chan to lakes:             %16.8lf m3\n", sand_to_lakes);
  fprintf(fp, "Event sand outlet discharge:               %16.8lf m3\n", sand_out);
  fprintf(fp, "Final sand in channels:                    %16.8lf m3\n", now.sand_final);
  fprintf(fp, "\n");
  fprintf(fp, "Initial wash load in suspension:           %16.8lf m3 \n", wash_init);
  fprintf(fp, "Event wash-load to chan from overland:     %16.8lf m3\n", wash_in);
  if (lakes > 0) {
    fprintf(fp, "Event wash-load from chan to lakes :       %16.8lf m3\n", wash_to_lakes);
    fprintf(fp, "Event wash-load from lake to chan:         %16.8lf m3\n", wash_from_lakes);
  }
  fprintf(fp, "Event wash-load outlet discharge:          %16.8lf m3\n", wash_out);
  fprintf(fp, "Final wash-load remaining in suspension:   %16.8lf m3\n", now.wash_final);
  fprintf(fp, "\n");
  fprintf(fp, "Maximum rate of wash-load discharge: %16.8lf cms\n", e.wash_peak);

  // The event balances count the starting stocks as input; lake transfers enter only when sediment
  // lakes exist, so a run without them balances on the channel terms alone.
  const double sand_in_all = sand_init + sand_in;
  const double sand_out_all = sand_out + now.sand_final + (lakes > 0 ? sand_to_lakes : 0.0);
  const double wash_in_all = wash_init + wash_in + (lakes > 0 ? wash_from_lakes : 0.0);
  const double wash_out_all = wash_out + now.wash_final + (lakes > 0 ? wash_to_lakes : 0.0);
  fprintf(fp, "\n Event channel sediment mass-balance:\n");
  fprintf(fp, "Mass conservation error for wash load:     %10.6lf percent\n",
          percent(wash_in_all, wash_out_all));
  fprintf(fp, "Mass conservation error for sand load:     %10.6lf percent\n",
          percent(sand_in_all, sand_out_all));
  fprintf(fp, "Overall channel sediment mass cons. error: %10.6lf percent\n",
          percent(sand_in_all + wash_in_all, sand_out_all + wash_out_all));

  if (lakes > 0) {
    const std::size_t slots = sediment_event_terms::lake_slots;
    // Per lake its seven values now and their event start.
    auto since = [&](int lake, const double* now_slots, int slot) {
      return now_slots[slot] - e.lakes[static_cast<std::size_t>(lake) * slots + slot];
    };
    // Totals across lakes: slot 2 is net overland wash load, slot 3 is wash settled, slot 6 is
    // sand in the bed row and slot 4 is sand on the lake boundary, matching the columns the
    // end-of-run lake summary prints.
    double overland = 0.0, settled = 0.0, sand_bed = 0.0, sand_shore = 0.0;
    for (int lake = 1; lake <= lakes; ++lake) {
      double v[sediment_event_terms::lake_slots];
      lake_terms(tr, lake, v);
      overland += since(lake, v, 2);
      settled += since(lake, v, 3);
      sand_bed += since(lake, v, 6);
      sand_shore += since(lake, v, 4);
    }
    fprintf(fp, "\n");
    fprintf(fp, "Lake Summary \n");
    fprintf(fp, "Quanties are for this event \n");
    fprintf(fp, "Net wash-load into lakes from overland:                     %16.8lf m3\n",
            overland);
    fprintf(fp, "Total wash-load settled in lakes:                           %16.8lf m3\n",
            settled);
    fprintf(fp, "Total sand-load from upstream channel settled in lake bed:  %16.8lf m3\n",
            sand_bed);
    fprintf(fp, "Total overland sand-load settled in lake boundaries:        %16.8lf m3\n",
            sand_shore);
    fprintf(fp, "\n");
    for (int lake = 1; lake <= lakes; ++lake) {
      double v[sediment_event_terms::lake_slots];
      lake_terms(tr, lake, v);
      // Slot 5 of the snapshot is the wash load the lake held in suspension at the event's start.
      const double initial = e.lakes[static_cast<std::size_t>(lake) * slots + 5];
      double mass = 0.0;
      for (int k = 1; k <= tr.num_fine_classes; ++k)
        mass += tr.ch_wash_vol[tr.lake_row0 + lake][k] * sed->particle_density[sed->sed_class[k]];
      const double volume = ms.channel.lake_volume[lake];
      // The volume concentration is a fraction of the lake volume; times 1e6 it is cm3 per m3.
      // Both concentrations are 0 for a lake with no volume.
      const double conc = volume > 1e-16 ? v[5] / volume : 0.0;
      fprintf(fp, "Summary for lake %d \n", lake);
      fprintf(fp, "Quanties are for this event \n");
      fprintf(fp, "Initial vol of SS in lake:                  %16.8lf m3 \n", initial);
      // Slot 1 (books column 2) is lake-to-channel and slot 0 (column 1) is channel-to-lake, the
      // same columns the end-of-run summary uses.
      fprintf(fp, "Event vol of SS from lake to chan           %16.8lf m3 \n", since(lake, v, 1));
      fprintf(fp, "Event vol of SS from chan to lake           %16.8lf m3 \n", since(lake, v, 0));
      fprintf(fp, "Event net vol of SS from overland to lake   %16.8lf m3 \n", since(lake, v, 2));
      fprintf(fp, "Event vol of SS settled in lake             %16.8lf m3 \n", since(lake, v, 3));
      fprintf(fp, "Total Suspended Sediment in lake            %16.8lf m3 \n", v[5]);
      fprintf(fp, "\n");
      fprintf(fp, "Suspended Sediment Concentration              %16.8lf cc/m3\n", conc * 1e6);
      fprintf(fp, "Suspended Sediment Concentration              %16.8lf mg/L\n",
              volume > 1e-16 ? mass / volume : 0.0);
      fprintf(fp, "\n");
      fprintf(fp, "Event sand settled into lake bottom:        %16.8lf m3 \n", since(lake, v, 6));
      fprintf(fp, "Event sand settled in lake boundary:        %16.8lf m3 \n", since(lake, v, 4));
    }
  }
  fprintf(fp, "\n");
}

// Unlike the event summary, this uses the running lake books directly, with no snapshot, so every
// figure is a total for the run so far.
void write_lake_sediment_summary(FILE* fp, const model_state& ms) {
  const transport_state& tr = ms.transport;
  const channel_state& ch = ms.channel;
  const ov_sediment_obj* sed = tr.ov_sed.get();
  const int lakes = ms.perennial_lakes ? ch.num_lakes : 0;
  // Returns when the lake books have fewer rows than there are lakes, so indexing lakes 1..lakes
  // below stays within those books.
  if (fp == nullptr || sed == nullptr || lakes < 1 || tr.lake_sed_books.row_count() < lakes) return;
  // Sums the same bed row that lake_sand reads: lake_row0 + lake, columns 1 to num_sand_classes +
  // 1.
  auto sand_in_lake = [&](int lake) {
    double sum = 0.0;
    for (int i = 1; i <= tr.num_sand_classes + 1; ++i)
      sum += tr.ch_sand_vol[tr.lake_row0 + lake][i];
    return sum;
  };
  double overland = 0.0, settled = 0.0, sand_bed = 0.0, sand_shore = 0.0;
  for (int lake = 1; lake <= lakes; ++lake) {
    overland += tr.lake_sed_books[lake][3];
    settled += tr.lake_sed_books[lake][4];
    sand_bed += sand_in_lake(lake);
    sand_shore += tr.lake_sed_books[lake][5];
  }
  fprintf(fp, "\n");
  fprintf(fp, "Lake Summary \n");
  fprintf(fp, "Net wash-load into lakes from overland:                     %10.1lf m3\n", overland);
  fprintf(fp, "Total wash-load settled in lakes:                           %10.1lf m3\n", settled);
  fprintf(fp, "Total sand-load from upstream channel settled in lake bed:  %10.1lf m3\n", sand_bed);
  fprintf(fp, "Total overland sand-load settled in lake boundaries:        %10.1lf m3\n",
          sand_shore);
  fprintf(fp, "\n");
  for (int lake = 1; lake <= lakes; ++lake) {
    const double* books = tr.lake_sed_books[lake];
    const double* held = tr.ch_wash_vol[tr.lake_row0 + lake];
    double suspended = 0.0, mass = 0.0;
    for (int k = 1; k <= tr.num_fine_classes; ++k) {
      suspended += held[k];
      mass += held[k] * sed->particle_density[sed->sed_class[k]];
    }
    const double volume = ch.lake_volume[lake];
    const double conc = volume > 1e-16 ? suspended / volume : 0.0;
    fprintf(fp, "Summary for lake %d \n", lake);
    fprintf(fp, "\n");
    fprintf(fp, "Total vol of SS from lake to chan           %16.8lf m3 \n", books[2]);
    fprintf(fp, "Total vol of SS from chan to lake           %16.8lf m3 \n", books[1]);
    fprintf(fp, "Total net vol of SS from overland to lake   %16.8lf m3 \n", books[3]);
    fprintf(fp, "Total vol of SS settled in lake             %16.8lf m3 \n", books[4]);
    fprintf(fp, "Total Suspended Sediment in lake            %16.8lf m3 \n", suspended);
    fprintf(fp, "\n");
    fprintf(fp, "Suspended Sediment Concentration              %16.8lf cc/m3\n", conc * 1e6);
    fprintf(fp, "Suspended Sediment Concentration              %16.8lf mg/L\n",
            volume > 1e-16 ? mass / volume : 0.0);
    fprintf(fp, "\n");
    fprintf(fp, "Total sand settled into lake bottom:        %16.8lf m3 \n", sand_in_lake(lake));
    fprintf(fp, "Total sand settled in lake boundary:        %16.8lf m3 \n", books[5]);
  }
}

bool write_new_bed_elevations(const model_state& ms) {
  const transport_state& tr = ms.transport;
  const channel_state& ch = ms.channel;
  // Returns true, with no file written, when channel sediment is off or the original bed
  // elevations are not kept for every link; false means only that the file would not open.
  if (!tr.chan_sediment || tr.org_bel.link_count() != ch.chan_link_count) return true;
  file_handle h;
  char name[] = "new_bed_elevations.txt";
  if (!file_handle_open(h, name, "w")) {
    echo_message("Can't open the file for printing updated bed elevations: %s\n", name);
    raise_own_message();
    return false;
  }
  fprintf(h.fp,
          "Link Node  New Elev(m) Old ELev (m) struct_flag: 0 no structure, 1 - structure, 2 - "
          "lake \n");
  for (long l = 1; l <= ch.chan_link_count; ++l) {
    // A lake link gets a single line with flag 2 and no node rows.
    if (ch.ltype[l] & 32) {
      fprintf(h.fp, "Link %5ld is a lake %5ld  \n", l, 2L);
      continue;
    }
    // Flag 1 marks a structure link and 0 a plain channel.
    const long flag = (ch.ltype[l] & 64) ? 1 : 0;
    // With bed adjustment on, the new elevation is the live bed level bel; otherwise it is
    // new_bel. The original is org_bel in both cases.
    for (long j = 1; j <= ch.nx[l]; ++j)
      if (tr.sediment.adjust_channel_bed)
        fprintf(h.fp, "%ld %ld %10.3lf %10.3lf %ld \n", l, j, ch.bel(l, j), tr.org_bel(l, j), flag);
      else
        fprintf(h.fp, "%ld %ld %10.3lf %10.3lf  %ld \n", l, j, ch.new_bel(l, j), tr.org_bel(l, j),
                flag);
  }
  file_handle_close(h);
  return true;
}
