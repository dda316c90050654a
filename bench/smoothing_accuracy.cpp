// How closely the smoothed charge of a conductor follows its true density, for the choice of the
// surface smoothing s: on the ellipsoid 24/16/12 against the analytic density
// sigma ~ (x^2/a^4 + y^2/b^4 + z^2/c^4)^(-1/2), and on a cube of edge 20 (whose voxel surface has
// no staircase) against the same cube solved on a grid twice as fine, pooled 2x2x2. Prints the
// correlation voxel by voxel and pooled over blocks of 4x4x4 voxels for each s.
// Run by hand: build/bench/smoothing_accuracy
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include "qcharge/conductor.h"
#include "qsmooth/smoothing.h"
#include "shapes/example_files.h"

namespace {

// The charge of the particle as a conductor, per voxel of its grid.
std::vector<float> Conductor(const TELESO& part) {
  const ConductorSolution solution = SolveConductor(ConductorSurface(part));
  std::vector<float> charge(static_cast<size_t>(part.res) * part.res * part.res, 0.0f);
  for (size_t i = 0; i < solution.voxels.size(); ++i) {
    const Voxel& v = solution.voxels[i];
    charge[static_cast<size_t>(Index(part, v[0], v[1], v[2]))] = static_cast<float>(solution.charge[i]);
  }
  return charge;
}

// The surface pass alone (v = 0) with s, centre-weighted; s < -0.999 copies.
std::vector<float> Smoothed(const TELESO& shape, const std::vector<float>& charge, float s) {
  TELESO part, smoothed;
  part.res = smoothed.res = shape.res;
  part.byteno = shape.byteno;
  part.field.reset(new unsigned char[part.byteno]);
  std::copy(shape.field.get(), shape.field.get() + part.byteno, part.field.get());
  part.charge.reset(new float[charge.size()]);
  std::copy(charge.begin(), charge.end(), part.charge.get());
  smoothed.charge.reset(new float[charge.size()]);
  SmoothParams params;
  params.S = s + 1.0f;
  params.V = 0;
  params.M = 0;
  params.L = 4;
  FastSmoothCharge(params, part, smoothed, nullptr);
  return std::vector<float>(smoothed.charge.get(), smoothed.charge.get() + charge.size());
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  double ma = 0, mb = 0;
  for (size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= static_cast<double>(a.size());
  mb /= static_cast<double>(b.size());
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

// Voxel-by-voxel and 4x4x4-pooled correlation of charge with reference over the voxels where
// either is non-zero.
void Compare(int N, const std::vector<float>& charge, const std::vector<double>& reference, double& voxel,
             double& pooled) {
  std::vector<double> a, b;
  const int B = (N + 3) / 4;
  std::vector<double> pa(static_cast<size_t>(B) * B * B), pb(pa.size());
  std::vector<bool> used(pa.size());
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const size_t i = static_cast<size_t>(x) + static_cast<size_t>(N) * (y + static_cast<size_t>(N) * z);
        if (charge[i] == 0.0f && reference[i] == 0.0) continue;
        a.push_back(charge[i]);
        b.push_back(reference[i]);
        const size_t k = static_cast<size_t>(x / 4) + static_cast<size_t>(B) * (y / 4 + static_cast<size_t>(B) * (z / 4));
        pa[k] += charge[i];
        pb[k] += reference[i];
        used[k] = true;
      }
  voxel = Correlation(a, b);
  std::vector<double> qa, qb;
  for (size_t k = 0; k < pa.size(); ++k)
    if (used[k]) qa.push_back(pa[k]), qb.push_back(pb[k]);
  pooled = Correlation(qa, qb);
}

void Report(const char* name, const TELESO& part, const std::vector<float>& raw, const std::vector<double>& reference) {
  std::printf("%s (edge %d):\n  s      voxel  pooled 4x4x4\n", name, part.res);
  for (float s : {-1.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) {
    double voxel = 0, pooled = 0;
    Compare(part.res, s < 0 ? raw : Smoothed(part, raw, s), reference, voxel, pooled);
    std::printf("  %-6s %.3f  %.3f\n", s < 0 ? "none" : std::to_string(static_cast<int>(s)).c_str(), voxel, pooled);
  }
}

}  // namespace

int main() {
  {
    const int N = 52;
    const double c = 25.5;
    const TELESO part = MakeParticle(N, [&](int x, int y, int z) {
      const double dx = (x - c) / 24, dy = (y - c) / 16, dz = (z - c) / 12;
      return dx * dx + dy * dy + dz * dz <= 1;
    });
    const std::vector<float> raw = Conductor(part);
    // The analytic density at the centres of the voxels that carry charge, and of those the
    // smoothing may hand it to (the particle's voxels).
    std::vector<double> reference(raw.size(), 0.0);
    for (int z = 0; z < N; ++z)
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          const size_t i = static_cast<size_t>(Index(part, x, y, z));
          if (raw[i] == 0.0f) continue;
          const double dx = x - c, dy = y - c, dz = z - c;
          reference[i] = 1 / std::sqrt(dx * dx / std::pow(24, 4) + dy * dy / std::pow(16, 4) + dz * dz / std::pow(12, 4));
        }
    Report("ellipsoid 24/16/12", part, raw, reference);
  }
  {
    const int N = 24, F = 2 * N;
    const TELESO part = MakeParticle(N, [](int x, int y, int z) {
      return x >= 2 && x < 22 && y >= 2 && y < 22 && z >= 2 && z < 22;
    });
    const TELESO fine = MakeParticle(F, [](int x, int y, int z) {
      return x >= 4 && x < 44 && y >= 4 && y < 44 && z >= 4 && z < 44;
    });
    const std::vector<float> raw = Conductor(part), finer = Conductor(fine);
    std::vector<double> reference(raw.size(), 0.0);
    for (int z = 0; z < F; ++z)
      for (int y = 0; y < F; ++y)
        for (int x = 0; x < F; ++x)
          reference[static_cast<size_t>(Index(part, x / 2, y / 2, z / 2))] += finer[static_cast<size_t>(Index(fine, x, y, z))];
    Report("cube 20", part, raw, reference);
  }
  return 0;
}
