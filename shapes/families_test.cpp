#include "shapes/families.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "shapes/example_files.h"
#include "shapes/grain.h"

namespace {

// A description written to a temporary file and read back as the grain road reads it.
Grain ReadBack(const std::string& text, const std::string& name) {
  const std::string path = (std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name)).string();
  WriteText(path, text);
  Grain g;
  EXPECT_EQ(ReadGrain(path, g), "") << name;
  std::filesystem::remove(path);
  return g;
}

}  // namespace

TEST(Families, TheGeneratorIsSplitMix64AndItsNormalsHaveUnitVariance) {
  // SplitMix64's first outputs from seed 0 (its published reference values).
  GrainRandom r(0);
  EXPECT_EQ(r.Next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(r.Next(), 0x6E789E6AA1B965F4ull);
  GrainRandom n(7);
  double sum = 0, square = 0;
  const int count = 200000;
  for (int i = 0; i < count; ++i) {
    const double x = n.Normal();
    sum += x, square += x * x;
  }
  EXPECT_NEAR(sum / count, 0, 0.01);
  EXPECT_NEAR(square / count, 1, 0.01);
}

TEST(Families, AGaussianRandomSphereIsAClosedMeshWhoseRadiusSpreadsAsAsked) {
  // sigma 0.2: the radius's relative standard deviation over the surface's vertices near 0.2
  // (the field's few degrees make one realization's spread scatter about it), its mean near 1.
  GaussianSphere g;
  g.sigma = 0.2, g.nu = 3, g.lmin = 2, g.lmax = 10, g.seed = 11, g.subdivisions = 4;
  std::string obj, again;
  ASSERT_EQ(GaussianSphereObj(g, obj), "");
  ASSERT_EQ(GaussianSphereObj(g, again), "");
  EXPECT_EQ(obj, again);  // the same seed, the same grain
  g.seed = 12;
  std::string other;
  ASSERT_EQ(GaussianSphereObj(g, other), "");
  EXPECT_NE(obj, other);
  const Grain mesh = ReadBack(obj, "grs.obj");  // closed, outward, no crossing faces
  EXPECT_EQ(mesh.triangles.size(), 5120u);
  double mean = 0, square = 0;
  for (const auto& v : mesh.vertices) {
    const double r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    mean += r / mesh.vertices.size(), square += r * r / mesh.vertices.size();
  }
  EXPECT_NEAR(mean, 1, 0.15);
  EXPECT_NEAR(std::sqrt(square - mean * mean) / mean, 0.2, 0.1);
  for (const auto& [sigma, lmin, lmax, says] : {std::tuple{0.0, 2, 10, "(0, 2]"}, std::tuple{0.2, 0, 10, "1 <= lmin"},
                                                std::tuple{0.2, 5, 4, "lmin <= lmax"}, std::tuple{0.2, 2, 41, "<= 40"}}) {
    GaussianSphere bad;
    bad.sigma = sigma, bad.lmin = lmin, bad.lmax = lmax;
    EXPECT_NE(GaussianSphereObj(bad, obj).find(says), std::string::npos) << says;
  }
}

TEST(Families, ABallisticAggregatesMonomersTouchWithoutOverlapAndItsPorosityIsShens) {
  BallisticAggregate a;
  a.monomers = 64, a.seed = 5;
  std::string text, again;
  ASSERT_EQ(BallisticAggregateText(a, text), "");
  ASSERT_EQ(BallisticAggregateText(a, again), "");
  EXPECT_EQ(text, again);
  const Grain g = ReadBack(text, "ba.txt");
  ASSERT_EQ(g.monomers.size(), 64u);
  // Every monomer after the first touches one before it (2r apart) and overlaps none.
  for (size_t i = 0; i < g.monomers.size(); ++i) {
    double nearest = 1e300;
    for (size_t j = 0; j < g.monomers.size(); ++j) {
      if (j == i) continue;
      const auto& p = g.monomers[i].centre;
      const auto& q = g.monomers[j].centre;
      nearest = std::min(nearest, std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2])));
    }
    EXPECT_NEAR(nearest, 2, 1e-9) << i;
  }
  // Shen et al.'s porosity, computed here from the monomers: R_g^2 the mean square distance from
  // the centre plus 3/5 r^2, the characteristic radius sqrt(5/3) R_g, P = 1 - N (r / R_c)^3. A
  // ballistic aggregate is open: most of that sphere is empty.
  double square = 0;
  for (const Monomer& m : g.monomers) square += (m.centre[0] * m.centre[0] + m.centre[1] * m.centre[1] + m.centre[2] * m.centre[2]) / 64;
  const double rc = std::sqrt(5.0 / 3.0 * (square + 0.6)), expected = 1 - 64 / (rc * rc * rc);
  const size_t at = text.find("porosity ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(std::stod(text.substr(at + 9)), expected, 1e-9);
  EXPECT_GT(expected, 0.6);
  EXPECT_LT(expected, 0.95);
  a.monomers = 0;
  EXPECT_NE(BallisticAggregateText(a, text).find("1..10000"), std::string::npos);
}

TEST(Families, MigratedAggregatesTouchTwiceOrThriceAndAreDenserAsShenFinds) {
  // Shen, Draine & Johnson's BAM1 and BAM2 of the same seed: no two monomers overlap, the arrivals
  // (after the first two, or three) touch two, or three, monomers (one that finds no such place
  // keeps fewer: at most 2% here), and the porosity falls from BA to BAM1 to BAM2, as theirs does.
  double porosity[3] = {0, 0, 0};
  for (int migrations = 0; migrations <= 2; ++migrations) {
    BallisticAggregate a;
    a.monomers = 256, a.seed = 11, a.migrations = migrations;
    std::string text;
    ASSERT_EQ(BallisticAggregateText(a, text), "");
    const Grain g = ReadBack(text, "bam.txt");
    ASSERT_EQ(g.monomers.size(), 256u);
    long fewer = 0;
    for (size_t i = 0; i < g.monomers.size(); ++i) {
      int contacts = 0;
      for (size_t j = 0; j < i; ++j) {
        const auto& p = g.monomers[i].centre;
        const auto& q = g.monomers[j].centre;
        const double d = std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
        EXPECT_GT(d, 2 - 1e-9) << i << " overlaps " << j;
        contacts += d < 2 + 1e-9;
      }
      if (i > static_cast<size_t>(migrations)) fewer += contacts < migrations + 1;
    }
    EXPECT_LE(fewer, 5) << migrations;
    porosity[migrations] = std::stod(text.substr(text.find("porosity ") + 9));
    EXPECT_NE(text.find(migrations == 0 ? "(BA)" : migrations == 1 ? "(BAM1)" : "(BAM2)"), std::string::npos);
    std::printf("migrations %d: porosity %.3f\n", migrations, porosity[migrations]);
  }
  EXPECT_GT(porosity[0], porosity[1] + 0.03);
  EXPECT_GT(porosity[1], porosity[2] + 0.03);
}
