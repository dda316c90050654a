// qmatgen's last stage: one refractive-index table per (base material, charge level), with the
// free-carrier correction, and the rows bracketing the run's wavelength.
#pragma once

#include <complex>
#include <cstdio>
#include <string>
#include <vector>

#include "qmatgen/run_state.h"

// Column numbers of line 2 of a refractive-index table (0: no such column).
struct Columns {
  int wl = 0, n1 = 0, n2 = 0, e1 = 0, e2 = 0;
};

// True when every column in use lies in 1..3: wl, and n1, n2 when e1 is 0, else e1, e2.
bool ColumnsUsable(const Columns& columns);

// Reads a table's three head lines: its title, the column numbers of line 2 and the heading of
// line 3; false (after the title) when a column in use lies outside 1..3.
bool ReadTableHead(std::FILE* base, Columns& columns, std::string& title, std::string& heading);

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

// What the correction of one level needs besides the row.
struct CarrierParams {
  float voltage = 0, temperature = 0, coeff = 0, chargemax = 0, rekv = 0, reff = 0;
  PermittivityModel model = PermittivityModel::kSpecified;
  float meff = 1.0f;      // effective mass, electron masses
  float mobility = 0.0f;  // cm^2/(V s); 0: the damping rate from the temperature
  std::vector<float> level_charge = {};  // per level when the levels keep the charge; empty: the bands
  const PhysicalConstants* constants = &kSuiteConstants;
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

// The new index of a row (value holds columns 1..3) at level j of L (j from 0).
std::complex<float> NewIndex(const float value[3], const Columns& columns, int j, int L,
                             const CarrierParams& params, float* wavel);

// The same physics (the same constants, the same forms) with every step in double precision, for
// the precise mode; the parameters are the run's, widened.
std::complex<double> NewIndexPrecise(const double value[3], const Columns& columns, int j, int L,
                                     const CarrierParams& params);

// Its two parts: the base permittivity of the row and the carriers' added permittivity.
void PreciseEpsilons(const double value[3], const Columns& columns, int j, int L,
                     const CarrierParams& params, std::complex<double>& eps,
                     std::complex<double>& epsadd);

// The largest |added permittivity| / |base permittivity| at level j of L over the rows of a base
// table whose wavelengths lie in shortest..longest (um); 0 when none does.
double LargestRelativeChange(std::FILE* base, int j, int L, const CarrierParams& params,
                             double shortest, double longest);

// What a base table held, for the warnings.
struct TableFacts {
  long rows = 0;
  float shortest = 0, longest = 0;  // the wavelengths at the ends of its range
  long negative_im_line = 0;        // the first line with a negative Im(n) or eps2; 0: none
};

// Copies one base table into one new table for level j: lines 1 and 3 as they are, the fixed
// line 2, a corrected row per row of the table. The table ends at the first line that does not
// begin with three numbers; no line after it may begin with a number. Returns an empty text,
// or what is wrong: a column in use outside 1..3, a number beyond single precision, a
// wavelength not above 0, a row after the end, fewer than 3 rows. facts gets what it held.
// With precise, each row is computed by NewIndexPrecise and written with nine significant digits.
std::string WriteMaterialTable(std::FILE* base, std::FILE* out, int j, int L,
                               const CarrierParams& params, TableFacts* facts = nullptr,
                               bool precise = false);

// Prints the neighbouring rows of a written table that enclose the wavelength, ends included.
void PrintBracketingRows(std::FILE* table, float wavelength);

// Reads the first count numbers of a text file into values; false when they are not all there.
bool ReadLeadingNumbers(std::FILE* file, float* values[], int count);

// charged/levels.csv: for every new material its number, base material, level, the charge
// density it stands for (electrons per voxel as scaled, carriers per m^3), hbar omega_p in eV,
// the damping rate, the dipoles that carry it, their charge counted at 1 nm^3 per voxel, the
// form, and charge_e: the physical charge of those dipoles at the run's radius and potential.
std::string LevelReport(const RunState& s, const CarrierParams& params);

// The physical charge in electrons of one dipole at level j of L (j from 0): the 1 V, 1 nm charge
// of the level times the potential and the dipole spacing in nm (r_eff / r_ekv).
double DipoleCharge(int j, int L, const CarrierParams& params);

// The sum of levels.csv's charge_e: the charge that the run's levels represent, in electrons.
double RepresentedCharge(const RunState& s, const CarrierParams& params);

// The run's carrier parameters, from what qmatgen.par, charge.dat and ddscat.par gave.
CarrierParams RunCarrierParams(const RunState& s);

// Reads qmatgen.par and charge.dat into the state: 0, or 1 after a message.
int ReadCarrierInputs(RunState& state);

// Where qmatgen.par puts the carriers (layer when it says nothing, or cannot be read: the full
// read reports that), without a message: the shape stage needs it before the tables' stage.
CarrierPlace ReadCarrierPlace();

// The N*L tables, their reports and levels.csv into state.folder, pending with the run's other
// outputs: 0, or 1 after a message.
int WriteTables(RunState& state);

// The whole stage: qmatgen.par, charge.dat, the N*L tables and the reports. 0, or 1 after a
// message.
int WriteMaterialFiles(RunState& state);
