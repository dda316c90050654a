/*
 * Loads an optical table and evaluates it at one wavelength. The reader settles which columns
 * count and whether they hold an index or a permittivity. The evaluator relies on that flag and on
 * the three-row minimum, so call it only after the reader has returned an empty string.
 */
#include "theory/material.h"

#include <cstdio>

#include "carriers/table.h"
#include "fileio/fileio.h"
#include "numtext/numtext.h"

std::string ReadIndexTable(const std::string& path, IndexTable& t) {
  File in(OpenForReading(path.c_str()));
  if (!in) return "'" + path + "' cannot be read";
  Columns columns;
  std::string title, heading;
  if (!ReadTableHead(in.get(), columns, title, heading) || !ColumnsUsable(columns))
    return "'" + path + "' names a column outside 1..3 on its second line";
  // Earlier failures leave the caller's table untouched; from here on it is overwritten, even if
  // too few rows follow.
  t = IndexTable{};
  t.permittivity = columns.e1 != 0;
  const int a = t.permittivity ? columns.e1 : columns.n1, b = t.permittivity ? columns.e2 : columns.n2;
  std::string line;
  for (bool more = true; more;) {
    more = ReadLine(in.get(), line);
    double v[3];
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]) != 3) break;
    t.wave.push_back(v[columns.wl - 1]);
    t.first.push_back(v[a - 1]);
    t.second.push_back(v[b - 1]);
  }
  if (t.wave.size() < 3) return "'" + path + "' holds fewer than 3 rows";
  return "";
}

namespace {

double Parabola3(double x, const double* xs, const double* ys) {
  // Curvature first, then the slope at the middle row, about which the parabola is expanded.
  const double a = (ys[2] - ys[1] - (xs[2] - xs[1]) * (ys[0] - ys[1]) / (xs[0] - xs[1])) /
                   ((xs[2] - xs[1]) * (xs[2] - xs[0]));
  const double b = (ys[0] - ys[1]) / (xs[0] - xs[1]) - a * (xs[0] - xs[1]);
  return (a * (x - xs[1]) + b) * (x - xs[1]) + ys[1];
}

// The least-squares mean of the two parabolas through rows 0-1-2 and 1-2-3, exact at rows 1, 2.
double Parabola4(double x, const double* xs, const double* ys) {
  const double x1 = xs[0], x2 = xs[1], x3 = xs[2], x4 = xs[3];
  double a = ((x1 - x2) * (ys[2] - ys[1]) / (x3 - x2) + ys[1] - ys[0]) * (x1 - x2) * (x1 - x3) +
             ((x4 - x2) * (ys[2] - ys[1]) / (x3 - x2) + ys[1] - ys[3]) * (x4 - x2) * (x4 - x3);
  // The curve is pinned to the two inner rows, so only the curvature is free: it minimizes the
  // summed squared misses at the outer two.
  a = -a / (((x1 - x2) * (x1 - x3)) * ((x1 - x2) * (x1 - x3)) + ((x4 - x2) * (x4 - x3)) * ((x4 - x2) * (x4 - x3)));
  const double b = (ys[2] - ys[1]) / (x3 - x2) - a * (x3 - x2);
  return (a * (x - x2) + b) * (x - x2) + ys[1];
}

}  // namespace

std::complex<double> TablePermittivity(const IndexTable& t, double x) {
  const size_t n = t.wave.size();
  const bool rising = t.wave[0] < t.wave[n - 1];
  // Compares in row order, so descending tables work too.
  auto before = [&](double a, double b) { return rising ? a < b : a > b; };
  double y = 0, z = 0;
  // The row interval holding x: rows i and i + 1.
  size_t i = 0;
  while (i + 2 < n && !before(x, t.wave[i + 1])) ++i;
  // If a wavelength is repeated, its last row wins.
  bool exact = false;
  for (size_t k = 0; k < n; ++k)
    if (t.wave[k] == x) y = t.first[k], z = t.second[k], exact = true;
  if (!exact) {
    if (i >= 1 && i + 2 < n && !before(x, t.wave[0]) && !before(t.wave[n - 1], x)) {
      y = Parabola4(x, &t.wave[i - 1], &t.first[i - 1]);
      z = Parabola4(x, &t.wave[i - 1], &t.second[i - 1]);
    } else {
      // With wavelengths 1 to 5, x = 2.5 uses rows 0-3 above, while 4.5 gives i = 3 and uses rows
      // 2-4 here.
      const size_t first = i == 0 ? 0 : n - 3;
      y = Parabola3(x, &t.wave[first], &t.first[first]);
      z = Parabola3(x, &t.wave[first], &t.second[first]);
    }
  }
  const std::complex<double> value(y, z);
  return t.permittivity ? value : value * value;
}
