#include "qcharge/conductor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <utility>

double ElectronsPerNmVolt() {
  constexpr double kPi = 3.141592653589793, kEps0 = 8.8541878128e-12, kE = 1.602176634e-19;
  constexpr double kVolt = 1.0, kNm = 1e-9;
  return 4 * kPi * kEps0 * kNm * kVolt / kE;
}


namespace {

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Conjugate gradients for G q = 1 on the carriers (carrier[i] != 0), the others held at 0, from
// the charge already in q. Returns the iterations; residual gets the final relative residual.
using Product = std::function<void(const std::vector<double>& q, std::vector<double>& phi)>;

int ConjugateGradients(const Product& g, const std::vector<unsigned char>& carrier, double tolerance,
                       std::vector<double>& q, double& residual, int done, SolveProgress progress) {
  const size_t n = q.size();
  std::vector<double> r(n), p(n), gp(n);
  for (size_t i = 0; i < n; ++i)
    if (!carrier[i]) q[i] = 0;
  g(q, gp);
  double norm_b = 0;
  for (size_t i = 0; i < n; ++i) {
    r[i] = carrier[i] ? 1.0 - gp[i] : 0.0;
    norm_b += carrier[i] ? 1.0 : 0.0;
  }
  norm_b = std::sqrt(norm_b);
  p = r;
  double rr = Dot(r, r);
  int iterations = 0;
  // Far more than the solve needs (the count grows slowly with the edge): a guard, not a limit.
  const int kMaxIterations = 5000;
  while (std::sqrt(rr) / norm_b > tolerance && iterations < kMaxIterations) {
    g(p, gp);
    for (size_t i = 0; i < n; ++i)
      if (!carrier[i]) gp[i] = 0;
    const double alpha = rr / Dot(p, gp);
    for (size_t i = 0; i < n; ++i) q[i] += alpha * p[i], r[i] -= alpha * gp[i];
    const double next = Dot(r, r);
    for (size_t i = 0; i < n; ++i) p[i] = r[i] + (next / rr) * p[i];
    rr = next;
    ++iterations;
    if (progress && (done + iterations) % 10 == 0) progress(done + iterations, std::sqrt(rr) / norm_b);
  }
  residual = std::sqrt(rr) / norm_b;
  return iterations;
}

}  // namespace

ConductorSolution SolveConductor(std::vector<Voxel> surface, double tolerance, SolveProgress progress) {
  ConductorSolution s;
  s.voxels = std::move(surface);
  if (s.voxels.empty()) return s;
  // A few voxels spread far apart: the direct sum costs less than a transform of their padded
  // grid, and needs no memory beyond the voxels.
  std::unique_ptr<Convolver> convolver;
  if (!DirectProducts(s.voxels)) convolver = std::make_unique<Convolver>(s.voxels);
  const Product g = [&](const std::vector<double>& q, std::vector<double>& phi) {
    if (convolver) convolver->Apply(q, phi);
    else phi = DirectPotential(s.voxels, q);
  };
  const size_t n = s.voxels.size();
  std::vector<unsigned char> carrier(n, 1);
  s.charge.assign(n, 0.0);
  // Voxels in the hollows of the staircase surface can come out slightly negative: they are left
  // uncharged and the rest solved again (the potential there stays close to U all the same).
  for (;;) {
    s.iterations += ConjugateGradients(g, carrier, tolerance, s.charge, s.residual, s.iterations, progress);
    int64_t negative = 0;
    for (size_t i = 0; i < n; ++i)
      if (carrier[i] && s.charge[i] < 0) carrier[i] = 0, ++negative;
    if (negative == 0) break;
    s.dropped += negative;
  }
  // The carriers only, in their order.
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (carrier[i]) s.voxels[kept] = s.voxels[i], s.charge[kept] = s.charge[i], ++kept;
  s.voxels.resize(kept);
  s.charge.resize(kept);
  for (double q : s.charge) s.capacitance += q;
  return s;
}

std::string ConductorFault(const std::vector<Voxel>& surface) {
  if (surface.empty()) return "the particle has no occupied voxel";
  // The convolution's arrays, and the solver's vectors (charge, residual, direction, product).
  const double needed = (DirectProducts(surface) ? 0.0 : Convolver::MemoryNeeded(surface)) +
                        static_cast<double>(surface.size()) * (4 * sizeof(double) + sizeof(Voxel) + 9);
  const double available = AvailableMemory();
  if (available > 0 && needed > available)
    return "the solve needs " + Gigabytes(needed) + " of memory and " + Gigabytes(available) +
           " are available";
  return "";
}

std::string ConductorCharge(const TELESO& part, SparseCharge& charges, double& total,
                            ConductorSolution& solution, SolveProgress progress) {
  const std::string outside = OuterSpaceFault(part);
  if (!outside.empty()) return outside;
  std::vector<Voxel> surface = ConductorSurface(part);
  const std::string fault = ConductorFault(surface);
  if (!fault.empty()) return fault;
  solution = SolveConductor(std::move(surface), kConductorTolerance, progress);
  charges = ConductorChargeEntries(part, solution, total);
  return "";
}

SparseCharge ConductorChargeEntries(const TELESO& part, const ConductorSolution& solution, double& total) {
  SparseCharge charges;
  const double electrons = ElectronsPerNmVolt();
  total = 0;
  for (size_t i = 0; i < solution.voxels.size(); ++i) {
    const Voxel& v = solution.voxels[i];
    const float q = static_cast<float>(solution.charge[i] * electrons);
    charges.emplace_back(Index(part, v[0], v[1], v[2]), q);
    total += static_cast<double>(q);
  }
  return charges;  // the carriers are in linear order: the indices ascend
}
