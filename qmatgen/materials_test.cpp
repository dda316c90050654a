/*
 * Pins down how a base refractive-index table becomes the table of one charge level, by exact text
 * and by physical limits. Single rows go through NewIndex, either formatted by Row or squared back
 * to a permittivity; whole tables go through WriteMaterialTable by way of Table, which hands back
 * the written text, the fault and the facts. The bracketing report is checked by capturing the
 * console. The tests share only constant column numbers and helpers, so they can run in any order.
 */
#include "qmatgen/materials.h"

#include <gtest/gtest.h>

#include "tools/example_files.h"

#include "numtext/numtext.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {


// NewIndex returns absorption as a negative imaginary part, while the tables store it as positive,
// hence the minus sign. Expected strings therefore read like table rows, and a difference below
// the printed digits does not fail a test.
std::string Row(const float value[3], const Columns& k, int j, int L, const CarrierParams& p) {
  float wavel = 0;
  std::complex<float> n = NewIndex(value, k, j, L, p, &wavel);
  return FormatGeneral(wavel) + " " + FormatGeneral(n.real()) + " " + FormatGeneral(-n.imag());
}

// The output must be read before it is closed, since a tmpfile vanishes on fclose. The text comes
// back even when the table is refused, so a caller that passes no fault pointer will not notice a
// refusal.
std::string Table(const std::string& base, int j, int L, const CarrierParams& p,
                  std::string* fault = nullptr, TableFacts* facts = nullptr) {
  std::FILE* in = TempFileWith(base);
  std::FILE* out = std::tmpfile();
  const std::string problem = WriteMaterialTable(in, out, j, L, p, facts);
  if (fault) *fault = problem;
  std::string text = FileContents(out);
  std::fclose(in);
  std::fclose(out);
  return text;
}

// Zeros in the last two places mean no permittivity columns, so n and k are read from columns 2
// and 3.
const Columns kN{1, 2, 3, 0, 0};

}  // namespace

TEST(MaterialRows, WorkedExamples) {
  CarrierParams glass{1, 300, 1, 0.01f, 0.5f, 0.5f};
  const float clear[3] = {0.5f, 1.5f, 0.0f};
  EXPECT_EQ(Row(clear, kN, 1, 2, glass), "0.5 1.49999 0.000747256");
  EXPECT_EQ(Row(clear, kN, 0, 2, glass), "0.5 1.5 0");  // level value 1 repeats the base
  CarrierParams metal{2, 300, 1, 0.05f, 0.4f, 0.2f};
  const float metallic[3] = {1.0f, 0.2f, 6.0f};
  EXPECT_EQ(Row(metallic, kN, 1, 2, metal), "1 0.229816 6.00169");
}

TEST(MaterialRows, ZeroDampingAddsAPurelyImaginaryPermittivity) {
  // gama = 0: epsadd = (0, -pom/(omega^2 eps0)); a lossless base gains absorption only.
  CarrierParams cold{1, 0, 1, 0.01f, 0.5f, 0.5f};
  const float clear[3] = {0.5f, 1.5f, 0.0f};
  float wavel = 0;
  std::complex<float> n = NewIndex(clear, kN, 1, 2, cold, &wavel);
  std::complex<float> eps = n * n;
  // The index is squared to compare permittivities: 1.5 * 1.5 = 2.25 must survive in the real
  // part.
  EXPECT_NEAR(eps.real(), 2.25f, 1e-6f);
  EXPECT_LT(eps.imag(), -0.002f);  // the files' epsilon2 rises
}

// Only the columns in use must lie in 1..3. Nonzero permittivity columns take over, so {1, 9, 9,
// 3, 2} passes despite its 9s and {1, 2, 3, 4, 5} fails although its n columns are fine.
TEST(MaterialTables, ColumnsInUseDecide) {
  const struct {
    Columns k;
    bool usable;
  } cases[] = {{{1, 2, 3, 0, 0}, true},  {{1, 4, 5, 2, 3}, true},  {{1, 2, 3, 4, 5}, false},
               {{0, 2, 3, 0, 0}, false}, {{1, 2, 4, 0, 0}, false}, {{1, 9, 9, 3, 2}, true}};
  for (const auto& c : cases) EXPECT_EQ(ColumnsUsable(c.k), c.usable);
}

TEST(MaterialTables, EpsilonColumnsAreUsedDirectly) {
  CarrierParams p{1, 300, 1, 0.01f, 0.5f, 0.5f};
  // eps = (2.25, 0) in columns 2, 3 whatever the n columns say; line 2 becomes the fixed one.
  const std::string base = "title\n1 4 5 2 3 = columns\nheading\n0.5 2.25 0 9.0 9.0\n";
  // Level 0 of 2 adds nothing, so the result is sqrt(2.25) = 1.5. One row is too few for a valid
  // table, but the row is still written and the fault is not looked at here.
  EXPECT_EQ(Table(base, 0, 2, p),
            "title\n1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\nheading\n0.5\t1.5\t0\n");
}

TEST(MaterialTables, RowsKeepTheirOrderAndEndAtTheFirstLineWithoutThreeNumbers) {
  CarrierParams p{1, 300, 1, 0.01f, 0.5f, 0.5f};
  const std::string base = "t\n1 2 3 0 0\nh\n2.0\t1.5\t0.5\n1.0 1.5 0.5 7 8\n0.5 1.5 -0.1\n\n# notes\n";
  std::string fault = "unset";
  TableFacts facts;
  // The extra 7 and 8 are dropped, the negative Im(n) is kept and only reported, and the blank
  // line ends the table. The notes after it are accepted because they do not begin with a number.
  EXPECT_EQ(Table(base, 0, 2, p, &fault, &facts),
            "t\n1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\nh\n"
            "2\t1.5\t0.5\n1\t1.5\t0.5\n0.5\t1.5\t-0.1\n");
  EXPECT_EQ(fault, "");
  EXPECT_EQ(facts.rows, 3);
  EXPECT_EQ(facts.shortest, 0.5f);
  EXPECT_EQ(facts.longest, 2.0f);
  EXPECT_EQ(facts.negative_im_line, 6);
}

TEST(MaterialTables, UnusableTablesAreRefused) {
  CarrierParams p{1, 300, 1, 0.01f, 0.5f, 0.5f};
  const std::string head = "t\n1 2 3 0 0\nh\n";
  const std::string rows = "0.4 1.5 0\n0.5 1.5 0\n0.6 1.5 0\n";
  const struct {
    std::string base;
    std::string fault;
  } cases[] = {
      {"t\n1 2 4 0 0\nh\n" + rows, "a column number in use on its line 2 lies outside 1..3"},
      {head, "its table holds 0 rows, at least 3 are needed"},
      {head + "0.4 1.5 0\n0.5 1.5 0\n", "its table holds 2 rows, at least 3 are needed"},
      {head + rows + "0.7 1.5 0abc\n0.8 1.5 0\n",
       "line 7 begins with a number but is not a row of three numbers: 0.7 1.5 0abc"},
      {head + "0.4 1.5 0\n\n0.5 1.5 0\n0.6 1.5 0\n",
       "line 6 begins with a number, but the table ended at line 5, which is no row"},
      {head + rows + "0.7 1e300 0\n", "line 7 holds a number beyond single precision: 0.7 1e300 0"},
      {head + "0 1.5 0\n" + rows, "line 4 holds a wavelength that is not above 0: 0 1.5 0"},
      {head + "-0.4 1.5 0\n" + rows, "line 4 holds a wavelength that is not above 0: -0.4 1.5 0"},
  };
  for (const auto& c : cases) {
    std::string fault;
    Table(c.base, 0, 2, p, &fault);
    EXPECT_EQ(fault, c.fault) << c.base;
  }
}

TEST(MaterialTables, BracketingReportPrintsEnclosingNeighbours) {
  const std::string table = "t\n1 2 3 0 0 = c\nh\n0.4\t1\t0\n0.5\t2\t0\n0.6\t3\t0\n0.7\t4\t0\n";
  const struct {
    float w;
    std::string printed;
  } cases[] = {
      {0.55f, "0.5\t2\t0\n0.6\t3\t0\n"},
      {0.5f, "0.4\t1\t0\n0.5\t2\t0\n0.5\t2\t0\n0.6\t3\t0\n"},  // on a row: two pairs
      {0.4f, "0.4\t1\t0\n0.5\t2\t0\n"},                       // the end included
      {0.9f, ""},
      {0.1f, ""},
  };
  for (const auto& c : cases) {
    std::FILE* f = TempFileWith(table);
    CaptureStdout();
    PrintBracketingRows(f, c.w);
    EXPECT_EQ(GetCapturedStdout(), c.printed) << c.w;
    std::fclose(f);
  }
  // Rows may run downwards: 0.6 lies between 0.7 and 0.5, and the pair is printed in the table's
  // order.
  std::FILE* f = TempFileWith("t\n1 2 3 0 0 = c\nh\n0.7\t4\t0\n0.5\t2\t0\n");  // decreasing
  CaptureStdout();
  PrintBracketingRows(f, 0.6f);
  EXPECT_EQ(GetCapturedStdout(), "0.7\t4\t0\n0.5\t2\t0\n");
  std::fclose(f);
}

TEST(MaterialRows, TheDrudeFormAbsorbsOnlyThroughTheDamping) {
  // A lossless base (n = 1.5): with the Drude form Im(n) falls to 0 with the damping while
  // Re(eps) stays below 2.25; the suite's form keeps absorbing whatever the damping.
  const float clear[3] = {0.5f, 1.5f, 0.0f};
  // Starts above any real value so that the first, most damped pass succeeds; each later pass
  // compares with the one before.
  float previous_drude = 1e9f;
  for (float coeff : {10.0f, 1.0f, 0.1f, 0.0f}) {
    CarrierParams drude{1, 300, coeff, 0.05f, 0.5f, 0.05f, PermittivityModel::kDrude};
    // Leaving out the model selects the suite's form.
    CarrierParams suite{1, 300, coeff, 0.05f, 0.5f, 0.05f};
    const std::complex<float> n = NewIndex(clear, kN, 1, 2, drude, nullptr);
    const std::complex<float> eps = n * n;
    EXPECT_LT(eps.real(), 2.25f - 1e-3f) << coeff;
    EXPECT_LE(-n.imag(), previous_drude) << coeff;
    previous_drude = -n.imag();
    EXPECT_GT(-NewIndex(clear, kN, 1, 2, suite, nullptr).imag(), 1e-3f) << coeff;
  }
  // Holds the value of the last pass, coefficient 0, where the absorption must vanish exactly.
  EXPECT_EQ(previous_drude, 0.0f);
  // With damping the Drude form absorbs: Im(eps) in the files' sign is positive.
  CarrierParams damped{1, 300, 1, 0.05f, 0.5f, 0.05f, PermittivityModel::kDrude};
  EXPECT_GT(-NewIndex(clear, kN, 1, 2, damped, nullptr).imag(), 0.0f);
}
