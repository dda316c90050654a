#include "theory/mie.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {
constexpr double kPi = 3.141592653589793;
using Complex = std::complex<double>;

// The Rayleigh limit of a small coated sphere: its polarizability over the outer radius cubed
// (Bohren & Huffman 5.36), for the independent check of both algorithms at small sizes.
Complex RayleighAlpha(Complex eps_core, Complex eps_shell, double f) {
  const Complex e1 = eps_core, e2 = eps_shell;
  return ((e2 - 1.0) * (e1 + 2.0 * e2) + f * (2.0 * e2 + 1.0) * (e1 - e2)) /
         ((e2 + 2.0) * (e1 + 2.0 * e2) + f * (2.0 * e2 - 2.0) * (e1 - e2));
}
}  // namespace

TEST(Mie, TheTextbooksSampleSphere) {
  // Bohren & Huffman's sample run of BHMIE: radius 0.525 um, wavelength 0.6328 um, m = 1.55:
  // QSCA = QEXT = 3.10543, QBACK = 2.92534 as printed there.
  const MieEfficiencies q = HomogeneousSphere(2 * kPi * 0.525 / 0.6328, 1.55);
  EXPECT_NEAR(q.q_ext, 3.10543, 5e-6);
  EXPECT_NEAR(q.q_sca, 3.10543, 5e-6);
  EXPECT_NEAR(q.q_back, 2.92534, 5e-6);
  EXPECT_NEAR(q.q_abs, 0, 1e-12);
}

TEST(Mie, SmallSpheresFollowTheRayleighLimit) {
  // x = 0.01: Q_abs = 4 x Im(alpha), Q_sca = 8/3 x^4 |alpha|^2, to a few parts in 1e4 (the next
  // order is x^2).
  const double x = 0.01;
  const struct {
    Complex m_core, m_shell;
    double f;  // core volume fraction
  } cases[] = {{{1.5, 0.1}, {1.5, 0.1}, 0.5}, {{1.2, 0.01}, {2.0, 0.5}, 0.3}, {{0.2, 3.0}, {1.46, 0.001}, 0.8}};
  for (const auto& c : cases) {
    const Complex alpha = RayleighAlpha(c.m_core * c.m_core, c.m_shell * c.m_shell, c.f);
    const MieEfficiencies coated = CoatedSphere(x * std::cbrt(c.f), x, c.m_core, c.m_shell);
    EXPECT_NEAR(coated.q_abs / (4 * x * alpha.imag()), 1, 1e-3) << c.m_core << c.m_shell;
    EXPECT_NEAR(coated.q_sca / (8.0 / 3 * std::pow(x, 4) * std::norm(alpha)), 1, 1e-3);
  }
  // The homogeneous sphere is the coated one with one material.
  const Complex m(1.5, 0.1);
  const Complex alpha = RayleighAlpha(m * m, m * m, 0);
  EXPECT_NEAR(HomogeneousSphere(x, m).q_abs / (4 * x * alpha.imag()), 1, 1e-3);
}

TEST(Mie, ACoatedSphereOfOneMaterialIsTheHomogeneousOne) {
  // At sizes where the Rayleigh limit no longer holds, including the absorbing shells the tests
  // of charged layers use.
  const struct {
    double x;
    Complex m;
  } cases[] = {{0.5, {1.46, 0}}, {2.0, {1.46, 0.0001}}, {5.2, {1.55, 0.3}}, {1.3, {1.7, 2.0}}};
  for (const auto& c : cases) {
    const MieEfficiencies h = HomogeneousSphere(c.x, c.m);
    for (double core : {0.3, 0.9, 0.99}) {
      const MieEfficiencies q = CoatedSphere(core * c.x, c.x, c.m, c.m);
      EXPECT_NEAR(q.q_ext, h.q_ext, 1e-9 * h.q_ext) << c.x << " " << c.m << " " << core;
      EXPECT_NEAR(q.q_sca, h.q_sca, 1e-9 * h.q_sca) << c.x << " " << c.m << " " << core;
    }
  }
  // A thin absorbing shell on a clear core absorbs: more the thicker it is.
  const Complex glass(1.46, 0), lossy(1.46, 0.01);
  const double thin = CoatedSphere(0.98, 1.0, glass, lossy).q_abs, thick = CoatedSphere(0.9, 1.0, glass, lossy).q_abs;
  EXPECT_GT(thin, 0);
  EXPECT_GT(thick, 4 * thin);
}

TEST(Mie, ASmallSheetSphereHasTheQuasistaticPolarizability) {
  // A sheet of conductivity sigma_s on a sphere of radius a adds 2 i sigma_s / (eps0 omega a) =
  // 2 i tau / x to the permittivity in the dipole's polarizability (eps - 1 + 2 i tau/x) /
  // (eps + 2 + 2 i tau/x) (Bohren & Hunt 1977); x = 0.01, to the next order x^2.
  const double x = 0.01;
  const struct {
    Complex m, tau;
  } cases[] = {{{1.46, 0}, {1e-4, 2e-3}}, {{1.46, 1e-3}, {2e-5, -3e-4}}, {{2.0, 0.5}, {1e-3, 1e-2}}};
  for (const auto& c : cases) {
    const Complex sheet = 2.0 * Complex(0, 1) * c.tau / x;
    const Complex alpha = (c.m * c.m - 1.0 + sheet) / (c.m * c.m + 2.0 + sheet);
    const MieEfficiencies q = SheetSphere(x, c.m, c.tau);
    EXPECT_NEAR(q.q_abs / (4 * x * alpha.imag()), 1, 1e-3) << c.m << " " << c.tau;
    EXPECT_NEAR(q.q_sca / (8.0 / 3 * std::pow(x, 4) * std::norm(alpha)), 1, 1e-3) << c.m << " " << c.tau;
  }
}

TEST(Mie, ASheetIsTheLimitOfAThinShellFarMoreConductingThanItsCore) {
  // A shell of thickness t = delta a with eps_core + i tau / (k t) carries the sheet's current;
  // as delta goes to 0 with tau fixed its permittivity grows far beyond the core's and the
  // coated sphere must approach the sheet, with an error falling like delta. BHCOAT's
  // recurrences lose every digit for such shells, so the shell is crossed by integrating the
  // wave equation; where BHCOAT still holds the two agree.
  const struct {
    double x;
    Complex m, tau;
  } cases[] = {{0.6, {1.46, 0}, {0.01, 0.05}}, {2.5, {1.46, 1e-4}, {0.002, 0.02}}, {1.2, {1.7, 0.3}, {0.05, -0.1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x);
    for (const Complex shell : {c.m, Complex(2.0, 0.5)}) {
      const MieEfficiencies thin = ThinShellSphere(0.99 * c.x, c.x, c.m, shell);
      const MieEfficiencies bhcoat = CoatedSphere(0.99 * c.x, c.x, c.m, shell);
      EXPECT_NEAR(thin.q_ext, bhcoat.q_ext, 1e-7 * bhcoat.q_ext) << shell;
      EXPECT_NEAR(thin.q_abs, bhcoat.q_abs, 1e-7 * bhcoat.q_ext) << shell;
    }
    const MieEfficiencies sheet = SheetSphere(c.x, c.m, c.tau);
    // The sheet changes Q_ext visibly.
    const double change = std::fabs(sheet.q_ext - HomogeneousSphere(c.x, c.m).q_ext);
    EXPECT_GT(change, 0.01);
    double previous = 0;
    for (double delta : {1e-4, 1e-5, 1e-6}) {
      const double t = c.x * delta;
      const Complex shell = std::sqrt(c.m * c.m + Complex(0, 1) * c.tau / t);
      const MieEfficiencies q = ThinShellSphere(c.x - t, c.x, c.m, shell);
      const double error = std::fabs(q.q_ext - sheet.q_ext) + std::fabs(q.q_abs - sheet.q_abs);
      EXPECT_LT(error, 5 * delta) << "delta " << delta;
      if (previous > 0) {
        EXPECT_NEAR(error / previous, 0.1, 0.02) << "delta " << delta;
      }
      previous = error;
    }
  }
}

TEST(Mie, AThinIsotropicLayerOfWeakCarriersAbsorbsThreeHalvesOfTheSheet) {
  // The same carriers in a thin isotropic layer (|d eps| far below |eps|) also follow the field
  // normal to the surface, which a sheet cannot: for the dipole the layer's added absorption is
  // (2l + 1)/(l + 1) = 3/2 of the sheet's. Small x, a layer of 1e-3 a.
  const double x = 0.05, delta = 1e-3;
  const Complex m(1.46, 0), eps = m * m, deps(-2e-4, 1e-3);
  // The sheet of the layer's carriers: sigma_s = -i omega eps0 d_eps t, so tau = -i d_eps k t.
  const Complex tau = Complex(0, -1) * deps * x * delta;
  const double sheet = SheetSphere(x, m, tau).q_abs - HomogeneousSphere(x, m).q_abs;
  const double layer = CoatedSphere(x * (1 - delta), x, m, std::sqrt(eps + deps)).q_abs - HomogeneousSphere(x, m).q_abs;
  EXPECT_GT(sheet, 0);
  EXPECT_NEAR(layer / sheet, 1.5, 0.01);
}
