// qtheory on the suite's particles, against Mie theory computed here from the folder's table and a
// conductor's charge; and qsweep --theory beside the real DDSCAT (skipped where it is not built).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/harness.h"

namespace {

using Complex = std::complex<double>;
constexpr double kPi = 3.141592653589793;
// The suite's constants as the tables use them, and the starters' 300 K with coefficient 1.
constexpr double kE = 1.602e-19, kMe = 9.1093825e-31, kEps0 = 8.854e-12, kC = 299792458.0;
constexpr double kKb = 1.380658e-23, kHbar = 1.0551973e-34;

// The Drude carriers' added permittivity per carrier density (m^3): i sigma / (eps0 omega) per
// carrier, sigma = e^2 / (m (gamma - i omega)).
Complex DrudePerDensity(double wave_um) {
  const double omega = 2 * kPi * kC / (wave_um * 1e-6), gamma = kKb * 300 / kHbar;
  return Complex(0, 1) * kE * kE / (kMe * Complex(gamma, -omega)) / (kEps0 * omega);
}

// Q_ext of a homogeneous sphere of size parameter x and index m (Im m > 0 absorbing), written out
// here after Bohren & Huffman's BHMIE (appendix A), apart from the suite's theory/: the logarithmic
// derivative by downward recurrence, psi and chi upward.
double MieExtinction(double x, Complex m) {
  const int nstop = static_cast<int>(x + 4 * std::cbrt(x) + 2);
  const Complex y = m * x;
  const int nmx = static_cast<int>(std::max(static_cast<double>(nstop), std::abs(y))) + 15;
  std::vector<Complex> d(static_cast<size_t>(nmx) + 1, 0.0);
  for (int n = nmx; n > 0; --n) d[static_cast<size_t>(n - 1)] = static_cast<double>(n) / y - 1.0 / (d[static_cast<size_t>(n)] + static_cast<double>(n) / y);
  double psi0 = std::cos(x), psi1 = std::sin(x), chi0 = -std::sin(x), chi1 = std::cos(x);
  Complex xi1(psi1, -chi1);
  double q = 0;
  for (int n = 1; n <= nstop; ++n) {
    const double psi = (2.0 * n - 1) * psi1 / x - psi0, chi = (2.0 * n - 1) * chi1 / x - chi0;
    const Complex xi(psi, -chi), dn = d[static_cast<size_t>(n)];
    const Complex a = ((dn / m + static_cast<double>(n) / x) * psi - psi1) / ((dn / m + static_cast<double>(n) / x) * xi - xi1);
    const Complex b = ((m * dn + static_cast<double>(n) / x) * psi - psi1) / ((m * dn + static_cast<double>(n) / x) * xi - xi1);
    q += (2.0 * n + 1) * (a.real() + b.real());
    psi0 = psi1, psi1 = psi, chi0 = chi1, chi1 = chi, xi1 = Complex(psi1, -chi1);
  }
  return 2 * q / (x * x);
}

class Qtheory : public InFolder {
 protected:
  void Make(const std::string& shape, const std::string& charge) {
    ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"in", shape, "16", charge}, dir_).status, 0);
    ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  }
  ProgramResult Theory(const std::vector<std::string>& args) { return RunProgram(QTHEORY, args, dir_ / "in"); }
  // The MgO table's index at a wavelength that is one of its rows.
  Complex Mgo(double wave) const {
    for (const std::string& line : Lines(Read("in/diel/mgo"))) {
      double w = 0, n = 0, k = 0;
      if (std::sscanf(line.c_str(), "%lf %lf %lf", &w, &n, &k) == 3 && std::fabs(w - wave) < 1e-9) return {n, k};
    }
    ADD_FAILURE() << "no row at " << wave;
    return 1;
  }
};

}  // namespace

TEST_F(Qtheory, TheMgoSpheresSheetAndVolumeAreMiesWithTheConductorsCharge) {
  // At 2 V the sphere of 20 nm carries 4 pi eps0 a U / e electrons: on its surface as a sheet
  // (tau = -i k s, s their surface density times the added permittivity per density), or spread
  // through it.
  Make("mgo", "conductor");
  const double a = 0.02e-6, charge = 4 * kPi * kEps0 * a * 2 / kE;
  for (const char* place : {"sheet", "volume"}) {
    SCOPED_TRACE(place);
    const ProgramResult r = Theory({"--potentials", "0,2", "--radii", "0.02", "--wavelengths", "16 17 3 LIN",
                                    "--model", "drude", "--carriers", place, "--out", place});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto rows = Table(Read(std::string("in/") + place + "/spectra.csv"));
    const auto changes = Table(Read(std::string("in/") + place + "/differences.csv"));
    ASSERT_EQ(rows.size(), 6u);
    ASSERT_EQ(changes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      const double wave = 16 + 0.5 * static_cast<double>(i), x = 2 * kPi * a / (wave * 1e-6);
      const Complex m = Mgo(wave), d = DrudePerDensity(wave);
      // The volume: the sphere of the charged permittivity, exact. The sheet: its small-particle
      // limit, a sphere of eps + 2 i tau / x (tau = -i k s, s the surface density times the added
      // permittivity per density), which it meets to the order x^2 (measured: 5e-6 of Q_ext, 3e-5 of dQ_ext).
      const double neutral = MieExtinction(x, m);
      const bool sheet = std::string(place) == "sheet";
      const Complex tau = Complex(0, -1) * (x / a) * (charge / (4 * kPi * a * a)) * d;
      const double charged = sheet ? MieExtinction(x, std::sqrt(m * m + 2.0 * Complex(0, 1) * tau / x))
                                   : MieExtinction(x, std::sqrt(m * m + charge / (4 * kPi / 3 * a * a * a) * d));
      const double tolerance = sheet ? 1e-4 : 1e-5;
      EXPECT_NEAR(std::stod(rows[i].at("Q_ext")), neutral, 1e-7 * neutral);  // the sweep's radius is a float
      EXPECT_NEAR(std::stod(rows[i + 3].at("Q_ext")), charged, (sheet ? 2e-5 : 1e-6) * charged) << wave;
      EXPECT_NEAR(std::stod(changes[i].at("dQ_ext")), charged - neutral, tolerance * std::fabs(charged - neutral)) << wave;
      EXPECT_EQ(rows[i + 3].at("theory"), std::string(place) == "sheet" ? "mie-sheet" : "mie");
    }
  }
}

TEST_F(Qtheory, ASpheroidsRandomAverageIsTheMeanOfItsAxesAndWhatHasNoTheoryIsRefused) {
  Make("mgospheroid", "conductor");
  std::map<std::string, double> q;
  for (const char* pol : {"x", "y", "z", "random"}) {
    const ProgramResult r = Theory({"--potentials", "0", "--radii", "0.02", "--wavelengths", "16 16 1 LIN",
                                    "--polarization", pol, "--out", pol});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto rows = Table(Read(std::string("in/") + pol + "/spectra.csv"));
    ASSERT_EQ(rows.size(), 1u);
    q[pol] = std::stod(rows[0].at("Q_ext"));
    EXPECT_EQ(rows[0].at("theory"), "small-ellipsoid");
    EXPECT_EQ(rows[0].at("validity").rfind("x=", 0), 0u);
  }
  EXPECT_NEAR(q["y"], q["z"], 1e-12 * q["y"]);
  EXPECT_GT(std::fabs(q["x"] - q["y"]), 0.1 * q["y"]);
  EXPECT_NEAR(q["random"], (q["x"] + q["y"] + q["z"]) / 3, 1e-9 * q["random"]);
  // Refused, each with status 1 and its reason, nothing written.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {{{"--out", "x"}, "'x' exists"},
                 {{"--polarization", "w", "--out", "w"}, "--polarization got 'w'"},
                 {{"--ddscat", "ddscat"}, "unknown option '--ddscat'"},
                 // A grain no discrete-dipole job reaches: refused at once, not solved for minutes.
                 {{"--radii", "1e4", "--wavelengths", "0.5 0.6 2 LIN", "--out", "huge"},
                  "no theory for a_eff 10000 um at 0.5 um: its size parameter 2 pi a / lambda is 125664, beyond 2000"}};
  for (const auto& c : refused) {
    const ProgramResult r = Theory(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
  }
  EXPECT_FALSE(Exists("in/w"));
  EXPECT_FALSE(Exists("in/huge"));
  // A sphere's folder that holds another particle's files (an ellipsoid's shape.3d, shape.3c and
  // shape.dat copied in): the theory would be the sphere's, so it is refused.
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"other", "ellipsoid", "16", "conductor"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"ball", "mgo", "16", "conductor"}, dir_).status, 0);
  for (const char* name : {"shape.3d", "shape.3c", "shape.dat"})
    std::filesystem::copy_file(dir_ / "other" / name, dir_ / "ball" / name, std::filesystem::copy_options::overwrite_existing);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "ball").status, 0);
  const ProgramResult swapped = RunProgram(QTHEORY, {"--potentials", "0", "--wavelengths", "16 16 1 LIN"}, dir_ / "ball");
  EXPECT_EQ(swapped.status, 1);
  EXPECT_NE(swapped.output.find("no theory for this particle: its 'shape.3d' is not the particle origin.txt describes"),
            std::string::npos) << swapped.output;
  EXPECT_FALSE(Exists("ball/theory"));
  std::filesystem::remove_all(dir_ / "in");
  Make("ellipsoid", "poles");
  const ProgramResult poles = Theory({});
  EXPECT_EQ(poles.status, 1);
  EXPECT_NE(poles.output.find("qtheory: no theory for this particle"), std::string::npos) << poles.output;
  EXPECT_FALSE(Exists("in/theory"));
  // A sweep over grids is refused before any particle is made.
  const ProgramResult grids = RunProgram(QSWEEP, {"--grids", "8,10", "--theory", "x", "--out", "g"}, dir_ / "in");
  EXPECT_EQ(grids.status, 1);
  EXPECT_NE(grids.output.find("qsweep: no theory for this particle"), std::string::npos) << grids.output;
  EXPECT_FALSE(Exists("in/g/particle-8"));
}

TEST_F(Qtheory, AsweepsTheoryStandsBesideDdscatsSpectra) {
  if (access(DDSCAT_EXE, X_OK) != 0) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
  // The silica sphere of edge 16 misses Mie by about a percent; its theory beside it in
  // comparison.csv and on the plot, recorded for the methods paragraph.
  Make("sphere", "conductor");
  const ProgramResult r = RunProgram(QSWEEP, {"--theory", "random", "--density", "2.2", "--potentials", "0,1", "--radii", "0.05",
                                              "--wavelengths", "0.4 0.6 2 LIN", "--ddscat", DDSCAT_EXE, "--out", "s"},
                                     dir_ / "in");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto rows = Table(Read("in/s/comparison.csv"));
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& row : rows) {
    EXPECT_NEAR(std::stod(row.at("Q_ext_ratio")), 1, 0.03) << row.at("wavelength_um");
    EXPECT_NEAR(std::stod(row.at("Q_ext")) / std::stod(row.at("Q_ext_theory")), std::stod(row.at("Q_ext_ratio")), 1e-6);
    EXPECT_EQ(row.at("theory"), row.at("potential") == "0" ? "mie" : "mie-sheet");
    EXPECT_EQ(row.at("dQ_ext").empty(), row.at("potential") == "0");
  }
  EXPECT_NE(Read("in/s/spectra.gp").find("'theory/spectra.csv'"), std::string::npos);
  // The quantities users quote: C = Q pi a^2 (um^2) and, with a density, kappa = 3 Q / (4 a rho)
  // (cm^2/g), beside the wavenumber.
  const auto spectra = Table(Read("in/s/spectra.csv")), sections = Table(Read("in/s/cross_sections.csv"));
  ASSERT_EQ(sections.size(), spectra.size());
  for (size_t i = 0; i < spectra.size(); ++i) {
    const double q = std::stod(spectra[i].at("Q_ext")), wave = std::stod(spectra[i].at("wavelength_um"));
    EXPECT_NEAR(std::stod(sections[i].at("C_ext_um2")), q * kPi * 0.05 * 0.05, 1e-5 * q * kPi * 0.05 * 0.05);
    EXPECT_NEAR(std::stod(sections[i].at("kappa_ext_cm2_g")), 3 * q / (4 * 0.05e-4 * 2.2), 1e-5 * 3 * q / (4 * 0.05e-4 * 2.2));
    EXPECT_NEAR(std::stod(sections[i].at("wavenumber_cm-1")), 1e4 / wave, 1e-6 * 1e4 / wave);
  }
  EXPECT_NE(Read("in/s/sweep.json").find("\"polarization\": \"random\""), std::string::npos);
  const ProgramResult described = RunProgram(QSWEEP, {"--describe", "s"}, dir_ / "in");
  EXPECT_NE(described.output.find("Mie theory"), std::string::npos) << described.output;
  EXPECT_NE(described.output.find("The refractive indices came from the tables \"Fused silica"), std::string::npos)
      << described.output;
  // The sheet's surface density, which no grid sets: its top level at or above the mean of the
  // conductor's charge over the sphere, 4 pi eps0 a U / e / (4 pi a^2), and within the crowding of
  // the staircase's corners.
  const size_t at = described.output.find("surface density up to ");
  ASSERT_NE(at, std::string::npos) << described.output;
  // As a paper prints it: "1.805 x 10^15".
  const std::string number = described.output.substr(at + 22);
  const size_t power = number.find(" x 10^");
  ASSERT_NE(power, std::string::npos) << number;
  const double surface = std::stod(number) * std::pow(10.0, std::stoi(number.substr(power + 6)));
  const double a = 0.05e-6, mean = 4 * kPi * kEps0 * a * 1 / kE / (4 * kPi * a * a);
  EXPECT_GE(surface, mean);
  EXPECT_LE(surface, 4 * mean);
}

TEST_F(Qtheory, ThePolarizationOptionPutsTheLightAlongTheParticlesAxis) {
  if (access(DDSCAT_EXE, X_OK) != 0) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
  // The 2:1 spheroid, long along x, at 20 um (near its along-axis band): --polarization x is the
  // orientation that turns its axis across the light with one polarization (IORTH 1) along it,
  // as a hand-edited ddscat.par gives it; y and z are the same by its symmetry.
  Make("mgospheroid", "conductor");
  auto sweep = [&](std::vector<std::string> args, const std::string& out) {
    args.insert(args.end(), {"--potentials", "0", "--radii", "0.02", "--wavelengths", "20 20 1 LIN", "--ddscat",
                             DDSCAT_EXE, "--out", out});
    const ProgramResult r = RunProgram(QSWEEP, args, dir_ / "in");
    EXPECT_EQ(r.status, 0) << r.output;
    const auto rows = Table(Read("in/" + out + "/spectra.csv"));
    return rows.empty() ? std::string() : rows[0].at("Q_ext");
  };
  const std::string x = sweep({"--polarization", "x"}, "x"), y = sweep({"--polarization", "y"}, "y"),
                    z = sweep({"--polarization", "z"}, "z");
  std::string par = Read("in/ddscat.par");
  const size_t iorth = par.find("2 = IORTH");
  ASSERT_NE(iorth, std::string::npos);
  par.replace(iorth, 1, "1");
  Write("in/ddscat.par", par);
  EXPECT_EQ(x, sweep({"--orientations", "0 0 1 90 90 1 0 0 1"}, "by-hand"));
  EXPECT_NEAR(std::stod(y) / std::stod(z), 1, 1e-4);
  EXPECT_GT(std::stod(x), 5 * std::stod(y));
  EXPECT_NE(Read("in/x/job-1/ddscat.par").find("\n1 = IORTH"), std::string::npos);
  EXPECT_NE(Read("in/z/job-1/ddscat.par").find("(0,0) (0.,0.) (1.,0.) = Polarization state e01"), std::string::npos);
  // The random-orientation average, by its quadrature: the mean of the three axes (exact for a
  // dipole; this particle is 0.01 of the wavelength).
  const std::string random = sweep({"--average", "random"}, "random");
  EXPECT_NEAR(std::stod(random) / ((std::stod(x) + std::stod(y) + std::stod(z)) / 3), 1, 1e-3);
  EXPECT_NE(Read("in/random/job-1/ddscat.par").find("0 180 3 = THETMI"), std::string::npos);
  // The same average assembled from the three axes' sweeps; anything but one sweep per axis of one
  // particle is refused.
  ProgramResult axes = RunProgram(QSWEEP, {"--axes", "z,x,y", "--out", "axes"}, dir_ / "in");
  ASSERT_EQ(axes.status, 0) << axes.output;
  EXPECT_NEAR(std::stod(Table(Read("in/axes/mean.csv"))[0].at("Q_ext_mean")) / std::stod(random), 1, 1e-3);
  for (const char* bad : {"x,x,y", "x,y", "x,y,random"}) {
    axes = RunProgram(QSWEEP, {"--axes", bad, "--out", "bad"}, dir_ / "in");
    EXPECT_EQ(axes.status, 1) << bad;
    EXPECT_NE(axes.output.find("--axes"), std::string::npos) << axes.output;
  }
  EXPECT_FALSE(Exists("in/bad"));
  // The finer set holds the nine: its coarse average, from the orientations' own results, is the
  // nine's (to the five digits those carry), and here, in the dipole limit, the fine one too.
  const std::string fine = sweep({"--average", "random-fine"}, "fine");
  EXPECT_NEAR(std::stod(fine) / std::stod(random), 1, 1e-3);
  const auto check = Table(Read("in/fine/average-check.csv"));
  ASSERT_EQ(check.size(), 1u);
  EXPECT_NEAR(std::stod(check[0].at("Q_ext_coarse")) / std::stod(random), 1, 1e-4);
  EXPECT_NEAR(std::stod(check[0].at("Q_ext_fine")) / std::stod(fine), 1, 1e-4);
  EXPECT_LT(std::stod(check[0].at("difference")), 1e-3);
  // Beyond the dipole limit (x = 2 pi a / lambda near 2) the nine do not suffice, and it says so.
  const ProgramResult large = RunProgram(QSWEEP, {"--average", "random-fine", "--potentials", "0", "--radii", "3",
                                                  "--wavelengths", "10 10 1 LIN", "--ddscat", DDSCAT_EXE, "--out", "large"},
                                         dir_ / "in");
  EXPECT_EQ(large.status, 0) << large.output;
  EXPECT_NE(large.output.find("warning: the 9-orientation average is "), std::string::npos) << large.output;
  const auto large_check = Table(Read("in/large/average-check.csv"));
  ASSERT_EQ(large_check.size(), 1u);
  EXPECT_GT(std::stod(large_check[0].at("difference")), 0.01);
  sweep({"--polarization", "both"}, "both");
  EXPECT_NE(Read("in/both/job-1/ddscat.par").find("\n2 = IORTH"), std::string::npos);
  EXPECT_NE(Read("in/x/sweep.json").find("\"polarization\": \"x\""), std::string::npos);
  // Refused: an axis with orientations of one's own, an average with an axis, and a target whose
  // axes are not the grid's.
  const ProgramResult averaged = RunProgram(QSWEEP, {"--average", "random", "--polarization", "x"}, dir_ / "in");
  EXPECT_EQ(averaged.status, 1);
  EXPECT_NE(averaged.output.find("--average random sets the orientations"), std::string::npos) << averaged.output;
  const ProgramResult both = RunProgram(QSWEEP, {"--polarization", "x", "--orientations", "0 0 1 0 0 1 0 0 1"}, dir_ / "in");
  EXPECT_EQ(both.status, 1);
  EXPECT_NE(both.output.find("leave out --orientations"), std::string::npos) << both.output;
  std::string shape = Read("in/shape.dat");
  shape.replace(shape.find("1.000000  0.000000  0.000000 = A_1"), 29, "0.000000  1.000000  0.000000 = A_1");
  shape.replace(shape.find("0.000000  1.000000  0.000000 = A_2"), 29, "1.000000  0.000000  0.000000 = A_2");
  Write("in/shape.dat", shape);
  const ProgramResult turned = RunProgram(QSWEEP, {"--polarization", "y"}, dir_ / "in");
  EXPECT_EQ(turned.status, 1);
  EXPECT_NE(turned.output.find("needs a target whose axes A_1 and A_2"), std::string::npos) << turned.output;
}

TEST_F(Qtheory, AGrainOfMonomersThatTouchOrStandApartHasTheClustersTheory) {
  // One MgO monomer as a grain: the cluster's theory is the MgO sphere's (Mie theory, whose size
  // terms at x = 0.008 are below 1e-3 of Q) at 0 V and with volume carriers at 2 V, so the grain's
  // tables, charge and scale are the sphere's.
  Make("mgo", "conductor");
  Write("one.txt", "5 5 5 3\n");
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"one", "mgograin", "one.txt", "16", "conductor"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "one").status, 0);
  const std::vector<std::string> args = {"--carriers", "volume", "--potentials", "0,2", "--radii", "0.02",
                                         "--wavelengths", "15 17 3 LIN", "--out", "t"};
  ProgramResult r = Theory(args);
  ASSERT_EQ(r.status, 0) << r.output;
  r = RunProgram(QTHEORY, args, dir_ / "one");
  ASSERT_EQ(r.status, 0) << r.output;
  const auto mie = Table(Read("in/t/spectra.csv")), cluster = Table(Read("one/t/spectra.csv"));
  ASSERT_EQ(cluster.size(), mie.size());
  for (size_t i = 0; i < mie.size(); ++i) {
    EXPECT_NEAR(std::stod(cluster[i].at("Q_ext")) / std::stod(mie[i].at("Q_ext")), 1, 1e-3) << i;
    EXPECT_EQ(cluster[i].at("theory"), i < 3 ? "small-cluster" : "small-cluster-volume");
    EXPECT_EQ(cluster[i].at("validity").rfind("order=", 0), 0u) << cluster[i].at("validity");
  }
  // A pair 60% of a radius apart: served. Overlapping monomers, a mesh, and sheet carriers with a
  // charge have no theory here: refused with the reason, nothing written.
  Write("pair.txt", "0 0 0 10\n26 0 0 10\n");
  Write("lens.txt", "0 0 0 10\n15 0 0 10\n");
  std::string box = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
  box += "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n";
  Write("box.obj", box);
  const struct {
    const char* grain;
    std::vector<std::string> args;
    const char* says;
  } cases[] = {{"pair.txt", args, ""},
               {"lens.txt", args, "monomers 1 and 2 overlap"},
               {"box.obj", args, "a mesh ('grain.obj') has no exact theory here"},
               {"pair.txt", {"--carriers", "sheet", "--potentials", "0,2", "--wavelengths", "16 16 1 LIN", "--out", "t"},
                "no theory for sheet carriers on a cluster of spheres"}};
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_ / "g");
    ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"g", "mgograin", c.grain, "16", "conductor"}, dir_).status, 0) << c.grain;
    ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "g").status, 0);
    r = RunProgram(QTHEORY, c.args, dir_ / "g");
    if (*c.says == 0) {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_TRUE(Exists("g/t/bands.csv"));
      continue;
    }
    EXPECT_EQ(r.status, 1) << c.grain;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(Exists("g/t"));
  }
}

TEST_F(Qtheory, ASizeDistributionSumsTheRadiiIntoMeanCrossSectionsAndMassCoefficients) {
  // Three radii under MRN's a^-3.5: distribution.csv's mean C_ext is the trapezoid in ln a of
  // n(a) a C(a) over that of n(a) a, recomputed here from spectra.csv; kappa that over rho times the
  // same of the volume. A sweep records the distribution; a bad one is refused.
  Make("mgo", "conductor");
  ProgramResult r = Theory({"--potentials", "0,2", "--radii", "0.01,0.02,0.04", "--wavelengths", "16 16 1 LIN",
                            "--distribution", "power 3.5", "--density", "3.58", "--out", "d"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto spectra = Table(Read("in/d/spectra.csv")), rows = Table(Read("in/d/distribution.csv"));
  ASSERT_EQ(rows.size(), 2u);
  double top = 0, bottom = 0, volume = 0;
  for (size_t i = 0; i + 1 < 3; ++i) {
    const double h = std::log(2.0);
    for (size_t k : {i, i + 1}) {
      const double a = std::stod(spectra[k].at("aeff_um")), n = std::pow(a, -3.5) * a;
      top += h / 2 * n * std::stod(spectra[k].at("Q_ext")) * kPi * a * a;
      bottom += h / 2 * n;
      volume += h / 2 * n * 4 * kPi / 3 * a * a * a;
    }
  }
  EXPECT_NEAR(std::stod(rows[0].at("C_ext_um2")) / (top / bottom), 1, 1e-7);
  EXPECT_NEAR(std::stod(rows[0].at("kappa_ext_cm2_g")) / (top / (3.58 * volume) * 1e4), 1, 1e-7);
  EXPECT_EQ(rows[0].at("radii"), "3");
  EXPECT_NE(rows[1].at("dkappa_ext_cm2_g"), "");
  ASSERT_EQ(RunProgram(QSWEEP, {"--radii", "0.01,0.02,0.04", "--potentials", "0,1", "--wavelengths", "16 16 1 LIN",
                                "--distribution", "lognormal 0.02 0.4", "--out", "s"}, dir_ / "in").status, 0);
  EXPECT_EQ(nlohmann::json::parse(Read("in/s/sweep.json")).value("size_distribution", ""), "lognormal 0.02 0.4");
  r = RunProgram(QSWEEP, {"--distribution", "mrn", "--out", "t"}, dir_ / "in");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("a size distribution is \"power Q\" or \"lognormal A0_UM SIGMA\""), std::string::npos) << r.output;
}
