#include "qmatgen/surface.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shapes/example_files.h"

namespace {

constexpr double kPi = 3.141592653589793;

double AngleDegrees(const double a[3], const double b[3]) {
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
  return std::acos(std::fmax(-1.0, std::fmin(1.0, dot / (la * lb)))) * 180 / kPi;
}

// DDSCAT's first column of the rotation from the dielectric frame to the target frame
// (alphadiag.f90): R(1,1) = cos theta, R(2,1) = -sin theta cos beta, R(3,1) = sin theta sin beta.
void DdscatFirstAxis(const FrameAngles& a, double axis[3]) {
  axis[0] = std::cos(a.theta);
  axis[1] = -std::sin(a.theta) * std::cos(a.beta);
  axis[2] = std::sin(a.theta) * std::sin(a.beta);
}

}  // namespace

TEST(SurfaceNormal, OnASphereTheNormalsAreRadialAndBarelyDependOnTheirReach) {
  // A voxel sphere of radius 12.3 about a point off the grid's voxel centres. Measured (mean and
  // worst angle to the radius): reach 2: 8.0 and 28 degrees, 3: 3.1 and 10, 4: 1.6 and 5.2,
  // 5: 1.1 and 4.5.
  const double c[3] = {15.2, 14.7, 15.4}, radius = 12.3;
  const TELESO sphere = MakeParticle(32, [&](int x, int y, int z) {
    return (x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2]) <= radius * radius;
  });
  double mean[6] = {}, worst[6] = {}, between = 0;  // by reach 3..5
  long surface = 0;
  for (int z = 0; z < 32; ++z)
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        if (!IsSurface(sphere, x, y, z)) continue;
        ++surface;
        const double radial[3] = {x - c[0], y - c[1], z - c[2]};
        double normal[6][3];
        for (int reach = 3; reach <= 5; ++reach) {
          ASSERT_TRUE(SurfaceNormal(sphere, x, y, z, BallOffsets(reach), normal[reach]));
          const double angle = AngleDegrees(normal[reach], radial);
          mean[reach] += angle;
          worst[reach] = std::fmax(worst[reach], angle);
        }
        between += AngleDegrees(normal[3], normal[5]);
      }
  ASSERT_GT(surface, 1000);
  for (int reach = 3; reach <= 5; ++reach) {
    EXPECT_LT(mean[reach] / surface, 3.5) << "reach " << reach;
    EXPECT_LT(worst[reach], 12.0) << "reach " << reach;
  }
  EXPECT_LT(mean[kNormalRadius] / surface, 2.0);
  EXPECT_LT(worst[kNormalRadius], 6.0);
  EXPECT_LT(between / surface, 3.5);
}

TEST(SurfaceNormal, ALoneVoxelHasNoSurfaceDirection) {
  const TELESO lone = MakeParticle(5, [](int x, int y, int z) { return x == 2 && y == 2 && z == 2; });
  double normal[3];
  EXPECT_FALSE(SurfaceNormal(lone, 2, 2, 2, BallOffsets(3), normal));
  // A slab's face has one: straight out of it.
  const TELESO slab = MakeParticle(9, [](int, int, int z) { return z <= 4; });
  ASSERT_TRUE(SurfaceNormal(slab, 4, 4, 4, BallOffsets(3), normal));
  EXPECT_DOUBLE_EQ(normal[2], 1.0);
}

TEST(FrameAlong, DdscatsFrameTurnsItsFirstAxisOntoTheNormal) {
  // Directions all over the sphere, the axes and their negatives among them.
  for (int i = 0; i <= 12; ++i)
    for (int j = 0; j < 24; ++j) {
      const double polar = kPi * i / 12, azimuth = 2 * kPi * j / 24;
      const double n[3] = {std::cos(polar), std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth)};
      double axis[3];
      DdscatFirstAxis(FrameAlong(n), axis);
      for (int a = 0; a < 3; ++a) EXPECT_NEAR(axis[a], n[a], 1e-12) << i << " " << j;
      EXPECT_EQ(FrameAlong(n).phi, 0.0);
    }
}
