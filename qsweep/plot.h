// qsweep's picture: a gnuplot script beside the CSV, which users edit and re-run, and the SVG it
// draws when gnuplot is there.
#pragma once

#include <string>
#include <vector>

#include "qsweep/collect.h"

// The script that draws spectra.svg from spectra.csv in its own folder: Q_ext against
// wavelength, one curve per potential, one panel per radius.
std::string GnuplotScript(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes);

// Runs gnuplot on dir/spectra.gp (found on the PATH); false, with a line saying how to draw the
// plot, when gnuplot is missing or fails.
bool DrawPlot(const std::string& dir);
