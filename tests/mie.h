// Light scattering by a homogeneous and by a coated sphere (Mie theory): Bohren & Huffman's
// published algorithms BHMIE and BHCOAT ("Absorption and Scattering of Light by Small
// Particles", 1983, appendices A and B), in double precision, the reference of the tests that
// check DDSCAT's results on the suite's folders.
#pragma once

#include <complex>

struct MieEfficiencies {
  double q_ext = 0, q_sca = 0, q_abs = 0, q_back = 0;
};

// A homogeneous sphere of size parameter x = 2 pi a / lambda and relative refractive index m
// (a positive imaginary part absorbs).
MieEfficiencies HomogeneousSphere(double x, std::complex<double> m);

// A sphere of core size parameter x_core and outer size parameter x_shell, core index m_core,
// shell index m_shell; the efficiencies refer to the outer radius.
MieEfficiencies CoatedSphere(double x_core, double x_shell, std::complex<double> m_core,
                             std::complex<double> m_shell);
