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
