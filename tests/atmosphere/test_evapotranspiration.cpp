// Evapotranspiration: the air and sun functions against published values (saturation vapour
// pressure and its slope at 20 C, the psychrometric constant at sea level, the solstice
// declination and the noon sun it gives), the canopy-resistance factors, and the cell rates:
// night cools the surface below the air, standing water takes the water albedo, a vegetation of
// no height keeps the aerodynamic resistance finite, and the rates are the same bits on any
// thread count; the sun and the day in both hemispheres, and the sun on slopes facing every way.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "atmosphere/evapotranspiration.h"

namespace {

constexpr double deg = std::numbers::pi / 180.0;

TEST(Evapotranspiration, AirAndSunFunctionsMatchPublishedValues) {
  EXPECT_NEAR(saturation_vapour_pressure(20.0), 2.3383, 5e-5);
  EXPECT_NEAR(saturation_vapour_slope(20.0), 0.14474, 5e-6);
  EXPECT_NEAR(psychrometric_constant(101.325), 0.0660, 5e-5);
  // The June solstice: the declination is the tilt of the axis.
  EXPECT_NEAR(solar_declination(172) / deg, 23.45, 1e-12);
  EXPECT_NEAR(solar_declination(et_day_of_year(2001, 6, 21)) / deg, 23.45, 1e-12);
  // At noon on that day at 40 degrees north the sun stands 90 - 40 + 23.45 degrees high.
  const double noon = sun_elevation(solar_declination(172), 40.0 * deg, solar_hour_angle(12));
  EXPECT_NEAR(noon / deg, 73.45, 1e-9);
  // Six hours either side of noon at the equinox the sun is on the horizon.
  EXPECT_NEAR(sun_elevation(0.0, 40.0 * deg, solar_hour_angle(6)), 0.0, 1e-12);
  EXPECT_NEAR(sun_elevation(0.0, 40.0 * deg, solar_hour_angle(18)), 0.0, 1e-12);
  // Leap years add a day from March on.
  EXPECT_EQ(et_day_of_year(2004, 3, 1), 61);
  EXPECT_EQ(et_day_of_year(2003, 3, 1), 60);
}

TEST(Evapotranspiration, CanopyResistanceFactorsFollowTheSeasonAndTheHour) {
  const struct {
    int seasonal;
    double latitude;
    int month;
    double factor;
  } cases[] = {{0, 40.0, 1, 1.0}, {1, 40.0, 1, 4.0}, {1, 40.0, 7, 1.0}, {1, 40.0, 5, 3.0},
               {1, 37.0, 6, 2.0}, {1, 36.9, 6, 1.0}, {1, 30.0, 4, 2.5}, {1, 30.0, 10, 2.5}};
  for (const auto& c : cases)
    EXPECT_EQ(seasonal_resistance_factor(c.seasonal, c.latitude, c.month), c.factor)
        << c.seasonal << " " << c.latitude << " " << c.month;
  EXPECT_EQ(hourly_resistance_factor(12), 1.0);
  EXPECT_GT(hourly_resistance_factor(0), hourly_resistance_factor(12));
}

// A grid of `n` cells with varied vegetation, slopes and water.
struct et_grid {
  int n;
  std::vector<double> albedo, vheight, tcoeff, canopy, sx, sy, depth, swe, ts, residual, rate;
  explicit et_grid(int cells)
      : n(cells),
        albedo(n + 1),
        vheight(n + 1),
        tcoeff(n + 1),
        canopy(n + 1),
        sx(n + 1),
        sy(n + 1),
        depth(n + 1),
        swe(n + 1),
        ts(n + 1),
        residual(n + 1),
        rate(n + 1) {
    for (int c = 1; c <= n; ++c) {
      albedo[c] = 0.1 + 0.2 * ((c * 7) % 10) / 10.0;
      vheight[c] = 0.05 + 0.5 * ((c * 3) % 11) / 11.0;
      tcoeff[c] = (c % 4) * 0.25;
      canopy[c] = 40.0 + (c % 13) * 5.0;
      sx[c] = 0.01 * ((c % 9) - 4);
      sy[c] = 0.01 * ((c % 5) - 2);
      depth[c] = c % 6 == 0 ? 0.02 : 0.0;
    }
  }
  et_views views(bool penman) {
    et_views v;
    v.cell_count = n;
    v.penman = penman;
    v.albedo = albedo;
    v.vheight = vheight;
    v.tcoeff = tcoeff;
    v.canopy_rs = canopy;
    v.slope_x = sx;
    v.slope_y = sy;
    v.ov_depth = depth;
    v.swe = swe;
    v.surface_temp = ts;
    v.residual = residual;
    v.rate = rate;
    return v;
  }
};

et_weather summer_noon() {
  et_weather w;
  w.air_temp = 25.0;
  w.pressure_mb = 1000.0;
  w.rel_humidity = 40.0;
  w.sky_cover = 2.0;
  w.wind_speed = 3.0;
  w.global_rad = 700.0;
  w.year = 2001;
  w.month = 6;
  w.day = 21;
  w.hour = 12;
  w.latitude = 40.0;
  return w;
}

// The sun the evapotranspiration sees in both hemispheres, checked by hand: at the solstice the
// noon sun at 34 degrees stands 90 - 34 + 23.45 = 79.45 degrees high in summer, and the day,
// from the hour angle where the sun crosses the horizon, cos w0 = -tan 34 tan 23.45 (w0 =
// 107.01 degrees), lasts 2 w0 / 15 = 14.268 hours (9.732 in winter). 34 degrees south on 21
// December has the noon sun and the day of 34 degrees north on 21 June, to a tenth of a degree
// and a few minutes, and of the whole hours the rates are taken at, as many are sunlit: 15 in
// summer, 9 in winter. Over a day of the same weather each hemisphere's summer evaporates more
// than its winter, by both methods.
TEST(Evapotranspiration, TheSunAndTheDayAreRightInBothHemispheres) {
  const double w0 = std::acos(-std::tan(34.0 * deg) * std::tan(23.45 * deg));
  const double long_day = 2.0 * (w0 / deg) / 15.0;
  EXPECT_NEAR(long_day, 14.268, 5e-4);
  const struct place {
    const char* what;
    double latitude;
    int month;
    double noon_deg, day_hours;
    int sunlit_hours;
  } places[] = {
      {"34 N, 21 June", 34.0, 6, 79.45, long_day, 15},
      {"34 S, 21 December", -34.0, 12, 79.45, long_day, 15},
      {"34 N, 21 December", 34.0, 12, 90.0 - 34.0 - 23.45, 24.0 - long_day, 9},
      {"34 S, 21 June", -34.0, 6, 90.0 - 34.0 - 23.45, 24.0 - long_day, 9},
  };
  for (const place& p : places) {
    SCOPED_TRACE(p.what);
    const double decl = solar_declination(et_day_of_year(2005, p.month, 21));
    const double phi = p.latitude * deg;
    EXPECT_NEAR(sun_elevation(decl, phi, solar_hour_angle(12)) / deg, p.noon_deg, 0.1);
    // The day: the minutes whose sun is above the horizon.
    int minutes = 0;
    for (int m = 0; m < 24 * 60; ++m)
      if (sun_elevation(decl, phi, (m / 60.0 - 12.0) * 15.0 * deg) > 0.0) ++minutes;
    EXPECT_NEAR(minutes / 60.0, p.day_hours, 3.0 / 60.0);
    int sunlit = 0;
    for (int hour = 0; hour < 24; ++hour)
      if (sun_elevation(decl, phi, solar_hour_angle(hour)) > 0.0) ++sunlit;
    EXPECT_EQ(sunlit, p.sunlit_hours);
  }

  for (bool penman : {true, false}) {
    SCOPED_TRACE(penman ? "Penman-Monteith" : "Deardorff");
    for (double latitude : {34.0, -34.0}) {
      SCOPED_TRACE(latitude);
      double day_total[13] = {};
      for (int month : {6, 12}) {
        et_grid flat(3);
        for (int c = 1; c <= 3; ++c) flat.sx[c] = flat.sy[c] = 0.0;
        et_weather w = summer_noon();
        w.latitude = latitude;
        w.month = month;
        w.global_rad = 300.0;
        for (int hour = 0; hour < 24; ++hour) {
          w.hour = hour;
          evapo_trans(w, flat.views(penman));
          for (int c = 1; c <= 3; ++c) day_total[month] += flat.rate[c];
        }
      }
      const int summer = latitude > 0.0 ? 6 : 12;
      const int winter = latitude > 0.0 ? 12 : 6;
      EXPECT_GT(day_total[summer], 1.05 * day_total[winter]);
    }
  }
}

// The sun on a slope, by hand, at 40 degrees north (phi) on 21 December (day 355, declination
// delta = 23.45 cos((172 - 355) 2 pi / 365) = -23.449 degrees). At solar noon the sun stands due
// south at alpha = 90 - phi + delta = 26.55 degrees, so a 30 % slope (s = atan 0.3 = 16.70
// degrees) facing south meets it at 90 - alpha - s from its normal, cos(theta) = sin(alpha + s),
// and one facing north at cos(theta) = sin(alpha - s); slopes facing east and west both see it
// across, cos(theta) = cos(s) sin(alpha), and k hours before noon the east slope sees what the
// west one sees k hours after. A slope falls south where the row below (sy) lies lower, east
// where the column to the right (sx) does. On 21 June (day 172, delta = 23.45 degrees) at 6 h
// solar time the sun, on the 6 h meridian (omega = -90 degrees), rises atan(tan(delta) cos(phi))
// = 18.38 degrees north of east at sin(alpha) = sin(delta) sin(phi), alpha = 14.82 degrees; at
// 40 degrees south in June the noon sun stands due north.
TEST(Evapotranspiration, TheSunOnASlopeTellsNorthFromSouthAndEastFromWest) {
  const double phi = 40.0 * deg;
  const double december = solar_declination(et_day_of_year(2005, 12, 21));
  EXPECT_NEAR(december / deg, -23.449, 0.0005);
  const double noon = solar_hour_angle(12);
  const double alpha = sun_elevation(december, phi, noon);
  EXPECT_NEAR(alpha / deg, 90.0 - 40.0 + december / deg, 1e-9);
  const double a_noon = sun_azimuth(december, phi, noon);
  EXPECT_NEAR(a_noon, 0.0, 1e-12);  // due south
  const double s = std::atan(0.3);
  const struct facing {
    const char* what;
    double sx, sy, cos_theta;
  } faces[] = {
      {"south", 0.0, 0.3, std::sin(alpha + s)},
      {"north", 0.0, -0.3, std::sin(alpha - s)},
      {"east", 0.3, 0.0, std::cos(s) * std::sin(alpha)},
      {"west", -0.3, 0.0, std::cos(s) * std::sin(alpha)},
  };
  for (const facing& f : faces)
    EXPECT_NEAR(sun_incidence_cosine(alpha, a_noon, f.sx, f.sy), f.cos_theta, 1e-12) << f.what;
  // A flat cell sees sin(alpha) to the bit, whatever the sun's azimuth.
  for (double a : {a_noon, 1.0, -2.5, std::numbers::pi})
    EXPECT_EQ(sun_incidence_cosine(alpha, a, 0.0, 0.0), std::sin(alpha)) << a;
  EXPECT_EQ(slope_aspect(0.0, 0.0), 0.0);
  // The east slope k hours before noon, the west one k hours after.
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    const double before = solar_hour_angle(12 - k), after = solar_hour_angle(12 + k);
    const double a_before = sun_azimuth(december, phi, before);
    const double a_after = sun_azimuth(december, phi, after);
    EXPECT_LT(a_before, 0.0);  // east of south in the morning
    EXPECT_NEAR(a_after, -a_before, 1e-12);
    const double al = sun_elevation(december, phi, before);
    EXPECT_NEAR(sun_elevation(december, phi, after), al, 1e-12);
    const double east_morning = sun_incidence_cosine(al, a_before, 0.3, 0.0);
    const double west_afternoon = sun_incidence_cosine(al, a_after, -0.3, 0.0);
    EXPECT_NEAR(east_morning, west_afternoon, 1e-12);
    EXPECT_GT(east_morning, sun_incidence_cosine(al, a_before, -0.3, 0.0));  // the west slope
    EXPECT_NEAR(sun_incidence_cosine(al, a_before, -0.3, 0.0),
                sun_incidence_cosine(al, a_after, 0.3, 0.0), 1e-12);
  }

  const double june = solar_declination(et_day_of_year(2005, 6, 21));
  const double six = solar_hour_angle(6);
  const double a_six = sun_azimuth(june, phi, six);
  EXPECT_NEAR(sun_elevation(june, phi, six) / deg, std::asin(std::sin(june) * std::sin(phi)) / deg,
              1e-9);
  EXPECT_NEAR(sun_elevation(june, phi, six) / deg, 14.82, 0.005);
  // East is -90 degrees, north +-180: north of east lies below -90 degrees.
  EXPECT_LT(a_six / deg, -90.0);
  EXPECT_NEAR(-90.0 - a_six / deg, std::atan(std::tan(june) * std::cos(phi)) / deg, 1e-9);
  EXPECT_NEAR(-90.0 - a_six / deg, 18.38, 0.005);
  // That sun lights a slope facing north-east more than one facing south-east.
  const double al_six = sun_elevation(june, phi, six);
  EXPECT_GT(sun_incidence_cosine(al_six, a_six, 0.3, -0.3),
            sun_incidence_cosine(al_six, a_six, 0.3, 0.3));
  // South of the equator in June the noon sun stands due north: the north slope takes it.
  const double a_south = sun_azimuth(june, -phi, noon);
  EXPECT_NEAR(std::fabs(a_south), std::numbers::pi, 1e-12);
  const double al_south = sun_elevation(june, -phi, noon);
  EXPECT_NEAR(sun_incidence_cosine(al_south, a_south, 0.0, -0.3), std::sin(al_south + s), 1e-12);
  EXPECT_NEAR(sun_incidence_cosine(al_south, a_south, 0.0, 0.3), std::sin(al_south - s), 1e-12);
}

// Over a clear December day at 40 degrees north of one weather every hour, a 30 % slope facing
// south evaporates more than a flat cell and one facing north less; at 40 degrees south in June
// the other way round. The east slope takes the morning sun, the west one the afternoon's; by
// Deardorff's evaporation, which has no hour of its own, each evaporates hour for hour what the
// other does on the other side of noon, so over the day the same.
TEST(Evapotranspiration, SunnySlopesEvaporateMoreThanShadedOnesInBothHemispheres) {
  for (bool penman : {true, false}) {
    SCOPED_TRACE(penman ? "Penman-Monteith" : "Deardorff");
    for (const auto& [latitude, month] : {std::pair{40.0, 12}, std::pair{-40.0, 6}}) {
      SCOPED_TRACE(latitude);
      // Cells: south, north, east, west, flat.
      const double sx[6] = {0.0, 0.0, 0.0, 0.3, -0.3, 0.0};
      const double sy[6] = {0.0, 0.3, -0.3, 0.0, 0.0, 0.0};
      double day[6] = {};
      double hourly[24][6] = {};
      et_weather w = summer_noon();
      w.latitude = latitude;
      w.month = month;
      w.air_temp = 10.0;
      w.sky_cover = 0.0;
      w.global_rad = 0.0;  // no measured radiation: the direct beam alone
      for (int hour = 0; hour < 24; ++hour) {
        et_grid g(5);
        for (int c = 1; c <= 5; ++c) {
          g.albedo[c] = 0.2;
          g.vheight[c] = 0.1;
          g.tcoeff[c] = 1.0;
          g.canopy[c] = 50.0;
          g.depth[c] = 0.0;
          g.sx[c] = sx[c];
          g.sy[c] = sy[c];
        }
        w.hour = hour;
        evapo_trans(w, g.views(penman));
        for (int c = 1; c <= 5; ++c) {
          day[c] += g.rate[c];
          hourly[hour][c] = g.rate[c];
        }
      }
      const int sunny = latitude > 0.0 ? 1 : 2, shaded = latitude > 0.0 ? 2 : 1;
      EXPECT_GT(day[sunny], 1.05 * day[5]);
      EXPECT_GT(day[5], 1.05 * day[shaded]);
      EXPECT_GT(hourly[9][3], hourly[9][4]);    // the morning sun on the east slope
      EXPECT_GT(hourly[15][4], hourly[15][3]);  // the afternoon sun on the west one
      if (penman) continue;                     // the canopy's resistance differs between the hours
      EXPECT_NEAR(day[3], day[4], 1e-9 * day[3]);
      for (int k = 1; k <= 6; ++k)
        EXPECT_NEAR(hourly[12 - k][3], hourly[12 + k][4], 1e-9 * hourly[12 - k][3]) << k;
    }
  }
}

TEST(Evapotranspiration, NightCoolsTheSurfaceAndDaySunDrivesHigherRates) {
  for (bool penman : {true, false}) {
    SCOPED_TRACE(penman ? "Penman-Monteith" : "Deardorff");
    et_grid day(12), night(12);
    et_weather w = summer_noon();
    evapo_trans(w, day.views(penman));
    w.hour = 0;
    w.global_rad = 0.0;
    evapo_trans(w, night.views(penman));
    for (int c = 1; c <= 12; ++c) {
      EXPECT_LT(night.ts[c], 25.0 + 273.15) << c;  // longwave loss alone: colder than the air
      EXPECT_GT(day.ts[c], night.ts[c]) << c;
      EXPECT_GE(night.rate[c], 0.0) << c;
      EXPECT_GT(day.rate[c], night.rate[c]) << c;
      // The balance settles: what the radiation, the latent and the sensible heat leave over is
      // the ground heat, a third of the sensible heat H = (Ts - T) rho cp Ch u (kW/m2), with
      // rho = 3.486 P / (T + 275) = 3.486 x 100 / 300 kg/m3, cp 1.013, Ch 0.0025, u 3 m/s.
      const double h = (day.ts[c] - 298.15) * (3.486 * 100.0 / 300.0) * 1.013 * 0.0025 * 3.0;
      EXPECT_NEAR(day.residual[c], h / 3.0, 1e-4) << c;
    }
  }
}

TEST(Evapotranspiration, StandingWaterTakesTheWaterAlbedoAndSnowTheSnowAlbedo) {
  for (bool penman : {true, false}) {
    SCOPED_TRACE(penman ? "Penman-Monteith" : "Deardorff");
    et_grid g(3);
    for (int c = 1; c <= 3; ++c) {
      g.vheight[c] = 0.1;
      g.tcoeff[c] = 1.0;
      g.canopy[c] = 50.0;
      g.sx[c] = g.sy[c] = 0.0;
    }
    g.albedo[1] = 0.9;  // bright ground under 0.2 m of water: the water's albedo
    g.depth[1] = 0.2;
    g.albedo[2] = 0.08;  // dry ground of the water's albedo
    g.albedo[3] = 0.2;   // snow deeper than the roughness height
    g.swe[3] = 0.3;
    et_weather w = summer_noon();
    w.snow_present = 1;
    evapo_trans(w, g.views(penman));
    EXPECT_EQ(g.rate[1], g.rate[2]);
    EXPECT_EQ(g.ts[1], g.ts[2]);
    et_grid bright(1);
    bright.albedo[1] = 0.5;
    bright.vheight[1] = 0.1;
    bright.tcoeff[1] = 1.0;
    bright.canopy[1] = 50.0;
    bright.sx[1] = bright.sy[1] = 0.0;
    evapo_trans(w, bright.views(penman));
    EXPECT_EQ(g.rate[3], bright.rate[1]);
    EXPECT_GT(g.rate[2], g.rate[3]);
  }
}

TEST(Evapotranspiration, VegetationOfNoHeightAndCalmAirGiveFiniteRates) {
  et_grid g(2);
  g.albedo[2] = g.albedo[1];
  g.tcoeff[2] = g.tcoeff[1];
  g.canopy[2] = g.canopy[1];
  g.sx[2] = g.sx[1];
  g.sy[2] = g.sy[1];
  g.vheight[1] = 0.0;  // a bare dry cell: neither standing water nor an infinite resistance
  g.vheight[2] = 0.001;
  et_weather w = summer_noon();
  w.wind_speed = 0.2;  // used as 1 m/s
  const et_result r = evapo_trans(w, g.views(true));
  EXPECT_EQ(r.nan_ra, 0);
  EXPECT_TRUE(std::isfinite(g.rate[1]));
  EXPECT_EQ(g.rate[1], g.rate[2]);
  et_grid calm(1), one(1);
  evapo_trans(w, calm.views(true));
  w.wind_speed = 1.0;
  evapo_trans(w, one.views(true));
  EXPECT_EQ(calm.rate[1], one.rate[1]);
}

TEST(Evapotranspiration, CloudCoverAboveOneIsClipped) {
  et_grid a(4), b(4);
  et_weather w = summer_noon();
  w.sky_cover = 10.0;
  EXPECT_EQ(evapo_trans(w, a.views(true)).cloud_clipped, 0);
  w.sky_cover = 14.0;
  EXPECT_EQ(evapo_trans(w, b.views(true)).cloud_clipped, 1);
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(a.rate[c], b.rate[c]);
}

TEST(Evapotranspiration, RatesAreTheSameBitsOnOneAndEightThreads) {
  const int saved = omp_get_max_threads();
  for (bool penman : {true, false}) {
    et_grid one(5000), eight(5000);
    omp_set_num_threads(1);
    evapo_trans(summer_noon(), one.views(penman));
    omp_set_num_threads(8);
    evapo_trans(summer_noon(), eight.views(penman));
    for (int c = 1; c <= 5000; ++c) {
      ASSERT_EQ(one.rate[c], eight.rate[c]) << c;
      ASSERT_EQ(one.ts[c], eight.ts[c]) << c;
    }
  }
  omp_set_num_threads(saved);
}

}  // namespace
