// theory/: the exact answers where they exist (Mie theory, small ellipsoids) and a particle's theory spectra.
// Light scattering by a homogeneous and by a coated sphere (Mie theory): Bohren & Huffman's
// published algorithms BHMIE and BHCOAT ("Absorption and Scattering of Light by Small
// Particles", 1983, appendices A and B), in double precision, with a film of carriers on the
// outer surface: the reference of the DDSCAT comparisons and of qtheory.
#pragma once

#include <complex>

struct MieEfficiencies {
  double q_ext = 0, q_sca = 0, q_abs = 0, q_back = 0;
};

// What the carriers form on the outer surface, of strength k s, s = the film's added permittivity
// times its thickness (a complex length; k the wavenumber in vacuum): a sheet conducting only
// along the surface (its conductivity sigma_s = -i omega eps0 s, so tau = -i k s), or a thin
// isotropic layer of the base material, to first order in s (it also follows the normal field).
struct SurfaceFilm {
  enum class Kind { kNone, kSheet, kLayer };
  Kind kind = Kind::kNone;
  std::complex<double> strength = 0;  // k s
};

// A homogeneous sphere of size parameter x = 2 pi a / lambda and relative refractive index m
// (a positive imaginary part absorbs).
MieEfficiencies HomogeneousSphere(double x, std::complex<double> m);

// The homogeneous sphere with a film on its surface.
MieEfficiencies FilmSphere(double x, std::complex<double> m, const SurfaceFilm& film);

// The homogeneous sphere with a conducting sheet on its surface: tau is the sheet's conductivity
// over eps0 c (sigma_s times the impedance of free space), complex, a positive real part absorbing
// (Bohren & Hunt, Can. J. Phys. 55, 1930, 1977). tau 0 is HomogeneousSphere.
MieEfficiencies SheetSphere(double x, std::complex<double> m, std::complex<double> tau);

// A sphere of core size parameter x_core and outer size parameter x_shell, core index m_core,
// shell index m_shell; the efficiencies refer to the outer radius.
MieEfficiencies CoatedSphere(double x_core, double x_shell, std::complex<double> m_core,
                             std::complex<double> m_shell, const SurfaceFilm& film = {});

// The coated sphere with a shell thin against the wavelength in the shell (|m_shell| k t well below
// 1), of any permittivity: the fields are carried across the shell by integrating the radial wave
// equation, where BHCOAT's recurrences lose every digit for a thin shell of large |m|.
MieEfficiencies ThinShellSphere(double x_core, double x_shell, std::complex<double> m_core,
                                std::complex<double> m_shell);
