// The second engine against the first: ADDA and DDSCAT at matching settings on the same dipoles,
// and both against Mie theory. Skips itself where either engine is not built.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "numtext/numtext.h"
#include "tests/harness.h"
#include "tests/qsweep_fixture.h"
#include "theory/material.h"
#include "theory/mie.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kRadius = 0.05;  // um

// A number with every digit of its double.
std::string Digits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

class Adda : public InFolder {
 protected:
  // Why a test of ADDA (against the DDSCAT at ddscat, when given) cannot run here; empty when the
  // engines are built.
  static std::string Missing(const char* ddscat = nullptr) {
    if (access(ADDA_EXE, X_OK) != 0) return "no ADDA built from the shared source at " ADDA_EXE;
    if (ddscat && access(ddscat, X_OK) != 0) return std::string("no DDSCAT built at ") + ddscat;
    return "";
  }
  // makeexample's silica sphere (its edge, charge and seed as made) in s/, smoothed by qsmooth
  // (with qsmooth_par, when given, as its parameters).
  void MakeSphere(const std::vector<std::string>& made, const std::string& qsmooth_par = "") {
    std::vector<std::string> args = {"s", "sphere"};
    args.insert(args.end(), made.begin(), made.end());
    ASSERT_EQ(RunProgram(MAKEEXAMPLE, args, dir_).status, 0);
    if (!qsmooth_par.empty()) Write("s/qsmooth.par", qsmooth_par);
    ASSERT_EQ(RunProgram(QSMOOTH, {}, s_).status, 0);
  }
  // qsweep in s/ with the arguments a test's sweeps share and this one's own, finishing.
  void Sweep(const std::vector<std::string>& shared, const std::vector<std::string>& own) {
    std::vector<std::string> args = shared;
    args.insert(args.end(), own.begin(), own.end());
    const ProgramResult r = RunProgram(QSWEEP, args, s_);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
  }
  std::string s_;

  void SetUp() override {
    InFolder::SetUp();
    s_ = dir_.string() + "/s";
  }
};

// Q_ext of an ADDA result folder: the mean over its polarizations' CrossSec files (one, Y, for a
// particle symmetric enough; X and Y otherwise), 0 when there is none.
double AddaExtinction(const std::string& folder, const InFolder& test) {
  double sum = 0;
  int count = 0;
  for (const char* name : {"CrossSec-X", "CrossSec-Y"}) {
    if (!test.Exists(folder + "/" + name)) continue;
    for (const std::string& line : Lines(test.Read(folder + "/" + name))) {
      double q = 0;
      if (std::sscanf(line.c_str(), "Qext = %lf", &q) == 1 || std::sscanf(line.c_str(), "Qext\t= %lf", &q) == 1) {
        sum += q;
        ++count;
      }
    }
  }
  return count ? sum / count : 0;
}

}  // namespace

TEST_F(Adda, AndDdscatAgreeOnTheSameDipolesAtMatchingSettingsAndBothMeetMie) {
  if (const std::string why = Missing(DDSCAT_DOUBLE_EXE); !why.empty()) GTEST_SKIP() << why;
  const InFolder& test = *this;
  // The neutral silica sphere of edge 32 (12 568 dipoles), a_eff 0.05 um. DDSCAT: GKDLDR, TOL 1e-8,
  // the light along the target's x, both polarizations. ADDA on its shape file: the corrected
  // lattice dispersion relation (cldr, the same Gutkowicz-Krusin & Draine 2004 prescription), point
  // dipoles, residual 1e-10, the light along x, its polarizations averaged. Measured: they agree to
  // 1.4e-9 (held to 1e-6: ADDA's plain LDR is 2.8e-5 off at 0.3 um); both 0.4-0.7% above Mie
  // theory, the grid's own error.
  ASSERT_NO_FATAL_FAILURE(MakeSphere({"32", "conductor"}));
  const std::string& s = s_;
  ASSERT_NO_FATAL_FAILURE(Sweep({"--precise", "--carriers", "layer", "--potentials", "0", "--radii", "0.05",
                                 "--wavelengths", "0.3 0.8 3 LIN"},
                                {"--ddscat", DDSCAT_DOUBLE_EXE, "--out", "dd"}));
  IndexTable silica;
  ASSERT_EQ(ReadIndexTable(s + "/diel/silica", silica), "");
  std::map<double, double> ddscat;
  for (const std::string& line : Lines(test.Read("s/dd/spectra.csv"))) {
    double u = 0, a = 0, wave = 0, q = 0;
    if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf", &u, &a, &wave, &q) == 4) ddscat[wave] = q;
  }
  ASSERT_EQ(ddscat.size(), 3u);
  for (const auto& [wave, q_ddscat] : ddscat) {
    SCOPED_TRACE(testing::Message() << wave << " um");
    const std::complex<double> m = std::sqrt(TablePermittivity(silica, wave));
    const std::string out = "adda-" + FormatGeneral(wave);
    const ProgramResult r =
        RunProgram(ADDA_EXE, {"-shape", "read", "shape.dat", "-m", Digits(m.real()), Digits(m.imag()),
                              "-lambda", Digits(wave), "-eq_rad", "0.05", "-pol", "cldr", "-int", "poi",
                              "-eps", "10", "-prop", "1", "0", "0", "-dir", out},
                   s);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
    const double q_adda = AddaExtinction("s/" + out, test);
    ASSERT_GT(q_adda, 0);
    EXPECT_NEAR(q_adda / q_ddscat, 1, 1e-6) << "ADDA " << q_adda << ", DDSCAT " << q_ddscat;
    const double mie = HomogeneousSphere(2 * kPi * kRadius / wave, m).q_ext;
    EXPECT_NEAR(q_ddscat / mie, 1, 0.02) << "DDSCAT " << q_ddscat << ", Mie " << mie;
    EXPECT_NEAR(q_adda / mie, 1, 0.02) << "ADDA " << q_adda << ", Mie " << mie;
    std::printf("%s um: ADDA / DDSCAT - 1 = %.2g, DDSCAT / Mie = %.5f\n", FormatGeneral(wave).c_str(), q_adda / q_ddscat - 1,
                q_ddscat / mie);
  }
}

TEST_F(Adda, SweepsTheChargeAsDdscatDoesOnTheSameDipolesAndTables) {
  if (const std::string why = Missing(DDSCAT_DOUBLE_EXE); !why.empty()) GTEST_SKIP() << why;
  // The silica sphere of edge 24 with its conductor's charge in layer carriers, 0 and 10 V, the
  // precise tables: the change of each efficiency as the two engines give it (measured: dQ_abs
  // 9e-9 apart, dQ_ext the same in the digits the differences carry).
  ASSERT_NO_FATAL_FAILURE(MakeSphere({"24", "conductor"}));
  const std::string& s = s_;
  const std::vector<std::string> sweep = {"--precise", "--carriers", "layer", "--potentials", "0,10", "--radii", "0.05",
                                          "--wavelengths", "0.3 0.8 3 LIN"};
  ASSERT_NO_FATAL_FAILURE(Sweep(sweep, {"--engine", "adda", "--adda", ADDA_EXE, "--out", "adda"}));
  ASSERT_NO_FATAL_FAILURE(Sweep(sweep, {"--ddscat", DDSCAT_DOUBLE_EXE, "--out", "ddscat"}));
  EXPECT_NE(Read("s/adda/sweep.json").find("\"engine\": \"adda\""), std::string::npos);
  EXPECT_NE(RunProgram(QSWEEP, {"--describe", "adda"}, s).output.find("with ADDA v."), std::string::npos);
  // differences.csv: potential, radius, wavelength, dQ_ext, dQ_abs.
  auto changes = [&](const std::string& folder) {
    std::map<double, std::pair<double, double>> rows;
    for (const std::string& line : Lines(Read("s/" + folder + "/differences.csv"))) {
      double u = 0, a = 0, wave = 0, ext = 0, abs = 0;
      if (std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf", &u, &a, &wave, &ext, &abs) == 5) rows[wave] = {ext, abs};
    }
    return rows;
  };
  const auto by_adda = changes("adda"), by_ddscat = changes("ddscat");
  ASSERT_EQ(by_adda.size(), 3u);
  ASSERT_EQ(by_ddscat.size(), 3u);
  for (const auto& [wave, change] : by_ddscat) {
    ASSERT_EQ(by_adda.count(wave), 1u) << wave;
    EXPECT_NEAR(by_adda.at(wave).first / change.first, 1, 1e-4) << wave << " um: dQ_ext";
    EXPECT_NEAR(by_adda.at(wave).second / change.second, 1, 1e-6) << wave << " um: dQ_abs";
  }
  // A run is its job's own: a number that is not finite, or the 0 V job's results copied into the
  // 10 V job (the same wavelengths and radius), fail the job, naming the run.
  ASSERT_EQ(Read("s/adda/jobs.csv").find("2,job-2,10,"), Read("s/adda/jobs.csv").find("\n2,") + 1);
  const std::string crosssec = Exists("s/adda/job-2/results/w001/CrossSec-X") ? "s/adda/job-2/results/w001/CrossSec-X"
                                                                             : "s/adda/job-2/results/w001/CrossSec-Y";
  const std::string kept = Read(crosssec);
  std::string spoilt = kept;
  const size_t q = spoilt.find("Qext"), value = spoilt.find("= ", q) + 2;
  ASSERT_NE(q, std::string::npos);
  Write(crosssec, spoilt.replace(value, spoilt.find('\n', q) - value, "nan"));
  ProgramResult r = RunProgram(QSWEEP, {"--collect", "adda"}, s);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("results/w001' gives a Qext or Qabs that is not a finite number"), std::string::npos) << r.output;
  Write(crosssec, kept);
  ASSERT_EQ(RunProgram(QSWEEP, {"--collect", "adda"}, s).status, 0);
  fs::remove_all(Path("s/adda/job-2/results"));
  fs::copy(Path("s/adda/job-1/results"), Path("s/adda/job-2/results"), fs::copy_options::recursive);
  r = RunProgram(QSWEEP, {"--collect", "adda"}, s);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("results/w000' is not this job's run"), std::string::npos) << r.output;
}

TEST_F(Adda, RefusesWhatItCannotSolveBeforeMakingAnything) {
  // No engine runs: the plan refuses first.
  ASSERT_NO_FATAL_FAILURE(MakeSphere({"8", "conductor"}));
  const std::string& s = s_;
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--engine", "adda", "--carriers", "sheet"}, "ADDA takes no dielectric frame per dipole"},
      {{"--engine", "adda", "--carriers", "sheet", "--linear", "--check", "2"}, "ADDA takes no dielectric frame per dipole"},
      {{"--engine", "adda", "--carriers", "layer", "--linear", "--polarizability", "FLTRCD"},
       "--engine adda --linear needs the GKDLDR prescription"},
      {{"--engine", "adda", "--carriers", "layer", "--ddscat", "/bin/true"}, "give its executable with --adda"},
      {{"--carriers", "layer", "--polarizability", "IGT_SO"}, "give it with --engine adda"},
      {{"--engine", "nastran"}, "ddscat or adda is expected"},
      {{"--carriers", "layer", "--mpi", "2"}, "give it with --engine adda"},
      {{"--engine", "adda", "--carriers", "layer", "--mpi", "2", "--adda", "/bin/true"}, "needs ADDA's MPI build"},
      {{"--engine", "adda", "--carriers", "layer", "--mpi", "0"}, "a whole number from 1 to 4096 is expected"},
      {{"--engine", "adda", "--carriers", "layer", "--mpi", "99999999"}, "a whole number from 1 to 4096 is expected"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", "refused"});
    const ProgramResult r = RunProgram(QSWEEP, args, s);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE((r.output + r.error).find(c.says), std::string::npos) << r.output << r.error;
    EXPECT_FALSE(Exists("s/refused")) << c.says;
  }
  // Nothing charged, a sheet is the base material along every axis: a neutral cross-check is prepared.
  const ProgramResult neutral = RunProgram(QSWEEP, {"--engine", "adda", "--carriers", "sheet", "--potentials", "0",
                                                    "--out", "neutral"}, s);
  EXPECT_EQ(neutral.status, 0) << neutral.output;
  EXPECT_TRUE(Exists("s/neutral/jobs.txt"));
  // A sheet's block of materials begins with the uncharged one: 60 levels make 61, beyond ADDA's 60.
  Write("s/qsmooth.par", "1 surface\n0 volume\n0 mode\n60 levels\n1 keep\n");
  ASSERT_EQ(RunProgram(QSMOOTH, {}, s).status, 0);
  const ProgramResult r = RunProgram(QSWEEP, {"--engine", "adda", "--carriers", "sheet", "--linear", "--out", "refused"}, s);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("the jobs would have 61 materials, ADDA takes at most 60"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("s/refused"));
}

TEST_F(Adda, AFailedRunSaysWhyInItsOwnWords) {
  // An ADDA whose loader misses a library: the job names ADDA and the console's own line.
  ASSERT_NO_FATAL_FAILURE(MakeSphere({"8", "conductor"}));
  Write("broken-adda", "#!/bin/sh\necho 'adda: error while loading shared libraries: libfftw3.so.3: cannot open "
                       "shared object file' >&2\nexit 127\n");
  fs::permissions(Path("broken-adda"), fs::perms::owner_all);
  const ProgramResult r = RunProgram(QSWEEP, {"--engine", "adda", "--adda", Path("broken-adda"), "--carriers", "layer",
                                              "--potentials", "0", "--radii", "0.05", "--wavelengths", "0.5 0.6 2 LIN",
                                              "--out", "broken"}, s_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Running ADDA ("), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("ADDA could not be started (status 127); "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("holds no finished ADDA run: adda: error while loading shared libraries: libfftw3.so.3"),
            std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("DDSCAT"), std::string::npos) << r.output;
}

namespace {

// ADDA's MPI build beside the serial one, when scripts/adda-build found an MPI.
std::string AddaMpi() { return (fs::path(ADDA_EXE).parent_path() / "adda_mpi").string(); }

// Open MPI's mpirun refuses to start as root unless told that it is meant (the tests run as root
// on their CI machine).
void LetMpiRunAsRoot() {
  setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
  setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
}

}  // namespace

TEST_F(Adda, SplitOverMpiProcessesLocallyAndOnSlurmGivesTheSerialSpectra) {
  if (const std::string why = Missing(); !why.empty()) GTEST_SKIP() << why;
  if (access(AddaMpi().c_str(), X_OK) != 0) GTEST_SKIP() << "no MPI build of ADDA at " << AddaMpi() << " (no mpicc)";
  if (access("/usr/bin/mpirun", X_OK) != 0) GTEST_SKIP() << "no mpirun (bash scripts/deps --tests installs Open MPI)";
  // The runs' launching is the script's; the sanitizers see qsweep's part of it in the other tests.
  if (SanitizedBuild()) GTEST_SKIP() << "runs in the Release build";
  LetMpiRunAsRoot();
  // The silica sphere of edge 16, layer carriers, 0 and 10 V: serially, on 2 MPI processes with
  // mpirun, and as a Slurm array whose tasks start ADDA with srun. Measured: the same digits in
  // every file's Q_ext and Q_abs (the solver's tolerance allows 1e-8).
  ASSERT_NO_FATAL_FAILURE(MakeSphere({"16", "conductor"}));
  const std::string& s = s_;
  const std::vector<std::string> sweep = {"--precise", "--carriers", "layer", "--potentials", "0,10", "--radii", "0.05",
                                          "--wavelengths", "0.3 0.8 3 LIN", "--engine", "adda"};
  ASSERT_NO_FATAL_FAILURE(Sweep(sweep, {"--adda", ADDA_EXE, "--out", "serial"}));
  ASSERT_NO_FATAL_FAILURE(Sweep(sweep, {"--adda", ADDA_EXE, "--mpi", "2", "--out", "mpi"}));
  // Each cell of two spectra.csv files within 1e-8 of each other, relative.
  auto same = [&](const std::string& a, const std::string& b) {
    const auto x = Table(Read(a)), y = Table(Read(b));
    ASSERT_EQ(x.size(), 6u);
    ASSERT_EQ(y.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i)
      for (const char* column : {"Q_ext", "Q_abs"}) {
        const double u = std::strtod(x[i].at(column).c_str(), nullptr), v = std::strtod(y[i].at(column).c_str(), nullptr);
        EXPECT_NEAR(v, u, 1e-8 * std::fabs(u)) << b << " row " << i << " " << column;
      }
  };
  same("s/serial/spectra.csv", "s/mpi/spectra.csv");
  for (const char* job : {"s/mpi/job-1/results/w000/log", "s/mpi/job-2/results/w002/log"})
    EXPECT_NE(Read(job).find("The program was run on: 2 processors"), std::string::npos) << job;
  // Started by mpirun as N copies that do not join (a plain mpirun that is not the build's MPI),
  // the runs are refused rather than collected.
  const std::string fake = Path("fake-mpi/mpirun");
  fs::create_directories(Path("fake-mpi"));
  Write("fake-mpi/mpirun", "#!/bin/sh\nshift 2\nexec \"$@\"\n");
  chmod(fake.c_str(), 0755);
  const ProgramResult lone = RunProgram(
      "/bin/bash", {"-c", "PATH=" + Path("fake-mpi") + ":$PATH; cd mpi/job-1 && bash adda.sh " + AddaMpi() + " 2> adda.console"},
      s);
  EXPECT_NE(lone.status, 0);
  const ProgramResult refused = RunProgram(QSWEEP, {"--collect", "mpi"}, s);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("job-1 (line 1 of jobs.txt) did not finish: '" + s +
                                "/mpi/job-1/results/w001' holds no finished ADDA run: adda.sh: results/w000 did not "
                                "run on 2 MPI processes"),
            std::string::npos) << refused.output;

  SlurmCluster cluster;
  if (cluster.conf().empty()) {
    if (cluster.why().rfind("not root", 0) == 0 || cluster.why().rfind("no ", 0) == 0)
      GTEST_SKIP() << "Slurm: " << cluster.why();
    FAIL() << cluster.why();
  }
  ASSERT_NO_FATAL_FAILURE(Sweep(sweep, {"--mpi", "2", "--out", "slurm"}));
  const std::string sbatch = Read("s/slurm/sweep.sbatch");
  EXPECT_NE(sbatch.find("#SBATCH --ntasks=2\n"), std::string::npos) << sbatch;
  const std::string env = "export SLURM_CONF=" + cluster.conf() + " ADDA=" + AddaMpi() + " && ";
  const ProgramResult submitted =
      RunProgram("/bin/bash", {"-c", env + "id=$(sbatch --parsable --export=ALL slurm/sweep.sbatch) && "
                                     "for i in $(seq 240); do out=$(squeue -h -j $id) || exit 2; "
                                     "[ -z \"$out\" ] && exit 0; sleep 0.5; done; exit 1"},
                 s);
  ASSERT_EQ(submitted.status, 0) << submitted.output << submitted.error;
  const ProgramResult collected = RunProgram(QSWEEP, {"--collect", "slurm"}, s);
  ASSERT_EQ(collected.status, 0) << collected.output << collected.error << Read("s/slurm/job-1/adda.console");
  same("s/serial/spectra.csv", "s/slurm/spectra.csv");
  EXPECT_NE(Read("s/slurm/job-1/results/w001/log").find("The program was run on: 2 processors"), std::string::npos);
}

TEST_F(Adda, ItsLinearModeGivesDdscatsLinearChangesAndItsOwnFullSolves) {
  if (const std::string why = Missing(DDSCAT_EXE); !why.empty()) GTEST_SKIP() << why;
  // A silica sphere of edge 16 with a patchy charge (4 levels) that has no mirror symmetry, 0, 1
  // and 10 V: ADDA's linear mode (its dipoles' polarizations for the light along x and along -x)
  // against the plain DDSCAT's linear mode, and against ADDA's full solves (residual 1e-10).
  // Measured: the two engines' linear changes 1e-5 to 8e-5 apart (the plain DDSCAT's single
  // precision; 1e-8 with the precise build on a sphere of edge 16); ADDA's linear and full changes
  // within 4e-4 at 10 V except 1.6e-3 at 0.8 um in layer carriers (the second order, as DDSCAT's own
  // linear mode shows on this grid), and within 2.5e-3 at 1 V, where the full solves' difference
  // is limited by the nine digits of their tables.
  ASSERT_NO_FATAL_FAILURE(MakeSphere({"16", "patchy", "3"}, "-1 surface\n0 volume\n0 mode\n4 levels\n"));
  const std::string& s = s_;
  auto changes = [&](const std::string& out) {
    std::map<std::string, double> rows;
    for (const auto& row : Table(Read("s/" + out + "/differences.csv")))
      rows[row.at("potential") + " V, " + FormatGeneral(std::stod(row.at("wavelength_um"))) + " um"] =
          std::stod(row.at("dQ_ext"));
    return rows;
  };
  for (const char* carriers : {"layer", "volume", "sheet"}) {
    SCOPED_TRACE(carriers);
    // The sheet: no full solve with ADDA (no dielectric frame per dipole). DDSCAT's neutral dipoles
    // in their frames take the prescription's O((kd)^2) term along the frame's axes, not the
    // target's (its neutral sheet-format particle's Q_ext 0.26% from its isotropic one at 0.3 um):
    // its linear change lies up to 1.3e-3 from ADDA's (at 0.3 um; 5e-4 and 8e-4 at 0.55, 0.8 um).
    const bool sheet = std::string(carriers) == "sheet";
    const std::vector<std::string> sweep = {"--carriers", carriers, "--potentials", "0,1,10", "--radii", "0.05",
                                            "--wavelengths", "0.3 0.8 3 LIN"};
    const std::string tag = carriers;
    const struct {
      std::vector<std::string> args;
      std::string out;
    } runs[] = {{{"--engine", "adda", "--adda", ADDA_EXE, "--linear"}, "adda-linear-" + tag},
                {{"--ddscat", DDSCAT_EXE, "--linear"}, "ddscat-linear-" + tag},
                {{"--engine", "adda", "--adda", ADDA_EXE, "--precise", "--tolerance", "1e-10"}, "adda-full-" + tag}};
    for (const auto& run : runs) {
      if (sheet && run.out == "adda-full-" + tag) continue;
      std::vector<std::string> own = run.args;
      own.insert(own.end(), {"--out", run.out});
      ASSERT_NO_FATAL_FAILURE(Sweep(sweep, own));
    }
    const auto linear = changes("adda-linear-" + tag), ddscat = changes("ddscat-linear-" + tag);
    const auto full = sheet ? linear : changes("adda-full-" + tag);
    ASSERT_EQ(linear.size(), 6u);
    for (const auto& [key, change] : linear) {
      ASSERT_EQ(full.count(key) + ddscat.count(key), 2u) << key;
      EXPECT_NEAR(change / ddscat.at(key), 1, sheet ? 1.5e-3 : 3e-4) << key << ": ADDA " << change << ", DDSCAT " << ddscat.at(key);
      EXPECT_NEAR(change / full.at(key), 1, key.rfind("1 V", 0) == 0 ? 4e-3 : 2e-3)
          << key << ": linear " << change << ", full " << full.at(key);
      std::printf("%s, %s: ADDA linear / DDSCAT linear - 1 = %.2g, / ADDA full - 1 = %.2g\n", carriers, key.c_str(),
                  change / ddscat.at(key) - 1, change / full.at(key) - 1);
    }
    for (const auto& row : Table(Read("s/adda-linear-" + tag + "/spectra.csv")))
      EXPECT_EQ(row.at("method"), row.at("potential") == "0" ? "full" : "linear");
    EXPECT_NE(RunProgram(QSWEEP, {"--describe", "adda-linear-" + tag}, s).output.find("from ADDA's dipole polarizations"),
              std::string::npos);
  }
  // Dipoles that are not the job's are refused naming the file, and nothing is taken from them.
  const std::string kept = Read("s/adda-linear-layer/job-2/results/w001/DipPol-X");
  const struct {
    const char* name;
    std::string bytes, says;
  } cases[] = {
      {"cut short at a line's end", kept.substr(0, kept.rfind('\n', kept.size() / 2) + 1),
       "job-2/results/w001/DipPol-X' holds 783 dipoles, the job 1568"},
      {"cut short within a line", kept.substr(0, kept.size() / 2), "job-2/results/w001/DipPol-X' is cut short"},
      {"not ADDA's", "x y z\n1 2 3\n", "job-2/results/w001/DipPol-X' is not ADDA's dipole polarizations"},
      // The forward run's dipoles in the reversed run, whose log stays its own.
      {"the forward run's", Read("s/adda-linear-layer/job-1/results/w001/DipPol-X"),
       "job-2/results/w001/DipPol-X' is not its run's: its polarizations give C_ext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("s/adda-linear-layer/job-2/results/w001/DipPol-X", c.bytes);
    const ProgramResult r = RunProgram(QSWEEP, {"--collect", "adda-linear-layer"}, s);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    for (const auto& row : Table(Read("s/adda-linear-layer/spectra.csv"))) EXPECT_EQ(row.at("potential"), "0");
  }
}

TEST_F(Adda, SweepsOverGridsAsDdscatDoes) {
  if (const std::string why = Missing(DDSCAT_DOUBLE_EXE); !why.empty()) GTEST_SKIP() << why;
  // The silica sphere made anew at edges 8 and 12, 0 and 10 V in volume carriers: ADDA's grids and
  // their extrapolation to zero spacing against DDSCAT's at matching settings (measured: Q_ext
  // the same to 1e-9, its error estimate to 4e-6), each grid's runs recorded under ADDA's name.
  ASSERT_NO_FATAL_FAILURE(MakeSphere({"12", "conductor"}));
  const std::vector<std::string> sweep = {"--precise", "--carriers", "volume", "--potentials", "0,10", "--radii", "0.05",
                                          "--wavelengths", "0.3 0.8 3 LIN", "--grids", "8,12"};
  ASSERT_NO_FATAL_FAILURE(Sweep(sweep, {"--engine", "adda", "--adda", ADDA_EXE, "--out", "adda"}));
  ASSERT_NO_FATAL_FAILURE(Sweep(sweep, {"--ddscat", DDSCAT_DOUBLE_EXE, "--out", "ddscat"}));
  const auto by_adda = Table(Read("s/adda/converged.csv")), by_ddscat = Table(Read("s/ddscat/converged.csv"));
  ASSERT_EQ(by_adda.size(), 6u);
  ASSERT_EQ(by_ddscat.size(), by_adda.size());
  for (size_t i = 0; i < by_adda.size(); ++i)
    for (const auto& [column, value] : by_ddscat[i]) {
      if (column.rfind("Q_ext", 0) != 0 || value.empty()) continue;
      // An error estimate is a difference of nearly equal numbers: 4e-6 apart.
      const double within = column.find("error") != std::string::npos ? 1e-4 : 1e-6;
      EXPECT_NEAR(std::stod(by_adda[i].at(column)) / std::stod(value), 1, within) << "row " << i << " " << column;
    }
  const std::string record = Read("s/adda/sweep.json");
  EXPECT_NE(record.find("\"adda_runs\": 2"), std::string::npos) << record;
}
