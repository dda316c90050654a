#include "study/extrapolate.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Extrapolate, APolynomialOfTheFitsDegreeComesBackExactly) {
  // Spacings in nm as a sweep has them, in any order.
  const std::vector<double> d3 = {3.1, 1.55, 2.07}, d4 = {3.1, 2.07, 1.55, 1.24};
  auto at = [](const std::vector<double>& d, double c0, double c1, double c2) {
    std::vector<double> q;
    for (double x : d) q.push_back(c0 + c1 * x + c2 * x * x);
    return q;
  };
  // A straight line: every count of grids finds it; three or more see that it is one.
  for (const auto& d : {std::vector<double>{3.1, 1.55}, d3, d4}) {
    const Extrapolated e = ExtrapolateToZero(d, at(d, 0.184, -0.01, 0));
    EXPECT_NEAR(e.value, 0.184, 1e-12);
    EXPECT_NEAR(e.error, d.size() == 2 ? 0.01 * 1.55 : 0.0, 1e-12);
  }
  // A parabola: three and four grids find it; the estimate says how far the line would be off.
  // The line through the finest two misses by c2 d1 d2, the line through all by more.
  const struct {
    std::vector<double> d;
    double d1, d2;
  } parabolas[] = {{d3, 1.55, 2.07}, {d4, 1.24, 1.55}};
  for (const auto& p : parabolas) {
    const Extrapolated e = ExtrapolateToZero(p.d, at(p.d, 0.184, -0.01, 0.004));
    EXPECT_NEAR(e.value, 0.184, 1e-12);
    EXPECT_GE(e.error, 0.004 * p.d1 * p.d2 - 1e-12);
    EXPECT_LT(e.error, 0.004 * 3.1 * 3.1);
  }
  // Two grids of a parabola: the line's value and, as its error, the whole correction.
  const Extrapolated two = ExtrapolateToZero({2.0, 1.0}, {1.0 + 0.4, 1.0 + 0.1});
  EXPECT_NEAR(two.value, 0.8, 1e-12);
  EXPECT_NEAR(two.error, 0.3, 1e-12);
}

TEST(Extrapolate, ScatterAboutTheCurveWidensTheErrorWithFourGridsOrMore) {
  const std::vector<double> d = {3.0, 2.0, 1.5, 1.0};
  std::vector<double> q;
  const double noise[4] = {1e-3, -1e-3, 1e-3, -1e-3};
  for (size_t i = 0; i < d.size(); ++i) q.push_back(2.0 + 0.1 * d[i] + noise[i]);
  const Extrapolated e = ExtrapolateToZero(d, q);
  EXPECT_NEAR(e.value, 2.0, 0.02);
  // The true error lies within the estimate, which the scatter sets.
  EXPECT_GE(e.error, std::fabs(e.value - 2.0));
  EXPECT_GT(e.error, 1e-3);
}

TEST(Extrapolate, ThreeGridsThatScatterAreCoveredByTheLineThroughAllOfThem) {
  // q = 2 - 1.5 d + 0.5 d^2 through (1, 1), (2, 1), (3, 2): the quadratic gives 2 at d = 0; the
  // line through the two finest grids gives 1, the least-squares line through all three 1/3
  // (slope 1/2 about the means 2 and 4/3). The error must reach the farther one: 5/3.
  const Extrapolated e = ExtrapolateToZero({3, 1, 2}, {2, 1, 1});
  EXPECT_NEAR(e.value, 2.0, 1e-12);
  EXPECT_NEAR(e.error, 5.0 / 3.0, 1e-12);
}

