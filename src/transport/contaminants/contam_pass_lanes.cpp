// The vector kernels of a directional pass of the overland constituent transport, and of the
// bound of its sub-steps (the largest share of its water a cell passes on), one source
// for every instruction set (Highway picks the best the processor runs, at run time): up to
// eight cells at a time, the cells past hi left out, every lane taking the scalar kernels'
// arithmetic in their order (no fused multiply-add), so every target gives their bits. The
// neighbours are read at a fixed offset when the eight of a chunk follow one another (a run of
// a grid's row), else gathered; over a range whose neighbours all lie at one offset (a run the
// caller found), the whole chunks go through a loop of their own, without counts, lookups or
// masks of neighbours.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "transport/contaminants/contam_pass_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Then, once per target:
#include <hwy/highway.h>

#include <algorithm>

#include "framework/core/lane_math-inl.h"
#include "transport/contaminants/contam_pass_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace torva_contam {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using namespace torva_lanes::HWY_NAMESPACE;

using D = hn::CappedTag<double, 8>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
using DI = hn::RebindToSigned<D>;
using VI = hn::Vec<DI>;
using D32 = hn::Rebind<int32_t, D>;

// The neighbours of a chunk of `count` cells from c: their indices (0 for none and past the
// chunk), which lanes have one, and, when every lane of the chunk has one and they follow one
// another, the first of them. Given a run's offset, the neighbours lie there (or are none)
// and their indices are not read.
struct neighbours {
  VI j;
  M has;
  int first = 0;  // 0: gather
  int count = 0;
};

HWY_INLINE neighbours neighbours_of(D d, const int* index, int offset, int c, int count) {
  const DI di;
  const D32 d32;
  neighbours nb;
  nb.count = count;
  if (offset != ov_link_looked_up) {
    // A run's neighbours at one offset, or none (the cell's own values are read then, and
    // masked).
    nb.j = hn::Zero(di);
    nb.has = offset != 0 ? hn::FirstN(d, static_cast<size_t>(count)) : hn::FirstN(d, 0);
    nb.first = c + offset;
    return nb;
  }
  nb.j = hn::PromoteTo(di, LoadFirst(d32, index + c, count));
  nb.has = hn::RebindMask(d, hn::Ne(nb.j, hn::Zero(di)));
  const int j0 = index[c];
  if (j0 != 0) {
    const VI run = hn::Add(hn::Set(di, j0), hn::Iota(di, 0));
    const auto in_chunk = hn::FirstN(di, static_cast<size_t>(count));
    if (hn::AllTrue(di, hn::Or(hn::Not(in_chunk), hn::Eq(nb.j, run)))) nb.first = j0;
  }
  return nb;
}

// The values of `a` at the neighbours (a[0], which every one-based array has, where there is
// none; the caller masks those lanes).
HWY_INLINE V at(D d, const double* a, const neighbours& nb) {
  if (nb.first != 0) return LoadFirst(d, a + nb.first, nb.count);
  return hn::GatherIndex(d, a, nb.j);
}

// The depths the dispersion works over (ov_constit_view::disp_depth).
HWY_INLINE const double* disp_depth(const ov_constit_view& v) {
  return v.disp_depth != nullptr ? v.disp_depth : v.depth;
}

// The flux through the faces of cells whose upstream neighbours all hold one: from the cells'
// depths hi and dispersion coefficients di, their neighbours' hj and dj, the concentrations on
// either side and the neighbours' discharges q, the dispersion over the smaller of the two
// depth-weighted coefficients (none unless both cells are wet) plus the advection of the upwind
// concentration.
HWY_INLINE V face_of(D d, V hi_, V hj, V di, V dj, V ci, V cj, V q) {
  const V tiny = hn::Set(d, 1e-16);
  const V x = hn::Mul(hi_, di);
  const V y = hn::Mul(hj, dj);
  const V least = hn::IfThenElse(hn::Lt(y, x), y, x);
  const M wet = hn::And(hn::Gt(hi_, tiny), hn::Gt(hj, tiny));
  const V disp = hn::IfThenElseZero(wet, hn::Mul(least, hn::Sub(cj, ci)));
  const V adv = hn::Mul(q, hn::IfThenElse(hn::Ge(q, hn::Zero(d)), cj, ci));
  return hn::Add(disp, adv);
}

// The flux through the cells' upstream faces from the concentrations on either side (face_of);
// none where a cell has no neighbour.
HWY_INLINE V face_flux(D d, const ov_constit_view& v, const ov_pass_arrays& p, const neighbours& nb,
                       int i, V ci, V cj) {
  const V f =
      face_of(d, LoadFirst(d, disp_depth(v) + i, nb.count), at(d, disp_depth(v), nb),
              LoadFirst(d, v.disp + i, nb.count), at(d, v.disp, nb), ci, cj, at(d, p.q, nb));
  return hn::IfThenElseZero(nb.has, f);
}

// The flux through the upstream faces of the whole chunk of cells from i, whose neighbours all
// lie `up` cells on (up not 0): face_flux with every lane's neighbour at the offset.
HWY_INLINE V face_at(D d, const ov_constit_view& v, const double* q, int up, int i, V ci, V cj) {
  const int j = i + up;
  const double* h = disp_depth(v);
  return face_of(d, hn::LoadU(d, h + i), hn::LoadU(d, h + j), hn::LoadU(d, v.disp + i),
                 hn::LoadU(d, v.disp + j), ci, cj, hn::LoadU(d, q + j));
}

// Whether the cells of the range have their upstream neighbours at one offset, all of them (and
// their downstream ones at one offset or none): the run's whole chunks are then read without
// counts or lookups.
HWY_INLINE bool fixed_run(const ov_pass_arrays& p) {
  return p.up_at != ov_link_looked_up && p.up_at != 0;
}

// Cells ahead of a chunk whose values the first stage of a pass asks the processor to fetch: on
// one thread of a 4-million-cell grid the transport went 10 % faster with 256 or 512 than
// without, the hardware's own fetching falling behind the many arrays a pass reads.
constexpr int fetch_ahead = 256;

// Asks the processor to fetch into cache the line holding cell a's values of the pass's arrays,
// so that the loads of a block's first stage find them there rather than waiting on main memory
// (a line of each for every chunk of eight cells).
HWY_INLINE void fetch_cell(const ov_constit_view& v, const ov_pass_arrays& p, int a) {
  if (a > v.cell_count) return;
  __builtin_prefetch(v.conc + a);
  __builtin_prefetch(v.depth + a);
  __builtin_prefetch(v.disp + a);
  __builtin_prefetch(v.mass + a);
  if (v.source != nullptr) __builtin_prefetch(v.source + a);
  __builtin_prefetch(p.q + a);
}

void PassFaces(const ov_constit_view& v, const ov_pass_arrays& p, const double* c,
               const double* mean_with, double* face, int lo, int hi) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const V zero = hn::Zero(d);
  const V half = hn::Set(d, 0.5);
  // The predictor's faces are the first stage of a pass to read its block: they fetch ahead.
  int i = lo;
  if (fixed_run(p)) {
    for (; i + lanes - 1 <= hi; i += lanes) {
      if (mean_with == nullptr) fetch_cell(v, p, i + fetch_ahead);
      V f = face_at(d, v, p.q, p.up_at, i, hn::LoadU(d, c + i), hn::LoadU(d, c + i + p.up_at));
      if (mean_with != nullptr) f = hn::Mul(half, hn::Add(hn::LoadU(d, mean_with + i), f));
      hn::StoreU(f, d, face + i);
    }
  }
  for (; i <= hi; i += lanes) {
    const int count = hi - i + 1;
    if (mean_with == nullptr) fetch_cell(v, p, i + fetch_ahead);
    const neighbours nb = neighbours_of(d, p.up, p.up_at, i, count);
    if (hn::AllFalse(d, nb.has)) {
      V f = zero;
      if (mean_with != nullptr) f = hn::Mul(half, hn::Add(LoadFirst(d, mean_with + i, count), f));
      StoreFirst(d, f, face + i, count);
      continue;
    }
    V f = face_flux(d, v, p, nb, i, LoadFirst(d, c + i, count), at(d, c, nb));
    if (mean_with != nullptr) f = hn::Mul(half, hn::Add(LoadFirst(d, mean_with + i, count), f));
    StoreFirst(d, f, face + i, count);
  }
}

// The cells' concentrations from their masses m: held, over the water, 0 dry or negative.
HWY_INLINE V cell_conc(D d, const ov_constit_view& v, V m, int k, int count) {
  const V tiny = hn::Set(d, 1e-16);
  const V zero = hn::Zero(d);
  const V h = LoadFirst(d, v.depth + k, count);
  const M wet = hn::And(hn::Ge(h, tiny), hn::Ge(m, zero));
  // The division of the dry lanes is left to a divisor of 1, their result being 0 anyway.
  const V water = hn::IfThenElse(wet, hn::Mul(h, hn::Set(d, v.area)), hn::Set(d, 1.0));
  V cw = hn::IfThenElseZero(wet, hn::Div(m, water));
  if (v.held_conc != nullptr) {
    const V held = LoadFirst(d, v.held_conc + k, count);
    cw = hn::IfThenElse(hn::Ge(held, zero), held, cw);
  }
  return cw;
}

// The masses of the `count` cells from k after the pass: m + dt (in - out + source / 2), `net`
// being each cell's in - out; m + dt (in - out) without sources.
HWY_INLINE V mass_after(D d, const ov_constit_view& v, V net, int k, int count) {
  const V m = LoadFirst(d, v.mass + k, count);
  if (v.source == nullptr) return hn::Add(m, hn::Mul(hn::Set(d, v.dt), net));
  const V source = hn::Mul(hn::Set(d, 0.5), LoadFirst(d, v.source + k, count));
  return hn::Add(m, hn::Mul(hn::Set(d, v.dt), hn::Add(net, source)));
}

// The mass and concentration after the pass of the `count` cells from k, whose face fluxes
// (into each from its upstream neighbour) are `face`: the arithmetic of the scalar update.
struct updated {
  V mass, conc;
};

HWY_INLINE updated update_run(D d, const ov_constit_view& v, const ov_pass_arrays& p,
                              const double* face, int k, int count) {
  const neighbours nb = neighbours_of(d, p.down, p.down_at, k, count);
  const V out = hn::IfThenElseZero(nb.has, at(d, face, nb));
  const V in = LoadFirst(d, face + k, count);
  const V m = mass_after(d, v, hn::Sub(in, out), k, count);
  return {m, cell_conc(d, v, m, k, count)};
}

// Cells of a whole vector, known when the kernels are compiled, so that the loads of whole
// chunks take no count.
constexpr int whole = static_cast<int>(hn::MaxLanes(D()));

// update_run of the whole chunk of cells from k, whose downstream neighbours all lie `down`
// cells on (0: none).
HWY_INLINE updated update_at(D d, const ov_constit_view& v, const double* face, int down, int k) {
  const V out = down != 0 ? hn::LoadU(d, face + k + down) : hn::Zero(d);
  const V m = mass_after(d, v, hn::Sub(hn::LoadU(d, face + k), out), k, whole);
  return {m, cell_conc(d, v, m, k, whole)};
}

bool PassUpdate(const ov_constit_view& v, const ov_pass_arrays& p, const double* face, double* mass,
                double* conc, int lo, int hi) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const V zero = hn::Zero(d);
  M negative = hn::FirstN(d, 0);
  int i = lo;
  if (p.down_at != ov_link_looked_up) {
    for (; i + lanes - 1 <= hi; i += lanes) {
      const updated u = update_at(d, v, face, p.down_at, i);
      negative = hn::Or(negative, hn::Lt(u.mass, zero));
      if (mass != nullptr) hn::StoreU(u.mass, d, mass + i);
      hn::StoreU(u.conc, d, conc + i);
    }
  }
  for (; i <= hi; i += lanes) {
    const int count = hi - i + 1;
    const updated u = update_run(d, v, p, face, i, count);
    const M in_range = hn::FirstN(d, static_cast<size_t>(count));
    negative = hn::Or(negative, hn::And(in_range, hn::Lt(u.mass, zero)));
    if (mass != nullptr) StoreFirst(d, u.mass, mass + i, count);
    StoreFirst(d, u.conc, conc + i, count);
  }
  return !hn::AllFalse(d, negative);
}

// The predicted concentrations of cells lo..hi over v.conc, chunk by chunk, each chunk's
// corrector faces made from them at once and meaned into v.face over the predictor's.
void PassPredictCorrect(const ov_constit_view& v, const ov_pass_arrays& p, int lo, int hi) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const V half = hn::Set(d, 0.5);
  int i = lo;
  if (fixed_run(p)) {
    for (; i + lanes - 1 <= hi; i += lanes) {
      const updated u = update_at(d, v, v.face, p.down_at, i);
      hn::StoreU(u.conc, d, v.conc + i);
      const V predictor = hn::LoadU(d, v.face + i);
      const V f = face_at(d, v, p.q, p.up_at, i, u.conc, hn::LoadU(d, v.conc + i + p.up_at));
      hn::StoreU(hn::Mul(half, hn::Add(predictor, f)), d, v.face + i);
    }
  }
  for (; i <= hi; i += lanes) {
    const int count = hi - i + 1;
    const updated u = update_run(d, v, p, v.face, i, count);
    // Stored before the neighbours' are read: an upstream neighbour in the chunk itself then
    // gives its predicted concentration.
    StoreFirst(d, u.conc, v.conc + i, count);
    const neighbours nb = neighbours_of(d, p.up, p.up_at, i, count);
    const V predictor = LoadFirst(d, v.face + i, count);
    V f = hn::Zero(d);
    if (!hn::AllFalse(d, nb.has)) f = face_flux(d, v, p, nb, i, u.conc, at(d, v.conc, nb));
    StoreFirst(d, hn::Mul(half, hn::Add(predictor, f)), v.face + i, count);
  }
}

// A whole pass along the runs of consecutive cells of lo..hi: at chunk k the predictor's faces,
// at chunk k - 1 the predicted concentrations and the corrector's mean faces, at chunk k - 2 the
// update; the neighbours' faces and predicted concentrations come from the chunk beside in
// registers. A cell whose upstream neighbour is none has no face flux, so a run's first cell
// passes nothing to the cell before it.
bool RowPass(const ov_constit_view& v, const ov_pass_arrays& p, int lo, int hi) {
  const D d;
  const DI di;
  const D32 d32;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const V zero = hn::Zero(d);
  const V half = hn::Set(d, 0.5);
  const V tiny = hn::Set(d, 1e-16);
  const lane_shifts<D> shift(d);
  const int chunks = hi < lo ? 0 : (hi - lo) / lanes + 1;
  M negative = hn::FirstN(d, 0);
  // The chunk before's starting concentrations, predictor faces, predicted concentrations and
  // mean faces (none before the first: lo starts a run, and the cell before it may be another
  // thread's to write).
  V start_before = zero, f_before = zero, c_before = zero, mean_before = zero;
  // What a chunk's faces take from the water, the same for the predictor and the corrector: the
  // smaller of the two depth-weighted dispersion coefficients, whether both cells are wet, the
  // discharge from the cell before, and whether there is one.
  struct face_terms {
    V least, q;
    M wet, has;
  };
  // The next run start, where the caller lists them.
  const int* next_start = p.starts;
  auto terms_of = [&](int i, int count) {
    face_terms t;
    const V hi_ = LoadFirst(d, disp_depth(v) + i, count);
    const V hj = LoadFirst(d, disp_depth(v) + i - 1, count);
    const V x = hn::Mul(hi_, LoadFirst(d, v.disp + i, count));
    const V y = hn::Mul(hj, LoadFirst(d, v.disp + i - 1, count));
    t.least = hn::IfThenElse(hn::Lt(y, x), y, x);
    t.wet = hn::And(hn::Gt(hi_, tiny), hn::Gt(hj, tiny));
    t.q = LoadFirst(d, p.q + i - 1, count);
    if (next_start == nullptr) {
      t.has = hn::RebindMask(
          d, hn::Ne(hn::PromoteTo(di, LoadFirst(d32, p.up + i, count)), hn::Zero(di)));
      return t;
    }
    // Every cell of the chunk has its neighbour but those that start a run.
    t.has = hn::FirstN(d, static_cast<size_t>(count));
    // (The list ends past hi, where these walks stop.)
    const int end = i + std::min(count, lanes);
    while (*next_start < i) ++next_start;
    if (*next_start < end) {
      uint8_t bits = 0;
      for (const int* c = next_start; *c < end; ++c) bits |= uint8_t(1u << (*c - i));
      t.has = hn::AndNot(hn::LoadMaskBits(d, &bits), t.has);
    }
    return t;
  };
  // The flux into each cell of the chunk from the cell before it, from concentrations ci and cj.
  auto faces = [&](const face_terms& t, V ci, V cj) {
    const V disp = hn::IfThenElseZero(t.wet, hn::Mul(t.least, hn::Sub(cj, ci)));
    const V adv = hn::Mul(t.q, hn::IfThenElse(hn::Ge(t.q, zero), cj, ci));
    return hn::IfThenElseZero(t.has, hn::Add(disp, adv));
  };
  face_terms terms_before{zero, zero, hn::FirstN(d, 0), hn::FirstN(d, 0)};
  // Step k of the sweep along the cells; `Full` where chunks k - 2 to k all hold a whole vector
  // of cells, so that their loads and stores need no count.
  auto step = [&]<bool Full>(int k) {
    auto count_from = [&](int i) { return Full ? whole : hi - i + 1; };
    V f = zero;
    face_terms terms = terms_before;
    if (Full || k < chunks) {
      const int i = lo + k * lanes;
      const int count = count_from(i);
      fetch_cell(v, p, i + fetch_ahead);
      const V start = LoadFirst(d, v.conc + i, count);
      terms = terms_of(i, count);
      f = faces(terms, start, shift.back_of(start_before, start));
      start_before = start;
    }
    V mean = zero;
    if (Full || (k >= 1 && k <= chunks)) {
      const int i = lo + (k - 1) * lanes;
      const int count = count_from(i);
      const V m = mass_after(d, v, hn::Sub(f_before, shift.next_of(f_before, f)), i, count);
      const V predicted = cell_conc(d, v, m, i, count);
      const V corrected = faces(terms_before, predicted, shift.back_of(c_before, predicted));
      mean = hn::Mul(half, hn::Add(f_before, corrected));
      c_before = predicted;
    }
    if (Full || k >= 2) {
      const int i = lo + (k - 2) * lanes;
      const int count = count_from(i);
      const V m =
          mass_after(d, v, hn::Sub(mean_before, shift.next_of(mean_before, mean)), i, count);
      const M below_zero = hn::Lt(m, zero);
      negative =
          hn::Or(negative, Full ? below_zero
                                : hn::And(hn::FirstN(d, static_cast<size_t>(count)), below_zero));
      StoreFirst(d, cell_conc(d, v, m, i, count), v.conc + i, count);
      StoreFirst(d, m, v.mass + i, count);
    }
    f_before = f;
    mean_before = mean;
    terms_before = terms;
  };
  // The steps whose three chunks are whole: from 2 to before the first chunk that is not.
  const int whole_chunks = hi < lo ? 0 : (hi - lo + 1) / lanes;
  int k = 0;
  for (; k < std::min(2, chunks + 2); ++k) step.template operator()<false>(k);
  for (; k < whole_chunks; ++k) step.template operator()<true>(k);
  for (; k <= chunks + 1; ++k) step.template operator()<false>(k);
  return !hn::AllFalse(d, negative);
}

// Whether each of the `count` cells from i has a neighbour in `index` (0 for none).
HWY_INLINE M has_neighbour(D d, const int* index, int i, int count) {
  const DI di;
  const D32 d32;
  return hn::RebindMask(d,
                        hn::Ne(hn::PromoteTo(di, LoadFirst(d32, index + i, count)), hn::Zero(di)));
}

// The discharges q at the cells' neighbours in `index`, the faces' between them: 0 where a cell
// has none (set in `has`).
HWY_INLINE V neighbour_discharge(D d, const double* q, const int* index, int i, int count, M& has) {
  const neighbours nb = neighbours_of(d, index, ov_link_looked_up, i, count);
  has = nb.has;
  if (hn::AllFalse(d, nb.has)) return hn::Zero(d);
  return hn::IfThenElseZero(nb.has, at(d, q, nb));
}

// The largest share over cells lo..hi, chunk by chunk: each lane takes ov_cell_share's terms in
// its order, and keeps the larger of its share and what it held before (a share that is not a
// number is not larger); the lanes' largest are compared in the end.
double LargestShare(const ov_constit_view& v, const ov_share_cells& s, int lo, int hi) {
  const D d;
  const int lanes = static_cast<int>(hn::Lanes(d));
  const V zero = hn::Zero(d);
  const V one = hn::Set(d, 1.0);
  const V tiny = hn::Set(d, 1e-16);
  const V film = hn::Set(d, ov_film_depth);
  const V dt = hn::Set(d, v.dt);
  const V area = hn::Set(d, v.area);
  V largest = zero;
  for (int i = lo; i <= hi; i += lanes) {
    const int count = std::min(lanes, hi - i + 1);
    const V ha = LoadFirst(d, s.prev + i, count);
    const V hb = LoadFirst(d, v.depth + i, count);
    const V held = hn::IfThenElse(hn::Gt(ha, hb), ha, hb);
    // (The lanes past the range load depths of 0: dry.)
    const M wet = hn::And(hn::And(hn::Ge(ha, tiny), hn::Ge(hb, tiny)), hn::Ge(held, film));
    if (hn::AllFalse(d, wet)) continue;
    const M r = has_neighbour(d, v.rightcon, i, count);
    const M b = has_neighbour(d, v.belowcon, i, count);
    M l, a;
    const V left = neighbour_discharge(d, v.flux_x, v.leftcon, i, count, l);
    const V above = neighbour_discharge(d, v.flux_y, v.abovecon, i, count, a);
    const V right = LoadFirst(d, v.flux_x + i, count);
    const V below = LoadFirst(d, v.flux_y + i, count);
    V out = zero;
    out = hn::Add(out, hn::IfThenElseZero(hn::And(r, hn::Gt(right, zero)), right));
    out = hn::Sub(out, hn::IfThenElseZero(hn::And(l, hn::Lt(left, zero)), left));
    out = hn::Add(out, hn::IfThenElseZero(hn::And(b, hn::Gt(below, zero)), below));
    out = hn::Sub(out, hn::IfThenElseZero(hn::And(a, hn::Lt(above, zero)), above));
    // The outlet's lane alone takes its outflow (adding 0 to the others would change no bit).
    if (s.outlet >= i && s.outlet < i + count) {
      const V lane = hn::Iota(d, 0.0);
      const M at_outlet = hn::Eq(lane, hn::Set(d, static_cast<double>(s.outlet - i)));
      out = hn::Add(out, hn::IfThenElseZero(at_outlet, hn::Set(d, s.outlet_rate)));
    }
    const V faces = hn::Add(hn::Add(hn::IfThenElseZero(r, one), hn::IfThenElseZero(l, one)),
                            hn::Add(hn::IfThenElseZero(b, one), hn::IfThenElseZero(a, one)));
    const V most = s.most != nullptr ? LoadFirst(d, s.most + i, count) : zero;
    out = hn::Add(out, hn::Mul(hn::Mul(faces, held), most));
    // The dry lanes divide by 1, their share being 0 anyway.
    const V water = hn::IfThenElse(wet, hn::Mul(held, area), one);
    const V share = hn::IfThenElseZero(wet, hn::Div(hn::Mul(dt, out), water));
    largest = hn::IfThenElse(hn::Gt(share, largest), share, largest);
  }
  HWY_ALIGN double each[hn::MaxLanes(D())];
  hn::Store(largest, d, each);
  double most = 0.0;
  for (int k = 0; k < lanes; ++k)
    if (each[k] > most) most = each[k];
  return most;
}

}  // namespace
// The exported kernels.
void PassFacesKernel(const ov_constit_view& v, const ov_pass_arrays& p, const double* c,
                     const double* mean_with, double* face, int lo, int hi) {
  PassFaces(v, p, c, mean_with, face, lo, hi);
}
bool PassUpdateKernel(const ov_constit_view& v, const ov_pass_arrays& p, const double* face,
                      double* mass, double* conc, int lo, int hi) {
  return PassUpdate(v, p, face, mass, conc, lo, hi);
}
void PassPredictCorrectKernel(const ov_constit_view& v, const ov_pass_arrays& p, int lo, int hi) {
  PassPredictCorrect(v, p, lo, hi);
}
bool RowPassKernel(const ov_constit_view& v, const ov_pass_arrays& p, int lo, int hi) {
  return RowPass(v, p, lo, hi);
}
double LargestShareKernel(const ov_constit_view& v, const ov_share_cells& s, int lo, int hi) {
  return LargestShare(v, s, lo, hi);
}
}  // namespace HWY_NAMESPACE
}  // namespace torva_contam
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace torva_contam {
HWY_EXPORT(PassFacesKernel);
HWY_EXPORT(PassUpdateKernel);
HWY_EXPORT(PassPredictCorrectKernel);
HWY_EXPORT(RowPassKernel);
HWY_EXPORT(LargestShareKernel);
}  // namespace torva_contam

void ov_pass_faces_wide(const ov_constit_view& v, const ov_pass_arrays& p, const double* c,
                        const double* mean_with, double* face, int lo, int hi) {
  HWY_DYNAMIC_DISPATCH(torva_contam::PassFacesKernel)(v, p, c, mean_with, face, lo, hi);
}

bool ov_pass_update_wide(const ov_constit_view& v, const ov_pass_arrays& p, const double* face,
                         double* mass, double* conc, int lo, int hi) {
  return HWY_DYNAMIC_DISPATCH(torva_contam::PassUpdateKernel)(v, p, face, mass, conc, lo, hi);
}

void ov_pass_predict_correct_wide(const ov_constit_view& v, const ov_pass_arrays& p, int lo,
                                  int hi) {
  HWY_DYNAMIC_DISPATCH(torva_contam::PassPredictCorrectKernel)(v, p, lo, hi);
}

bool ov_row_pass_wide(const ov_constit_view& v, const ov_pass_arrays& p, int lo, int hi) {
  return HWY_DYNAMIC_DISPATCH(torva_contam::RowPassKernel)(v, p, lo, hi);
}

double ov_largest_share_wide(const ov_constit_view& v, const ov_share_cells& s, int lo, int hi) {
  return HWY_DYNAMIC_DISPATCH(torva_contam::LargestShareKernel)(v, s, lo, hi);
}

double ov_largest_share_scalar(const ov_constit_view& v, const ov_share_cells& s, int lo, int hi) {
  double largest = 0.0;
  for (int i = lo; i <= hi; ++i) {
    const double share = ov_cell_share(v, s, i, s.most != nullptr ? s.most[i] : 0.0);
    if (share > largest) largest = share;
  }
  return largest;
}
#endif  // HWY_ONCE
