#include "qsmooth/params.h"

#include <gtest/gtest.h>

#include <string>

namespace {
SmoothParams Parse(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  SmoothParams params = ParseParams(f);
  std::fclose(f);
  return params;
}
}  // namespace

TEST(QsmoothPar, ReadsTheNumberAtTheStartOfEachLine) {
  const struct {
    std::string text;
    float S, V;
    int M, L;
  } cases[] = {
      {"0\n0\n0\n4\n", 1, 0, 0, 4},
      {"2.5 surface\n 1.5\tvolume\n1 mode\n12 levels\nignored 99\n", 3.5f, 1.5f, 1, 12},
      {"3\n2\n", 4, 2, 0, 0},              // missing lines give 0
      {"", 1, 0, 0, 0},
      {"abc\nx1\n", 1, 0, 0, 0},           // no number at the start
      {"1\n2\n010\n0x10\n", 2, 2, 10, 0},  // decimal integers only
      {std::string(400, ' ') + "7 long\n2\n1\n5", 8, 2, 1, 5},  // a long line is read whole
  };
  for (const auto& c : cases) {
    SmoothParams p = Parse(c.text);
    EXPECT_EQ(p.S, c.S) << c.text;
    EXPECT_EQ(p.V, c.V) << c.text;
    EXPECT_EQ(p.M, c.M) << c.text;
    EXPECT_EQ(p.L, c.L) << c.text;
  }
}
