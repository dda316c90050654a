// report/: the report of a sweep: its methods paragraph and its plots.
// qsweep --describe: a methods paragraph of a sweep, from its record and what its jobs hold.
#pragma once

#include <array>
#include <string>

// The paragraph of the sweep folder dir, on standard output: the numbers a referee asks for
// (dipoles and spacing, |m|kd, the charge, the carriers, the model and constants, DDSCAT, its
// tolerance and orientations). 0, or 1 after a message (no record there).
int DescribeSweep(const std::string& dir);

// The ellipsoid of the second moments of the dipoles of a DDSCAT target file (semi-axes in
// dipole spacings, largest first), its dipoles and their extent along x, y, z; false when the
// file is not such a target.
struct Staircase {
  long dipoles = 0;
  int extent[3] = {0, 0, 0};
  std::array<double, 3> semi_axes = {0, 0, 0};
};
bool ReadStaircase(const std::string& shape_path, Staircase& staircase);
