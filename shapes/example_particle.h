// shapes/: the particle makers with their exact geometry, and the writers of their files.
// The example particles of the suite: shapes, surface-charge patterns, and the DDSCAT parameter
// file and refractive-index tables that go with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "particle/teleso.h"

// kMgo: a sphere of magnesium oxide, for the infrared (its surface-phonon resonance);
// kMgoSpheroid: a prolate spheroid of it, 2:1, its long axis along x (DDSCAT's target axis a1).
// kGrain, kMgoGrain: a user's grain from a description file (monomers or a closed mesh), with
// makeexample's silica and sapphire tables or its magnesium oxide one (shapes/grain.h).
enum class ExampleShape { kSphere, kEllipsoid, kCoreMantle, kMgo, kMgoSpheroid, kGrain, kMgoGrain };
enum class ChargePattern { kUniform, kPoles, kPatchy, kConductor };

struct Example {
  bool infrared = false;                // a magnesium oxide sphere with its infrared table
  TELESO part;                          // occupancy and header fields
  std::vector<float> charge;            // surface charge per voxel, electrons
  std::vector<unsigned char> material;  // base material per voxel (1 or 2), 0 when empty
  int materials = 1;                    // number of base materials
};

// A particle filling 90% of a grid of edge res, charged on its surface only: the pattern shares
// out the charge of a conducting sphere of the same volume held at 1 V (1 nm voxels), or
// (kConductor) the particle's own charge as a conductor at 1 V, solved for.
Example MakeExample(ExampleShape shape, int res, ChargePattern pattern, uint32_t seed);

// A refractive-index table (wavelengths 0.30 to 1.00 µm in steps of 0.05) from a three-term
// Sellmeier formula n^2 - 1 = sum B_i l^2 / (l^2 - C_i^2), Im(n) = 0.
struct Sellmeier {
  const char* title;
  double B[3], C[3];
};
extern const Sellmeier kFusedSilica;  // Malitson (1965)
extern const Sellmeier kSapphire;     // ordinary ray, Malitson (1962)
std::string SellmeierTable(const Sellmeier& glass);

// An infrared table (10 to 30 um in steps of 0.1) from a single Lorentz oscillator:
// eps = eps_inf + (eps_0 - eps_inf) nu_TO^2 / (nu_TO^2 - nu^2 - i gamma nu), nu in 1/cm.
struct LorentzOscillator {
  const char* title;
  double eps_inf, eps_0, nu_to, gamma;  // gamma and nu_to in 1/cm
};
extern const LorentzOscillator kMagnesiumOxide;
std::string LorentzTable(const LorentzOscillator& crystal);

// A DDSCAT 7.3 parameter file for a FROM_FILE target made of the given material files.
std::string ExampleDdscatPar(const std::vector<std::string>& material_files, float wavelength,
                             float radius);

// A particle as makeexample's command line names it: "makeexample FOLDER SHAPE EDGE CHARGE [SEED]"
// with SHAPE sphere, ellipsoid, coremantle, mgo or mgospheroid and CHARGE uniform, poles, patchy or
// conductor; or "makeexample FOLDER grain|mgograin DESCRIPTION EDGE uniform|conductor", EDGE the
// dipoles along the grain's longest extent.
struct ExampleRecipe {
  ExampleShape shape = ExampleShape::kSphere;
  ChargePattern pattern = ChargePattern::kUniform;
  int edge = 0;
  uint32_t seed = 1;
  std::string shape_word, pattern_word;
  std::string description;  // a grain's description file
  bool grain() const { return shape == ExampleShape::kGrain || shape == ExampleShape::kMgoGrain; }
};

// Reads the words after the program's name (FOLDER SHAPE EDGE CHARGE [SEED]); false when they
// name no example (an edge outside 4..kMaxRes included).
bool ParseExampleWords(const std::vector<std::string>& words, ExampleRecipe& recipe);

// origin.txt of an example made by the command (its words joined by blanks): the maker, the
// command and the charge model, for the record of a sweep.
std::string ExampleOrigin(const std::string& command, const ExampleRecipe& recipe);

// Writes the whole example into folder: shape.3d, shape.3c, materials.dat, shape.dat,
// ddscat.par, diel/ tables and the parameter files of qsmooth, qmatgen and qpaint.
// Returns false when a file cannot be written.
bool WriteExampleFolder(const std::string& folder, const Example& example);
