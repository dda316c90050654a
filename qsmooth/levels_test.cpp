#include "qsmooth/levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

TEST(ChargeLevels, BandsForFourLevels) {
  const struct {
    float q;
    int level;
  } cases[] = {{0, 1},     {0.28f, 1}, {0.29f, 2}, {0.5f, 2},  {0.857f, 3},  {0.858f, 4},
               {1, 4},     {-0.1f, 0}, {-0.6f, 0}, {-1.2f, 0}, {-1000.0f, 0}};
  for (const auto& c : cases) EXPECT_EQ(ChargeLevel(c.q, 1.0f, 4), c.level) << c.q;
}

TEST(ChargeLevels, EdgesOfTheScale) {
  EXPECT_EQ(ChargeLevel(0.0f, 0.0f, 4), 0);   // C1 = 0: NaN
  EXPECT_EQ(ChargeLevel(-1.0f, 0.0f, 4), 0);  // -infinity
  EXPECT_EQ(ChargeLevel(0.7f, 1.0f, 1), 1);
  EXPECT_EQ(ChargeLevel(1.0f, 1.0f, 1), 1);
  EXPECT_EQ(ChargeLevel(2.0f, 2.0f, 255), 255);
  EXPECT_EQ(ChargeLevel(std::numeric_limits<float>::quiet_NaN(), 1.0f, 4), 0);
}

TEST(ChargeStatistics, SumsInScanOrderAndFindsTheExtremes) {
  const int N = 2;
  // Index order x + 2y + 4z; the scan visits x outermost: 0, 4, 2, 6, 1, 5, 3, 7.
  float q[8] = {1e8f, 1.0f, 0.0f, -3.0f, -1e8f, 0.0f, 0.0f, 0.5f};
  ChargeStats s = Statistics(q, N);
  // Scan order: 1e8 - 1e8 (index 4) first, so the 1 and 0.5 survive: 1 - 3 + 0.5 = -1.5.
  EXPECT_EQ(s.total, -1.5f);
  EXPECT_EQ(s.maximum, 1e8f);
  EXPECT_EQ(s.min_nonzero, -1e8f);
  float zeros[8] = {};
  ChargeStats empty = Statistics(zeros, N);
  EXPECT_EQ(empty.maximum, 0.0f);
  EXPECT_EQ(empty.min_nonzero, std::numeric_limits<float>::infinity());
  float negative[8] = {-1, -2, -3, -4, -5, -6, -7, -8};
  EXPECT_EQ(Statistics(negative, N).maximum, 0.0f);
}

TEST(ChargeStatistics, SlabsSumInTheReferenceOrder) {
  // Values of very different sizes, so that any other order of the float sum rounds otherwise.
  // Dense grids (summed over slabs) and sparse ones (their non-zero entries alone).
  for (int N : {1, 5, 17, 40, -17, -40}) {
    const bool sparse = N < 0;
    N = std::abs(N);
    std::vector<float> q(static_cast<size_t>(N) * N * N);
    uint32_t seed = 7;
    for (float& v : q) {
      seed = seed * 1664525u + 1013904223u;
      const int kind = sparse && (seed >> 16) % 40 != 0 ? 0 : static_cast<int>(seed >> 29);
      v = kind == 0 ? 0.0f : kind == 1 ? -0.0f : static_cast<float>((seed >> 8) % 1000) * (kind > 4 ? 1e-3f : 1e3f) - 200.0f;
    }
    const ChargeStats fast = Statistics(q.data(), N), reference = ReferenceStatistics(q.data(), N);
    EXPECT_EQ(std::memcmp(&fast.total, &reference.total, sizeof(float)), 0) << N;
    EXPECT_EQ(fast.maximum, reference.maximum) << N;
    EXPECT_EQ(fast.min_nonzero, reference.min_nonzero) << N;
  }
}
