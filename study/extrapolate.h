// Spectra converged in the grid: a quantity computed at several dipole spacings d, carried to
// d = 0 with an estimate of its error (Yurkin, Maltsev & Hoekstra, "Convergence of the discrete
// dipole approximation. II. An extrapolation technique to increase the accuracy", JOSA A 23,
// 2592, 2006: the error of an integral quantity goes as a polynomial in d, whose quadratic fit
// over several grids gives its value at d = 0).
#pragma once

#include <vector>

struct Extrapolated {
  double value = 0;  // at d = 0
  double error = 0;  // its estimated error
  double residual = 0;  // the largest distance of a grid's value from the fit (0 for two or three grids)
};

// q[i] computed at spacing d[i] (two or more distinct spacings). Two grids: the straight line
// through both, its error the whole correction (the distance from the finer grid's value). Three
// or more: the least-squares quadratic in d, its error the largest of its distances from the line
// through the two finest grids and from the least-squares line through all (how much the
// curvature decides) and, with four or more grids, the standard error of its constant term from
// the residuals.
Extrapolated ExtrapolateToZero(const std::vector<double>& d, const std::vector<double>& q);
