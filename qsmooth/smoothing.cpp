#include "qsmooth/smoothing.h"

#include <cmath>
#include <algorithm>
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

PassPlan SurfacePassPlan(const SmoothParams& params) {
  return {"Smoothing the surface charge...", TruncRadius(params.S), true,
          params.S < 0.001, params.M, 1.0f / params.S};
}

PassPlan VolumePassPlan(const SmoothParams& params) {
  return {"Spreading the surface charge into the volume...", TruncRadius(params.V) + 1, false,
          params.V == 0.0f, params.M, 1.0f / params.S};
}

namespace {

bool IsMember(const PassPlan& plan, const TELESO& part, int x, int y, int z) {
  return plan.surface ? IsSurface(part, x, y, z) != 0 : Get(part, x, y, z) != 0;
}

}  // namespace

void ReferencePass(const PassPlan& plan, const TELESO& part, const float* A, float* B,
                   std::FILE* console) {
  const int N = part.res, R = plan.R;
  const long long R2 = static_cast<long long>(R) * R;
  // Every occupied voxel of the grid is a source: a sphere reaching past a face simply has
  // fewer members, so charge near the faces is kept.
  for (int px = 0; px < N; ++px) {
    if (console) std::fprintf(console, "%d%%   \r", px * 100 / N);
    // Offsets that leave the grid are never members; the loops skip them in the same order.
    const int dx_lo = std::max(-R, -px), dx_hi = std::min(R, N - 1 - px);
    for (int py = 0; py < N; ++py) {
      const int dy_lo = std::max(-R, -py), dy_hi = std::min(R, N - 1 - py);
      for (int pz = 0; pz < N; ++pz) {
        if (!Get(part, px, py, pz)) continue;
        const int dz_lo = std::max(-R, -pz), dz_hi = std::min(R, N - 1 - pz);
        const int64_t p = Index(part, px, py, pz);
        const float v = A[p];
        if (plan.plain_copy) {
          B[p] = v;
          continue;
        }
        auto in_sphere = [R2](long long dx, long long dy, long long dz) {
          return dx * dx + dy * dy + dz * dz <= R2;
        };
        int count = 0;
        for (int dx = dx_lo; dx <= dx_hi; ++dx)
          for (int dy = dy_lo; dy <= dy_hi; ++dy)
            for (int dz = dz_lo; dz <= dz_hi; ++dz)
              if (in_sphere(dx, dy, dz) && IsMember(plan, part, px + dx, py + dy, pz + dz))
                ++count;
        if (count <= 1) {
          B[p] = v;  // replaces whatever earlier sources added here
          continue;
        }
        const float share = plan.M == 1 ? v / count : v / (count - 1);
        for (int dx = dx_lo; dx <= dx_hi; ++dx)
          for (int dy = dy_lo; dy <= dy_hi; ++dy)
            for (int dz = dz_lo; dz <= dz_hi; ++dz) {
              if (!in_sphere(dx, dy, dz) || !IsMember(plan, part, px + dx, py + dy, pz + dz))
                continue;
              float& b = B[Index(part, px + dx, py + dy, pz + dz)];
              // Each sum in double from single-precision operands, stored as float.
              if (plan.M == 1)
                b = static_cast<float>(static_cast<double>(b) + static_cast<double>(share));
              else if (dx == 0 && dy == 0 && dz == 0)
                b = static_cast<float>(static_cast<double>(b) +
                                       static_cast<double>(v) * static_cast<double>(plan.w));
              else
                b = static_cast<float>(static_cast<double>(b) +
                                       (1.0 - static_cast<double>(plan.w)) *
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
  const PassPlan passes[2] = {SurfacePassPlan(params), VolumePassPlan(params)};
  for (int i = 0; i < 2; ++i) {
    if (console) std::fprintf(console, "%s\n", passes[i].title);
    // The target starts from zero; before pass 2 the arrays have traded places (A := B).
    if (n > 0) std::memset(B, 0, static_cast<size_t>(n) * sizeof(float));
    pass(passes[i], part, A, B, console);
    if (i == 0) {
      std::swap(part.charge, smoothed.charge);
      A = part.charge.get();
      B = smoothed.charge.get();
    }
    if (console) std::fputs("O.K.  \n", console);
  }
}

namespace {

bool Occupied(const TELESO& part, size_t idx) { return (part.field[idx >> 3] >> (idx & 7)) & 1; }

// A pass that leaves every source's charge where it is: a plain copy, or an empty sphere.
bool KeepsCharges(const PassPlan& plan) { return plan.plain_copy || plan.R < 0; }

// The progress lines of a scan of the grid, x outermost.
void PrintScanProgress(int N, std::FILE* console) {
  if (console)
    for (int x = 0; x < N; ++x) std::fprintf(console, "%d%%   \r", x * 100 / N);
}

// Sets every unoccupied voxel of charge to +0, as a pass that keeps charges leaves its target.
void ClearOutside(const TELESO& part, float* charge) {
  const int64_t n = VoxelCount(part.res);
  for (int64_t p0 = 0; p0 < n; p0 += 8) {
    const unsigned bits = part.field[p0 >> 3];
    if (bits == 0xFF && p0 + 8 <= n) continue;
    for (int64_t p = p0; p < std::min<int64_t>(p0 + 8, n); ++p)
      if (!((bits >> (p - p0)) & 1)) charge[p] = 0.0f;
  }
}

// Running member counts along every row of x, kept modulo the range of Count: row (y, z) holds
// N + 1 entries, entry x the number of members (0..x-1, y, z). A difference of two entries is
// exact for any window holding fewer voxels than Count can count.
template <typename Count>
class MemberRows {
 public:
  MemberRows(const TELESO& part, bool surface) : N_(part.res) {
    const size_t n = static_cast<size_t>(N_);
    prefix_.resize((n + 1) * n * n);
    // Occupancy as bytes, three planes of z at a time (z - 1, z, z + 1; outside the grid empty),
    // so that a surface voxel (an occupied one with an empty position or the grid's border among
    // its 27) is found row by row.
    std::vector<uint8_t> planes(3 * n * n, 0), block(n), member(n);
    auto load = [&](size_t z, uint8_t* plane) {
      for (size_t i = 0; i < n * n; ++i) plane[i] = z < n && Occupied(part, z * n * n + i);
    };
    uint8_t* before = planes.data();
    uint8_t* here = before + n * n;
    uint8_t* after = here + n * n;
    if (n > 0) load(0, here);
    if (n > 1) load(1, after);
    for (size_t z = 0; z < n; ++z) {
      for (size_t y = 0; y < n; ++y) {
        const uint8_t* occupied = here + y * n;
        if (surface) {
          // block[x]: the 3 x 3 rows around (y, z) all occupied at x.
          std::fill(block.begin(), block.end(), uint8_t{1});
          for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy) {
              const long long yy = static_cast<long long>(y) + dy, zz = static_cast<long long>(z) + dz;
              if (yy < 0 || yy >= N_ || zz < 0 || zz >= N_) {
                std::fill(block.begin(), block.end(), uint8_t{0});
                continue;
              }
              const uint8_t* row = (dz < 0 ? before : dz == 0 ? here : after) + yy * n;
              for (size_t x = 0; x < n; ++x) block[x] &= row[x];
            }
          for (size_t x = 0; x < n; ++x) {
            const bool interior = x > 0 && x + 1 < n && block[x - 1] && block[x] && block[x + 1];
            member[x] = occupied[x] && !interior;
          }
        } else {
          std::copy(occupied, occupied + n, member.begin());
        }
        Count* p = &prefix_[(y + n * z) * (n + 1)];
        p[0] = 0;
        for (size_t x = 0; x < n; ++x) p[x + 1] = static_cast<Count>(p[x] + member[x]);
      }
      // The planes move one step along z.
      std::swap(before, here);
      std::swap(here, after);
      load(z + 2, after);
    }
  }
  // The running counts of row (y, z).
  const Count* Row(int y, int z) const {
    return &prefix_[(static_cast<size_t>(y) + static_cast<size_t>(N_) * z) * (N_ + 1)];
  }

 private:
  int N_;
  std::vector<Count> prefix_;
};

struct Span {
  int dy, dz, h;  // the sphere holds dx = -h..h in the row (dy, dz)
};

// The rows of the sphere of radius R that can meet a grid of edge N.
std::vector<Span> SphereSpans(int R, int N) {
  std::vector<Span> spans;
  const int reach = std::min(R, N - 1);
  const long long R2 = static_cast<long long>(R) * R;
  for (int dy = -reach; dy <= reach; ++dy)
    for (int dz = -reach; dz <= reach; ++dz) {
      const long long rest = R2 - static_cast<long long>(dy) * dy - static_cast<long long>(dz) * dz;
      if (rest < 0) continue;
      long long h = static_cast<long long>(std::sqrt(static_cast<double>(rest)));
      while (h * h > rest) --h;
      while ((h + 1) * (h + 1) <= rest) ++h;
      spans.push_back({dy, dz, static_cast<int>(std::min<long long>(h, N))});
    }
  // Nearest rows first, so a count that only has to reach 2 stops early; a sum does not care.
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.dy * a.dy + a.dz * a.dz < b.dy * b.dy + b.dz * b.dz;
  });
  return spans;
}

template <typename Count>
void FastPassWith(const PassPlan& plan, const TELESO& part, const float* A, float* B,
                  std::FILE* console) {
  const int N = part.res, R = plan.R;
  const MemberRows<Count> rows(part, plan.surface);
  const std::vector<Span> spans = SphereSpans(R, N);
  const int64_t NN = static_cast<int64_t>(N) * N;
  const bool w_finite = std::isfinite(plan.w);
  const double w = plan.w, rest = 1.0 - static_cast<double>(plan.w);
  bool negative_zero_in_B = false;
  const auto inside = [N](int c) { return static_cast<unsigned>(c) < static_cast<unsigned>(N); };

  // Sources in the reference's order, x outermost: each element of B receives its additions in
  // the same order, so the float sums round the same way. A sphere is cut at the grid's faces.
  // A source's charge and occupancy come from slabs of x gathered ahead (A does not change
  // during a pass), so that the scan along z does not stride through memory; and reach tells,
  // per row (y, z) of B, the largest x written so far, so that a zero source where nothing was
  // written need not look at B.
  const int slab = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(16, (1 << 20) / std::max<int64_t>(NN, 1))));
  std::vector<float> slab_charge(static_cast<size_t>(slab * NN));
  std::vector<uint8_t> slab_occupied(static_cast<size_t>(slab * NN));
  std::vector<int> reach(static_cast<size_t>(NN), -1);
  const float positive_zero = 0.0f;
  for (int x = 0; x < N; ++x) {
    if (console) std::fprintf(console, "%d%%   \r", x * 100 / N);
    if (x % slab == 0) {
      // The slab's values of one (y, z) lie side by side, as they lie in A.
      const int width = std::min(slab, N - x);
      for (int64_t z = 0; z < N; ++z)
        for (int64_t y = 0; y < N; ++y) {
          const int64_t p = x + N * y + NN * z, yz = N * y + z;
          std::copy(A + p, A + p + width, &slab_charge[yz * slab]);
          for (int k = 0; k < width; ++k)
            slab_occupied[yz * slab + k] = Occupied(part, static_cast<size_t>(p + k));
        }
    }
    const int in_slab = x % slab;
    for (int y = 0; y < N; ++y) {
      for (int z = 0; z < N; ++z) {
        const int64_t yz = static_cast<int64_t>(N) * y + z;
        if (!slab_occupied[yz * slab + in_slab]) continue;
        const int64_t p = x + static_cast<int64_t>(N) * y + NN * z;
        const float v = slab_charge[yz * slab + in_slab];
        // A zero source adds only zeros, which change nothing unless B holds a negative zero
        // or the weight is infinite. Then only its count <= 1 assignment can matter, and not
        // even that when B[p] already has v's bits (B starts at +0 where nothing was written).
        const bool adds_nothing = v == 0.0f && w_finite && !negative_zero_in_B;
        if (adds_nothing &&
            std::memcmp(reach[yz] < x ? &positive_zero : &B[p], &v, sizeof v) == 0)
          continue;
        int count = 0;
        for (const Span& s : spans) {
          if (!inside(y + s.dy) || !inside(z + s.dz)) continue;
          const Count* row = rows.Row(y + s.dy, z + s.dz);
          const int lo = std::max(x - s.h, 0), hi = std::min(x + s.h, N - 1);
          count += static_cast<Count>(row[hi + 1] - row[lo]);
          if (adds_nothing && count > 1) break;  // the spans nearest the source come first
        }
        if (count <= 1) {
          B[p] = v;
          reach[yz] = std::max(reach[yz], x);
          if (v == 0.0f && std::signbit(v)) negative_zero_in_B = true;
          continue;
        }
        if (adds_nothing) continue;
        const float share = plan.M == 1 ? v / count : v / (count - 1);
        const double add_other =
            plan.M == 1 ? static_cast<double>(share) : rest * static_cast<double>(share);
        const double add_centre =
            plan.M == 1 ? static_cast<double>(share) : static_cast<double>(v) * w;
        for (const Span& s : spans) {
          if (!inside(y + s.dy) || !inside(z + s.dz)) continue;
          const Count* row = rows.Row(y + s.dy, z + s.dz);
          float* b = B + (static_cast<int64_t>(N) * (y + s.dy) + NN * (z + s.dz));
          const int lo = std::max(x - s.h, 0), hi = std::min(x + s.h, N - 1);
          int& row_reach = reach[static_cast<int64_t>(N) * (y + s.dy) + z + s.dz];
          row_reach = std::max(row_reach, hi);
          // Each element of B gets one addition from this source; only the centre's own row
          // holds the centre's share.
          if (s.dy == 0 && s.dz == 0) {
            for (int n = lo; n <= hi; ++n) {
              if (row[n + 1] == row[n]) continue;  // not a member
              const double add = n == x ? add_centre : add_other;
              b[n] = static_cast<float>(static_cast<double>(b[n]) + add);
            }
          } else if (static_cast<int>(static_cast<Count>(row[hi + 1] - row[lo])) == hi - lo + 1) {
            for (int n = lo; n <= hi; ++n)  // every voxel of the row a member
              b[n] = static_cast<float>(static_cast<double>(b[n]) + add_other);
          } else {
            for (int n = lo; n <= hi; ++n)
              if (row[n + 1] != row[n]) b[n] = static_cast<float>(static_cast<double>(b[n]) + add_other);
          }
        }
      }
    }
  }
}

}  // namespace

void FastPass(const PassPlan& plan, const TELESO& part, const float* A, float* B,
              std::FILE* console) {
  // A copy touches each voxel once, in whatever order: memory order. The progress lines stay
  // those of the scan.
  if (KeepsCharges(plan)) {
    PrintScanProgress(part.res, console);
    const int64_t n = VoxelCount(part.res);
    for (int64_t p = 0; p < n; ++p)
      if (Occupied(part, static_cast<size_t>(p))) B[p] = A[p];
    return;
  }
  // A window within a row never holds more voxels than the sphere's diameter or the grid's edge;
  // byte counts serve below 256 of them.
  const long long window = std::min<long long>(2LL * plan.R + 1, part.res);
  if (window <= 255)
    FastPassWith<uint8_t>(plan, part, A, B, console);
  else
    FastPassWith<uint32_t>(plan, part, A, B, console);
}

void FastSmoothCharge(const SmoothParams& params, TELESO& part, TELESO& smoothed,
                      std::FILE* console) {
  const int64_t n = VoxelCount(part.res);
  const PassPlan passes[2] = {SurfacePassPlan(params), VolumePassPlan(params)};
  for (int i = 0; i < 2; ++i) {
    if (console) std::fprintf(console, "%s\n", passes[i].title);
    if (KeepsCharges(passes[i])) {
      // Such a pass makes its target A with every unoccupied voxel at +0: pass 1 does that in
      // place. After pass 1, A already is so (a pass writes only occupied voxels of a cleared
      // target), and the arrays just trade places.
      PrintScanProgress(part.res, console);
      if (i == 0)
        ClearOutside(part, part.charge.get());
      else
        std::swap(part.charge, smoothed.charge);
    } else {
      float* B = smoothed.charge.get();
      if (n > 0) std::memset(B, 0, static_cast<size_t>(n) * sizeof(float));
      FastPass(passes[i], part, part.charge.get(), B, console);
      if (i == 0) std::swap(part.charge, smoothed.charge);
    }
    if (console) std::fputs("O.K.  \n", console);
  }
}
