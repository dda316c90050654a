#include "study/realizations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "numtext/numtext.h"

TEST(Realizations, TheMeanAndSpreadOfEveryPointTheyShare) {
  // Three realizations' spectra (0 and 2 V at two wavelengths) and their changes; the third lacks
  // one wavelength, which the mean leaves out. The spread is the sample standard deviation.
  const std::string head = "potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles\n";
  const std::string changes = "potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel\n";
  std::vector<Realization> r = {
      {"seed-1", head + "0,2.0000E-02,1.6000E+01,0.10,0,0,0,0,1\n0,2.0000E-02,1.7000E+01,0.20,0,0,0,0,1\n2,2.0000E-02,1.6000E+01,0.12,0,0,0,0,1\n2,2.0000E-02,1.7000E+01,0.18,0,0,0,0,1\n",
       changes + "2,2.0000E-02,1.6000E+01,0.02,0,0,0\n2,2.0000E-02,1.7000E+01,-0.02,0,0,0\n"},
      {"seed-2", head + "0,2.0000E-02,1.6000E+01,0.14,0,0,0,0,1\n0,2.0000E-02,1.7000E+01,0.22,0,0,0,0,1\n2,2.0000E-02,1.6000E+01,0.17,0,0,0,0,1\n2,2.0000E-02,1.7000E+01,0.19,0,0,0,0,1\n",
       changes + "2,2.0000E-02,1.6000E+01,0.03,0,0,0\n2,2.0000E-02,1.7000E+01,-0.03,0,0,0\n"},
      {"seed-3", head + "0,2.0000E-02,1.6000E+01,0.12,0,0,0,0,1\n2,2.0000E-02,1.6000E+01,0.16,0,0,0,0,1\n",
       changes + "2,2.0000E-02,1.6000E+01,0.04,0,0,0\n"}};
  std::string csv;
  size_t rows = 0;
  ASSERT_EQ(MeanOfRealizations(r, csv, &rows), "");
  EXPECT_EQ(rows, 2u);
  std::map<std::string, std::vector<std::string>> by;
  for (const auto& row : CsvRows(csv)) by[row[0] + "@" + row[2]] = row;
  ASSERT_EQ(by.count("2@16"), 1u);
  const auto& charged = by["2@16"];
  EXPECT_NEAR(std::stod(charged[3]), (0.12 + 0.17 + 0.16) / 3, 1e-12);
  const double m = 0.03;
  EXPECT_NEAR(std::stod(charged[5]), m, 1e-12);
  EXPECT_NEAR(std::stod(charged[6]), std::sqrt(((0.02 - m) * (0.02 - m) + 0 + (0.04 - m) * (0.04 - m)) / 2), 1e-12);
  EXPECT_EQ(charged[7], "3");
  EXPECT_EQ(by["0@16"][5], "");  // no change at 0 V
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "potential,aeff_um,wavelength_um,Q_ext_mean,Q_ext_spread,dQ_ext_mean,dQ_ext_spread,n,"
                                            "Q_ext:seed-1,Q_ext:seed-2,Q_ext:seed-3");
  // A realization that shares nothing.
  r[2].spectra = head + "0,2.0000E-02,2.0000E+01,0.12,0,0,0,0,1\n";
  EXPECT_EQ(MeanOfRealizations(r, csv), "the realizations share no potential, radius and wavelength");
}
