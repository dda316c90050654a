// DDSCAT's dipole polarizations (its nearfield option's .pol files) read back from the real
// DDSCAT, single and double precision: the dipoles are the target's, the wave the job's.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "engine/ddscat/pol.h"
#include "engine/ddscat/polarizability.h"
#include "linear/reciprocity.h"
#include "shapes/example_files.h"
#include "theory/material.h"
#include "tests/harness.h"

namespace {

class DdscatPol : public InFolder {};

}  // namespace

TEST_F(DdscatPol, TheFilesOfBothBuildsHoldTheTargetsDipolesAndTheJobsWave) {
  int ran = 0;
  for (const std::string& exe : {std::string(DDSCAT_EXE), std::string(DDSCAT_DOUBLE_EXE)}) {
    if (access(exe.c_str(), X_OK) != 0) continue;
    ++ran;
    for (const std::string& prescription : {std::string("GKDLDR"), std::string("LATTDR"), std::string("FLTRCD")}) {
    const std::string folder = (exe == DDSCAT_EXE ? "plain-" : "double-") + prescription;
    ASSERT_EQ(RunProgram(MAKEEXAMPLE, {folder, "sphere", "6", "uniform"}, dir_).status, 0);
    std::string par = Read(folder + "/ddscat.par");
    ASSERT_NE(par.find("\n0 = NRFLD"), std::string::npos);
    par.replace(par.find("\n0 = NRFLD"), 10, "\n1 = NRFLD");
    ASSERT_NE(par.find("'GKDLDR' = CALPHA"), std::string::npos);
    par.replace(par.find("'GKDLDR' = CALPHA"), 8, "'" + prescription + "'");
    // Slanted light, so that the axes' terms differ.
    const size_t theta = par.find("= THETMI");
    ASSERT_NE(theta, std::string::npos);
    par.replace(par.rfind('\n', theta) + 1, theta - par.rfind('\n', theta) - 1, "30 30 1 ");
    Write(folder + "/ddscat.par", par);
    ASSERT_EQ(RunProgram(exe, {}, dir_ / folder).status, 0);
    // The target's dipoles, as shape.dat lists them.
    std::set<std::array<int, 3>> target;
    std::istringstream lines(Read(folder + "/shape.dat"));
    std::string line;
    for (int i = 0; i < 7; ++i) std::getline(lines, line);
    for (long ja, x, y, z, c1, c2, c3; lines >> ja >> x >> y >> z >> c1 >> c2 >> c3;)
      target.insert({static_cast<int>(x), static_cast<int>(y), static_cast<int>(z)});
    PolFile pols[2];
    ASSERT_EQ(ReadPolFile(Path(folder + "/w000r000k000.pol1"), pols[0]), "") << folder;
    ASSERT_EQ(ReadPolFile(Path(folder + "/w000r000k000.pol2"), pols[1]), "") << folder;
    const std::array<std::complex<double>, 3> first = pols[0].e0;
    for (const PolFile& pol : pols) {
      const bool second = &pol == &pols[1];
      EXPECT_EQ(pol.word, exe == DDSCAT_EXE ? 4 : 8);
      ASSERT_EQ(pol.positions.size(), target.size());
      // Lattice indices plus the offset x0 are the shape file's positions.
      std::set<std::array<int, 3>> placed;
      for (const auto& p : pol.positions)
        placed.insert({p[0] + static_cast<int>(std::lround(pol.offset[0])), p[1] + static_cast<int>(std::lround(pol.offset[1])),
                       p[2] + static_cast<int>(std::lround(pol.offset[2]))});
      EXPECT_EQ(placed, target);
      EXPECT_NEAR(pol.wavelength, 0.5, 1e-6);
      EXPECT_NEAR(pol.aeff, 0.0028, 1e-7);
      // The two incident polarizations are orthogonal and across the wave.
      std::complex<double> along = 0;
      for (int a = 0; a < 3; ++a) along += pol.e0[a] * pol.kd[a];
      EXPECT_LT(std::abs(along), 1e-6 * std::abs(pol.kd[0]));
      if (second) {
        std::complex<double> overlap = 0;
        for (int a = 0; a < 3; ++a) overlap += std::conj(first[a]) * pol.e0[a];
        EXPECT_LT(std::abs(overlap), 1e-6);
      }
      // A uniform isotropic sphere: every dipole has the same 1/alpha along each axis (the lattice
      // dispersion relation makes the axes differ slightly with the wave's direction).
      for (const auto& d : pol.diagonal)
        for (int a = 0; a < 3; ++a) EXPECT_LT(std::abs(d[a] / pol.diagonal[0][a] - 1.0), 1e-6);
      // And it is the published prescription's, from the material's table as DDSCAT reads it. With
      // LATTDR, which depends on the polarization, both files hold the second polarization's: DDSCAT
      // writes its array after both solves (the first solve's 1/alpha must be computed anew).
      IndexTable table;
      ASSERT_EQ(ReadIndexTable(Path(folder + "/diel/silica"), table), "");
      const std::complex<double> eps = TablePermittivity(table, pol.wavelength);
      for (int a = 0; a < 3; ++a)
        EXPECT_LT(std::abs(InversePolarizability(prescription, eps, pol.kd, pols[1].e0, a) / pol.diagonal[0][a] - 1.0), 1e-5)
            << folder << " axis " << a << (second ? " second" : " first");
    }
    }
  }
  if (ran == 0) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
}

namespace {

// A grain of no mirror symmetry: a ball of radius 4 with one octant's corner cut away, its dipoles
// with x + 2 y + 3 z > 4 of material 2 (positions from the ball's centre).
TELESO LumpyGrain() {
  return MakeParticle(9, [](int x, int y, int z) {
    x -= 4, y -= 4, z -= 4;
    return x * x + y * y + z * z <= 16 && !(x > 0 && y > 1 && z > 2);
  });
}
int LumpyMaterial(int x, int y, int z) { return (x - 4) + 2 * (y - 4) + 3 * (z - 4) > 4 ? 2 : 1; }

}  // namespace

TEST_F(DdscatPol, TwoNeutralSolvesGiveTheChargesChangeOfExtinctionAsFullSolvesDo) {
  if (access(DDSCAT_DOUBLE_EXE, X_OK) != 0) GTEST_SKIP() << "no double-precision DDSCAT at " DDSCAT_DOUBLE_EXE;
  // The neutral grain and the same with material 2 changed by d_eps, x = 2 pi a / lambda = 1.
  const std::complex<double> d_eps(-2e-4, 1e-4);
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"base", "sphere", "6", "uniform"}, dir_).status, 0);
  const std::string silica = Read("base/diel/silica");
  std::string charged;
  {
    std::istringstream lines(silica);
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(lines, line), charged += line + "\n";
    for (double w, n, k; lines >> w >> n >> k;) {
      const std::complex<double> m = std::sqrt(std::complex<double>(n, k) * std::complex<double>(n, k) + d_eps);
      char row[128];
      std::snprintf(row, sizeof row, "%.6f %.15f %.15f\n", w, m.real(), m.imag());
      charged += row;
    }
  }
  auto job = [&](const std::string& folder, const std::string& second, bool nearfield, const std::string& thetas, int iorth) {
    std::filesystem::create_directories(dir_ / folder / "diel");
    Write(folder + "/diel/silica", silica);
    Write(folder + "/diel/charged", charged);
    ASSERT_TRUE(WriteShapeDat(Path(folder + "/shape.dat"), LumpyGrain(), LumpyMaterial));
    std::string par = Read("base/ddscat.par");
    par.replace(par.find("1         = NCOMP"), 17, "2         = NCOMP");
    par.replace(par.find("'diel/silica' = file with refractive index 1"), 44,
                "'diel/silica' = file with refractive index 1\n'diel/" + second + "' = file with refractive index 2");
    if (nearfield) par.replace(par.find("\n0 = NRFLD"), 10, "\n1 = NRFLD");
    par.replace(par.find("1.00e-5 = TOL"), 7, "1.00e-10");
    par.replace(par.find("0.0028 0.0028 1"), 15, "0.0796 0.0796 1");
    par.replace(par.find("2 = IORTH"), 1, std::to_string(iorth));
    const size_t theta = par.find("= THETMI");
    par.replace(par.rfind('\n', theta) + 1, theta - par.rfind('\n', theta) - 1, thetas + " ");
    Write(folder + "/ddscat.par", par);
    const ProgramResult r = RunProgram(DDSCAT_DOUBLE_EXE, {}, dir_ / folder);
    EXPECT_EQ(r.status, 0) << folder << r.output;
  };
  job("neutral", "silica", false, "0 0 1", 1);
  job("charged", "charged", false, "0 0 1", 1);
  job("linear", "silica", true, "0 180 3", 2);  // theta 0, 90 and 180
  auto q_ext = [&](const std::string& folder) {
    std::istringstream lines(Read(folder + "/qtable"));
    std::string line;
    while (std::getline(lines, line) && line.find("Q_ext") == std::string::npos) {}
    double aeff = 0, wave = 0, q = 0;
    lines >> aeff >> wave >> q;
    return q;
  };
  const double full = q_ext("charged") - q_ext("neutral");
  // The forward wave (theta 0) and the reversed one (theta 180: the same dipoles, the wave along -a1).
  PolFile files[4];
  const char* names[4] = {"w000r000k000.pol1", "w000r000k000.pol2", "w000r000k002.pol1", "w000r000k002.pol2"};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ReadPolFile(Path(std::string("linear/") + names[i]), files[i]), "") << names[i];
  NeutralSolve solves[4];
  for (int i = 0; i < 4; ++i) {
    solves[i].kd = files[i].kd, solves[i].e0 = files[i].e0, solves[i].positions = files[i].positions;
    solves[i].field = ExcitingField(files[i]);
  }
  IndexTable base, changed;
  ASSERT_EQ(ReadIndexTable(Path("linear/diel/silica"), base), "");
  ASSERT_EQ(ReadIndexTable(Path("linear/diel/charged"), changed), "");
  const std::complex<double> eps = TablePermittivity(base, 0.5), eps_c = TablePermittivity(changed, 0.5);
  std::vector<Field3> dalpha(files[0].positions.size());
  for (size_t j = 0; j < dalpha.size(); ++j)
    for (int a = 0; a < 3; ++a)
      dalpha[j][a] = files[0].materials[j][a] != 2
                         ? 0.0
                         : 1.0 / InversePolarizability("GKDLDR", eps_c, files[0].kd, files[0].e0, a) -
                               1.0 / InversePolarizability("GKDLDR", eps, files[0].kd, files[0].e0, a);
  std::string problem;
  const double dc = ExtinctionChange(solves[0], solves[2], solves[3], dalpha, problem);
  ASSERT_EQ(problem, "");
  const double n = static_cast<double>(files[0].positions.size());
  const double d_over_a = std::cbrt(4 * 3.141592653589793 / (3 * n));
  const double linear = dc * d_over_a * d_over_a / 3.141592653589793;
  EXPECT_NE(full, 0);
  EXPECT_NEAR(linear / full, 1, 3e-4) << "linear " << linear << " full " << full;
  // Solves that do not belong together are refused: the forward wave as its own reverse.
  ExtinctionChange(solves[0], solves[0], solves[1], dalpha, problem);
  EXPECT_NE(problem.find("not the forward wave reversed"), std::string::npos);
}
