// qsweep's command line: its options read and checked, and its usage.
#pragma once

#include <string>
#include <vector>

#include "sweep/plan.h"

// Reads the command line (without the program's name). False with error saying which option
// and what value it got.
bool ParseSweepArgs(const std::vector<std::string>& args, SweepOptions& options, std::string& error);

// The usage text of --help.
const char* SweepUsage();

// Reads --orientations "BETA_MIN BETA_MAX NBETA THETA_MIN THETA_MAX NTHETA PHI_MIN PHI_MAX NPHI":
// angles in degrees (beta and phi 0..360, theta 0..180, each first not above its last), counts
// whole numbers 1 to kMaxAngleCount, their product at most kMaxOrientations. False when it is not so.
bool ParseOrientations(const std::string& text, std::vector<float>& values);

