// study/: the study over grids: spectra and peaks extrapolated to zero dipole spacing.
// Spectra converged in the grid: the spectra of one sweep per grid edge carried to zero dipole
// spacing, and the picture of that extrapolation.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

// One grid's sweep: its edge and its spectra.csv.
struct GridSpectra {
  int edge = 0;
  std::string spectra;
};

// One grid's Q_ext spectra by potential and radius (their texts as spectra.csv writes them), each in
// increasing wavelength, in the order they first appear, and the grid's dipole spacing in nm.
struct GridCurves {
  using Key = std::pair<std::string, std::string>;
  std::vector<Key> keys;
  std::map<Key, std::vector<std::pair<double, double>>> curves;
  double spacing_nm = 0;
};
GridCurves ReadCurves(const std::string& spectra);

// converged.csv: for every potential, radius and wavelength that every grid holds, Q_ext, Q_abs and
// Q_sca and their changes from the 0 V job of the radius (where it is there), each extrapolated to
// zero dipole spacing (ExtrapolateToZero; the spacing of a grid is a_eff (4 pi / 3 N)^(1/3) from its
// N dipoles) with its error and the finest grid's value; last the grids' spacings in nm. rows gets
// the count of rows.
std::string ConvergedCsv(const std::vector<GridSpectra>& grids, size_t* rows = nullptr);

// peaks.csv: for every potential and radius whose Q_ext peaks inside the wavelength range on every
// grid (the top of the band of the largest value, as bands.csv fits it), the peak's
// wavelength and height extrapolated to zero spacing with their errors, and (away from 0 V, where
// the radius has a 0 V sweep) the shift of the peak per volt of |U|, extrapolated grid by grid; last the
// grids' own peaks. rows gets the count of rows.
std::string PeaksCsv(const std::vector<GridSpectra>& grids, size_t* rows = nullptr);

// The wavelength of the largest Q_ext of a spectra.csv at 0 V (at any potential when there is no
// 0 V job) and the first radius: the resonance, where the grid matters most. 0 when it holds no row.
double PeakWavelength(const std::string& spectra);

// convergence.csv: Q_ext, Q_abs and Q_sca against the dipole spacing at the wavelength of the
// spectra nearest to wavelength, one row per grid and potential and radius, then the extrapolated
// value at spacing 0 with its error (grid "0").
std::string ConvergenceCsv(const std::vector<GridSpectra>& grids, double wavelength);

// The gnuplot script that draws svg from convergence.csv (its text given): Q_ext against spacing,
// one curve per potential and radius, the extrapolated point at 0 with its error bar.
std::string ConvergenceScript(const std::string& svg, const std::string& convergence, double wavelength);
