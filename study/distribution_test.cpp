#include "study/distribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "numtext/numtext.h"

namespace {

// A spectra.csv of one wavelength at 0 and 1 V over n radii spaced evenly in ln a on [a1, a2].
std::string Spectra(int n, double a1, double a2, const std::function<double(double, double)>& q) {
  std::string csv = "potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles\n";
  for (double u : {0.0, 1.0})
    for (int i = 0; i < n; ++i) {
      const double a = a1 * std::pow(a2 / a1, i / static_cast<double>(n - 1));
      char line[200];
      std::snprintf(line, sizeof line, "%g,%.12g,16,%.12g,%.12g,0,0,0,1000\n", u, a, q(a, u), q(a, u) / 2);
      csv += line;
    }
  return csv;
}

}  // namespace

TEST(Distribution, AVolumeAbsorbersMassCoefficientIsItsOwnWhateverTheSizesAndUnits) {
  // Q = k a (C proportional to the volume): kappa = 3 k / (4 rho a) per um, 1e4 of it in cm^2/g,
  // for any distribution and any radii, with no quadrature error.
  const double k = 0.3, rho = 3.58;
  SizeDistribution d;
  ASSERT_EQ(ParseDistribution("power 3.5", d), "");
  const std::string csv = DistributionCsv(Spectra(9, 0.005, 0.05, [&](double a, double u) { return k * a * (1 + u); }), d, rho);
  const auto rows = CsvRows(csv);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NEAR(std::stod(rows[0][6]), 3 * k / (4 * rho) * 1e4, 1e-6);
  EXPECT_NEAR(std::stod(rows[1][6]), 2 * 3 * k / (4 * rho) * 1e4, 1e-6);
  EXPECT_NEAR(std::stod(rows[1][8]), 3 * k / (4 * rho) * 1e4, 1e-6);  // its change against 0 V
  EXPECT_GT(std::stod(rows[0][10]), 1e-3);  // the mean C per grain has one
  EXPECT_LT(std::stod(rows[0][11]), 1e-12);  // kappa none
  EXPECT_EQ(rows[0][12], "");                 // no change at 0 V
  EXPECT_GT(std::stod(rows[1][12]), 1e-3);    // the change's, as the mean's
  EXPECT_EQ(rows[0][13], "9");
}

TEST(Distribution, TheQuadraturesStatedErrorHoldsTheTrueOneAndFallsAsTheRadiiDouble) {
  // Geometric grains (Q = 1, C = pi a^2) under MRN's a^-3.5 on 5-50 nm: the mean C per grain is
  // pi (int a^-1.5) / (int a^-3.5), known exactly; the trapezoid's stated error lies within a factor
  // two of the true one and, once the radii are dense enough for the rule's h^2, falls by four as
  // they double.
  auto exact = [] {
    const double a1 = 0.005, a2 = 0.05, pi = std::acos(-1.0);
    const double top = (std::pow(a2, -0.5) - std::pow(a1, -0.5)) / -0.5, bottom = (std::pow(a2, -2.5) - std::pow(a1, -2.5)) / -2.5;
    return pi * top / bottom;
  }();
  SizeDistribution d;
  ASSERT_EQ(ParseDistribution("power 3.5", d), "");
  double previous = 0;
  for (int n : {9, 17, 33}) {
    const auto rows = CsvRows(DistributionCsv(Spectra(n, 0.005, 0.05, [](double, double) { return 1.0; }), d, 0));
    const double mean = std::stod(rows[0][2]), stated = std::stod(rows[0][6]), truth = std::fabs(mean / exact - 1);
    EXPECT_LT(truth, 2 * stated) << n;
    EXPECT_GT(truth, stated / 2) << n;
    std::printf("%d radii: mean C %.6g um^2 (exact %.6g), error %.3g, stated %.3g\n", n, mean, exact, truth, stated);
    if (previous > 0) {
      EXPECT_NEAR(previous / stated, 4, 0.7) << n;
    }
    previous = stated;
  }
  // Refused: too few radii, and words that are no distribution.
  std::string fault;
  EXPECT_EQ(DistributionCsv(Spectra(2, 0.005, 0.05, [](double, double) { return 1.0; }), d, 0, nullptr, &fault), "");
  EXPECT_NE(fault.find("three radii or more"), std::string::npos);
  for (const char* bad : {"power", "power x", "mrn 3.5", "lognormal 0 0.3", "lognormal 0.01 -1"})
    EXPECT_NE(ParseDistribution(bad, d), "") << bad;
}
