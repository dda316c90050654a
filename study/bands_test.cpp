#include "study/bands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <map>

#include "numtext/numtext.h"

namespace {

using Spectrum = std::vector<std::pair<double, double>>;

Spectrum Sampled(const std::function<double(double)>& q, double first, double last, int count) {
  Spectrum s;
  for (int i = 0; i < count; ++i) {
    const double w = first + (last - first) * i / (count - 1);
    s.emplace_back(w, q(w));
  }
  return s;
}

double Lorentzian(double w, double centre, double half_width, double height) {
  return height * half_width * half_width / ((w - centre) * (w - centre) + half_width * half_width);
}

// A grid's spectra.csv of a band at the given centre at 0 V, moved by the given shifts at other
// potentials; N dipoles at a_eff 0.02 um.
std::string GridCsv(long dipoles, double centre, const std::vector<std::pair<double, double>>& shifts = {}) {
  std::string csv = "potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles\n";
  std::vector<std::pair<double, double>> spectra = {{0.0, 0.0}};
  spectra.insert(spectra.end(), shifts.begin(), shifts.end());
  for (const auto& [u, shift] : spectra)
    for (int i = 0; i <= 300; ++i) {
      const double w = 15 + 0.01 * i;
      char line[160];
      std::snprintf(line, sizeof line, "%g,0.02,%.3f,%.9g,0,0,0,0,%ld\n", u, w, Lorentzian(w, centre + shift, 0.3, 0.2),
                    dipoles);
      csv += line;
    }
  return csv;
}

std::map<std::string, std::map<std::string, std::string>> ByQuantity(const std::string& csv) {
  std::map<std::string, std::map<std::string, std::string>> rows;
  const std::vector<std::vector<std::string>> lines = CsvRows(csv);
  const char* names[] = {"potential", "aeff_um", "band", "quantity", "value", "error", "finest", "flags", "grid_values"};
  for (const auto& f : lines) {
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < f.size() && k < 9; ++k) row[names[k]] = f[k];
    rows[row["potential"] + "/" + row["band"] + "/" + row["quantity"]] = row;
  }
  return rows;
}

}  // namespace

TEST(Bands, ALorentzianGivesItsCentreWidthAreaAndCentroid) {
  // 0.2 high, half width 0.3 um at 17 um, sampled every 0.01 um over 15-19 um: the area between
  // the ends is 0.2 * 0.3 * (atan(2 / 0.3) - atan(-2 / 0.3)).
  const Spectrum s = Sampled([](double w) { return Lorentzian(w, 17, 0.3, 0.2); }, 15, 19, 401);
  const std::vector<Band> bands = FindBands(s);
  ASSERT_EQ(bands.size(), 1u);
  EXPECT_NEAR(bands[0].peak, 17, 1e-9);
  EXPECT_NEAR(bands[0].height, 0.2, 1e-4);
  EXPECT_NEAR(bands[0].fwhm, 0.6, 1e-3);
  EXPECT_NEAR(bands[0].strength_um, 0.2 * 0.3 * 2 * std::atan(2 / 0.3), 1e-5);
  EXPECT_NEAR(bands[0].centroid, 17, 1e-9);
  // Over wavenumber: the same integral with d nu = 1e4 / w^2 d w (a fine midpoint sum).
  double per_wavenumber = 0;
  for (int i = 0; i < 400000; ++i) {
    const double w = 15 + (i + 0.5) * 1e-5;
    per_wavenumber += Lorentzian(w, 17, 0.3, 0.2) * 1e4 / (w * w) * 1e-5;
  }
  EXPECT_NEAR(bands[0].strength_cm / per_wavenumber, 1, 1e-4);
}

TEST(Bands, AResonancesPeakAndShiftDoNotDependOnHowItIsSampled) {
  // A small sphere's Froehlich band, Q ~ Im((eps - 1) / (eps + 2)) / lambda, of a Lorentz crystal
  // like MgO (eps_inf 3, eps_0 9.8, 401 cm^-1, damping 30 cm^-1): not a Lorentzian in wavelength, and
  // 1.5 to 5 samples across its half height. Moved by a charge-like change of eps, the peak and its
  // shift from every sampling lie where a dense scan of the curve puts them; a parabola through Q
  // over the top samples moves both with the sampling by a tenth of the shift.
  auto band = [](double added) {
    return [added](double lambda) {
      const double nu = 1e4 / lambda;
      const std::complex<double> eps =
          3.0 + (9.8 - 3.0) * 401.0 * 401.0 / std::complex<double>(401.0 * 401.0 - nu * nu, -30.0 * nu) + added;
      return std::imag((eps - 1.0) / (eps + 2.0)) / lambda;
    };
  };
  auto dense_peak = [](const std::function<double(double)>& q) {
    double best = 0, where = 0;
    for (int i = 0; i <= 400000; ++i) {
      const double w = 15 + 1e-5 * i;
      if (q(w) > best) best = q(w), where = w;
    }
    return where;
  };
  const double neutral = dense_peak(band(0)), shift = dense_peak(band(-0.15)) - neutral;
  ASSERT_LT(shift, -0.05);
  for (const double step : {0.25, 0.2, 0.125})
    for (const double offset : {0.0, 0.37, 0.61}) {
      const double first = 12 + offset * step;
      const int count = static_cast<int>(8 / step) + 1;
      const std::vector<Band> at0 = FindBands(Sampled(band(0), first, first + step * (count - 1), count));
      const std::vector<Band> at2 = FindBands(Sampled(band(-0.15), first, first + step * (count - 1), count));
      ASSERT_EQ(at0.size(), 1u);
      ASSERT_EQ(at2.size(), 1u);
      EXPECT_NEAR(at0[0].peak, neutral, 4e-3) << step << " " << offset;
      EXPECT_NEAR(at2[0].peak - at0[0].peak, shift, 2e-3) << step << " " << offset;
    }
}

TEST(Bands, AWidthWhoseHalfHeightCrossingsFallBetweenSamplesIsInterpolatedOnEachFlank) {
  // Off-sample Lorentzians (half width 0.3 um) sampled every 0.07 um: on each flank the crossing of
  // half the top sample lies between two samples, at another place on the two flanks. The width is
  // the distance between the crossings of the straight lines through the samples that bracket it
  // (found here by walking out from the top), within 1e-3 of the curve's own (the interpolation's
  // error), while the line through a wrong pair would move it by up to 1e-2.
  for (const double centre : {16.513, 16.547, 16.581}) {
    const Spectrum s = Sampled([&](double w) { return Lorentzian(w, centre, 0.3, 0.2); }, 15, 18.5, 51);
    const std::vector<Band> bands = FindBands(s);
    ASSERT_EQ(bands.size(), 1u) << centre;
    size_t top = 0;
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i].second > s[top].second) top = i;
    const double half = s[top].second / 2;
    auto crossing = [&](size_t inside, size_t outside) {
      const auto& [w1, q1] = s[inside];
      const auto& [w2, q2] = s[outside];
      return w1 + (half - q1) / (q2 - q1) * (w2 - w1);
    };
    size_t left = top, right = top;
    while (s[left - 1].second >= half) --left;
    while (s[right + 1].second >= half) ++right;
    EXPECT_NEAR(bands[0].fwhm, crossing(right, right + 1) - crossing(left, left - 1), 1e-9) << centre;
    EXPECT_NEAR(bands[0].fwhm, 2 * 0.3 * std::sqrt(0.2 / half - 1), 1e-2) << centre;
  }
}

TEST(Bands, TwoBandsARippleAndTheEdgesOfTheRange) {
  // Bands at 15.9 and 18.5 um; a ripple of 2% of the first band's height beside it is no band, nor
  // is the rise at the range's end; a band cut by the range's end has no width.
  auto q = [](double w) {
    return Lorentzian(w, 15.9, 0.2, 0.1) + Lorentzian(w, 18.5, 0.3, 0.08) + 0.002 * std::sin(40 * w) +
           0.05 * std::exp(w - 21);
  };
  const std::vector<Band> bands = FindBands(Sampled(q, 15, 21, 601));
  ASSERT_EQ(bands.size(), 2u);
  // Each peak where a dense scan of the curve without its ripple peaks around it: the fit over the
  // band's upper half averages the ripple (which alone moves the second maximum by 0.04 um) out.
  auto smooth = [](double w) {
    return Lorentzian(w, 15.9, 0.2, 0.1) + Lorentzian(w, 18.5, 0.3, 0.08) + 0.05 * std::exp(w - 21);
  };
  for (const Band& band : bands) {
    double best = 0, where = 0;
    for (int i = -50000; i <= 50000; ++i) {
      const double w = band.peak + 1e-5 * i;
      if (smooth(w) > best) best = smooth(w), where = w;
    }
    EXPECT_NEAR(band.peak, where, 5e-3);
  }
  EXPECT_NEAR(bands[0].peak, 15.9, 0.05);
  EXPECT_NEAR(bands[1].peak, 18.5, 0.05);
  const std::vector<Band> cut = FindBands(Sampled(q, 15.8, 21, 521));
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0].fwhm, 0);
  EXPECT_GT(cut[1].fwhm, 0.5);
}

TEST(Bands, AcrossGridsTheExtrapolationSaysWhenItCannotBeTrusted) {
  // Spacings from 4000, 8000, 16000, 32000 dipoles; the band's centre moves as 16.5 + 0.1 d (no
  // flag, the shift of -0.1 um at 2 V a steady -0.05 um per volt), then with the coarsest grid's
  // band moved the other way (not monotone), then beyond reach (not on every grid).
  const long dipoles[] = {4000, 8000, 16000, 32000};
  std::vector<GridSpectra> smooth, outlier;
  for (int g = 0; g < 4; ++g) {
    const double d = 0.02 * 1000 * std::cbrt(4 * M_PI / (3 * dipoles[g]));
    smooth.push_back({g, GridCsv(dipoles[g], 16.5 + 0.1 * d, {{2.0, -0.1}})});
    outlier.push_back({g, GridCsv(dipoles[g], g == 0 ? 16.45 : 16.5 + 0.1 * d)});
  }
  std::vector<std::string> warnings;
  auto rows = ByQuantity(BandsCsv(smooth, &warnings));
  ASSERT_EQ(rows.count("0/1/peak_um"), 1u);
  EXPECT_NEAR(std::stod(rows["0/1/peak_um"]["value"]), 16.5, 2e-3);
  EXPECT_EQ(rows["0/1/peak_um"]["flags"], "");
  EXPECT_NEAR(std::stod(rows["2/1/shift_per_V_um"]["value"]), -0.05, 1e-3);
  EXPECT_EQ(rows["2/1/shift_per_V_um"]["flags"], "");
  EXPECT_EQ(rows.count("0/1/shift_per_V_um"), 0u);
  for (const std::string& w : warnings) EXPECT_EQ(w.find("peak_um"), std::string::npos) << w;
  warnings.clear();
  rows = ByQuantity(BandsCsv(outlier, &warnings));
  const std::string flags = rows["0/1/peak_um"]["flags"];
  EXPECT_NE(flags.find("not_monotone"), std::string::npos) << flags;
  ASSERT_FALSE(warnings.empty());
  EXPECT_NE(warnings[0].find("band 1 at 0 V, 0.02 um, peak_um: not_monotone"), std::string::npos) << warnings[0];
  // A coarsest band beyond the finest band's half width is another band: none is carried.
  outlier[0] = {0, GridCsv(dipoles[0], 16.2)};
  rows = ByQuantity(BandsCsv(outlier, &warnings));
  EXPECT_EQ(rows["0/1/peak_um"]["flags"], "not_on_every_grid");
  EXPECT_EQ(rows["0/1/peak_um"]["value"], "");
  EXPECT_EQ(rows.count("0/1/height"), 0u);
  // A potential the finest grid lacks (its job failed there) is named, not dropped without a word.
  std::vector<GridSpectra> missing;
  for (int g = 0; g < 3; ++g)
    missing.push_back({g, GridCsv(dipoles[g], 16.5, g == 2 ? std::vector<std::pair<double, double>>{}
                                                            : std::vector<std::pair<double, double>>{{2.0, -0.1}})});
  warnings.clear();
  rows = ByQuantity(BandsCsv(missing, &warnings));
  EXPECT_EQ(rows.count("2/1/peak_um"), 0u);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "2 V, 0.02 um: not on the finest grid (its job did not finish there), so its bands are left out");
}

TEST(Bands, ThreePotentialsGiveTheShiftPerVoltFromALineAndSayWhenItIsNotOne) {
  // Shifts of -0.05 and -0.1 um at 1 and 2 V lie on a line; -0.05 and -0.2 do not.
  const long dipoles[] = {4000, 8000, 16000};
  for (double at_two : {-0.1, -0.2}) {
    std::vector<GridSpectra> grids;
    for (int g = 0; g < 3; ++g) {
      const double d = 0.02 * 1000 * std::cbrt(4 * M_PI / (3 * dipoles[g]));
      grids.push_back({g, GridCsv(dipoles[g], 16.5 + 0.1 * d, {{1.0, -0.05}, {2.0, at_two}})});
    }
    std::map<std::string, std::map<std::string, std::string>> rows = ByQuantity(BandsCsv(grids));
    ASSERT_EQ(rows.count("0/1/shift_per_V_fit_um"), 1u);
    const auto& fit = rows["0/1/shift_per_V_fit_um"];
    if (at_two == -0.1) {
      EXPECT_NEAR(std::stod(fit.at("value")), -0.05, 1e-3);
      EXPECT_EQ(fit.at("flags"), "");
    } else {
      EXPECT_NE(fit.at("flags").find("not_linear"), std::string::npos) << fit.at("flags");
    }
  }
}

TEST(Bands, ANegativePotentialShiftsABandAsItsMagnitudeDoesAndASymmetricSetFitsOneSlope) {
  // A grain's carriers are those of its charge's magnitude: the band moves by -0.05 um at -1 and +1 V
  // and by -0.1 um at -2 and +2 V. Per volt of |U| both signs read -0.05, and the fit over the
  // symmetric set -2..2 V is that slope, not 0.
  const long dipoles[] = {4000, 8000, 16000};
  std::vector<GridSpectra> grids;
  for (int g = 0; g < 3; ++g)
    grids.push_back({g, GridCsv(dipoles[g], 16.5, {{-2.0, -0.1}, {-1.0, -0.05}, {1.0, -0.05}, {2.0, -0.1}})});
  auto rows = ByQuantity(BandsCsv(grids));
  for (const char* u : {"-2", "-1", "1", "2"}) {
    ASSERT_EQ(rows.count(std::string(u) + "/1/shift_per_V_um"), 1u) << u;
    EXPECT_NEAR(std::stod(rows[std::string(u) + "/1/shift_per_V_um"]["value"]), -0.05, 1e-3) << u;
  }
  ASSERT_EQ(rows.count("0/1/shift_per_V_fit_um"), 1u);
  EXPECT_NEAR(std::stod(rows["0/1/shift_per_V_fit_um"]["value"]), -0.05, 1e-3);
  EXPECT_EQ(rows["0/1/shift_per_V_fit_um"]["flags"].find("not_linear"), std::string::npos);
}

TEST(Bands, OneSweepsBandsAreMeasuredWithoutGridsAndItsShiftPerVoltBesideThem) {
  // One grid's spectra: a band at 16.5 um moved by -0.1 um at 2 V and at -2 V, no extrapolation.
  const std::string csv = GridCsv(4000, 16.5, {{2.0, -0.1}, {-2.0, -0.1}});
  size_t count = 0;
  const std::vector<std::vector<std::string>> rows = CsvRows(SweepBandsCsv(csv, &count));
  std::map<std::string, double> value;
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 5u);
    value[r[0] + "/" + r[2] + "/" + r[3]] = std::stod(r[4]);
  }
  EXPECT_EQ(count, rows.size());
  EXPECT_NEAR(value["0/1/peak_um"], 16.5, 1e-3);
  EXPECT_NEAR(value["0/1/fwhm_um"], 0.6, 2e-2);
  EXPECT_NEAR(value["2/1/peak_um"], 16.4, 1e-3);
  EXPECT_NEAR(value["2/1/shift_per_V_um"], -0.05, 1e-3);
  EXPECT_NEAR(value["-2/1/shift_per_V_um"], -0.05, 1e-3);
  EXPECT_EQ(value.count("0/1/shift_per_V_um"), 0u);
  EXPECT_EQ(SweepBandsCsv("potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles\n"),
            "potential,aeff_um,band,quantity,value\n");
}
