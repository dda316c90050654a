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

// The three numbers that begin each of the orientation lines of a ddscat.par text (NBETA, NTHETA,
// NPHI), as OrientationLines orders them; false when a line is missing or does not begin so.
bool ParOrientations(const std::string& par, std::vector<float>& values);

// The prescription that the CALPHA line of a ddscat.par text names in apostrophes; empty when none.
std::string ParPrescription(const std::string& par);

// The first word of the TOL line of a ddscat.par text (1.00e-5); empty when there is none.
std::string ParTolerance(const std::string& par);

// The orientations turned so that the light meets the target from the opposite side: each wave
// vector in the target's frame reversed (theta to 180 - theta, beta by half a turn about a1), phi
// kept. Nine numbers as OrientationLines takes them; DDSCAT's orientation of theta index i is the
// reverse of the turned ones' of index NTHETA - 1 - i, beta and phi indices kept.
std::vector<float> ReversedOrientation(const std::vector<float>& values);

// DDSCAT's target generator: beside the DDSCAT that runs the jobs (scripts/ddscat-build installs
// both), or on the PATH; empty when there is none.
std::string Calltarget(const std::string& ddscat);
