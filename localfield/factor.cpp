#include "localfield/factor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

#include "qcharge/memory.h"

namespace {

using Complex = std::complex<double>;

// The particle's bounding box with one empty voxel around it, each cell's dipole (-1: empty).
struct Box {
  Voxel low{};
  std::array<int64_t, 3> size{};
  std::vector<int32_t> dipole;
  int64_t Cell(int32_t x, int32_t y, int32_t z) const {
    return (x - low[0]) + size[0] * ((y - low[1]) + size[1] * static_cast<int64_t>(z - low[2]));
  }
  bool Within(int32_t x, int32_t y, int32_t z) const {
    return x >= low[0] && y >= low[1] && z >= low[2] && x < low[0] + size[0] && y < low[1] + size[1] &&
           z < low[2] + size[2];
  }
};

Box MakeBox(const std::vector<Voxel>& voxels) {
  Box box;
  Voxel high = voxels.front();
  box.low = voxels.front();
  for (const Voxel& v : voxels)
    for (int a = 0; a < 3; ++a) box.low[a] = std::min(box.low[a], v[a]), high[a] = std::max(high[a], v[a]);
  for (int a = 0; a < 3; ++a) {
    box.low[a] -= 1;
    box.size[a] = static_cast<int64_t>(high[a]) - box.low[a] + 2;
  }
  box.dipole.assign(static_cast<size_t>(box.size[0] * box.size[1] * box.size[2]), -1);
  for (size_t i = 0; i < voxels.size(); ++i)
    box.dipole[static_cast<size_t>(box.Cell(voxels[i][0], voxels[i][1], voxels[i][2]))] = static_cast<int32_t>(i);
  return box;
}

constexpr int kFaces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

}  // namespace

Complex FactorPermittivity(Complex eps) { return std::clamp(eps.real(), kFactorLowest, kFactorHighest); }

InteriorReach FindInterior(const SheetGeometry& g) {
  InteriorReach reach;
  reach.start.assign(g.surface.size() + 1, 0);
  if (g.voxels.empty()) return reach;
  const Box box = MakeBox(g.voxels);
  // Each dipole's layer counted from the outside by face steps, up to the interior's.
  std::vector<uint8_t> layer(g.voxels.size(), static_cast<uint8_t>(kInteriorDepth));
  std::vector<size_t> front;
  for (size_t i = 0; i < g.voxels.size(); ++i) {
    const Voxel& v = g.voxels[i];
    for (const auto& f : kFaces)
      if (box.dipole[static_cast<size_t>(box.Cell(v[0] + f[0], v[1] + f[1], v[2] + f[2]))] < 0) {
        layer[i] = 1;
        front.push_back(i);
        break;
      }
  }
  for (int depth = 2; depth < kInteriorDepth; ++depth) {
    std::vector<size_t> next;
    for (size_t i : front) {
      const Voxel& v = g.voxels[i];
      for (const auto& f : kFaces) {
        const int32_t d = box.dipole[static_cast<size_t>(box.Cell(v[0] + f[0], v[1] + f[1], v[2] + f[2]))];
        if (d >= 0 && layer[static_cast<size_t>(d)] == kInteriorDepth) {
          layer[static_cast<size_t>(d)] = static_cast<uint8_t>(depth);
          next.push_back(static_cast<size_t>(d));
        }
      }
    }
    front.swap(next);
  }
  const int reach_voxels = static_cast<int>(kInteriorReach);
  const std::vector<std::array<int, 3>> ball = BallOffsets(reach_voxels);
  for (size_t s = 0; s < g.surface.size(); ++s) {
    const Voxel& v = g.voxels[g.surface[s].dipole];
    for (const auto& d : ball) {
      const int32_t x = v[0] + d[0], y = v[1] + d[1], z = v[2] + d[2];
      if (!box.Within(x, y, z)) continue;
      const int32_t j = box.dipole[static_cast<size_t>(box.Cell(x, y, z))];
      if (j >= 0 && layer[static_cast<size_t>(j)] >= kInteriorDepth) reach.dipoles.push_back(static_cast<uint32_t>(j));
    }
    reach.start[s + 1] = reach.dipoles.size();
  }
  return reach;
}

std::vector<Complex> FieldRatios(const SheetGeometry& g, const InteriorReach& reach, const std::vector<Complex>& eps,
                                 StaticDipoles& solver, StaticSolve& worst) {
  const size_t n = g.voxels.size();
  std::vector<Complex> inverse_alpha(n), to_macroscopic(n);
  for (size_t i = 0; i < n; ++i) {
    const Complex e = eps[static_cast<size_t>(g.material[i] - 1)];
    inverse_alpha[i] = InverseClausiusMossotti(e);
    to_macroscopic[i] = 3.0 / (e + 2.0);
  }
  std::vector<Complex> seen(g.surface.size(), 0.0), interior(g.surface.size(), 0.0);
  worst = StaticSolve();
  Field3 local;
  for (int axis = 0; axis < 3; ++axis) {
    const StaticSolve solve = solver.Solve(inverse_alpha, axis, kFieldTolerance, kFieldIterations, local);
    worst.iterations = std::max(worst.iterations, solve.iterations);
    worst.residual = std::max(worst.residual, solve.residual);
    for (size_t s = 0; s < g.surface.size(); ++s) {
      const size_t count = reach.start[s + 1] - reach.start[s];
      if (count == 0) continue;
      const size_t i = g.surface[s].dipole;
      const std::array<double, 3>& nrm = g.surface[s].normal;
      // The macroscopic estimate 3 E_loc / (eps + 2) at the dipole, and its mean over the interior.
      std::array<Complex, 3> here, mean{};
      for (int c = 0; c < 3; ++c) here[c] = to_macroscopic[i] * local[c][i];
      for (size_t k = reach.start[s]; k < reach.start[s + 1]; ++k) {
        const size_t j = reach.dipoles[k];
        for (int c = 0; c < 3; ++c) mean[c] += to_macroscopic[j] * local[c][j];
      }
      for (int c = 0; c < 3; ++c) mean[c] /= static_cast<double>(count);
      // Their tangential parts, squared without conjugation.
      auto tangential_square = [&nrm](const std::array<Complex, 3>& e) {
        const Complex along = nrm[0] * e[0] + nrm[1] * e[1] + nrm[2] * e[2];
        Complex sum = 0;
        for (int c = 0; c < 3; ++c) {
          const Complex t = e[c] - along * nrm[c];
          sum += t * t;
        }
        return sum;
      };
      seen[s] += tangential_square(here);
      interior[s] += tangential_square(mean);
    }
  }
  std::vector<Complex> h(g.surface.size(), 0.0);
  for (size_t s = 0; s < h.size(); ++s)
    if (reach.start[s + 1] > reach.start[s]) h[s] = seen[s] / interior[s];
  return h;
}

std::vector<std::vector<Complex>> LevelFactors(const SheetGeometry& g, const InteriorReach& reach,
                                               const std::vector<Complex>& h, int materials, int levels,
                                               const std::vector<double>& weights, std::vector<int>& uncorrected) {
  const size_t slots = static_cast<size_t>(levels) + 1;
  std::vector<std::vector<Complex>> sum(static_cast<size_t>(materials), std::vector<Complex>(slots, 0.0));
  std::vector<std::vector<long>> count(static_cast<size_t>(materials), std::vector<long>(slots, 0));
  // A material with no sheet dipole at all (a core inside its mantle) has nothing to correct.
  std::vector<bool> has_sheet(static_cast<size_t>(materials), false);
  for (size_t s = 0; s < g.surface.size(); ++s) {
    const size_t m = static_cast<size_t>(g.material[g.surface[s].dipole] - 1);
    has_sheet[m] = true;
    if (reach.start[s + 1] == reach.start[s]) continue;
    const size_t v = static_cast<size_t>(g.surface[s].level);
    sum[m][v] += h[s];
    ++count[m][v];
  }
  uncorrected.clear();
  std::vector<std::vector<Complex>> factor(static_cast<size_t>(materials), std::vector<Complex>(slots, 1.0));
  for (size_t m = 0; m < factor.size(); ++m) {
    Complex weighted = 0;
    double weight = 0;
    for (size_t v = 1; v < slots; ++v) {
      if (count[m][v] == 0) continue;
      factor[m][v] = sum[m][v] / static_cast<double>(count[m][v]);
      const double w = (v < weights.size() ? weights[v] : 1.0) * static_cast<double>(count[m][v]);
      weighted += w * factor[m][v];
      weight += w;
    }
    const Complex fallback = weight > 0 ? weighted / weight : Complex(1.0);
    bool any = false;
    for (size_t v = 1; v < slots; ++v) {
      any = any || count[m][v] > 0;
      if (count[m][v] == 0) factor[m][v] = fallback;
    }
    if (!any && has_sheet[m]) uncorrected.push_back(static_cast<int>(m) + 1);
  }
  return factor;
}

std::string SheetFactors(const SheetGeometry& g, const std::vector<IndexTable>& tables, int levels,
                         const std::vector<double>& weights, const std::vector<float>& wavelengths,
                         std::vector<std::vector<FieldFactors>>& factors, FactorReport& report) {
  report = FactorReport();
  const size_t materials = tables.size();
  factors.assign(materials, std::vector<FieldFactors>(static_cast<size_t>(levels) + 1));
  if (g.voxels.empty() || wavelengths.empty()) return "";
  const double needed = StaticDipoles::MemoryNeeded(g.voxels);
  const double available = AvailableMemory();
  if (available > 0 && needed > available)
    return "the sheet's local-field factor needs " + Gigabytes(needed) + " of memory and " + Gigabytes(available) +
           " are available";
  std::vector<double> waves(wavelengths.begin(), wavelengths.end());
  std::sort(waves.begin(), waves.end());
  waves.erase(std::unique(waves.begin(), waves.end()), waves.end());
  auto permittivities = [&tables](double wave) {
    std::vector<Complex> eps;
    for (const IndexTable& t : tables) eps.push_back(FactorPermittivity(TablePermittivity(t, wave)));
    return eps;
  };
  std::vector<Complex> last = permittivities(waves.front());
  report.nodes.push_back(waves.front());
  for (size_t w = 1; w < waves.size(); ++w) {
    const std::vector<Complex> eps = permittivities(waves[w]);
    bool moved = w + 1 == waves.size();
    for (size_t m = 0; m < materials; ++m) moved = moved || std::abs(eps[m] - last[m]) > kFactorStep * std::abs(last[m]);
    if (!moved) continue;
    report.nodes.push_back(waves[w]);
    last = eps;
  }
  const InteriorReach reach = FindInterior(g);
  report.sheet = static_cast<long>(g.surface.size());
  for (size_t s = 0; s < g.surface.size(); ++s)
    if (reach.start[s + 1] == reach.start[s]) ++report.left_out;
  try {
    StaticDipoles solver(g.voxels);
    // The solves to come (a node whose held permittivities are its predecessor's needs none).
    size_t total = 0, done = 0;
    std::vector<Complex> previous;
    for (double wave : report.nodes) {
      const std::vector<Complex> eps = permittivities(wave);
      total += eps != previous;
      previous = eps;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<Complex> solved_at;
    for (double wave : report.nodes) {
      StaticSolve solve;
      const std::vector<Complex> eps = permittivities(wave);
      // Through a band every node's permittivities are the same held ones: solved once.
      if (eps == solved_at) {
        report.g.push_back(report.g.back());
      } else {
        report.g.push_back(LevelFactors(g, reach, FieldRatios(g, reach, eps, solver, solve),
                                        static_cast<int>(materials), levels, weights, report.uncorrected));
        ++done;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "Local field: %zu of %zu solved (%g um, %d iterations), %.0f s, about %.0f s left\n", done,
                     total, wave, solve.iterations, seconds, seconds / static_cast<double>(done) * static_cast<double>(total - done));
      }
      solved_at = eps;
      report.solved = done;
      report.solves.push_back(solve);
      for (size_t m = 0; m < materials; ++m)
        for (size_t v = 1; v <= static_cast<size_t>(levels); ++v) factors[m][v].push_back({wave, report.g.back()[m][v]});
    }
  } catch (const std::bad_alloc&) {
    return "the sheet's local-field factor needs " + Gigabytes(needed) + " of memory, which could not be had";
  }
  return "";
}
