// qpaint's parameter file: resolution, three angles, three palette colours and gamma.
#pragma once

#include <cstdio>

struct PaintParams {
  int resol = 1;                          // pixels per grid unit, 1..255
  float theta = 0, fi = 0, psi = 0;       // orientation; degrees as read, then radians
  int r1 = 0, g1 = 0, b1 = 0;             // colour of the lowest level
  int r2 = 0, g2 = 0, b2 = 0;             // colour half-way up
  int r3 = 0, g3 = 0, b3 = 0;             // colour of the highest level
  float gamma = 1;                        // gamma exponent
};

// Reads the fourteen numbers from an open qpaint.par, echoing them as the run reads them and
// converting the angles to radians. Returns 0, or 1 after naming the number that cannot be read.
int ReadPaintParams(std::FILE* file, PaintParams& params);
