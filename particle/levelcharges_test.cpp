/*
 * Checks the means on a small hand-made set of sums, then the text form in both directions: a
 * written table must read back unchanged, and each damaged copy must be refused with a fault that
 * names the right place.
 */
#include "particle/levelcharges.h"

#include <gtest/gtest.h>

TEST(LevelCharges, EachLevelIsTheMeanOfItsVoxelsWithNegativeChargesCountedAtLevelOne) {
  LevelSums sums;
  sums.sum[0] = -0.5;  // a negatively charged voxel: qmatgen gives it level 1
  sums.count[0] = 1;
  sums.sum[1] = 0.5;   // and three at level 1 holding 0.5 together
  sums.count[1] = 3;
  sums.sum[3] = 2.0;
  sums.count[3] = 3;
  // Level 2 holds no voxel: it keeps its band's value, 1/2 of the maximum.
  const LevelCharges levels = sums.Means(3, 0.8f);
  ASSERT_EQ(levels.charge.size(), 3u);
  // Levels 0 and 1 pool to (-0.5 + 0.5) / 4 = 0, over 1 + 3 voxels.
  EXPECT_FLOAT_EQ(levels.charge[0], 0.0f);
  EXPECT_FLOAT_EQ(levels.charge[1], 0.4f);
  EXPECT_FLOAT_EQ(levels.charge[2], 2.0f / 3);
  EXPECT_EQ(levels.voxels, (std::vector<int64_t>{4, 0, 3}));
}

TEST(LevelCharges, TheFileReadsBackExactlyAndADamagedOneIsRefused) {
  LevelCharges levels;
  levels.digest = "0123456789abcdef";
  // 0.1 and 1/3 have no exact decimal or binary match, so they show whether enough digits are
  // written.
  levels.charge = {0.0f, 0.1f, 1.0f / 3, 3.0e-7f};
  // The first count does not fit in 32 bits.
  levels.voxels = {5000000000LL, 7, 0, 1};
  const std::string text = FormatLevelCharges(levels);
  LevelCharges back;
  std::string fault;
  ASSERT_TRUE(ParseLevelCharges(text, back, fault)) << fault;
  EXPECT_EQ(back.digest, levels.digest);
  EXPECT_EQ(back.charge, levels.charge);  // every float bit for bit
  EXPECT_EQ(back.voxels, levels.voxels);
  const std::string head = text.substr(0, text.find('\n') + 1);
  const struct {
    std::string text, fault;
  } damaged[] = {
      {"", "line 1 "},
      {"levels of shape.3m 0123: x\n1\n1\t0\t1\n", "line 1 "},
      {head + "0\n", "line 2 "},
      {head + "2\n1\t0\t1\n", "line 4 is missing"},
      {head + "2\n1\t0\t1\n3\t0.5\t1\n", "line 4 "},
      {head + "1\n1\tnan\t1\n", "line 3 "},
      {head + "1\n1\t0.5\t-1\n", "line 3 "},
      {head + "1\n1\t0.5abc\t1\n", "line 3 "},
      {head + "1\n1\t0.5\t1\n2\t0.5\t1\n", "it holds more"},
  };
  for (const auto& d : damaged) {
    EXPECT_FALSE(ParseLevelCharges(d.text, back, fault)) << d.text;
    EXPECT_EQ(fault.substr(0, d.fault.size()), d.fault) << d.text;
  }
}
