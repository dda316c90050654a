// The linear mode's change of Q_ext from ADDA's solves of the neutral particle: the light along
// the particle's x and reversed, both polarizations' dipoles each (-store_dip_pol).
#pragma once

#include <array>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include "engine/ddscat/target.h"

// The first-order change of Q_ext of wavelength index wave (wavelength um, the job's radius and
// dipoles) for each set of dipole changes (per potential, per material from 1 the permittivity and
// its change), from the forward job's run in folder forward and the reversed job's in reversed;
// prescription: DDSCAT's name of the polarizability both ran; shape: the forward job's dipoles.
// The change of the mean of the two polarizations, as ADDA's jobs give Q_ext. Empty, or what is
// wrong, naming the file.
std::string AddaExtinctionChanges(const std::string& forward, const std::string& reversed, int wave, double wavelength,
                                  float radius, long dipoles, const std::string& prescription, const ShapeMaterials& shape,
                                  const std::vector<std::vector<std::complex<double>>>& eps,
                                  const std::vector<std::vector<std::complex<double>>>& deps,
                                  std::vector<double>& dq_ext);
