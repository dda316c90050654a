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
  // From the counts of row (y, z) to those of row (y + dy, z + dz).
  int64_t Offset(int dy, int dz) const { return (dy + static_cast<int64_t>(N_) * dz) * (N_ + 1); }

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

// The fast pass in place: charge holds A before and the pass's B after. B is held for a window
// of x-values only: a source adds to x - R..x + R, so once the sources have passed x + R, the
// values at x are final and go to charge, where A's values at x have already been gathered.
// The window needs far less memory than a second grid, whose first touch alone costs a good
// part of a pass.
template <typename Count>
void FastPassWith(const PassPlan& plan, const TELESO& part, float* charge, std::FILE* console) {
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
  // A source's charge and occupancy come from slabs of x gathered ahead, so that the scan along
  // z does not stride through memory; and reach tells, per row (y, z) of B, the largest x written
  // so far, so that a zero source where nothing was written need not look at B.
  const int slab = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(16, (1 << 20) / std::max<int64_t>(NN, 1))));
  std::vector<float> slab_charge(static_cast<size_t>(slab * NN));
  std::vector<uint8_t> slab_occupied(static_cast<size_t>(slab * NN));
  std::vector<int> reach(static_cast<size_t>(NN), -1);
  const float positive_zero = 0.0f;

  // The window: per row (y, z), W values of B, x at (x & mask). Slabs leave it a slab at a time,
  // so it spans 2R + slab x-values; where that reaches the grid's edge it holds every x.
  int64_t W = 1;
  while (W < 2LL * R + slab) W *= 2;
  int64_t mask = W - 1;
  if (W >= N) W = N, mask = -1;
  std::vector<float> window(static_cast<size_t>(NN * W), 0.0f);
  auto B_row = [&](int64_t yz) { return window.data() + yz * W; };
  int final_from = 0;  // the x-values below have left the window
  auto move_out = [&](int x0, int width) {
    const int64_t first = x0 & mask;
    const bool contiguous = first + width <= W;
    for (int64_t z = 0; z < N; ++z)
      for (int64_t y = 0; y < N; ++y) {
        float* b = B_row(N * y + z);
        float* out = charge + x0 + N * y + NN * z;
        // The next x-values at these places start from zero.
        if (contiguous) {
          std::memcpy(out, b + first, sizeof(float) * static_cast<size_t>(width));
          std::memset(b + first, 0, sizeof(float) * static_cast<size_t>(width));
        } else {
          for (int k = 0; k < width; ++k) {
            float& value = b[(x0 + k) & mask];
            out[k] = value;
            value = 0.0f;
          }
        }
      }
  };
  // Each span's rows relative to the source's own: the running counts, the window and reach.
  struct SpanRows {
    int64_t counts, window, yz;
  };
  std::vector<SpanRows> relative;
  for (const Span& s : spans)
    relative.push_back({rows.Offset(s.dy, s.dz), (N * s.dy + s.dz) * W, N * s.dy + s.dz});
  const int span_reach = std::min(R, N - 1);
  const auto all_inside = [&](int c) { return c >= span_reach && c + span_reach < N; };

  for (int x = 0; x < N; ++x) {
    if (console) std::fprintf(console, "%d%%   \r", x * 100 / N);
    if (x % slab == 0) {
      // The slab's values of one (y, z) lie side by side, as they lie in A.
      const int width = std::min(slab, N - x);
      for (int64_t z = 0; z < N; ++z)
        for (int64_t y = 0; y < N; ++y) {
          const int64_t p = x + N * y + NN * z, yz = N * y + z;
          std::copy(charge + p, charge + p + width, &slab_charge[yz * slab]);
          // The slab's (at most 16) occupancy bits of the row lie in three bytes.
          uint32_t bits = 0;
          for (int64_t b = 0; b < 3 && (p >> 3) + b < part.byteno; ++b)
            bits |= static_cast<uint32_t>(part.field[(p >> 3) + b]) << (8 * b);
          bits >>= p & 7;
          for (int k = 0; k < width; ++k) slab_occupied[yz * slab + k] = (bits >> k) & 1;
        }
    }
    // Sources from x on add nothing below x - R.
    for (; final_from + slab <= x - R && final_from < N; final_from += slab)
      move_out(final_from, std::min(slab, N - final_from));
    const int in_slab = x % slab;
    const int64_t at = x & mask;
    for (int y = 0; y < N; ++y) {
      for (int z = 0; z < N; ++z) {
        const int64_t yz = static_cast<int64_t>(N) * y + z;
        if (!slab_occupied[yz * slab + in_slab]) continue;
        // Away from the faces every span's row lies in the grid.
        const bool spans_inside = all_inside(y) && all_inside(z);
        auto missing = [&](const Span& s) {
          return !spans_inside && (!inside(y + s.dy) || !inside(z + s.dz));
        };
        const Count* own_counts = rows.Row(y, z);
        const float v = slab_charge[yz * slab + in_slab];
        float& B_p = B_row(yz)[at];
        // A zero source adds only zeros, which change nothing unless B holds a negative zero
        // or the weight is infinite. Then only its count <= 1 assignment can matter, and not
        // even that when B[p] already has v's bits (B starts at +0 where nothing was written).
        const bool adds_nothing = v == 0.0f && w_finite && !negative_zero_in_B;
        if (adds_nothing && std::memcmp(reach[yz] < x ? &positive_zero : &B_p, &v, sizeof v) == 0)
          continue;
        int count = 0;
        for (size_t i = 0; i < spans.size(); ++i) {
          const Span& s = spans[i];
          if (missing(s)) continue;
          const Count* row = own_counts + relative[i].counts;
          const int lo = std::max(x - s.h, 0), hi = std::min(x + s.h, N - 1);
          count += static_cast<Count>(row[hi + 1] - row[lo]);
          if (adds_nothing && count > 1) break;  // the spans nearest the source come first
        }
        if (count <= 1) {
          B_p = v;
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
        for (size_t i = 0; i < spans.size(); ++i) {
          const Span& s = spans[i];
          if (missing(s)) continue;
          const Count* row = own_counts + relative[i].counts;
          const int64_t row_yz = yz + relative[i].yz;
          float* b = B_row(yz) + relative[i].window;
          const int lo = std::max(x - s.h, 0), hi = std::min(x + s.h, N - 1);
          const int members = static_cast<Count>(row[hi + 1] - row[lo]);
          if (members == 0) continue;  // B stays as it is there
          reach[row_yz] = std::max(reach[row_yz], hi);
          auto add = [&](int n, double amount) {
            float& value = b[n & mask];
            value = static_cast<float>(static_cast<double>(value) + amount);
          };
          // x-values from..to lying side by side in the window.
          auto add_all = [&](int from, int to, double amount) {
            float* values = b + (from & mask);
            for (int k = 0; k <= to - from; ++k)
              values[k] = static_cast<float>(static_cast<double>(values[k]) + amount);
          };
          // Each element of B gets one addition from this source; only the centre's own row
          // holds the centre's share.
          // A row's members are visited up to its last one.
          if (s.dy == 0 && s.dz == 0) {
            for (int n = lo, left = members; left > 0; ++n)
              if (row[n + 1] != row[n]) add(n, n == x ? add_centre : add_other), --left;
          } else if (members == hi - lo + 1) {
            // Every voxel of the row a member; the window's places wrap round at most once.
            const int64_t last_together = mask < 0 ? hi : (lo | mask);
            if (hi <= last_together) {
              add_all(lo, hi, add_other);
            } else {
              add_all(lo, static_cast<int>(last_together), add_other);
              add_all(static_cast<int>(last_together) + 1, hi, add_other);
            }
          } else {
            for (int n = lo, left = members; left > 0; ++n)
              if (row[n + 1] != row[n]) add(n, add_other), --left;
          }
        }
      }
    }
  }
  for (; final_from < N; final_from += slab) move_out(final_from, std::min(slab, N - final_from));
}

}  // namespace

void FastPassInPlace(const PassPlan& plan, const TELESO& part, float* charge, std::FILE* console) {
  // A pass that keeps every charge leaves A with each unoccupied voxel at +0; the progress
  // lines stay those of the scan.
  if (KeepsCharges(plan)) {
    PrintScanProgress(part.res, console);
    ClearOutside(part, charge);
    return;
  }
  // A window within a row never holds more voxels than the sphere's diameter or the grid's edge;
  // byte counts serve below 256 of them.
  const long long window = std::min<long long>(2LL * plan.R + 1, part.res);
  if (window <= 255)
    FastPassWith<uint8_t>(plan, part, charge, console);
  else
    FastPassWith<uint32_t>(plan, part, charge, console);
}

void FastPass(const PassPlan& plan, const TELESO& part, const float* A, float* B,
              std::FILE* console) {
  std::copy(A, A + VoxelCount(part.res), B);
  FastPassInPlace(plan, part, B, console);
}

void FastSmoothCharge(const SmoothParams& params, TELESO& part, TELESO& smoothed,
                      std::FILE* console) {
  // Both passes work in place on part.charge; the result then trades places with smoothed's
  // array, which is never touched.
  const PassPlan passes[2] = {SurfacePassPlan(params), VolumePassPlan(params)};
  for (int i = 0; i < 2; ++i) {
    if (console) std::fprintf(console, "%s\n", passes[i].title);
    // After pass 1, A is already zero outside the particle (a pass writes only occupied voxels
    // of a cleared target): a second pass that keeps charges has nothing to clear.
    if (i == 1 && KeepsCharges(passes[i]))
      PrintScanProgress(part.res, console);
    else
      FastPassInPlace(passes[i], part, part.charge.get(), console);
    if (console) std::fputs("O.K.  \n", console);
  }
  std::swap(part.charge, smoothed.charge);
}
