// Where a particle's surface faces: the outward normal of a surface voxel, and the orientation of
// DDSCAT's dielectric frame that puts its first axis along it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "particle/outside.h"
#include "particle/teleso.h"

// The reach of the normal by default, in voxels: enough to average a staircase's steps into the
// facet they approximate (on a sphere of radius 12 voxels the normals lie 1.6 degrees from the
// radius on average, 5 at worst; 3.1 and 10 with a reach of 3), small against the curvature of
// the particles the suite is used on.
constexpr int kNormalRadius = 4;

// The offsets (dx, dy, dz) of a ball of the given radius around a voxel, itself left out. A radius
// of 2 or more: a surface voxel may touch the outside only at a corner, which radius 1 misses.
std::vector<std::array<int, 3>> BallOffsets(int radius);

// The outward unit normal at voxel (x, y, z): the first moment of the empty positions (and those
// off the grid) among the offsets, that is minus the gradient of the occupancy averaged over the
// ball. False when the moments cancel (a voxel alone, a needle), so that no direction is the
// surface's.
bool SurfaceNormal(const TELESO& part, int32_t x, int32_t y, int32_t z,
                   const std::vector<std::array<int, 3>>& ball, double normal[3]);

// Whether a surface voxel has a direction a sheet can lie across: not when it is empty on both
// sides along an axis (a plate or needle one voxel thick, the contact of two touching parts).
bool HasSurfaceDirection(const TELESO& part, int32_t x, int32_t y, int32_t z);

// The angles theta, phi, beta (radians) of DDSCAT's dielectric frame relative to the target frame
// for which the frame's first axis is the unit vector n: DDSCAT turns a dipole's tensor by R with
// R(.,1) = (cos theta, -sin theta cos beta, sin theta sin beta); phi is 0.
struct FrameAngles {
  double theta = 0, phi = 0, beta = 0;
};
FrameAngles FrameAlong(const double n[3]);

// A surface dipole of the sheet with a surface direction: its place among the particle's dipoles,
// its charge level (1..L) and its outward normal, the first axis of its dielectric frame.
struct SheetDipole {
  size_t dipole = 0;
  int level = 0;
  std::array<double, 3> normal{};
};

// The dipoles as the charged shape file of a sheet places them, for the sheet's local-field factor:
// every dipole's voxel (grid coordinates) and base material (1..N), and the sheet's dipoles with a
// surface direction.
struct SheetGeometry {
  std::vector<Voxel> voxels;
  std::vector<int> material;
  std::vector<SheetDipole> surface;
};
