// Convolutions over a particle's voxels by FFT: the Coulomb potential of charges, and any set of
// kernels applied to several inputs at once (the static dipole field's tensor).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "particle/outside.h"

// The potential at the centre of a uniformly charged cube of edge 1 and charge 1, in units of
// 1/(4 pi eps0): 2 (3 ln((1 + sqrt 3)/sqrt 2) - pi/4) = 2.3800774.
double CubeSelfPotential();

// A kernel's value at a displacement (dx, dy, dz) between voxels, in voxels. A kernel must be even
// under (dx, dy, dz) -> (-dx, -dy, -dz); it may be odd along single axes (T_xy of the dipole
// field), which needs the odd flag below.
using Kernel = std::function<double(double dx, double dy, double dz)>;

// The potential of charges placed on a set of voxels, at those voxels: phi_i = sum_j K(r_i - r_j)
// q_j with K = 1/|r| and CubeSelfPotential() at r = 0, computed by FFT convolution on a
// zero-padded grid of twice the voxels' extent less two (K is even, so the offsets +-(n - 1) may
// share a place; kernels odd along an axis get one place more). The transforms skip the lines that
// hold only zeros on the way in and the lines not needed on the way out. Owns the FFTW plans and the
// kernels' transforms.
class Convolver {
 public:
  // Makes the plans and the Coulomb kernel for the bounding box of voxels (which must not be
  // empty). Throws std::bad_alloc when the memory cannot be had.
  explicit Convolver(const std::vector<Voxel>& voxels);
  // The same for a set of kernels, some of them odd along an axis when odd, taking up to inputs
  // inputs at once (each keeps its transform while the outputs are made).
  Convolver(const std::vector<Voxel>& voxels, const std::vector<Kernel>& kernels, int inputs, bool odd);
  ~Convolver();
  Convolver(const Convolver&) = delete;
  Convolver& operator=(const Convolver&) = delete;

  // phi = K * q with the first kernel, over the voxels given to the constructor (q and phi in their
  // order).
  void Apply(const std::vector<double>& q, std::vector<double>& phi);

  // outputs[a] = sum_b kernel pairs[a][b] * inputs[b] (a negative pair: no term), at most inputs
  // inputs.
  void Apply(const std::vector<const std::vector<double>*>& inputs, const std::vector<std::vector<int>>& pairs,
             const std::vector<std::vector<double>*>& outputs);

  // The bytes the convolution of these voxels needs (the padded grid, the kernels' transforms and
  // the inputs' transforms).
  static double MemoryNeeded(const std::vector<Voxel>& voxels, int kernels = 1, int inputs = 1, bool odd = false);

 private:
  struct Plans;
  void Forward(double* array, const std::vector<double>& values);
  std::vector<Voxel> voxels_;
  std::array<int32_t, 3> low_{}, size_{};  // the voxels' low corner, the padded grid's edges
  std::array<int32_t, 3> extent_{};         // the voxels' extent: the only non-zero part
  std::vector<int64_t> offsets_;            // each voxel's place in the padded real array
  size_t cells_ = 0;                        // complex values of a transform
  double* buffer_ = nullptr;                // in-place real/complex transform array
  std::vector<double*> kernels_;            // the kernels' transforms (real: each kernel is even)
  std::vector<double*> spectra_;            // the inputs' transforms, when more than one at once
  std::unique_ptr<Plans> plans_;
};

// The potential of charges q on voxels at those voxels by the direct sum (the reference of the
// convolution, for a few voxels).
std::vector<double> DirectPotential(const std::vector<Voxel>& voxels, const std::vector<double>& q);

// Whether the solve of these voxels takes its products by the direct sum: when their count squared
// is below the padded grid's size (a few voxels spread far apart), which costs less than the
// transforms and needs no grid. Otherwise the convolution; the two agree to rounding.
bool DirectProducts(const std::vector<Voxel>& voxels);
