// qsweep's picture: a gnuplot script beside the CSV, which users edit and re-run, and the SVG it
// draws when gnuplot is there.
#pragma once

#include <string>
#include <vector>

#include "qsweep/collect.h"

// The script that draws output (spectra.svg) from spectra.csv in its own folder: Q_ext against
// wavelength, one curve per potential, one panel per radius.
std::string GnuplotScript(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                          const std::string& output = "spectra.svg");

// Draws dir/spectra.svg with gnuplot (found on the PATH) under a temporary name, moved into place
// only when the picture is complete; false, with a line saying how to draw the plot, when gnuplot
// is missing or fails or the picture is incomplete (a full disk: gnuplot still ends with 0).
bool DrawPlot(const std::string& dir, const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes);
