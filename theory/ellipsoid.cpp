#include "theory/ellipsoid.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "theory/quadrature.h"

namespace {
constexpr double kPi = 3.141592653589793;
}  // namespace

double CarlsonRF(double x, double y, double z) {
  // Duplication until the arguments agree to the series' accuracy, then its fifth-order terms.
  for (int i = 0; i < 200; ++i) {
    const double mean = (x + y + z) / 3;
    const double spread = std::max({std::fabs(mean - x), std::fabs(mean - y), std::fabs(mean - z)});
    if (spread < 1e-4 * mean) {
      const double dx = (mean - x) / mean, dy = (mean - y) / mean, dz = -dx - dy;
      const double e2 = dx * dy - dz * dz, e3 = dx * dy * dz;
      return (1 - e2 / 10 + e3 / 14 + e2 * e2 / 24 - 3 * e2 * e3 / 44) / std::sqrt(mean);
    }
    const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
    const double lambda = sx * sy + sy * sz + sz * sx;
    x = (x + lambda) / 4, y = (y + lambda) / 4, z = (z + lambda) / 4;
  }
  return std::nan("");
}

double CarlsonRD(double x, double y, double z) {
  double sum = 0, scale = 1;
  for (int i = 0; i < 200; ++i) {
    const double mean = (x + y + 3 * z) / 5;
    const double spread = std::max({std::fabs(mean - x), std::fabs(mean - y), std::fabs(mean - z)});
    if (spread < 1e-4 * mean) {
      const double dx = (mean - x) / mean, dy = (mean - y) / mean, dz = -(dx + dy) / 3;
      const double ea = dx * dy, eb = dz * dz, ec = ea - eb, ed = ea - 6 * eb, ee = ed + ec + ec;
      const double series = 1 + ed * (-3.0 / 14 + 9.0 / 88 * ed - 4.5 / 26 * dz * ee) +
                            dz * (ee / 6 + dz * (-9.0 / 22 * ec + dz * 3.0 / 26 * ea));
      return 3 * sum + scale * series / (mean * std::sqrt(mean));
    }
    const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
    const double lambda = sx * sy + sy * sz + sz * sx;
    sum += scale / (sz * (z + lambda));
    scale /= 4;
    x = (x + lambda) / 4, y = (y + lambda) / 4, z = (z + lambda) / 4;
  }
  return std::nan("");
}

std::array<double, 3> DepolarizationFactors(const std::array<double, 3>& a) {
  // int_0^inf ds / ((z + s) R(s)) = (2/3) R_D(x, y, z) with the axis of interest last.
  const double abc = a[0] * a[1] * a[2];
  std::array<double, 3> l{};
  for (int i = 0; i < 3; ++i) {
    const double others[2] = {a[(i + 1) % 3], a[(i + 2) % 3]};
    l[static_cast<size_t>(i)] = abc / 3 * CarlsonRD(others[0] * others[0], others[1] * others[1], a[i] * a[i]);
  }
  return l;
}

double CapacitanceRadius(const std::array<double, 3>& a) {
  return 1 / CarlsonRF(a[0] * a[0], a[1] * a[1], a[2] * a[2]);
}

std::array<double, 3> SheetShares(const std::array<double, 3>& a) {
  // Gauss-Legendre in cos(theta) (a smooth integrand: 48 nodes reach double precision for axis
  // ratios to 10) times the trapezoid rule in phi, exact for its trigonometric polynomials.
  constexpr int kNodes = 48, kPhi = 96;
  std::vector<double> nodes, weights;
  GaussLegendre(kNodes, nodes, weights);
  std::array<double, 3> share{};
  for (int i = 0; i < kNodes; ++i)
    for (int j = 0; j < kPhi; ++j) {
      const double phi = 2 * kPi * j / kPhi, s = std::sqrt(1 - nodes[i] * nodes[i]);
      // The normal is along (u_x/a, u_y/b, u_z/c) at the point (a u_x, b u_y, c u_z).
      const double g[3] = {s * std::cos(phi) / a[0], s * std::sin(phi) / a[1], nodes[i] / a[2]};
      const double norm2 = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
      for (size_t k = 0; k < 3; ++k) share[k] += weights[i] * (2 * kPi / kPhi) * (1 - g[k] * g[k] / norm2);
    }
  for (double& s : share) s /= 4 * kPi;
  return share;
}

std::complex<double> AxisPolarizability(double volume, double depolarization, std::complex<double> eps) {
  return volume * (eps - 1.0) / (1.0 + depolarization * (eps - 1.0));
}

CrossSections DipoleCrossSections(std::complex<double> alpha, double k) {
  const std::complex<double> corrected = alpha / (1.0 - std::complex<double>(0, 1) * k * k * k * alpha / (6 * kPi));
  CrossSections c;
  c.ext = k * corrected.imag();
  c.sca = k * k * k * k * std::norm(corrected) / (6 * kPi);
  c.abs = c.ext - c.sca;
  return c;
}

void VoxelMoments::Add(int x, int y, int z) {
  const int64_t v[3] = {x, y, z};
  ++count;
  for (int i = 0; i < 3; ++i) {
    sum[i] += v[i];
    for (int j = 0; j < 3; ++j) products[i][j] += v[i] * v[j];
  }
}

std::array<double, 3> MomentSemiAxes(const std::vector<std::array<int, 3>>& voxels) {
  VoxelMoments moments;
  for (const auto& v : voxels) moments.Add(v[0], v[1], v[2]);
  return MomentSemiAxes(moments);
}

std::array<double, 3> MomentSemiAxes(const VoxelMoments& m) {
  if (m.count == 0) return {0, 0, 0};
  const double n = static_cast<double>(m.count);
  // The covariance from the exact integer sums (their products would overflow at large grids).
  double c[3][3], mean[3];
  for (int i = 0; i < 3; ++i) mean[i] = static_cast<double>(m.sum[i]) / n;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = static_cast<double>(m.products[i][j]) / n - mean[i] * mean[j];
  for (int i = 0; i < 3; ++i) c[i][i] += 1.0 / 12;
  return CovarianceSemiAxes(c);
}

std::array<double, 3> CovarianceSemiAxes(const double covariance[3][3]) {
  double c[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = covariance[i][j];
  // Cyclic Jacobi rotations: a 3 x 3 symmetric matrix is diagonal to rounding in a few sweeps.
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = c[0][1] * c[0][1] + c[0][2] * c[0][2] + c[1][2] * c[1][2];
    if (off <= 1e-30 * (c[0][0] * c[0][0] + c[1][1] * c[1][1] + c[2][2] * c[2][2])) break;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (c[p][q] == 0) continue;
        const double theta = (c[q][q] - c[p][p]) / (2 * c[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double cs = 1 / std::sqrt(t * t + 1), sn = t * cs;
        for (int k = 0; k < 3; ++k) {  // columns p, q
          const double kp = c[k][p], kq = c[k][q];
          c[k][p] = cs * kp - sn * kq, c[k][q] = sn * kp + cs * kq;
        }
        for (int k = 0; k < 3; ++k) {  // rows p, q
          const double pk = c[p][k], qk = c[q][k];
          c[p][k] = cs * pk - sn * qk, c[q][k] = sn * pk + cs * qk;
        }
      }
  }
  std::array<double, 3> axes = {std::sqrt(5 * std::max(c[0][0], 0.0)), std::sqrt(5 * std::max(c[1][1], 0.0)),
                                std::sqrt(5 * std::max(c[2][2], 0.0))};
  std::sort(axes.begin(), axes.end(), std::greater<double>());
  return axes;
}
