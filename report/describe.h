// report/: the report of a sweep: its methods paragraph and its plots.
// qsweep --describe: a methods paragraph of a sweep, from its record and what its jobs hold.
#pragma once

#include <string>

// The paragraph of the sweep folder dir, on standard output: the numbers a referee asks for
// (dipoles and spacing, |m|kd, the charge, the carriers, the model and constants, DDSCAT, its
// tolerance and orientations). 0, or 1 after a message (no record there).
int DescribeSweep(const std::string& dir);
