// The values qmatgen's stages hand to one another, each set once by one stage.
#pragma once

#include <string>
#include <vector>

#include "particle/teleso.h"

// The most material files a ddscat.par may list.
constexpr int kMaxMaterialFiles = 256;

struct RunState {
  TELESO part;                           // occupancy and charge level of every voxel
  int levels = 0;                        // L: the largest level in shape.3m
  float rekv = 0.0f;                     // equivalent-sphere radius in micrometres (1 nm voxels)
  int materials = 0;                     // N: base materials, from materials.dat
  int matfiles = 0;                      // M: material files listed in ddscat.par
  std::vector<std::string> matfilename;  // the base material files, in ddscat.par's order
  float wavelenght = 0.0f;               // micrometres, from the wavelengths line
  float reff = 0.0f;                     // micrometres, from the radii line
  float voltage = 0.0f, temperature = 0.0f, coeff = 0.0f;  // qmatgen.par
  float chargemax = 0.0f;                // electrons per voxel, from charge.dat
};
