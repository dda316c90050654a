#include "sweep/collect.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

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
