/*
 * Follows small targets through the import: reading, refusing bad input, placing in a grid, and
 * writing a shape file that must read back to the same dipole positions; a last test rewrites a
 * parameter file. kHead supplies a valid header to which the tests add rows. Read and Place wrap
 * the calls under test and hand back their fault text, where empty means success.
 */
#include "engine/ddscat/target.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "qimport/grid.h"
#include "qimport/outputs.h"

namespace {

// The temporary file is removed when closed; the rewind is needed because writing leaves the
// position at the end.
std::FILE* FileWith(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  return f;
}

// Its NAT is 3, so a text needs exactly three rows to be accepted, and its offset is (0.5, 0.5,
// 0).
const std::string kHead =
    " >TARELL  ellipsoidal grain\n"
    "       3  1.7321  1.4063  1.2745 = NAT, alpha_1-3\n"
    "  1.000000  0.000000  0.000000 = A_1 vector\n"
    "  0.000000  1.000000  0.000000 = A_2 vector\n"
    "  1.000000  1.000000  1.000000 = lattice spacings (d_x,d_y,d_z)/d\n"
    "   0.50000   0.50000  -0.00000 = lattice offset x0(1-3) = (x_TF,y_TF,z_TF)/d for dipole 0 0 0\n"
    "     JA  IX  IY  IZ ICOMP(x,y,z)\n";

// Places a target read from text quietly; the fault, or an empty text.
std::string Place(const DdscatTarget& target, int margin, TELESO& part, int shift[3]) {
  testing::internal::CaptureStdout();
  const std::string fault = PlaceTarget(target, margin, part, shift);
  testing::internal::GetCapturedStdout();
  return fault;
}

std::string Read(const std::string& text, DdscatTarget& target) {
  std::FILE* f = FileWith(text);
  const std::string fault = ReadTarget(f, target);
  std::fclose(f);
  return fault;
}

}  // namespace

TEST(DdscatTarget, AFromFileTargetIsReadWithItsOffset) {
  DdscatTarget t;
  // The second row has material 3 on y alone, so an entry stored in the wrong place would show.
  ASSERT_EQ(Read(kHead + "1 10 20 30 1 1 1\n2 11 20 30 2 3 2\n3 10 22 30 1 1 1\n", t), "");
  EXPECT_EQ(t.nat, 3);
  EXPECT_EQ(t.offset[0], 0.5);
  EXPECT_EQ(t.rows[1].icomp[1], 3);
  EXPECT_EQ(t.header.size(), 7u);
}

TEST(DdscatTarget, FilesThatAreNoTargetAreRefused) {
  const struct {
    std::string text;
    std::string fault;
  } cases[] = {
      {"no heading\n1\n2\n3\n4\n5\n6\n1 0 0 0 1 1 1\n",
       "line 7 is not the \"JA IX IY IZ ICOMP(x,y,z)\" heading of DDSCAT's FROM_FILE layout"},
      {kHead + "1 0 0 0 1 1 1\n", "its NAT line counts 3 dipoles, it holds 1 rows"},
      {kHead + "1 0 0 0 1 1 1\n2 0 0 x 1 1 1\n3 0 0 2 1 1 1\n",
       "line 9 holds 'x' where rows of seven integers are expected"},
      {kHead + "1 0 0 0 1 1 1\n2 1 0 0 1 1\n", "the file ends inside a row of seven integers"},
      {kHead + "1 0 0 0 1 1 1\n2 1 0 0 0 1 1\n3 2 0 0 1 1 1\n",
       "dipole 2 has the material 0; materials are 1..256"},
  };
  for (const auto& c : cases) {
    DdscatTarget t;
    EXPECT_EQ(Read(c.text, t), c.fault) << c.text;
  }
}

TEST(DdscatTarget, PlacingRefusesTwoDipolesOnOnePositionAndHugeGrids) {
  DdscatTarget t;
  ASSERT_EQ(Read(kHead + "1 0 0 0 1 1 1\n2 1 0 0 1 1 1\n3 0 0 0 1 1 1\n", t), "");
  TELESO part;
  int shift[3];
  EXPECT_EQ(Place(t, 0, part, shift), "dipole 3 stands where another dipole stands, at (0, 0, 0)");
  // t can be used again because ReadTarget clears it first. With x from 0 to 1290 and no margin
  // the edge is 1291, one above the limit.
  ASSERT_EQ(Read(kHead + "1 0 0 0 1 1 1\n2 1290 0 0 1 1 1\n3 5 0 0 1 1 1\n", t), "");
  TELESO wide;
  EXPECT_EQ(Place(t, 0, wide, shift),
            "its dipoles span 1291 positions; with the margin the grid edge 1291 exceeds 1290");
}

TEST(DdscatTarget, TheShapeFileKeepsEveryDipoleWhereDdscatPutsIt) {
  DdscatTarget t;
  ASSERT_EQ(Read(kHead + "1 10 20 30 1 1 1\n2 11 20 30 2 3 2\n3 10 22 33 1 1 1\n", t), "");
  TELESO part;
  int shift[3];
  ASSERT_EQ(Place(t, 2, part, shift), "");
  EXPECT_EQ(part.res, 4 + 4);  // extent 4 along z, margin 2 on each side
  // The rounded-down mean position of the grid positions (2, 2, 2), (3, 2, 2), (2, 4, 5).
  EXPECT_EQ(part.xs, 2);
  // The means are 7/3, 8/3 and 9/3; y shows that the fraction is cut, not rounded to the nearest.
  EXPECT_EQ(part.ys, 2);
  EXPECT_EQ(part.zs, 3);
  DdscatTarget back;
  // Reading the written text back also shows that it is a valid target. On x the grid's centre
  // lies at 10 in the target's coordinates, so the first row's 10 becomes 0 and the offset 0.5
  // becomes 10.5: both sums are 10.5.
  ASSERT_EQ(Read(ImportedShapeDat(t, part, shift), back), "");
  EXPECT_EQ(back.header[1], t.header[1]);  // NAT line kept, with its other numbers
  ASSERT_EQ(back.rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Position (coordinates plus offset) unchanged; materials unchanged.
    EXPECT_DOUBLE_EQ(back.rows[i].x + back.offset[0], t.rows[i].x + t.offset[0]);
    EXPECT_DOUBLE_EQ(back.rows[i].y + back.offset[1], t.rows[i].y + t.offset[1]);
    EXPECT_DOUBLE_EQ(back.rows[i].z + back.offset[2], t.rows[i].z + t.offset[2]);
    for (int a = 0; a < 3; ++a) EXPECT_EQ(back.rows[i].icomp[a], t.rows[i].icomp[a]);
    // Relative to the grid's centre, the rows land on occupied voxels.
    EXPECT_TRUE(Get(part, back.rows[i].x + part.xs, back.rows[i].y + part.ys, back.rows[i].z + part.zs));
  }
  EXPECT_EQ(LargestMaterial(t), 3);
}

TEST(DdscatTarget, AParameterFileIsSetToFromFileWithItsTablesBeside) {
  const std::string par =
      "'ELLIPSOID' = CSHAPE*9 shape directive\n8 6 5 = shape parameters 1 - 3\n"
      "2 = NCOMP = number of dielectric materials\n'../diel/Au_evap' = gold\n'../diel/astrosil' = dust\n"
      "0.5 0.5 1 'INV' = wavelengths\n";
  std::string out;
  std::vector<TableCopy> tables;
  // The folder is the base of relative table names: ../diel/Au_evap from /data/runs resolves to
  // /data/diel/Au_evap. In the text only the quoted words change; what follows them on their lines
  // stays.
  ASSERT_EQ(ImportedPar(par, "/data/runs", out, tables), "");
  EXPECT_EQ(out,
            "'FROM_FILE' = CSHAPE*9 shape directive\n8 6 5 = shape parameters 1 - 3\n"
            "2 = NCOMP = number of dielectric materials\n'diel/Au_evap' = gold\n'diel/astrosil' = dust\n"
            "0.5 0.5 1 'INV' = wavelengths\n");
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].from, "/data/diel/Au_evap");
  EXPECT_EQ(tables[0].to, "diel/Au_evap");
  EXPECT_EQ(ImportedPar("1 = NCOMP\n'a'\n", ".", out, tables), "it has no shape directive line (CSHAPE)");
}
