// The bands of spectra followed across grids: each band's position, height, width, strength and
// centroid per grid, carried to zero dipole spacing with flags that say when that cannot be
// trusted.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "study/converged.h"

// A band of one spectrum: a local maximum of Q inside the wavelengths that stands above both of
// its valleys (the lowest points between it and a higher maximum, or the range's end) by at least
// kBandProminence of the spectrum's highest value.
constexpr double kBandProminence = 0.1;
struct Band {
  double peak = 0, height = 0;  // from BandTop
  double fwhm = 0;              // um: between the linearly interpolated half-height crossings; 0: open
  double strength_um = 0;       // the trapezoid integral of Q over wavelength between the valleys (um)
  double strength_cm = 0;       // the same over wavenumber (cm^-1)
  double centroid = 0;          // the mean wavelength weighted by Q between the valleys (um)
};

// The bands of a spectrum given as (wavelength um, Q) pairs in increasing wavelength.
std::vector<Band> FindBands(const std::vector<std::pair<double, double>>& spectrum);

// A quantity of a band across grids carried to zero spacing, and why it may not be trusted:
// "not_monotone" (the grids' values do not move one way as the spacing falls, beyond 1e-4 of
// them), "outside" (a position beyond the wavelengths computed), "residual" (a grid's value lies
// further from the fit than the stated error), "coarsest_decides" (without the coarsest grid the
// value lies outside both error bars), "open" (a width whose half-height crossing lies outside
// the wavelengths).
struct BandQuantity {
  std::string name;
  double value = 0, error = 0, finest = 0;
  std::vector<double> grid_values;  // coarsest first
  std::vector<std::string> flags;
};

// bands.csv: per potential, radius and band (numbered from the shortest wavelength on the finest
// grid, followed to the coarser grids by the nearest peak within the band's half width), every
// quantity (peak_um, height, fwhm_um, strength_um, strength_cm-1, centroid_um, and away from 0 V
// shift_per_V_um against the 0 V band of the same grid, per volt of |U| (the carriers respond to the
// charge's magnitude: a blue shift is negative at -U as at U); at 0 V with two or more other
// potentials shift_per_V_fit_um, the slope of a straight line through every potential's peak
// against |U|, flagged
// not_linear where the peaks leave it) extrapolated to zero spacing:
// "potential,aeff_um,band,quantity,value,error,finest,flags,grid_values". warnings gets one line
// per flagged quantity; rows the count of rows.
// points gets bands-convergence.csv: "potential,aeff_um,band,quantity,spacing_nm,value,error", each
// grid's value at its spacing (error 0) and the extrapolation at spacing 0 with its error.
std::string BandsCsv(const std::vector<GridSpectra>& grids, std::vector<std::string>* warnings = nullptr,
                     size_t* rows = nullptr, std::string* points = nullptr);

// The bands of one sweep's spectra.csv (one grid, nothing extrapolated):
// "potential,aeff_um,band,quantity,value", each band's peak_um, height, fwhm_um (empty when open),
// strength_um, strength_cm-1, centroid_um and away from 0 V shift_per_V_um (per volt of |U|, against
// the 0 V band of the same radius within half its width). Just the header when there is no band;
// rows gets their count.
std::string SweepBandsCsv(const std::string& spectra, size_t* rows = nullptr);

// The gnuplot script that draws svg from bands-convergence.csv (its text given): one panel per
// quantity (peak, width, strength, shift per volt), one curve per potential, radius and band, the
// extrapolated point at spacing 0 with its whole error bar.
std::string BandsConvergenceScript(const std::string& svg, const std::string& points);
