// qcharge/: a conductor's charge on a voxel particle: the FFT solve and the memory check.
// The charge of a conductor on a voxel particle: the surface voxels that can hold it, the
// potential of charges on the grid as an FFT convolution, and the conjugate-gradient solve of
// sum_j G(r_i - r_j) q_j = U at every charged voxel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "particle/shapefile.h"
#include "particle/teleso.h"
#include "qcharge/convolver.h"
#include "qcharge/memory.h"
#include "particle/outside.h"

// Electrons per unit of charge in 4 pi eps0 * 1 nm * 1 V: the suite's shape.3c unit.
double ElectronsPerNmVolt();

struct ConductorSolution {
  std::vector<Voxel> voxels;    // the voxels that carry charge
  std::vector<double> charge;   // their charge at 1 V, in 4 pi eps0 * voxel * V
  double capacitance = 0;       // the sum of the charges: 4 pi eps0 * voxel
  int iterations = 0;           // conjugate-gradient iterations, all rounds together
  double residual = 0;          // the final relative residual |U - G q| / |U| on the carriers
  int64_t dropped = 0;          // voxels left without charge because they would take a negative one
};

// The relative residual at which the solve stops: a solve ten times tighter moves the capacitance
// by about 1e-6 of itself (measured on spheres, an ellipsoid, a cube, two spheres), far below 1e-4.
constexpr double kConductorTolerance = 1e-5;

// Solves for the charge on the surface voxels of a particle held at 1 V. Voxels that would take a
// negative charge are left uncharged and the rest solved again, so that every charge is 0 or
// more. progress (when set) hears of every tenth iteration. Throws std::bad_alloc when memory
// runs out.
using SolveProgress = void (*)(int iteration, double residual);
ConductorSolution SolveConductor(std::vector<Voxel> surface, double tolerance = kConductorTolerance,
                                 SolveProgress progress = nullptr);

// Why the solve for these surface voxels cannot run here: an empty surface, or more memory than
// the machine has available (with the amount needed); empty when it can.
std::string ConductorFault(const std::vector<Voxel>& surface);

// The solution as shape.3c's charge: electrons per voxel at 1 V with voxels of 1 nm, on the
// carriers (every other voxel 0), and its total in electrons.
SparseCharge ConductorChargeEntries(const TELESO& part, const ConductorSolution& solution, double& total);

// The whole road from a particle to its shape.3c charge: the surface, the check, the solve and
// the charges. Returns an empty text, or what stopped it (ConductorFault's texts).
std::string ConductorCharge(const TELESO& part, SparseCharge& charges, double& total,
                            ConductorSolution& solution, SolveProgress progress = nullptr);
