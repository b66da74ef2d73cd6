// The lean form of the overland constituent passes with the stages of each pass fused chunk by
// chunk in vector registers (Highway, the best instruction set the processor runs): along a row
// the horizontal pass makes the predictor's faces of chunk k, the predicted concentrations and
// meaned faces of chunk k - 1 and the update of chunk k - 2 in one go, a chunk's neighbours
// shifted in from the chunk beside it; down the rows the vertical pass does the same for a chunk
// of rows r, r - 1 and r - 2 through three rows of buffers. Every value the scheme lets stay in a
// register stays there; each cell takes the model's arithmetic in its order, no fused
// multiply-add, so the results are the model's bits.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lean_fused_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
// Then, once per target:
#include <hwy/highway.h>

#include "framework/core/lane_math-inl.h"
#include "lean_passes.h"

HWY_BEFORE_NAMESPACE();
namespace lean_fused {
namespace HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::CappedTag<double, 8>;
using V = hn::Vec<D>;
constexpr double tiny = 1e-16;

HWY_INLINE V face(D d, V hi, V hj, V di, V dj, V ci, V cj, V q) {
  const V t = hn::Set(d, tiny);
  const V x = hn::Mul(hi, di), y = hn::Mul(hj, dj);
  const V least = hn::IfThenElse(hn::Lt(y, x), y, x);
  const V disp =
      hn::IfThenElseZero(hn::And(hn::Gt(hi, t), hn::Gt(hj, t)), hn::Mul(least, hn::Sub(cj, ci)));
  return hn::Add(disp, hn::Mul(q, hn::IfThenElse(hn::Ge(q, hn::Zero(d)), cj, ci)));
}

HWY_INLINE V conc(D d, V m, V h, double area) {
  const auto wet = hn::And(hn::Ge(h, hn::Set(d, tiny)), hn::Ge(m, hn::Zero(d)));
  const V water = hn::IfThenElse(wet, hn::Mul(h, hn::Set(d, area)), hn::Set(d, 1.0));
  return hn::IfThenElseZero(wet, hn::Div(m, water));
}

// The horizontal pass over the row of w cells from `first`.
void fused_row(const lean_grid& g, double* mass, double* conc_out, int first) {
  const D d;
  const int n = static_cast<int>(hn::Lanes(d));
  const int chunks = g.width / n;
  const double* h = g.depth + first;
  const double* ds = g.disp + first;
  const double* q = g.flux_x + first;
  const double* s = g.source + first;
  double* m = mass + first;
  double* c = conc_out + first;
  const V dt = hn::Set(d, g.dt), half = hn::Set(d, 0.5), zero = hn::Zero(d);
  // Every lane but the row's first has a neighbour to the left.
  const auto has_first = hn::Not(hn::FirstN(d, 1));
  (void)n;
  const torva_lanes::HWY_NAMESPACE::lane_shifts<D> sh(d);
  V f_prev = zero, cs_prev = zero, cm_prev = zero;
  for (int k = 0; k <= chunks + 1; ++k) {
    V f = zero;
    if (k < chunks) {
      const int i = n * k;
      f = face(d, hn::LoadU(d, h + i), hn::LoadU(d, h + i - 1), hn::LoadU(d, ds + i),
               hn::LoadU(d, ds + i - 1), hn::LoadU(d, c + i), hn::LoadU(d, c + i - 1),
               hn::LoadU(d, q + i - 1));
      if (k == 0) f = hn::IfThenElseZero(has_first, f);
    }
    V cm = zero;
    if (k >= 1 && k <= chunks) {
      const int i = n * (k - 1);
      const V hi = hn::LoadU(d, h + i);
      const V in = hn::Sub(f_prev, sh.next_of(f_prev, f));
      const V cs = conc(d,
                        hn::Add(hn::LoadU(d, m + i),
                                hn::Mul(dt, hn::Add(in, hn::Mul(half, hn::LoadU(d, s + i))))),
                        hi, g.area);
      V fc = face(d, hi, hn::LoadU(d, h + i - 1), hn::LoadU(d, ds + i), hn::LoadU(d, ds + i - 1),
                  cs, sh.back_of(cs_prev, cs), hn::LoadU(d, q + i - 1));
      if (k == 1) fc = hn::IfThenElseZero(has_first, fc);
      cm = hn::Mul(half, hn::Add(f_prev, fc));
      cs_prev = cs;
    }
    if (k >= 2) {
      const int i = n * (k - 2);
      const V in = hn::Sub(cm_prev, sh.next_of(cm_prev, cm));
      V mi = hn::Add(hn::LoadU(d, m + i),
                     hn::Mul(dt, hn::Add(in, hn::Mul(half, hn::LoadU(d, s + i)))));
      V ci = conc(d, mi, hn::LoadU(d, h + i), g.area);
      const auto negative = hn::Lt(mi, zero);
      hn::StoreU(hn::IfThenZeroElse(negative, mi), d, m + i);
      hn::StoreU(hn::IfThenZeroElse(negative, ci), d, c + i);
    }
    f_prev = f;
    cm_prev = cm;
  }
}

void FusedPasses(const lean_grid& g, double* mass, double* cn, double* rows) {
  const D d;
  const int n = static_cast<int>(hn::Lanes(d));
  const int w = g.width;
  const int height = g.height;
  const size_t row = static_cast<size_t>(w) + 1;
  const V dt = hn::Set(d, g.dt), half = hn::Set(d, 0.5), zero = hn::Zero(d);
  auto buffer = [&](int set, int r) { return rows + (set * 3 + r % 3) * row; };
  for (int r = 0; r <= height + 1; ++r) {
    if (r < height && !g.vertical_first) fused_row(g, mass, cn, 1 + r * w);
    const int p = r - 1, q = r - 2;
    const int o = 1 + r * w, op = o - w, oq = op - w;
    double* f_row = buffer(0, r);
    const double* f_p = buffer(0, p + 3);
    double* cs_p = buffer(1, p + 3);
    const double* cs_q = buffer(1, q + 3);
    double* cm_p = buffer(2, p + 3);
    const double* cm_q = buffer(2, q + 3);
    for (int i = 0; i < w; i += n) {
      // The predictor's faces of row r (none into row 0 or past the last row).
      V f = zero;
      if (r >= 1 && r < height)
        f = face(d, hn::LoadU(d, g.depth + o + i), hn::LoadU(d, g.depth + op + i),
                 hn::LoadU(d, g.disp + o + i), hn::LoadU(d, g.disp + op + i),
                 hn::LoadU(d, cn + o + i), hn::LoadU(d, cn + op + i),
                 hn::LoadU(d, g.flux_y + op + i));
      if (r < height) hn::StoreU(f, d, f_row + i);
      // The predicted concentrations and meaned faces of row p.
      V cm = zero;
      if (p >= 0 && p < height) {
        const V fp = hn::LoadU(d, f_p + i);
        const V hp = hn::LoadU(d, g.depth + op + i);
        const V cs =
            conc(d,
                 hn::Add(hn::LoadU(d, mass + op + i),
                         hn::Mul(dt, hn::Add(hn::Sub(fp, f),
                                             hn::Mul(half, hn::LoadU(d, g.source + op + i))))),
                 hp, g.area);
        hn::StoreU(cs, d, cs_p + i);
        V fc = zero;
        if (p >= 1)
          fc = face(d, hp, hn::LoadU(d, g.depth + oq + i), hn::LoadU(d, g.disp + op + i),
                    hn::LoadU(d, g.disp + oq + i), cs, hn::LoadU(d, cs_q + i),
                    hn::LoadU(d, g.flux_y + oq + i));
        cm = hn::Mul(half, hn::Add(fp, fc));
        hn::StoreU(cm, d, cm_p + i);
      }
      // The update of row q.
      if (q >= 0) {
        const V in = hn::Sub(hn::LoadU(d, cm_q + i), cm);
        const V mi =
            hn::Add(hn::LoadU(d, mass + oq + i),
                    hn::Mul(dt, hn::Add(in, hn::Mul(half, hn::LoadU(d, g.source + oq + i)))));
        const V ci = conc(d, mi, hn::LoadU(d, g.depth + oq + i), g.area);
        const auto negative = hn::Lt(mi, zero);
        hn::StoreU(hn::IfThenZeroElse(negative, mi), d, mass + oq + i);
        hn::StoreU(hn::IfThenZeroElse(negative, ci), d, cn + oq + i);
      }
    }
    if (q >= 0 && g.vertical_first) fused_row(g, mass, cn, 1 + q * w);
  }
}

}  // namespace
void FusedPassesKernel(const lean_grid& g, double* mass, double* cn, double* rows) {
  FusedPasses(g, mass, cn, rows);
}
}  // namespace HWY_NAMESPACE
}  // namespace lean_fused
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace lean_fused {
HWY_EXPORT(FusedPassesKernel);
}  // namespace lean_fused

void lean_fused_passes(const lean_grid& g, double* mass, double* conc, double* rows) {
  HWY_DYNAMIC_DISPATCH(lean_fused::FusedPassesKernel)(g, mass, conc, rows);
}
#endif  // HWY_ONCE
