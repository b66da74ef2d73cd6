// The overland constituent transport's two directional passes in their leanest form, for
// contam_bench to measure what the passes' arithmetic costs at best: a full rectangle of cells
// numbered row by row, the neighbours at fixed offsets (no neighbour arrays read), every
// intermediate value (predictor faces, predicted concentrations, meaned faces) in a few rows of
// buffers, and the grid's arrays streamed through once per step, one thread. Each cell takes the
// arithmetic of the model's passes in their order, so the masses and concentrations come out in
// the model's bits; contam_bench checks that they do.
#pragma once

#include <algorithm>
#include <cstddef>

// A full rectangle of `width` x `height` cells, one-based per-cell arrays as the model's.
struct lean_grid {
  int width = 0;
  int height = 0;
  double dt = 0.0;
  double area = 0.0;
  const double* depth = nullptr;
  const double* disp = nullptr;
  const double* flux_x = nullptr;  // m3/s across the right face, positive to the right
  const double* flux_y = nullptr;  // m3/s across the lower face, positive downwards
  const double* source = nullptr;
  bool vertical_first = true;
};

namespace lean_detail {

constexpr double tiny = 1e-16;

// Each helper is inlined into the pass, whose clones (below) compile it for the processor's best
// instruction set.
#define LEAN_INLINE inline __attribute__((always_inline))

// Flux into a cell (depth hi, coefficient di, concentration ci) from its upstream neighbour
// (hj, dj, cj) whose discharge towards it is q.
LEAN_INLINE double face(double hi, double hj, double di, double dj, double ci, double cj,
                        double q) {
  double d = 0.0;
  if (hi > tiny && hj > tiny) d = std::min(hi * di, hj * dj) * (cj - ci);
  return d + q * (q >= 0.0 ? cj : ci);
}

LEAN_INLINE double conc_of(double m, double h, double area) {
  return h >= tiny && m >= 0.0 ? m / (h * area) : 0.0;
}

// The horizontal pass over row r (cells first..first + w - 1), the left neighbour upstream.
LEAN_INLINE void horizontal_row(const lean_grid& g, double* mass, double* conc, int first,
                                double* f, double* cs, double* cm) {
  const int w = g.width;
  const double* h = g.depth + first;
  const double* d = g.disp + first;
  const double* q = g.flux_x + first;
  const double* s = g.source + first;
  double* m = mass + first;
  double* c = conc + first;
  f[0] = 0.0;
  for (int i = 1; i < w; ++i) f[i] = face(h[i], h[i - 1], d[i], d[i - 1], c[i], c[i - 1], q[i - 1]);
  f[w] = 0.0;
  for (int i = 0; i < w; ++i)
    cs[i] = conc_of(m[i] + g.dt * (f[i] - f[i + 1] + 0.5 * s[i]), h[i], g.area);
  cm[0] = 0.5 * (f[0] + 0.0);
  for (int i = 1; i < w; ++i)
    cm[i] = 0.5 * (f[i] + face(h[i], h[i - 1], d[i], d[i - 1], cs[i], cs[i - 1], q[i - 1]));
  cm[w] = 0.0;
  for (int i = 0; i < w; ++i) {
    double mi = m[i] + g.dt * (cm[i] - cm[i + 1] + 0.5 * s[i]);
    double ci = conc_of(mi, h[i], g.area);
    if (mi < 0.0) mi = ci = 0.0;
    m[i] = mi;
    c[i] = ci;
  }
}

}  // namespace lean_detail

// Both passes over the rectangle, rows in turn: in the vertical pass the predictor's faces of
// row r, the predicted concentrations and meaned faces of row r - 1 and the update of row r - 2
// go together, and the horizontal pass takes each row as soon as the vertical pass has done it
// (or, horizontal first, just before the vertical pass reads it). `rows` holds the buffers: rings
// of three rows of predictor faces, predicted concentrations and meaned faces, and a row of each
// for the horizontal pass. Compiled at the compiler's full optimisation, the loops vectorised by
// the compiler, on x86-64 once per instruction set (AVX-512, AVX2, the baseline), the best the
// processor runs chosen at run time.
#if defined(__x86_64__)
#define LEAN_CLONES target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"),
#else
#define LEAN_CLONES
#endif
__attribute__((LEAN_CLONES optimize("O3"))) inline void lean_two_passes(const lean_grid& g,
                                                                        double* mass, double* conc,
                                                                        double* rows) {
  using namespace lean_detail;
  const int w = g.width;
  const int height = g.height;
  const size_t row = static_cast<size_t>(w) + 1;
  double* hf = rows + 9 * row;
  double* hcs = hf + row;
  double* hcm = hcs + row;
  for (int r = 0; r <= height + 1; ++r) {
    if (r < height) {
      const int o = 1 + r * w;
      if (!g.vertical_first) horizontal_row(g, mass, conc, o, hf, hcs, hcm);
      // The predictor's faces of row r, from the row above.
      double* f = rows + (r % 3) * row;
      if (r == 0) {
        for (int i = 0; i < w; ++i) f[i] = 0.0;
      } else {
        const int u = o - w;
        for (int i = 0; i < w; ++i)
          f[i] = face(g.depth[o + i], g.depth[u + i], g.disp[o + i], g.disp[u + i], conc[o + i],
                      conc[u + i], g.flux_y[u + i]);
      }
    }
    const int p = r - 1;
    if (p >= 0 && p < height) {
      // The predicted concentrations and meaned faces of row p.
      const int o = 1 + p * w;
      const double* f = rows + (p % 3) * row;
      const double* below = p + 1 < height ? rows + ((p + 1) % 3) * row : nullptr;
      double* cs = rows + (3 + p % 3) * row;
      for (int i = 0; i < w; ++i) {
        const double out = below != nullptr ? below[i] : 0.0;
        cs[i] = conc_of(mass[o + i] + g.dt * (f[i] - out + 0.5 * g.source[o + i]), g.depth[o + i],
                        g.area);
      }
      double* cm = rows + (6 + p % 3) * row;
      if (p == 0) {
        for (int i = 0; i < w; ++i) cm[i] = 0.5 * (f[i] + 0.0);
      } else {
        const int u = o - w;
        const double* above = rows + (3 + (p - 1) % 3) * row;
        for (int i = 0; i < w; ++i)
          cm[i] = 0.5 * (f[i] + face(g.depth[o + i], g.depth[u + i], g.disp[o + i], g.disp[u + i],
                                     cs[i], above[i], g.flux_y[u + i]));
      }
    }
    const int q = r - 2;
    if (q >= 0) {
      // The update of row q, then (vertical first) its horizontal pass.
      const int o = 1 + q * w;
      const double* cm = rows + (6 + q % 3) * row;
      const double* below = q + 1 < height ? rows + (6 + (q + 1) % 3) * row : nullptr;
      for (int i = 0; i < w; ++i) {
        const double out = below != nullptr ? below[i] : 0.0;
        double mi = mass[o + i] + g.dt * (cm[i] - out + 0.5 * g.source[o + i]);
        double ci = conc_of(mi, g.depth[o + i], g.area);
        if (mi < 0.0) mi = ci = 0.0;
        mass[o + i] = mi;
        conc[o + i] = ci;
      }
      if (g.vertical_first) horizontal_row(g, mass, conc, o, hf, hcs, hcm);
    }
  }
}

// Room for lean_two_passes's buffers over rows of `width` cells.
inline size_t lean_rows_size(int width) {
  return 12 * (static_cast<size_t>(width) + 1);
}

// The same two passes with the stages of each pass fused chunk by chunk in vector registers
// (lean_fused_lanes.cpp), on rows of a multiple of eight cells; `rows` as above.
void lean_fused_passes(const lean_grid& g, double* mass, double* conc, double* rows);
