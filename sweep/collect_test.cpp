#include "sweep/collect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "engine/ddscat/results.h"
#include "engine/ddscat/sample_qtable.h"
#include "fileio/fileio.h"

TEST(Qtable, TheCsvIsSortedByPotentialRadiusAndWavelength) {
  const std::vector<Job> jobs = MakeJobs({1, 0}, {0.006f});
  std::vector<JobOutcome> outcomes(2);
  for (JobOutcome& o : outcomes) {
    o.done = true;
    ASSERT_TRUE(ParseQtable(kQtable, o.rows, o.dipoles));
  }
  EXPECT_EQ(SpectraCsv(jobs, outcomes),
            "potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles\n"
            "0,6.0000E-03,4.0000E-01,7.0000E-03,-6.9000E-03,1.0000E-04,1.0000E-03,1.0000E-06,672\n"
            "0,6.0000E-03,5.0000E-01,6.9471E-03,6.9337E-03,1.3468E-05,1.4604E-03,1.6009E-06,672\n"
            "1,6.0000E-03,4.0000E-01,7.0000E-03,-6.9000E-03,1.0000E-04,1.0000E-03,1.0000E-06,672\n"
            "1,6.0000E-03,5.0000E-01,6.9471E-03,6.9337E-03,1.3468E-05,1.4604E-03,1.6009E-06,672\n");
  outcomes[0].done = false;  // a failed job adds no row
  EXPECT_EQ(SpectraCsv(jobs, outcomes).find("\n1,"), std::string::npos);
}

TEST(Qtable, DifferencesAreAgainstTheNeutralJobOfTheSameRadius) {
  // Jobs: 0 V and 1 V at 0.006 um, 1 V at 0.01 um (no 0 V partner), -1 V at 0.006 um not done.
  const std::vector<Job> jobs = MakeJobs({0, 1, -1}, {0.006f, 0.01f});
  std::vector<JobOutcome> outcomes(jobs.size());
  auto row = [](const char* aeff, const char* wave, const char* ext, const char* abs, const char* sca) {
    return ResultRow{aeff, wave, ext, abs, sca, "0", "0", std::strtod(aeff, nullptr), std::strtod(wave, nullptr)};
  };
  outcomes[0].done = true;  // 0 V, 0.006
  outcomes[0].rows = {row("6.0000E-03", "4.0000E-01", "2.0000E-03", "1.0000E-10", "2.0000E-03"),
                      row("6.0000E-03", "5.0000E-01", "1.0000E-03", "-2.0000E-11", "1.0000E-03")};
  outcomes[2].done = true;  // 1 V, 0.006
  outcomes[2].rows = {row("6.0000E-03", "5.0000E-01", "1.5000E-03", "5.0000E-04", "1.0000E-03"),
                      row("6.0000E-03", "4.0000E-01", "2.0010E-03", "1.0000E-06", "2.0000E-03")};
  outcomes[3].done = true;  // 1 V, 0.01: no neutral job of its radius
  outcomes[3].rows = {row("1.0000E-02", "4.0000E-01", "3.0000E-03", "1.0000E-06", "3.0000E-03")};
  size_t rows = 0;
  EXPECT_EQ(DifferencesCsv(jobs, outcomes, &rows),
            "potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel\n"
            "1,6.0000E-03,4.0000E-01,1e-06,9.999e-07,0,0.0005\n"
            "1,6.0000E-03,5.0000E-01,0.0005,0.00050000002,0,0.5\n");
  EXPECT_EQ(rows, 2u);
  outcomes[0].done = false;  // without the neutral job, nothing to compare
  EXPECT_EQ(DifferencesCsv(jobs, outcomes, &rows), "potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel\n");
  EXPECT_EQ(rows, 0u);
}

TEST(Qtable, AChangeWithinTheLastPrintedDigitIsMarkedNotPassedOffAsTheChargesEffect) {
  for (const auto& [text, unit] : {std::pair{"1.2345E-02", 1e-6}, {"0.12345", 1e-5}, {"7", 1.0}, {"2.5e+3", 100.0}})
    EXPECT_DOUBLE_EQ(PrintedUnit(text), unit) << text;
  const std::vector<Job> jobs = MakeJobs({0, 1}, {0.006f});
  std::vector<JobOutcome> outcomes(jobs.size());
  auto row = [](const char* wave, const char* ext) {
    return ResultRow{"6.0000E-03", wave, ext, "1.0000E-03", "1.0000E-03", "0", "0", 0.006, std::strtod(wave, nullptr)};
  };
  outcomes[0].done = outcomes[1].done = true;
  // The same digits, one digit's flicker, and a change of three digits.
  outcomes[0].rows = {row("4.0000E-01", "2.0000E-03"), row("5.0000E-01", "2.0000E-03"), row("6.0000E-01", "2.0000E-03")};
  outcomes[1].rows = {row("4.0000E-01", "2.0000E-03"), row("5.0000E-01", "2.0001E-03"), row("6.0000E-01", "2.0003E-03")};
  size_t rows = 0, within = 0;
  const std::string csv = DifferencesCsv(jobs, outcomes, &rows, &within);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel,within_printed_digits");
  EXPECT_NE(csv.find("\n1,6.0000E-03,4.0000E-01,0,0,0,0,1\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n1,6.0000E-03,5.0000E-01,1e-07,0,0,5e-05,1\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\n1,6.0000E-03,6.0000E-01,3e-07,0,0,0.00015,\n"), std::string::npos) << csv;
  EXPECT_EQ(rows, 3u);
  EXPECT_EQ(within, 2u);
}

TEST(Qtable, CrossSectionsAreTheEfficienciesTimesTheGeometricCrossSectionInSquareMicrometres) {
  // A grain of a_eff 0.1 um at 2 um with Q_ext 0.5, Q_abs 0.3, Q_sca 0.2 and density 3 g/cm^3:
  // C = Q pi a^2 (pi 0.01 um^2), kappa = C / (rho 4/3 pi a^3) with a in cm, the wavenumber 1e4 / 2.
  const std::vector<Job> jobs = MakeJobs({0}, {0.1f});
  std::vector<JobOutcome> outcomes(1);
  outcomes[0].done = true;
  outcomes[0].rows = {ResultRow{"1.0000E-01", "2.0000E+00", "5.0000E-01", "3.0000E-01", "2.0000E-01", "0", "0", 0.1, 2.0}};
  std::vector<std::string> rows;
  std::istringstream text(CrossSectionsCsv(jobs, outcomes, 3.0));
  for (std::string line; std::getline(text, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "potential,aeff_um,wavelength_um,wavenumber_cm-1,C_ext_um2,C_abs_um2,C_sca_um2,kappa_ext_cm2_g,kappa_abs_cm2_g");
  double u, a, w, k, c[3], kappa[2];
  ASSERT_EQ(std::sscanf(rows[1].c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &u, &a, &w, &k, &c[0], &c[1], &c[2], &kappa[0],
                        &kappa[1]), 9);
  const double pi = std::acos(-1.0), area = pi * 0.1 * 0.1, volume_cm3 = 4.0 / 3 * pi * std::pow(0.1e-4, 3);
  EXPECT_DOUBLE_EQ(k, 5000);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i] / (area * (i == 0 ? 0.5 : i == 1 ? 0.3 : 0.2)), 1, 1e-5) << i;
  EXPECT_NEAR(kappa[0] / (0.5 * area * 1e-8 / (3.0 * volume_cm3)), 1, 1e-5);
  EXPECT_NEAR(kappa[1] / (0.3 * area * 1e-8 / (3.0 * volume_cm3)), 1, 1e-5);
}
