#include "qpaint/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
Dipole RotatedDipole(int x, int y, int z, unsigned char level, const RotationMatrix& m, int is,
                     int js, int ks) {
  const int dx = x - is, dy = y - js, dz = z - ks;
  return {Rotated(dx, dy, dz, m.mxx, m.mxy, m.mxz), Rotated(dx, dy, dz, m.myx, m.myy, m.myz),
          Rotated(dx, dy, dz, m.mzx, m.mzy, m.mzz), static_cast<float>(level)};
}

// A depth as an unsigned key in the same order: negative depths below positive ones, both
// zeros alike. Depths are finite.
uint32_t DepthKey(float depth) {
  if (depth == 0.0f) depth = 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &depth, sizeof bits);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}

// Calls visit(x, y, z) for the occupied voxels in voxel order, at most limit of them (the
// header's count sizes the arrays; extra voxels are not stored).
template <typename Visit>
void ForOccupiedVoxels(const TELESO& part, long limit, Visit visit) {
  const int N = part.res;
  long visited = 0;
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        if (!Get(part, x, y, z)) continue;
        if (visited++ >= limit) return;
        visit(x, y, z);
      }
}

}  // namespace

void RotateParticle(const TELESO& part, const RotationMatrix& m, int is, int js, int ks,
                    long capacity, std::vector<Dipole>& dipoles) {
  dipoles.clear();
  ForOccupiedVoxels(part, capacity, [&](int x, int y, int z) {
    dipoles.push_back(RotatedDipole(x, y, z, Getm(part, x, y, z), m, is, js, ks));
  });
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

void DepthKeys(const TELESO& part, const RotationMatrix& m, int is, int js, int ks, long capacity,
               std::vector<uint32_t>& keys) {
  keys.clear();
  ForOccupiedVoxels(part, capacity, [&](int x, int y, int z) {
    keys.push_back(DepthKey(Rotated(x - is, y - js, z - ks, m.mzx, m.mzy, m.mzz)));
  });
}

namespace {

// Sorts entries stably by the low 16 bits of their keys (their high bits being alike).
void SortByLowBits(DepthEntry* entries, size_t n, std::vector<DepthEntry>& scratch) {
  if (n <= 32) {  // insertion, moving an entry only past greater keys
    for (size_t i = 1; i < n; ++i) {
      const DepthEntry e = entries[i];
      size_t j = i;
      for (; j > 0 && entries[j - 1].key > e.key; --j) entries[j] = entries[j - 1];
      entries[j] = e;
    }
    return;
  }
  scratch.resize(std::max(scratch.size(), n));
  for (int shift : {0, 8}) {
    size_t start[257] = {};
    for (size_t i = 0; i < n; ++i) ++start[((entries[i].key >> shift) & 0xFF) + 1];
    if (*std::max_element(start + 1, start + 257) == n) continue;  // a byte all share
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (size_t i = 0; i < n; ++i) scratch[start[(entries[i].key >> shift) & 0xFF]++] = entries[i];
    std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n), entries);
  }
}

}  // namespace

void EntriesInDepthOrder(const TELESO& part, const std::vector<uint32_t>& keys,
                         std::vector<DepthEntry>& entries) {
  // The entries go straight to the place of their key's high 16 bits (counted first), in voxel
  // order; then each such bucket, a thin slice of depth, is sorted by the low bits in cache.
  std::vector<size_t> start((1 << 16) + 1, 0);
  for (const uint32_t key : keys) ++start[(key >> 16) + 1];
  for (size_t b = 0; b < (1 << 16); ++b) start[b + 1] += start[b];
  entries.resize(keys.size());
  std::vector<size_t> next(start.begin(), start.end() - 1);
  size_t i = 0;
  ForOccupiedVoxels(part, static_cast<long>(keys.size()), [&](int x, int y, int z) {
    const uint32_t key = keys[i++];
    entries[next[key >> 16]++] = {key, static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                  static_cast<uint16_t>(z), Getm(part, x, y, z)};
  });
  std::vector<DepthEntry> scratch;
  for (size_t b = 0; b < (1 << 16); ++b)
    if (start[b + 1] - start[b] > 1) SortByLowBits(&entries[start[b]], start[b + 1] - start[b], scratch);
}

Dipole EntryDipole(const DepthEntry& entry, const RotationMatrix& m, int is, int js, int ks) {
  return RotatedDipole(entry.x, entry.y, entry.z, entry.level, m, is, js, ks);
}
