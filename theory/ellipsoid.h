// A small ellipsoid (the quasi-static limit): its depolarization factors, its capacitance as a
// conductor, the carriers' first-order change of its polarizability, and its cross-sections with
// the radiative correction, along an axis or averaged over random orientations.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

// Carlson's symmetric elliptic integrals R_F(x, y, z) and R_D(x, y, z), x, y, z >= 0, at most one
// zero (Carlson, Numer. Algorithms 10, 13, 1995: the duplication algorithm, to double precision).
double CarlsonRF(double x, double y, double z);
double CarlsonRD(double x, double y, double z);

// The depolarization factors L_i = (abc/2) int_0^inf ds / ((a_i^2 + s) R(s)) of the semi-axes
// (any unit), R(s) = sqrt((a^2 + s)(b^2 + s)(c^2 + s)); they sum to 1.
std::array<double, 3> DepolarizationFactors(const std::array<double, 3>& semi_axes);

// A conductor's capacitance over 4 pi eps0, in the unit of the semi-axes: 1 / R_F(a^2, b^2, c^2)
// (a sphere: its radius).
double CapacitanceRadius(const std::array<double, 3>& semi_axes);

// The share of a sheet's response along axis i: the mean of 1 - n_i^2 over the surface, weighted
// by a conductor's charge density (proportional to the support function h, where h dS is the cone
// volume abc sin(theta) dtheta dphi). A sphere: 2/3 on every axis; the layer's share is 1.
std::array<double, 3> SheetShares(const std::array<double, 3>& semi_axes);

// The polarizability (over eps0, in m^3) of an ellipsoid of volume V along axis i:
// V (eps - 1) / (1 + L_i (eps - 1)).
std::complex<double> AxisPolarizability(double volume, double depolarization, std::complex<double> eps);

// Cross-sections (m^2) of a dipole of polarizability alpha (over eps0, m^3) at wavenumber k (1/m),
// with the radiative correction alpha / (1 - i k^3 alpha / 6 pi).
struct CrossSections {
  double ext = 0, abs = 0, sca = 0;
};
CrossSections DipoleCrossSections(std::complex<double> alpha, double k);

// The ellipsoid of the same second moments as a set of unit cubes at integer positions (a
// staircase of voxels): its semi-axes sqrt(5 lambda) for the principal moments lambda of the
// cubes' positions, each cube's own 1/12 included, largest first, in voxel edges. A uniform
// ellipsoid of semi-axes a, b, c has moments a^2/5, b^2/5, c^2/5, so a finer staircase of one
// tends to it; how far a grid's staircase is from the intended proportions shows here.
std::array<double, 3> MomentSemiAxes(const std::vector<std::array<int, 3>>& voxels);

// The same from the voxels' sums, gathered one voxel at a time (exact in integers).
struct VoxelMoments {
  int64_t count = 0;
  int64_t sum[3] = {0, 0, 0};
  int64_t products[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  void Add(int x, int y, int z);
};
std::array<double, 3> MomentSemiAxes(const VoxelMoments& moments);

// The semi-axes sqrt(5 lambda) of a covariance's principal moments lambda, largest first.
std::array<double, 3> CovarianceSemiAxes(const double covariance[3][3]);
