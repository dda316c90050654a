// The top of a band sampled in wavelength: where a resonance peaks between its samples.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// The top of a band whose highest sample is s[i] (wavelength um, Q; increasing wavelength): a
// resonance's profile, 1/Q a parabola in wavelength (exact for a Lorentzian, whatever its sampling),
// fitted by least squares to every contiguous sample at or above half the top (at least the two
// neighbours); its vertex gives the peak and height. Where that parabola does not open upwards
// inside the samples, the parabola through Q at the top and its two neighbours, and failing that
// the top sample itself.
void BandTop(const std::vector<std::pair<double, double>>& s, size_t i, double& where, double& height);
