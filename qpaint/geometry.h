// qpaint's geometry: the rotation matrix, the rotated dipoles and their depth order.
#pragma once

#include <vector>

#include "particle/teleso.h"
#include "qpaint/params.h"

struct RotationMatrix {
  float mxx, mxy, mxz, myx, myy, myz, mzx, mzy, mzz;
};

// One rotated dipole: position relative to the centre, and its charge level.
struct Dipole {
  float x, y, z, level;
};

// The matrix A(psi) B(theta) A(phi) from single-precision sines and cosines of the angles.
RotationMatrix BuildMatrix(float theta, float fi, float psi);

// Rotates the occupied voxels about (is, js, ks) in voxel order into dipoles, storing at most
// capacity of them.
void RotateParticle(const TELESO& part, const RotationMatrix& m, int is, int js, int ks,
                    long capacity, std::vector<Dipole>& dipoles);

// -1, 0 or 1 as the first dipole's depth is below, equal to or above the second's.
int Compare(const Dipole& first, const Dipole& second);

// Orders the dipoles from the farthest (smallest z) to the nearest.
void SortByDepth(std::vector<Dipole>& dipoles);
