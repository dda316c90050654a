// qsmooth's parameter file: four lines, each beginning with one value.
#pragma once

#include <cstdio>
#include <string>

struct SmoothParams {
  float S = 1.0f;  // surface smoothing parameter: the file value plus 1
  float V = 0.0f;  // volume smoothing parameter
  int M = 0;       // smoothing mode: 1 uniform, anything else centre-weighted
  int L = 0;       // number of output levels
  bool keep = false;  // levels that keep the charge: each the mean charge of its voxels
};

// Reads the four values from an open qsmooth.par: each line begins with its number, followed by
// white space or the line's end (the rest is a comment); a line missing at the end of the file
// gives 0. An optional fifth line beginning with 1 makes the levels keep the charge (0, a word
// or no line: the band values). False, with fault saying which line and what it must begin with,
// when a present line does not begin with its number, or s or v lies outside -4096..4096.
bool ParseParams(std::FILE* file, SmoothParams& params, std::string& fault);

// False when a centre-weighted pass would use a centre weight 1/S outside 0..1 (it would hand
// negative shares out). The uniform mode and passes that only copy use no weight.
bool CentreWeightUsable(const SmoothParams& params);

// Reads and echoes qsmooth.par from the current folder, then checks the values the passes and the
// levels rely on. Returns 0, or 1 after printing why the run cannot go on.
int ReadParams(const char* name, SmoothParams& params);
