// carriers/: the surplus carriers' physics and the refractive-index tables they change.
// The surplus carriers' physics: the physical constants, the carriers of each charge level (their
// density, plasma frequency and damping), and the refractive index a table row takes with them, in
// the original and the Drude forms, in single precision and in double (the precise tables).
#pragma once

#include <complex>
#include <string>
#include <vector>

// The form of the added permittivity: the one the suite always wrote, or the free-electron
// (Drude) term.
enum class PermittivityModel { kSpecified = 0, kDrude = 1 };

// Where the surplus carriers sit. kLayer: isotropic carriers in the voxels of each charge level
// (the suite's first model, a thin isotropic shell); kSheet: a two-dimensional gas along the
// surface, free to move only tangentially (anisotropic dipoles on the surface); kVolume: the whole
// charge spread evenly through the grain.
enum class CarrierPlace { kLayer = 0, kSheet = 1, kVolume = 2 };

// The volume of one voxel, (1 nm)^3, in m^3.
constexpr double kVoxelVolume = 1e-9 * 1e-9 * 1e-9;

// A constant as the single-precision steps take it.
inline float SingleStep(double constant) { return static_cast<float>(constant); }

// Column numbers of line 2 of a refractive-index table (0: no such column).
struct Columns {
  int wl = 0, n1 = 0, n2 = 0, e1 = 0, e2 = 0;
};

// True when every column in use lies in 1..3: wl, and n1, n2 when e1 is 0, else e1, e2.
bool ColumnsUsable(const Columns& columns);

// The physical constants of the tables, in SI units: the single-precision steps take each as a
// float, the precise ones as the double here.
struct PhysicalConstants {
  const char* name;
  double c, e, me, kb, hbar, eps0;
};
// The suite's rounded constants (e = 1.602e-19 C, hbar = 1.0551973e-34 J s, ...), each the double
// of the single-precision number the tables always used: the default, which stored results rely on.
extern const PhysicalConstants kSuiteConstants;
// CODATA 2018: c, e, h (so hbar = h / 2 pi) and k_B exact; m_e and eps0 measured.
extern const PhysicalConstants kCodata2018;

// The sheet's local-field factor G of one table at a wavelength (um), a positive imaginary part
// as the permittivity's: the level's added permittivity enters as its change divided by G.
struct FieldFactor {
  double wavelength = 0;
  std::complex<double> g = 1.0;
};
// Nodes in ascending wavelength; empty: no factor.
using FieldFactors = std::vector<FieldFactor>;

// G at a wavelength: linear in the wavelength between the nodes, the end node's beyond them.
std::complex<double> FieldFactorAt(const FieldFactors& nodes, double wavelength);

// Free carriers absorb: the carriers' change of permittivity (the tables' sign of the imaginary
// part, negative absorbing) divided by the local-field factor g (the permittivity's sign), unless
// the quotient would amplify light where the change itself does not; then the change undivided,
// and withheld (when given) set. One rule for the plain and the precise tables alike.
template <typename T>
std::complex<T> LocalFieldChange(std::complex<T> epsadd, std::complex<double> g, bool* withheld) {
  const std::complex<T> corrected = epsadd / std::complex<T>(static_cast<T>(g.real()), static_cast<T>(-g.imag()));
  if (!(corrected.imag() > 0) || epsadd.imag() > 0) return corrected;
  if (withheld) *withheld = true;
  return epsadd;
}

// What the correction of one level needs besides the row.
struct CarrierParams {
  float voltage = 0, temperature = 0, coeff = 0, chargemax = 0, rekv = 0, reff = 0;
  PermittivityModel model = PermittivityModel::kSpecified;
  float meff = 1.0f;      // effective mass, electron masses
  float mobility = 0.0f;  // cm^2/(V s); 0: the damping rate from the temperature
  std::vector<float> level_charge = {};  // per level when the levels keep the charge; empty: the bands
  const PhysicalConstants* constants = &kSuiteConstants;
  FieldFactors field_factor = {};  // the sheet's local-field factor of this table; empty: none
};

// The 1 V, 1 nm charge of level j of L (j from 0) per voxel: the level's measured charge, or
// j/(L - 1) of the maximum.
float LevelCharge(int j, int L, const CarrierParams& params);

// The free carriers of level j of L (j from 0), each step in single precision. They are those
// of the charge's magnitude: a surplus of electrons and a lack of them respond alike.
struct LevelCarriers {
  float electrons_per_voxel = 0;  // the level's charge, scaled by the potential and the size
  float pom = 0;                  // carrier density times e^2 / m*: the plasma frequency^2 eps0
  float gama = 0;                 // the damping rate, 1/s
};
LevelCarriers Carriers(int j, int L, const CarrierParams& params);

// Why level j's carriers hold a number beyond single precision, naming the entries that put it
// there (the potential and radius, the effective mass, the mobility or the temperature); empty
// when they are finite.
std::string CarrierFault(int j, int L, const CarrierParams& params);

// The new index of a row (value holds columns 1..3) at level j of L (j from 0); withheld (when
// given) set where the local-field factor was not applied (LocalFieldChange).
std::complex<float> NewIndex(const float value[3], const Columns& columns, int j, int L,
                             const CarrierParams& params, float* wavel, bool* withheld = nullptr);

// The same physics (the same constants, the same forms) with every step in double precision, for
// the precise mode; the parameters are the run's, widened.
std::complex<double> NewIndexPrecise(const double value[3], const Columns& columns, int j, int L,
                                     const CarrierParams& params, bool* withheld = nullptr);

// The carriers' added permittivity in double precision at a density of electrons per (1 nm)^3
// voxel and a wavelength (um), a positive imaginary part absorbing; linear in the density.
std::complex<double> AddedPermittivityPrecise(double electrons_per_voxel, double wavelength_um,
                                              const CarrierParams& params);

// Its two parts: the base permittivity of the row and the carriers' added permittivity.
void PreciseEpsilons(const double value[3], const Columns& columns, int j, int L,
                     const CarrierParams& params, std::complex<double>& eps,
                     std::complex<double>& epsadd, bool* withheld = nullptr);

// The physical charge in electrons of one dipole at level j of L (j from 0): the 1 V, 1 nm charge
// of the level times the potential and the dipole spacing in nm (r_eff / r_ekv).
double DipoleCharge(int j, int L, const CarrierParams& params);
