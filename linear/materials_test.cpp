#include "linear/materials.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

std::string Table(const std::string& name, const char* rows) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fprintf(f, "a test table\n1 2 3 0 0 = columns\nwave n k\n%s", rows);
  std::fclose(f);
  return path;
}

}  // namespace

TEST(LinearMaterials, TheChangeIsTheCarriersPermittivityAtARowAndEveryLevelHasItsOwn) {
  const std::string path = Table("linear_materials_test", "0.3 1.48 0.001\n0.4 1.47 0.0\n0.5 1.46 0.002\n0.6 1.455 0\n");
  CarrierParams params;
  params.voltage = 10, params.temperature = 300, params.coeff = 1, params.chargemax = 0.5f, params.rekv = 10,
  params.reff = 0.05f;
  std::vector<std::vector<MaterialChange>> changes;
  ASSERT_EQ(MaterialChanges({path, path}, 3, params, {0.5f, 0.45f}, changes), "");
  ASSERT_EQ(changes.size(), 2u);
  ASSERT_EQ(changes[0].size(), 6u);
  // At a row, DDSCAT takes the row as it stands: the change is the carriers' own permittivity.
  const double scale = 10 / static_cast<double>(0.05f), density = 0.5 * 10 * scale * scale;
  for (int j = 0; j < 3; ++j) {
    const std::complex<double> added = AddedPermittivityPrecise(density * j / 2, 0.5, params);
    for (int base = 0; base < 2; ++base) {
      const MaterialChange& c = changes[0][static_cast<size_t>(base * 3 + j)];
      EXPECT_NEAR(c.eps.real(), 1.46 * 1.46 - 0.002 * 0.002, 1e-12);
      EXPECT_NEAR(c.eps.imag(), 2 * 1.46 * 0.002, 1e-12);
      EXPECT_LT(std::abs(c.deps - added), 1e-9 * std::abs(added) + 1e-300) << "level " << j;
    }
  }
  EXPECT_EQ(changes[1][0].deps, std::complex<double>(0));
  EXPECT_GT(std::abs(changes[1][2].deps), std::abs(changes[1][1].deps));
  // The record keeps every digit.
  std::vector<ChangeRow> rows = {{10, 0.05f, 1, 3, changes[1][2]}}, back;
  ASSERT_TRUE(ParseChangesCsv(ChangesCsv(rows), back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].change.deps, changes[1][2].deps);
  EXPECT_EQ(back[0].material, 3);
  EXPECT_FALSE(ParseChangesCsv("potential,aeff_um,wave_index,material,eps_re,eps_im,deps_re,deps_im\n1,0.1,0,0,1,0,0,0\n", back));
  std::vector<std::vector<MaterialChange>> none;
  EXPECT_NE(MaterialChanges({"/nonexistent/table"}, 1, params, {0.4f}, none), "");
  std::remove(path.c_str());
}
