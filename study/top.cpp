#include "study/top.h"

#include <cmath>
#include <utility>

namespace {

using Spectrum = std::vector<std::pair<double, double>>;

// The vertex of the least-squares parabola through (x, y) of the points [from, to]; false when it
// opens downwards (upwards when opening is -1) or its vertex leaves the points' span.
bool Vertex(const Spectrum& s, size_t from, size_t to, double opening, bool reciprocal, double& where, double& value) {
  // Centred on the span, in units of it, for a well-conditioned fit.
  const double x0 = s[(from + to) / 2].first, unit = s[to].first - s[from].first;
  double a[3][4] = {};
  for (size_t i = from; i <= to; ++i) {
    const double x = (s[i].first - x0) / unit, p[5] = {1, x, x * x, x * x * x, x * x * x * x};
    const double y = reciprocal ? 1 / s[i].second : s[i].second;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) a[r][c] += p[r + c];
      a[r][3] += p[r] * y;
    }
  }
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    for (int c = 0; c < 4; ++c) std::swap(a[col][c], a[pivot][c]);
    if (a[col][col] == 0) return false;
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double f = a[r][col] / a[col][col];
      for (int c = col; c < 4; ++c) a[r][c] -= f * a[col][c];
    }
  }
  const double c0 = a[0][3] / a[0][0], c1 = a[1][3] / a[1][1], c2 = a[2][3] / a[2][2];
  if (!(c2 * opening > 0)) return false;
  const double x = -c1 / (2 * c2);
  where = x0 + x * unit;
  value = c0 + c1 * x + c2 * x * x;
  return where >= s[from].first && where <= s[to].first;
}

}  // namespace

void BandTop(const Spectrum& s, size_t i, double& where, double& height) {
  where = s[i].first, height = s[i].second;
  if (i == 0 || i + 1 >= s.size()) return;
  // Every point at or above half the top on each side, and at least the two neighbours.
  const double half = s[i].second / 2;
  size_t from = i - 1, to = i + 1;
  while (from > 0 && s[from - 1].second >= half) --from;
  while (to + 1 < s.size() && s[to + 1].second >= half) ++to;
  bool positive = true;
  for (size_t k = from; k <= to; ++k) positive &= s[k].second > 0;
  double w = 0, reciprocal = 0;
  if (positive && Vertex(s, from, to, +1, true, w, reciprocal) && reciprocal > 0) {
    where = w, height = 1 / reciprocal;
    return;
  }
  // Not a resonance's shape: the parabola through Q itself over the top and its neighbours.
  double value = 0;
  if (Vertex(s, i - 1, i + 1, -1, false, w, value)) where = w, height = value;
}
