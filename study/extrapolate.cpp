#include "study/extrapolate.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The least-squares polynomial of the given degree (1 or 2) through the points; its
// coefficients c[0] + c[1] d + c[2] d^2 and the residual sum of squares. Solved from the normal
// equations in units of the largest spacing, by Gaussian elimination with pivoting.
std::vector<double> Fit(const std::vector<double>& d, const std::vector<double>& q, int degree, double& rss) {
  const double scale = *std::max_element(d.begin(), d.end());
  const int n = degree + 1;
  double a[3][4] = {};
  for (size_t i = 0; i < d.size(); ++i) {
    const double x = d[i] / scale;
    double powers[5] = {1, x, x * x, x * x * x, x * x * x * x};
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) a[r][c] += powers[r + c];
      a[r][n] += powers[r] * q[i];
    }
  }
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int r = col + 1; r < n; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    for (int c = 0; c <= n; ++c) std::swap(a[col][c], a[pivot][c]);
    for (int r = 0; r < n; ++r) {
      if (r == col || a[col][col] == 0) continue;
      const double f = a[r][col] / a[col][col];
      for (int c = col; c <= n; ++c) a[r][c] -= f * a[col][c];
    }
  }
  std::vector<double> coefficient(3, 0.0);
  double unit = 1;
  for (int r = 0; r < n; ++r, unit *= scale) coefficient[r] = a[r][n] / a[r][r] / unit;
  rss = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    const double fitted = coefficient[0] + coefficient[1] * d[i] + coefficient[2] * d[i] * d[i];
    rss += (q[i] - fitted) * (q[i] - fitted);
  }
  return coefficient;
}

}  // namespace

Extrapolated ExtrapolateToZero(const std::vector<double>& d, const std::vector<double>& q) {
  Extrapolated result;
  const size_t n = std::min(d.size(), q.size());
  if (n < 2) return result;
  // The two finest grids: the smallest spacings.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&d](size_t a, size_t b) { return d[a] < d[b]; });
  const double d1 = d[order[0]], d2 = d[order[1]], q1 = q[order[0]], q2 = q[order[1]];
  const double line = q1 - (q2 - q1) / (d2 - d1) * d1;
  if (n == 2) {
    result.value = line;
    result.error = std::fabs(line - q1);
    return result;
  }
  double rss = 0;
  const std::vector<double> dd(d.begin(), d.begin() + static_cast<long>(n)), qq(q.begin(), q.begin() + static_cast<long>(n));
  const std::vector<double> c = Fit(dd, qq, 2, rss);
  double rss_line = 0;
  const double straight = Fit(dd, qq, 1, rss_line)[0];
  result.value = c[0];
  for (size_t i = 0; i < n; ++i)
    result.residual = std::max(result.residual, std::fabs(qq[i] - (c[0] + c[1] * dd[i] + c[2] * dd[i] * dd[i])));
  // Where the grids scatter (a voxel particle's shape error does not fall smoothly), the curvature
  // is uncertain: the straight fit through every grid bounds what it may change.
  result.error = std::max(std::fabs(c[0] - line), std::fabs(c[0] - straight));
  if (n >= 4) {
    // The standard error of the constant term: sigma^2 times the (0, 0) element of the inverse
    // of the normal matrix, found as the change of c0 per unit of its right-hand side.
    const double sigma2 = rss / static_cast<double>(n - 3);
    double s[3][3] = {};
    for (size_t i = 0; i < n; ++i) {
      const double p[3] = {1, dd[i], dd[i] * dd[i]};
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) s[r][k] += p[r] * p[k];
    }
    const double det = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
                       s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
                       s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    const double inverse00 = (s[1][1] * s[2][2] - s[1][2] * s[2][1]) / det;
    if (det != 0 && inverse00 > 0) result.error = std::max(result.error, std::sqrt(sigma2 * inverse00));
  }
  return result;
}
