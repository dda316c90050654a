#include "study/converged.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

#include "numtext/numtext.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A spectra.csv of one grid: a_eff 0.02 um with dipoles so many that the spacing is d nm, and
// Q_ext(U, wavelength) at the given potentials over 16.0..17.0 um.
std::string Spectra(double d_nm, const std::vector<int>& potentials, const std::function<double(int, double)>& q_ext) {
  const double dipoles = 4 * kPi / 3 * std::pow(20.0 / d_nm, 3);
  std::string csv = "potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles\n";
  for (int u : potentials)
    for (int i = 0; i <= 20; ++i) {
      const double wave = 16.0 + 0.05 * i, q = q_ext(u, wave);
      char row[256];
      std::snprintf(row, sizeof row, "%d,2.0000E-02,%.4E,%.12g,%.12g,%.12g,0,0,%.12g\n", u, wave, q, 0.9 * q, 0.1 * q,
                    dipoles);
      csv += row;
    }
  return csv;
}

std::map<std::string, std::string> Row(const std::string& csv, size_t index) {
  const std::vector<std::string> heading = CsvRows("x\n" + csv).at(0);
  const std::vector<std::string> fields = CsvRows(csv).at(index);
  std::map<std::string, std::string> row;
  for (size_t k = 0; k < heading.size() && k < fields.size(); ++k) row[heading[k]] = fields[k];
  return row;
}

}  // namespace

TEST(Converged, EveryQuantityAndItsChangeComeToZeroSpacingWithTheFinestGridBeside) {
  // Q linear in d: three grids carry it exactly, and the change from 0 V with it.
  std::vector<GridSpectra> grids;
  for (double d : {3.0, 2.0, 1.5}) {
    grids.push_back({static_cast<int>(60 / d), Spectra(d, {0, 2}, [d](int u, double w) {
                       return 0.1 + 0.01 * w + 0.002 * d + 0.0005 * u * (1 + d);
                     })});
  }
  size_t rows = 0;
  const std::string csv = ConvergedCsv(grids, &rows);
  ASSERT_EQ(rows, 42u);
  const auto zero = Row(csv, 0), charged = Row(csv, 21);
  EXPECT_EQ(zero.at("potential"), "0");
  EXPECT_NEAR(std::stod(zero.at("Q_ext")), 0.1 + 0.16, 1e-9);
  EXPECT_NEAR(std::stod(zero.at("Q_ext_finest")), 0.1 + 0.16 + 0.003, 1e-9);
  EXPECT_NEAR(std::stod(zero.at("Q_abs")), 0.9 * 0.26, 1e-9);
  EXPECT_EQ(zero.at("dQ_ext"), "");
  EXPECT_EQ(charged.at("potential"), "2");
  EXPECT_NEAR(std::stod(charged.at("dQ_ext")), 0.001, 1e-9);
  EXPECT_NEAR(std::stod(charged.at("dQ_ext_finest")), 0.001 * 2.5, 1e-9);
  EXPECT_NEAR(std::stod(charged.at("dQ_ext_error")), 0, 1e-9);
  EXPECT_EQ(charged.at("spacings_nm").substr(0, 3), "3;2");
}

TEST(Converged, ThePeakAndItsShiftPerVoltComeToZeroSpacing) {
  // A resonance whose peak lies at 16.49 + 0.02 d um, moved by -0.06 (1 + d) um per volt.
  std::vector<GridSpectra> grids;
  for (double d : {3.0, 2.0, 1.5, 1.0}) {
    grids.push_back({static_cast<int>(60 / d), Spectra(d, {0, 2}, [d](int u, double w) {
                       const double centre = 16.49 + 0.02 * d - 0.06 * (1 + d) * u;
                       return 0.184 / (1 + std::pow((w - centre) / 0.2, 2));
                     })});
  }
  size_t rows = 0;
  const std::string csv = PeaksCsv(grids, &rows);
  ASSERT_EQ(rows, 2u);
  const auto zero = Row(csv, 0), charged = Row(csv, 1);
  // A parabola through samples 0.05 um apart finds a peak 0.2 um wide to a few thousandths.
  EXPECT_NEAR(std::stod(zero.at("peak_um")), 16.49, 0.003);
  EXPECT_NEAR(std::stod(zero.at("peak_Q_ext")), 0.184, 0.002);
  EXPECT_NEAR(std::stod(charged.at("shift_per_V_um")), -0.06, 0.003);
  EXPECT_EQ(zero.at("shift_per_V_um"), "");
  EXPECT_EQ(std::count(zero.at("grid_peaks_um").begin(), zero.at("grid_peaks_um").end(), ';'), 3);
  // A peak at the edge of the range is no peak.
  grids.back().spectra = Spectra(1.0, {0, 2}, [](int, double w) { return w; });
  EXPECT_TRUE(CsvRows(PeaksCsv(grids, &rows)).empty());
  EXPECT_EQ(rows, 0u);
}
