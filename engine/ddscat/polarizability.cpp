#include "engine/ddscat/polarizability.h"

#include <algorithm>
#include <cmath>

std::complex<double> InversePolarizability(const std::string& prescription, std::complex<double> eps,
                                           const std::array<double, 3>& kd,
                                           const std::array<std::complex<double>, 3>& e0, int axis) {
  const double pi = 3.141592653589793;
  const double k2 = kd[0] * kd[0] + kd[1] * kd[1] + kd[2] * kd[2], k1 = std::sqrt(k2), k3 = k1 * k2;
  constexpr double b1 = -1.8915316, b2 = 0.1648469, b3 = -1.7700004;
  std::complex<double> b;
  if (prescription == "LATTDR") {
    double s = 0;
    for (int j = 0; j < 3; ++j) s += std::pow(kd[j] * std::abs(e0[j]), 2);
    s /= k2;
    b = (b1 + eps * (b2 + b3 * s)) * k2;
  } else if (prescription == "GKDLDR") {
    b = (b1 + eps * (b2 + b3 * kd[axis] * kd[axis] / k2)) * k2;
  } else if (prescription == "FLTRCD") {
    b = (4 * k2 + (2 / pi) * std::log((pi - k1) / (pi + k1)) * k3) / 3;
  } else {
    return 0;
  }
  return (4 * pi / 3) * (eps + 2.0) / (eps - 1.0) + b - std::complex<double>(0, 2.0 / 3) * k3;
}

// A dipole's change of polarizability along axis a to first order in its permittivity's change:
// d alpha = -(d(1/alpha)/d eps) d eps alpha^2, the derivative by a central difference of the
// prescription's 1/alpha (relative step 1e-5: its truncation and rounding both below 1e-9). Not
// alpha(eps + d eps) - alpha(eps): near the pole of a dipole's Clausius-Mossotti factor (eps near
// -2, a polar crystal's surface resonance) that difference is far from linear while the particle's
// response is not, and the first order of the whole is the first order of each part.
std::complex<double> PolarizabilityChange(const std::string& prescription, std::complex<double> eps,
                                          std::complex<double> deps, const std::array<double, 3>& kd,
                                          const std::array<std::complex<double>, 3>& e0, int a) {
  if (deps == 0.0) return 0.0;
  const std::complex<double> h = 1e-5 * std::max(1.0, std::abs(eps));
  const std::complex<double> inverse = InversePolarizability(prescription, eps, kd, e0, a);
  const std::complex<double> slope = (InversePolarizability(prescription, eps + h, kd, e0, a) -
                                      InversePolarizability(prescription, eps - h, kd, e0, a)) / (2.0 * h);
  return -slope * deps / (inverse * inverse);
}
