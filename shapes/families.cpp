#include "shapes/families.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "shapes/point3.h"

namespace {

constexpr double kPi = 3.141592653589793;

using Vec = std::array<double, 3>;

Vec Unit(const Vec& p) {
  const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  return {p[0] / l, p[1] / l, p[2] / l};
}

// The Schmidt semi-normalized associated Legendre functions of cos theta up to degree lmax,
// sqrt((2 - delta_m0) (l - m)! / (l + m)!) P_lm, from the stable recurrences of the fully normalized
// ones (divided by sqrt(2l + 1)); p[l][m].
std::vector<std::vector<double>> Legendre(int lmax, double c) {
  const double s = std::sqrt(std::max(0.0, 1 - c * c));
  std::vector<std::vector<double>> full(static_cast<size_t>(lmax) + 1);
  for (int l = 0; l <= lmax; ++l) full[static_cast<size_t>(l)].assign(static_cast<size_t>(l) + 1, 0.0);
  full[0][0] = 1;
  for (int m = 1; m <= lmax; ++m)
    full[m][m] = (m == 1 ? std::sqrt(3.0) : std::sqrt((2.0 * m + 1) / (2.0 * m))) * s * full[m - 1][m - 1];
  for (int m = 0; m < lmax; ++m) full[m + 1][m] = std::sqrt(2.0 * m + 3) * c * full[m][m];
  for (int m = 0; m <= lmax; ++m)
    for (int l = m + 2; l <= lmax; ++l) {
      const double a = std::sqrt((2.0 * l - 1) * (2.0 * l + 1) / ((l - m) * static_cast<double>(l + m)));
      const double b = std::sqrt((2.0 * l + 1) * (l + m - 1.0) * (l - m - 1.0) / ((l - m) * static_cast<double>(l + m) * (2.0 * l - 3)));
      full[l][m] = a * c * full[l - 1][m] - b * full[l - 2][m];
    }
  for (int l = 0; l <= lmax; ++l)
    for (int m = 0; m <= l; ++m) full[l][m] /= std::sqrt(2.0 * l + 1);
  return full;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// A place for a monomer of radius r touching every one of the monomers `with` (indices into x) and
// overlapping none, nearest to `from`: on the circle two touches leave, or at the points three
// leave. False where there is none.
bool Touching(const std::vector<Vec>& x, double r, const std::vector<size_t>& with, const Vec& from, Vec& place) {
  const double reach = 2 * r;
  const Vec& a = x[with[0]];
  const Vec& b = x[with[1]];
  const double d = Norm(Minus(a, b));
  if (!(d > 0) || d >= 2 * reach) return false;
  const Vec ex = Unit({b[0] - a[0], b[1] - a[1], b[2] - a[2]});
  std::vector<Vec> candidates;
  if (with.size() == 2) {
    // The circle: centre midway, radius sqrt(reach^2 - d^2 / 4), across ex; its point nearest `from`.
    const Vec m{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    Vec w{from[0] - m[0], from[1] - m[1], from[2] - m[2]};
    const double along = w[0] * ex[0] + w[1] * ex[1] + w[2] * ex[2];
    for (int i = 0; i < 3; ++i) w[i] -= along * ex[i];
    if (Norm(w) < 1e-12 * r) return false;
    const Vec u = Unit(w);
    const double rho = std::sqrt(reach * reach - d * d / 4);
    candidates.push_back({m[0] + rho * u[0], m[1] + rho * u[1], m[2] + rho * u[2]});
  } else {
    // Three touches: the frame of a, b and c, and the two mirror points of the three spheres.
    const Vec& c = x[with[2]];
    const Vec ac{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double i = ex[0] * ac[0] + ex[1] * ac[1] + ex[2] * ac[2];
    Vec ey{ac[0] - i * ex[0], ac[1] - i * ex[1], ac[2] - i * ex[2]};
    const double j = Norm(ey);
    if (j < 1e-12 * r) return false;
    ey = Unit(ey);
    const Vec ez = Cross(ex, ey);
    const double px = d / 2, py = (i * i + j * j - 2 * i * px) / (2 * j), z2 = reach * reach - px * px - py * py;
    if (z2 < 0) return false;
    for (const double sign : {1.0, -1.0}) {
      const double pz = sign * std::sqrt(z2);
      candidates.push_back({a[0] + px * ex[0] + py * ey[0] + pz * ez[0], a[1] + px * ex[1] + py * ey[1] + pz * ez[1],
                            a[2] + px * ex[2] + py * ey[2] + pz * ez[2]});
    }
  }
  bool found = false;
  for (const Vec& q : candidates) {
    bool clear = true;
    for (const Vec& p : x) clear = clear && Norm(Minus(p, q)) >= reach * (1 - 1e-12);
    if (clear && (!found || Norm(Minus(q, from)) < Norm(Minus(place, from)))) place = q, found = true;
  }
  return found;
}

// Shen, Draine & Johnson's migrations: a monomer that first touched one of x moves to the nearest
// place where it touches a second (BAM1) and then a third (BAM2), where the aggregate leaves one.
void Migrate(const std::vector<Vec>& x, double r, int migrations, Vec& at) {
  std::vector<size_t> touched;
  for (size_t k = 0; k < x.size(); ++k)
    if (Norm(Minus(x[k], at)) <= 2 * r * (1 + 1e-9)) touched.push_back(k);
  for (int step = 0; step < migrations && !touched.empty(); ++step) {
    Vec best{};
    size_t chosen = x.size();
    for (size_t k = 0; k < x.size(); ++k) {
      if (std::find(touched.begin(), touched.end(), k) != touched.end()) continue;
      // The first step + 1 monomers touched, and k.
      std::vector<size_t> with(touched.begin(), touched.begin() + step + 1);
      with.push_back(k);
      Vec place{};
      if (Touching(x, r, with, at, place) && (chosen == x.size() || Norm(Minus(place, at)) < Norm(Minus(best, at))))
        best = place, chosen = k;
    }
    if (chosen == x.size()) return;
    at = best;
    touched.resize(static_cast<size_t>(step) + 1);
    touched.push_back(chosen);
  }
}

// Vertices and faces as OBJ lines, the vertices to 12 digits.
std::string ObjText(const std::vector<Vec>& v, const std::vector<std::array<int, 3>>& f) {
  std::string obj;
  for (const Vec& u : v) obj += "v " + Number(u[0]) + " " + Number(u[1]) + " " + Number(u[2]) + "\n";
  for (const auto& [a, b, c] : f) obj += "f " + std::to_string(a + 1) + " " + std::to_string(b + 1) + " " + std::to_string(c + 1) + "\n";
  return obj;
}

}  // namespace

void UnitIcosphere(int n, std::vector<std::array<double, 3>>& v, std::vector<std::array<int, 3>>& f) {
  const double t = (1 + std::sqrt(5.0)) / 2;
  v = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
       {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (Vec& p : v) p = Unit(p);
  f = {{0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
       {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8}, {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}};
  for (int s = 0; s < n; ++s) {
    std::map<std::pair<int, int>, int> middle;
    auto mid = [&](int a, int b) {
      const std::pair<int, int> key(std::min(a, b), std::max(a, b));
      const auto found = middle.find(key);
      if (found != middle.end()) return found->second;
      v.push_back(Unit({(v[a][0] + v[b][0]) / 2, (v[a][1] + v[b][1]) / 2, (v[a][2] + v[b][2]) / 2}));
      return middle[key] = static_cast<int>(v.size()) - 1;
    };
    std::vector<std::array<int, 3>> next;
    for (const auto& [a, b, c] : f) {
      const int ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
      next.insert(next.end(), {{a, ab, ca}, {b, bc, ab}, {c, ca, bc}, {ab, bc, ca}});
    }
    f = next;
  }
}

uint64_t GrainRandom::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double GrainRandom::Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }

double GrainRandom::Normal() {
  if (spare_ready_) {
    spare_ready_ = false;
    return spare_;
  }
  const double u = 1 - Uniform(), v = Uniform();
  const double r = std::sqrt(-2 * std::log(u));
  spare_ = r * std::sin(2 * kPi * v);
  spare_ready_ = true;
  return r * std::cos(2 * kPi * v);
}

std::string GaussianSphereObj(const GaussianSphere& g, std::string& obj) {
  if (!(g.radius > 0) || !std::isfinite(g.radius)) return "the radius must be a number above 0";
  if (!(g.sigma > 0 && g.sigma <= 2)) return "the relative standard deviation of the radius must lie in (0, 2]";
  if (!(g.nu >= 0 && g.nu <= 20)) return "the power-law index nu must lie in 0..20";
  if (g.lmin < 1 || g.lmax < g.lmin || g.lmax > 40) return "the degrees must satisfy 1 <= lmin <= lmax <= 40";
  if (g.subdivisions < 1 || g.subdivisions > 6) return "the subdivisions must lie in 1..6 (80 to 81920 faces)";
  const double beta2 = std::log(1 + g.sigma * g.sigma);
  std::vector<double> c(static_cast<size_t>(g.lmax) + 1, 0.0);
  double sum = 0;
  for (int l = g.lmin; l <= g.lmax; ++l) sum += c[static_cast<size_t>(l)] = std::pow(static_cast<double>(l), -g.nu);
  // The coefficients in a fixed order: degree, order, cosine then sine.
  GrainRandom random(g.seed);
  std::vector<std::vector<std::array<double, 2>>> coefficient(static_cast<size_t>(g.lmax) + 1);
  for (int l = g.lmin; l <= g.lmax; ++l) {
    const double deviation = std::sqrt(beta2 * c[static_cast<size_t>(l)] / sum);
    for (int m = 0; m <= l; ++m) {
      const double a = deviation * random.Normal(), b = deviation * random.Normal();
      coefficient[static_cast<size_t>(l)].push_back({a, m == 0 ? 0.0 : b});
    }
  }
  std::vector<Vec> v;
  std::vector<std::array<int, 3>> f;
  UnitIcosphere(g.subdivisions, v, f);
  obj = "# Gaussian random sphere (Muinonen et al. 1996): a " + Number(g.radius) + ", sigma " + Number(g.sigma) +
        ", nu " + Number(g.nu) + ", degrees " + std::to_string(g.lmin) + ".." + std::to_string(g.lmax) + ", seed " +
        std::to_string(g.seed) + ", " + std::to_string(f.size()) + " faces\n";
  for (Vec& u : v) {
    const double phi = std::atan2(u[1], u[0]);
    const std::vector<std::vector<double>> p = Legendre(g.lmax, u[2]);
    double s = 0;
    for (int l = g.lmin; l <= g.lmax; ++l)
      for (int m = 0; m <= l; ++m) {
        const auto& [a, b] = coefficient[static_cast<size_t>(l)][static_cast<size_t>(m)];
        s += p[l][m] * (a * std::cos(m * phi) + b * std::sin(m * phi));
      }
    const double r = g.radius * std::exp(s - beta2 / 2);
    u = {r * u[0], r * u[1], r * u[2]};
  }
  obj += ObjText(v, f);
  return "";
}

std::string ShapeObj(const ShapeMesh& shape, std::string& obj) {
  if (shape.subdivisions < 1 || shape.subdivisions > 6) return "the subdivisions must lie in 1..6 (80 to 81920 faces)";
  for (double a : shape.semi_axes)
    if (!(a > 0) || !std::isfinite(a)) return "the semi-axes must be numbers above 0";
  if (!(shape.core >= 0 && shape.core < 1)) return "the core's share of the radius must lie in [0, 1)";
  std::vector<Vec> v;
  std::vector<std::array<int, 3>> f;
  UnitIcosphere(shape.subdivisions, v, f);
  auto scaled = [&](double by) {
    std::vector<Vec> s = v;
    for (Vec& p : s)
      for (int a = 0; a < 3; ++a) p[a] *= by * shape.semi_axes[static_cast<size_t>(a)];
    return s;
  };
  obj = "# the icosahedron subdivided " + std::to_string(shape.subdivisions) + " times (" + std::to_string(f.size()) +
        " faces a surface), every vertex on the ellipsoid of semi-axes " + Number(shape.semi_axes[0]) + " " +
        Number(shape.semi_axes[1]) + " " + Number(shape.semi_axes[2]) + "\n";
  if (shape.core == 0) {
    obj += ObjText(scaled(1), f);
    return "";
  }
  // Material 1 the core, 2 the mantle around it (the inner surface takes the dipoles it holds).
  std::vector<std::array<int, 3>> outer = f;
  for (auto& face : outer)
    for (int& i : face) i += static_cast<int>(v.size());
  obj += "# a core of " + Number(shape.core) + " of it, material 1, inside a mantle, material 2\nusemtl core\n" +
         ObjText(scaled(shape.core), {});
  obj += ObjText(scaled(1), {});
  obj += ObjText({}, f) + "usemtl mantle\n" + ObjText({}, outer);
  return "";
}

std::string BallisticAggregateText(const BallisticAggregate& a, std::string& text) {
  constexpr int kMostMonomers = 10000, kTries = 100000;
  if (a.monomers < 1 || a.monomers > kMostMonomers)
    return "the monomer count must lie in 1.." + std::to_string(kMostMonomers);
  if (!(a.radius > 0) || !std::isfinite(a.radius)) return "the monomer radius must be a number above 0";
  if (a.migrations < 0 || a.migrations > 2) return "the migrations must be 0 (BA), 1 (BAM1) or 2 (BAM2)";
  GrainRandom random(a.seed);
  const double r = a.radius;
  std::vector<Vec> x = {{0, 0, 0}};
  while (static_cast<int>(x.size()) < a.monomers) {
    Vec centre{0, 0, 0};
    for (const Vec& p : x)
      for (int i = 0; i < 3; ++i) centre[i] += p[i] / static_cast<double>(x.size());
    double reach = 0;
    for (const Vec& p : x)
      reach = std::max(reach, std::sqrt((p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]) +
                                        (p[2] - centre[2]) * (p[2] - centre[2])));
    bool stuck = false;
    for (int attempt = 0; attempt < kTries && !stuck; ++attempt) {
      // A direction uniform on the sphere, two directions across it, an offset uniform on the disc.
      const double z = 2 * random.Uniform() - 1, phi = 2 * kPi * random.Uniform();
      const Vec k{std::sqrt(1 - z * z) * std::cos(phi), std::sqrt(1 - z * z) * std::sin(phi), z};
      const Vec helper = std::fabs(k[0]) < 0.9 ? Vec{1, 0, 0} : Vec{0, 1, 0};
      const Vec e1 = Unit({k[1] * helper[2] - k[2] * helper[1], k[2] * helper[0] - k[0] * helper[2], k[0] * helper[1] - k[1] * helper[0]});
      const Vec e2{k[1] * e1[2] - k[2] * e1[1], k[2] * e1[0] - k[0] * e1[2], k[0] * e1[1] - k[1] * e1[0]};
      const double rho = (reach + 2 * r) * std::sqrt(random.Uniform()), psi = 2 * kPi * random.Uniform();
      Vec start{};
      for (int i = 0; i < 3; ++i)
        start[i] = centre[i] + rho * (std::cos(psi) * e1[i] + std::sin(psi) * e2[i]) - (reach + 4 * r) * k[i];
      // The first touch along the line: |start + t k - x_j| = 2r.
      double first = 1e300;
      for (const Vec& p : x) {
        const Vec d{start[0] - p[0], start[1] - p[1], start[2] - p[2]};
        const double dk = d[0] * k[0] + d[1] * k[1] + d[2] * k[2], dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double disc = dk * dk - dd + 4 * r * r;
        if (disc < 0) continue;
        const double t = -dk - std::sqrt(disc);
        if (t > 0) first = std::min(first, t);
      }
      if (first == 1e300) continue;
      Vec at{start[0] + first * k[0], start[1] + first * k[1], start[2] + first * k[2]};
      if (a.migrations > 0) Migrate(x, r, a.migrations, at);
      x.push_back(at);
      stuck = true;
    }
    if (!stuck) return "no line met the aggregate in " + std::to_string(kTries) + " tries";
  }
  Vec centre{0, 0, 0};
  for (const Vec& p : x)
    for (int i = 0; i < 3; ++i) centre[i] += p[i] / static_cast<double>(x.size());
  double gyration = 0;
  for (const Vec& p : x)
    gyration += ((p[0] - centre[0]) * (p[0] - centre[0]) + (p[1] - centre[1]) * (p[1] - centre[1]) +
                 (p[2] - centre[2]) * (p[2] - centre[2])) / static_cast<double>(x.size());
  // Shen et al.: R_g with the monomers' own r^2 3/5 added, the characteristic radius sqrt(5/3) R_g.
  const double rg = std::sqrt(gyration + 0.6 * r * r), rc = std::sqrt(5.0 / 3.0) * rg;
  const double porosity = 1 - static_cast<double>(x.size()) * std::pow(r / rc, 3);
  const char* kind[] = {"BA", "BAM1", "BAM2"};
  text = "# ballistic aggregate (" + std::string(kind[a.migrations]) + ") of " + std::to_string(x.size()) +
         " monomers of radius " + Number(r) + ", seed " +
         std::to_string(a.seed) + "\n# R_g " + Number(rg) + ", characteristic radius " + Number(rc) + ", porosity " +
         Number(porosity) + " (Shen, Draine & Johnson 2008)\n";
  for (const Vec& p : x)
    text += Number(p[0] - centre[0]) + " " + Number(p[1] - centre[1]) + " " + Number(p[2] - centre[2]) + " " + Number(r) + "\n";
  return "";
}
