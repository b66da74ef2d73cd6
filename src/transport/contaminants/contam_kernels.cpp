// Kernels of the dissolved-constituent steps: pro-rating, soil partitioning, the cell's net
// source from the process accumulators, the overland advection-dispersion passes and the
// hand-off of a drying cell. Called by the soil and overland constituent steps.
#include "transport/contaminants/contam_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "framework/core/parallel_team.h"
#include "transport/contaminants/contam_pass_lanes.h"

namespace {

constexpr double tiny = 1e-16;
// Cells of one block of the block-ordered sum of the negative masses.
constexpr int neg_mass_block_cells = 1024;

// Dispersive plus advective flux (g/s) from the upstream neighbour j into cell i, with the
// concentrations c.
inline double face_flux(const ov_constit_view& v, const ov_pass_arrays& p, const double* c, int i) {
  const int j = p.up[i];
  if (j == 0) return 0.0;
  const double* h = v.disp_depth != nullptr ? v.disp_depth : v.depth;
  const double hi = h[i];
  const double hj = h[j];
  double d = 0.0;
  if (hi > tiny && hj > tiny) d = std::min(hi * v.disp[i], hj * v.disp[j]) * (c[j] - c[i]);
  const double q = p.q[j];
  const double a = q * (q >= 0.0 ? c[j] : c[i]);
  return d + a;
}

// The cell's concentration from its mass: mass over its water, 0 for a dry cell or a negative
// mass.
inline double cell_conc(const ov_constit_view& v, double mass, int i) {
  if (v.held_conc != nullptr && v.held_conc[i] >= 0.0) return v.held_conc[i];
  const double h = v.depth[i];
  return h >= tiny && mass >= 0.0 ? mass / (h * v.area) : 0.0;
}

inline bool held(const ov_constit_view& v, int i) {
  return v.held_conc != nullptr && v.held_conc[i] >= 0.0;
}

// Cells of one block of the pass's sweep: two blocks of the negative-mass sum.
constexpr int sweep_block_cells = 2 * neg_mass_block_cells;

// The farthest any cell's neighbour in `link` lies behind it and ahead of it in the cells'
// numbering, into behind and ahead.
void link_reach(const int* link, int n, int& behind, int& ahead) {
  int back = 0, front = 0;
#pragma omp parallel for schedule(static) num_threads(team_size(n)) reduction(max : back, front)
  for (int i = 1; i <= n; ++i) {
    const int j = link[i];
    if (j > 0 && j < i) back = std::max(back, i - j);
    if (j > i) front = std::max(front, j - i);
  }
  behind = back;
  ahead = front;
}

// The neighbour arrays of ov_link_reaches: above, below, left, right.
enum link_array { link_above = 0, link_below = 1, link_left = 2, link_right = 3 };

// Blocks of the sweep spanning `cells` cells ahead.
int blocks_ahead(int cells) {
  return (cells + sweep_block_cells - 1) / sweep_block_cells;
}

// What a stage of the sweep does to a block (see both_passes).
enum class stage_kind {
  faces,            // F: the predictor's faces from the pass's starting concentrations
  predict,          // P: the cells' predicted concentrations from those faces
  correct,          // C: the corrector's faces from the predicted concentrations, meaned
  update,           // U: the cells from the mean faces, those left negative emptied
  predict_correct,  // PC: P and C chunk by chunk
  row_pass,         // R: the whole pass along the runs of a row that start in the block
  empty_negative,   // E: the cells R left negative emptied
};

// Calls f(r, lo, hi) for each run lo..hi of the pass p's cells first..last (whole blocks of
// neg_mass_block_cells, but for the grid's last), r giving the run's offsets; for the whole
// range, its neighbours looked up, without runs.
template <class F>
void each_run(const ov_pass_arrays& p, const ov_link_runs* runs, int first, int last, F&& f) {
  if (runs == nullptr) {
    f(p, first, last);
    return;
  }
  ov_pass_arrays r = p;
  for (size_t k = runs->block_first_run[(first - 1) / neg_mass_block_cells]; runs->first[k] <= last;
       ++k) {
    r.up_at = runs->up_at[k];
    r.down_at = runs->down_at[k];
    f(r, runs->first[k], runs->first[k + 1] - 1);
  }
}

// The stages of the sweep and the steps by which each trails the first (see both_passes).
struct sweep_plan {
  int team = 1;
  int blocks = 0;
  int lag = 1;
  int row_ahead = 0;  // blocks ahead of its own that a row stage's runs reach
  int stages = 0;
  stage_kind kinds[8] = {};
  int pass_of[8] = {};  // the pass each stage belongs to: 0 first, 1 second
  int trail[8] = {};
  // For faces repeating a ring (ov_face_ring). A stage touches the faces of blocks within lag of
  // its own, so the stages the team makes after meeting (stage g of the blocks within g lag of a
  // run's ends) and the other threads touch none of a run's blocks from its ends inward by more
  // than stages x lag blocks, the margin (one block more, to spare). In the sweep a block's faces
  // are touched from step j - lag (a stage of the block lag before, trailing by none) to step
  // j + lag + the last stage's trail; the period is one block more than that span, so a block's
  // faces are done with before any of the block a period on are touched.
  int face_margin() const { return stages * lag + 1; }
  int face_period() const { return trail[stages - 1] + 2 * lag + 1; }
};

sweep_plan plan_sweep(int n, const link_array (&links)[2][2], const ov_link_reaches& reach) {
  sweep_plan sp;
  sp.team = team_size(n);
  sp.blocks = (n + sweep_block_cells - 1) / sweep_block_cells;
  const bool rows = reach.rows;
  sp.row_ahead = blocks_ahead(std::max(0, reach.longest_row - 1));
  sp.lag = std::max({1, blocks_ahead(reach.farthest()), rows ? sp.row_ahead : 0});
  for (int pass = 0; pass < 2; ++pass) {
    const bool vertical = links[pass][0] == link_above;
    auto add = [&](std::initializer_list<stage_kind> kinds) {
      for (stage_kind k : kinds) {
        sp.pass_of[sp.stages] = pass;
        sp.kinds[sp.stages++] = k;
      }
    };
    if (!rows)
      add({stage_kind::faces, stage_kind::predict, stage_kind::correct, stage_kind::update});
    else if (vertical)
      add({stage_kind::faces, stage_kind::predict_correct, stage_kind::update});
    else
      add({stage_kind::row_pass, stage_kind::empty_negative});
  }
  // Each stage trails the one before by the blocks ahead of a cell holding what it reads of that
  // stage's making, or what that stage still reads of its own block's values it overwrites.
  for (int g = 1; g < sp.stages; ++g) {
    const int pass = sp.pass_of[g];
    const int up = links[pass][0], down = links[pass][1];
    int cells = 0;
    switch (sp.kinds[g]) {
      case stage_kind::faces:
        // F reads the concentrations of the cells upstream; it overwrites the faces that the
        // previous pass's U read from the cells upstream of them in that pass.
        cells = std::max(reach.ahead[up],
                         sp.kinds[g - 1] == stage_kind::update ? reach.behind[links[0][1]] : 0);
        break;
      case stage_kind::predict:
      case stage_kind::update:
      case stage_kind::predict_correct:
        // P reads the faces of the cells downstream; it overwrites the concentrations F read
        // from the cells downstream of them (and so do U, of C's reading, and PC).
        cells = std::max(reach.ahead[down], reach.behind[up]);
        break;
      case stage_kind::correct:
        // C reads the predicted concentrations upstream; it overwrites the faces P read upstream.
        cells = std::max(reach.ahead[up], reach.behind[down]);
        break;
      case stage_kind::row_pass:
        // R reads and writes its runs' cells, up to its last run's end.
        cells = std::max(0, reach.longest_row - 1);
        break;
      case stage_kind::empty_negative:
        // E empties its own block's cells, which R of that block and the blocks before made.
        cells = 0;
        break;
    }
    sp.trail[g] = sp.trail[g - 1] + blocks_ahead(cells);
  }
  return sp;
}

// The two orders of the passes, by the neighbour arrays of each: up then down.
constexpr link_array vertical_then_horizontal[2][2] = {{link_above, link_below},
                                                       {link_left, link_right}};
constexpr link_array horizontal_then_vertical[2][2] = {{link_left, link_right},
                                                       {link_above, link_below}};

// This thread's run of blocks a..e of a sweep of `blocks` blocks on `threads` threads.
void thread_run(int blocks, int threads, int t, int& a, int& e) {
  a = static_cast<int>(static_cast<long>(blocks) * t / threads);
  e = static_cast<int>(static_cast<long>(blocks) * (t + 1) / threads) - 1;
}

// Both directional passes (below).
double both_passes(const ov_constit_view& v, const ov_pass_arrays& first,
                   const ov_pass_arrays& second, const link_array (&links)[2][2],
                   const ov_link_reaches& reach);

// Both passes with faces of plain memory of their own.
double plain_faces_passes(const ov_constit_view& v, const ov_pass_arrays& first,
                          const ov_pass_arrays& second, const link_array (&links)[2][2],
                          const ov_link_reaches& reach) {
  std::vector<double> faces(static_cast<size_t>(v.cell_count) + 1);
  ov_constit_view plain = v;
  plain.face = faces.data();
  plain.face_ring = nullptr;
  return both_passes(plain, first, second, links, reach);
}

// What one sweep of both passes shares between its stages: the view, the passes' arrays and
// runs, the plan, and the work arrays of the negative masses and of the row stages.
struct pass_sweep {
  const ov_constit_view& v;
  // The view of the first pass: its cells' water is the depth at the end of that pass.
  const ov_constit_view& v_first;
  const ov_pass_arrays& first;
  const ov_pass_arrays& second;
  const sweep_plan& sp;
  int n = 0;
  size_t sum_blocks = 0;
  // The negative masses' parts of the first pass, then of the second.
  double* parts = nullptr;
  // The runs of each pass's cells, where the caller found them.
  const ov_link_runs* runs_of[2] = {};
  // Per block, whether its row stage left a cell negative.
  unsigned char* row_negative = nullptr;
  // The horizontal pass's runs, and whether their list gives each block's first row run.
  const ov_link_runs* row_runs = nullptr;
  bool starts_found = false;
  const int* row_starts = nullptr;

  int first_of(int b) const { return 1 + b * sweep_block_cells; }
  int last_of(int b) const { return std::min(n, (b + 1) * sweep_block_cells); }

  // Empties the cells lo..hi left negative, summing in their block of neg_mass_block_cells what
  // they took; `any` from its kernel says whether to look.
  void empty(double* pass_parts, int lo, int hi, bool any) const {
    double part = 0.0;
    for (int i = lo; any && i <= hi; ++i) {
      if (v.mass[i] < 0.0 && !held(v, i)) {
        part -= v.mass[i];
        v.mass[i] = 0.0;
        v.conc[i] = 0.0;
      }
    }
    pass_parts[(lo - 1) / neg_mass_block_cells] = part;
  }

  void update(const ov_constit_view& v, const ov_pass_arrays& p, const ov_link_runs* runs,
              double* pass_parts, int b) const {
    const int last_cell = last_of(b);
    for (int lo = first_of(b); lo <= last_cell; lo += neg_mass_block_cells) {
      const int hi = std::min(last_cell, lo + neg_mass_block_cells - 1);
      // The cells are looked at again only when one of them came out negative.
      bool any = false;
      each_run(p, runs, lo, hi, [&](const ov_pass_arrays& r, int from, int to) {
        any = ov_pass_update_wide(v, r, v.face, v.mass, v.conc, from, to) || any;
      });
      empty(pass_parts, lo, hi, any);
    }
  }

  // The first cell of block b's row stage, and where its runs' starts are listed (null: none).
  int row_first(int b) const {
    return starts_found ? row_runs->starts[row_runs->sweep_block_start[b]] : row_starts[b];
  }
  const int* row_start_list(int b) const {
    return starts_found ? row_runs->starts.data() + row_runs->sweep_block_start[b] : nullptr;
  }

  // Stage g of block b, made as `kind` (a PC stage's block may be made as P, then C, apart).
  void stage_as(stage_kind kind, int g, int b) const {
    const ov_constit_view& v = sp.pass_of[g] == 0 ? v_first : this->v;
    const ov_pass_arrays& p = sp.pass_of[g] == 0 ? first : second;
    const ov_link_runs* runs = runs_of[sp.pass_of[g]];
    double* pass_parts = parts + (sp.pass_of[g] == 0 ? 0 : sum_blocks);
    switch (kind) {
      case stage_kind::faces:
        each_run(p, runs, first_of(b), last_of(b), [&](const ov_pass_arrays& r, int lo, int hi) {
          ov_pass_faces_wide(v, r, v.conc, nullptr, v.face, lo, hi);
        });
        break;
      case stage_kind::predict:
        each_run(p, runs, first_of(b), last_of(b), [&](const ov_pass_arrays& r, int lo, int hi) {
          ov_pass_update_wide(v, r, v.face, nullptr, v.conc, lo, hi);
        });
        break;
      case stage_kind::correct:
        each_run(p, runs, first_of(b), last_of(b), [&](const ov_pass_arrays& r, int lo, int hi) {
          ov_pass_faces_wide(v, r, v.conc, v.face, v.face, lo, hi);
        });
        break;
      case stage_kind::update:
        update(v, p, runs, pass_parts, b);
        break;
      case stage_kind::predict_correct:
        each_run(p, runs, first_of(b), last_of(b), [&](const ov_pass_arrays& r, int lo, int hi) {
          ov_pass_predict_correct_wide(v, r, lo, hi);
        });
        break;
      case stage_kind::row_pass: {
        const int lo = row_first(b);
        const int hi = row_first(b + 1) - 1;
        ov_pass_arrays row = p;
        row.starts = row_start_list(b);
        row_negative[b] = lo <= hi && ov_row_pass_wide(v, row, lo, hi) ? 1 : 0;
        break;
      }
      case stage_kind::empty_negative: {
        // The row stages whose runs reach this block: its own and those of up to row_ahead
        // blocks before.
        bool any = false;
        for (int r = std::max(0, b - sp.row_ahead); r <= b; ++r) any = any || row_negative[r] != 0;
        const int last_cell = last_of(b);
        for (int lo = first_of(b); lo <= last_cell; lo += neg_mass_block_cells)
          empty(pass_parts, lo, std::min(last_cell, lo + neg_mass_block_cells - 1), any);
        break;
      }
    }
  }
};

// Per block, the first cell at or after its first that starts a run of a row (n + 1 past the
// last), and past the last block n + 1, each block's by walking the left links of the horizontal
// pass from its first cell.
void find_row_starts(const pass_sweep& s, const ov_pass_arrays& horizontal,
                     std::vector<int>& row_starts) {
  const int blocks = s.sp.blocks;
  const int n = s.n;
  row_starts.assign(blocks + 1, 0);
  team_for(s.sp.team, 0, blocks, [&](int b) {
    int c = b < blocks ? s.first_of(b) : n + 1;
    while (c <= n && horizontal.up[c] != 0) ++c;
    row_starts[b] = c;
  });
}

// The team's sweep of every stage over every block (see both_passes). Returns true, having made
// nothing, when the team has other than the planned threads while ring faces planned for the
// planned team's runs of blocks serve the sweep.
bool sweep_stages(const pass_sweep& s, const ov_face_ring* ring) {
  const sweep_plan& sp = s.sp;
  const int team = sp.team;
  const int blocks = sp.blocks;
  const int lag = sp.lag;
  const int stages = sp.stages;
  const stage_kind* kinds = sp.kinds;
  const int* trail = sp.trail;
  bool other_team = false;
#pragma omp parallel num_threads(team)
  {
    const int threads = omp_get_num_threads();
    const int t = omp_get_thread_num();
    // This thread's run of blocks a..e (none when a > e); stage g of its blocks a + g lag ..
    // e - g lag in the sweep, of the others after the team has met.
    int a = 0, e = -1;
    thread_run(blocks, threads, t, a, e);
    if (ring != nullptr && threads != team) {
      if (t == 0) other_team = true;
    } else {
      auto in_sweep = [&](int g, int k) { return k >= a + g * lag && k <= e - g * lag; };
      // Whether PC (stage g) makes block k's P and C apart, C once the team has met after every P
      // is made: the blocks before its window in the sweep and the first lag blocks of it, whose
      // C reads predicted concentrations of the blocks before (the team's next stage, U, sweeps
      // only from where PC's whole blocks begin, as it reads the mean faces ahead of it).
      auto split = [&](int g, int k) {
        return k < a + (g + 1) * lag && (k < a + g * lag || in_sweep(g, k));
      };
      // Stage g of block k: where PC's are split, its P alone.
      auto make = [&](int g, int k) {
        const bool alone = kinds[g] == stage_kind::predict_correct && split(g, k);
        s.stage_as(alone ? stage_kind::predict : kinds[g], g, k);
      };
      for (int step = a; step <= e + trail[stages - 1]; ++step) {
        for (int g = 0; g < stages; ++g) {
          const int k = step - trail[g];
          if (in_sweep(g, k)) make(g, k);
        }
      }
      for (int g = 1; g < stages; ++g) {
#pragma omp barrier
        for (int k = a; k <= e; ++k)
          if (!in_sweep(g, k)) make(g, k);
        if (kinds[g] == stage_kind::predict_correct) {
          // The C of the blocks whose P was made alone, once every P next to them is made.
#pragma omp barrier
          for (int k = a; k <= e; ++k)
            if (split(g, k)) s.stage_as(stage_kind::correct, g, k);
        }
      }
    }
  }
  return other_team;
}

// Both directional passes, `first` then `second`; returns the mass added back to cells left
// negative, the first pass's sum plus the second's.
//
// The cells go in blocks of sweep_block_cells, and each block passes through the stages of both
// passes. In general a pass has four: F, the predictor's faces from the pass's starting
// concentrations; P, the cells' predicted concentrations from those faces; C, the corrector's
// faces from the predicted concentrations, meaned with the predictor's; U, the cells from the mean
// fluxes, each replacing only its own mass and concentration, those left negative ending the pass
// empty. The second pass's first stage starts from the first pass's last. With every neighbour
// within `lag` blocks of its cell, a stage of block k reads what the stage before made within lag
// blocks of k, and overwrites only block k's values of its arrays, which no earlier stage of a
// block more than lag blocks away reads. So each stage can write over what the stage before it
// read: P puts the predicted concentrations over the starting ones (F, the only stage reading
// those, is done with them within lag blocks), C the mean faces over the predictor's (P is done
// with them, and C reads only the cell's own), U the pass's concentrations over the predicted ones
// (C is done with them). One grid-sized work array, the faces, is left, and each array streams
// through memory once for both passes: each thread sweeps its run of blocks once, stage g of block
// s - trail[g] at step s, stage by stage, while the values a block shares with its neighbours are
// still in cache. A stage trails the one before only by the blocks ahead that it needs done: what
// it reads of that stage's making from cells numbered above its own, or what that stage reads from
// such cells of the values it overwrites; what lies behind was done at an earlier step. In a grid
// numbered row by row, P and U trail by a row's blocks, F and C not at all, so the last stage
// trails the first by four rows' blocks rather than seven, and a step's blocks need that much less
// cache.
//
// A grid numbered in rows (ov_link_reaches::rows) takes fewer stages. Its horizontal pass goes in
// two: R takes the runs of each row that start in the block whole, every stage of the pass chunk
// after chunk with the neighbours' values in registers, so the pass's arrays are read once and its
// faces never stored; E empties the cells R left negative, block by block, summing what they took
// as U does. Its vertical pass makes P and C together, chunk by chunk (PC): the cell above,
// numbered before, has made its predicted concentration already. So the vertical pass first sweeps
// F, PC, U, R, E, the horizontal first R, E, F, PC, U: five stages instead of eight. R of a block
// reaches ahead by its last run's cells, so the stage before it must have done that much more, and
// E needs only R of its own block and those before it. (R reads nothing behind its first run, whose
// cell before may be another thread's to write.) PC's C reads the predicted concentrations of the
// blocks before, so where those are made only after the team has met (the blocks near the start
// of a thread's run, and the first lag blocks after them), PC makes P alone and C once the team
// has met again.
//
// The blocks near the ends of its run, whose stages read what the neighbouring runs' threads make,
// or overwrite what they read, take each later stage once the team has met after the stage
// before. The cells' arithmetic is that of separate sweeps of the whole grid, pass after pass; the
// masses the negative cells took are summed in blocks of neg_mass_block_cells in block order, each
// pass apart, so the result is the same bits on any number of threads.
//
// Where the caller gives them, the passes' runs (ov_link_runs) let the stages read each run's
// neighbours at its fixed offsets, and the row stage find its runs' starts in their list, instead
// of reading the neighbour arrays; and the faces may be a work array whose blocks in the middle of
// each thread's run repeat a ring of memory a few blocks long (ov_face_ring), the sweep being done
// with a block's faces before it reaches the next block on the same memory, so that the faces stay
// in cache. Ring faces planned for another team than this sweep's are left alone: the sweep then
// takes plain faces of its own.
double both_passes(const ov_constit_view& v, const ov_pass_arrays& first,
                   const ov_pass_arrays& second, const link_array (&links)[2][2],
                   const ov_link_reaches& reach) {
  const int n = v.cell_count;
  if (n < 1) return 0.0;
  const sweep_plan sp = plan_sweep(n, links, reach);
  const int team = sp.team;
  const bool rows = reach.rows;
  // Faces whose zones repeat a ring of memory serve this sweep only when they were planned for
  // its team and give it room enough; else the sweep takes plain faces of its own (a team other
  // than the run's, as a test may ask for).
  const ov_face_ring* ring = v.face_ring;
  if (ring != nullptr &&
      (ring->team != team || ring->margin < sp.face_margin() || ring->period < sp.face_period()))
    return plain_faces_passes(v, first, second, links, reach);
  const size_t sum_blocks =
      static_cast<size_t>((n + neg_mass_block_cells - 1) / neg_mass_block_cells);
  // The work arrays are the caller's when it keeps them, which then need no memory of their own
  // after the first call.
  ov_sweep_work local;
  ov_sweep_work& work = v.work != nullptr ? *v.work : local;
  work.parts.assign(2 * sum_blocks, 0.0);
  work.row_negative.assign(rows ? sp.blocks : 0, 0);
  ov_constit_view v_first = v;
  if (v.first_depth != nullptr) v_first.depth = v.first_depth;
  pass_sweep s{v, v_first, first, second, sp};
  s.n = n;
  s.sum_blocks = sum_blocks;
  s.parts = work.parts.data();
  for (int pass = 0; pass < 2; ++pass)
    s.runs_of[pass] = links[pass][0] == link_above ? v.vertical_runs : v.horizontal_runs;
  s.row_negative = work.row_negative.data();
  // The row stage of block b takes the runs from row_first(b) to before row_first(b + 1): found
  // once per run with the horizontal pass's runs when the caller gives them, else here before
  // the sweep.
  const bool horizontal_first = links[0][0] == link_left;
  s.row_runs = s.runs_of[horizontal_first ? 0 : 1];
  s.starts_found = rows && s.row_runs != nullptr &&
                   s.row_runs->sweep_block_start.size() == static_cast<size_t>(sp.blocks) + 1;
  if (rows && !s.starts_found)
    find_row_starts(s, horizontal_first ? first : second, work.row_starts);
  else
    work.row_starts.assign(0, 0);
  s.row_starts = work.row_starts.data();
  if (sweep_stages(s, ring)) return plain_faces_passes(v, first, second, links, reach);
  const std::vector<double>& parts = work.parts;
  double added = 0.0;
  for (size_t b = 0; b < sum_blocks; ++b) added += parts[b];
  double added_second = 0.0;
  for (size_t b = sum_blocks; b < 2 * sum_blocks; ++b) added_second += parts[b];
  return added + added_second;
}

}  // namespace

double soil_dissolved_fraction(double theta, double kd) {
  // Per unit of the layer's bulk volume the pore water holds theta x C and the solids
  // (1 - theta) x 2.65 kg/L x Kd x C: the water's share is theta over their sum, at most 1, so
  // what decays in solution or leaves with the water is never more than the layer holds.
  const double held = theta + (1.0 - theta) * kd * 2650.0 / 1000.0;
  // A layer without water and without sorption holds nothing in solution.
  return held > 0.0 ? theta / held : 0.0;
}

double soil_dissolved_decay(double mass, double frac_dissolved, double decay, double dt) {
  if (!(mass > 0.0)) return 0.0;
  return std::min(frac_dissolved * mass * -std::expm1(-decay * dt), mass);
}

void ov_pass_faces_scalar(const ov_constit_view& v, const ov_pass_arrays& p, const double* c,
                          const double* mean_with, double* face, int lo, int hi) {
  for (int i = lo; i <= hi; ++i) {
    const double f = face_flux(v, p, c, i);
    face[i] = mean_with != nullptr ? 0.5 * (mean_with[i] + f) : f;
  }
}

bool ov_pass_update_scalar(const ov_constit_view& v, const ov_pass_arrays& p, const double* face,
                           double* mass, double* conc, int lo, int hi) {
  bool negative = false;
  for (int i = lo; i <= hi; ++i) {
    const int b = p.down[i];
    const double out = b != 0 ? face[b] : 0.0;
    const double m = v.source != nullptr ? v.mass[i] + v.dt * (face[i] - out + 0.5 * v.source[i])
                                         : v.mass[i] + v.dt * (face[i] - out);
    if (mass != nullptr) mass[i] = m;
    conc[i] = cell_conc(v, m, i);
    negative = negative || m < 0.0;
  }
  return negative;
}

double ov_constit_flux(const ov_constit_view& v) {
  const ov_pass_arrays vertical{v.abovecon, v.belowcon, v.flux_y};
  const ov_pass_arrays horizontal{v.leftcon, v.rightcon, v.flux_x};
  const bool vertical_first = v.sweep == 1;
  const ov_pass_arrays& first = vertical_first ? vertical : horizontal;
  const ov_pass_arrays& second = vertical_first ? horizontal : vertical;
  const ov_link_reaches reach = v.reach != nullptr ? *v.reach : ov_constit_reach(v);
  return both_passes(v, first, second,
                     vertical_first ? vertical_then_horizontal : horizontal_then_vertical, reach);
}

ov_link_runs ov_constit_runs(const int* up, const int* down, int cell_count) {
  // Fewest cells of a run read at fixed offsets: a shorter one gains less than its call costs,
  // and its cells are looked up with their neighbours'.
  constexpr int least_run = 16;
  ov_link_runs r;
  auto offset = [](const int* link, int i) { return link[i] != 0 ? link[i] - i : 0; };
  for (int i = 1; i <= cell_count;) {
    const bool block_start = (i - 1) % neg_mass_block_cells == 0;
    if (block_start) r.block_first_run.push_back(static_cast<int>(r.first.size()));
    const int block_end =
        std::min(cell_count, ((i - 1) / neg_mass_block_cells + 1) * neg_mass_block_cells);
    const int u = offset(up, i), d = offset(down, i);
    int e = i;
    while (e < block_end && offset(up, e + 1) == u && offset(down, e + 1) == d) ++e;
    if (e - i + 1 >= least_run) {
      r.first.push_back(i);
      r.up_at.push_back(u);
      r.down_at.push_back(d);
    } else if (block_start || r.up_at.back() != ov_link_looked_up) {
      // (Else the run before, in the same block, is looked up already and takes these cells.)
      r.first.push_back(i);
      r.up_at.push_back(ov_link_looked_up);
      r.down_at.push_back(ov_link_looked_up);
    }
    i = e + 1;
  }
  r.block_first_run.push_back(static_cast<int>(r.first.size()));
  r.first.push_back(cell_count + 1);
  // The cells without an upstream neighbour, and each sweep block's first of them.
  const int blocks = (cell_count + sweep_block_cells - 1) / sweep_block_cells;
  r.sweep_block_start.assign(static_cast<size_t>(blocks) + 1, 0);
  for (int i = 1; i <= cell_count; ++i) {
    if ((i - 1) % sweep_block_cells == 0)
      r.sweep_block_start[(i - 1) / sweep_block_cells] = static_cast<int>(r.starts.size());
    if (up[i] == 0) r.starts.push_back(i);
  }
  r.sweep_block_start[blocks] = static_cast<int>(r.starts.size());
  r.starts.push_back(cell_count + 1);
  return r;
}

ov_face_ring ov_constit_face_ring(int cell_count, const ov_link_reaches& reach) {
  ov_face_ring ring;
  if (cell_count < 1) return ring;
  for (const auto* links : {&vertical_then_horizontal, &horizontal_then_vertical}) {
    const sweep_plan sp = plan_sweep(cell_count, *links, reach);
    ring.team = sp.team;
    ring.margin = std::max(ring.margin, sp.face_margin());
    ring.period = std::max(ring.period, sp.face_period());
  }
  return ring;
}

std::vector<ring_zone> ov_face_ring_zones(int cell_count, const ov_face_ring& ring) {
  std::vector<ring_zone> zones;
  if (ring.team < 1 || ring.period < 1) return zones;
  const int blocks = (cell_count + sweep_block_cells - 1) / sweep_block_cells;
  for (int t = 0; t < ring.team; ++t) {
    int a = 0, e = -1;
    thread_run(blocks, ring.team, t, a, e);
    const int z0 = a + ring.margin, z1 = e - ring.margin;
    // A zone shorter than two periods would share no memory.
    if (z1 - z0 + 1 < 2 * ring.period) continue;
    zones.push_back({1 + z0 * sweep_block_cells, (z1 + 1) * sweep_block_cells,
                     ring.period * sweep_block_cells});
  }
  return zones;
}

ov_link_reaches ov_constit_reach(const ov_constit_view& v) {
  ov_link_reaches r;
  const int* links[4] = {v.abovecon, v.belowcon, v.leftcon, v.rightcon};
  for (int a = 0; a < 4; ++a) link_reach(links[a], v.cell_count, r.behind[a], r.ahead[a]);
  const int n = v.cell_count;
  int broken = 0, longest = 0;
#pragma omp parallel for schedule(static) num_threads(team_size(n)) reduction(+ : broken) \
    reduction(max : longest)
  for (int i = 1; i <= n; ++i) {
    const int left = v.leftcon[i], right = v.rightcon[i];
    const int above = v.abovecon[i], below = v.belowcon[i];
    const bool next_links_back = i < n && v.leftcon[i + 1] == i;
    if ((left != 0 && left != i - 1) || (right != 0 && right != i + 1) ||
        (right == i + 1) != next_links_back || (above != 0 && above >= i) ||
        (below != 0 && below <= i))
      ++broken;
    if (left == 0) {
      // The run of cells this one starts, through cells linked both ways (never the start of
      // another run, so the walks never cross).
      int last = i;
      while (last < n && v.rightcon[last] == last + 1 && v.leftcon[last + 1] == last) ++last;
      longest = std::max(longest, last - i + 1);
    }
  }
  r.rows = n > 0 && broken == 0;
  r.longest_row = longest;
  r.found = true;
  return r;
}

bool dry_cell_handoff(double depth, double& mass, double& conc, bool soil_transport,
                      double& soil_infil, double& land, double& infil_term, double& land_term) {
  if (!(depth < tiny) || !(mass >= tiny)) return false;
  if (soil_transport) {
    soil_infil += mass;
    infil_term += mass;
  } else {
    land += mass;
    land_term += mass;
  }
  mass = 0.0;
  conc = 0.0;
  return true;
}

carrier_column layered_carrier_column(double mixing_cm, double h1_cm, double h2_cm, double phi1,
                                      double phi2) {
  carrier_column col;
  if (mixing_cm > tiny && h1_cm > mixing_cm) {
    col.layers = 3;
    col.thickness[1] = mixing_cm / 100.0;
    col.thickness[2] = (h1_cm - mixing_cm) / 100.0;
    col.thickness[3] = h2_cm / 100.0;
    col.porosity[1] = phi1;
    col.porosity[2] = phi1;
    col.porosity[3] = phi2;
  } else {
    col.layers = 2;
    col.thickness[1] = h1_cm / 100.0;
    col.thickness[2] = h2_cm / 100.0;
    col.porosity[1] = phi1;
    col.porosity[2] = phi2;
  }
  return col;
}

soil_column_moved soil_column_step(const soil_column_view& v) {
  soil_column_moved moved;
  double m[4] = {};
  for (int l = 1; l <= v.layers; ++l) {
    m[l] = v.mass[l];
    const double fd = v.sorbs ? soil_dissolved_fraction(v.theta[l], v.kd) : 1.0;
    v.frac_dissolved[l] = fd;
    if (!v.sorbs || !(m[l] > 0.0)) continue;
    const double removed = soil_dissolved_decay(m[l], fd, v.decay, v.dt);
    moved.decayed += removed;
    if (!v.fixed) m[l] -= removed;
  }
  // The water draining out of each layer carries its pore water down, layer by layer from the
  // top, so a layer never gives more than it holds with what it has just received.
  double from_above = 0.0;
  double mass_flux[4] = {};
  for (int l = 1; l <= v.layers; ++l) {
    const double water = v.theta[l] * v.thickness[l];  // m
    const double q = v.drained[l];
    double f = 0.0;
    if (water > tiny && q > 0.0 && m[l] > 0.0) f = m[l] * v.frac_dissolved[l] * q / water;
    const double held = m[l] + from_above + (l == 1 ? v.infil - v.uptake : 0.0);
    f = std::min(f, std::max(held, 0.0));
    mass_flux[l] = f;
    from_above = f;
  }
  moved.seep_down = mass_flux[v.layers];
  for (int l = 1; l <= v.layers; ++l) {
    if (!v.fixed) {
      if (l == 1) m[l] += v.infil - v.uptake;
      m[l] += mass_flux[l - 1] - mass_flux[l];
    }
    const double solids = (1.0 - v.porosity[l]) * v.thickness[l] * 2.65 * 1000.0 * v.area;
    double c = solids > 0.0 ? m[l] / solids * 1000.0 : 0.0;
    if (m[l] < 0.0) m[l] = c = 0.0;
    v.mass[l] = m[l];
    v.conc[l] = c;
  }
  return moved;
}
