#include "engine/ddscat/polarizability.h"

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
