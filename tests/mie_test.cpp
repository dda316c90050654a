#include "tests/mie.h"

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
