#include "theory/cluster.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "theory/quadrature.h"

namespace {

constexpr double kPi = 3.141592653589793;
using Complex = std::complex<double>;

// Solves a x = b for several right-hand sides (columns of b, row-major n x k) by Gaussian
// elimination with partial pivoting; a and b are overwritten.
void SolveInPlace(std::vector<Complex>& a, std::vector<Complex>& b, size_t n, size_t k) {
  for (size_t col = 0; col < n; ++col) {
    size_t pivot = col;
    for (size_t r = col + 1; r < n; ++r)
      if (std::abs(a[r * n + col]) > std::abs(a[pivot * n + col])) pivot = r;
    if (a[pivot * n + col] == Complex(0)) throw std::runtime_error("the cluster's multipole system is singular");
    if (pivot != col) {
      for (size_t c = 0; c < n; ++c) std::swap(a[col * n + c], a[pivot * n + c]);
      for (size_t c = 0; c < k; ++c) std::swap(b[col * k + c], b[pivot * k + c]);
    }
    const Complex inverse = 1.0 / a[col * n + col];
    for (size_t r = col + 1; r < n; ++r) {
      const Complex f = a[r * n + col] * inverse;
      if (f == Complex(0)) continue;
      for (size_t c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
      for (size_t c = 0; c < k; ++c) b[r * k + c] -= f * b[col * k + c];
    }
  }
  for (size_t row = n; row-- > 0;)
    for (size_t c = 0; c < k; ++c) {
      Complex sum = b[row * k + c];
      for (size_t j = row + 1; j < n; ++j) sum -= a[row * n + j] * b[j * k + c];
      b[row * k + c] = sum / a[row * n + row];
    }
}

using Matrix3 = std::array<std::array<double, 3>, 3>;

std::array<double, 3> Apply(const Matrix3& r, const std::array<double, 3>& v) {
  return {r[0][0] * v[0] + r[0][1] * v[1] + r[0][2] * v[2], r[1][0] * v[0] + r[1][1] * v[1] + r[1][2] * v[2],
          r[2][0] * v[0] + r[2][1] * v[1] + r[2][2] * v[2]};
}

// A rotation whose third row is the unit vector u: it takes u onto the polar axis.
Matrix3 OntoPolarAxis(const std::array<double, 3>& u) {
  // The first row: the coordinate axis least along u, made orthogonal to it.
  int least = 0;
  for (int a = 1; a < 3; ++a)
    if (std::fabs(u[a]) < std::fabs(u[least])) least = a;
  std::array<double, 3> e1{};
  e1[least] = 1;
  const double along = e1[0] * u[0] + e1[1] * u[1] + e1[2] * u[2];
  for (int a = 0; a < 3; ++a) e1[a] -= along * u[a];
  const double norm = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
  for (double& c : e1) c /= norm;
  const std::array<double, 3> e2 = {u[1] * e1[2] - u[2] * e1[1], u[2] * e1[0] - u[0] * e1[2], u[0] * e1[1] - u[1] * e1[0]};
  return {e1, e2, u};
}

// The rotation matrices of every degree up to L: Y_lm(R s) = sum over m' of e[l][m][m'] Y_lm'(s),
// by a quadrature exact for harmonics of degree 2L (Gauss-Legendre in cos theta, even in phi).
std::vector<std::vector<Complex>> RotationMatrices(int order, const Matrix3& r) {
  std::vector<double> x, w;
  GaussLegendre(order + 1, x, w);
  const int phis = 2 * order + 2;
  std::vector<std::vector<Complex>> e(static_cast<size_t>(order) + 1);
  for (int l = 0; l <= order; ++l) e[static_cast<size_t>(l)].assign(static_cast<size_t>((2 * l + 1) * (2 * l + 1)), Complex(0));
  std::vector<Complex> plain, turned;
  for (size_t t = 0; t < x.size(); ++t)
    for (int p = 0; p < phis; ++p) {
      const double phi = 2 * kPi * p / phis, sine = std::sqrt(std::max(0.0, 1 - x[t] * x[t]));
      const std::array<double, 3> s = {sine * std::cos(phi), sine * std::sin(phi), x[t]};
      SphericalHarmonics(order, s, plain);
      SphericalHarmonics(order, Apply(r, s), turned);
      const double weight = w[t] * 2 * kPi / phis;
      for (int l = 0; l <= order; ++l) {
        std::vector<Complex>& el = e[static_cast<size_t>(l)];
        const int base = l * l + l, width = 2 * l + 1;
        for (int m = -l; m <= l; ++m) {
          const Complex a = weight * turned[static_cast<size_t>(base + m)];
          for (int mp = -l; mp <= l; ++mp)
            el[static_cast<size_t>((m + l) * width + mp + l)] += a * std::conj(plain[static_cast<size_t>(base + mp)]);
        }
      }
    }
  return e;
}

// The re-expansion about centre i of the outer multipole Y_lm / r_j^(l+1) of a sphere j below it
// on the polar axis at distance d: sum over n of A(l, n, m) r^n Y_nm / d^(l+n+1), with
// A = (-1)^(n+m) sqrt((2l+1)/(2n+1)) (l+n)! / sqrt((l+m)!(l-m)!(n+m)!(n-m)!) (from 1/|r + d z| =
// sum of (-r)^n P_n / d^(n+1), differentiated as the irregular harmonic is made from 1/r), the same
// at -m; scaled by a_i^n a_j^(l+1). A sphere j above takes (-1)^(l+n) more (the mirror z -> -z).
double Axial(int l, int n, int m, double d, double ai, double aj) {
  m = std::abs(m);
  if (m > l || m > n) return 0;
  const double log_a = std::lgamma(l + n + 1.0) -
                       0.5 * (std::lgamma(l + m + 1.0) + std::lgamma(l - m + 1.0) + std::lgamma(n + m + 1.0) +
                              std::lgamma(n - m + 1.0)) +
                       n * std::log(ai / d) + (l + 1) * std::log(aj / d);
  return ((n + m) % 2 ? -1.0 : 1.0) * std::sqrt((2.0 * l + 1) / (2.0 * n + 1)) * std::exp(log_a);
}

}  // namespace

void SphericalHarmonics(int order, const std::array<double, 3>& direction, std::vector<Complex>& out) {
  const double r = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  const double c = r > 0 ? direction[2] / r : 1, s = std::sqrt(std::max(0.0, 1 - c * c));
  const double phi = std::atan2(direction[1], direction[0]);
  out.assign(static_cast<size_t>((order + 1) * (order + 1)), Complex(0));
  // Orthonormal associated Legendre functions by the stable three-term recurrence in l.
  std::vector<double> p(static_cast<size_t>((order + 1) * (order + 1)), 0.0);
  auto at = [](int l, int m) { return static_cast<size_t>(l * l + l + m); };
  double pmm = std::sqrt(1 / (4 * kPi));
  for (int m = 0; m <= order; ++m) {
    if (m > 0) pmm *= -std::sqrt((2.0 * m + 1) / (2.0 * m)) * s;
    p[at(m, m)] = pmm;
    if (m + 1 <= order) p[at(m + 1, m)] = std::sqrt(2.0 * m + 3) * c * pmm;
    for (int l = m + 2; l <= order; ++l) {
      const double a = std::sqrt((4.0 * l * l - 1) / (static_cast<double>(l) * l - static_cast<double>(m) * m));
      const double b = std::sqrt((static_cast<double>(l - 1) * (l - 1) - static_cast<double>(m) * m) /
                                 (4.0 * (l - 1) * (l - 1) - 1));
      p[at(l, m)] = a * (c * p[at(l - 1, m)] - b * p[at(l - 2, m)]);
    }
  }
  for (int l = 0; l <= order; ++l)
    for (int m = 0; m <= l; ++m) {
      const Complex y = p[at(l, m)] * std::polar(1.0, m * phi);
      out[at(l, m)] = y;
      if (m > 0) out[at(l, -m)] = (m % 2 ? -1.0 : 1.0) * std::conj(y);
    }
}

Cluster::Cluster(std::vector<ClusterSphere> spheres, int order, bool along_line)
    : spheres_(std::move(spheres)), order_(order), size_((order + 1) * (order + 1)) {
  const size_t n = spheres_.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < i; ++j)
      if (spheres_[i].centre == spheres_[j].centre) throw std::runtime_error("two spheres of the cluster share a centre");
  // One line: every centre within 1e-12 of the cluster's size from the line through the first and
  // the farthest from it.
  std::array<double, 3> u{};
  double farthest = 0, size = 0;
  for (size_t i = 1; i < n; ++i) {
    std::array<double, 3> v{};
    for (int a = 0; a < 3; ++a) v[a] = spheres_[i].centre[a] - spheres_[0].centre[a];
    const double d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (d > farthest) farthest = d, u = {v[0] / d, v[1] / d, v[2] / d};
  }
  for (const ClusterSphere& s : spheres_) size = std::max(size, farthest + s.radius);
  line_ = along_line && n > 1;
  std::vector<double> place(n, 0.0);
  for (size_t i = 0; i < n && line_; ++i) {
    std::array<double, 3> v{};
    for (int a = 0; a < 3; ++a) v[a] = spheres_[i].centre[a] - spheres_[0].centre[a];
    place[i] = v[0] * u[0] + v[1] * u[1] + v[2] * u[2];
    for (int a = 0; a < 3; ++a) line_ &= std::fabs(v[a] - place[i] * u[a]) <= 1e-12 * size;
  }
  if (line_) {
    frame_ = OntoPolarAxis(u);
    for (int m = 0; m < 2; ++m) axial_[m].resize(n * n);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) {
        if (i == j) continue;
        const double d = std::fabs(place[i] - place[j]);
        const bool above = place[j] > place[i];
        for (int m = 0; m < 2; ++m) {
          std::vector<double>& t = axial_[m][i * n + j];
          t.assign(static_cast<size_t>((order_ + 1) * (order_ + 1)), 0.0);
          for (int nn = 0; nn <= order_; ++nn)
            for (int l = 0; l <= order_; ++l)
              t[static_cast<size_t>(nn * (order_ + 1) + l)] =
                  (above && (l + nn) % 2 ? -1.0 : 1.0) * Axial(l, nn, m, d, spheres_[i].radius, spheres_[j].radius);
        }
      }
    return;
  }
  translation_.resize(n * n);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      if (i == j) continue;
      std::array<double, 3> w{};
      for (int a = 0; a < 3; ++a) w[a] = spheres_[i].centre[a] - spheres_[j].centre[a];
      const double d = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      for (double& c : w) c /= d;
      // Turned so that i lies above j on the polar axis, re-expanded there order by order, turned back.
      const std::vector<std::vector<Complex>> e = RotationMatrices(order_, OntoPolarAxis(w));
      std::vector<Complex>& t = translation_[i * n + j];
      t.assign(static_cast<size_t>(size_) * static_cast<size_t>(size_), Complex(0));
      for (int nn = 0; nn <= order_; ++nn)
        for (int l = 0; l <= order_; ++l) {
          const int most = std::min(nn, l);
          std::vector<double> axial(static_cast<size_t>(2 * most + 1));
          for (int mp = -most; mp <= most; ++mp)
            axial[static_cast<size_t>(mp + most)] = Axial(l, nn, mp, d, spheres_[i].radius, spheres_[j].radius);
          const std::vector<Complex>&el = e[static_cast<size_t>(l)], &en = e[static_cast<size_t>(nn)];
          for (int m2 = -nn; m2 <= nn; ++m2)
            for (int m = -l; m <= l; ++m) {
              // Global Y_lm about j in the turned frame: conj(e_l[m'][m]); re-expanded; turned back: e_n[m'][m2].
              Complex sum = 0;
              for (int mp = -most; mp <= most; ++mp)
                sum += std::conj(el[static_cast<size_t>((mp + l) * (2 * l + 1) + m + l)]) *
                       axial[static_cast<size_t>(mp + most)] * en[static_cast<size_t>((mp + nn) * (2 * nn + 1) + m2 + nn)];
              t[static_cast<size_t>(Index(nn, m2)) * static_cast<size_t>(size_) + static_cast<size_t>(Index(l, m))] = sum;
            }
        }
    }
}

// Scaled unknowns x_i(n, m) = B_i(n, m) / a_i^(n+1) (B the outer multipoles' coefficients) and
// the regular field's y_i(n, m) = C_i(n, m) a_i^n: on each sphere x = -tau_n (y_applied + T x),
// tau_n = (eps - 1) n / (eps n + n + 1), so (1 + tau T) x = -tau y_applied, for the orders 1 to L
// (a neutral dielectric holds no charge of order 0).

std::array<std::array<Complex, 3>, 3> Cluster::Polarizability(const std::vector<Complex>& eps) const {
  for (const ClusterSphere& s : spheres_)
    if (s.material < 1 || static_cast<size_t>(s.material) > eps.size())
      throw std::runtime_error("a sphere names a material without a permittivity");
  if (line_) return LinePolarizability(eps);
  const size_t n = spheres_.size(), per = static_cast<size_t>(size_ - 1), total = n * per;
  std::vector<Complex> a(total * total, Complex(0)), b(total * 3, Complex(0));
  std::vector<Complex> tau(n * per);
  for (size_t i = 0; i < n; ++i) {
    const Complex e = eps[static_cast<size_t>(spheres_[i].material - 1)];
    for (int l = 1; l <= order_; ++l)
      for (int m = -l; m <= l; ++m) tau[i * per + static_cast<size_t>(Index(l, m) - 1)] = (e - 1.0) * double(l) / (e * double(l) + double(l + 1));
  }
  for (size_t i = 0; i < n; ++i)
    for (size_t r = 0; r < per; ++r) {
      const size_t row = i * per + r;
      a[row * total + row] += 1.0;
      for (size_t j = 0; j < n; ++j) {
        if (j == i) continue;
        const std::vector<Complex>& t = translation_[i * n + j];
        for (size_t c = 0; c < per; ++c)
          a[row * total + j * per + c] += tau[row] * t[(r + 1) * static_cast<size_t>(size_) + c + 1];
      }
    }
  // The applied field E along x, y, z (unit, phi = -E.r): its first-order regular coefficients.
  const double s = std::sqrt(4 * kPi / 3), h = 1 / std::sqrt(2.0);
  const Complex i1(0, 1);
  for (size_t i = 0; i < n; ++i) {
    const double ai = spheres_[i].radius;
    // Index(1, -1) - 1 = 0, Index(1, 0) - 1 = 1, Index(1, 1) - 1 = 2.
    const Complex c[3][3] = {{-s * h, 0.0, s * h}, {-s * h * i1, 0.0, -s * h * i1}, {0.0, -s, 0.0}};
    for (int axis = 0; axis < 3; ++axis)
      for (int k = 0; k < 3; ++k) b[(i * per + static_cast<size_t>(k)) * 3 + static_cast<size_t>(axis)] = -tau[i * per + static_cast<size_t>(k)] * ai * c[axis][k];
  }
  SolveInPlace(a, b, total, 3);
  std::array<std::array<Complex, 3>, 3> alpha{};
  for (size_t i = 0; i < n; ++i) {
    const double a2 = spheres_[i].radius * spheres_[i].radius;
    for (int axis = 0; axis < 3; ++axis) {
      const Complex bm = a2 * b[(i * per + 0) * 3 + static_cast<size_t>(axis)], b0 = a2 * b[(i * per + 1) * 3 + static_cast<size_t>(axis)],
                    bp = a2 * b[(i * per + 2) * 3 + static_cast<size_t>(axis)];
      alpha[0][static_cast<size_t>(axis)] += (bm - bp) * h / s;
      alpha[1][static_cast<size_t>(axis)] += -i1 * (bm + bp) * h / s;
      alpha[2][static_cast<size_t>(axis)] += b0 / s;
    }
  }
  return alpha;
}

double Cluster::Capacitance(std::vector<double>* shares) const {
  // Every sphere at potential 1: the order 0 included, tau = 1 (a conductor), the surface's mean
  // potential sqrt(4 pi) Y_00.
  // On one line only the azimuthal order 0 holds charge or answers it.
  const size_t n = spheres_.size(), per = line_ ? static_cast<size_t>(order_ + 1) : static_cast<size_t>(size_),
               total = n * per;
  std::vector<Complex> a(total * total, Complex(0)), b(total, Complex(0));
  for (size_t i = 0; i < n; ++i)
    for (size_t r = 0; r < per; ++r) {
      const size_t row = i * per + r;
      a[row * total + row] += 1.0;
      for (size_t j = 0; j < n; ++j)
        if (j != i)
          for (size_t c = 0; c < per; ++c)
            a[row * total + j * per + c] += line_ ? Complex(axial_[0][i * n + j][r * per + c]) : translation_[i * n + j][r * per + c];
    }
  for (size_t i = 0; i < n; ++i) b[i * per] = std::sqrt(4 * kPi);
  SolveInPlace(a, b, total, 1);
  double sum = 0;
  std::vector<double> q(n);
  for (size_t i = 0; i < n; ++i) sum += q[i] = spheres_[i].radius * b[i * per].real() / std::sqrt(4 * kPi);
  if (shares) {
    shares->clear();
    for (double v : q) shares->push_back(v / sum);
  }
  return sum;
}

std::array<std::array<Complex, 3>, 3> Cluster::LinePolarizability(const std::vector<Complex>& eps) const {
  // In the line's frame: the field along the line excites the azimuthal order 0, across it the
  // orders 1 and -1 (alike, opposite), each its own system over the degrees 1 to L.
  const size_t n = spheres_.size(), per = static_cast<size_t>(order_), total = n * per, width = static_cast<size_t>(order_ + 1);
  const double s = std::sqrt(4 * kPi / 3), h = 1 / std::sqrt(2.0);
  Complex local[2] = {0.0, 0.0};  // across (x of the frame), along (z)
  for (int m = 0; m < 2; ++m) {
    std::vector<Complex> a(total * total, Complex(0)), b(total, Complex(0));
    for (size_t i = 0; i < n; ++i) {
      const Complex e = eps[static_cast<size_t>(spheres_[i].material - 1)];
      for (size_t r = 0; r < per; ++r) {
        const double l = static_cast<double>(r + 1);
        const Complex tau = (e - 1.0) * l / (e * l + l + 1.0);
        const size_t row = i * per + r;
        a[row * total + row] += 1.0;
        for (size_t j = 0; j < n; ++j)
          if (j != i)
            for (size_t c = 0; c < per; ++c) a[row * total + j * per + c] += tau * axial_[m][i * n + j][(r + 1) * width + c + 1];
        // The applied unit field: along z, C_10 = -s; along x, C_11 = s h.
        if (r == 0) b[row] = -tau * spheres_[i].radius * (m == 0 ? -s : s * h);
      }
    }
    SolveInPlace(a, b, total, 1);
    for (size_t i = 0; i < n; ++i) {
      const Complex b1 = spheres_[i].radius * spheres_[i].radius * b[i * per];
      local[1 - m] += m == 0 ? b1 / s : -2.0 * h * b1 / s;
    }
  }
  // alpha = R^T diag(across, across, along) R.
  std::array<std::array<Complex, 3>, 3> alpha{};
  for (int p = 0; p < 3; ++p)
    for (int q = 0; q < 3; ++q)
      for (int k = 0; k < 3; ++k) alpha[p][q] += frame_[k][p] * (k == 2 ? local[1] : local[0]) * frame_[k][q];
  return alpha;
}

std::string MakeClusterTheory(const std::vector<ClusterSphere>& spheres, ClusterTheory& theory) {
  theory = ClusterTheory();
  if (spheres.empty()) return "no sphere";
  std::array<double, 3> centroid{};
  for (const ClusterSphere& s : spheres) {
    if (!(s.radius > 0)) return "a sphere's radius is not above 0";
    const double v = 4 * kPi / 3 * s.radius * s.radius * s.radius;
    theory.volume += v;
    for (int a = 0; a < 3; ++a) centroid[a] += v * s.centre[a];
    theory.materials = std::max(theory.materials, s.material);
  }
  for (double& c : centroid) c /= theory.volume;
  for (size_t i = 0; i < spheres.size(); ++i) {
    double r = 0;
    for (int a = 0; a < 3; ++a) r += (spheres[i].centre[a] - centroid[a]) * (spheres[i].centre[a] - centroid[a]);
    theory.extent = std::max(theory.extent, std::sqrt(r) + spheres[i].radius);
    for (size_t j = 0; j < i; ++j) {
      double d = 0;
      for (int a = 0; a < 3; ++a) d += (spheres[i].centre[a] - spheres[j].centre[a]) * (spheres[i].centre[a] - spheres[j].centre[a]);
      // Touching to rounding counts as touching.
      if (std::sqrt(d) < (spheres[i].radius + spheres[j].radius) * (1 - 1e-9))
        return "monomers " + std::to_string(j + 1) + " and " + std::to_string(i + 1) +
               " overlap, and the multipole expansions about their centres do not reach the part they share "
               "(touching or apart spheres have a theory)";
    }
  }
  theory.spheres = spheres;
  auto first = std::make_shared<const Cluster>(spheres, 8);
  const bool line = first->OnALine();
  const std::vector<int> orders = line ? std::vector<int>{8, 16, 32, 64, 128} : std::vector<int>{4, 8, 12};
  for (int order : orders) theory.orders.push_back(order == 8 ? first : std::make_shared<const Cluster>(spheres, order));
  theory.capacitance = theory.orders.back()->Capacitance();
  return "";
}

ClusterAnswer ClusterPolarizability(const ClusterTheory& theory, const std::vector<Complex>& eps) {
  ClusterAnswer answer;
  std::array<std::array<Complex, 3>, 3> previous{};
  for (size_t k = 0; k < theory.orders.size(); ++k) {
    const auto alpha = theory.orders[k]->Polarizability(eps);
    double largest = 0, moved = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) largest = std::max(largest, std::abs(alpha[i][j])), moved = std::max(moved, std::abs(alpha[i][j] - previous[i][j]));
    answer.alpha = alpha;
    answer.order = theory.orders[k]->order();
    answer.residual = k == 0 || largest == 0 ? 1 : moved / largest;
    if (k > 0 && answer.residual < 1e-6) break;
    previous = alpha;
  }
  return answer;
}
