/*
 * Finds which way a particle's surface faces from the empty positions around a voxel, and
 * expresses that direction as the angles of DDSCAT's frame. SurfaceNormal sums over the offsets
 * listed by BallOffsets; FrameAlong needs the unit vector it leaves on returning true.
 */
#include "qmatgen/surface.h"

#include <cmath>

std::vector<std::array<int, 3>> BallOffsets(int radius) {
  std::vector<std::array<int, 3>> ball;
  const int r2 = radius * radius;
  for (int dz = -radius; dz <= radius; ++dz)
    for (int dy = -radius; dy <= radius; ++dy)
      for (int dx = -radius; dx <= radius; ++dx) {
        const int d2 = dx * dx + dy * dy + dz * dz;
        if (d2 > 0 && d2 <= r2) ball.push_back({dx, dy, dz});
      }
  return ball;
}

bool SurfaceNormal(const TELESO& part, int32_t x, int32_t y, int32_t z,
                   const std::vector<std::array<int, 3>>& ball, double normal[3]) {
  // Integer sums: the result does not depend on the order of the offsets.
  long long sum[3] = {0, 0, 0};
  for (const auto& d : ball) {
    if (Get(part, x + d[0], y + d[1], z + d[2])) continue;
    for (int a = 0; a < 3; ++a) sum[a] += d[a];
  }
  const double length = std::sqrt(static_cast<double>(sum[0]) * static_cast<double>(sum[0]) +
                                   static_cast<double>(sum[1]) * static_cast<double>(sum[1]) +
                                   static_cast<double>(sum[2]) * static_cast<double>(sum[2]));
  // The sums are integers, so moments that cancel give exactly 0; normal is then left unwritten.
  if (!(length > 0)) return false;
  for (int a = 0; a < 3; ++a) normal[a] = static_cast<double>(sum[a]) / length;
  return true;
}

bool HasSurfaceDirection(const TELESO& part, int32_t x, int32_t y, int32_t z) {
  return !((!Get(part, x - 1, y, z) && !Get(part, x + 1, y, z)) || (!Get(part, x, y - 1, z) && !Get(part, x, y + 1, z)) ||
           (!Get(part, x, y, z - 1) && !Get(part, x, y, z + 1)));
}

// For n = (0, 1, 0), theta is pi/2 and beta is atan2(0, -1) = pi, so -sin theta cos beta gives
// back 1.
FrameAngles FrameAlong(const double n[3]) {
  FrameAngles angles;
  // Rounding can carry n[0] just past 1, where acos would return NaN.
  angles.theta = std::acos(std::fmax(-1.0, std::fmin(1.0, n[0])));
  // Along x (sin theta 0) beta is free: 0 leaves DDSCAT's frame unturned about the axis.
  angles.beta = n[1] == 0 && n[2] == 0 ? 0.0 : std::atan2(n[2], -n[1]);
  return angles;
}
