/*
 * Writes small targets to a temporary file and reads them back with and without the dielectric
 * frames' angles, checking the rows kept and the faults reported.
 */
#include "engine/ddscat/target.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string Read(const std::string& text, DdscatTarget& target, bool frames) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  // Back to the start, or the read would begin where the writing ended.
  std::rewind(f);
  const std::string fault = ReadTarget(f, target, frames);
  std::fclose(f);
  return fault;
}

// NAT is 2 here, so a text that should pass needs two rows after this head.
const std::string kHead =
    " >anisotropic target\n"
    "       2 = NAT\n"
    "  1.000000  0.000000  0.000000 = A_1 vector\n"
    "  0.000000  1.000000  0.000000 = A_2 vector\n"
    "  1.000000  1.000000  1.000000 = lattice spacings (d_x,d_y,d_z)/d\n"
    "  0.000000  0.000000  0.000000 = lattice offset x0(1-3) = (x_TF,y_TF,z_TF)/d for dipole 0 0 0\n"
    "     JA  IX  IY  IZ ICOMP(x,y,z)\n";

}  // namespace

TEST(Target, RowsWithTheDielectricFramesAnglesReadOnlyWhenAsked) {
  const std::string framed = kHead + "1 -3 4 5 1 2 2 1.5 0.0 -1.25\n2 0 0 0 1 1 1 0 0 0\n";
  DdscatTarget target;
  ASSERT_EQ(Read(framed, target, true), "");
  ASSERT_EQ(target.rows.size(), 2u);
  EXPECT_EQ(target.rows[0].x, -3);
  EXPECT_EQ(target.rows[0].icomp[2], 2);
  EXPECT_FLOAT_EQ(target.rows[0].frame[0], 1.5f);
  EXPECT_FLOAT_EQ(target.rows[0].frame[2], -1.25f);
  EXPECT_NE(Read(framed, target, false).find("line 8 holds '1.5' where rows of seven integers"), std::string::npos);
  // Plain rows are not framed ones: the next row's number is no angle.
  const std::string plain = kHead + "1 -3 4 5 1 2 2\n2 0 0 0 1 1 1\n";
  EXPECT_EQ(Read(plain, target, false), "");
  EXPECT_NE(Read(plain, target, true), "");
  EXPECT_NE(Read(kHead + "1 -3 4 5 1 2 2 1.5 0.0\n", target, true).find("ends inside a row of seven integers and three angles"),
            std::string::npos);
}
