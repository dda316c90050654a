#include "theory/ellipsoid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "theory/bands.h"
#include "theory/mie.h"
#include "theory/particle.h"

namespace {
constexpr double kPi = 3.141592653589793;
using Complex = std::complex<double>;

// A point of the theory for a shape of equal axes or not, with carriers or none.
TheoryPoint Point(TheoryShape::Kind kind, std::array<double, 3> axes, double aeff_um, double wave, Complex eps) {
  TheoryPoint p;
  p.shape.kind = kind;
  p.shape.axes = axes;
  p.aeff_um = aeff_um;
  p.wavelength_um = wave;
  p.eps = {eps};
  return p;
}

// MgO's Lorentz oscillator (eps_inf 2.997, eps_0 9.90, 393/cm, 35/cm) at a wavelength in um.
Complex Mgo(double wave) {
  const double nu = 1e4 / wave;
  return 2.997 + (9.90 - 2.997) * 393.0 * 393.0 / Complex(393.0 * 393.0 - nu * nu, -35.0 * nu);
}
}  // namespace

TEST(Ellipsoid, DepolarizationAndCapacitanceOfSpheresAndSpheroidsInClosedForm) {
  // A sphere: 1/3 each and its radius; a prolate spheroid of semi-axes a > b = c:
  // L_a = (1 - e^2)/e^3 (atanh e - e), C = sqrt(a^2 - b^2) / acosh(a / b) (Landau & Lifshitz).
  const std::array<double, 3> sphere = DepolarizationFactors({2, 2, 2});
  for (double l : sphere) EXPECT_NEAR(l, 1.0 / 3, 1e-14);
  EXPECT_NEAR(CapacitanceRadius({2, 2, 2}), 2, 1e-14);
  for (double ratio : {1.5, 2.0, 5.0}) {
    const double a = ratio, b = 1, e = std::sqrt(1 - b * b / (a * a));
    const std::array<double, 3> l = DepolarizationFactors({a, b, b});
    EXPECT_NEAR(l[0], (1 - e * e) / (e * e * e) * (std::atanh(e) - e), 1e-13) << ratio;
    EXPECT_NEAR(l[1], (1 - l[0]) / 2, 1e-13);
    EXPECT_NEAR(CapacitanceRadius({b, a, b}), std::sqrt(a * a - b * b) / std::acosh(a / b), 1e-13);
  }
  const std::array<double, 3> triaxial = DepolarizationFactors({3, 2, 1});
  EXPECT_NEAR(triaxial[0] + triaxial[1] + triaxial[2], 1, 1e-14);
  EXPECT_LT(triaxial[0], triaxial[1]);
}

TEST(Ellipsoid, WithEqualAxesItIsTheSmallMieSphere) {
  // x = 3e-4: Mie's higher terms are x^2 = 1e-7 of the dipole's; the radiative correction
  // carries the scattering's share of the extinction.
  for (Complex m : {Complex(1.5, 0.01), Complex(0.3, 1.2), std::sqrt(Mgo(16.5))}) {
    const double wave = 1.0, aeff = 3e-4 * wave / (2 * kPi);
    const TheoryResult small = Theory(Point(TheoryShape::Kind::kEllipsoid, {1, 1, 1}, aeff, wave, m * m));
    const MieEfficiencies mie = HomogeneousSphere(3e-4, m);
    EXPECT_NEAR(small.q_ext / mie.q_ext, 1, 1e-6) << m;
    EXPECT_NEAR(small.q_sca / mie.q_sca, 1, 1e-6) << m;
    EXPECT_EQ(small.method, "small-ellipsoid");
  }
}

TEST(Ellipsoid, TheSheetIntegralOnASphereIsTheSheetSpheresSmallLimit) {
  // A sheet of tau on a sphere of size x acts as the permittivity eps + 2 i tau / x; the shares
  // are 2/3 of the layer's on every axis (the layer's 3/2 to first order in the carriers).
  const std::array<double, 3> shares = SheetShares({1, 1, 1});
  for (double s : shares) EXPECT_NEAR(s, 2.0 / 3, 1e-14);
  const double wave = 1.0, x = 1e-3, aeff = x * wave / (2 * kPi), a = aeff * 1e-6;
  // Carriers adding 1e-5 to the permittivity of this sphere of 0.16 nm.
  const Complex eps(2.1, 0.001), per_density(-2e-34, 4e-35);
  const double carriers = 1;
  TheoryPoint p = Point(TheoryShape::Kind::kEllipsoid, {1, 1, 1}, aeff, wave, eps);
  const TheoryResult neutral = Theory(p);
  p.carriers = carriers;
  p.per_density = per_density;
  p.place = CarrierPlace::kSheet;
  const TheoryResult sheet = Theory(p);
  p.place = CarrierPlace::kLayer;
  const TheoryResult layer = Theory(p);
  // tau = -i k s with s the surface density times the added permittivity per density.
  const Complex s = carriers / (4 * kPi * a * a) * per_density, tau = Complex(0, -1) * (x / a) * s;
  const Complex m = std::sqrt(eps);
  const double mie = SheetSphere(x, m, tau).q_abs - HomogeneousSphere(x, m).q_abs;
  const double quasistatic = Theory(Point(TheoryShape::Kind::kEllipsoid, {1, 1, 1}, aeff, wave,
                                          eps + 2.0 * Complex(0, 1) * tau / x)).q_abs - neutral.q_abs;
  ASSERT_GT(std::fabs(mie), 0);
  EXPECT_NEAR((sheet.q_abs - neutral.q_abs) / quasistatic, 1, 1e-9);
  EXPECT_NEAR((sheet.q_abs - neutral.q_abs) / mie, 1, 1e-5);
  EXPECT_NEAR((layer.q_abs - neutral.q_abs) / (sheet.q_abs - neutral.q_abs), 1.5, 1e-5);
  EXPECT_EQ(sheet.method, "small-ellipsoid-sheet-first-order");
}

TEST(Ellipsoid, TheLayerFilmIsAThinShellOfWeakCarriersAtAnySize) {
  // The first-order layer film against a shell of thickness 1e-4 a carried across by the radial
  // wave equation, on a sphere well beyond the small limit; and at small x 3/2 of the sheet.
  for (double x : {0.05, 1.0, 3.0}) {
    const Complex m(1.46, 0.002), eps = m * m, deps(-2e-4, 1e-3);
    const double t = 1e-4;
    const Complex strength = deps * x * t;  // k s with s = deps t a
    const double base = HomogeneousSphere(x, m).q_ext;
    const double film = FilmSphere(x, m, {SurfaceFilm::Kind::kLayer, strength}).q_ext - base;
    const double shell = ThinShellSphere(x * (1 - t), x, m, std::sqrt(eps + deps)).q_ext - base;
    EXPECT_NEAR(film / shell, 1, 2e-3) << "x " << x;
    // A coated sphere whose core is of the mantle's material is the homogeneous one, film and all.
    for (SurfaceFilm::Kind kind : {SurfaceFilm::Kind::kSheet, SurfaceFilm::Kind::kLayer})
      EXPECT_NEAR(CoatedSphere(0.5 * x, x, m, m, {kind, strength}).q_ext - CoatedSphere(0.5 * x, x, m, m).q_ext,
                  FilmSphere(x, m, {kind, strength}).q_ext - base, 1e-6 * std::fabs(film)) << "x " << x;
  }
  const double x = 0.01;
  const Complex m(1.46, 0), strength(0, 1e-9);
  const double base = HomogeneousSphere(x, m).q_abs;
  EXPECT_NEAR((FilmSphere(x, m, {SurfaceFilm::Kind::kLayer, strength}).q_abs - base) /
                  (FilmSphere(x, m, {SurfaceFilm::Kind::kSheet, strength}).q_abs - base),
              1.5, 1e-3);
}

TEST(Ellipsoid, ASpheroidsBandsAreTheMaximaOfItsExtinction) {
  // The 2:1 MgO spheroid of a_eff 20 nm: a band for light polarized along its axis and one across,
  // each where a dense scan of Q_ext peaks (20001 points over 14-20 um).
  for (Polarization pol : {Polarization::kX, Polarization::kY}) {
    auto q_ext = [&](double wave) {
      TheoryPoint p = Point(TheoryShape::Kind::kEllipsoid, {1, 0.5, 0.5}, 0.02, wave, Mgo(wave));
      p.polarization = pol;
      return Theory(p).q_ext;
    };
    const std::vector<double> peaks = BandPeaks(q_ext, 14, 20, 61);
    ASSERT_EQ(peaks.size(), 1u) << PolarizationName(pol);
    double best = 14, highest = 0;
    for (int i = 0; i <= 20000; ++i) {
      const double wave = 14 + 3e-4 * i, q = q_ext(wave);
      if (q > highest) highest = q, best = wave;
    }
    EXPECT_NEAR(peaks[0], best, 3e-4) << PolarizationName(pol);
  }
}

TEST(Ellipsoid, TheMomentEllipsoidOfBoxesRodsAndVoxelSpheres) {
  const double unit = std::sqrt(5.0 / 12);  // a cube's semi-axis: its moment is 1/12
  std::vector<std::array<int, 3>> box, rod, sphere;
  for (int x = 0; x < 6; ++x)
    for (int y = 0; y < 4; ++y)
      for (int z = 0; z < 2; ++z) box.push_back({z - 7, x + 3, y});
  const auto b = MomentSemiAxes(box);
  EXPECT_NEAR(b[0], 6 * unit, 1e-12);
  EXPECT_NEAR(b[1], 4 * unit, 1e-12);
  EXPECT_NEAR(b[2], 2 * unit, 1e-12);
  // Along the diagonal the moments are not on the axes: 100/12 apart from the off-diagonal 99/12.
  for (int i = 0; i < 10; ++i) rod.push_back({i, i, 0});
  const auto r = MomentSemiAxes(rod);
  EXPECT_NEAR(r[0], std::sqrt(5 * 199.0 / 12), 1e-12);
  EXPECT_NEAR(r[1], unit, 1e-12);
  EXPECT_NEAR(r[2], unit, 1e-12);
  for (int x = -20; x <= 20; ++x)
    for (int y = -20; y <= 20; ++y)
      for (int z = -20; z <= 20; ++z)
        if (x * x + y * y + z * z <= 400) sphere.push_back({x, y, z});
  for (double axis : MomentSemiAxes(sphere)) EXPECT_NEAR(axis, 20.0, 0.05);
  EXPECT_EQ(MomentSemiAxes(std::vector<std::array<int, 3>>{})[0], 0);
  // Gathered voxel by voxel, far from the origin: the same box.
  VoxelMoments far;
  for (const auto& v : box) far.Add(v[0] + 100000, v[1] - 200000, v[2] + 50000);
  const auto f = MomentSemiAxes(far);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(f[i], b[i], 1e-5);
}
