// qsweep --grids: the particle made anew at each grid edge with the same physical size, charge
// model and settings, one ordinary sweep per edge, and the spectra carried to zero dipole spacing.
#pragma once

#include <string>

#include "sweep/plan.h"

// Whether folder is the top of a sweep over grids (its sweep.json lists them).
bool IsGridsFolder(const std::string& folder);

// The sweep over options.grids from the current folder, whose particle must say how it was made
// (origin.txt of makeexample). Writes OUT/particle-E (the particle at edge E), OUT/grid-E (its
// sweep) and, once every grid has run, OUT/converged.csv and OUT/convergence.svg. 0, or 1 after a
// message; nothing is made when the options or the folder cannot serve.
int SweepGrids(const SweepOptions& options);

// Collects every grid's sweep and writes the converged spectra: 0, or 1 after a message.
int CollectGrids(const std::string& folder);

// The methods paragraph of the finest grid's sweep, and a sentence on the grids and their
// extrapolation: 0, or 1 after a message.
int DescribeGrids(const std::string& folder);

// --refit DIR [--use-grids E1,E2,...]: the analysis of a finished sweep over grids (converged.csv,
// peaks.csv, bands.csv, the convergence plot) done again from the grids' spectra, without DDSCAT,
// on the grids named (default: all) into DIR/refit-E1-E2-...; the sweep's own files stay. 0, or 1
// after a message.
int RefitGrids(const std::string& folder, const std::vector<int>& use, double plot_wavelength);
