// Where the surplus carriers sit, checked with the precise DDSCAT against theory: the sheet
// against the sphere with a surface conductivity, the volume against the homogeneous sphere of
// the charged permittivity. The tests skip themselves where DDSCAT is not built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <map>
#include <sstream>

#include "numtext/numtext.h"
#include "tests/harness.h"
#include "theory/mie.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;
// The suite's constants, as the tables use them.
constexpr double kE = 1.602e-19, kMe = 9.1093825e-31, kEps0 = 8.854e-12, kC = 299792458.0;
constexpr double kKb = 1.380658e-23, kHbar = 1.0551973e-34;
constexpr double kRadius = 0.05;    // um
constexpr double kPotential = 10;   // V
const char kWavelengths[] = "0.3 0.8 6 LIN";

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream row(line);
  for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
  return fields;
}

// A column of a CSV by its heading, one value per row.
std::vector<std::string> Column(const std::string& csv, const std::string& name) {
  const std::vector<std::string> lines = Lines(csv);
  const std::vector<std::string> heading = Fields(lines.at(0));
  size_t at = 0;
  while (at < heading.size() && heading[at] != name) ++at;
  std::vector<std::string> values;
  for (size_t i = 1; i < lines.size(); ++i) values.push_back(Fields(lines[i]).at(at));
  return values;
}

// The carriers' Drude conductivity per carrier density (S m^2... times n): e^2 / (m (gamma - i omega)),
// gamma from 300 K and coefficient 1 as the example's qmatgen.par gives them.
Complex DrudePerCarrier(double wavelength_um) {
  const double omega = 2 * kPi * kC / (wavelength_um * 1e-6), gamma = kKb * 300 / kHbar;
  return kE * kE / (kMe * Complex(gamma, -omega));
}

class Carriers : public InFolder {
 protected:
  void SetUp() override {
    InFolder::SetUp();
    if (access(DDSCAT_DOUBLE_EXE, X_OK) != 0)
      GTEST_SKIP() << "no precise DDSCAT built from the shared source at " DDSCAT_DOUBLE_EXE;
  }
  // The example's silica sphere of the given edge with its conductor's charge (or another
  // pattern's) on the surface voxels (no volume smoothing), in 4 levels that keep it.
  // With eps, the silica table's rows give that real permittivity instead.
  void MakeSphere(int edge, ChargePattern pattern = ChargePattern::kConductor, double eps = 0) {
    ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kSphere, edge, pattern, 1)));
    if (eps > 0) {
      std::string table;
      const std::vector<std::string> lines = Lines(Read("diel/silica"));
      for (size_t i = 0; i < lines.size(); ++i) {
        double w = 0, n = 0, k = 0;
        // Past the three head lines (the second holds the column numbers).
        table += i >= 3 && std::sscanf(lines[i].c_str(), "%lf %lf %lf", &w, &n, &k) == 3
                     ? FormatGeneral(w) + " " + FormatShortest(static_cast<float>(std::sqrt(eps))) + " 0\n"
                     : lines[i] + "\n";
      }
      Write("diel/silica", table);
    }
    silica_.clear();
    Write("qsmooth.par", "1 surface\n0 volume\n0 mode\n4 levels\n1 keep\n");
    ASSERT_EQ(Run(QSMOOTH).status, 0);
    for (const std::string& line : Lines(Read("diel/silica"))) {
      double w = 0, n = 0, k = 0;
      if (std::sscanf(line.c_str(), "%lf %lf %lf", &w, &n, &k) == 3) silica_[FormatGeneral(w)] = {n, k};
    }
  }
  // A precise sweep at 10 V: Q_abs by wavelength (the silica table absorbs nothing, so this is
  // the charge's absorption), and the charge its levels carry.
  std::map<double, double> Sweep(const std::string& carriers, const std::string& out, double& charge) {
    const ProgramResult r = Run(QSWEEP, {"--precise", "--carriers", carriers, "--potentials", "10", "--radii", "0.05",
                                         "--wavelengths", kWavelengths, "--model", "drude", "--out", out,
                                         "--ddscat", DDSCAT_DOUBLE_EXE});
    EXPECT_EQ(r.status, 0) << r.output;
    charge = 0;
    for (const std::string& q : Column(Read(out + "/job-1/levels.csv"), "charge_e")) charge += std::stod(q);
    std::map<double, double> q_abs;
    const std::string spectra = Read(out + "/spectra.csv");
    const auto waves = Column(spectra, "wavelength_um"), absorbed = Column(spectra, "Q_abs");
    for (size_t i = 0; i < waves.size(); ++i) q_abs[std::stod(waves[i])] = std::stod(absorbed[i]);
    return q_abs;
  }
  Complex Silica(double wave) const { return silica_.at(FormatGeneral(wave)); }
  std::map<std::string, Complex> silica_;
};

}  // namespace

TEST_F(Carriers, ASheetCorrectedForItsLocalFieldAbsorbsAsTheSphereWithASurfaceConductivity) {
  // The charge Q as a sheet of density Q / (4 pi a^2): tau = sigma_s / (eps0 c). Uncorrected, the
  // staircase's edge and corner dipoles see less tangential field and the sheet fell 8-9% short at
  // every grid (0.92 at edge 36, 0.913 at 48 and 64); divided by the local-field factor it meets
  // the theory, the more closely the finer the grid, with the conductor's charge crowded on the
  // corners and with a uniform sheet alike (measured: 1.009-1.022 at edge 36, 1.007-1.016 at 48;
  // uniform 1.010-1.031, 1.008-1.023).
  if (SanitizedBuild()) GTEST_SKIP() << "a long physics check: it runs in the Release build";
  for (ChargePattern pattern : {ChargePattern::kConductor, ChargePattern::kUniform}) {
    const bool conductor = pattern == ChargePattern::kConductor;
    SCOPED_TRACE(conductor ? "the conductor's charge" : "a uniform sheet");
    std::map<int, std::map<double, double>> ratio;
    for (int edge : {36, 48}) {
      SCOPED_TRACE(testing::Message() << "edge " << edge);
      MakeSphere(edge, pattern);
      double charge = 0;
      const std::string out = "sheet" + std::to_string(edge);
      const std::map<double, double> q_abs = Sweep("sheet", out, charge);
      ASSERT_EQ(q_abs.size(), 6u);
      EXPECT_NE(Read(out + "/sweep.json").find("\"local_field\": \"quasi-static\""), std::string::npos);
      // The conductor's charge, 4 pi eps0 a U / e, within the staircase's 2% (1.3% at edge 36).
      if (conductor) {
        EXPECT_NEAR(charge, 4 * kPi * kEps0 * kRadius * 1e-6 * kPotential / kE, 0.02 * charge);
      }
      const double n_s = charge / (4 * kPi * kRadius * kRadius * 1e-12);
      for (const auto& [wave, absorbed] : q_abs) {
        const double x = 2 * kPi * kRadius / wave;
        const Complex tau = n_s * DrudePerCarrier(wave) / (kEps0 * kC);
        const double theory = SheetSphere(x, Silica(wave), tau).q_abs - HomogeneousSphere(x, Silica(wave)).q_abs;
        ratio[edge][wave] = absorbed / theory;
        std::printf("%s, edge %d, %s um: DDSCAT / theory %.4f\n", conductor ? "conductor" : "uniform", edge,
                    FormatGeneral(wave).c_str(), absorbed / theory);
        // The uniform sheet at edge 36 and 0.3 um: 3.07% (the neutral model's own error at x = 1).
        EXPECT_NEAR(absorbed / theory, 1, edge == 36 ? (conductor ? 0.025 : 0.035) : (conductor ? 0.02 : 0.03))
            << wave << " um: DDSCAT " << absorbed << ", sheet " << theory;
      }
      std::filesystem::remove_all(Path(out));
    }
    for (const auto& [wave, coarse] : ratio[36])
      EXPECT_LT(std::fabs(ratio[48][wave] - 1), std::fabs(coarse - 1)) << wave << " um";
  }
}

TEST_F(Carriers, AHighIndexSheetCorrectedForItsLocalFieldAbsorbsAsTheSheetSphereBeyondItsResonance) {
  // eps = 10: the staircase's corners see far less tangential field (G about 0.8); corrected, the
  // sheet meets the theory away from the sphere's magnetic-dipole resonance near 0.3 um (m x = 3.3),
  // where the quasi-static factor overcorrects, and its neighbourhood, where the neutral model's
  // own error near the resonance shows (measured at edge 36 / 48: 1.123 / 1.100 at 0.3 um, 0.899 /
  // 0.916 at 0.4, 0.951 / 0.956 at 0.5, 0.978 / 0.978 at 0.6, 0.995 / 0.991 at 0.7, 1.006 / 1.000 at
  // 0.8; uncorrected about 0.8 of these).
  if (SanitizedBuild()) GTEST_SKIP() << "a long physics check: it runs in the Release build";
  MakeSphere(36, ChargePattern::kConductor, 10.0);
  double charge = 0;
  const std::map<double, double> q_abs = Sweep("sheet", "high", charge);
  ASSERT_EQ(q_abs.size(), 6u);
  const double n_s = charge / (4 * kPi * kRadius * kRadius * 1e-12);
  for (const auto& [wave, absorbed] : q_abs) {
    const double x = 2 * kPi * kRadius / wave;
    const Complex tau = n_s * DrudePerCarrier(wave) / (kEps0 * kC);
    const double theory = SheetSphere(x, Silica(wave), tau).q_abs - HomogeneousSphere(x, Silica(wave)).q_abs;
    std::printf("eps 10, %s um: DDSCAT / theory %.4f\n", FormatGeneral(wave).c_str(), absorbed / theory);
    if (wave >= 0.7) {
      EXPECT_NEAR(absorbed / theory, 1, 0.02) << wave << " um";
    }
  }
}

TEST_F(Carriers, TheVolumeAbsorbsAsTheHomogeneousSphereOfTheChargedPermittivity) {
  // The whole charge spread evenly: eps + i n sigma / (eps0 omega) with n = Q / V, Mie theory
  // (measured: within 0.4% at edge 48).
  MakeSphere(36);
  double charge = 0;
  const std::map<double, double> q_abs = Sweep("volume", "volume", charge);
  ASSERT_EQ(q_abs.size(), 6u);
  const double n = charge / (4.0 / 3 * kPi * std::pow(kRadius * 1e-6, 3));
  for (const auto& [wave, absorbed] : q_abs) {
    const double x = 2 * kPi * kRadius / wave, omega = 2 * kPi * kC / (wave * 1e-6);
    const Complex m = Silica(wave);
    const Complex charged = std::sqrt(m * m + Complex(0, 1) * n * DrudePerCarrier(wave) / (kEps0 * omega));
    const double theory = HomogeneousSphere(x, charged).q_abs - HomogeneousSphere(x, m).q_abs;
    EXPECT_NEAR(absorbed / theory, 1, 0.02) << wave << " um: DDSCAT " << absorbed << ", Mie " << theory;
  }
}

TEST_F(Carriers, TheSheetBarelyMovesWithTheReachOfItsNormals) {
  // qmatgen's charged folder at 0.5 um with the normals averaged over 3 and over 5 voxels.
  MakeSphere(36);
  Write("qmatgen.par", "10 300 1 drude sheet\n");
  std::string par = Read("ddscat.par");
  const size_t radius = par.find("= eff. radii");
  par.replace(par.rfind('\n', radius) + 1, radius - par.rfind('\n', radius) - 1, "0.05 0.05 1 'LIN' ");
  Write("ddscat.par", par);
  double q_abs[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    ProgramResult r = Run(QMATGEN, {"--precise", "--normal-radius", i == 0 ? "3" : "5"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(Read("charged/ddscat.par").find("'ANIFRMFIL'"), std::string::npos);
    r = RunProgram(DDSCAT_DOUBLE_EXE, {}, Path("charged"));
    const std::vector<std::string> rows = Lines(Read("charged/qtable"));
    ASSERT_FALSE(rows.empty());
    std::istringstream last(rows.back());
    double aeff = 0, wave = 0, q_ext = 0;
    last >> aeff >> wave >> q_ext >> q_abs[i];
    EXPECT_NEAR(aeff, 0.05, 1e-9);
  }
  EXPECT_GT(q_abs[0], 0);
  EXPECT_NEAR(q_abs[1] / q_abs[0], 1, 0.01);
}

TEST_F(Carriers, AProlateSpheroidOfDdscatsGeneratorRunsWithASheetAlongItsOwnNormals) {
  if (access(CALLTARGET_EXE, X_OK) != 0) GTEST_SKIP() << "no calltarget built at " CALLTARGET_EXE;
  // DDSCAT's ellipsoid of diameters 32, 16, 16 (a 2:1 prolate spheroid) through qimport with the
  // starters (its conductor's charge, the sheet), swept with the plain DDSCAT.
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "printf 'ELLIPSOID\\n32 16 16\\n0 0 0\\n' | " CALLTARGET_EXE " > calltarget.log 2>&1"},
                       dir_).status, 0);
  std::filesystem::create_directories(Path("diel"));
  Write("diel/silica", SellmeierTable(kFusedSilica));
  Write("ddscat.par", ExampleDdscatPar({"diel/silica"}, 0.5f, 0.02f));
  ProgramResult r = Run(QIMPORT, {"target.out", "sp", "--par", "ddscat.par"});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "sp").status, 0);
  r = RunProgram(QSWEEP, {"--potentials", "0,2", "--radii", "0.02", "--wavelengths", "0.4 0.6 3 LIN", "--ddscat", DDSCAT_EXE},
                 dir_ / "sp");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Lines(Read("sp/sweep/spectra.csv")).size(), 7u);
  EXPECT_NE(Read("sp/sweep/job-2/ddscat.par").find("'ANIFRMFIL'"), std::string::npos);
  EXPECT_NE(Read("sp/sweep/sweep.json").find("\"carriers\": \"sheet\""), std::string::npos);
  // The charge makes its mark: Q_abs grows at 2 V.
  for (const std::string& change : Column(Read("sp/sweep/differences.csv"), "dQ_abs")) EXPECT_GT(std::stod(change), 0);

  // Every charged surface dipole's frame against the spheroid's own normal, grad(x^2/a^2 + ...)
  // at the dipole, about the centre of the dipoles.
  struct Dipole {
    double p[3];
    int k[3];
    double theta = 0, beta = 0;
  };
  std::vector<Dipole> dipoles;
  const std::vector<std::string> lines = Lines(Read("sp/sweep/shape.dat"));
  double centre[3] = {0, 0, 0};
  for (size_t i = 7; i < lines.size(); ++i) {
    Dipole d{};
    long ja = 0;
    double phi = 0;
    if (std::sscanf(lines[i].c_str(), "%ld %lf %lf %lf %d %d %d %lf %lf %lf", &ja, &d.p[0], &d.p[1], &d.p[2], &d.k[0],
                    &d.k[1], &d.k[2], &d.theta, &phi, &d.beta) != 10)
      continue;
    dipoles.push_back(d);
    for (int a = 0; a < 3; ++a) centre[a] += d.p[a];
  }
  ASSERT_GT(dipoles.size(), 4000u);
  for (double& c : centre) c /= static_cast<double>(dipoles.size());
  const double semi[3] = {16, 8, 8};
  double sum = 0, worst = 0;
  long surface = 0;
  for (const Dipole& d : dipoles) {
    if (d.k[1] == d.k[0]) continue;
    const double axis[3] = {std::cos(d.theta), -std::sin(d.theta) * std::cos(d.beta), std::sin(d.theta) * std::sin(d.beta)};
    double normal[3], length = 0, dot = 0;
    for (int a = 0; a < 3; ++a) {
      normal[a] = (d.p[a] - centre[a]) / (semi[a] * semi[a]);
      length += normal[a] * normal[a];
    }
    for (int a = 0; a < 3; ++a) dot += axis[a] * normal[a] / std::sqrt(length);
    const double angle = std::acos(std::fmin(1.0, dot)) * 180 / kPi;
    sum += angle;
    worst = std::fmax(worst, angle);
    ++surface;
  }
  ASSERT_GT(surface, 1000);
  // Measured: 1768 dipoles, 1.67 degrees on average, 4.5 at worst.
  EXPECT_LT(sum / surface, 3.0);
  EXPECT_LT(worst, 10.0);
}
