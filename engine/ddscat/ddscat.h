// DDSCAT as a sweep's engine: its job files (the charged folder of qmatgen's stages), the line that
// runs it, its results, its builds' kinds and its target generator.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

// The engine that runs DDSCAT 7.3.
const Engine& DdscatEngine();

// What scripts/ddscat-build wrote beside the executable: "precise", "plain", or empty.
std::string DdscatKind(const std::string& exe);

// The three ddscat.par lines of target orientations given as nine numbers (beta, theta and phi,
// each a first and last angle in degrees and a count): NBETA, NTHETA, NPHI.
std::vector<std::string> OrientationLines(const std::vector<float>& values);

// DDSCAT's target generator: beside the DDSCAT that runs the jobs (scripts/ddscat-build installs
// both), or on the PATH; empty when there is none.
std::string Calltarget(const std::string& ddscat);
