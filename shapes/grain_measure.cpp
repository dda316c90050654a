#include <algorithm>
#include <map>

#include "shapes/grain.h"
#include "theory/ellipsoid.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Volume, first and second moments of a solid: sum of x dV and of x x^T dV.
struct Moments {
  double volume = 0;
  Point3 first{};
  double second[3][3] = {};
  void Add(const Moments& m, double sign) {
    volume += sign * m.volume;
    for (int i = 0; i < 3; ++i) {
      first[i] += sign * m.first[i];
      for (int j = 0; j < 3; ++j) second[i][j] += sign * m.second[i][j];
    }
  }
};

Moments Ball(const Point3& c, double r) {
  Moments m;
  m.volume = 4 * kPi / 3 * r * r * r;
  for (int i = 0; i < 3; ++i) {
    m.first[i] = m.volume * c[i];
    for (int j = 0; j < 3; ++j) m.second[i][j] = m.volume * (c[i] * c[j] + (i == j ? r * r / 5 : 0));
  }
  return m;
}

// The lens two overlapping spheres share, as slices across the line of their centres: a solid of
// revolution whose slices' areas are polynomials of degree 2 in the axial position, so three
// Gauss-Legendre points a piece integrate its moments exactly.
Moments Lens(const Point3& ca, double ra, const Point3& cb, double rb) {
  const Point3 axis = Minus(cb, ca);
  const double d = Norm(axis);
  if (d >= ra + rb) return Moments();
  if (d <= std::fabs(ra - rb)) return ra < rb ? Ball(ca, ra) : Ball(cb, rb);
  const Point3 u{axis[0] / d, axis[1] / d, axis[2] / d};
  const double plane = (d * d + ra * ra - rb * rb) / (2 * d);
  // Along the axis from ca: sphere b's cap on [d - rb, plane], sphere a's on [plane, ra].
  double v = 0, s1 = 0, s2 = 0, across = 0;
  const double nodes[3] = {-std::sqrt(0.6), 0, std::sqrt(0.6)}, weights[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
  auto piece = [&](double from, double to, const auto& radius2) {
    for (int k = 0; k < 3; ++k) {
      const double s = (from + to) / 2 + (to - from) / 2 * nodes[k], w = weights[k] * (to - from) / 2;
      const double rho2 = std::max(0.0, radius2(s)), area = kPi * rho2;
      v += w * area, s1 += w * area * s, s2 += w * area * s * s, across += w * area * rho2 / 4;
    }
  };
  piece(d - rb, plane, [&](double s) { return rb * rb - (d - s) * (d - s); });
  piece(plane, ra, [&](double s) { return ra * ra - s * s; });
  Moments m;
  m.volume = v;
  for (int i = 0; i < 3; ++i) {
    m.first[i] = v * ca[i] + s1 * u[i];
    for (int j = 0; j < 3; ++j)
      m.second[i][j] = v * ca[i] * ca[j] + s1 * (ca[i] * u[j] + u[i] * ca[j]) + s2 * u[i] * u[j] +
                       across * ((i == j ? 1 : 0) - u[i] * u[j]);
  }
  return m;
}

// The area of sphere a inside sphere b (a cap; all of a when b holds it).
double CapInside(double ra, double rb, double d) {
  if (d >= ra + rb) return 0;
  if (d <= rb - ra) return 4 * kPi * ra * ra;
  if (d <= ra - rb) return 0;
  const double plane = (d * d + ra * ra - rb * rb) / (2 * d);
  return 2 * kPi * ra * (ra - plane);
}

std::array<double, 3> SemiAxes(const Moments& m) {
  double c[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) c[i][j] = m.second[i][j] / m.volume - m.first[i] * m.first[j] / (m.volume * m.volume);
  return CovarianceSemiAxes(c);
}

}  // namespace

GrainGeometry MeasureGrain(const Grain& g) {
  GrainGeometry m;
  bool first = true;
  auto extend = [&](const Point3& lo, const Point3& hi) {
    for (int a = 0; a < 3; ++a) {
      m.low[a] = first ? lo[a] : std::min(m.low[a], lo[a]);
      m.high[a] = first ? hi[a] : std::max(m.high[a], hi[a]);
    }
    first = false;
  };
  Moments solid;
  if (g.kind == "monomers") {
    m.smallest_monomer = 1e300;
    for (const Monomer& s : g.monomers) {
      extend({s.centre[0] - s.radius, s.centre[1] - s.radius, s.centre[2] - s.radius},
             {s.centre[0] + s.radius, s.centre[1] + s.radius, s.centre[2] + s.radius});
      solid.Add(Ball(s.centre, s.radius), +1);
      m.surface += 4 * kPi * s.radius * s.radius;
      m.smallest_monomer = std::min(m.smallest_monomer, 2 * s.radius);
    }
    // The union to pairs (exact where no three monomers share a point); the contacts' necks.
    m.narrowest_contact = 1e300;
    for (size_t i = 0; i < g.monomers.size(); ++i)
      for (size_t j = i + 1; j < g.monomers.size(); ++j) {
        const Monomer &a = g.monomers[i], &b = g.monomers[j];
        const double d = Norm(Minus(a.centre, b.centre));
        if (d > (a.radius + b.radius) * (1 + 1e-9)) {
          const double gap = d - a.radius - b.radius;
          m.narrowest_gap = m.has_gaps ? std::min(m.narrowest_gap, gap) : gap;
          m.has_gaps = true;
          continue;
        }
        solid.Add(Lens(a.centre, a.radius, b.centre, b.radius), -1);
        m.surface -= CapInside(a.radius, b.radius, d) + CapInside(b.radius, a.radius, d);
        if (d <= std::fabs(a.radius - b.radius)) continue;
        m.has_contacts = true;
        const double x = (d * d + a.radius * a.radius - b.radius * b.radius) / (2 * d);
        m.narrowest_contact = std::min(m.narrowest_contact, 2 * std::sqrt(std::max(0.0, a.radius * a.radius - x * x)));
      }
    if (!m.has_contacts) m.narrowest_contact = 0;
  } else {
    for (const Point3& v : g.vertices) extend(v, v);
    // Each material's closed surface encloses its part; nested surfaces share the outer one's
    // volume, so the outer (largest) surface is the solid's.
    std::map<int, double> volume;
    for (const Triangle& t : g.triangles)
      volume[t.material] += Dot(g.vertices[t.v[0]], Cross(g.vertices[t.v[1]], g.vertices[t.v[2]])) / 6;
    int outer = volume.begin()->first;
    for (const auto& [material, v] : volume)
      if (v > volume[outer]) outer = material;
    for (const Triangle& t : g.triangles) {
      if (volume.size() > 1 && t.material != outer) continue;
      const Point3 &a = g.vertices[t.v[0]], &b = g.vertices[t.v[1]], &c = g.vertices[t.v[2]];
      m.surface += Norm(Cross(Minus(b, a), Minus(c, a))) / 2;
      // The tetrahedron (0, a, b, c): x x^T integrates to V/20 (sum of p p^T + (sum of p)(sum of p)^T).
      Moments tetra;
      tetra.volume = Dot(a, Cross(b, c)) / 6;
      const Point3 sum{a[0] + b[0] + c[0], a[1] + b[1] + c[1], a[2] + b[2] + c[2]};
      for (int i = 0; i < 3; ++i) {
        tetra.first[i] = tetra.volume * sum[i] / 4;
        for (int j = 0; j < 3; ++j)
          tetra.second[i][j] = tetra.volume / 20 * (a[i] * a[j] + b[i] * b[j] + c[i] * c[j] + sum[i] * sum[j]);
      }
      solid.Add(tetra, +1);
    }
  }
  m.volume = solid.volume;
  if (solid.volume > 0) m.moment_axes = SemiAxes(solid);
  for (int a = 0; a < 3; ++a)
    if (m.high[a] - m.low[a] > m.longest) m.longest = m.high[a] - m.low[a], m.longest_axis = a;
  return m;
}
