// qsweep --grids: the particle made anew at several edges, an ordinary sweep of each, and the
// spectra carried to zero dipole spacing; with the real DDSCAT where it is built.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <complex>
#include <map>
#include <sstream>

#include "numtext/numtext.h"
#include "tests/harness.h"
#include "theory/mie.h"

namespace {

namespace fs = std::filesystem;

class Grids : public InFolder {
 protected:
  // The example silica sphere of edge 16 with its conductor's charge, smoothed.
  void MakeSphere() {
    ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"in", "sphere", "16", "conductor"}, dir_).status, 0);
    ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  }
  ProgramResult Sweep(const std::vector<std::string>& args) { return RunProgram(QSWEEP, args, dir_ / "in"); }
};

bool HaveDdscat() { return access(DDSCAT_EXE, X_OK) == 0; }

}  // namespace

TEST_F(Grids, ASpheresExtrapolatedExtinctionIsMiesWithinItsErrorAndEveryGridIsAnOrdinarySweep) {
  if (!HaveDdscat()) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
  // The neutral silica sphere, a_eff 0.1 um, 0.3 to 0.8 um, at edges 16, 24, 32, 48 and 64 (1568
  // to 100024 dipoles, 90 s of DDSCAT here): the finest grid misses Mie theory by up to 0.34%, the
  // extrapolation by at most 0.08% (measured), inside its own error estimate.
  MakeSphere();
  const ProgramResult r = Sweep({"--grids", "16,24,32,48,64", "--potentials", "0", "--radii", "0.1", "--wavelengths",
                                 "0.3 0.8 6 LIN", "--ddscat", DDSCAT_EXE, "--out", "conv"});
  ASSERT_EQ(r.status, 0) << r.output;
  std::map<std::string, double> index;
  for (const std::string& line : Lines(Read("in/diel/silica"))) {
    double w = 0, n = 0, k = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &w, &n, &k) == 3) index[FormatGeneral(w)] = n;
  }
  const auto rows = Table(Read("in/conv/converged.csv"));
  ASSERT_EQ(rows.size(), 6u);
  for (const auto& row : rows) {
    const double wave = std::stod(row.at("wavelength_um")), q = std::stod(row.at("Q_ext"));
    const double error = std::stod(row.at("Q_ext_error")), finest = std::stod(row.at("Q_ext_finest"));
    const double mie = HomogeneousSphere(2 * M_PI * 0.1 / wave, index.at(FormatGeneral(wave))).q_ext;
    SCOPED_TRACE(testing::Message() << wave << " um: extrapolated " << q << " +- " << error << ", finest " << finest
                                    << ", Mie " << mie);
    EXPECT_NEAR(q / mie, 1, 0.001);
    EXPECT_LE(std::fabs(q - mie), 1.5 * error);
    EXPECT_EQ(row.at("spacings_nm").find(';') != std::string::npos, true);
  }
  // The record lists the grids; each grid is a sweep of its own particle, at the same radius.
  EXPECT_NE(Read("in/conv/sweep.json").find("\"grids\": [\n    16,\n    24,\n    32,\n    48,\n    64\n  ]"),
            std::string::npos);
  long previous = 0;
  for (const char* edge : {"16", "24", "32", "48", "64"}) {
    const auto spectra = Table(Read(std::string("in/conv/grid-") + edge + "/spectra.csv"));
    ASSERT_EQ(spectra.size(), 6u) << edge;
    EXPECT_EQ(spectra[0].at("aeff_um").substr(0, 6), "1.0000");
    const long dipoles = std::stol(spectra[0].at("N_dipoles"));
    EXPECT_GT(dipoles, previous);
    previous = dipoles;
    EXPECT_NE(Read(std::string("in/conv/particle-") + edge + "/origin.txt").find(std::string(" sphere ") + edge + " conductor"),
              std::string::npos);
  }
  EXPECT_NE(r.output.find("grid 64: 1 DDSCAT runs"), std::string::npos) << r.output;
  // What each grid's DDSCAT took goes into the record.
  const std::string record = Read("in/conv/sweep.json");
  EXPECT_NE(record.find("\"grid_runs\""), std::string::npos);
  EXPECT_NE(record.find("\"dipoles\": 100024"), std::string::npos);
  EXPECT_NE(record.find("\"ddscat_max_rss_mb\""), std::string::npos);
}

TEST_F(Grids, PreparedGridsRunFromOneListAndResumeAndCollectGiveTheSameNumbers) {
  if (!HaveDdscat()) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
  MakeSphere();
  const std::vector<std::string> sweep = {"--grids", "12,16,20", "--potentials", "0,2", "--radii", "0.02",
                                          "--wavelengths", "0.4 0.6 3 LIN"};
  std::vector<std::string> direct = sweep;
  direct.insert(direct.end(), {"--ddscat", DDSCAT_EXE, "--out", "direct"});
  ProgramResult r = Sweep(direct);
  ASSERT_EQ(r.status, 0) << r.output;
  // Every grid's jobs in one pool, as many at once as there are cores.
  EXPECT_NE(r.output.find("in 6 job folders"), std::string::npos) << r.output;
  const std::string converged = Read("in/direct/converged.csv");
  const auto rows = Table(converged);
  ASSERT_EQ(rows.size(), 6u);
  // The changes from 0 V, where there is a 0 V job.
  for (const auto& row : rows) EXPECT_EQ(row.at("dQ_abs").empty(), row.at("potential") == "0");

  // The methods paragraph names the grids and the extrapolation.
  r = Sweep({"--describe", "direct"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("computed on grids of edge 12, 16 and 20 ("), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("for a target of 3112 dipoles (grid edge 20)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("by the quadratic in the spacing through the three grids"), std::string::npos) << r.output;

  // Resumed: every job kept, the same numbers.
  direct.push_back("--resume");
  r = Sweep(direct);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("6 of 6 jobs finished earlier: kept"), std::string::npos) << r.output;
  EXPECT_EQ(Read("in/direct/converged.csv"), converged);

  // Prepared only, the jobs run from the one list, then collected.
  std::vector<std::string> prepared = sweep;
  prepared.insert(prepared.end(), {"--out", "batch"});
  r = Sweep(prepared);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(Exists("in/batch/converged.csv"));
  EXPECT_EQ(Lines(Read("in/batch/jobs.txt")).size(), 6u);
  // The two coarser grids run, the finest not: collecting says so and offers the finished ones.
  ASSERT_EQ(RunProgram("/bin/bash", {"-c", "export DDSCAT=" DDSCAT_EXE "; head -4 batch/jobs.txt | while read -r line; "
                                       "do bash -c \"$line\"; done"}, dir_ / "in").status, 0);
  r = Sweep({"--collect", "batch"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Not every grid finished: converged.csv waits for them"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("or extrapolate from the grids that finished, qsweep --refit 'batch' --use-grids 12,16"),
            std::string::npos) << r.output;
  EXPECT_FALSE(Exists("in/batch/converged.csv"));
  ASSERT_EQ(RunProgram("/bin/bash", {"-c", "export DDSCAT=" DDSCAT_EXE "; while read -r line; do bash -c \"$line\"; done "
                                       "< batch/jobs.txt"}, dir_ / "in").status, 0);
  r = Sweep({"--collect", "batch"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Read("in/batch/converged.csv"), converged);
}

TEST_F(Grids, UnusableGridsAndParticlesAreRefusedAndNothingIsMade) {
  MakeSphere();
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--grids", "16"}, "--grids got '16': two or more whole grid edges"},
      {{"--grids", "16,12"}, "--grids got '16,12': two or more whole grid edges"},
      {{"--grids", "16,16"}, "--grids got '16,16': two or more"},
      {{"--grids", "12,16.5"}, "--grids got '12,16.5': two or more"},
      {{"--grids", "3,8"}, "--grids got '3,8': two or more"},
      {{"--grids", "12,x"}, "--grids got '12,x': two or more"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--potentials", "0", "--radii", "0.02", "--out", "conv"});
    const ProgramResult r = Sweep(args);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.output.find("qsweep: " + c.says), std::string::npos) << r.output;
    EXPECT_FALSE(Exists("in/conv"));
  }
  // A particle with no maker's command cannot be made at another edge.
  fs::remove(Path("in/origin.txt"));
  ProgramResult r = Sweep({"--grids", "12,16", "--potentials", "0", "--radii", "0.02", "--out", "conv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("this folder's particle cannot be made again"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("in/conv"));
  // An existing sweep: refused without --resume, and resumed only with its own grids.
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"in", "sphere", "16", "conductor"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  ASSERT_EQ(Sweep({"--grids", "12,16", "--potentials", "0", "--radii", "0.02", "--out", "conv"}).status, 0);
  r = Sweep({"--grids", "12,16", "--potentials", "0", "--radii", "0.02", "--out", "conv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("'conv' exists: --resume"), std::string::npos) << r.output;
  r = Sweep({"--grids", "12,20", "--potentials", "0", "--radii", "0.02", "--out", "conv", "--resume"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("'conv' is no sweep over the grids 12,20"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("in/conv/grid-20"));
}

TEST_F(Grids, AFinerGridWithNoMoreDipolesIsRefusedAndNothingIsMade) {
  // The 2:1 spheroid holds 17 dipoles at edge 5 and 16 at edge 6.
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"in", "mgospheroid", "8", "uniform"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  ProgramResult r = Sweep({"--grids", "5,6", "--potentials", "0", "--radii", "0.02", "--carriers", "layer", "--out", "conv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("qsweep: the particle at edge 6 has 16 dipoles, no more than the 17 at edge 5"),
            std::string::npos) << r.output;
  EXPECT_FALSE(Exists("in/conv"));
}

TEST_F(Grids, AStaircaseThatChangesTheShapesProportionsFromGridToGridIsWarnedOf) {
  // The 2:1 spheroid's staircase: axis ratio 2.022 at edge 24, 1.983 at 32; 2.002 at 28, 2.003 at 34.
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"in", "mgospheroid", "8", "uniform"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  const char* kWarning = "warning: the staircase changes the particle's proportions from grid to grid";
  ProgramResult r = Sweep({"--grids", "24,32", "--potentials", "0", "--radii", "0.02", "--out", "apart"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("(axes of its second-moment ellipsoid): 24: 2.022:1.000:1, 32: 1.983:1.000:1\n"),
            std::string::npos) << r.output;
  EXPECT_NE(r.output.find(kWarning), std::string::npos) << r.output;
  r = Sweep({"--grids", "28,34", "--potentials", "0", "--radii", "0.02", "--out", "alike"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("28: 2.002:1.000:1, 34: 2.003:1.000:1"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(kWarning), std::string::npos) << r.output;
}

TEST_F(Grids, AParticleTheMachineCannotHoldIsRefusedBeforeAnythingIsMade) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets (ulimit -v)";
#endif
  // A conductor's charge at edge 1290 within 4 GB of address space: refused before anything is made.
  ProgramResult r;
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"big", "sphere", "8", "conductor"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "big").status, 0);
  r = RunProgram("/bin/sh", {"-c", "ulimit -v 4000000 && exec " QSWEEP " --grids 8,1290 --potentials 0 --radii 0.02 "
                                   "--out conv"}, dir_ / "big");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("qsweep: making the particle at edge 1290 needs at least "), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("big/conv"));
}

TEST_F(Grids, AResumeTakesOnlyItsOwnInputsOneRunAtATimeAndClearsWhatStoppedRunsLeft) {
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"in", "sphere", "12", "conductor"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  const std::vector<std::string> grids = {"--grids", "8,12", "--potentials", "0,1", "--radii", "0.02", "--out", "conv"};
  ASSERT_EQ(Sweep(grids).status, 0);
  // Prepared, not run: nothing was computed or extrapolated, and the description says so.
  ProgramResult d = Sweep({"--describe", "conv"});
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.output.find("qsweep: 'conv': not every grid has finished, so nothing was extrapolated yet"),
            std::string::npos) << d.output;
  std::vector<std::string> resume = grids;
  resume.push_back("--resume");
  // What a stopped run left under temporary names goes; the grids stay.
  fs::create_directories(Path("in/conv/particle-8.part-99999"));
  fs::create_directories(Path("in/conv/.grid-12.part-99999-abcdef"));
  ProgramResult r = Sweep(resume);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(Exists("in/conv/particle-8.part-99999"));
  EXPECT_FALSE(Exists("in/conv/.grid-12.part-99999-abcdef"));
  EXPECT_TRUE(Exists("in/conv/particle-8/shape.3d"));
  // Another run holding the folder: the second says so, and touches nothing.
  {
    const int fd = open(Path("in/conv/.qsweep.lock").c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    r = Sweep(resume);
    close(fd);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("qsweep: another qsweep run holds 'conv'"), std::string::npos) << r.output;
  }
  // Inputs changed since the grids were made: the carriers' place, a base table.
  const std::string par = Read("in/qmatgen.par");
  Write("in/qmatgen.par", Lines(par)[0] + " sheet\n");
  r = Sweep(resume);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("'conv' was made with other inputs (qmatgen.par differ)"), std::string::npos) << r.output;
  Write("in/qmatgen.par", par);
  const std::string table = Read("in/diel/silica");
  Write("in/diel/silica", table + "\n");
  r = Sweep(resume);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("'conv' was made with other inputs (diel/silica differ)"), std::string::npos) << r.output;
  Write("in/diel/silica", table);
  EXPECT_EQ(Sweep(resume).status, 0);
}

TEST_F(Grids, TheFolderMustHoldTheParticleItsOriginMakesAndAnyPathServes) {
  // A folder whose path holds a blank is made again all the same.
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"in b", "sphere", "12", "conductor"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in b").status, 0);
  ProgramResult r = RunProgram(QSWEEP, {"--grids", "8,12", "--potentials", "0", "--radii", "0.02", "--out", "conv"},
                               dir_ / "in b");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Exists("in b/conv/particle-8/shape.3d"));
  // Another charge copied into the folder: at its own edge (12) the particle made anew differs.
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"other", "sphere", "12", "uniform"}, dir_).status, 0);
  fs::copy_file(Path("other/shape.3c"), Path("in b/shape.3c"), fs::copy_options::overwrite_existing);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in b").status, 0);
  r = RunProgram(QSWEEP, {"--grids", "8,12", "--potentials", "0", "--radii", "0.02", "--out", "again"}, dir_ / "in b");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("qsweep: the particle made anew at this folder's own edge 12 differs from the folder's "
                          "'shape.3c'"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("in b/again"));
}

TEST_F(Grids, DdscatsEllipsoidThroughQimportIsMadeAnewAtEachEdge) {
  if (!HaveDdscat() || access(CALLTARGET_EXE, X_OK) != 0)
    GTEST_SKIP() << "no DDSCAT and calltarget built from the shared source at " DDSCAT_EXE;
  // calltarget's ELLIPSOID 16 8 8 brought in with its conductor's charge; at edge 16 the sweep
  // makes the very same particle again, at edge 12 the same shape scaled.
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "printf 'ELLIPSOID\\n16 8 8\\n0 0 0\\n' | " CALLTARGET_EXE " > calltarget.log 2>&1"},
                       dir_).status, 0);
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"ex", "sphere", "12", "conductor"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QIMPORT, {"target.out", "in", "--par", "ex/ddscat.par"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  ProgramResult r = Sweep({"--grids", "12,16", "--potentials", "0,1", "--radii", "0.01", "--wavelengths", "0.5 0.6 2 LIN",
                           "--ddscat", DDSCAT_EXE, "--out", "conv"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Read("in/conv/particle-16/shape.3c"), Read("in/shape.3c"));
  EXPECT_EQ(Lines(Read("in/conv/particle-16/shape.dat")).size(), Lines(Read("in/shape.dat")).size());
  EXPECT_LT(Lines(Read("in/conv/particle-12/shape.dat")).size(), Lines(Read("in/shape.dat")).size());
  EXPECT_EQ(Table(Read("in/conv/converged.csv")).size(), 4u);
  EXPECT_NE(Read("in/conv/sweep.json").find("calltarget ELLIPSOID with diameters in the ratio 16:8:8"), std::string::npos);
  // Two grids: the line through both is what was used, and what the description names.
  r = Sweep({"--describe", "conv"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("by the straight line through both grids' values"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("quadratic"), std::string::npos) << r.output;
  // The shape's dimensions: the staircase's second-moment ellipsoid, near the 2:1:1 of the same
  // volume (semi-axes in effective radii, their product 1), and each grid's axis ratio.
  double a = 0, b = 0, c = 0, ratio12 = 0, ratio16 = 0;
  const size_t axes = r.output.find("second moments has semi-axes ");
  ASSERT_NE(axes, std::string::npos) << r.output;
  ASSERT_EQ(std::sscanf(r.output.c_str() + axes, "second moments has semi-axes %lf, %lf and %lf times", &a, &b, &c), 3);
  EXPECT_NEAR(a * b * c, 1.0, 0.05);
  EXPECT_NEAR(a / b, 2.0, 0.2);
  EXPECT_NEAR(b / c, 1.0, 0.01);
  const size_t ratios = r.output.find("second-moment ellipsoids were ");
  ASSERT_NE(ratios, std::string::npos) << r.output;
  ASSERT_EQ(std::sscanf(r.output.c_str() + ratios, "second-moment ellipsoids were %lf and %lf", &ratio12, &ratio16), 2);
  EXPECT_NEAR(ratio12, 2.0, 0.2);
  EXPECT_NEAR(ratio16, a / c, 0.002);  // the description's particle is the finest grid's
  // An ellipsoid whose charge came from a file: that file's positions belong to its own grid.
  std::string origin = Read("in/origin.txt");
  std::string from_file = origin;
  from_file.replace(from_file.find("--charge conductor"), 18, "--charge file:q.csv");
  Write("in/origin.txt", from_file);
  r = Sweep({"--grids", "12,16", "--potentials", "0", "--radii", "0.01", "--ddscat", DDSCAT_EXE, "--out", "file"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("its charge was read from a file (--charge file:q.csv)"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("in/file"));
  // Another of calltarget's shapes is not made again.
  origin.replace(origin.find("TARELL"), 6, "TARREC");
  Write("in/origin.txt", origin);
  r = Sweep({"--grids", "12,16", "--potentials", "0", "--radii", "0.01", "--out", "other"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("another calltarget shape"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("in/other"));
}

namespace {

// The extent in dipoles of a DDSCAT shape.dat along each axis (from its rows after the heading).
std::array<int, 3> Extent(const std::string& shape_dat) {
  std::array<int, 3> low = {1 << 30, 1 << 30, 1 << 30}, high = {-(1 << 30), -(1 << 30), -(1 << 30)};
  bool rows = false;
  for (const std::string& line : Lines(shape_dat)) {
    if (line.find("JA") != std::string::npos && line.find("IX") != std::string::npos) {
      rows = true;
      continue;
    }
    int ja = 0, at[3] = {0, 0, 0};
    if (!rows || std::sscanf(line.c_str(), "%d %d %d %d", &ja, &at[0], &at[1], &at[2]) != 4) continue;
    for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], at[a]), high[a] = std::max(high[a], at[a]);
  }
  return {high[0] - low[0] + 1, high[1] - low[1] + 1, high[2] - low[2] + 1};
}

}  // namespace

TEST_F(Grids, AnEllipsoidsEdgeFollowsItsLongestAxisWhicheverItIs) {
  if (!HaveDdscat() || access(CALLTARGET_EXE, X_OK) != 0)
    GTEST_SKIP() << "no DDSCAT and calltarget built from the shared source at " DDSCAT_EXE;
  const struct {
    const char* diameters;
    int axis;  // the longest
  } cases[] = {{"16 8 8", 0}, {"8 16 8", 1}, {"8 8 16", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.diameters);
    fs::remove_all(Path("in"));
    ASSERT_EQ(RunProgram("/bin/sh", {"-c", std::string("printf 'ELLIPSOID\\n") + c.diameters + "\\n0 0 0\\n' | "
                                     CALLTARGET_EXE " > calltarget.log 2>&1"}, dir_).status, 0);
    if (!Exists("ex")) {
      ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"ex", "sphere", "12", "conductor"}, dir_).status, 0);
    }
    ASSERT_EQ(RunProgram(QIMPORT, {"target.out", "in", "--par", "ex/ddscat.par"}, dir_).status, 0);
    ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
    const ProgramResult r = Sweep({"--grids", "12,16", "--potentials", "0", "--radii", "0.01", "--wavelengths",
                                   "0.5 0.5 1 LIN", "--ddscat", DDSCAT_EXE, "--out", "conv"});
    ASSERT_EQ(r.status, 0) << r.output;
    for (int edge : {12, 16}) {
      const std::array<int, 3> extent = Extent(Read("in/conv/particle-" + std::to_string(edge) + "/shape.dat"));
      EXPECT_EQ(extent[static_cast<size_t>(c.axis)], edge) << "edge " << edge;
      for (int a = 0; a < 3; ++a) {
        if (a != c.axis) {
          EXPECT_LE(extent[static_cast<size_t>(a)], edge / 2 + 1) << "edge " << edge << ", axis " << a;
        }
      }
    }
  }
}


TEST_F(Grids, ARefitRedoesTheAnalysisOnTheGridsNamedWithoutDdscat) {
  // Three grids' spectra of a band at 16.5 + 0.3 d um (d 4.8, 3.2 and 2.4 nm), the coarsest's
  // moved beyond the finest's (a non-monotone grid): all three flag the position; the two finest refit alone do not, and the sweep's own
  // files stay as they were.
  fs::create_directories(dir_ / "g");
  Write("g/sweep.json", "{\"grids\": [8, 12, 16]}\n");
  const long dipoles[] = {300, 1000, 2400};
  for (int g = 0; g < 3; ++g) {
    const double d = 0.02 * 1000 * std::cbrt(4 * M_PI / (3 * dipoles[g]));
    const double centre = g == 0 ? 17.05 : 16.5 + 0.3 * d;
    std::string csv = "potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles\n";
    for (int i = 0; i <= 100; ++i) {
      const double w = 15 + 0.03 * i, q = 0.2 * 0.09 / ((w - centre) * (w - centre) + 0.09);
      csv += "0,0.02," + FormatGeneral(w) + "," + FormatGeneral(q) + ",0,0,0,0," + std::to_string(dipoles[g]) + "\n";
    }
    fs::create_directories(dir_ / ("g/grid-" + std::to_string(8 + 4 * g)));
    Write("g/grid-" + std::to_string(8 + 4 * g) + "/spectra.csv", csv);
  }
  const ProgramResult all = Run(QSWEEP, {"--refit", "g"});
  ASSERT_EQ(all.status, 0) << all.output;
  EXPECT_NE(all.error.find("Warning: band 1 at 0 V, 0.02 um, peak_um: not_monotone"), std::string::npos) << all.error;
  const ProgramResult two = Run(QSWEEP, {"--refit", "g", "--use-grids", "12,16"});
  ASSERT_EQ(two.status, 0) << two.output;
  EXPECT_EQ(two.output.find("earlier refit"), std::string::npos) << two.output;
  const ProgramResult again = Run(QSWEEP, {"--refit", "g", "--use-grids", "12,16"});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find("held an earlier refit of the same grids: its files are replaced"), std::string::npos)
      << again.output;
  EXPECT_EQ(two.error.find("peak_um"), std::string::npos) << two.error;
  int positions = 0;
  for (const auto& row : Table(Read("g/refit-12-16/bands.csv"))) {
    if (row.at("quantity") != "peak_um") continue;
    EXPECT_NEAR(std::stod(row.at("value")), 16.5, 0.01);
    ++positions;
  }
  EXPECT_EQ(positions, 1);
  EXPECT_TRUE(Exists("g/refit-8-12-16/converged.csv"));
  // The picture's points: each grid's position at its spacing and the extrapolation at 0.
  int at_zero = 0;
  for (const auto& row : Table(Read("g/refit-12-16/bands-convergence.csv")))
    at_zero += row.at("quantity") == "peak_um" && row.at("spacing_nm") == "0";
  EXPECT_EQ(at_zero, 1);
  EXPECT_NE(Read("g/refit-12-16/bands.gp").find("'bands-convergence.csv'"), std::string::npos);
  EXPECT_FALSE(Exists("g/bands.csv"));
  const ProgramResult stranger = Run(QSWEEP, {"--refit", "g", "--use-grids", "12,20"});
  EXPECT_EQ(stranger.status, 1);
  EXPECT_NE(stranger.output.find("20 is not one of the grids"), std::string::npos) << stranger.output;
}

TEST_F(Grids, ALinearSweepOverGridsBorrowsEachGridsNeutralSolvesFromTheSameGridsSweep) {
  if (!HaveDdscat()) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
  MakeSphere();
  const std::vector<std::string> sweep = {"--linear", "--potentials", "0,10", "--radii", "0.05", "--wavelengths",
                                          "0.3 0.8 3 LIN", "--ddscat", DDSCAT_EXE, "--grids", "8,12"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = sweep;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  for (const auto& args : {with({"--carriers", "layer", "--out", "layer"}), with({"--carriers", "volume", "--out", "volume"}),
                           with({"--carriers", "volume", "--neutral", "layer", "--out", "lent"})}) {
    const ProgramResult r = Sweep(args);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
  }
  // Each grid's particle is made anew alike: the extrapolation is the volume sweep's own, and no
  // grid of the borrowing sweep ran DDSCAT.
  const std::string converged = Read("in/volume/converged.csv");
  ASSERT_EQ(std::count(converged.begin(), converged.end(), '\n'), 7) << converged;  // 2 potentials x 3 wavelengths
  EXPECT_EQ(Read("in/lent/converged.csv"), converged);
  EXPECT_FALSE(Exists("in/lent/grid-8/job-1/ddscat.usage") || Exists("in/lent/grid-12/job-2/ddscat.usage"));
  // A sweep over other grids, or one grid's sweep given the grids' folder, is refused.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {{{"--linear", "--carriers", "volume", "--potentials", "0,10", "--radii", "0.05", "--wavelengths",
                   "0.3 0.8 3 LIN", "--grids", "8,16", "--neutral", "layer", "--out", "x"},
                  "with --grids it names an earlier sweep over the same grids"},
                 {{"--linear", "--carriers", "volume", "--potentials", "0,10", "--radii", "0.05", "--wavelengths",
                   "0.3 0.8 3 LIN", "--neutral", "layer", "--out", "x"},
                  "name one grid's folder there (grid-E)"}};
  for (const auto& c : refused) {
    const ProgramResult r = Sweep(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(Exists("in/x"));
  }
}
