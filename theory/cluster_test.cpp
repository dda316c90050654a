#include "theory/cluster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "theory/particle.h"

namespace {

using Complex = std::complex<double>;

Cluster Pair(double distance, const std::array<double, 3>& axis, int order, double a = 1, double b = 1) {
  const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  ClusterSphere one, two;
  one.radius = a, two.radius = b;
  for (int k = 0; k < 3; ++k) two.centre[k] = 0.3 + distance * axis[k] / n, one.centre[k] = 0.3;
  return Cluster({one, two}, order);
}

}  // namespace

TEST(Cluster, OneSphereIsTheSmallSpheresPolarizabilityAndCapacitance) {
  ClusterSphere s;
  s.centre = {1, -2, 0.5};
  s.radius = 1.7;
  const Cluster one({s}, 6);
  for (const Complex eps : {Complex(2.25, 0), Complex(-2.2, 0.3), Complex(-15, 1)}) {
    const auto alpha = one.Polarizability({eps});
    const Complex expected = (eps - 1.0) / (eps + 2.0) * std::pow(1.7, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_LT(std::abs(alpha[i][j] - (i == j ? expected : 0.0)), 1e-12) << eps;
  }
  EXPECT_NEAR(one.Capacitance(), 1.7, 1e-12);
}

TEST(Cluster, SpheresApartCoupleAsTheirDipolesAndChargesDoWhateverTheirAxis) {
  // At 30 radii the dipoles' coupling, 2 alpha_1 / d^3 along the axis and -alpha_1 / d^3 across it
  // (4e-4 of the whole here), is the whole story to |alpha_1 tau_2| (a/d)^8 (the quadrupole each
  // dipole induces in the other, 3e-11); far apart the pair is twice one sphere. The tensor turns
  // with the axis.
  const Complex eps(-2.5, 0.4), a1 = (eps - 1.0) / (eps + 2.0);
  for (const std::array<double, 3>& axis : {std::array<double, 3>{0, 0, 1}, std::array<double, 3>{1, 0, 0},
                                            std::array<double, 3>{0.3, -0.5, 0.81}}) {
    const double d = 30;
    const auto alpha = Pair(d, axis, 8).Polarizability({eps});
    const Complex along = 2.0 * a1 / (1.0 - 2.0 * a1 / (d * d * d)), across = 2.0 * a1 / (1.0 + a1 / (d * d * d));
    const double n = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double uu = axis[i] * axis[j] / (n * n);
        const Complex expected = along * uu + across * ((i == j ? 1.0 : 0.0) - uu);
        EXPECT_LT(std::abs(alpha[i][j] - expected), 1e-9 * std::abs(along)) << i << j << " axis " << axis[0];
      }
    const auto far = Pair(1000, axis, 4).Polarizability({eps});
    for (int i = 0; i < 3; ++i) EXPECT_LT(std::abs(far[i][i] / (2.0 * a1) - 1.0), 3e-8);  // the coupling: 1.1e-8
    // Two conductors at 100 radii: each holds q with q / a + q / d = 1, to (a/d)^4.
    EXPECT_NEAR(Pair(100, axis, 6).Capacitance() / (2 / (1 + 1 / 100.0)), 1, 1e-7);
  }
}

TEST(Cluster, TouchingConductorsReachTheirExactCapacitanceAsTheOrderRises) {
  // Two touching equal conducting spheres: 2 ln 2 a (Maxwell), which the multipoles approach
  // slowly, the contact being a point; each order's value printed for the convergence.
  double previous = 0;
  for (int order : {4, 8, 16}) {
    const double c = Pair(2, {0, 0, 1}, order).Capacitance();
    std::printf("touching pair, order %d: capacitance %.6f a (2 ln 2 = %.6f)\n", order, c, 2 * std::log(2.0));
    if (previous > 0) {
      EXPECT_GT(c, previous);
    }
    EXPECT_LT(c, 2 * std::log(2.0));
    previous = c;
  }
  EXPECT_NEAR(previous / (2 * std::log(2.0)), 1, 5e-3);
}

TEST(Cluster, SpheresOnALineAreSolvedInItsFrameAsAnyClusterIs) {
  // Three unequal spheres on an oblique line, one pair touching: the line's systems, order by
  // azimuthal order, give the general solution's tensor; the capacitance alike.
  std::vector<ClusterSphere> line(3);
  const std::array<double, 3> u = {0.48, -0.6, 0.64};
  const double at[3] = {0, 2.5, 6.0}, radius[3] = {1, 1.5, 1.2};
  for (int k = 0; k < 3; ++k) {
    line[k].radius = radius[k];
    line[k].material = k == 1 ? 2 : 1;
    for (int a = 0; a < 3; ++a) line[k].centre[a] = 0.7 + at[k] * u[a];
  }
  const std::vector<Complex> eps = {Complex(-3.1, 0.5), Complex(2.2, 0.01)};
  const Cluster fast(line, 10), general(line, 10, false);
  const auto a = fast.Polarizability(eps), b = general.Polarizability(eps);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_LT(std::abs(a[i][j] - b[i][j]), 1e-10 * std::abs(b[0][0])) << i << j;
  EXPECT_NEAR(fast.Capacitance() / general.Capacitance(), 1, 1e-12);
}

TEST(Cluster, TouchingSpheresAcrossTheirLineHoldTheClosedFormAndAlongItTheOrderSaysWhenItConverges) {
  // Two touching conducting spheres (eps 1e12) in a field across their line: (3/2) zeta(3) a^3,
  // the touching limit's closed form, reached by order 16. Along the line, inside a polar
  // crystal's band (eps -4 + 0.5i), a gap of 5% of the radius converges by order 128 to 1e-5 (each
  // order's value printed), while at the touch itself the answer keeps moving (the point contact
  // holds modes of every scale), and the theory says so in its residual.
  const double zeta3 = 1.2020569031595942;
  EXPECT_NEAR(Pair(2, {0, 0, 1}, 16).Polarizability({Complex(1e12, 0)})[0][0].real(), 1.5 * zeta3, 2e-6);
  const Complex eps(-4, 0.5);
  Complex previous = 0, change = 0;
  for (int order : {8, 16, 32, 64, 128}) {
    const Complex along = Pair(2.05, {0, 0, 1}, order).Polarizability({eps})[2][2];
    std::printf("pair 5%% apart, eps -4+0.5i, order %d: alpha along %.6f%+.6fi a^3\n", order, along.real(), along.imag());
    if (order == 128) change = along - previous;
    previous = along;
  }
  EXPECT_LT(std::abs(change), 1e-5 * std::abs(previous));
  ClusterTheory gap, touch;
  ASSERT_EQ(MakeClusterTheory({ClusterSphere{{0, 0, 0}, 1, 1}, ClusterSphere{{2.05, 0, 0}, 1, 1}}, gap), "");
  ASSERT_EQ(MakeClusterTheory({ClusterSphere{{0, 0, 0}, 1, 1}, ClusterSphere{{2, 0, 0}, 1, 1}}, touch), "");
  EXPECT_LT(ClusterPolarizability(gap, {eps}).residual, 1e-5);
  EXPECT_GT(ClusterPolarizability(touch, {eps}).residual, 1e-2);
  EXPECT_EQ(ClusterPolarizability(touch, {eps}).order, 128);
  // Overlapping monomers have none.
  EXPECT_NE(MakeClusterTheory({ClusterSphere{{0, 0, 0}, 1, 1}, ClusterSphere{{1.9, 0, 0}, 1, 1}}, gap).find("overlap"),
            std::string::npos);
}

TEST(Cluster, OneMonomersTheoryIsTheSmallSpheresMieTheoryAtTheSameCharge) {
  // One sphere of a_eff 1 nm (x = 4e-4 at 16 um, where Mie theory's size terms are 2e-7 of Q) at 2 V
  // with volume carriers: the cluster's theory, its own capacitance and its scaling to a_eff give
  // Mie theory's Q_ext and Q_abs to 1e-6.
  TheoryShape cluster;
  cluster.kind = TheoryShape::Kind::kCluster;
  auto theory = std::make_shared<ClusterTheory>();
  ASSERT_EQ(MakeClusterTheory({ClusterSphere{{3, 1, -2}, 7.5, 1}}, *theory), "");
  cluster.cluster = theory;
  TheoryShape sphere;
  const double aeff = 0.001;
  EXPECT_NEAR(ConductorCharge(cluster, aeff, 2, kSuiteConstants) / ConductorCharge(sphere, aeff, 2, kSuiteConstants), 1,
              1e-12);
  for (const double wave : {12.0, 16.4, 19.0}) {
    TheoryPoint p;
    p.aeff_um = aeff;
    p.wavelength_um = wave;
    p.eps = {Complex(-2.1 + 0.4 * (wave - 16.4), 0.3)};
    p.carriers = ConductorCharge(sphere, aeff, 2, kSuiteConstants);
    p.place = CarrierPlace::kVolume;
    p.per_density = Complex(-2e-27, 1e-28);
    p.polarization = Polarization::kRandom;
    p.shape = sphere;
    const TheoryResult mie = Theory(p);
    p.shape = cluster;
    const TheoryResult small = Theory(p);
    EXPECT_NEAR(small.q_ext / mie.q_ext, 1, 1e-6) << wave;
    EXPECT_NEAR(small.q_abs / mie.q_abs, 1, 1e-6) << wave;
    EXPECT_EQ(small.method, "small-cluster-volume");
  }
}
