#include "qpaint/geometry.h"

#include <algorithm>
#include <cmath>

RotationMatrix BuildMatrix(float theta, float fi, float psi) {
  const float ct = std::cos(theta), st = std::sin(theta);
  const float cf = std::cos(fi), sf = std::sin(fi);
  const float cp = std::cos(psi), sp = std::sin(psi);
  RotationMatrix m;
  m.mxx = cp * cf - sp * ct * sf;
  m.mxy = cp * sf + sp * ct * cf;
  m.mxz = -sp * st;
  m.myx = -sp * cf - cp * ct * sf;
  m.myy = -sp * sf + cp * ct * cf;
  m.myz = -cp * st;
  m.mzx = -st * sf;
  m.mzy = st * cf;
  m.mzz = ct;
  return m;
}

namespace {
// A rotated coordinate: summed in double, stored as float.
float Rotated(int dx, int dy, int dz, float a, float b, float c) {
  return static_cast<float>(static_cast<double>(dx) * a + static_cast<double>(dy) * b +
                            static_cast<double>(dz) * c);
}
}  // namespace

void RotateParticle(const TELESO& part, const RotationMatrix& m, int is, int js, int ks,
                    long capacity, std::vector<Dipole>& dipoles) {
  dipoles.clear();
  const int N = part.res;
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        if (!Get(part, x, y, z)) continue;
        // The header's count sizes the array; extra voxels are not stored.
        if (static_cast<long>(dipoles.size()) >= capacity) return;
        const int dx = x - is, dy = y - js, dz = z - ks;
        dipoles.push_back({Rotated(dx, dy, dz, m.mxx, m.mxy, m.mxz),
                           Rotated(dx, dy, dz, m.myx, m.myy, m.myz),
                           Rotated(dx, dy, dz, m.mzx, m.mzy, m.mzz),
                           static_cast<float>(Getm(part, x, y, z))});
      }
}

int Compare(const Dipole& first, const Dipole& second) {
  if (first.z < second.z) return -1;
  if (first.z == second.z) return 0;
  return 1;
}

void SortByDepth(std::vector<Dipole>& dipoles) {
  // Stable, so that a picture does not depend on the library's sort.
  std::stable_sort(dipoles.begin(), dipoles.end(),
                   [](const Dipole& a, const Dipole& b) { return Compare(a, b) < 0; });
}
