// Services of the overland constituent steps that only the transport room's own passes call:
// the run tables of the overland passes' view and whether exfiltration has water to carry up.
#pragma once

struct model_state;
struct contam_tables;
struct ov_constit_view;

// Points the overland passes' view (its cells and links set) at the run's neighbour reaches, runs
// of fixed offsets, face work array and sweep work arrays, finding the reaches and runs and
// making the ring faces on the first call: the cells' connectivity is fixed for the run.
void ov_constit_run_tables(contam_tables& ct, ov_constit_view& v);
// Whether exfiltration_mass has water to carry up at all (an aquifer or a held table under a
// soil that exfiltrates, with the run's exfiltrated depths held).
bool exfiltration_exchanges(const model_state& ms);
