// The space outside a voxel particle, flooded from beyond its bounding box (closed cavities are not
// outside), and the surface voxels that face it: where a conductor's charge and a surface sheet can sit.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "particle/teleso.h"

// A voxel position in grid coordinates.
using Voxel = std::array<int32_t, 3>;

// The space outside a particle: every position beyond its occupied voxels' bounding box, and the
// empty voxels reached from there through faces of empty voxels (not closed cavities). The box is
// flooded in blocks of 8^3 voxels: a block without occupied voxels is outside or not as a whole,
// and only the blocks that hold particle voxels are flooded voxel by voxel, so that a sparse
// particle (a few dipoles spread over a grid of edge 1290) needs memory for what it occupies,
// not for its box.
class OuterSpace {
 public:
  explicit OuterSpace(const TELESO& part);
  bool operator()(int32_t x, int32_t y, int32_t z) const;
  // The bytes its flood needs, found without making it.
  static double MemoryNeeded(const TELESO& part);

  static constexpr int kBlock = 8;

 private:
  int64_t BlockOf(int64_t i, int64_t j, int64_t k) const {
    return i / kBlock + bx_ * (j / kBlock + by_ * (k / kBlock));
  }
  Voxel low_{};                       // the box's low corner, one voxel beyond the particle
  int64_t ex_ = 0, ey_ = 0, ez_ = 0;  // the box's edges
  int64_t bx_ = 0, by_ = 0, bz_ = 0;  // its edges in blocks
  // Per block: -1 for a block without particle voxels, else the first of its kBlock^3 entries in
  // fine_. Per empty block whether it is outside; per voxel of the other blocks, likewise.
  std::vector<int64_t> fine_start_;
  std::vector<unsigned char> block_outside_, fine_;
};

// The same space flooded voxel by voxel over the whole box: the reference of OuterSpace's tests.
class ReferenceOuterSpace {
 public:
  explicit ReferenceOuterSpace(const TELESO& part);
  bool operator()(int32_t x, int32_t y, int32_t z) const;

 private:
  Voxel low_{};
  int64_t ex_ = 0, ey_ = 0, ez_ = 0;
  std::vector<unsigned char> outside_;
};

// The occupied voxels that touch the space outside the particle through a face (so that the
// walls of closed cavities take no charge), in linear order.
std::vector<Voxel> ConductorSurface(const TELESO& part);
