// The bands of a spectrum: the wavelengths where a function of wavelength peaks.
#pragma once

#include <functional>
#include <vector>

// The local maxima of f over [first, last] (um): found among samples evenly spaced points (an
// interior sample above both neighbours) and refined by golden-section search between them to
// 1e-9 of the wavelength. A maximum at an end of the range is no band and is left out.
std::vector<double> BandPeaks(const std::function<double(double)>& f, double first, double last, int samples);
