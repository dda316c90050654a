// Random grain families, each realization made from its parameters and a seed and written as a
// description (shapes/grain.h) a user keeps and shares: Gaussian random spheres (Muinonen et al.,
// JQSRT 55, 577, 1996) as closed meshes, ballistic aggregates of equal monomers (BA; Shen, Draine &
// Johnson, ApJ 689, 260, 2008) as files of monomers. The numbers come from the suite's own generator
// (SplitMix64, with Box-Muller normals), so a seed makes the same grain wherever the C library's
// sqrt, log, exp, sin and cos round alike (glibc on x86-64).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The unit icosahedron subdivided n times, each new vertex pushed onto the unit sphere: 20 x 4^n
// faces, outward.
void UnitIcosphere(int subdivisions, std::vector<std::array<double, 3>>& vertices, std::vector<std::array<int, 3>>& faces);

// The suite's own random numbers: SplitMix64 (Steele, Lea & Flood 2014), its doubles in [0, 1) from
// the top 53 bits.
class GrainRandom {
 public:
  explicit GrainRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  double Uniform();  // [0, 1)
  double Normal();   // mean 0, variance 1

 private:
  uint64_t state_;
  bool spare_ready_ = false;
  double spare_ = 0;
};

// A Gaussian random sphere: the radius r = a exp(s - beta^2 / 2) over directions, s a Gaussian
// random field of variance beta^2 = ln(1 + sigma^2) (sigma the relative standard deviation of the
// radius) whose covariance is sum_l c_l P_l(cos gamma), c_l proportional to l^-nu for l in
// lmin..lmax, normalized to 1.
struct GaussianSphere {
  double radius = 1;  // a, the mean radius scale
  double sigma = 0.2;
  double nu = 3;
  int lmin = 2, lmax = 10;
  uint64_t seed = 1;
  int subdivisions = 4;  // the icosahedron's, for the mesh: 20 x 4^n faces
};

// The realization as Wavefront OBJ (every vertex on the random surface above the icosphere's
// direction, faces outward); empty, or what is wrong with the parameters.
std::string GaussianSphereObj(const GaussianSphere& g, std::string& obj);

// makeexample's smooth shapes as meshes: the icosphere (UnitIcosphere) stretched to an ellipsoid of
// the given semi-axes, and with a core of the given share of each semi-axis (material 1) inside
// its mantle (material 2) when core is above 0. As Wavefront OBJ; empty, or what is wrong.
struct ShapeMesh {
  std::array<double, 3> semi_axes = {1, 1, 1};
  double core = 0;
  int subdivisions = 4;
};
std::string ShapeObj(const ShapeMesh& shape, std::string& obj);

// A ballistic aggregate of n equal monomers: each arrives along a random straight line (a random
// direction and an offset uniform over the disc that the aggregate's bounding sphere presents) and
// sticks where it first touches a monomer already there.
struct BallisticAggregate {
  int monomers = 16;
  double radius = 1;
  uint64_t seed = 1;
  int migrations = 0;  // 0: BA; 1: BAM1, each arrival moved on to touch a second; 2: BAM2, and a third
};

// The realization as a file of monomers ("x y z radius"), its porosity after Shen et al. (1 minus
// the monomers' volume over that of the sphere of the characteristic radius sqrt(5/3) R_g) and R_g
// in the comment lines; empty, or what is wrong.
std::string BallisticAggregateText(const BallisticAggregate& a, std::string& text);
