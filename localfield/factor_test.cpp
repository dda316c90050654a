#include "localfield/factor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qmatgen/charged_shape.h"
#include "shapes/example_files.h"

namespace {

using Complex = std::complex<double>;

// The sheet of a particle, every surface voxel at level 2 (a uniform sheet), as qmatgen's shape
// stage finds it.
SheetGeometry UniformSheet(int res, const VoxelPredicate& inside) {
  TELESO part = MakeParticle(res, inside);
  EXPECT_EQ(Create_mat(part, res), 0);
  std::string rows;
  long index = 0;
  for (int z = 0; z < res; ++z)
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x) {
        if (!Get(part, x, y, z)) continue;
        part.mat[Index(part, x, y, z)] = IsSurface(part, x, y, z) ? 2 : 1;
        rows += std::to_string(++index) + " " + std::to_string(x - part.xs) + " " + std::to_string(y - part.ys) + " " +
                std::to_string(z - part.zs) + " 1 1 1\n";
      }
  std::FILE* in = TempFileWith(rows);
  std::FILE* out = std::tmpfile();
  SheetGeometry geometry;
  EXPECT_EQ(CopyDipoleTable(in, out, part, 2, 1, index, nullptr, CarrierPlace::kSheet, kNormalRadius, &geometry), "");
  std::fclose(in);
  std::fclose(out);
  return geometry;
}

}  // namespace

// A voxel sphere of the given radius centred between voxels.
SheetGeometry SphereSheet(double radius) {
  const int res = static_cast<int>(2 * radius) + 6;
  const double c = res / 2.0 - 0.5;
  return UniformSheet(res, [&](int x, int y, int z) {
    return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= radius * radius;
  });
}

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
