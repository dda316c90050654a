// Several realizations of one grain family (other seeds, the same settings) averaged: per
// potential, radius and wavelength the mean Q_ext and its change from 0 V with the spread between
// realizations beside them, and each realization's own.
#pragma once

#include <string>
#include <vector>

// One realization's numbers: a table with the columns potential, aeff_um, wavelength_um and those
// named (a sweep's spectra.csv and differences.csv, or a grids sweep's converged.csv).
struct Realization {
  std::string name;
  std::string spectra;  // holds Q_ext
  std::string changes;  // holds dQ_ext (may be the same table)
};

// mean.csv: "potential,aeff_um,wavelength_um,Q_ext_mean,Q_ext_spread,dQ_ext_mean,dQ_ext_spread,n"
// then one Q_ext column per realization; the spread the standard deviation between realizations
// (n - 1 in its denominator; empty for one), dQ empty at 0 V. Only the points every realization
// holds. Empty, or what is wrong (a realization with no point the others have).
std::string MeanOfRealizations(const std::vector<Realization>& realizations, std::string& csv, size_t* rows = nullptr);
