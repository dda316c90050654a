// The dipole polarizabilities of DDSCAT's prescriptions (CALPHA), as the inverse 1/alpha along
// one axis of a dipole in units of 1/d^3 (DDSCAT's CXADIA): the Clausius-Mossotti part, the
// prescription's O((kd)^2) part and the radiative reaction -2/3 i (kd)^3:
//   1/alpha = (4 pi / 3) (eps + 2) / (eps - 1) + B - (2/3) i (kd)^3
// LATTDR (Draine & Goodman, ApJ 405, 685, 1993): B = (b1 + eps (b2 + b3 S)) (kd)^2 with
//   S = sum_j (k_j e_j)^2 / k^2 over the incident wave's direction and polarization;
// GKDLDR (Gutkowicz-Krusin & Draine 2004, astro-ph/0403082): B = (b1 + eps (b2 + b3 k_L^2 / k^2))
//   (kd)^2 along axis L; b1 = -1.8915316, b2 = 0.1648469, b3 = -1.7700004;
// FLTRCD (Piller & Martin 1998; Gay-Balmaz & Martin 2002; Yurkin, Min & Hoekstra, PRE 82, 036703,
//   2010): B = (4 (kd)^2 + (2 / pi) ln((pi - kd) / (pi + kd)) (kd)^3) / 3.
#pragma once

#include <array>
#include <complex>
#include <string>

// kd: the incident wave vector in the target's frame times d; e0: its polarization (LATTDR only);
// axis 0, 1, 2; prescription "LATTDR", "GKDLDR" or "FLTRCD" (otherwise 0 is returned).
std::complex<double> InversePolarizability(const std::string& prescription, std::complex<double> eps,
                                           const std::array<double, 3>& kd,
                                           const std::array<std::complex<double>, 3>& e0, int axis);

// A dipole's change of polarizability along axis a (over d^3) to first order in its permittivity's
// change deps, under the prescription (as InversePolarizability takes it).
std::complex<double> PolarizabilityChange(const std::string& prescription, std::complex<double> eps,
                                          std::complex<double> deps, const std::array<double, 3>& kd,
                                          const std::array<std::complex<double>, 3>& e0, int a);
