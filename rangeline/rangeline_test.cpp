/*
 * Pins down how range lines are recognised, rewritten, parsed and expanded. Lines are compared as
 * exact text, since the rewritten wording and number format are part of the result. Spaced values
 * are compared as floats at the middle point, where the three spacings differ.
 */
#include "rangeline/rangeline.h"

#include <gtest/gtest.h>

TEST(RangeLine, RecognisesTheLinesByKeywordAndEquals) {
  const struct {
    const char* line;
    RangeKind kind;
  } cases[] = {
      {"0.5 0.6 3 'INV' = wavelengths (first,last,how many,how=LIN,INV,LOG)",
       RangeKind::kWavelengths},
      {"0.2 0.2 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)", RangeKind::kRadii},
      {"0.39365 0.39365 1 'LIN' = aeff (first,last,how many,how=LIN,INV,LOG)", RangeKind::kRadii},
      {"0.39789 0.39789 1 'LIN' = a_eff (1st,last,howmany,how=LIN,INV,LOG,TAB)",
       RangeKind::kRadii},
      {"'**** Vacuum wavelengths (micron) ****'", RangeKind::kNone},
      {"0.2 0.2 1 'LIN' eff. radii without equals", RangeKind::kNone},
      {"1 = wavelengths and radii", RangeKind::kWavelengths},  // wavelengths wins
      {"1 = Wavelengths", RangeKind::kNone},                   // case-sensitive
      {"", RangeKind::kNone},
  };
  // The line is streamed into the failure message to tell which case of the table broke.
  for (const auto& c : cases) EXPECT_EQ(RangeLineKind(c.line), c.kind) << c.line;
}

TEST(RangeLine, RewritesWithTheValueInGeneralNotation) {
  EXPECT_EQ(ApplyRangeRule("0.5000 0.6000 3 'INV' = wavelengths (whatever)", 0.5f, 9),
            "0.5 0.5 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)");
  EXPECT_EQ(ApplyRangeRule("1 2 3 = aeff", 50, 0.15f),
            "0.15 0.15 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)");
  // Small values are expected with a three-digit exponent, e-005 rather than e-05.
  EXPECT_EQ(ApplyRangeRule("1 = wavelengths", 0.000015f, 0),
            "1.5e-005 1.5e-005 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)");
  // A line with "=" but no keyword must come back unchanged.
  EXPECT_EQ(ApplyRangeRule("'PBCGS2' = CMDSOL", 1, 2), "'PBCGS2' = CMDSOL");
}

TEST(Range, RangesAreSpacedAsDdscatSpacesThem) {
  Range r;
  ASSERT_TRUE(ParseRange("0.5000 0.6000 3 'INV' = wavelengths (first,last,how many,how=LIN,INV,LOG)", r));
  EXPECT_EQ(r.how, "INV");
  const std::vector<float> inv = ExpandRange(r);
  ASSERT_EQ(inv.size(), 3u);
  // The middle of 1/0.5 = 2 and 1/0.6 = 1.6667 is 1.8333, whose inverse is 0.54545; even spacing
  // would give 0.55.
  EXPECT_FLOAT_EQ(inv[1], 1.0f / (0.5f * (1 / 0.5f + 1 / 0.6f)));
  ASSERT_TRUE(ParseRange("1 100 3 LOG", r));
  EXPECT_FLOAT_EQ(ExpandRange(r)[1], 10.0f);
  ASSERT_TRUE(ParseRange("0.1 0.3 3 'LIN'", r));
  EXPECT_FLOAT_EQ(ExpandRange(r)[1], 0.2f);
  ASSERT_TRUE(ParseRange("0.25 0.25 1 'LIN' = aeff", r));
  EXPECT_EQ(ExpandRange(r), std::vector<float>{0.25f});
  // Refused for its missing fourth word; the next for a spacing outside LIN, INV and LOG.
  EXPECT_FALSE(ParseRange("0.5 0.6 3", r));
  EXPECT_FALSE(ParseRange("0.5 0.6 3 'TAB'", r));
}
