// Face formulas of the explicit overland scheme on scalars: the water-surface slope, the depth
// power of Manning's formula and the discharges of plain and wetland faces, called by the
// explicit routing's face passes and by its two lake variants in every sub-step.
#include "overland/explicit_faces.h"

#include <cmath>

#include "framework/core/lane_math.h"
#include "overland/face_law.h"

namespace {

constexpr double five_thirds = 5.0 / 3.0;

}  // namespace

double ov_friction_slope(double s0, double h_i, double h_k, double dx) {
  return s0 - (h_k - h_i) / dx;
}

double ov_flow_power(double h, double r) {
  const double above = h - r;
  return above > 0.0 ? lane_pow_five_thirds(above) : 0.0;
}

double ov_face_discharge(double s0, double h_i, double h_k, double r_i, double r_k, double n_i,
                         double dx) {
  if (r_i > h_i) return 0.0;
  const double s = ov_friction_slope(s0, h_i, h_k, dx);
  const double power = s >= 0.0 ? ov_flow_power(h_i, r_i) : ov_flow_power(h_k, r_k);
  return power > 0.0 ? ov_slope_term(s) / n_i * power : 0.0;
}

double ov_wetland_above_layer(double S, double h2, const wetland_record& w) {
  const double d_v = w.slot[1], k_v = w.slot[2], d_t = w.slot[3], k_u = w.slot[4];
  const double n_w = w.slot[6];
  const double seepage = S * d_v * k_v;
  const double manning = ov_slope_term(S) / n_w * std::pow(h2, five_thirds);
  if (h2 > d_t) return seepage + manning;
  return seepage + (1.0 - h2 / d_t) * (h2 * S * k_u) + manning * h2 / d_t;
}

double ov_wetland_face_discharge(double S, double h_i, double h_k, double r_k,
                                 const wetland_record& w, bool k_is_wetland, double n_i,
                                 double n_k) {
  const double d_v = w.slot[1];  // m: vegetated layer
  const double k_v = w.slot[2];  // 1/s: conductance of the vegetated layer
  const bool downhill = S >= 0.0;
  const double base = downhill ? h_i - d_v : (k_is_wetland ? h_k - d_v : h_k - r_k);
  if (base <= 0.0) {
    if (downhill) return h_i * S * k_v;
    return k_is_wetland ? h_k * S * k_v : 0.0;
  }
  if (k_is_wetland) return ov_wetland_above_layer(S, (downhill ? h_i : h_k) - d_v, w);
  const double power = std::pow(base, five_thirds);
  return downhill ? power * ov_slope_term(S) / n_k : ov_slope_term(S) / n_i * power;
}
