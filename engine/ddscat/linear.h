// The linear mode's change of Q_ext from DDSCAT's solves of the neutral particle: the light and the
// light reversed, their dipoles' polarizations in the nearfield option's .pol files.
#pragma once

#include <array>
#include <complex>
#include <map>
#include <string>
#include <vector>

#include "engine/ddscat/target.h"

// The dielectric frames of a target's dipoles (beta, theta, phi in radians) by lattice position, as
// its shape file gives them (and its lattice offset x0): DDSCAT's .pol files hold zeros where the
// frames belong.
struct Frames {
  std::map<std::array<int, 3>, std::array<double, 3>> at;
  std::array<double, 3> offset{};
};

// Reads the frames of the anisotropic shape file path; empty, or what is wrong.
std::string ReadFrames(const std::string& path, Frames& frames);

// The first-order change of Q_ext of one wavelength (index wave) of the forward job in folder
// forward, for each set of dipole changes: per potential, per material (from 1) the permittivity
// and its change. Each orientation of the forward job meets its reverse in the reversed job's
// folder (theta's order reversed there), which holds both its polarizations; the changes are
// averaged as DDSCAT averages Q_ext. dipoles: what the forward job's qtable counts; own: where the
// solves are another sweep's (lent), this sweep's dipoles, whose materials they take by position;
// null otherwise. Empty, or what is wrong, naming the file.
// precise: the files must hold the double-precision DDSCAT's reals, else the single-precision one's.
std::string DdscatExtinctionChanges(const std::string& forward, const std::string& reversed, int wave, double wavelength,
                                    float radius, long dipoles, bool precise, const std::string& prescription,
                                    const Frames& frames,
                                    const ShapeMaterials* own, const std::vector<std::vector<std::complex<double>>>& eps,
                                    const std::vector<std::vector<std::complex<double>>>& deps,
                                    std::vector<double>& dq_ext);
