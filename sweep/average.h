// The random-orientation average checked against a coarser sample of the same orientations.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "sweep/jobs.h"

// The orientations of --average random (beta 3, theta 3: exact while the particle answers as a
// dipole) and of --average random-fine (beta 9, theta 5), which holds the first as a subset:
// beta at the midpoints of 3 and of 9 equal parts of 360 degrees (every third of the nine is one
// of the three), theta uniform in cos theta with Simpson's weights, 3 and 5 nodes (every second of
// the five), phi once, both polarizations.
extern const std::vector<float> kRandomOrientations, kRandomFineOrientations;

// One wavelength's average over the orientations given (each once: distinct beta and theta
// values on a product grid, one phi), beta equally weighted, theta by Simpson's rule in cos theta,
// as DDSCAT averages them: fine over all of them, coarse over every third beta (the second, fifth,
// ...) and every second theta (the first, third, ...). False with problem when the orientations
// are not such a grid (a count not 3 k of beta or 4 k + 1 of theta, one missing, theta not uniform
// in cos theta).
struct NestedAverage {
  double fine_ext = 0, fine_abs = 0, coarse_ext = 0, coarse_abs = 0;
  int fine = 0, coarse = 0;  // orientations in each
};
bool AverageNested(const std::vector<OrientationResult>& orientations, NestedAverage& average, std::string& problem);

// average-check.csv: per done job and wavelength, the fine and coarse averages of Q_ext and Q_abs
// (from the engine's per-orientation results, five digits) and the largest relative difference of
// the two:
// potential,aeff_um,wavelength_um,Q_ext_fine,Q_ext_coarse,Q_abs_fine,Q_abs_coarse,difference.
// largest gets the largest difference; problem names a job whose orientations cannot be averaged.
std::string AverageCheckCsv(const std::vector<Job>& jobs, const std::vector<std::vector<OrientationResult>>& results,
                            double& largest, std::string& problem);
