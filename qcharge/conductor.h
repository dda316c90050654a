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
#include "qcharge/memory.h"
#include "particle/outside.h"

// Electrons per unit of charge in 4 pi eps0 * 1 nm * 1 V: the suite's shape.3c unit.
double ElectronsPerNmVolt();

// The potential at the centre of a uniformly charged cube of edge 1 and charge 1, in units of
// 1/(4 pi eps0): 2 (3 ln((1 + sqrt 3)/sqrt 2) - pi/4) = 2.3800774.
double CubeSelfPotential();

// The potential of charges placed on a set of voxels, at those voxels: phi_i = sum_j K(r_i - r_j)
// q_j with K = 1/|r| and CubeSelfPotential() at r = 0, computed by FFT convolution on a
// zero-padded grid of twice the voxels' extent less two (K is even, so the offsets +-(n - 1) may
// share a place). The transforms skip the lines that hold only zeros on the way in and the lines
// not needed on the way out. Owns the FFTW plans and the kernel's transform.
class Convolver {
 public:
  // Makes the plans and the kernel for the bounding box of voxels (which must not be empty).
  // Throws std::bad_alloc when the memory cannot be had.
  explicit Convolver(const std::vector<Voxel>& voxels);
  ~Convolver();
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  // phi = K * q over the voxels given to the constructor (q and phi in their order).
  void Apply(const std::vector<double>& q, std::vector<double>& phi);

  // The bytes the convolution of these voxels needs (the padded grid and the kernel's transform).
  static double MemoryNeeded(const std::vector<Voxel>& voxels);

 private:
  struct Plans;
  std::vector<Voxel> voxels_;
  std::array<int32_t, 3> low_{}, size_{};  // the voxels' low corner, the padded grid's edges
  std::array<int32_t, 3> extent_{};         // the voxels' extent: the only non-zero part
  std::vector<int64_t> offsets_;            // each voxel's place in the padded real array
  double* buffer_ = nullptr;                // in-place real/complex transform array
  double* kernel_ = nullptr;                // the kernel's transform (real: K is even)
  std::unique_ptr<Plans> plans_;
};

// The potential of charges q on voxels at those voxels by the direct sum (the reference of the
// convolution, for a few voxels).
std::vector<double> DirectPotential(const std::vector<Voxel>& voxels, const std::vector<double>& q);

// Whether the solve of these voxels takes its products by the direct sum: when their count squared
// is below the padded grid's size (a few voxels spread far apart), which costs less than the
// transforms and needs no grid. Otherwise the convolution; the two agree to rounding.
bool DirectProducts(const std::vector<Voxel>& voxels);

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
