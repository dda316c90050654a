// A cluster of spheres in the small-particle limit: the electrostatic problem of N spheres, each of
// its own permittivity, touching or apart, solved by multipole expansions about each centre (the
// method of Gerardy & Ausloos, Phys. Rev. B 25, 4204, 1982, in the quasi-static limit): each
// sphere's outer multipoles answer the regular field at its centre (the applied field and every
// other sphere's multipoles, re-expanded there), order by order up to the order L. The orientation
// between two centres is turned onto the polar axis, where the re-expansion keeps the azimuthal
// order, and back.
#pragma once

#include <array>
#include <complex>
#include <memory>
#include <string>
#include <vector>

struct ClusterSphere {
  std::array<double, 3> centre{};
  double radius = 0;
  int material = 1;  // which permittivity of the list a solve is given
};

// The re-expansions between every pair of centres to order L: geometry only, made once and used
// for every permittivity.
class Cluster {
 public:
  // Spheres whose centres lie on one line are solved in that line's frame, where every azimuthal
  // order is a system of its own and only the orders 0 and 1 are needed; `along_line` false solves
  // them as any cluster (the same answer, slower: for comparison).
  Cluster(std::vector<ClusterSphere> spheres, int order, bool along_line = true);
  int order() const { return order_; }
  bool OnALine() const { return line_; }
  const std::vector<ClusterSphere>& spheres() const { return spheres_; }

  // The polarizability tensor over 4 pi eps0 (in the spheres' length unit cubed) for the
  // permittivities eps[material - 1]; the cluster's dipole p = 4 pi eps0 alpha E.
  std::array<std::array<std::complex<double>, 3>, 3> Polarizability(const std::vector<std::complex<double>>& eps) const;

  // The cluster as one conductor: its capacitance over 4 pi eps0, in the spheres' length unit,
  // and each sphere's share of the charge.
  double Capacitance(std::vector<double>* shares = nullptr) const;

 private:
  int Index(int l, int m) const { return l * l + l + m; }  // l = 0..L, m = -l..l
  std::vector<ClusterSphere> spheres_;
  int order_ = 0;
  int size_ = 0;  // (L + 1)^2 coefficients per sphere
  // translation_[i * N + j]: the regular coefficients about centre i of sphere j's outer
  // multipoles (size_ x size_, row-major; empty for i = j).
  std::vector<std::vector<std::complex<double>>> translation_;
  // On one line: the frame whose third axis is the line, each centre's place along it, and per
  // pair and azimuthal order 0 and 1 the re-expansion (L + 1) x (L + 1) by degree.
  bool line_ = false;
  std::array<std::array<double, 3>, 3> frame_{};
  std::vector<std::vector<double>> axial_[2];
  std::array<std::array<std::complex<double>, 3>, 3> LinePolarizability(const std::vector<std::complex<double>>& eps) const;
};

// The orthonormal spherical harmonics Y_lm(theta, phi), with the Condon-Shortley phase, of every
// degree up to L at the direction (x, y, z) (not necessarily unit): out[l * l + l + m].
void SphericalHarmonics(int order, const std::array<double, 3>& direction, std::vector<std::complex<double>>& out);

// A cluster's theory: its spheres (touching or apart, none overlapping: the expansions about two
// centres would not reach the shared part), its volume and capacitance (over 4 pi eps0, in the
// spheres' unit), and the re-expansions at rising orders, made once. On one line the orders
// 8, 16, ... 128; otherwise 4, 8 and 12 (the systems grow as the order squared per sphere).
struct ClusterTheory {
  std::vector<ClusterSphere> spheres;
  double volume = 0, capacitance = 0, extent = 0;  // extent: the farthest surface from the centroid
  int materials = 1;
  std::vector<std::shared_ptr<const Cluster>> orders;
};
// Empty, or why the spheres have no theory here.
std::string MakeClusterTheory(const std::vector<ClusterSphere>& spheres, ClusterTheory& theory);

// The polarizability at the lowest of the orders where it moves by less than 1e-6 (relative, the
// tensor's largest element) from the order below, else at the highest: that order, and the
// relative move from the order below (the residual).
struct ClusterAnswer {
  std::array<std::array<std::complex<double>, 3>, 3> alpha{};
  int order = 0;
  double residual = 0;
};
ClusterAnswer ClusterPolarizability(const ClusterTheory& theory, const std::vector<std::complex<double>>& eps);
