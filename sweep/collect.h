// qsweep's collection: the judged jobs' results written as the spectra and their changes.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "sweep/jobs.h"

// The rows of every done job, sorted by potential, radius and wavelength, under the header
// potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles.
std::string SpectraCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes);

// The same rows as cross-sections, the quantities users quote beside Q: the wavenumber (cm^-1), C_ext,
// C_abs and C_sca = Q pi aeff^2 (um^2), and with a density (g/cm^3; 0: none) the mass coefficients
// kappa = C / (rho 4/3 pi aeff^3) = 3 Q / (4 aeff rho) of extinction and absorption (cm^2/g):
// potential,aeff_um,wavelength_um,wavenumber_cm-1,C_ext_um2,C_abs_um2,C_sca_um2[,kappa_ext_cm2_g,kappa_abs_cm2_g].
std::string CrossSectionsCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes, double density);

// What the charge changes: for every done job at a potential other than 0 whose radius has a done
// 0 V job, per wavelength of both, Q(U) - Q(0 V) of Q_ext, Q_abs and Q_sca and the relative change
// of Q_ext, from the numbers DDSCAT printed, sorted as the spectra; under the header
// potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel. Empty (no rows) when no job
// has such a partner. A full solve's row whose change of Q_ext is no larger than the last digit the
// engine printed of either Q_ext is marked 1 in a last column within_printed_digits (present only
// where some row is), and counted in within_digits.
std::string DifferencesCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                           size_t* rows = nullptr, size_t* within_digits = nullptr);

// The unit of the last digit of a printed number ("0.12345": 1e-5, "1.2345E-02": 1e-6).
double PrintedUnit(const std::string& number);
