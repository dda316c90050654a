#include "qsmooth/smoothing.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A radius from a float parameter: truncated toward zero, bounded so that no value of the
// parameter file can make the conversion undefined or the scan endless.
int TruncRadius(float value) {
  constexpr float kLimit = 65536.0f;
  if (std::isnan(value)) return 0;
  if (value > kLimit) return static_cast<int>(kLimit);
  if (value < -kLimit) return -static_cast<int>(kLimit);
  return static_cast<int>(value);
}

}  // namespace

PassSpec SurfacePassSpec(const SmoothParams& params) {
  return {"Smoothing the surface charge...", TruncRadius(params.S), true,
          params.S < 0.001, params.M, 1.0f / params.S};
}

PassSpec VolumePassSpec(const SmoothParams& params) {
  return {"Spreading the surface charge into the volume...", TruncRadius(params.V) + 1, false,
          params.V == 0.0f, params.M, 1.0f / params.S};
}

namespace {

bool IsMember(const PassSpec& spec, const TELESO& part, int x, int y, int z) {
  return spec.surface ? IsSurface(part, x, y, z) != 0 : Get(part, x, y, z) != 0;
}

}  // namespace

void ReferencePass(const PassSpec& spec, const TELESO& part, const float* A, float* B,
                   std::FILE* console) {
  const int N = part.res, R = spec.R;
  const long long span = static_cast<long long>(N) - 2LL * R;
  for (long long x = R; x <= static_cast<long long>(N) - R - 1; ++x) {
    if (console) std::fprintf(console, "%lld%%   \r", (x - R) * 100 / span);
    for (long long y = R; y <= static_cast<long long>(N) - R - 1; ++y) {
      for (long long z = R; z <= static_cast<long long>(N) - R - 1; ++z) {
        // Sources outside the grid (only for R < 0) count as empty.
        if (!Get(part, static_cast<int>(x), static_cast<int>(y), static_cast<int>(z))) continue;
        const int px = static_cast<int>(x), py = static_cast<int>(y), pz = static_cast<int>(z);
        const int64_t p = Index(part, px, py, pz);
        const float v = A[p];
        if (spec.plain_copy) {
          B[p] = v;
          continue;
        }
        int count = 0;
        for (int dx = -R; dx <= R; ++dx)
          for (int dy = -R; dy <= R; ++dy)
            for (int dz = -R; dz <= R; ++dz)
              if (dx * dx + dy * dy + dz * dz <= R * R &&
                  IsMember(spec, part, px + dx, py + dy, pz + dz))
                ++count;
        if (count <= 1) {
          B[p] = v;  // replaces whatever earlier sources added here
          continue;
        }
        const float share = spec.M == 1 ? v / count : v / (count - 1);
        for (int dx = -R; dx <= R; ++dx)
          for (int dy = -R; dy <= R; ++dy)
            for (int dz = -R; dz <= R; ++dz) {
              if (dx * dx + dy * dy + dz * dz > R * R ||
                  !IsMember(spec, part, px + dx, py + dy, pz + dz))
                continue;
              float& b = B[Index(part, px + dx, py + dy, pz + dz)];
              // Each sum in double from single-precision operands, stored as float.
              if (spec.M == 1)
                b = static_cast<float>(static_cast<double>(b) + static_cast<double>(share));
              else if (dx == 0 && dy == 0 && dz == 0)
                b = static_cast<float>(static_cast<double>(b) +
                                       static_cast<double>(v) * static_cast<double>(spec.w));
              else
                b = static_cast<float>(static_cast<double>(b) +
                                       (1.0 - static_cast<double>(spec.w)) *
                                           static_cast<double>(share));
            }
      }
    }
  }
}

void SmoothCharge(const SmoothParams& params, TELESO& part, TELESO& smoothed, PassFunction pass,
                  std::FILE* console) {
  const int64_t n = VoxelCount(part.res);
  float* A = part.charge.get();
  float* B = smoothed.charge.get();
  const PassSpec passes[2] = {SurfacePassSpec(params), VolumePassSpec(params)};
  for (int i = 0; i < 2; ++i) {
    if (console) std::fprintf(console, "%s\n", passes[i].title);
    pass(passes[i], part, A, B, console);
    if (i == 0) {
      // The surface-smoothed charge becomes the source of the volume pass.
      if (n > 0) {
        std::memcpy(A, B, static_cast<size_t>(n) * sizeof(float));
        std::memset(B, 0, static_cast<size_t>(n) * sizeof(float));
      }
    }
    if (console) std::fputs("O.K.  \n", console);
  }
}

namespace {

// In-place erosion of a byte grid along one axis: a voxel stays 1 only when both of its
// neighbours on that axis are 1; outside the grid counts as 0. Visits memory in order.
void ErodeAxis(std::vector<uint8_t>& a, int N, int axis) {
  const size_t n = static_cast<size_t>(N);
  if (axis == 0) {
    for (size_t line = 0; line < n * n; ++line) {
      uint8_t* row = &a[line * n];
      uint8_t prev = 0;
      for (size_t i = 0; i < n; ++i) {
        uint8_t cur = row[i], next = i + 1 < n ? row[i + 1] : 0;
        row[i] = prev & cur & next;
        prev = cur;
      }
    }
    return;
  }
  // Along y (stride N) or z (stride N^2): carry the previous row or plane whole.
  const size_t stride = axis == 1 ? n : n * n, outer = axis == 1 ? n : 1;
  const size_t block = stride * n;  // one plane (y) or the whole grid (z)
  std::vector<uint8_t> prev(stride);
  for (size_t o = 0; o < outer; ++o) {
    uint8_t* base = a.data() + o * block;
    std::fill(prev.begin(), prev.end(), 0);
    for (size_t i = 0; i < n; ++i) {
      uint8_t* cur = base + i * stride;
      const uint8_t* next = i + 1 < n ? cur + stride : nullptr;
      for (size_t k = 0; k < stride; ++k) {
        uint8_t c = cur[k];
        cur[k] = prev[k] & c & (next ? next[k] : 0);
        prev[k] = c;
      }
    }
  }
}

// One byte per voxel: 1 for a member of the pass (occupied, and for the surface pass a surface
// voxel), computed once instead of once per visit.
std::vector<uint8_t> MemberMask(const TELESO& part, bool surface) {
  const int N = part.res;
  const size_t n = static_cast<size_t>(VoxelCount(N));
  std::vector<uint8_t> occupied(n);
  for (size_t i = 0; i < n; ++i) occupied[i] = (part.field[i >> 3] >> (i & 7)) & 1;
  if (!surface) return occupied;
  // An interior voxel has all 27 positions of its 3x3x3 block occupied inside the grid.
  std::vector<uint8_t> interior(occupied);
  for (int axis = 0; axis < 3; ++axis) ErodeAxis(interior, N, axis);
  for (size_t i = 0; i < n; ++i) occupied[i] &= static_cast<uint8_t>(!interior[i]);
  return occupied;
}

struct Span {
  int dx, dy, h;  // the sphere holds dz = -h..h in the column (dx, dy)
};

std::vector<Span> SphereSpans(int R) {
  std::vector<Span> spans;
  for (int dx = -R; dx <= R; ++dx)
    for (int dy = -R; dy <= R; ++dy) {
      int rest = R * R - dx * dx - dy * dy;
      if (rest < 0) continue;
      int h = 0;
      while ((h + 1) * (h + 1) <= rest) ++h;
      spans.push_back({dx, dy, h});
    }
  return spans;
}

}  // namespace

void FastPass(const PassSpec& spec, const TELESO& part, const float* A, float* B,
              std::FILE* console) {
  const int N = part.res, R = spec.R;
  // Copies and empty spheres cost one visit per voxel already.
  if (spec.plain_copy || R < 0 || N - R <= R) {
    ReferencePass(spec, part, A, B, console);
    return;
  }
  const std::vector<uint8_t> member = MemberMask(part, spec.surface);
  const std::vector<Span> spans = SphereSpans(R);
  const int64_t NN = static_cast<int64_t>(N) * N;

  // Column prefix counts of members for the planes x-R..x+R, kept in a ring: counts[y][z] is the
  // number of members (x, y, 0..z-1). The sphere of a source never leaves the grid, since every
  // source lies at least R from each face.
  const int ring = 2 * R + 1;
  const size_t plane_size = static_cast<size_t>(N) * (N + 1);
  std::vector<uint16_t> prefix(static_cast<size_t>(ring) * plane_size);
  auto plane = [&](int x) { return prefix.data() + static_cast<size_t>(x % ring) * plane_size; };
  auto fill_plane = [&](int x) {
    uint16_t* p = plane(x);
    for (int y = 0; y < N; ++y) {
      uint16_t* column = p + static_cast<size_t>(y) * (N + 1);
      column[0] = 0;
      for (int z = 0; z < N; ++z) column[z + 1] = column[z] + member[x + N * (y + NN / N * z)];
    }
  };
  for (int x = 0; x < 2 * R && x < N; ++x) fill_plane(x);

  const bool w_finite = std::isfinite(spec.w);
  bool negative_zero_in_B = false;
  const double w = spec.w, rest = 1.0 - static_cast<double>(spec.w);

  for (int x = R; x <= N - R - 1; ++x) {
    if (console) std::fprintf(console, "%d%%   \r", (x - R) * 100 / (N - 2 * R));
    fill_plane(x + R);
    for (int y = R; y <= N - R - 1; ++y) {
      for (int z = R; z <= N - R - 1; ++z) {
        const int64_t p = x + static_cast<int64_t>(N) * (y + static_cast<int64_t>(N) * z);
        if (!((part.field[p >> 3] >> (p & 7)) & 1)) continue;
        const float v = A[p];
        // A zero source adds only zeros, which change nothing unless B holds a negative zero
        // or the weights are infinite; and its count <= 1 assignment changes nothing when B[p]
        // already has v's bits.
        if (v == 0.0f && w_finite && !negative_zero_in_B &&
            std::memcmp(&B[p], &v, sizeof v) == 0)
          continue;
        int count = 0;
        for (const Span& s : spans) {
          const uint16_t* column = plane(x + s.dx) + static_cast<size_t>(y + s.dy) * (N + 1);
          count += column[z + s.h + 1] - column[z - s.h];
        }
        if (count <= 1) {
          B[p] = v;
          if (v == 0.0f && std::signbit(v)) negative_zero_in_B = true;
          continue;
        }
        const float share = spec.M == 1 ? v / count : v / (count - 1);
        const double add_other = spec.M == 1 ? static_cast<double>(share)
                                             : rest * static_cast<double>(share);
        const double add_centre = spec.M == 1 ? static_cast<double>(share)
                                              : static_cast<double>(v) * w;
        for (const Span& s : spans) {
          const int64_t column = p + s.dx + static_cast<int64_t>(N) * s.dy;
          for (int dz = -s.h; dz <= s.h; ++dz) {
            const int64_t n = column + NN * dz;
            if (!member[n]) continue;
            const bool centre = s.dx == 0 && s.dy == 0 && dz == 0;
            B[n] = static_cast<float>(static_cast<double>(B[n]) +
                                      (centre ? add_centre : add_other));
          }
        }
      }
    }
  }
}
