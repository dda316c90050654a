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

// Chunks of zeros are levelled at once: the same levels as one by one, for maxima that give
// zero level 1 or 0, over runs of +0 and -0 broken by charges and ending mid-chunk.
TEST(ChargeLevels, AssignedChunkwiseAsOneByOne) {
  std::vector<float> q(1000, 0.0f);
  for (size_t i = 0; i < q.size(); ++i) {
    if (i / 70 % 3 == 1) q[i] = -0.0f;
    if (i % 97 == 5) q[i] = static_cast<float>(i % 11) * 0.1f - 0.2f;
  }
  for (const float C1 : {1.0f, 0.0f, 1e-30f})
    for (const size_t n : {q.size(), size_t{999}, size_t{63}}) {
      std::vector<unsigned char> levels(n, 99);
      AssignLevels(q.data(), static_cast<int64_t>(n), C1, 8, levels.data());
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(levels[i], ChargeLevel(q[i], C1, 8)) << C1 << " " << n << " at " << i;
    }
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
  // Dense grids (summed over slabs), scattered ones (their non-zero entries alone) and ones
  // whose few non-zero entries lie in runs among long stretches of +0 and -0.
  enum Kind { kDense, kScattered, kRuns };
  const std::pair<int, Kind> grids[] = {{1, kDense},      {5, kDense},      {17, kDense},
                                        {40, kDense},     {17, kScattered}, {40, kScattered},
                                        {23, kRuns},      {64, kRuns}};
  for (const auto& [N, kind_of_grid] : grids) {
    std::vector<float> q(static_cast<size_t>(N) * N * N);
    uint32_t seed = 7;
    for (size_t i = 0; i < q.size(); ++i) {
      float& v = q[i];
      seed = seed * 1664525u + 1013904223u;
      const bool zero = kind_of_grid == kScattered ? (seed >> 16) % 40 != 0
                        : kind_of_grid == kRuns    ? i / 50 % 31 != 3
                                                   : false;
      const int kind = zero ? (seed >> 16) % 2 : static_cast<int>(seed >> 29);
      v = kind == 0 ? 0.0f : kind == 1 ? -0.0f : static_cast<float>((seed >> 8) % 1000) * (kind > 4 ? 1e-3f : 1e3f) - 200.0f;
    }
    const ChargeStats fast = Statistics(q.data(), N), reference = ReferenceStatistics(q.data(), N);
    EXPECT_EQ(std::memcmp(&fast.total, &reference.total, sizeof(float)), 0) << N;
    EXPECT_EQ(fast.maximum, reference.maximum) << N;
    EXPECT_EQ(fast.min_nonzero, reference.min_nonzero) << N;
  }
}
