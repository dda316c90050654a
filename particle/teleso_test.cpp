/*
 * Pins down the allocation messages, the bit layout and the bounds rules of the voxel record. Most
 * tests start from a zeroed grid made by Grid, write through the setters and look at the raw
 * arrays, so that a change of layout fails even if setters and getters still agree with each
 * other.
 */
#include "particle/teleso.h"

#include <gtest/gtest.h>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {
// The capture keeps the allocation messages off the test output. The record owns its arrays, so it
// is moved out, not copied.
TELESO Grid(int res) {
  TELESO part;
  CaptureStdout();
  Create_teleso(part, res);
  Create_mat(part, res);
  Create_charge(part, res);
  GetCapturedStdout();
  return part;
}
}  // namespace

TEST(Teleso, AllocationTextsAndSizes) {
  TELESO part;
  CaptureStdout();
  EXPECT_EQ(Create_teleso(part, 100), 0);
  EXPECT_EQ(Create_mat(part, 100), 0);
  EXPECT_EQ(Create_charge(part, 100), 0);
  Free_teleso(part);
  Free_mat(part);
  Free_charge(part);
  // The sizes are in units of 10^6 bytes: 125001 bytes of bits print as 0.13, and a million floats
  // of four bytes as 4.00.
  EXPECT_EQ(GetCapturedStdout(),
            "Create_teleso(): Allocating particle space for shape of 0.13 Mbyte...O.K.\n"
            "Create_mat(): Allocating material space of 1.00 Mbyte...O.K.\n"
            "Create_charge(): Allocating  space for charge of 4.00 Mbyte...O.K.\n"
            "Free_teleso(): Unallocating particle space...O.K.\n"
            "Free_mat(): Unallocating material space...O.K.\n"
            "Free_charge(): Unallocating charge space...O.K.\n");
  EXPECT_EQ(part.res, 0);
  // Releasing resets the edge but leaves byteno as it was.
  EXPECT_EQ(part.byteno, 125001);
  EXPECT_FALSE(part.field);
}

TEST(Teleso, ByteCountsIncludeTheSpareByte) {
  // Edge 2 has 8 voxels, which fit in one byte, yet gets 8 / 8 + 1 = 2; edge 8 gets 512 / 8 + 1 =
  // 65.
  const struct {
    int res, byteno;
  } cases[] = {{0, 1}, {1, 1}, {2, 2}, {8, 65}, {100, 125001}};
  for (const auto& c : cases) {
    TELESO part;
    CaptureStdout();
    EXPECT_EQ(Create_teleso(part, c.res), 0);
    GetCapturedStdout();
    EXPECT_EQ(part.byteno, c.byteno) << c.res;
    EXPECT_EQ(part.field[c.byteno - 1], 0);
  }
}

TEST(Teleso, VoxcleaveTextsAndFailure) {
  TELESO part;
  CaptureStdout();
  EXPECT_EQ(Create_teleso(part, 8, kVoxcleaveTexts), 0);
  Free_teleso(part, kVoxcleaveTexts);
  EXPECT_EQ(Create_teleso(part, 5000), 1);  // no grid this large can be allocated
  EXPECT_EQ(GetCapturedStdout(),
            "Create_teleso(): Alokujem hlavny blok pre teleso o dlzke 0.00 Mbyte...O.K.\n"
            "Free_teleso(): Uvolnujem hlavny pamatovy blok...O.K.\n"
            "Create_teleso(): Allocating particle space for shape of 0.00 Mbyte..."
            "\nCreate_teleso(): Not enough memory.\n");
  EXPECT_FALSE(part.field);
  // The edge is stored before the size is checked, so a refused one remains in the record.
  EXPECT_EQ(part.res, 5000);
}

TEST(Teleso, BitLayoutAndPutRules) {
  TELESO part = Grid(10);
  EXPECT_EQ(Put(part, 3, 0, 0, 1), 0);
  EXPECT_EQ(part.field[0], 0x08);
  Put(part, 0, 0, 0, 1);
  Put(part, 7, 0, 0, 2);
  Put(part, 8, 0, 0, 127);
  // Bits 3, 0 and 7 give 0x08 + 0x01 + 0x80 = 0x89. The values 2 and 127 set a single bit, like 1.
  EXPECT_EQ(part.field[0], 0x89);
  EXPECT_EQ(part.field[1], 0x01);
  for (int bit : {0, -1}) {
    // Set again on each pass, so that both 0 and -1 have a bit to clear.
    Put(part, 3, 0, 0, 1);
    Put(part, 3, 0, 0, bit);
    EXPECT_EQ(Get(part, 3, 0, 0), 0) << bit;
  }
  EXPECT_EQ(Get(part, 7, 0, 0), 1);  // exactly 1, not the mask 0x80
  // Setters check only the linear index: (10, 0, 0) is voxel (0, 1, 0).
  EXPECT_EQ(Put(part, 10, 0, 0, 1), 0);
  EXPECT_EQ(Get(part, 0, 1, 0), 1);
  EXPECT_EQ(Put(part, -1, 0, 0, 1), 1);
  EXPECT_EQ(Put(part, 0, 0, 80, 1), 1);  // byte 1000 is past byteno 126
  EXPECT_EQ(Putm(part, 0, 0, 10, 9), 1);  // index res^3
  EXPECT_EQ(Putm(part, 9, 9, 9, 9), 0);
  EXPECT_EQ(part.mat[999], 9);
  EXPECT_EQ(Putcharge(part, 0, 0, 10, 1.5f), 1);
  EXPECT_EQ(Putcharge(part, 9, 9, 9, 1.5f), 0);
  EXPECT_EQ(part.charge[999], 1.5f);
}

TEST(Teleso, GettersAnswerEmptyOutsideTheGrid) {
  TELESO part = Grid(4);
  // Everything is filled, so a zero below can only come from the bounds check. Without it (4, 0,
  // 0) would have index 4 and read an occupied voxel.
  for (int i = 0; i < 64; ++i) part.mat[i] = 7, part.charge[i] = 2.0f;
  for (int i = 0; i < part.byteno; ++i) part.field[i] = 0xFF;
  const int outside[][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {4, 0, 0}, {0, 4, 0}, {0, 0, 4}};
  for (const auto& p : outside) {
    EXPECT_EQ(Get(part, p[0], p[1], p[2]), 0);
    EXPECT_EQ(Getm(part, p[0], p[1], p[2]), 0);
    EXPECT_EQ(Getcharge(part, p[0], p[1], p[2]), 0.0f);
  }
  EXPECT_EQ(Get(part, 3, 3, 3), 1);
  EXPECT_EQ(Getm(part, 3, 3, 3), 7);
  EXPECT_EQ(Getcharge(part, 3, 3, 3), 2.0f);
}

TEST(Teleso, IsSurfaceCases) {
  TELESO part = Grid(5);
  EXPECT_EQ(IsSurface(part, 2, 2, 2), 0);  // empty
  Put(part, 2, 2, 2, 1);
  EXPECT_EQ(IsSurface(part, 2, 2, 2), 1);  // alone
  for (int x = 1; x <= 3; ++x)
    for (int y = 1; y <= 3; ++y)
      for (int z = 1; z <= 3; ++z) Put(part, x, y, z, 1);
  EXPECT_EQ(IsSurface(part, 2, 2, 2), 0);  // centre of a full 3x3x3 block
  // Nine of the 27 positions around (1, 2, 2) lie at x = 0 and are empty, so the count is 18.
  EXPECT_EQ(IsSurface(part, 1, 2, 2), 1);
  TELESO full = Grid(3);
  // Edge 3 uses 27 of the 32 bits. The five spare ones are set too and must not matter.
  for (int i = 0; i < full.byteno; ++i) full.field[i] = 0xFF;
  EXPECT_EQ(IsSurface(full, 1, 1, 1), 0);
  EXPECT_EQ(IsSurface(full, 0, 1, 1), 1);  // on a face of the grid
}
