#include "numtext/numtext.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

TEST(NumText, GeneralNotationTable) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.000015, "1.5e-005"}, {1000000, "1e+006"},   {0, "0"},           {0.5, "0.5"},
      {-0.5, "-0.5"},         {-1000000, "-1e+006"}, {123456789, "1.23457e+008"},
      {1e-5, "1e-005"},       {0.0001, "0.0001"},    {999999, "999999"}, {1e100, "1e+100"},
      {1e-300, "1e-300"},     {50, "50"},            {0.15f, "0.15"},    {299792448.0f, "2.99792e+008"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},  {-std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneral(c.value), c.text) << c.value;
}

TEST(NumText, IntegerReadingRule) {
  const struct {
    const char* text;
    size_t used;
    int value;
  } cases[] = {
      {"12", 2, 12},      {"  -7 x", 4, -7},   {"010", 3, 8},          {"0x1F", 4, 31},
      {"+0X10", 5, 16},   {"09", 1, 0},        {"0xg", 1, 0},          {"abc", 0, -1},
      {"", 0, -1},        {"-", 0, -1},        {"99999999999", 11, 2147483647},
      {"-99999999999", 12, -2147483647 - 1}, {"3.5", 1, 3},
      // The edges of the range in every base: the last value kept, the first saturated.
      {"2147483647", 10, 2147483647},       {"2147483648", 10, 2147483647},
      {"-2147483648", 11, -2147483647 - 1}, {"-2147483649", 11, -2147483647 - 1},
      {"017777777777", 12, 2147483647},     {"020000000000", 12, 2147483647},
      {"-020000000000", 13, -2147483647 - 1}, {"0x7fffffff", 10, 2147483647},
      {"0x80000000", 10, 2147483647},       {"-0x80000001", 11, -2147483647 - 1},
      // Around the short decimal words read at once: nine digits, ten, a sign, a letter after.
      {"999999999", 9, 999999999},          {"-999999999 1", 10, -999999999},
      {"1234567890", 10, 1234567890},       {"-0", 2, 0},
      {"7a", 1, 7},                         {"-12e3", 3, -12},
  };
  for (const auto& c : cases) {
    int value = -1;
    EXPECT_EQ(ScanInt(c.text, value), c.used) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  int value = 0;
  EXPECT_EQ(ScanDecimalInt("010", value), 3u);
  EXPECT_EQ(value, 10);
  // Found by fuzzing: a long of many digits saturates instead of overflowing.
  const struct {
    const char* text;
    long value;
  } longs[] = {{"-1111111111111111111111111111111111100000000000013356977942513975295", LONG_MIN},
               {"99999999999999999999999999", LONG_MAX},
               {"-9223372036854775808", LONG_MIN},
               {"9223372036854775807", LONG_MAX},
               {"0xFFFFFFFFFFFFFFFFFFFF", LONG_MAX}};
  for (const auto& c : longs) {
    long v = 0;
    EXPECT_GT(ScanLong(c.text, v), 0u);
    EXPECT_EQ(v, c.value) << c.text;
  }
}

TEST(NumText, FloatReadingRoundsOnceToSingle) {
  float value = -1;
  EXPECT_EQ(ScanFloat(" 0.1 rest", value), 4u);
  EXPECT_EQ(value, 0.1f);
  EXPECT_EQ(ScanFloat("5e-2", value), 4u);
  EXPECT_EQ(value, 0.05f);
  // 1 + 2^-24 + a little lies just above the midpoint: a single rounding goes up, a double
  // rounding through double would go down.
  EXPECT_EQ(ScanFloat("1.00000005960464477539062500001", value), 31u);
  EXPECT_EQ(value, std::nextafter(1.0f, 2.0f));
  value = 7;
  EXPECT_EQ(ScanFloat("abc", value), 0u);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(LeadingFloat("abc"), 0.0f);
  EXPECT_EQ(LeadingFloat("2.5 = comment"), 2.5f);
}

namespace {
std::FILE* FromText(const char* text) {
  std::FILE* f = std::tmpfile();
  std::fputs(text, f);
  std::rewind(f);
  return f;
}
}  // namespace

TEST(NumText, ScannerReadsAcrossLineEndsAndStopsAtWords) {
  std::FILE* f = FromText("12\t0x10\r\n-3.5e1  07\n12abc");
  TextScanner scanner(f);
  int i = 0;
  float x = 0;
  EXPECT_TRUE(scanner.ReadInt(i));
  EXPECT_EQ(i, 12);
  EXPECT_TRUE(scanner.ReadInt(i));
  EXPECT_EQ(i, 16);
  EXPECT_TRUE(scanner.ReadFloat(x));
  EXPECT_EQ(x, -35.0f);
  EXPECT_TRUE(scanner.ReadInt(i));
  EXPECT_EQ(i, 7);
  EXPECT_FALSE(scanner.ReadInt(i));  // a number must fill its word: "12abc" stays unread
  EXPECT_EQ(i, 7);
  EXPECT_FALSE(scanner.ended());
  EXPECT_EQ(scanner.line(), 3);
  EXPECT_EQ(scanner.token(), "12abc");
  EXPECT_FALSE(scanner.AtEnd());
  std::fclose(f);
  f = FromText(" 2.5 \n\n");
  TextScanner words(f);
  EXPECT_FALSE(words.ReadInt(i));  // no integer
  EXPECT_TRUE(words.ReadFloat(x));
  EXPECT_EQ(x, 2.5f);
  EXPECT_FALSE(words.ReadFloat(x));
  EXPECT_TRUE(words.ended());
  std::fclose(f);
}

TEST(NumText, ReadLineKeepsLongLinesAndTheLastPiece) {
  std::string long_line(5000, 'a');
  std::FILE* f = FromText((long_line + "\nlast").c_str());
  std::string line;
  EXPECT_TRUE(ReadLine(f, line));
  EXPECT_EQ(line, long_line);
  EXPECT_FALSE(ReadLine(f, line));
  EXPECT_EQ(line, "last");
  std::fclose(f);
}

// The block reader gives what the character reader gives, whatever the block size: words across
// block ends, octal and hexadecimal, signs, blanks and tabs, rows cut by the end of the file.
TEST(NumText, BlockScannerReadsAsTheCharacterScanner) {
  const std::string long_line = std::string(300, ' ') + "12\t" + std::string(600, 'w') + " 7\n";
  const char* inputs[] = {
      "12\t0x10\r\n-3.5e1  07\n12abc 5",
      "1 2 3 4 5 6 7\n8 9 10 11 12 13\n",  // a row cut by the end of the file
      "  +0X1f -010 0x 09 1e5 .5 5. -.5e-3\t\t\v\f 42",
      "\n\n\n   \n",
      "",
      "4 1.5 4 nan 3 inf 2 1e300 1 0,5",
  };
  const std::string ops = "ilfdeifflidfeeiifdl";
  auto run = [&](auto& scanner) {
    std::string trace;
    for (int round = 0; round < 40; ++round) {
      const char op = ops[round % ops.size()];
      bool ok = false;
      std::string value;
      int i = -1;
      long l = -1;
      float f = -1;
      if (op == 'i') ok = scanner.ReadInt(i), value = std::to_string(i);
      if (op == 'd') ok = scanner.ReadDecimalInt(i), value = std::to_string(i);
      if (op == 'l') ok = scanner.ReadLong(l), value = std::to_string(l);
      if (op == 'f') ok = scanner.ReadFloat(f), value = std::to_string(f);
      if (op == 'e') ok = scanner.AtEnd(), value = "";
      trace += op + std::string(ok ? "+" : "-") + value;
      if (!ok && op != 'e')
        trace += "[" + std::to_string(scanner.ended()) + "," + std::to_string(scanner.line()) + "," +
                 scanner.token() + "]";
      else if (op != 'e')
        trace += "@" + std::to_string(scanner.line());
      trace += " ";
      // A failed read leaves its word: skip it with a read that takes any word, as readers do.
      if (!ok && op != 'e' && !scanner.ended()) {
        float skip;
        int skip_int;
        if (!scanner.ReadFloat(skip)) scanner.ReadInt(skip_int);
      }
    }
    return trace;
  };
  std::vector<std::string> all(std::begin(inputs), std::end(inputs));
  all.push_back(long_line);
  for (const std::string& input : all) {
    std::FILE* f = FromText(input.c_str());
    CharScanner reference(f);
    const std::string expected = run(reference);
    std::fclose(f);
    for (size_t block : {16, 17, 31, 64, 1 << 16}) {
      f = FromText(input.c_str());
      TextScanner scanner(f, block);
      EXPECT_EQ(run(scanner), expected) << "block " << block << " input " << input.substr(0, 40);
      std::fclose(f);
    }
  }
}

TEST(NumText, AWordBeyondTheLongestIsNoNumberForTheWordReaders) {
  // 601 characters that would read as 2: refused, as the scanner refuses them.
  const std::string long_two = std::string(600, '0') + "2", long_float = "0." + std::string(599, '0') + "5";
  int i = 0;
  float f = 0;
  EXPECT_FALSE(WholeInt(long_two, i));
  EXPECT_FALSE(WholeDecimalInt(long_two, i));
  EXPECT_FALSE(WholeFloat(long_two, f));
  EXPECT_FALSE(WholeFloat(long_float, f));
  EXPECT_FALSE(IsDecimalNumber(long_two));
  // At the longest a word still reads.
  EXPECT_TRUE(WholeInt(std::string(TextScanner::kLongestWord - 1, '0') + "2", i));
  EXPECT_EQ(i, 2);
}

TEST(NumText, AWordThatStartsLikeANumberIsMeantAsOne) {
  for (const char* word : {"0", "0,4", "0.4abc", ".5", "-.5x", "+1", "nan", "-Inf", "INFINITY", "1e"})
    EXPECT_TRUE(LooksNumeric(word)) << word;
  for (const char* word : {"", "drude", "-", ".", "+.", "m*=0.4", "x1", "na", "-in", "#1"})
    EXPECT_FALSE(LooksNumeric(word)) << word;
}

TEST(NumText, FloatsRoundAsStrtofRoundsThem) {
  const char* numbers[] = {"0",          "-0",        "+0.5",      "1e-45",     "1.4e-45",
                           "7e-46",      "3.4028235e38", "3.4028236e38", "1e39",  "-1e300",
                           "1e-50",      "0.1",       "16777217",  "1.00000005960464477539062",
                           ".5",         "5.",        "-.5e-3",    "123456789012345678901234567890",
                           "1.17549435e-38", "2.3509886e-38", "0.000015"};
  for (const char* number : numbers) {
    float value = -1;
    ASSERT_EQ(ScanFloat(number, value), std::strlen(number)) << number;
    const float expected = ReferenceScanFloatValue(number);
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << number << " " << value << " " << expected;
  }
  // Random decimal texts, every digit count.
  uint32_t seed = 5;
  for (int k = 0; k < 20000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    char text[64];
    std::snprintf(text, sizeof text, "%u.%ue%d", seed % 100000, (seed >> 7) % 1000000,
                  static_cast<int>(seed >> 24) % 90 - 45);
    float value = -1;
    ScanFloat(text, value);
    const float expected = ReferenceScanFloatValue(text);
    ASSERT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text;
  }
}

TEST(NumText, AWordBeyondTheLongestIsRefusedWholeNeverReadInParts) {
  // 600 characters that begin like a number: neither scanner takes it, nor a piece of it, as a
  // number; skipped, it is passed over whole and the number after it is read.
  const std::string word = "0." + std::string(597, '0') + "1";
  for (size_t block : {16, 512, 1 << 16}) {
    std::FILE* f = FromText((word + " 5\n").c_str());
    TextScanner scanner(f, block);
    float value = -1;
    EXPECT_FALSE(scanner.ReadFloat(value)) << block;
    EXPECT_EQ(scanner.token(), word.substr(0, 512) + "...") << block;
    EXPECT_TRUE(scanner.SkipWord());
    EXPECT_TRUE(scanner.ReadFloat(value)) << block;
    EXPECT_EQ(value, 5.0f);
    std::fclose(f);
  }
  std::FILE* f = FromText((word + " 5\n").c_str());
  CharScanner reference(f);
  float value = -1;
  EXPECT_FALSE(reference.ReadFloat(value));
  std::fclose(f);
}

TEST(CsvRows, RowsAfterTheHeadingSplitAtCommasEmptyFieldsKept) {
  EXPECT_EQ(CsvRows("a,b\n1,2\n,x,\n"), (std::vector<std::vector<std::string>>{{"1", "2"}, {"", "x", ""}}));
  EXPECT_EQ(CsvRows("a,b\n1,2"), (std::vector<std::vector<std::string>>{{"1", "2"}}));
  EXPECT_TRUE(CsvRows("heading only\n").empty());
  EXPECT_TRUE(CsvRows("").empty());
}

TEST(NumberText, ADoubleInItsShortestDigitsReadsBackTheSame) {
  // ADDA's rows: a difference of two printed numbers carries no binary noise into the CSV.
  for (const double value : {0.030215691985, 0.1 + 0.2, 5.41668e24, -2.5e-300, 1.0})
    EXPECT_EQ(std::strtod(ShortestDouble(value).c_str(), nullptr), value) << ShortestDouble(value);
  EXPECT_EQ(ShortestDouble(0.030215691985), "0.030215691985");
  EXPECT_EQ(ShortestDouble(0.1 + 0.2), "0.30000000000000004");
}

TEST(NumText, ADecimalDoubleIsOneFiniteDecimalNumber) {
  const struct {
    const char* word;
    bool read;
    double value;
  } cases[] = {{"1e-3", true, 1e-3}, {"-0.6", true, -0.6}, {"1e300", true, 1e300}, {"1e400", false, 0},
               {"nan", false, 0}, {"inf", false, 0}, {"0x10", false, 0}, {"1 ", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_EQ(DecimalDouble(c.word, v), c.read) << c.word;
    if (c.read) {
      EXPECT_EQ(v, c.value) << c.word;
    }
  }
}
