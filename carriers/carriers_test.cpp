#include "carriers/carriers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <vector>

#include "carriers/table.h"
#include "numtext/numtext.h"
#include "shapes/example_files.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {


// Formats one row as text, with the imaginary part negated back to the files' positive sign for
// absorption.
std::string Row(const float value[3], const Columns& k, int j, int L, const CarrierParams& p) {
  float wavel = 0;
  std::complex<float> n = NewIndex(value, k, j, L, p, &wavel);
  return FormatGeneral(wavel) + " " + FormatGeneral(n.real()) + " " + FormatGeneral(-n.imag());
}

// Passes a base table given as text through WriteMaterialTable and returns what was written. The
// fault text and the facts are handed back only when the caller asks for them.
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

// The plain layout: wavelength, Re(n), Im(n). The zero in e1 is what selects the n columns.
const Columns kN{1, 2, 3, 0, 0};

}  // namespace

TEST(MaterialRows, WorkedExamples) {
  // The values are voltage, temperature, coeff, chargemax, rekv and reff. Equal radii make the
  // size factor 1, so the top level holds 0.01 electrons per voxel.
  CarrierParams glass{1, 300, 1, 0.01f, 0.5f, 0.5f};
  const float clear[3] = {0.5f, 1.5f, 0.0f};
  // The carriers add about 0.00224 to the imaginary permittivity; divided by 2 * 1.5 this is the
  // 0.000747 expected here. The real part drops by less than 0.00001.
  EXPECT_EQ(Row(clear, kN, 1, 2, glass), "0.5 1.49999 0.000747256");
  EXPECT_EQ(Row(clear, kN, 0, 2, glass), "0.5 1.5 0");  // level value 1 repeats the base
  // The radii give a factor of 2 twice over, so the level holds 2 * 2 * 2 * 0.05 = 0.4 electrons
  // per voxel.
  CarrierParams metal{2, 300, 1, 0.05f, 0.4f, 0.2f};
  const float metallic[3] = {1.0f, 0.2f, 6.0f};
  // With Im(n) near 6 the added absorption shows mainly in Re(n): the imaginary permittivity rises
  // from 2.4 to about 2.76, and 2.76 / (2 * 6.0) is about 0.23.
  EXPECT_EQ(Row(metallic, kN, 1, 2, metal), "1 0.229816 6.00169");
}

TEST(MaterialRows, ZeroDampingAddsAPurelyImaginaryPermittivity) {
  // gama = 0: epsadd = (0, -pom/(omega^2 eps0)); a lossless base gains absorption only.
  CarrierParams cold{1, 0, 1, 0.01f, 0.5f, 0.5f};
  const float clear[3] = {0.5f, 1.5f, 0.0f};
  float wavel = 0;
  std::complex<float> n = NewIndex(clear, kN, 1, 2, cold, &wavel);
  std::complex<float> eps = n * n;
  // The permittivity is recovered by squaring the returned index, so the comparison has to allow
  // for rounding.
  EXPECT_NEAR(eps.real(), 2.25f, 1e-6f);
  EXPECT_LT(eps.imag(), -0.002f);  // the files' epsilon2 rises
}

TEST(MaterialTables, ColumnsInUseDecide) {
  // The same n columns 2 and 3 pass with e1 = 0 and fail with e1 = 4, since the unused pair is
  // never looked at. Columns 9 and 9 are accepted for the same reason when e1 is 3.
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
  EXPECT_EQ(Table(base, 0, 2, p),
            "title\n1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\nheading\n0.5\t1.5\t0\n");
}

TEST(MaterialTables, RowsKeepTheirOrderAndEndAtTheFirstLineWithoutThreeNumbers) {
  CarrierParams p{1, 300, 1, 0.01f, 0.5f, 0.5f};
  // The rows run from long to short wavelength, one has extra numbers, and one has a negative
  // Im(n). A blank line and a note follow, neither of which is a fault.
  const std::string base = "t\n1 2 3 0 0\nh\n2.0\t1.5\t0.5\n1.0 1.5 0.5 7 8\n0.5 1.5 -0.1\n\n# notes\n";
  std::string fault = "unset";
  TableFacts facts;
  EXPECT_EQ(Table(base, 0, 2, p, &fault, &facts),
            "t\n1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\nh\n"
            "2\t1.5\t0.5\n1\t1.5\t0.5\n0.5\t1.5\t-0.1\n");
  EXPECT_EQ(fault, "");
  EXPECT_EQ(facts.rows, 3);
  // The shortest wavelength stands in the last row, so the range can't simply be taken from the
  // first and last rows in order.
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
    // Only the message matters here; whatever text was written is ignored.
    Table(c.base, 0, 2, p, &fault);
    EXPECT_EQ(fault, c.fault) << c.base;
  }
}

TEST(MaterialTables, BracketingReportPrintsEnclosingNeighbours) {
  const std::string table = "t\n1 2 3 0 0 = c\nh\n0.4\t1\t0\n0.5\t2\t0\n0.6\t3\t0\n0.7\t4\t0\n";
  // Each pair of adjacent rows that encloses the wavelength is printed, ends included. 0.5 closes
  // one pair and opens the next, so its row appears twice, while 0.4 belongs to a single pair and
  // values outside the table print nothing.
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
  // A pair must also be found when its first wavelength is the larger one.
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
  // A start value far above any result lets the first comparison pass.
  float previous_drude = 1e9f;
  for (float coeff : {10.0f, 1.0f, 0.1f, 0.0f}) {
    // Here rekv / reff is 10, so the level holds 100 * 0.05 = 5 electrons per voxel. At zero
    // damping this takes about 1.12 from the permittivity of 2.25, which stays positive, so the
    // index stays real.
    CarrierParams drude{1, 300, coeff, 0.05f, 0.5f, 0.05f, PermittivityModel::kDrude};
    CarrierParams suite{1, 300, coeff, 0.05f, 0.5f, 0.05f};
    const std::complex<float> n = NewIndex(clear, kN, 1, 2, drude, nullptr);
    const std::complex<float> eps = n * n;
    EXPECT_LT(eps.real(), 2.25f - 1e-3f) << coeff;
    EXPECT_LE(-n.imag(), previous_drude) << coeff;
    previous_drude = -n.imag();
    // The suite's form puts nearly the same 1.12 into the imaginary part instead, so absorption
    // remains at zero damping.
    EXPECT_GT(-NewIndex(clear, kN, 1, 2, suite, nullptr).imag(), 1e-3f) << coeff;
  }
  // The last coefficient is 0. An exact zero can be expected because the permittivity is then a
  // positive real number.
  EXPECT_EQ(previous_drude, 0.0f);
  // With damping the Drude form absorbs: Im(eps) in the files' sign is positive.
  CarrierParams damped{1, 300, 1, 0.05f, 0.5f, 0.05f, PermittivityModel::kDrude};
  EXPECT_GT(-NewIndex(clear, kN, 1, 2, damped, nullptr).imag(), 0.0f);
}

namespace {

// One table row recomputed from the formulas, independently of NewIndex: every named quantity is
// rounded to single precision once it is formed, each elementary step in double from its float
// operands (for a single step that is the float operation's own result), the complex steps
// written out in real arithmetic, the division and the root taken in double and rounded once.
double F(double x) { return static_cast<float>(x); }

// Builds the line WriteMaterialTable should write, tabs and newline included. It covers the even
// charge bands without a field factor, so the cases must leave level_charge and field_factor
// empty.
std::string ExpectedRow(const float value[3], bool eps_columns, int j, int L, const CarrierParams& p) {
  const double c = F(299792458.0), e = F(1.602e-19), me = F(9.1093825e-31), kb = F(1.380658e-23),
               hbar = F(1.0551973e-34), eps0 = F(8.854e-12);
  const double wavel = value[0];
  double eps_re, eps_im;
  if (eps_columns) {
    // Both layouts list the imaginary part as positive, so it is negated before any arithmetic, as
    // in NewIndex.
    eps_re = value[1], eps_im = -static_cast<double>(value[2]);
  } else {
    const double a = value[1], b = -static_cast<double>(value[2]);
    // The complex square is written out with each product rounded before the sum, as
    // single-precision arithmetic does it.
    eps_re = F(F(a * a) - F(b * b));
    eps_im = F(F(a * b) + F(b * a));
  }
  const double ratio = F(static_cast<double>(p.rekv) / p.reff);
  // The product with j is rounded before the division by L - 1, in the order LevelCharge takes
  // them.
  double density = F(F(j * static_cast<double>(p.chargemax)) / (L - 1));
  density = F(F(F(p.voltage * ratio) * ratio) * density);
  density = F(std::fabs(density) * e);
  density = F(density / (1e-9 * 1e-9 * 1e-9));
  const double pom = F(F(F(density * e) / me) / p.meff);
  // The mobility form is rounded once at the end because Carriers widens every factor to double.
  // The temperature form is a chain of float steps and is rounded after each.
  const double gama = p.mobility > 0
                          ? F(e / (static_cast<double>(p.meff) * me * p.mobility * 1e-4))
                          : F(F(F(static_cast<double>(p.coeff) * kb) * p.temperature) / hbar);
  const double omega = F(c * 6.283185307179586 / (wavel * 1e-6));
  // pom / (gama - i omega) = pom (gama + i omega) / (gama^2 + omega^2)
  const double denominator = gama * gama + omega * omega;
  // For a pom above 0 both parts are non-negative, and the two forms differ in which part ends up
  // in the real permittivity.
  const double sigma_re = F(pom * gama / denominator), sigma_im = F(pom * omega / denominator);
  double add_re, add_im;
  if (p.model == PermittivityModel::kDrude) {
    add_re = F(F(-sigma_im / omega) / eps0);
    add_im = -F(F(sigma_re / omega) / eps0);
  } else {
    add_re = F(F(-sigma_re / omega) / eps0);
    add_im = F(F(-sigma_im / omega) / eps0);
  }
  const double x = F(eps_re + add_re), y = F(eps_im + add_im);
  // The principal root: non-negative real part.
  const double modulus = std::hypot(x, y);
  double root_re, root_im;
  // The larger part of the root is taken first and the other follows from y = 2 * re * im.
  // Subtracting x from a nearly equal modulus would lose the digits of a weak absorption. The test
  // on root_re covers a permittivity of exactly 0.
  if (x >= 0) {
    root_re = std::sqrt((modulus + x) / 2);
    root_im = root_re > 0 ? y / (2 * root_re) : 0.0;
  } else {
    // The imaginary part takes the sign of y, which makes the quotient below non-negative. With x
    // = -35.97 and y = -2.76 the root is about 0.23 - 6.0i.
    root_im = std::copysign(std::sqrt((modulus - x) / 2), y);
    root_re = y / (2 * root_im);
  }
  return FormatGeneral(static_cast<float>(wavel)) + "\t" + FormatGeneral(static_cast<float>(root_re)) +
         "\t" + FormatGeneral(-static_cast<float>(root_im)) + "\n";
}

}  // namespace

TEST(MaterialTables, EveryDigitMatchesAStepByStepSinglePrecisionRecomputation) {
  // Wide tables (0.2 to 40 um, where the carriers' term grows from a trace to the whole
  // permittivity) in both column layouts, at every level of both forms: a step taken in another
  // precision than the named one moves the last digit of some rows.
  const int rows = 1500, L = 4;
  std::vector<std::array<float, 3>> table;
  for (int i = 0; i < rows; ++i) {
    const double t = static_cast<double>(i) / (rows - 1);
    // The wavelengths are spaced geometrically, 0.2 um at t = 0 and 0.2 * 200 = 40 um at t = 1.
    // Every third row is lossless, so rows with and without absorption are mixed along the range.
    table.push_back({static_cast<float>(0.2 * std::pow(200.0, t)), static_cast<float>(1.2 + 1.8 * t * t),
                     static_cast<float>(i % 3 == 0 ? 0.0 : 5.0 * t * (1 - t) + 1e-3 * (i % 7))});
  }
  // The cases cover both forms with either source of damping, a negative potential and no damping
  // at all. The last two numbers, where given, are the effective mass and the mobility.
  const struct {
    const char* name;
    CarrierParams p;
  } cases[] = {
      {"original", {2, 300, 1, 0.05f, 0.8f, 0.4f}},
      {"original, negative potential", {-3.5f, 77, 2.5f, 0.031f, 0.5f, 0.7f}},
      {"drude", {2, 300, 1, 0.05f, 0.8f, 0.4f, PermittivityModel::kDrude}},
      {"drude, mass and mobility", {1.5f, 300, 1, 0.02f, 0.9f, 0.3f, PermittivityModel::kDrude, 0.4f, 30}},
      {"original, mass and mobility", {1.5f, 300, 1, 0.02f, 0.9f, 0.3f, PermittivityModel::kSpecified, 0.26f, 1200}},
      {"drude, no damping", {2, 0, 1, 0.05f, 0.8f, 0.4f, PermittivityModel::kDrude}},
  };
  for (bool eps_columns : {false, true}) {
    std::string base = eps_columns ? "t\n1 0 0 2 3\nh\n" : "t\n1 2 3 0 0\nh\n";
    for (const auto& r : table) {
      char line[96];
      // Nine significant digits restore a float exactly, so the table reader and ExpectedRow work
      // from identical inputs.
      std::snprintf(line, sizeof line, "%.9g %.9g %.9g\n", r[0], r[1], r[2]);
      base += line;
    }
    for (const auto& c : cases)
      for (int j = 0; j < L; ++j) {
        const std::string written = Table(base, j, L, c.p);
        std::string first_difference;
        int differing = 0, row = 0;
        std::istringstream lines(written);
        std::string line;
        // The title, the column line and the heading come before the rows.
        for (int skip = 0; skip < 3; ++skip) std::getline(lines, line);
        for (; std::getline(lines, line) && row < rows; ++row) {
          const std::string recomputed = ExpectedRow(table[row].data(), eps_columns, j, L, c.p);
          // getline drops the newline, which ExpectedRow includes.
          if (line + "\n" == recomputed) continue;
          // Only the first difference is kept beside the count, so one changed rounding step
          // doesn't flood the output with up to 1500 lines per table.
          if (differing++ == 0) first_difference = "written " + line + ", recomputed " + recomputed;
        }
        // Without this check a table cut short would pass, as the loop compares just the rows it
        // finds.
        EXPECT_EQ(row, rows) << c.name;
        EXPECT_EQ(differing, 0) << c.name << (eps_columns ? ", eps columns" : ", n columns") << ", level "
                                << j << ": " << differing << " rows differ, the first: " << first_difference;
      }
  }
}

TEST(MaterialRows, ALocalFieldFactorEntersPlainAndPreciseTablesAlikeAndNeverTurnsTheCarriersIntoGain) {
  // A row in a polar crystal's band (n = 0.3 + 1.5i, eps = -2.16 + 0.9i) and carriers large enough
  // to matter there; G as the quasi-static solve gave it in the band (the permittivity's sign).
  const float row[3] = {16.0f, 0.3f, 1.5f};
  const double exact[3] = {16.0, 0.3, 1.5};
  CarrierParams p{2, 300, 1, 0.5f, 0.5f, 0.02f, PermittivityModel::kDrude};
  auto permittivity = [](std::complex<double> n) { return std::conj(n * n); };  // positive Im absorbing
  const std::complex<double> base = permittivity({0.3, -1.5});
  const std::complex<double> change = permittivity(NewIndexPrecise(exact, kN, 1, 2, p)) - base;
  ASSERT_GT(change.imag(), 0);
  ASSERT_GT(std::abs(change), 0.1 * std::abs(base));
  int withheld_cases = 0;
  for (const std::complex<double> g : {std::complex<double>(1.39, -0.56), {0.98, -0.58}, {0.19, -0.67},
                                       {-0.41, -0.43}, {0.8, 0.2}, {0.9, 0.0}}) {
    p.field_factor = {{10.0, g}, {20.0, g}};
    // Independently: the change over G, unless that would amplify; then the change itself.
    const bool gain = (change / g).imag() < 0;
    const std::complex<double> expected = base + (gain ? change : change / g);
    bool precise_withheld = false, plain_withheld = false;
    const std::complex<double> precise = permittivity(NewIndexPrecise(exact, kN, 1, 2, p, &precise_withheld));
    const std::complex<float> n = NewIndex(row, kN, 1, 2, p, nullptr, &plain_withheld);
    const std::complex<double> plain = permittivity({n.real(), n.imag()});
    EXPECT_NEAR(std::abs(precise - expected) / std::abs(expected), 0, 1e-9) << g;
    EXPECT_NEAR(std::abs(plain - expected) / std::abs(expected), 0, 1e-5) << g;
    EXPECT_EQ(precise_withheld, gain) << g;
    EXPECT_EQ(plain_withheld, gain) << g;
    EXPECT_GE(precise.imag(), base.imag()) << g;
    withheld_cases += gain;
  }
  EXPECT_GE(withheld_cases, 1);
  EXPECT_LE(withheld_cases, 4);
  // A table: the rows where G would amplify are counted, and none written amplifies.
  p.field_factor = {{10.0, {-0.41, -0.43}}, {20.0, {-0.41, -0.43}}};
  for (bool precise : {false, true}) {
    std::FILE* in = TempFileWith("t\n1 2 3 0 0 = c\nh\n14\t0.2\t1.2\n16\t0.3\t1.5\n18\t0.2\t2.5\n");
    std::FILE* out = std::tmpfile();
    TableFacts facts;
    EXPECT_EQ(WriteMaterialTable(in, out, 1, 2, p, &facts, precise), "");
    EXPECT_EQ(facts.withheld_rows, 3) << precise;
    EXPECT_EQ(facts.withheld_first, 14.0f);
    EXPECT_EQ(facts.withheld_last, 18.0f);
    EXPECT_EQ(facts.gain_line, 0);
    std::istringstream text(FileContents(out));
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(text, line);
    for (double w, re, im; text >> w >> re >> im;) EXPECT_GE(im, 0) << w;
    std::fclose(in);
    std::fclose(out);
  }
}
