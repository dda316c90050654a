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

// The homogeneous sphere with a conducting sheet on its surface: tau is the sheet's conductivity
// over eps0 c (sigma_s times the impedance of free space), complex, a positive real part absorbing
// (Bohren & Hunt, Can. J. Phys. 55, 1930, 1977). tau 0 is HomogeneousSphere.
MieEfficiencies SheetSphere(double x, std::complex<double> m, std::complex<double> tau);

// A sphere of core size parameter x_core and outer size parameter x_shell, core index m_core,
// shell index m_shell; the efficiencies refer to the outer radius.
MieEfficiencies CoatedSphere(double x_core, double x_shell, std::complex<double> m_core,
                             std::complex<double> m_shell);

// The coated sphere with a shell thin against the wavelength in the shell (|m_shell| k t well below
// 1), of any permittivity: the fields are carried across the shell by integrating the radial wave
// equation, where BHCOAT's recurrences lose every digit for a thin shell of large |m|.
MieEfficiencies ThinShellSphere(double x_core, double x_shell, std::complex<double> m_core,
                                std::complex<double> m_shell);
