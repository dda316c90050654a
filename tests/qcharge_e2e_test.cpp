// End-to-end runs of qcharge: the charge of a conductor written where qsmooth reads it, and the
// refusals that leave every file as it was.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

#include "tests/harness.h"
#include "shapes/example_files.h"

namespace {

class Qcharge : public InFolder {};

// The number that follows label in text.
double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  EXPECT_NE(at, std::string::npos) << label << " in\n" << text;
  return at == std::string::npos ? NAN : std::stod(text.substr(at + label.size()));
}

// The sum of a shape.3c's charges and how many voxels it covers.
double Shape3cTotal(const std::string& text, long& voxels) {
  std::istringstream pairs(text);
  double total = 0;
  voxels = 0;
  for (long count; pairs >> count;) {
    double q = 0;
    pairs >> q;
    total += count * q;
    voxels += count;
  }
  return total;
}

}  // namespace

TEST_F(Qcharge, AConductingSphereGetsItsCapacitanceAndQsmoothTakesTheCharge) {
  // A ball of radius 10 voxels: C = 10 (4 pi eps0 nm) within the staircase's band, 0.111265 aF
  // and 0.6944615 electrons per (4 pi eps0 nm) at 1 V.
  const int N = 24;
  const TELESO ball = MakeParticle(N, [](int x, int y, int z) {
    const double dx = x - 11.5, dy = y - 11.5, dz = z - 11.5;
    return dx * dx + dy * dy + dz * dz <= 100;
  });
  ASSERT_TRUE(WriteShape3d(Path("shape.3d"), ball));
  Write("shape.3c", "old charge\n");
  ProgramResult r = Run(QCHARGE);
  ASSERT_EQ(r.status, 0) << r.output;
  const double c = NumberAfter(r.output, "Capacitance: ");
  EXPECT_GT(c, 10 * 0.97);
  EXPECT_LT(c, 10 * 1.04);
  EXPECT_NEAR(NumberAfter(r.output, "(4 pi eps0 nm) = "), c * 0.111265, 1e-5 * c);
  // Beside it the sphere of the same volume, whose capacitance is its radius, and the ratio.
  const double sphere = std::cbrt(3.0 * ball.realno / (4 * 3.141592653589793));
  EXPECT_NEAR(NumberAfter(r.output, "Capacitance of the sphere of the same volume: "), sphere, 1e-5 * sphere);
  EXPECT_NEAR(NumberAfter(r.output, "this shape's is "), c / sphere, 1e-5);
  const double q = NumberAfter(r.output, "Charge at 1 V: ");
  EXPECT_NEAR(q, c * 0.6944615, 1e-5 * q);
  EXPECT_LT(NumberAfter(r.output, "relative residual "), 1e-5);
  EXPECT_GT(NumberAfter(r.output, "Solved in "), 0);
  long voxels = 0;
  EXPECT_NEAR(Shape3cTotal(Read("shape.3c"), voxels), q, 1e-5 * q);
  EXPECT_EQ(voxels, N * N * N);
  // The residual printed is that of the written charges: U = 1 less their potential (the direct
  // sum, in 4 pi eps0 nm units: electrons / 0.6944615), over the charged voxels, relative to |U|.
  {
    std::istringstream pairs(Read("shape.3c"));
    std::vector<std::array<int, 3>> at;
    std::vector<double> charge;
    long index = 0;
    for (long count; pairs >> count;) {
      double e = 0;
      pairs >> e;
      for (long k = 0; k < count; ++k, ++index)
        if (e != 0) {
          at.push_back({static_cast<int>(index % N), static_cast<int>(index / N % N), static_cast<int>(index / N / N)});
          charge.push_back(e / 0.69446148);
        }
    }
    double sum = 0;
    for (size_t i = 0; i < at.size(); ++i) {
      double phi = 0;
      for (size_t j = 0; j < at.size(); ++j) {
        const double dx = at[i][0] - at[j][0], dy = at[i][1] - at[j][1], dz = at[i][2] - at[j][2];
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        phi += charge[j] * (r > 0 ? 1 / r : 2.3800774);
      }
      sum += (1 - phi) * (1 - phi);
    }
    const double recomputed = std::sqrt(sum / static_cast<double>(at.size()));
    const double printed = NumberAfter(r.output.substr(r.output.find("Solved in ")), "relative residual ");
    EXPECT_NEAR(recomputed, printed, 0.05 * printed + 2e-7) << "the written charges' residual";
  }
  // qsmooth reads it whole and finds the same total.
  Write("qsmooth.par", "-1 surface\n0 volume\n0 mode\n4 levels\n");
  r = Run(QSMOOTH);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NEAR(NumberAfter(r.output, "Total charge in electrons before smoothing: "), q, 1e-5 * q);
}

TEST_F(Qcharge, BadInputIsRefusedAndNothingWritten) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool particle;  // an empty shape.3d is written first
    int status;
    const char* output;
  } cases[] = {
      {"no shape.3d", {}, false, 1, "Can't open 'shape.3d' file. Run 'voxprep' first. \n"},
      {"an empty particle", {}, true, 1,
       "Can't charge the particle of 'shape.3d': the particle has no occupied voxel\n"},
      {"an argument", {"shape.3d"}, true, 1, "gradients on the surface voxels with FFT products. "
                                              "Prints the capacitance and the charge.\n"},
      {"help", {"--help"}, true, 0, "gradients on the surface voxels with FFT products. "
                                    "Prints the capacitance and the charge.\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (c.particle) {
      ASSERT_TRUE(WriteShape3d(Path("shape.3d"), MakeParticle(8, [](int, int, int) { return false; })));
    }
    Write("shape.3c", "mine\n");
    const auto before = Snapshot(dir_);
    ProgramResult r = Run(QCHARGE, c.args);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_TRUE(EndsWith(r.output, c.output)) << c.name;
    EXPECT_EQ(Snapshot(dir_), before) << c.name;
  }
}

TEST_F(Qcharge, TheMemoryCheckHonoursTheProcesssOwnLimit) {
  // A ball of radius 45: its transforms need about 70 MB. Under an address-space limit of 60 MB
  // the solve is refused before anything is allocated, naming the amounts, and shape.3c stays.
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any such limit";
#endif
  ASSERT_TRUE(WriteShape3d(Path("shape.3d"), MakeParticle(100, [](int x, int y, int z) {
    const double dx = x - 49.5, dy = y - 49.5, dz = z - 49.5;
    return dx * dx + dy * dy + dz * dz <= 45 * 45;
  })));
  Write("shape.3c", "mine\n");
  const ProgramResult r = RunProgram("/bin/bash", {"-c", "ulimit -v 60000; exec " QCHARGE}, dir_);
  EXPECT_EQ(r.status, 1) << r.output << r.error;
  const size_t at = r.output.find("Can't charge the particle of 'shape.3d': the solve needs ");
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_LT(NumberAfter(r.output.substr(at), " of memory and "), 0.06) << r.output;  // GB
  EXPECT_EQ(Read("shape.3c"), "mine\n");
  // Without the limit it is solved.
  EXPECT_EQ(Run(QCHARGE).status, 0);
}
