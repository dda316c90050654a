// localfield/: the sheet's local-field factor: the quasi-static field of the neutral particle's
// dipoles, and the tangential field its surface dipoles see against the interior's.
// The neutral particle's dipoles in a uniform static field: Clausius-Mossotti polarizabilities on a
// lattice of spacing 1 and the static dipole field between them, solved by conjugate orthogonal
// conjugate gradients (the matrix is complex symmetric).
#pragma once

#include <array>
#include <complex>
#include <memory>
#include <vector>

#include "qcharge/convolver.h"

// Per component (x, y, z), per dipole.
using Field3 = std::array<std::vector<std::complex<double>>, 3>;

// The Clausius-Mossotti inverse polarizability of a unit cell of permittivity eps:
// (4 pi / 3) (eps + 2) / (eps - 1).
std::complex<double> InverseClausiusMossotti(std::complex<double> eps);

// The static dipole field's tensor between two dipoles a displacement (dx, dy, dz) apart:
// (3 r_a r_b - r^2 delta_ab) / r^5, 0 at r = 0; component c: xx, yy, zz, xy, xz, yz.
double DipoleTensor(int c, double dx, double dy, double dz);

struct StaticSolve {
  int iterations = 0;
  double residual = 0;  // |E0 - A P| / |E0|
};

class StaticDipoles {
 public:
  // The convolution's plans and kernels for these dipoles (not empty). Throws std::bad_alloc.
  explicit StaticDipoles(const std::vector<Voxel>& voxels);
  // The bytes the solve of these voxels needs.
  static double MemoryNeeded(const std::vector<Voxel>& voxels);

  // The local field at every dipole for a unit applied field along axis (0..2), each dipole with
  // its inverse polarizability; stops at the relative residual tolerance or after max_iterations.
  StaticSolve Solve(const std::vector<std::complex<double>>& inverse_alpha, int axis, double tolerance,
                    int max_iterations, Field3& local);

  // The field of the dipoles p at every dipole, the dipole's own left out: T p.
  void Interaction(const Field3& p, Field3& field);

 private:
  std::unique_ptr<Convolver> convolver_;
  size_t count_ = 0;
};

// The same field by the direct sum over pairs (the reference of the convolution, for a few dipoles).
void DirectInteraction(const std::vector<Voxel>& voxels, const Field3& p, Field3& field);
