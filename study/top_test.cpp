#include "study/top.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

std::vector<std::pair<double, double>> Sampled(double (*q)(double), double first, double step, int count) {
  std::vector<std::pair<double, double>> s;
  for (int i = 0; i < count; ++i) s.emplace_back(first + step * i, q(first + step * i));
  return s;
}

size_t Highest(const std::vector<std::pair<double, double>>& s) {
  size_t top = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i].second > s[top].second) top = i;
  return top;
}

}  // namespace

TEST(BandTop, ALorentziansCentreAndHeightComeExactlyFromThreeSamplesOrThirty) {
  // Half width 0.3 um at 16.537 um, 0.2 high: sampled 0.35 um apart (three samples above half the
  // top) and 0.02 um apart, off-centre both times.
  auto q = [](double w) { return 0.2 * 0.09 / ((w - 16.537) * (w - 16.537) + 0.09); };
  for (const double step : {0.35, 0.02}) {
    const auto s = Sampled(q, 14.01, step, static_cast<int>(5 / step));
    double where = 0, height = 0;
    BandTop(s, Highest(s), where, height);
    EXPECT_NEAR(where, 16.537, 1e-9) << step;
    EXPECT_NEAR(height, 0.2, 1e-9) << step;
  }
}

TEST(BandTop, WhatIsNoResonanceFallsBackToTheTopThreeSamplesOrTheTopItself) {
  // A negative neighbour (a change, not a spectrum): the parabola through the three samples.
  const std::vector<std::pair<double, double>> signed_change = {{1, -0.1}, {2, 1}, {3, 0.5}, {4, 0.1}};
  double where = 0, height = 0;
  BandTop(signed_change, 1, where, height);
  // y = 1 + b (x - 2) + c (x - 2)(x - 1): b = 1.1, c = (-0.5 - 1.1) / 2.
  const double b = 1.1, c = -0.8, vertex = 1.5 - b / (2 * c);
  EXPECT_NEAR(where, vertex, 1e-12);
  EXPECT_NEAR(height, 1 + b * (vertex - 2) + c * (vertex - 2) * (vertex - 1), 1e-12);
  // The top at the range's end: the sample itself.
  BandTop(signed_change, 0, where, height);
  EXPECT_EQ(where, 1);
  EXPECT_EQ(height, -0.1);
}
