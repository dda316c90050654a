// A size distribution over a sweep's radii: astronomers fit a population of grains, not one. The
// mean cross-sections per grain and the mass coefficient of grains whose radii follow n(a) over
// the radii swept, each grain charged at the same potential (its charge from its own capacitance,
// as every job's is), by a quadrature whose error is stated.
#pragma once

#include <string>
#include <vector>

// n(a) da: a power law a^-q (Mathis, Rumpl & Nordsieck 1977: q = 3.5) or a log-normal of median a0
// (um) and width sigma in ln a, over the sweep's radii.
struct SizeDistribution {
  enum class Kind { kNone, kPower, kLogNormal };
  Kind kind = Kind::kNone;
  double q = 3.5, a0 = 0, sigma = 0;
};

// "power Q" or "lognormal A0_UM SIGMA"; empty, or what is wrong.
std::string ParseDistribution(const std::string& text, SizeDistribution& d);
std::string DistributionName(const SizeDistribution& d);

// distribution.csv from a spectra.csv (qsweep's or qtheory's: potential, aeff_um, wavelength_um,
// Q_ext, Q_abs first): per potential and wavelength over every radius swept (three or more), the
// mean C_ext and C_abs per grain (um^2) and, with a density (g/cm^3; 0: none), the mass
// coefficients kappa = sum n C / (rho sum n V) (cm^2/g); beside each its change against 0 V; and
// the quadrature's error: the integrals over a by the trapezoid rule in ln a on the radii, the
// error a third of the change from the rule on every second radius (Richardson; an odd count of
// radii), relative, for the mean C_ext, (with a density) for kappa_ext, and away from 0 V for the
// change of C_ext (the charge moves small grains most: its integrand is not the spectrum's), which
// kappa's change shares. A linear row's Q_abs is
// unknown: its columns stay empty. rows gets the count.
std::string DistributionCsv(const std::string& spectra, const SizeDistribution& d, double density, size_t* rows = nullptr,
                            std::string* fault = nullptr);
