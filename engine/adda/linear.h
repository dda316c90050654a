// The linear mode's change of Q_ext from ADDA's solves of the neutral particle: the light along
// the particle's x and reversed, both polarizations' dipoles each (-store_dip_pol).
#pragma once

#include <array>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include "engine/ddscat/target.h"

// A dipole as the job's shape file gives it: its material (from 1) along each axis of its
// dielectric frame, and that frame (the target's where the file has none: ADDA solved the neutral
// particle with one material per dipole, and the sheet's carriers change it along two axes of the
// frame alone).
struct ShapeDipole {
  std::array<int, 3> material{};
  FrameRotation frame{};
};

// The job's dipoles by lattice position, and the lowest position along each axis.
struct ShapeMaterials {
  std::map<std::array<int, 3>, ShapeDipole> dipoles;
  std::array<int, 3> lowest{};
};

// Reads the dipoles of the forward job in folder job from its shape file (with the dielectric
// frames its ddscat.par names); empty, or what is wrong, naming the file.
std::string ReadShapeMaterials(const std::string& job, ShapeMaterials& shape);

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
