// The sheet's local-field factor G: per surface dipole the ratio h of the tangential field it sees to
// the tangential field of the interior around it, from quasi-static solves of the neutral particle
// for unit fields along x, y and z; G per base material and level the mean of h; the tables' change
// of permittivity then divided by G.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "carriers/carriers.h"
#include "localfield/static_field.h"
#include "qmatgen/surface.h"
#include "theory/material.h"

// A dipole counts as interior from this many layers below the outside (the surface layer is the
// first), and a sheet dipole's interior is the interior dipoles within this reach (voxels).
constexpr int kInteriorDepth = 3;
constexpr double kInteriorReach = 4;
// The quasi-static solves' relative residual, and their guard.
constexpr double kFieldTolerance = 1e-6;
constexpr int kFieldIterations = 3000;
// A new solve where a base permittivity has moved by more than this share since the last one.
constexpr double kFactorStep = 0.01;

// The permittivity a base material's G is solved at: the real part of its own, held within
// kFactorLowest..kFactorHighest. G is a property of the staircase, not a resonance: measured on
// voxel spheres of radius 8-24 (bench/local_field_factor), the quasi-static solve takes 5-50
// iterations and G is smooth there, while below (eps < 0.2, and every eps < 0: the staircase's own
// surface modes) and above (eps > 12: the lattice's) the solve slows 10- to 100-fold and G leaps
// (30 to 800 at eps -0.5 and -4). So G is real and positive, one value across a polar crystal's
// band (its value at kFactorLowest), and the sheet's Drude change is never turned into gain.
constexpr double kFactorLowest = 0.5;
constexpr double kFactorHighest = 10;
std::complex<double> FactorPermittivity(std::complex<double> eps);

// For every sheet dipole (in the geometry's order) its interior dipoles within reach: those of
// dipole s are dipoles[start[s] .. start[s + 1]); none: it is left out of G.
struct InteriorReach {
  std::vector<size_t> start;
  std::vector<uint32_t> dipoles;
};
InteriorReach FindInterior(const SheetGeometry& geometry);

// h of every sheet dipole at base permittivities eps (eps[m - 1] of base material m; a positive
// imaginary part absorbing), 0 where it has no interior; the solves' largest iterations and residual.
std::vector<std::complex<double>> FieldRatios(const SheetGeometry& geometry, const InteriorReach& reach,
                                              const std::vector<std::complex<double>>& eps, StaticDipoles& solver,
                                              StaticSolve& worst);

// G per base material (from 0) and level (0..levels): the mean of h over the sheet dipoles of the
// level that have an interior; where a level has none, the mean over the material's weighted by
// the levels' weights (their carriers per dipole); where the material has none, 1, and the material
// in uncorrected when it has sheet dipoles (none of them with an interior).
std::vector<std::vector<std::complex<double>>> LevelFactors(const SheetGeometry& geometry, const InteriorReach& reach,
                                                            const std::vector<std::complex<double>>& h, int materials,
                                                            int levels, const std::vector<double>& weights,
                                                            std::vector<int>& uncorrected);

// What the factors' computation did.
struct FactorReport {
  std::vector<double> nodes;  // the wavelengths (um) solved at
  std::vector<std::vector<std::vector<std::complex<double>>>> g;  // per node, material, level
  std::vector<StaticSolve> solves;                                // per node, the worst of the three
  size_t solved = 0;                // the nodes solved (the others repeat their predecessor's held permittivities)
  long sheet = 0, left_out = 0;     // sheet dipoles with a direction, and those without an interior
  std::vector<int> uncorrected;     // base materials whose sheet has no dipole with an interior
};

// The tables' factors: factors[m][slot] for base material m (from 0) and slot 0 (uncharged: none)
// and 1..levels, with a node at the first and last of the wavelengths and wherever a base
// material's FactorPermittivity (of DDSCAT's interpolation of tables[m]) has moved by more than
// kFactorStep since the last node. Empty, or what stopped it (memory).
std::string SheetFactors(const SheetGeometry& geometry, const std::vector<IndexTable>& tables, int levels,
                         const std::vector<double>& weights, const std::vector<float>& wavelengths,
                         std::vector<std::vector<FieldFactors>>& factors, FactorReport& report);
