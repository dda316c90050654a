/*
 * Turns the charge of a level into the refractive index of a table row, by two parallel routes.
 * NewIndex works in single precision from the carriers that Carriers derives, while
 * NewIndexPrecise goes through PreciseEpsilons and AddedPermittivityPrecise in double and computes
 * density and damping itself, so a change to the physics has to be made in both. Each route
 * squares or reads the base permittivity, adds the carriers' term, divided by the local-field
 * factor if there is one, and takes the root. Nothing is kept between calls.
 */
#include "carriers/carriers.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include "numtext/numtext.h"

namespace {

// In double: 2 pi and micrometres to metres.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMicron = 1e-6;

// The principal root of a pair of floats, each part the exact root's rounded to single precision:
// the single-precision library root can miss by an ulp, which shows in the last written digit of
// about one row in a hundred and would tie the tables to one maths library.
std::complex<float> PrincipalRoot(std::complex<float> z) {
  const std::complex<double> root = std::sqrt(std::complex<double>(z.real(), z.imag()));
  return {static_cast<float>(root.real()), static_cast<float>(root.imag())};
}

bool InRange(int column) { return column >= 1 && column <= 3; }

}  // namespace

// c as a float is 299792448; the others as their floats.
const PhysicalConstants kSuiteConstants = {
    "suite",
    static_cast<double>(299792458.0f), static_cast<double>(1.602e-19f),   static_cast<double>(9.1093825e-31f),
    static_cast<double>(1.380658e-23f), static_cast<double>(1.0551973e-34f), static_cast<double>(8.854e-12f)};
const PhysicalConstants kCodata2018 = {"codata2018",    299792458.0,     1.602176634e-19, 9.1093837015e-31,
                                       1.380649e-23,   6.62607015e-34 / (2 * 3.141592653589793),
                                       8.8541878128e-12};

// A zero e1 selects the n columns, and the pair not selected is ignored: {1, 9, 9, 3, 2} passes
// because e1 = 3 and e2 = 2 are read and the 9s are not. NewIndex and PreciseEpsilons index value
// with these numbers less one and do not check them again.
bool ColumnsUsable(const Columns& k) {
  if (!InRange(k.wl)) return false;
  return k.e1 == 0 ? InRange(k.n1) && InRange(k.n2) : InRange(k.e1) && InRange(k.e2);
}

// Without measured charges the bands run from 0 at j = 0 to chargemax at j = L - 1, so L must be
// at least 2: with L = 4 and chargemax 0.03, level 1 holds 0.01. With measured charges L plays no
// part, and j must lie inside the vector.
float LevelCharge(int j, int L, const CarrierParams& p) {
  if (!p.level_charge.empty()) return p.level_charge[static_cast<size_t>(j)];
  return j * p.chargemax / (L - 1);
}

LevelCarriers Carriers(int j, int L, const CarrierParams& p) {
  LevelCarriers carriers;
  const float e = SingleStep(p.constants->e), me = SingleStep(p.constants->me), kb = SingleStep(p.constants->kb), htrans = SingleStep(p.constants->hbar);
  // Every named intermediate is a float; the double constants widen only their own step.
  float chargedensity = LevelCharge(j, L, p);
  // The charge grows with the square of rekv / reff: 2 V, rekv 0.4 and reff 0.2 turn 0.05 into 2 *
  // 2 * 2 * 0.05 = 0.4. The multiplication order fixes the single-precision rounding, which the
  // tests check to the last written digit.
  chargedensity = p.voltage * (p.rekv / p.reff) * (p.rekv / p.reff) * chargedensity;
  carriers.electrons_per_voxel = chargedensity;
  // A mobility gives the damping rate e / (m* mu), mu in m^2/(V s); else the temperature does.
  carriers.gama = p.mobility > 0.0f
                      ? static_cast<float>(static_cast<double>(e) /
                                           (static_cast<double>(p.meff) * static_cast<double>(me) *
                                            static_cast<double>(p.mobility) * 1e-4))
                      : p.coeff * kb * p.temperature / htrans;
  // The magnitude is taken only after electrons_per_voxel is stored, so that field keeps the sign
  // of the potential while pom cannot turn negative.
  chargedensity = std::fabs(chargedensity) * e;
  chargedensity = static_cast<float>(static_cast<double>(chargedensity) / kVoxelVolume);
  carriers.pom = chargedensity * e / me / p.meff;
  return carriers;
}

std::string CarrierFault(int j, int L, const CarrierParams& p) {
  const LevelCarriers top = Carriers(j, L, p);
  const std::string mass = p.meff != 1.0f ? " with the effective mass " + FormatGeneral(p.meff) : "";
  // The mass is named only when the density itself is finite, since it enters pom alone and cannot
  // have caused an overflow of electrons_per_voxel.
  if (!std::isfinite(top.electrons_per_voxel) || !std::isfinite(top.pom))
    return "the potential " + FormatGeneral(p.voltage) + " V at the radius " + FormatGeneral(p.reff) + " um" +
           (std::isfinite(top.electrons_per_voxel) ? mass : "") +
           " gives a carrier density beyond single precision";
  if (!std::isfinite(top.gama))
    return p.mobility > 0.0f ? "the mobility " + FormatGeneral(p.mobility) + " cm^2/(V s)" + mass +
                                   " gives a damping rate beyond single precision"
                             : "the temperature " + FormatGeneral(p.temperature) + " K and the coefficient " +
                                   FormatGeneral(p.coeff) + " give a damping rate beyond single precision";
  return "";
}

std::complex<float> NewIndex(const float value[3], const Columns& k, int j, int L,
                             const CarrierParams& p, float* wavel_out, bool* withheld) {
  const float wavel = value[k.wl - 1];
  std::complex<float> eps;
  if (k.e1 == 0) {
    // The index is held as n - ik, so an absorbing row has a negative imaginary part: 0.2 and 6
    // give 0.2 - 6i, whose square is -35.96 - 2.4i.
    const std::complex<float> n(value[k.n1 - 1], -value[k.n2 - 1]);
    eps = n * n;
  } else {
    eps = std::complex<float>(value[k.e1 - 1], -value[k.e2 - 1]);
  }
  const float c = SingleStep(p.constants->c), eps0 = SingleStep(p.constants->eps0);
  const float omega =
      static_cast<float>(static_cast<double>(c) * kTwoPi / (static_cast<double>(wavel) * kMicron));
  const LevelCarriers carriers = Carriers(j, L, p);
  // Dividing by gama - i omega gives pom (gama + i omega) / (gama^2 + omega^2). Even with gama = 0
  // the divisor is not zero, as omega is not.
  const std::complex<float> d(carriers.gama, -omega);
  const std::complex<float> sigma = carriers.pom / d;
  std::complex<float> epsadd;
  if (p.model == PermittivityModel::kDrude) {
    // i sigma / (omega eps0) = -wp^2/(w^2 + g^2) + i wp^2 g/(w (w^2 + g^2)), positive imaginary
    // part absorbing; here the imaginary parts carry the opposite sign.
    const float re = (-sigma.imag() / omega) / eps0;
    const float im = (sigma.real() / omega) / eps0;
    epsadd = std::complex<float>(re, -im);
  } else {
    // No factor i: the correction enters as the negated conductivity over omega and eps0.
    epsadd = ((-sigma) / omega) / eps0;
  }
  // Only the carriers' part is divided by the factor, so this has to come before the base is
  // added. The flag is set but never cleared here, so the caller must start it at false.
  if (!p.field_factor.empty())
    epsadd = LocalFieldChange(epsadd, FieldFactorAt(p.field_factor, static_cast<double>(wavel)), withheld);
  eps = eps + epsadd;
  if (wavel_out) *wavel_out = wavel;
  return PrincipalRoot(eps);
}

// The sign of the imaginary part is the reverse of the one NewIndex works with, hence the conj in
// the second form. The density is used as given, so callers pass its magnitude.
std::complex<double> AddedPermittivityPrecise(double density, double wavel, const CarrierParams& p) {
  const double c = p.constants->c, e = p.constants->e, me = p.constants->me, kb = p.constants->kb,
               htrans = p.constants->hbar, eps0 = p.constants->eps0;
  const double omega = static_cast<double>(c) * kTwoPi / (wavel * kMicron);
  const double gama = p.mobility > 0.0f
                          ? static_cast<double>(e) / (static_cast<double>(p.meff) * static_cast<double>(me) *
                                                      static_cast<double>(p.mobility) * 1e-4)
                          : static_cast<double>(p.coeff) * static_cast<double>(kb) *
                                static_cast<double>(p.temperature) / static_cast<double>(htrans);
  const double pom = density / kVoxelVolume * static_cast<double>(e) * static_cast<double>(e) /
                     (static_cast<double>(me) * static_cast<double>(p.meff));
  const std::complex<double> sigma = pom / std::complex<double>(gama, -omega);
  const double eps0d = static_cast<double>(eps0);
  return p.model == PermittivityModel::kDrude
             ? std::complex<double>(-sigma.imag() / omega / eps0d, sigma.real() / omega / eps0d)
             : std::conj(-sigma / omega / eps0d);
}

void PreciseEpsilons(const double value[3], const Columns& k, int j, int L, const CarrierParams& p,
                     std::complex<double>& eps, std::complex<double>& epsadd, bool* withheld) {
  const double wavel = value[k.wl - 1];
  eps = k.e1 == 0 ? std::complex<double>(value[k.n1 - 1], -value[k.n2 - 1]) *
                        std::complex<double>(value[k.n1 - 1], -value[k.n2 - 1])
                  : std::complex<double>(value[k.e1 - 1], -value[k.e2 - 1]);
  const double scale = static_cast<double>(p.rekv) / static_cast<double>(p.reff);
  const double level = p.level_charge.empty()
                           ? static_cast<double>(j) * static_cast<double>(p.chargemax) / (L - 1)
                           : static_cast<double>(p.level_charge[static_cast<size_t>(j)]);
  // Taking the magnitude of the whole product matches Carriers, where a negative potential or
  // charge also acts through its size alone.
  const double density = std::fabs(level * static_cast<double>(p.voltage) * scale * scale);
  // Here the imaginary parts carry the opposite sign.
  epsadd = std::conj(AddedPermittivityPrecise(density, wavel, p));
  // The conjugation above must come first, because LocalFieldChange tells gain from absorption by
  // the tables' sign.
  if (!p.field_factor.empty()) epsadd = LocalFieldChange(epsadd, FieldFactorAt(p.field_factor, wavel), withheld);
}

std::complex<double> FieldFactorAt(const FieldFactors& nodes, double wavelength) {
  if (nodes.empty()) return 1.0;
  if (wavelength <= nodes.front().wavelength) return nodes.front().g;
  for (size_t i = 1; i < nodes.size(); ++i)
    if (wavelength <= nodes[i].wavelength) {
      // The earlier tests have already ruled out wavelengths at or below the previous node, so the
      // divisor is above 0 even if two nodes coincide. Between nodes at 10 and 20, a wavelength of
      // 12.5 gives t = 0.25.
      const double t = (wavelength - nodes[i - 1].wavelength) / (nodes[i].wavelength - nodes[i - 1].wavelength);
      return nodes[i - 1].g + t * (nodes[i].g - nodes[i - 1].g);
    }
  return nodes.back().g;
}

std::complex<double> NewIndexPrecise(const double value[3], const Columns& k, int j, int L,
                                     const CarrierParams& p, bool* withheld) {
  std::complex<double> eps, epsadd;
  PreciseEpsilons(value, k, j, L, p, eps, epsadd, withheld);
  return std::sqrt(eps + epsadd);
}

// The density goes as 1 / d^2 with the spacing d = reff / rekv, and a dipole fills d^3, which
// leaves one factor of d. At 2 V and d = 0.5 the density factor 8 times the volume 0.125 is 1, as
// is 2 * 0.5. The sign is kept, unlike in the permittivity.
double DipoleCharge(int j, int L, const CarrierParams& p) {
  const double level = p.level_charge.empty()
                           ? static_cast<double>(j) / (L - 1) * static_cast<double>(p.chargemax)
                           : static_cast<double>(p.level_charge[static_cast<size_t>(j)]);
  return level * static_cast<double>(p.voltage) * (static_cast<double>(p.reff) / static_cast<double>(p.rekv));
}
