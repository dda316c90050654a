#include "engine/ddscat/ddscat.h"

#include <gtest/gtest.h>

TEST(DdscatOrientations, TheParametersLinesReadBackAndTurnToMeetTheLightFromTheOtherSide) {
  const std::vector<float> given = {30, 120, 2, 20, 50, 3, 10, 90, 2};
  const std::vector<std::string> lines = OrientationLines(given);
  std::vector<float> back;
  ASSERT_TRUE(ParOrientations("'**** Specify Target Rotations ****'\n" + lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n", back));
  EXPECT_EQ(back, given);
  // Each beta half a turn on, theta's range mirrored about 90 degrees, phi kept.
  EXPECT_EQ(ReversedOrientation(given), (std::vector<float>{210, 300, 2, 130, 160, 3, 10, 90, 2}));
  EXPECT_EQ(ReversedOrientation({0, 0, 1, 0, 0, 1, 0, 0, 1}), (std::vector<float>{180, 180, 1, 180, 180, 1, 0, 0, 1}));
  std::vector<float> none;
  EXPECT_FALSE(ParOrientations(lines[0] + "\n" + lines[1] + "\n", none));  // no phi line
  EXPECT_FALSE(ParOrientations("0 x 1 = BETAMI, BETAMX, NBETA\n" + lines[1] + "\n" + lines[2] + "\n", none));
  EXPECT_EQ(ParPrescription("'FLTRCD' = CALPHA*6 (GKDLDR, LATTDR, FLTRCD) -- DDA method\n"), "FLTRCD");
  EXPECT_EQ(ParPrescription("no such line\n"), "");
}
