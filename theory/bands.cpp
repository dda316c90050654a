/*
 * Samples the function at even steps, then closes a bracket around each interior sample that tops
 * its neighbours, so peaks come out in ascending order. Fewer than three samples or an empty range
 * give no peaks.
 */
#include "theory/bands.h"

#include <cmath>

std::vector<double> BandPeaks(const std::function<double(double)>& f, double first, double last, int samples) {
  std::vector<double> peaks;
  if (samples < 3 || !(last > first)) return peaks;
  const double step = (last - first) / (samples - 1);
  std::vector<double> values(static_cast<size_t>(samples));
  for (int i = 0; i < samples; ++i) values[static_cast<size_t>(i)] = f(first + i * step);
  const double golden = (std::sqrt(5.0) - 1) / 2;
  for (size_t i = 1; i + 1 < values.size(); ++i) {
    // Strict on the left only, so a flat top counts once: 1, 2, 2, 1 yields a peak at the first 2.
    if (!(values[i] > values[i - 1] && values[i] >= values[i + 1])) continue;
    double a = first + static_cast<double>(i - 1) * step, b = first + static_cast<double>(i + 1) * step;
    double c = b - golden * (b - a), d = a + golden * (b - a), fc = f(c), fd = f(d);
    // The tolerance is relative to b, so wavelengths must be positive. Each pass reuses one inner
    // point and calls f once.
    while (b - a > 1e-9 * b) {
      if (fc > fd) {
        b = d, d = c, fd = fc;
        c = b - golden * (b - a), fc = f(c);
      } else {
        a = c, c = d, fc = fd;
        d = a + golden * (b - a), fd = f(d);
      }
    }
    peaks.push_back((a + b) / 2);
  }
  return peaks;
}
