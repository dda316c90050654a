#include "qsmooth/smoothing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "shapes/example_files.h"

namespace {

struct SmoothRun {
  std::vector<float> surface;  // A after pass 1
  std::vector<float> final;    // B after pass 2
  std::string console;
};

// The program's own driver (FastSmoothCharge) in place of a pass function.
constexpr PassFunction kAsTheProgram = nullptr;

// Runs both passes on a particle whose charge is set voxel by voxel; the target array starts
// unfilled, as the program allocates it.
SmoothRun Smooth(const TELESO& shape, const std::vector<float>& charge, SmoothParams params,
           PassFunction pass) {
  TELESO part, smoothed;
  part.res = smoothed.res = shape.res;
  part.byteno = shape.byteno;
  part.field.reset(new unsigned char[shape.byteno]);
  std::memcpy(part.field.get(), shape.field.get(), shape.byteno);
  const size_t n = charge.size();
  part.charge.reset(new float[n]);
  smoothed.charge.reset(new float[n]);
  std::fill(smoothed.charge.get(), smoothed.charge.get() + n, 7.0f);
  std::copy(charge.begin(), charge.end(), part.charge.get());
  std::FILE* console = std::tmpfile();
  if (pass)
    SmoothCharge(params, part, smoothed, pass, console);
  else
    FastSmoothCharge(params, part, smoothed, console);
  SmoothRun run{std::vector<float>(part.charge.get(), part.charge.get() + n),
          std::vector<float>(smoothed.charge.get(), smoothed.charge.get() + n), ""};
  std::rewind(console);
  for (int c; (c = std::getc(console)) != EOF;) run.console.push_back(static_cast<char>(c));
  std::fclose(console);
  return run;
}

SmoothParams Params(float file_s, float v, int mode) {
  SmoothParams p;
  p.S = file_s + 1.0f;
  p.V = v;
  p.M = mode;
  p.L = 4;
  return p;
}

int Idx(int N, int x, int y, int z) { return x + N * (y + N * z); }

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(Smoothing, CentreWeightWithSOfOneChangesNothing) {
  const int N = 7;
  TELESO shape = MakeParticle(N, [](int x, int y, int z) {
    return x >= 1 && x <= 5 && y >= 1 && y <= 5 && z >= 1 && z <= 5;
  });
  std::vector<float> q(N * N * N, 0.0f);
  q[Idx(N, 1, 3, 3)] = 2.0f, q[Idx(N, 3, 5, 2)] = 0.7f, q[Idx(N, 4, 4, 1)] = -1.25f;
  for (PassFunction pass : {ReferencePass, FastPass}) {
    SmoothRun run = Smooth(shape, q, Params(0, 0, 0), pass);
    EXPECT_TRUE(SameBits(run.surface, q));
    EXPECT_TRUE(SameBits(run.final, q));  // V = 0 copies every occupied scanned voxel
  }
}

TEST(Smoothing, UniformModeSharesAmongSurfaceFaceNeighbours) {
  const int N = 5;
  TELESO shape = MakeParticle(N, [](int x, int y, int z) { return y == 2 && z == 2 && x >= 1 && x <= 3; });
  std::vector<float> q(N * N * N, 0.0f);
  q[Idx(N, 2, 2, 2)] = 3.0f;
  for (PassFunction pass : {ReferencePass, FastPass}) {
    SmoothRun run = Smooth(shape, q, Params(0, 0, 1), pass);
    EXPECT_EQ(run.surface[Idx(N, 1, 2, 2)], 1.0f);
    EXPECT_EQ(run.surface[Idx(N, 2, 2, 2)], 1.0f);
    EXPECT_EQ(run.surface[Idx(N, 3, 2, 2)], 1.0f);
  }
}

TEST(Smoothing, CentreWeightedModeKeepsOneOverSAndSplitsTheRest) {
  // S = 2 (file value 1), R = 2: the middle of a line of five keeps half and hands an eighth
  // to each of the four others, all within distance 2.
  const int N = 9;
  TELESO shape = MakeParticle(N, [](int x, int y, int z) { return y == 4 && z == 4 && x >= 2 && x <= 6; });
  std::vector<float> q(N * N * N, 0.0f);
  q[Idx(N, 4, 4, 4)] = 8.0f;
  SmoothRun run = Smooth(shape, q, Params(1, 0, 0), ReferencePass);
  const float expected[] = {1, 1, 4, 1, 1};
  for (int x = 2; x <= 6; ++x) EXPECT_EQ(run.surface[Idx(N, x, 4, 4)], expected[x - 2]) << x;
}

TEST(Smoothing, LoneVoxelsKeepTheirChargeAlsoAtAFace) {
  // A lone voxel has count 1 and keeps its charge, on a face of the grid too; charge on an
  // empty voxel is lost.
  const int N = 6;
  TELESO shape = MakeParticle(N, [](int x, int y, int z) {
    return (x == 2 && y == 2 && z == 2) || (x == 0 && y == 3 && z == 3);
  });
  std::vector<float> q(N * N * N, 0.0f);
  q[Idx(N, 2, 2, 2)] = 5.0f, q[Idx(N, 0, 3, 3)] = 1.0f, q[Idx(N, 4, 4, 4)] = 9.0f;
  for (PassFunction pass : {ReferencePass, FastPass}) {
    SmoothRun run = Smooth(shape, q, Params(0, 0.5f, 1), pass);
    std::vector<float> expected(N * N * N, 0.0f);
    expected[Idx(N, 2, 2, 2)] = 5.0f, expected[Idx(N, 0, 3, 3)] = 1.0f;
    EXPECT_TRUE(SameBits(run.final, expected));
  }
}

TEST(Smoothing, AFaceVoxelSharesItsChargeWithItsMembers) {
  // A row of three voxels from the face x = 0; the face voxel holds 3. R = 1, uniform: its
  // members are itself and (1,2,2), 1.5 each; the copy pass (V = 0) keeps all of it.
  const int N = 5;
  TELESO shape = MakeParticle(N, [](int x, int y, int z) { return x <= 2 && y == 2 && z == 2; });
  std::vector<float> q(N * N * N, 0.0f);
  q[Idx(N, 0, 2, 2)] = 3.0f;
  for (PassFunction pass : {ReferencePass, FastPass}) {
    SmoothRun run = Smooth(shape, q, Params(0, 0, 1), pass);
    const float expected[] = {1.5f, 1.5f, 0.0f};
    for (int x = 0; x <= 2; ++x) EXPECT_EQ(run.final[Idx(N, x, 2, 2)], expected[x]) << x;
  }
}

TEST(Smoothing, ASphereTouchingItsGridKeepsItsCharge) {
  const int N = 20;
  TELESO shape = MakeParticle(N, [](int x, int y, int z) {
    const double cx = x - 9.5, cy = y - 9.5, cz = z - 9.5;
    return cx * cx + cy * cy + cz * cz <= 100.0;
  });
  std::vector<float> q(N * N * N, 0.0f);
  double before = 0;
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if (IsSurface(shape, x, y, z)) q[Idx(N, x, y, z)] = 1.0f, before += 1.0;
  for (int mode : {0, 1}) {
    for (int R = 0; R <= 8; ++R) {
      // Surface radius R (S = R + 0.5; at least 1.5 where the centre weight must stay <= 1),
      // volume radius trunc(R - 0.5) + 1.
      const float S = mode == 1 || R >= 1 ? R + 0.5f : 1.5f;
      SmoothRun run = Smooth(shape, q, Params(S - 1.0f, R - 0.5f, mode), kAsTheProgram);
      double after = 0;
      for (float c : run.final) after += c;
      EXPECT_NEAR(after, before, before * 1e-5) << "mode " << mode << " R " << R;
    }
  }
}

TEST(Smoothing, ConsoleShowsProgressPerRowAndTheClosingLines) {
  const int N = 6;
  TELESO shape = MakeParticle(N, [](int, int, int) { return true; });
  std::vector<float> q(N * N * N, 1.0f);
  // Both passes scan every row of the grid, whatever their radius.
  SmoothRun run = Smooth(shape, q, Params(0, 2, 0), kAsTheProgram);
  EXPECT_EQ(run.console,
            "Smoothing the surface charge...\n0%   \r16%   \r33%   \r50%   \r66%   \r83%   \rO.K.  \n"
            "Spreading the surface charge into the volume...\n0%   \r16%   \r33%   \r50%   \r66%   "
            "\r83%   \rO.K.  \n");
}

// The fast pass gives the reference's bytes, on the console and in both arrays; the program's
// driver gives the same final charge and console.
TEST(Smoothing, TheVolumeRadiusIsTruncVPlusOneVoxels) {
  // One charge in the middle of a full grid, the surface pass copying, the volume pass uniform:
  // the charge spreads over the lattice points within trunc(v) + 1 voxels, counted here by hand
  // (radius 1: 7 points, radius 2: 33, radius 3: 123), and no farther.
  const int N = 11, c = 5;
  TELESO shape = MakeParticle(N, [](int, int, int) { return true; });
  std::vector<float> q(N * N * N, 0.0f);
  q[Idx(N, c, c, c)] = 1.0f;
  const struct {
    float v;
    int radius, points;
  } cases[] = {{0.5f, 1, 7}, {1.0f, 2, 33}, {1.5f, 2, 33}, {1.99f, 2, 33}, {2.0f, 3, 123}, {2.7f, 3, 123}};
  for (const auto& k : cases) {
    for (PassFunction pass : {ReferencePass, FastPass, kAsTheProgram}) {
      SCOPED_TRACE(std::to_string(k.v) + (pass == ReferencePass ? " reference" : pass ? " fast" : " program"));
      const SmoothRun run = Smooth(shape, q, Params(-1.5f, k.v, 1), pass);
      int reached = 0;
      for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
          for (int x = 0; x < N; ++x) {
            const int d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
            const float got = run.final[Idx(N, x, y, z)];
            if (d2 <= k.radius * k.radius) {
              ++reached;
              EXPECT_EQ(got, 1.0f / static_cast<float>(k.points)) << x << " " << y << " " << z;
            } else {
              EXPECT_EQ(got, 0.0f) << x << " " << y << " " << z;
            }
          }
      EXPECT_EQ(reached, k.points);
    }
  }
}

TEST(Smoothing, FastPassMatchesReferenceBitForBit) {
  struct Case {
    const char* name;
    int N;
    float file_s, v;
    int mode;
  };
  const Case cases[] = {
      {"uniform R1", 12, 0, 0, 1},       {"weighted R2", 12, 1, 1, 0},
      {"weighted R3 V3", 14, 2.5f, 3, 2}, {"uniform R4 V4", 16, 3, 4, 1},
      {"weighted R5", 16, 4, 0.5f, 0},   {"uniform R6", 18, 5, 5, 1},
      {"S copy", 10, -1.5f, 1, 1},       {"S one", 10, 0, 2, 0},
      {"R0", 10, -0.5f, 1, 0},           {"grid smaller than 2R", 6, 4, 3, 0},
      {"negative R", 8, -4, -3, 1},      {"very negative R", 8, -1000, -1000, 0},      {"tiny S infinite weight", 8, -1.0f + 1e-7f, 1, 0},
      {"copies, odd edge", 9, -1.5f, 0, 1},
      // Grids wider than the fast pass's window of x-values, which wraps round in them.
      {"window uniform R2", 40, 1, 1, 1},  {"window weighted R3 V4", 41, 2, 3, 0},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    for (int shape_kind = 0; shape_kind < 4; ++shape_kind) {
      const int N = c.N;
      // A ball touching every face, a ball inside, scattered voxels (lone surface voxels) and
      // the whole grid.
      TELESO shape = MakeParticle(N, [&](int x, int y, int z) {
        double cx = x - (N - 1) / 2.0, cy = y - (N - 1) / 2.0, cz = z - (N - 1) / 2.0;
        double r2 = cx * cx + cy * cy + cz * cz;
        if (shape_kind == 0) return r2 <= N * N / 4.0 + 1;
        if (shape_kind == 1) return r2 <= N * N / 9.0;
        if (shape_kind == 3) return true;
        return (x * 7 + y * 13 + z * 5) % 11 == 0;
      });
      std::vector<float> q(N * N * N, 0.0f);
      std::uniform_real_distribution<float> value(-1.0f, 3.0f);
      for (size_t i = 0; i < q.size(); ++i) {
        int x = i % N, y = i / N % N, z = i / N / N;
        if (IsSurface(shape, x, y, z) || random() % 7 == 0) q[i] = value(random);
        if (random() % 13 == 0) q[i] = 0.0f;
        if (random() % 29 == 0) q[i] = -0.0f;
      }
      SmoothRun slow = Smooth(shape, q, Params(c.file_s, c.v, c.mode), ReferencePass);
      SmoothRun fast = Smooth(shape, q, Params(c.file_s, c.v, c.mode), FastPass);
      EXPECT_TRUE(SameBits(slow.surface, fast.surface)) << c.name << " shape " << shape_kind;
      EXPECT_TRUE(SameBits(slow.final, fast.final)) << c.name << " shape " << shape_kind;
      EXPECT_EQ(slow.console, fast.console) << c.name;
      SmoothRun program = Smooth(shape, q, Params(c.file_s, c.v, c.mode), kAsTheProgram);
      EXPECT_TRUE(SameBits(slow.final, program.final)) << c.name << " shape " << shape_kind;
      EXPECT_EQ(slow.console, program.console) << c.name;
    }
  }
}

TEST(Smoothing, FastPassMatchesReferenceWhereARowOfTheWindowHolds256Members) {
  // Edge 256 and a volume radius of 128: a source in the middle of a full row along x sees all
  // 256 voxels of it, one more than a byte counts. The row lies along an edge of the grid, which
  // keeps the reference's cube (129 x 129 offsets across the row) small; a few voxels beside it
  // give the other spans something to count.
  const int N = 256;
  TELESO shape = MakeParticle(N, [](int x, int y, int z) {
    return (y == 0 && z == 0) || (y == 1 && z == 0 && x % 50 == 7) || (y == 0 && z == 3 && x == 128);
  });
  std::vector<float> q(static_cast<size_t>(N) * N * N, 0.0f);
  for (int x = 0; x < N; ++x) q[Idx(N, x, 0, 0)] = 0.25f + static_cast<float>(x % 5);
  q[Idx(N, 128, 0, 3)] = -2.0f;
  for (int mode : {0, 1}) {
    // Surface radius 1 (S = 1.5), volume radius trunc(127.5) + 1 = 128.
    const SmoothParams params = Params(0.5f, 127.5f, mode);
    const SmoothRun slow = Smooth(shape, q, params, ReferencePass);
    const SmoothRun fast = Smooth(shape, q, params, kAsTheProgram);
    EXPECT_TRUE(SameBits(slow.final, fast.final)) << "mode " << mode;
    EXPECT_EQ(slow.console, fast.console) << "mode " << mode;
    // The middle sources share among the whole row and the voxels beside it.
    EXPECT_NE(slow.final[Idx(N, 128, 0, 3)], -2.0f) << "mode " << mode;
  }
}
