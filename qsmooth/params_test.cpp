#include "qsmooth/params.h"

#include <gtest/gtest.h>

#include <string>

namespace {
SmoothParams Parse(const std::string& text, std::string* fault = nullptr) {
  std::FILE* f = std::tmpfile();
  std::fputs(text.c_str(), f);
  std::rewind(f);
  SmoothParams params;
  std::string problem;
  const bool parsed = ParseParams(f, params, problem);
  std::fclose(f);
  if (fault) *fault = parsed ? "" : problem;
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
      {"1\n2\n010\n4\n", 2, 2, 10, 4},    // decimal integers
      {"-4096\n4096\n-3\n255", -4095, 4096, -3, 255},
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

TEST(QsmoothPar, ALineThatDoesNotBeginWithItsNumberIsRefused) {
  const struct {
    std::string text;
    int line;
  } cases[] = {
      {"abc\n0\n0\n4\n", 1},   {"0\nx1\n0\n4\n", 2},      {"0\n0\n0\n2.7 levels\n", 4},
      {"nan\n0\n0\n4\n", 1},   {"0\ninf\n0\n4\n", 2},     {"1e9\n0\n0\n4\n", 1},
      {"0\n-4097\n0\n4\n", 2}, {"0\n0\n0x10\n4\n", 3},    {"0.5abc\n0\n0\n4\n", 1},
      {"\n0\n0\n4\n", 1},      {"0\n0\n0\n\n", 4},
      {"0\n0\n0\n" + std::string(600, '0') + "2 levels\n", 4},  // beyond the longest word: no number
  };
  for (const auto& c : cases) {
    std::string fault;
    Parse(c.text, &fault);
    EXPECT_EQ(fault.substr(0, 7), "line " + std::to_string(c.line) + " ") << c.text;
  }
}

TEST(QsmoothPar, TheFifthLineChoosesLevelsThatKeepTheCharge) {
  // Older files may hold any comment below line 4: a word is one; what begins like a number is
  // the choice, read whole.
  const struct {
    std::string fifth;
    bool keep, refused;
  } cases[] = {
      {"1 keep\n", true, false}, {"1", true, false},        {"0\n", false, false},
      {"", false, false},        {"\n", false, false},       {"centroid please\n", false, false},
      {"2\n", false, true},      {"1.0\n", false, true},     {"1abc\n", false, true},
      {"-1\n", false, true},     {".5\n", false, true},      {"+1\n", true, false},
  };
  for (const auto& c : cases) {
    std::string fault;
    const SmoothParams p = Parse("2\n0\n0\n4\n" + c.fifth, &fault);
    EXPECT_EQ(fault.substr(0, 7), c.refused ? "line 5 " : "") << c.fifth;
    if (!c.refused) {
      EXPECT_EQ(p.keep, c.keep) << c.fifth;
    }
  }
}

TEST(QsmoothPar, CentreWeightMustLieBetweenZeroAndOne) {
  // File value s (S = s + 1) against the mode; V = 1 makes the volume pass share too.
  const struct {
    float s, V;
    int M;
    bool usable;
  } cases[] = {
      {-2, 1, 0, false},  {-1, 1, 0, false},   {-0.5f, 1, 0, false}, {-0.5f, 0, 2, false},
      {0, 1, 0, true},    {1, 1, 0, true},     {3, 1, 0, true},      {-2, 0, 0, true},
      {-1, 0, 0, true},  // pass 1 copies (S < 0.001), pass 2 copies (V = 0): no weight used
      {-2, 1, 1, true},   {-1, 1, 1, true},    {-0.5f, 1, 1, true},  {3, 1, 1, true},
  };
  for (const auto& c : cases) {
    SmoothParams p;
    p.S = c.s + 1.0f, p.V = c.V, p.M = c.M, p.L = 4;
    EXPECT_EQ(CentreWeightUsable(p), c.usable) << c.s << " " << c.V << " " << c.M;
  }
}
