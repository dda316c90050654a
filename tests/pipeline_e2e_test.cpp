// The whole pipeline on a small generated particle: every hand-over between the programs.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "tests/harness.h"
#include "shapes/example_particle.h"

namespace {

class Pipeline : public InFolder {};

// The rows of a DDSCAT shape file after its "JA" heading: index -> the whole row.
std::map<long, std::vector<long>> DipoleRows(const std::string& text) {
  std::map<long, std::vector<long>> rows;
  std::istringstream in(text);
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    if (!table) {
      table = line.find("JA") != std::string::npos;
      continue;
    }
    std::istringstream fields(line);
    std::vector<long> row;
    for (long v; fields >> v;) row.push_back(v);
    if (row.size() == 7) rows[row[0]] = row;
  }
  return rows;
}

}  // namespace

TEST_F(Pipeline, EveryHandOverHolds) {
  const int N = 16;
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kCoreMantle, N,
                                                            ChargePattern::kPatchy, 3)));
  // The isotropic layer: one material per (base material, level).
  Write("qmatgen.par", "1.0 300 1.0 drude layer\n");
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  ASSERT_EQ(Run(RUNTUNE, {"0.007", "0.55"}).status, 0);
  ProgramResult matgen = Run(QMATGEN);
  ASSERT_EQ(matgen.status, 0) << matgen.output;
  ASSERT_EQ(Run(QPAINT).status, 0);
  std::filesystem::create_directory(Path("cut"));
  ASSERT_EQ(Run(VOXCLEAVE, {"shape.3d", "cut/shape.3d", "99999", "99999", "0.5"}).status, 0);

  // Levels: 4 in qsmooth.par; two base materials.
  const int N_base = 2, L = 4;
  const auto original = DipoleRows(Read("shape.dat"));
  const auto charged = DipoleRows(Read("charged/shape.dat"));
  ASSERT_FALSE(original.empty());
  ASSERT_EQ(charged.size(), original.size());
  for (const auto& [index, row] : original) {
    const auto found = charged.find(index);
    ASSERT_NE(found, charged.end()) << index;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(found->second[i], row[i]) << index;
    for (int i = 4; i <= 6; ++i) {
      EXPECT_GE(found->second[i], (row[i] - 1) * L + 1) << index;
      EXPECT_LE(found->second[i], row[i] * L) << index;
    }
  }

  // The parameter file lists mat001 ... mat008 in order, and each table exists in full.
  const std::vector<std::string> par = Lines(Read("charged/ddscat.par"));
  const auto ncomp = std::find_if(par.begin(), par.end(), [](const std::string& l) {
    return l.find("NCOMP") != std::string::npos;
  });
  ASSERT_NE(ncomp, par.end());
  EXPECT_EQ(*ncomp, std::to_string(N_base * L) + " = NCOMP = number of dielectric materials");
  const size_t base_rows[2] = {Lines(Read("diel/silica")).size(), Lines(Read("diel/sapphire")).size()};
  for (int k = 1; k <= N_base * L; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "mat%03d.dat", k);
    EXPECT_EQ(*(ncomp + k), "'" + std::string(name) + "'");
    EXPECT_EQ(Lines(Read("charged/" + std::string(name))).size(), base_rows[(k - 1) / L]) << name;
  }

  // The picture has the size the header promises, and the cut keeps fewer dipoles.
  const long size = static_cast<long>(std::sqrt(3.0) * 4 * (N + 1)) / 8 * 8;
  EXPECT_EQ(Read("shape.bmp").size(), static_cast<size_t>(3 * size * size + 54));
  const std::string cut = Read("cut/shape.3d"), whole = Read("shape.3d");
  ASSERT_GE(cut.size(), 52u);
  auto realno = [](const std::string& s) {
    return static_cast<uint8_t>(s[44]) | static_cast<uint8_t>(s[45]) << 8 | static_cast<uint8_t>(s[46]) << 16;
  };
  EXPECT_LT(realno(cut), realno(whole));
  EXPECT_GT(realno(cut), 0);
}
