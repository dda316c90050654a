#include "sweep/average.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;

// Results on DDSCAT's fine grid (beta at the midpoints of nine parts of 360, theta uniform in
// cos theta) of a response that the nine coarse orientations cannot integrate: cos 3 beta and
// cos^4 theta.
std::vector<OrientationResult> FineGrid() {
  std::vector<OrientationResult> out;
  for (int b = 0; b < 9; ++b)
    for (double cos_theta : {1.0, 0.5, 0.0, -0.5, -1.0}) {
      OrientationResult r;
      r.wavelength = 1, r.beta = (b + 0.5) * 40, r.theta = std::acos(cos_theta) * 180 / kPi, r.phi = 0;
      r.q_ext = 1 + 0.1 * std::cos(3 * r.beta * kPi / 180) + 0.2 * std::pow(cos_theta, 4);
      r.q_abs = 0.5;
      out.push_back(r);
    }
  return out;
}

}  // namespace

TEST(Average, TheFineSetAndTheNineItHoldsByDdscatsWeights) {
  NestedAverage a;
  std::string problem;
  ASSERT_TRUE(AverageNested(FineGrid(), a, problem)) << problem;
  EXPECT_EQ(a.fine, 45);
  EXPECT_EQ(a.coarse, 9);
  // Fine: cos 3 beta averages to 0, cos^4 theta by Simpson over five nodes to 2.5/12; coarse: beta
  // at 60, 180, 300 gives cos 3 beta = -1, and Simpson over three nodes 1/3.
  EXPECT_NEAR(a.fine_ext, 1 + 0.2 * 2.5 / 12, 1e-12);
  EXPECT_NEAR(a.coarse_ext, 1 - 0.1 + 0.2 / 3, 1e-12);
  EXPECT_NEAR(a.fine_abs, 0.5, 1e-12);
  EXPECT_NEAR(a.coarse_abs, 0.5, 1e-12);
  // In any order.
  std::vector<OrientationResult> turned = FineGrid();
  std::reverse(turned.begin(), turned.end());
  NestedAverage b;
  ASSERT_TRUE(AverageNested(turned, b, problem));
  EXPECT_NEAR(b.coarse_ext, a.coarse_ext, 1e-12);
}

TEST(Average, OrientationsThatAreNoSuchGridAreNamed) {
  NestedAverage a;
  std::string problem;
  std::vector<OrientationResult> missing = FineGrid();
  missing.pop_back();
  EXPECT_FALSE(AverageNested(missing, a, problem));
  EXPECT_NE(problem.find("44 orientations"), std::string::npos) << problem;
  std::vector<OrientationResult> twice = FineGrid();
  twice[1] = twice[0];
  EXPECT_FALSE(AverageNested(twice, a, problem));
  std::vector<OrientationResult> uniform_theta = FineGrid();
  for (OrientationResult& r : uniform_theta) r.theta = std::round((1 - std::cos(r.theta * kPi / 180)) * 2) * 45;  // 0, 45, ..., 180
  EXPECT_FALSE(AverageNested(uniform_theta, a, problem));
  EXPECT_NE(problem.find("not uniform in cos theta"), std::string::npos) << problem;
  // The average of a job over several wavelengths, one row each; a job that cannot be averaged named.
  std::vector<OrientationResult> two = FineGrid();
  for (OrientationResult r : FineGrid()) r.wavelength = 2, two.push_back(r);
  Job job;
  job.potential = 1, job.radius = 0.5f, job.folder = "job-1";
  double largest = 0;
  const std::string csv = AverageCheckCsv({job}, {two}, largest, problem);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
  EXPECT_NE(csv.find("\n1,0.5,2,"), std::string::npos) << csv;
  EXPECT_NEAR(largest, std::fabs(0.9666666666666667 / 1.0416666666666667 - 1), 1e-4);
  problem.clear();
  EXPECT_EQ(AverageCheckCsv({job}, {missing}, largest, problem), "");
  EXPECT_NE(problem.find("job-1 at 1 um"), std::string::npos) << problem;
}
