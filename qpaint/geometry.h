// qpaint's geometry: the rotation matrix, the rotated dipoles and their depth order.
#pragma once

#include <cstdint>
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

// A dipole in the depth order: its depth as a key that orders as the depths compare, its voxel
// and its level.
struct DepthEntry {
  uint32_t key;
  uint16_t x, y, z;
  uint8_t level;
};

// The keys of the depths RotateParticle gives the dipoles of the occupied voxels, in voxel order
// (at most capacity of them).
void DepthKeys(const TELESO& part, const RotationMatrix& m, int is, int js, int ks, long capacity,
               std::vector<uint32_t>& keys);

// The entries of those voxels, with their keys, in the order SortByDepth gives their dipoles
// (ties in voxel order): a stable sort of 16 bytes per dipole, placed once, in less memory and
// time than sorting the dipoles.
void EntriesInDepthOrder(const TELESO& part, const std::vector<uint32_t>& keys,
                         std::vector<DepthEntry>& entries);

// The rotated dipole of an entry, as RotateParticle makes it.
Dipole EntryDipole(const DepthEntry& entry, const RotationMatrix& m, int is, int js, int ks);
