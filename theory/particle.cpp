#include "theory/particle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "theory/ellipsoid.h"
#include "theory/mie.h"

using Complex = std::complex<double>;

namespace {
constexpr double kPi = 3.141592653589793;

const char* const kPolarizationNames[] = {"x", "y", "z", "random"};

std::string Measures(double x, double mx) {
  char text[64];
  std::snprintf(text, sizeof text, "x=%.3g |m|x=%.3g", x, mx);
  return text;
}

// How far first order in the carriers reaches: their change of the permittivity over it.
std::string FirstOrder(double relative) {
  char text[64];
  std::snprintf(text, sizeof text, "|deps/eps|=%.3g", relative);
  return text;
}

TheoryResult SphereTheory(const TheoryPoint& p, double a_m) {
  const double k = 2 * kPi / (p.wavelength_um * 1e-6), x = k * a_m;
  const double volume = 4 * kPi / 3 * a_m * a_m * a_m;
  const bool charged = p.carriers != 0;
  std::vector<Complex> eps = p.eps;
  SurfaceFilm film;
  if (charged && p.place == CarrierPlace::kVolume)
    for (Complex& e : eps) e += p.carriers / volume * p.per_density;
  if (charged && p.place != CarrierPlace::kVolume) {
    film.kind = p.place == CarrierPlace::kSheet ? SurfaceFilm::Kind::kSheet : SurfaceFilm::Kind::kLayer;
    // The surface density of a sphere's carriers times the added permittivity per density.
    film.strength = k * (p.carriers / (4 * kPi * a_m * a_m)) * p.per_density;
  }
  const bool coated = p.shape.kind == TheoryShape::Kind::kCoated;
  const MieEfficiencies q = coated ? CoatedSphere(x * p.shape.core, x, std::sqrt(eps.at(0)), std::sqrt(eps.at(1)), film)
                                   : FilmSphere(x, std::sqrt(eps.at(0)), film);
  TheoryResult r{q.q_ext, q.q_abs, q.q_sca, coated ? "mie-coated" : "mie", "exact"};
  if (film.kind == SurfaceFilm::Kind::kSheet) r.method += "-sheet";
  if (film.kind == SurfaceFilm::Kind::kLayer) {
    // The layer's quasi-static change of the sphere's permittivity, 3 s / a, against the mantle's.
    r.method += "-layer-first-order";
    r.validity = FirstOrder(std::abs(3.0 * film.strength / (k * a_m)) / std::abs(eps.back()));
  }
  return r;
}

TheoryResult EllipsoidTheory(const TheoryPoint& p, const std::array<double, 3>& axes_um) {
  std::array<double, 3> a{};
  for (size_t i = 0; i < 3; ++i) a[i] = axes_um[i] * 1e-6;
  const double k = 2 * kPi / (p.wavelength_um * 1e-6), volume = 4 * kPi / 3 * a[0] * a[1] * a[2];
  const std::array<double, 3> l = DepolarizationFactors(a);
  const bool charged = p.carriers != 0;
  const std::array<double, 3> shares = charged && p.place == CarrierPlace::kSheet ? SheetShares(a) : l;
  const Complex eps = p.eps.at(0);
  CrossSections sum;
  int counted = 0;
  double largest_change = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (p.polarization != Polarization::kRandom && static_cast<size_t>(p.polarization) != i) continue;
    // The carriers as a change of the inner permittivity: exact for the volume; for the sheet and
    // the layer their integral over the surface with the square of the uniform inner field (no
    // conjugate), the sheet's over its tangential part alone (its share), divided by the square
    // of that field: first order in the carriers, kept inside the resonance's denominator so that
    // a band moves as it does to first order (on a sphere, the sheet's eps + 2 s / a, exact).
    const double share = p.place == CarrierPlace::kSheet ? shares[i] : 1.0;
    const Complex change = share * p.carriers / volume * p.per_density;
    largest_change = std::max(largest_change, std::abs(change) / std::abs(eps));
    const Complex alpha = AxisPolarizability(volume, l[i], eps + change);
    const CrossSections c = DipoleCrossSections(alpha, k);
    sum.ext += c.ext, sum.abs += c.abs, sum.sca += c.sca;
    ++counted;
  }
  const double area = kPi * std::cbrt(a[0] * a[1] * a[2]) * std::cbrt(a[0] * a[1] * a[2]) * counted;
  const double x = k * std::max({a[0], a[1], a[2]});
  TheoryResult r{sum.ext / area, sum.abs / area, sum.sca / area, "small-ellipsoid",
                 Measures(x, std::abs(std::sqrt(eps)) * x)};
  if (charged && p.place == CarrierPlace::kSheet) r.method += "-sheet-first-order";
  if (charged && p.place == CarrierPlace::kLayer) r.method += "-layer-first-order";
  if (charged && p.place == CarrierPlace::kVolume) r.method += "-volume";
  if (charged && p.place != CarrierPlace::kVolume) r.validity += " " + FirstOrder(largest_change);
  return r;
}

// A cluster in the small-particle limit: its polarizability tensor from the multipoles (volume
// carriers spread evenly, each sphere's permittivity changed alike: exact), the cross-sections of
// the dipole along each axis of the light's polarization with the radiative correction.
TheoryResult ClusterTheoryAt(const TheoryPoint& p) {
  const ClusterTheory& c = *p.shape.cluster;
  const double scale = p.aeff_um * 1e-6 / std::cbrt(3 * c.volume / (4 * kPi));  // m per description unit
  const double k = 2 * kPi / (p.wavelength_um * 1e-6), volume = c.volume * scale * scale * scale;
  std::vector<Complex> eps = p.eps;
  const bool charged = p.carriers != 0;
  if (charged)
    for (Complex& e : eps) e += p.carriers / volume * p.per_density;
  const ClusterAnswer answer = ClusterPolarizability(c, eps);
  CrossSections sum;
  int counted = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (p.polarization != Polarization::kRandom && static_cast<size_t>(p.polarization) != i) continue;
    const CrossSections cs = DipoleCrossSections(4 * kPi * answer.alpha[i][i] * scale * scale * scale, k);
    sum.ext += cs.ext, sum.abs += cs.abs, sum.sca += cs.sca;
    ++counted;
  }
  const double area = kPi * p.aeff_um * 1e-6 * p.aeff_um * 1e-6 * counted, x = k * c.extent * scale;
  double mx = 0;
  for (const Complex& e : eps) mx = std::max(mx, std::abs(std::sqrt(e)) * x);
  char order[80];
  std::snprintf(order, sizeof order, "order=%d |dalpha/alpha|=%.2g ", answer.order, answer.residual);
  return {sum.ext / area, sum.abs / area, sum.sca / area, charged ? "small-cluster-volume" : "small-cluster",
          order + Measures(x, mx)};
}

}  // namespace

bool ParsePolarization(const std::string& word, Polarization& polarization) {
  for (int i = 0; i < 4; ++i)
    if (word == kPolarizationNames[i]) {
      polarization = static_cast<Polarization>(i);
      return true;
    }
  return false;
}

const char* PolarizationName(Polarization polarization) { return kPolarizationNames[static_cast<int>(polarization)]; }

std::array<double, 3> SemiAxes(const TheoryShape& shape, double aeff_um) {
  const double scale = aeff_um / std::cbrt(shape.axes[0] * shape.axes[1] * shape.axes[2]);
  return {shape.axes[0] * scale, shape.axes[1] * scale, shape.axes[2] * scale};
}

double ConductorCharge(const TheoryShape& shape, double aeff_um, double potential, const PhysicalConstants& c) {
  if (shape.kind == TheoryShape::Kind::kCluster) {
    const ClusterTheory& cl = *shape.cluster;
    const double radius = cl.capacitance * aeff_um * 1e-6 / std::cbrt(3 * cl.volume / (4 * kPi));
    return 4 * kPi * c.eps0 * potential * radius / c.e;
  }
  std::array<double, 3> a = SemiAxes(shape, aeff_um);
  for (double& v : a) v *= 1e-6;
  return 4 * kPi * c.eps0 * potential * CapacitanceRadius(a) / c.e;
}

TheoryResult Theory(const TheoryPoint& p) {
  if (p.shape.kind == TheoryShape::Kind::kCluster) return ClusterTheoryAt(p);
  if (p.shape.kind == TheoryShape::Kind::kEllipsoid) return EllipsoidTheory(p, SemiAxes(p.shape, p.aeff_um));
  return SphereTheory(p, p.aeff_um * 1e-6);
}
