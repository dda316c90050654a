// A particle's theory: the exact efficiencies of the suite's shapes with their surplus carriers
// (Mie theory for spheres, the quasi-static limit for ellipsoids), and what the theory is.
#pragma once

#include <array>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "carriers/carriers.h"
#include "theory/cluster.h"

// A sphere (of one material), a coated sphere (core of material 1 inside a mantle of material 2,
// core over outer radius core), an ellipsoid of semi-axes along x, y, z (their ratios), or a
// cluster of spheres (scaled to the effective radius of its volume).
struct TheoryShape {
  enum class Kind { kSphere, kCoated, kEllipsoid, kCluster };
  Kind kind = Kind::kSphere;
  std::array<double, 3> axes = {1, 1, 1};
  double core = 0;
  std::shared_ptr<const ClusterTheory> cluster;  // a cluster of spheres, in its description's unit
};

// The light's polarization along a particle axis, or the average over random orientations.
enum class Polarization { kX, kY, kZ, kRandom };
// "x", "y", "z", "random"; false for another word.
bool ParsePolarization(const std::string& word, Polarization& polarization);
const char* PolarizationName(Polarization polarization);

// One point of a spectrum. The carriers: their number (the charge's magnitude over e), where they
// sit, and their added permittivity per carrier density (m^3; linear in the density).
struct TheoryPoint {
  TheoryShape shape;
  double aeff_um = 0, wavelength_um = 0;
  std::vector<std::complex<double>> eps;  // per base material, a positive imaginary part absorbing
  double carriers = 0;
  CarrierPlace place = CarrierPlace::kLayer;
  std::complex<double> per_density = 0;
  Polarization polarization = Polarization::kRandom;
};

struct TheoryResult {
  double q_ext = 0, q_abs = 0, q_sca = 0;  // over pi aeff^2
  std::string method;    // mie, mie-sheet, ..., small-ellipsoid-layer-first-order
  std::string validity;  // exact, or the small-particle limit's measures
};

TheoryResult Theory(const TheoryPoint& point);

// The charge in elementary charges of a conductor of the shape at potential U (V) and effective
// radius aeff (um), with the constants' eps0 and e: 4 pi eps0 U C / e, C its capacitance radius.
double ConductorCharge(const TheoryShape& shape, double aeff_um, double potential, const PhysicalConstants& constants);

// The semi-axes (um) of the shape at effective radius aeff: their product aeff^3.
std::array<double, 3> SemiAxes(const TheoryShape& shape, double aeff_um);
