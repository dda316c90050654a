// What the charge changes in each material a job lists: the base permittivity and the carriers'
// change of it at each wavelength, in double precision from the base tables' own digits, as
// DDSCAT's interpolation of the charged and the base table would give them.
#pragma once

#include <complex>
#include <string>
#include <vector>

#include "carriers/carriers.h"

// The permittivity of one material at one wavelength (a positive imaginary part absorbing) and the
// change the carriers add to it.
struct MaterialChange {
  std::complex<double> eps, deps;
};

// Per wavelength, per material k = slots i + j + 1 (base table i, level j of slots): eps and deps
// at params' potential and radius, each charged table with its local-field factor factors[i][j]
// where given. Empty, or what is wrong with a table.
std::string MaterialChanges(const std::vector<std::string>& tables, int slots, const CarrierParams& params,
                            const std::vector<float>& wavelengths, std::vector<std::vector<MaterialChange>>& changes,
                            const std::vector<std::vector<FieldFactors>>& factors = {});

// One row of linear.csv: a potential's and radius's change of material k at wavelength index w.
struct ChangeRow {
  float potential = 0, radius = 0;
  int wave = 0, material = 0;
  MaterialChange change;
};

// linear.csv, every digit of the doubles: potential,aeff_um,wave_index,material,eps_re,eps_im,
// deps_re,deps_im.
std::string ChangesCsv(const std::vector<ChangeRow>& rows);
bool ParseChangesCsv(const std::string& text, std::vector<ChangeRow>& rows);
