#include "localfield/factor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "shapes/uniform_sheet.h"

namespace {

using Complex = std::complex<double>;

}  // namespace

TEST(LocalField, AUniformSheetOnAVoxelSphereSeesLessTangentialFieldThanItsInterior) {
  // Radius 16: G 0.947 at eps 2.1 and about 0.80 at eps 10, as the staircase's edge and corner
  // voxels see less tangential field (measured here: 0.9474, 0.8051).
  const SheetGeometry sheet = SphereSheet(16);
  ASSERT_GT(sheet.surface.size(), 2000u);
  const InteriorReach reach = FindInterior(sheet);
  StaticDipoles solver(sheet.voxels);
  for (const auto& [eps, expected, tolerance] : {std::tuple{2.1, 0.947, 0.002}, std::tuple{10.0, 0.805, 0.005}}) {
    StaticSolve solve;
    const std::vector<Complex> h = FieldRatios(sheet, reach, {Complex(eps)}, solver, solve);
    std::vector<int> uncorrected;
    const auto g = LevelFactors(sheet, reach, h, 1, 2, {0, 0, 1}, uncorrected);
    EXPECT_TRUE(uncorrected.empty());
    EXPECT_NEAR(g[0][2].real(), expected, tolerance) << "eps " << eps << ", " << solve.iterations << " iterations";
    EXPECT_EQ(g[0][2].imag(), 0);
  }
}

TEST(LocalField, APlateTooThinForAnInteriorIsLeftUncorrected) {
  // Four voxels thick: no dipole lies three layers deep, so no sheet dipole has an interior.
  const SheetGeometry sheet = UniformSheet(14, [](int x, int y, int z) { return x > 1 && x < 12 && y > 1 && y < 12 && z > 4 && z < 9; });
  ASSERT_FALSE(sheet.surface.empty());
  const InteriorReach reach = FindInterior(sheet);
  EXPECT_TRUE(reach.dipoles.empty());
  StaticDipoles solver(sheet.voxels);
  StaticSolve solve;
  const std::vector<Complex> h = FieldRatios(sheet, reach, {Complex(2.1)}, solver, solve);
  std::vector<int> uncorrected;
  const auto g = LevelFactors(sheet, reach, h, 1, 2, {0, 0, 1}, uncorrected);
  EXPECT_EQ(uncorrected, std::vector<int>{1});
  EXPECT_EQ(g[0][2], Complex(1.0));
  // A second base material with no sheet dipole at all (a core inside its mantle) has nothing to
  // correct: it is not named.
  LevelFactors(sheet, reach, h, 2, 2, {0, 0, 1}, uncorrected);
  EXPECT_EQ(uncorrected, std::vector<int>{1});
}
