// qsweep's picture: a gnuplot script beside the CSV, which users edit and re-run, and the SVG it
// draws when gnuplot is there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sweep/collect.h"

// The script that draws output (spectra.svg) from spectra.csv in its own folder: Q_ext against
// wavelength, one curve per potential, one panel per radius.
std::string GnuplotScript(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                          const std::string& output = "spectra.svg", bool theory = false);

// Draws dir/spectra.svg with gnuplot (found on the PATH) under a temporary name, moved into place
// only when the picture is complete; false, with a line saying how to draw the plot, when gnuplot
// is missing or fails or the picture is incomplete (a full disk: gnuplot still ends with 0).
// Draws dir/NAME.svg with gnuplot from the script that script_for writes for the given svg file
// name (drawn under a temporary name and moved into place when whole); false after a message
// (no gnuplot, or it failed; the script NAME.gp that the caller wrote beside it stays for the user).
bool DrawSvg(const std::string& dir, const std::string& name,
             const std::function<std::string(const std::string& svg_name)>& script_for);

// With theory, the theory's curves (theory/spectra.csv, theory/differences.csv) dashed beside them.
bool DrawPlot(const std::string& dir, const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
              bool theory = false);
