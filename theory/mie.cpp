#include "theory/mie.h"

#include <algorithm>
#include <cmath>
#include <vector>

using Complex = std::complex<double>;

namespace {

// The coefficient a_n or b_n of a sphere of size parameter x from the logarithmic derivative term
// (D/m or m D, with the coated sphere's shell terms folded in) and the Riccati-Bessel functions.
Complex Coefficient(Complex derivative, double n, double x, double psi, double psi1, Complex xi,
                    Complex xi1) {
  const Complex a = derivative + n / x;
  return (a * psi - psi1) / (a * xi - xi1);
}

// The efficiencies' series, term by term, and their values at size parameter x.
struct Series {
  double sca = 0, ext = 0;
  Complex back = 0;
  void Add(int n, Complex an, Complex bn) {
    const double weight = 2.0 * n + 1;
    sca += weight * (std::norm(an) + std::norm(bn));
    ext += weight * (an + bn).real();
    back += weight * (n % 2 ? -1.0 : 1.0) * (an - bn);
  }
  MieEfficiencies At(double x) const {
    MieEfficiencies q;
    q.q_sca = 2 * sca / (x * x);
    q.q_ext = 2 * ext / (x * x);
    q.q_abs = q.q_ext - q.q_sca;
    q.q_back = std::norm(back) / (x * x);
    return q;
  }
};

int Nstop(double x) { return static_cast<int>(x + 4 * std::cbrt(x) + 2); }

// The logarithmic derivatives D_1..D_nstop of psi_n at z, by BHMIE's downward recurrence.
std::vector<Complex> LogDerivatives(Complex z, int nstop) {
  const int nmx = static_cast<int>(std::max(static_cast<double>(nstop), std::abs(z))) + 15;
  std::vector<Complex> d(static_cast<size_t>(nmx) + 1, 0.0);
  for (int n = nmx - 1; n >= 1; --n) {
    const double en = n + 1;
    d[static_cast<size_t>(n)] = en / z - 1.0 / (d[static_cast<size_t>(n) + 1] + en / z);
  }
  return d;
}

// The efficiencies of a sphere of size parameter x from what its inside presents at the surface:
// for each n, the term of the electric multipoles (D_n/m for a homogeneous sphere) and of the
// magnetic ones (m D_n), as inside(n) returns them.
template <typename Inside>
MieEfficiencies FromInside(double x, Inside inside) {
  double psi0 = std::cos(x), psi1 = std::sin(x), chi0 = -std::sin(x), chi1 = std::cos(x);
  Complex xi1(psi1, -chi1);
  Series series;
  for (int n = 1; n <= Nstop(x); ++n) {
    const double en = n;
    const double psi = (2 * en - 1) * psi1 / x - psi0;
    const double chi = (2 * en - 1) * chi1 / x - chi0;
    const Complex xi(psi, -chi);
    const std::pair<Complex, Complex> terms = inside(n);
    series.Add(n, Coefficient(terms.first, en, x, psi, psi1, xi, xi1),
               Coefficient(terms.second, en, x, psi, psi1, xi, xi1));
    psi0 = psi1, psi1 = psi, chi0 = chi1, chi1 = chi;
    xi1 = Complex(psi1, -chi1);
  }
  return series.At(x);
}

// The terms the inside presents at the surface (electric, magnetic), with the film crossed. A
// sheet's current is the jump of the tangential magnetic field: the electric term's inverse (the
// inner admittance) rises by k s = i tau, the magnetic term falls by it. A thin layer of added
// permittivity d over thickness t (d t = s) carried across by the radial wave equation to first
// order in s: the magnetic term as the sheet's, the electric term e - k s (e^2 + n(n+1)/(eps x)^2)
// (the second part the normal field, which a sheet does not follow; for the dipole at small x it
// adds half the first: the layer's 3/2).
std::pair<Complex, Complex> ThroughFilm(std::pair<Complex, Complex> terms, const SurfaceFilm& film, int n, double x,
                                        Complex eps) {
  const Complex ks = film.strength;
  if (film.kind == SurfaceFilm::Kind::kSheet) return {terms.first / (1.0 + ks * terms.first), terms.second - ks};
  if (film.kind == SurfaceFilm::Kind::kLayer) {
    const Complex e = terms.first;
    return {e - ks * (e * e + static_cast<double>(n) * (n + 1) / (eps * eps * x * x)), terms.second - ks};
  }
  return terms;
}

}  // namespace

MieEfficiencies FilmSphere(double x, Complex m, const SurfaceFilm& film) {
  const std::vector<Complex> d = LogDerivatives(x * m, Nstop(x));
  // BHMIE's terms D_n/m and m D_n.
  return FromInside(x, [&](int n) {
    const Complex dn = d[static_cast<size_t>(n)];
    return ThroughFilm({dn / m, m * dn}, film, n, x, m * m);
  });
}

MieEfficiencies SheetSphere(double x, Complex m, Complex tau) {
  return FilmSphere(x, m, {SurfaceFilm::Kind::kSheet, Complex(0, 1) * tau});
}

MieEfficiencies HomogeneousSphere(double x, Complex m) { return FilmSphere(x, m, {}); }

MieEfficiencies CoatedSphere(double x, double y, Complex m1, Complex m2, const SurfaceFilm& film) {
  const Complex ii(0, 1);
  const Complex x1 = m1 * x, x2 = m2 * x, y2 = m2 * y;
  const double ystop = y + 4 * std::cbrt(y) + 1;
  const Complex refrel = m2 / m1;
  const int nstop = static_cast<int>(ystop);
  const double del = 1e-8;
  Complex d0x1 = std::cos(x1) / std::sin(x1), d0x2 = std::cos(x2) / std::sin(x2),
          d0y2 = std::cos(y2) / std::sin(y2);
  double psi0y = std::cos(y), psi1y = std::sin(y), chi0y = -std::sin(y), chi1y = std::cos(y);
  Complex xi1y = psi1y - ii * chi1y;
  Complex chi0y2 = -std::sin(y2), chi1y2 = std::cos(y2), chi0x2 = -std::sin(x2), chi1x2 = std::cos(x2);
  Series series;
  bool converged = false;
  Complex brack = 0, crack = 0, d1x1 = 0, d1x2 = 0, chix2 = 0, chiy2 = 0, chipy2 = 0;
  for (int n = 1; n <= nstop; ++n) {
    const double rn = n;
    const double psiy = (2 * rn - 1) * psi1y / y - psi0y;
    const double chiy = (2 * rn - 1) * chi1y / y - chi0y;
    const Complex xiy = psiy - ii * chiy;
    const Complex d1y2 = 1.0 / (rn / y2 - d0y2) - rn / y2;
    if (!converged) {
      d1x1 = 1.0 / (rn / x1 - d0x1) - rn / x1;
      d1x2 = 1.0 / (rn / x2 - d0x2) - rn / x2;
      chix2 = (2 * rn - 1) * chi1x2 / x2 - chi0x2;
      chiy2 = (2 * rn - 1) * chi1y2 / y2 - chi0y2;
      const Complex chipx2 = chi1x2 - rn * chix2 / x2;
      chipy2 = chi1y2 - rn * chiy2 / y2;
      Complex ancap = refrel * d1x1 - d1x2;
      ancap /= refrel * d1x1 * chix2 - chipx2;
      ancap /= chix2 * d1x2 - chipx2;
      brack = ancap * (chiy2 * d1y2 - chipy2);
      Complex bncap = refrel * d1x2 - d1x1;
      bncap /= refrel * chipx2 - d1x1 * chix2;
      bncap /= chix2 * d1x2 - chipx2;
      crack = bncap * (chiy2 * d1y2 - chipy2);
      // Once the core no longer shows, the shell alone counts (the recurrences would overflow).
      if (std::abs(brack * chipy2) <= del * std::abs(d1y2) && std::abs(brack * chiy2) <= del &&
          std::abs(crack * chipy2) <= del * std::abs(d1y2) && std::abs(crack * chiy2) <= del) {
        brack = crack = 0;
        converged = true;
      }
    }
    const Complex dnbar = (d1y2 - brack * chipy2) / (1.0 - brack * chiy2);
    const Complex gnbar = (d1y2 - crack * chipy2) / (1.0 - crack * chiy2);
    const std::pair<Complex, Complex> terms = ThroughFilm({dnbar / m2, m2 * gnbar}, film, n, y, m2 * m2);
    series.Add(n, Coefficient(terms.first, rn, y, psiy, psi1y, xiy, xi1y),
               Coefficient(terms.second, rn, y, psiy, psi1y, xiy, xi1y));
    psi0y = psi1y, psi1y = psiy, chi0y = chi1y, chi1y = chiy;
    xi1y = psi1y - ii * chi1y;
    chi0x2 = chi1x2, chi1x2 = chix2, chi0y2 = chi1y2, chi1y2 = chiy2;
    d0x1 = d1x1, d0x2 = d1x2, d0y2 = d1y2;
  }
  return series.At(y);
}

namespace {

// Carries a mode's Riccati function W and its partner U across a shell of permittivity eps from
// rho0 to rho1 (k r), by fourth-order Runge-Kutta: W' = eps U, U' = -(1 - n(n+1)/(eps rho^2)) W
// for the electric multipoles (U = W'/eps), W' = U, U' = -(eps - n(n+1)/rho^2) W for the magnetic
// ones (U = W'). Returns U/W at rho1.
Complex AcrossShell(bool electric, double n, Complex eps, double rho0, double rho1, Complex u_over_w) {
  const int steps = 400;
  const double h = (rho1 - rho0) / steps;
  const double l = n * (n + 1);
  auto slope = [&](double rho, Complex w, Complex u, Complex& dw, Complex& du) {
    if (electric) {
      dw = eps * u;
      du = -(1.0 - l / (eps * rho * rho)) * w;
    } else {
      dw = u;
      du = -(eps - l / (rho * rho)) * w;
    }
  };
  Complex w = 1.0, u = u_over_w;
  for (int i = 0; i < steps; ++i) {
    const double rho = rho0 + i * h;
    Complex w1, u1, w2, u2, w3, u3, w4, u4;
    slope(rho, w, u, w1, u1);
    slope(rho + h / 2, w + h / 2 * w1, u + h / 2 * u1, w2, u2);
    slope(rho + h / 2, w + h / 2 * w2, u + h / 2 * u2, w3, u3);
    slope(rho + h, w + h * w3, u + h * u3, w4, u4);
    w += h / 6 * (w1 + 2.0 * w2 + 2.0 * w3 + w4);
    u += h / 6 * (u1 + 2.0 * u2 + 2.0 * u3 + u4);
  }
  return u / w;
}

}  // namespace

MieEfficiencies ThinShellSphere(double x_core, double x, Complex m_core, Complex m_shell) {
  const std::vector<Complex> d = LogDerivatives(m_core * x_core, Nstop(x));
  // At the core's surface the homogeneous sphere's terms, D/m and m D; carried to the outside.
  return FromInside(x, [&](int n) {
    const Complex dn = d[static_cast<size_t>(n)];
    return std::make_pair(AcrossShell(true, n, m_shell * m_shell, x_core, x, dn / m_core),
                          AcrossShell(false, n, m_shell * m_shell, x_core, x, m_core * dn));
  });
}
