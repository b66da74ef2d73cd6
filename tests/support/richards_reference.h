// A small implicit Richards-equation solver written apart from the model, for whole-run cases
// to compare the torva executable's soil columns with: backward Euler in time, mixed form,
// Picard iterations until no head moves by more than a nanometre, a Thomas solve per
// iteration. Its node layout is the one a layered soil table gives a column without a water
// table (layer 1 nodes, layer 2 nodes, layer 3 nodes and one more bottom node that mirrors the
// node above it, so the bottom face drains under a unit gradient; the faces between layers take
// the harmonic mean of the two layers' saturated conductivities over their node thicknesses).
// Brooks-Corey soil with the parabola near saturation, written out here from its definition.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace torva_test {

struct reference_layer {
  double ks = 1.0;         // cm/h
  double thetas = 0.45;    // saturated content
  double thetar = 0.05;    // residual content
  double lambda = 0.5;     // pore-size distribution index
  double bubbling = 20.0;  // bubbling pressure (cm of suction)
  double thick = 10.0;     // layer thickness (cm)
  double node = 1.0;       // node thickness (cm)
  double initial = 0.2;    // initial content

  double range() const { return thetas - thetar; }
  double hb() const { return -bubbling; }
  double sec() const { return 2.0 / (2.0 + lambda); }
  double hc() const { return hb() * std::pow(sec(), -1.0 / lambda); }
  double theta(double h) const {
    if (h >= 0.0) return thetas;
    if (h <= hc()) return thetar + range() * std::pow(hb() / h, lambda);
    const double a = std::sqrt(1.0 - sec()) / hc();
    return thetar + range() * (1.0 - (a * h) * (a * h));
  }
  double capacity(double h) const {
    if (h >= 0.0) return 0.0;
    if (h <= hc()) return -range() * lambda * std::pow(hb() / h, lambda) / h;
    const double a = std::sqrt(1.0 - sec()) / hc();
    return -range() * 2.0 * a * a * h;
  }
  double kr(double h) const {
    if (h >= 0.0) return 1.0;
    if (h <= hc()) return std::pow(h / hb(), -(3.0 * lambda + 2.0));
    return std::pow((theta(h) - thetar) / range(), 3.0 + 2.0 / lambda);
  }
  double head(double content) const {
    const double se = (content - thetar) / range();
    if (se >= sec()) {
      const double a = std::sqrt(1.0 - sec()) / hc();
      return -std::sqrt(std::max(1.0 - se, 0.0)) / std::fabs(a);
    }
    return hb() / std::pow(se, 1.0 / lambda);
  }
};

// Water a reference column took in and drained (cm).
struct reference_books {
  double infiltrated = 0.0;
  double drained = 0.0;
};

// The column of three layers under either a steady rain (cm/h) for rain_hours, then none, or a
// pond of pond_cm at the start (rain 0), run for `hours` with steps of dt_h (h). arithmetic
// selects the arithmetic mean of the two nodes' relative conductivities at a face, else their
// geometric mean. Under a pond the surface node holds the pond's water at its head (depth less
// half a node) and has the top soil's conductivity at that head.
inline reference_books reference_column(const reference_layer (&layers)[3], double rain,
                                        double rain_hours, double pond_cm, double hours,
                                        double dt_h, bool arithmetic) {
  std::vector<int> layer_of;
  std::vector<double> dz;
  layer_of.push_back(0);
  dz.push_back(layers[0].node);
  for (int L = 0; L < 3; ++L) {
    const int count = static_cast<int>(layers[L].thick / layers[L].node) + (L == 2 ? 1 : 0);
    for (int k = 0; k < count; ++k) {
      layer_of.push_back(L);
      dz.push_back(layers[L].node);
    }
  }
  const int n = static_cast<int>(dz.size()) - 1;  // the bottom node
  std::vector<double> ks(n + 1), h(n + 1), theta(n + 1);
  for (int j = 0; j <= n; ++j) {
    const reference_layer& s = layers[layer_of[j]];
    ks[j] = s.ks;
    theta[j] = s.initial;
    h[j] = s.head(s.initial);
  }
  for (int j = 1; j <= n; ++j)
    if (layer_of[j] != layer_of[j - 1]) {
      const reference_layer &a = layers[layer_of[j - 1]], &b = layers[layer_of[j]];
      ks[j] = (a.node + b.node) / (a.node / a.ks + b.node / b.ks);
    }
  const bool ponded = pond_cm > 0.0;
  h[0] = ponded ? pond_cm - 0.5 * dz[0] : 0.0;
  reference_books books;
  std::vector<double> kint(n + 1), kr(n + 1), lo(n + 1), di(n + 1), up(n + 1), rhs(n + 1);
  std::vector<double> h_old(n + 1), theta_old(n + 1), h_it(n + 1);
  const int first = ponded ? 0 : 1;
  // One backward-Euler step of step_dt from the state in h and theta under the top flux q_top
  // (ignored under a pond): Picard iterations until no head moves by more than 1e-7 cm. False,
  // with the state as it was, when 200 iterations do not settle it.
  const auto step = [&](double step_dt, double q_top) {
    h_old = h;
    theta_old = theta;
    for (int it = 0; it < 200; ++it) {
      for (int j = 1; j <= n; ++j) kr[j] = layers[layer_of[j]].kr(h[j]);
      kr[0] = ponded ? layers[0].kr(h[0]) : kr[1];
      for (int j = 1; j <= n; ++j)
        kint[j] = ks[j] * (arithmetic ? 0.5 * (kr[j - 1] + kr[j]) : std::sqrt(kr[j - 1] * kr[j]));
      for (int j = first; j <= n - 1; ++j) {
        lo[j] = up[j] = 0.0;
        if (j == 0) {
          // The pond: its head falls by what the top face takes.
          const double g = kint[1] / (0.5 * (dz[0] + dz[1]));
          di[j] = 1.0 / step_dt + g;
          up[j] = -g;
          rhs[j] = h_old[0] / step_dt - kint[1];
          continue;
        }
        const reference_layer& s = layers[layer_of[j]];
        const double c = dz[j] * s.capacity(h[j]) / step_dt;
        di[j] = c;
        rhs[j] = c * h[j] - dz[j] * (theta[j] - theta_old[j]) / step_dt;
        if (j == 1 && !ponded) {
          rhs[j] += q_top;
        } else {
          const double g = kint[j] / (0.5 * (dz[j] + dz[j - 1]));
          di[j] += g;
          lo[j] = -g;
          rhs[j] += kint[j];
        }
        if (j < n - 1) {
          const double g = kint[j + 1] / (0.5 * (dz[j] + dz[j + 1]));
          di[j] += g;
          up[j] = -g;
          rhs[j] -= kint[j + 1];
        } else {
          rhs[j] -= kint[n];  // unit gradient through the bottom face
        }
      }
      // Thomas algorithm over rows first..n-1.
      for (int j = first + 1; j <= n - 1; ++j) {
        const double f = lo[j] / di[j - 1];
        di[j] -= f * up[j - 1];
        rhs[j] -= f * rhs[j - 1];
      }
      h_it = h;
      h[n - 1] = rhs[n - 1] / di[n - 1];
      for (int j = n - 2; j >= first; --j) h[j] = (rhs[j] - up[j] * h[j + 1]) / di[j];
      h[n] = h[n - 1];
      double change = 0.0;
      for (int j = first; j <= n - 1; ++j) change = std::max(change, std::fabs(h[j] - h_it[j]));
      for (int j = 1; j <= n; ++j) theta[j] = layers[layer_of[j]].theta(h[j]);
      if (change < 1e-7 && it > 0) {
        books.infiltrated +=
            (ponded ? kint[1] * (1.0 - (h[1] - h[0]) / (0.5 * (dz[0] + dz[1]))) : q_top) * step_dt;
        books.drained += kint[n] * step_dt;
        return true;
      }
    }
    h = h_old;
    theta = theta_old;
    return false;
  };
  // A step that does not settle is made as two of half its length, and so on down.
  const auto advance = [&](auto& self, double step_dt, double q_top, int depth) -> void {
    if (step(step_dt, q_top) || depth > 16) return;
    self(self, 0.5 * step_dt, q_top, depth + 1);
    self(self, 0.5 * step_dt, q_top, depth + 1);
  };
  const long steps = std::lround(hours / dt_h);
  for (long k = 0; k < steps; ++k) {
    const double t = static_cast<double>(k) * dt_h;
    advance(advance, dt_h, !ponded && t + 0.5 * dt_h < rain_hours ? rain : 0.0, 0);
  }
  return books;
}

}  // namespace torva_test
