// qmatgen end to end: the tables against the formulas, the precise mode, the bounds of the
// material files and the optional entries, and the charge a sphere's levels stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <sstream>

#include "tests/harness.h"
#include "tests/qmatgen_fixture.h"
#include "numtext/numtext.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"


TEST_F(Qmatgen, TablesAndLevelsFollowTheFormulasInBothFormsWithMassAndMobility) {
  // The glass dipole (1,1,1) has level 2 of L = 3: j = 1; charge.dat 0.01. Radius 0.0005 um; the
  // particle's 4 voxels of 1 nm give the equivalent radius. Everything below in double, from the
  // formulas: carriers of |U|, damping k_B T kappa / hbar or e / (m* mu), wp^2 = N e^2/(m* m_e eps0).
  const double pi = 3.141592653589793, e = 1.602e-19, me = 9.1093825e-31,
               kb = 1.380658e-23, hbar = 1.0551973e-34, eps0 = 8.854e-12;
  const double reff = 0.0005, rekv = std::cbrt(3.0 * 4 / (4 * pi)) * 1e-3;  // micrometres
  const struct {
    const char* par;
    double potential, meff, mobility;  // mobility in cm^2/(V s), 0: from the temperature
    bool drude;
  } cases[] = {
      {"1 300 1\n", 1, 1, 0, false},
      {"1 300 1 drude\n", 1, 1, 0, true},
      {"2 77 3 drude 0.4 1200\n", 2, 0.4, 1200, true},
      {"-2 300 1 original 0.26 0\n", -2, 0.26, 0, false},
      {"0.5 300 1 1 1 30 a comment\n", 0.5, 1, 30, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.par);
    SetUpFolder();
    std::string par = kPar;
    par.replace(par.find("0.25 0.25"), 9, "0.0005 0.0005");
    Write("ddscat.par", par);
    Write("qmatgen.par", k.par);
    ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << r.output;
    double temperature = 300, kappa = 1;
    std::sscanf(k.par, "%*f %lf %lf", &temperature, &kappa);
    const double electrons = 1.0 / 2.0 * 0.01 * k.potential * (rekv / reff) * (rekv / reff);
    const double carriers = std::fabs(electrons) / 1e-27;  // per m^3
    const double wp2 = carriers * e * e / (k.meff * me * eps0);
    const double gama = k.mobility > 0 ? e / (k.meff * me * k.mobility * 1e-4) : kb * temperature * kappa / hbar;
    const GlassRow* rows = kGlassRows;
    const std::vector<std::string> table = Lines(Read("charged/mat002.dat"));
    ASSERT_EQ(table.size(), 6u);
    for (int i = 0; i < 3; ++i) {
      const std::complex<double> base(rows[i].n, rows[i].k);
      const std::complex<double> n = ExpectedIndex(rows[i].wavelength, base, wp2, gama, k.drude);
      double w = 0, re = 0, im = 0;
      ASSERT_EQ(std::sscanf(table[3 + i].c_str(), "%lf %lf %lf", &w, &re, &im), 3) << table[3 + i];
      EXPECT_NEAR(w, rows[i].wavelength, 1e-6);
      // Six significant digits: half a unit of the sixth, and single precision on the way.
      EXPECT_NEAR(re, n.real(), 5.2e-6) << table[3 + i];
      EXPECT_NEAR(im, n.imag(), 1e-5 * n.imag()) << table[3 + i];
      // The correction must show in the printed digits.
      EXPECT_GT(std::fabs(std::complex<double>(re, im) - base), 1e-5) << table[3 + i];
    }
    // levels.csv's row of material 2 (glass, level 2): every number from the same formulas.
    std::vector<std::string> f;
    std::stringstream row(Lines(Read("charged/levels.csv")).at(2));
    for (std::string field; std::getline(row, field, ',');) f.push_back(field);
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0] + f[1] + f[2], "212");
    EXPECT_NEAR(std::stod(f[3]), electrons, 1e-5 * std::fabs(electrons));
    EXPECT_NEAR(std::stod(f[4]), carriers, 1e-5 * carriers);
    EXPECT_NEAR(std::stod(f[5]), std::sqrt(wp2) * hbar / e, 1e-5 * std::sqrt(wp2) * hbar / e);
    EXPECT_NEAR(std::stod(f[6]), gama, 1e-5 * gama);
    EXPECT_EQ(f[7], "1");
    EXPECT_EQ(f[9], k.drude ? "drude" : "specified");
    // One dipole of 1 V, 1 nm charge 0.005 at the potential and the dipole spacing reff/rekv nm.
    EXPECT_NEAR(std::stod(f[10]), 0.005 * k.potential * (reff / rekv), 1e-5 * std::fabs(k.potential));
    // The form is named on standard error.
    EXPECT_NE(r.error.find(k.drude ? "Added permittivity: the Drude form\n"
                                   : "Added permittivity: the original form"),
              std::string::npos) << r.error;
  }
}

TEST_F(Qmatgen, ThePreciseModeWritesNineDigitsOfTheDoubleComputationAndTol1e8) {
  // The glass at level 2 (j = 1 of L = 3), radius 0.0005 um, both forms: each row against the
  // formulas in double, Re(n) to its ninth digit and Im(n), all added term here, to 1e-6 (the
  // run's inputs, charge.dat's 0.01 and the radii, are read as single-precision numbers: 1e-7 of
  // the added term); the default tables as they always were (other tests).
  // With --constants codata the same against CODATA 2018's values (e, h, k_B exact).
  const double pi = 3.141592653589793;
  const double reff = 0.0005, rekv = std::cbrt(3.0 * 4 / (4 * pi)) * 1e-3;
  for (int run = 0; run < 4; ++run) {
    const bool drude = run % 2 == 1, codata = run >= 2;
    SCOPED_TRACE(std::string(drude ? "drude" : "original") + (codata ? ", codata" : ""));
    const double e = codata ? 1.602176634e-19 : 1.602e-19, me = codata ? 9.1093837015e-31 : 9.1093825e-31,
                 kb = codata ? 1.380649e-23 : 1.380658e-23,
                 hbar = codata ? 6.62607015e-34 / (2 * pi) : 1.0551973e-34,
                 eps0 = codata ? 8.8541878128e-12 : 8.854e-12;
    SetUpFolder();
    std::string par = kPar;
    par.replace(par.find("0.25 0.25"), 9, "0.0005 0.0005");
    Write("ddscat.par", par + "1.00e-5 = TOL = MAX ALLOWED (NORM OF |G>=AC|E>-ACA|X>)/(NORM OF AC|E>)\n");
    Write("qmatgen.par", drude ? "1 300 1 drude\n" : "1 300 1 original\n");
    ProgramResult r = Run(QMATGEN, codata ? std::vector<std::string>{"--precise", "--constants", "codata"}
                                          : std::vector<std::string>{"--precise"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(Read("charged/ddscat.par").find("\n1.00e-8 = TOL = MAX ALLOWED"), std::string::npos)
        << Read("charged/ddscat.par");
    const double wp2 = 0.5 * 0.01 * (rekv / reff) * (rekv / reff) / 1e-27 * e * e / (me * eps0);
    const double gama = kb * 300 / hbar;
    const GlassRow* rows = kGlassRows;
    const std::vector<std::string> table = Lines(Read("charged/mat002.dat"));
    ASSERT_EQ(table.size(), 6u);
    for (int i = 0; i < 3; ++i) {
      const std::complex<double> n = ExpectedIndex(rows[i].wavelength, {rows[i].n, rows[i].k}, wp2, gama, drude);
      double w = 0, re = 0, im = 0;
      ASSERT_EQ(std::sscanf(table[3 + i].c_str(), "%lf %lf %lf", &w, &re, &im), 3) << table[3 + i];
      EXPECT_NEAR(re, n.real(), 6e-9 * n.real()) << table[3 + i];
      EXPECT_NEAR(im, n.imag(), 1e-6 * n.imag()) << table[3 + i];
    }
    // levels.csv's hbar omega_p: CODATA's lies 0.06% below the suite's rounded constants'.
    const std::string levels = Read("charged/levels.csv");
    const size_t row = levels.find("\n3,1,3,");
    ASSERT_NE(row, std::string::npos) << levels;
    std::vector<std::string> fields;
    std::istringstream cells(levels.substr(row + 1, levels.find('\n', row + 1) - row - 1));
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    const double wp2_top = 0.01 * (rekv / reff) * (rekv / reff) / 1e-27 * e * e / (me * eps0);
    EXPECT_NEAR(std::stod(fields.at(5)), std::sqrt(wp2_top) * hbar / e, 2e-6 * std::sqrt(wp2_top) * hbar / e);
  }
  // The suite's hbar omega_p against CODATA's.
  {
    SetUpFolder();
    ASSERT_EQ(Run(QMATGEN).status, 0);
    const std::string suite = Read("charged/levels.csv");
    ASSERT_EQ(Run(QMATGEN, {"--constants", "codata"}).status, 0);
    const std::string codata = Read("charged/levels.csv");
    auto plasma = [](const std::string& csv) {
      const size_t row = csv.find("\n3,1,3,");
      std::istringstream cells(csv.substr(row + 1));
      std::string cell;
      for (int i = 0; i < 6; ++i) std::getline(cells, cell, ',');
      return std::stod(cell);
    };
    EXPECT_NEAR(plasma(suite) / plasma(codata), 1.0006, 0.0001);
  }
  // Any other argument is refused before anything is made.
  std::filesystem::remove_all(Path("charged"));
  ProgramResult r = Run(QMATGEN, {"--fast"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("Usage: qmatgen [--precise]", 0), 0u) << r.output;
  EXPECT_FALSE(Exists("charged"));
}

TEST_F(Qmatgen, TwoHundredFiftySixMaterialFilesAreTheMostAccepted) {
  // 256 base materials (all glass) of 3 levels: 768 tables, the last mat768.dat; 257 files are
  // refused before any table is made.
  for (int files : {256, 257}) {
    SCOPED_TRACE(files);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetUpFolder();
    std::string par = "' ========= Parameter file for v7.3 ==================='\n"
                      "'FROM_FILE' = CSHAPE*9 shape directive\n" +
                      std::to_string(files) + " = NCOMP = number of dielectric materials\n";
    for (int k = 0; k < files; ++k) par += "'diel/glass'\n";
    par += "0.5 0.5 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n"
           "0.25 0.25 1 'LIN' = aeff (first,last,how many,how=LIN,INV,LOG)\n";
    Write("ddscat.par", par);
    Write("materials.dat", "256\n");
    ProgramResult r = Run(QMATGEN);
    if (files == 256) {
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_TRUE(Exists("charged/mat768.dat"));
      EXPECT_FALSE(Exists("charged/mat769.dat"));
      EXPECT_EQ(Read("charged/mat768.dat"), Read("charged/mat003.dat"));  // glass at level 3 both
      EXPECT_NE(Read("charged/ddscat.par").find("768 = NCOMP"), std::string::npos);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(EndsWith(r.output, "Can't read 'ddscat.par' file: it lists 257 material files, at most 256 are possible\n"));
      EXPECT_FALSE(Exists("charged/mat001.dat"));
    }
  }
}

TEST_F(Qmatgen, TheFourthEntryChoosesTheFormByNumberOrWord) {
  const struct {
    const char* par;
    bool drude;
  } cases[] = {{"1 300 1\n", false},          {"1 300 1 0\n", false},
               {"1 300 1 original\n", false}, {"1 300 1 comment 1\n", false},
               {"1 300 1 drude\n", true},     {"1 300 1 DRUDE a comment\n", true},
               {"1 300 1 1 the Drude form\n", true}, {"1 300 1\n1.0\n", true}};
  std::string suite_table, drude_table;
  for (const auto& c : cases) {
    SetUpFolder();
    Write("qmatgen.par", c.par);
    ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << c.par << r.output;
    const std::string table = Read("charged/mat002.dat");
    std::string& same = c.drude ? drude_table : suite_table;
    if (same.empty()) same = table;
    EXPECT_EQ(table, same) << c.par;
    EXPECT_NE(Read("charged/levels.csv").find(c.drude ? ",drude," : ",specified,"), std::string::npos)
        << c.par;
    EXPECT_NE(r.error.find(c.drude ? "the Drude form\n" : "the original form"), std::string::npos)
        << c.par << r.error;
  }
  EXPECT_NE(suite_table, drude_table);
}

TEST_F(Qmatgen, AnOptionalEntryThatStartsLikeANumberIsReadWholeOrRefused) {
  // A mistyped number must never pass for a comment: the run would go on with m* = 1 or no
  // mobility.
  const struct {
    const char* par;
    const char* entry;
  } cases[] = {{"1.0 300 1.0 drude 0,4 120\n", "fifth"}, {"1.0 300 1.0 drude 0.4abc\n", "fifth"},
               {"1.0 300 1.0 drude nan\n", "fifth"},     {"1.0 300 1.0 drude inf 120\n", "fifth"},
               {"1.0 300 1.0 drude -Inf\n", "fifth"},     {"1.0 300 1.0 drude 0.4 120abc\n", "sixth"},
               {"1.0 300 1.0 drude 0.4 NaN\n", "sixth"},  {"1.0 300 1.0 drude 0.4 .5e\n", "sixth"},
               {"1.0 300 1.0 1abc\n", "fourth"},          {"1.0 300 1.0 +1e\n", "fourth"}};
  for (const auto& c : cases) {
    SetUpFolder();
    Write("qmatgen.par", c.par);
    const ProgramResult r = Run(QMATGEN);
    EXPECT_EQ(r.status, 1) << c.par;
    EXPECT_NE(r.output.find(std::string("Can't read 'qmatgen.par' file: its ") + c.entry + " entry"),
              std::string::npos) << c.par << r.output;
    EXPECT_FALSE(Exists("charged/levels.csv")) << c.par;
  }
  // Words are still comments: the mass and mobility as given, or their defaults.
  SetUpFolder();
  Write("qmatgen.par", "1.0 300 1.0 drude 0.4 120 a comment 7\n");
  EXPECT_EQ(Run(QMATGEN).status, 0);
  SetUpFolder();
  Write("qmatgen.par", "1.0 300 1.0 drude m*=0.4\n");
  EXPECT_EQ(Run(QMATGEN).status, 0);
}

TEST_F(Qmatgen, ASpheresChargeIsItsConductorsAtTheRunsRadiusAndPotential) {
  // A sphere with the charge of a conducting sphere of its volume at 1 V and 1 nm voxels, equal on
  // its surface voxels; qsmooth copies it into 2 levels, so the top level carries all of it. At
  // radius a and potential U, levels.csv's charge_e must sum to 4 pi eps0 a U / e (the sign
  // included), and a potential and its negative give the same tables byte for byte.
  const Example example = MakeExample(ExampleShape::kSphere, 20, ChargePattern::kUniform, 1);
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), example));
  Write("qsmooth.par", "-1 surface\n0 volume\n0 mode\n2 levels\n");
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  const double kElectronsPerMetreVolt = 4 * M_PI * 8.8541878128e-12 / 1.602176634e-19;
  const struct {
    float potential, radius;
  } cases[] = {{1, 0.02f}, {-1, 0.02f}, {2.5f, 0.02f}, {1, 0.1f}, {-40, 0.35f}, {40, 0.35f}};
  std::map<std::string, std::string> tables_of;  // by |U| and radius
  for (const auto& c : cases) {
    const std::string name = FormatGeneral(c.potential) + " V, " + FormatGeneral(c.radius) + " um";
    SCOPED_TRACE(name);
    Write("ddscat.par", ExampleDdscatPar({"diel/silica"}, 0.5f, c.radius));
    Write("qmatgen.par", FormatGeneral(c.potential) + " 300 1 drude\n");
    ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << r.output;
    double sum = 0;
    const std::vector<std::string> rows = Lines(Read("charged/levels.csv"));
    for (size_t i = 1; i < rows.size(); ++i) sum += std::stod(rows[i].substr(rows[i].rfind(',') + 1));
    const double expected = kElectronsPerMetreVolt * static_cast<double>(c.radius) * 1e-6 * c.potential;
    EXPECT_NEAR(sum, expected, 1e-5 * std::fabs(expected));
    const std::string tables = Read("charged/mat001.dat") + Read("charged/mat002.dat");
    const std::string key = FormatGeneral(std::fabs(c.potential)) + " " + FormatGeneral(c.radius);
    if (tables_of.count(key)) {
      EXPECT_EQ(tables, tables_of[key]);
    } else {
      tables_of[key] = tables;
    }
  }
}
