#include "localfield/static_field.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using Complex = std::complex<double>;

}  // namespace

TEST(StaticField, TheConvolutionIsTheDirectSumAlsoAtTheLongestDisplacement) {
  // Scattered dipoles of complex moments whose extents (13 and 9, odd and even edges of the
  // padded grid) put a pair at the longest displacement on every axis, where the tensor's odd
  // parts would share a place with their mirror on a grid one place shorter.
  std::mt19937 random(11);
  std::uniform_int_distribution<int> x(0, 12), y(0, 8), z(0, 3);
  std::uniform_real_distribution<double> moment(-1, 1);
  std::vector<Voxel> voxels = {{0, 0, 0}, {12, 8, 3}, {12, 0, 3}, {0, 8, 0}};
  for (int i = 0; i < 50; ++i) voxels.push_back({x(random), y(random), z(random)});
  std::sort(voxels.begin(), voxels.end());
  voxels.erase(std::unique(voxels.begin(), voxels.end()), voxels.end());
  Field3 p, fast, direct;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < voxels.size(); ++i) p[c].push_back(Complex(moment(random), c == 1 ? moment(random) : 0.0));
  StaticDipoles dipoles(voxels);
  dipoles.Interaction(p, fast);
  DirectInteraction(voxels, p, direct);
  double largest = 0;
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < voxels.size(); ++i) largest = std::max(largest, std::abs(direct[c][i]));
  for (int c = 0; c < 3; ++c)
    for (size_t i = 0; i < voxels.size(); ++i) EXPECT_NEAR(std::abs(fast[c][i] - direct[c][i]), 0, 1e-12 * largest);
}

TEST(StaticField, ASpheresInteriorSeesTheContinuumsField) {
  // A sphere of radius 10 in a unit field along z: inside, the macroscopic field is 3 / (eps + 2)
  // (Clausius-Mossotti dipoles give the continuum's field away from the surface, up to the voxel
  // sphere's own shape: measured at the centre 0.5%, 1.9% and 0.8% off for eps 2.1, 4 and 2 + 1i).
  std::vector<Voxel> voxels;
  for (int i = -10; i <= 10; ++i)
    for (int j = -10; j <= 10; ++j)
      for (int k = -10; k <= 10; ++k)
        if (i * i + j * j + k * k <= 100) voxels.push_back({i, j, k});
  StaticDipoles dipoles(voxels);
  for (Complex eps : {Complex(2.1), Complex(4.0), Complex(2, 1)}) {
    SCOPED_TRACE(testing::Message() << "eps " << eps);
    Field3 local;
    const StaticSolve solve =
        dipoles.Solve(std::vector<Complex>(voxels.size(), InverseClausiusMossotti(eps)), 2, 1e-8, 500, local);
    EXPECT_LT(solve.residual, 1e-8);
    Complex centre = 0;
    int counted = 0;
    for (size_t i = 0; i < voxels.size(); ++i) {
      const Voxel& v = voxels[i];
      if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 9) continue;
      centre += 3.0 / (eps + 2.0) * local[2][i];
      ++counted;
      EXPECT_NEAR(std::abs(local[0][i]) + std::abs(local[1][i]), 0, 2e-3);
    }
    centre /= static_cast<double>(counted);
    EXPECT_NEAR(std::abs(centre / (3.0 / (eps + 2.0)) - 1.0), 0, 0.025) << centre;
  }
}
