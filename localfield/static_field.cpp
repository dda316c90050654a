#include "localfield/static_field.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// The tensor's component of the field along a due to a dipole along b.
constexpr int kPair[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};

using Complex = std::complex<double>;

// sum a_i b_i over the three components, without conjugation.
Complex Dot(const Field3& a, const Field3& b) {
  Complex s = 0;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < a[c].size(); ++i) s += a[c][i] * b[c][i];
  return s;
}

double Norm(const Field3& a) {
  double s = 0;
  for (int c = 0; c < 3; ++c)
    for (const Complex& v : a[c]) s += std::norm(v);
  return std::sqrt(s);
}

}  // namespace

Complex InverseClausiusMossotti(Complex eps) { return 4 * kPi / 3 * (eps + 2.0) / (eps - 1.0); }

double DipoleTensor(int c, double dx, double dy, double dz) {
  const double r2 = dx * dx + dy * dy + dz * dz;
  if (r2 == 0) return 0;
  const double r5 = r2 * r2 * std::sqrt(r2);
  const double d[3] = {dx, dy, dz};
  static const int kA[6] = {0, 1, 2, 0, 0, 1}, kB[6] = {0, 1, 2, 1, 2, 2};
  return (3 * d[kA[c]] * d[kB[c]] - (kA[c] == kB[c] ? r2 : 0.0)) / r5;
}

StaticDipoles::StaticDipoles(const std::vector<Voxel>& voxels) : count_(voxels.size()) {
  std::vector<Kernel> kernels;
  for (int c = 0; c < 6; ++c)
    kernels.push_back([c](double dx, double dy, double dz) { return DipoleTensor(c, dx, dy, dz); });
  convolver_ = std::make_unique<Convolver>(voxels, kernels, 3, true);
}

double StaticDipoles::MemoryNeeded(const std::vector<Voxel>& voxels) {
  // The convolution, and the solve's vectors: five fields of complex triples and the real parts.
  return Convolver::MemoryNeeded(voxels, 6, 3, true) + static_cast<double>(voxels.size()) * (5 * 3 * 16 + 6 * 8);
}

void StaticDipoles::Interaction(const Field3& p, Field3& field) {
  std::vector<std::vector<double>> part(3, std::vector<double>(count_)), out(3);
  std::vector<std::vector<int>> pairs(3);
  for (int a = 0; a < 3; ++a) pairs[a].assign(kPair[a], kPair[a] + 3);
  for (int c = 0; c < 3; ++c) field[c].assign(count_, 0.0);
  // T is real: the real and the imaginary parts apart, the latter only where there is one.
  for (int imaginary = 0; imaginary < 2; ++imaginary) {
    bool any = false;
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < count_; ++i) {
        part[c][i] = imaginary ? p[c][i].imag() : p[c][i].real();
        any = any || part[c][i] != 0;
      }
    if (!any) continue;
    convolver_->Apply({&part[0], &part[1], &part[2]}, pairs, {&out[0], &out[1], &out[2]});
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < count_; ++i) field[c][i] += imaginary ? Complex(0, out[c][i]) : Complex(out[c][i], 0);
  }
}

StaticSolve StaticDipoles::Solve(const std::vector<Complex>& inverse_alpha, int axis, double tolerance,
                                 int max_iterations, Field3& local) {
  // A P = E0 with A = 1/alpha - T; from the isolated dipoles' P = alpha E0.
  auto product = [&](const Field3& x, Field3& ax) {
    Interaction(x, ax);
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < count_; ++i) ax[c][i] = inverse_alpha[i] * x[c][i] - ax[c][i];
  };
  Field3 x, r, p, q;
  for (int c = 0; c < 3; ++c) {
    x[c].assign(count_, 0.0);
    if (c == axis)
      for (size_t i = 0; i < count_; ++i) x[c][i] = 1.0 / inverse_alpha[i];
  }
  product(x, q);
  for (int c = 0; c < 3; ++c) {
    r[c].resize(count_);
    for (size_t i = 0; i < count_; ++i) r[c][i] = (c == axis ? 1.0 : 0.0) - q[c][i];
  }
  const double norm_b = std::sqrt(static_cast<double>(count_));
  p = r;
  Complex rho = Dot(r, r);
  StaticSolve solve;
  solve.residual = Norm(r) / norm_b;
  while (solve.residual > tolerance && solve.iterations < max_iterations) {
    product(p, q);
    const Complex a = rho / Dot(p, q);
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < count_; ++i) x[c][i] += a * p[c][i], r[c][i] -= a * q[c][i];
    ++solve.iterations;
    solve.residual = Norm(r) / norm_b;
    const Complex next = Dot(r, r);
    const Complex beta = next / rho;
    rho = next;
    for (int c = 0; c < 3; ++c)
      for (size_t i = 0; i < count_; ++i) p[c][i] = r[c][i] + beta * p[c][i];
  }
  for (int c = 0; c < 3; ++c) {
    local[c].resize(count_);
    for (size_t i = 0; i < count_; ++i) local[c][i] = inverse_alpha[i] * x[c][i];
  }
  return solve;
}

void DirectInteraction(const std::vector<Voxel>& voxels, const Field3& p, Field3& field) {
  for (int c = 0; c < 3; ++c) field[c].assign(voxels.size(), 0.0);
  for (size_t i = 0; i < voxels.size(); ++i)
    for (size_t j = 0; j < voxels.size(); ++j) {
      const double d[3] = {static_cast<double>(voxels[i][0] - voxels[j][0]),
                           static_cast<double>(voxels[i][1] - voxels[j][1]),
                           static_cast<double>(voxels[i][2] - voxels[j][2])};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) field[a][i] += DipoleTensor(kPair[a][b], d[0], d[1], d[2]) * p[b][j];
    }
}
