// linear/: a charge's change of a spectrum to first order, from solves of the neutral particle.
// By reciprocity (the coupled-dipole matrix is symmetric), the change of the extinction cross
// section when the dipoles' polarizabilities change by dalpha_j is, to first order,
//   dC_ext(k, e) = 4 pi k Im sum_j E_j(-k, e) . dalpha_j . E_j(k, e)   (|E0| = 1)
// with E_j the exciting field at dipole j of the wave along k polarized along e, and of the
// reversed wave with the same polarization (no complex conjugate). In lattice units (k d, alpha
// over d^3, fields over E0) it gives dC_ext / d^2.
#pragma once

#include <array>
#include <complex>
#include <string>
#include <vector>

using Field3 = std::array<std::complex<double>, 3>;

// One solve of the neutral particle: the incident wave (k d and polarization, in the target's
// frame) and the exciting field at each dipole, the dipoles in a fixed order.
struct NeutralSolve {
  std::array<double, 3> kd{};
  Field3 e0{};
  std::vector<std::array<int, 3>> positions;
  std::vector<Field3> field;
};

// dC_ext / d^2 of the wave of forward for the change dalpha (each dipole's diagonal, over d^3),
// from the reversed wave's two solves, whose polarizations span the plane across it (forward's
// polarization is made of them). Empty problem, or why the solves do not belong together (other
// dipoles, a wave not reversed, polarizations that do not span forward's).
double ExtinctionChange(const NeutralSolve& forward, const NeutralSolve& reversed1, const NeutralSolve& reversed2,
                        const std::vector<Field3>& dalpha, std::string& problem);
