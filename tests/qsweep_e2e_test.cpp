// End-to-end runs of qsweep on a small charged particle, with the real DDSCAT where its source
// is beside the project (the tests that need it skip themselves elsewhere): the spectra against
// DDSCAT run by hand and Mie theory, and the runs in parallel, on Slurm, stopped and resumed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "numtext/numtext.h"
#include "tests/harness.h"
#include "tests/qsweep_fixture.h"
#include "theory/mie.h"
#include "report/plot.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace fs = std::filesystem;

TEST_F(Qsweep, FourJobsAndTheNeutralCurveEqualsAPlainDdscatRun) {
  SKIP_WITHOUT_DDSCAT();
  MakeParticleFolder();
  // The original form, whose absorption shows the charge of this small particle in Q_ext.
  ProgramResult r = Run(QSWEEP, With(kSweep, {"--ddscat", DDSCAT_EXE, "--model", "original"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[4/4] job-"), std::string::npos) << r.output;
  const auto rows = Rows(Read("sweep/spectra.csv"));
  ASSERT_EQ(rows.size(), 16u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 9u);
    EXPECT_TRUE(std::isfinite(std::stod(row[3]))) << row[3];
    EXPECT_EQ(row[8], "672");
  }
  EXPECT_TRUE(Exists("sweep/spectra.gp"));
  // The record names the DDSCAT version that its qtables name.
  const std::string head = Read("sweep/job-1/qtable").substr(0, Read("sweep/job-1/qtable").find('\n'));
  const std::string version = nlohmann::json::parse(Read("sweep/sweep.json"))["provenance"]["ddscat_version"];
  EXPECT_FALSE(version.empty());
  EXPECT_NE(head.find("--- " + version), std::string::npos) << head << " / " << version;
  // The shape file is written once and linked into every job folder.
  struct stat shape {};
  ASSERT_EQ(stat(Path("sweep/job-3/shape.dat").c_str(), &shape), 0);
  EXPECT_GE(shape.st_nlink, 2u);

  // A plain DDSCAT run on the uncharged particle with its base tables, radius 0.006 um.
  std::string par = Read("ddscat.par");
  std::vector<std::string> lines = Lines(par);
  std::string plain;
  for (const std::string& line : lines) {
    if (line.find("= wavelengths") != std::string::npos)
      plain += "0.4 0.7 4 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n";
    else if (line.find("eff. radii") != std::string::npos || line.find("aeff") != std::string::npos)
      plain += "0.006 0.006 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)\n";
    else
      plain += line + "\n";
  }
  Write("ddscat.par", plain);
  ASSERT_EQ(Shell("\"$DDSCAT\" > plain.console 2>&1"), 0);
  const std::string qtable = Read("qtable");
  std::vector<double> neutral;
  for (const std::string& line : Lines(qtable)) {
    double aeff, wave, qext;
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &aeff, &wave, &qext) == 3 && aeff > 0 && wave > 0.3)
      neutral.push_back(qext);
  }
  ASSERT_EQ(neutral.size(), 4u) << qtable;
  for (int i = 0; i < 4; ++i) {
    const double swept = std::stod(rows[i][3]), charged = std::stod(rows[8 + i][3]);
    EXPECT_EQ(rows[i][0], "0");
    EXPECT_NEAR(swept, neutral[i], 2e-4 * neutral[i]) << "wavelength " << rows[i][2];
    EXPECT_GT(std::fabs(charged - swept), 0.01 * swept) << "the charge must show";
  }
  // differences.csv: the 1 V rows against the 0 V rows of the same radius and wavelength.
  const auto changes = Rows(Read("sweep/differences.csv"));
  ASSERT_EQ(changes.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    const auto& neutral_row = rows[i];
    const auto& charged_row = rows[8 + i];
    EXPECT_EQ(changes[i][0], "1");
    EXPECT_EQ(changes[i][1], neutral_row[1]);
    EXPECT_EQ(changes[i][2], neutral_row[2]);
    for (int column : {3, 4, 5})
      EXPECT_NEAR(std::stod(changes[i][column]), std::stod(charged_row[column]) - std::stod(neutral_row[column]),
                  1e-12 + 1e-9 * std::fabs(std::stod(charged_row[column])));
    // Nine significant digits written.
    EXPECT_NEAR(std::stod(changes[i][6]), std::stod(changes[i][3]) / std::stod(neutral_row[3]),
                1e-8 * std::fabs(std::stod(changes[i][6])));
  }
  // The plot draws the relative change (column 7) beside Q_ext (column 4).
  const std::string gp = Read("sweep/spectra.gp");
  EXPECT_NE(gp.find("'differences.csv' every ::1 using 3:(($1 == 1 && $2 == 6.0000E-03) ? $7 : 1/0)"),
            std::string::npos) << gp;
  EXPECT_NE(gp.find("'spectra.csv' every ::1 using 3:(($1 == 0 && $2 == 1.0000E-02) ? $4 : 1/0)"),
            std::string::npos) << gp;

  // A result belongs to its job: the 0 V qtable copied over the 1 V job of the same radius is no
  // 1 V spectrum, and an edited potential in jobs.csv would relabel one.
  fs::copy_file(Path("sweep/job-1/qtable"), Path("sweep/job-3/qtable"), fs::copy_options::overwrite_existing);
  r = Run(QSWEEP, {"--collect", "sweep"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("job-3 (line 3 of jobs.txt) did not finish: its qtable differs from DDSCAT's own "
                          "results in w000r000.avg"), std::string::npos) << r.output;
  EXPECT_EQ(Rows(Read("sweep/spectra.csv")).size(), 12u);
  // With its result files copied too, the qtable still names the 0 V job's own tables.
  for (const auto& entry : fs::directory_iterator(Path("sweep/job-1")))
    if (entry.path().extension() == ".avg")
      fs::copy_file(entry.path(), Path("sweep/job-3/" + entry.path().filename().string()),
                    fs::copy_options::overwrite_existing);
  r = Run(QSWEEP, {"--collect", "sweep"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("job-3 (line 3 of jobs.txt) did not finish: its qtable names the tables 'mat001-"),
            std::string::npos) << r.output;
  EXPECT_NE(r.output.find("its results are another job's"), std::string::npos) << r.output;
  const std::string jobs = Read("sweep/jobs.csv");
  std::string edited = jobs;
  edited.replace(edited.find("3,job-3,1,"), 10, "3,job-3,2,");
  Write("sweep/jobs.csv", edited);
  const std::string collected = Read("sweep/spectra.csv");
  r = Run(QSWEEP, {"--collect", "sweep"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("jobs.csv does not list the jobs that sweep.json records"), std::string::npos) << r.output;
  EXPECT_EQ(Read("sweep/spectra.csv"), collected);
}

TEST_F(Qsweep, ANeutralSilicaSphereGivesMiesExtinction) {
  SKIP_WITHOUT_DDSCAT();
  // The example's silica sphere (edge 36, 17784 dipoles) at a_eff 0.1 um, uncharged, against Mie
  // theory with the index of the very rows DDSCAT reads, 0.3 to 1.0 um. 1%: the discretisation
  // floor of this grid (|m| k d up to 0.22), well above DDSCAT's five printed digits.
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kSphere, 36, ChargePattern::kUniform, 1)));
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  ProgramResult r = Run(QSWEEP, {"--potentials", "0", "--radii", "0.1", "--wavelengths", "0.3 1.0 8 LIN",
                                 "--ddscat", DDSCAT_EXE});
  ASSERT_EQ(r.status, 0) << r.output;
  std::map<std::string, double> index;  // Re(n) by the wavelength's text
  for (const std::string& line : Lines(Read("diel/silica"))) {
    double w = 0, n = 0, k = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &w, &n, &k) == 3) index[FormatGeneral(w)] = n;
  }
  const auto rows = Rows(Read("sweep/spectra.csv"));
  ASSERT_EQ(rows.size(), 8u);
  for (const auto& row : rows) {
    const double wave = std::stod(row[2]), q_ext = std::stod(row[3]);
    ASSERT_TRUE(index.count(FormatGeneral(wave))) << row[2];
    const MieEfficiencies mie = HomogeneousSphere(2 * M_PI * 0.1 / wave, index[FormatGeneral(wave)]);
    EXPECT_NEAR(q_ext / mie.q_ext, 1, 0.01) << "at " << row[2] << " um: DDSCAT " << q_ext << ", Mie " << mie.q_ext;
  }
}

// A table's index by the wavelength's text.
std::map<std::string, std::complex<double>> Indices(const std::string& table) {
  std::map<std::string, std::complex<double>> index;
  for (const std::string& line : Lines(table)) {
    double w = 0, n = 0, k = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &w, &n, &k) == 3) index[FormatGeneral(w)] = {n, k};
  }
  return index;
}

TEST_F(Qsweep, APreciseSweepGivesTheChargedLayersAbsorptionOfTheCoatedSphere) {
  if (access(DDSCAT_DOUBLE_EXE, X_OK) != 0)
    GTEST_SKIP() << "no precise DDSCAT built from the shared source at " DDSCAT_DOUBLE_EXE;
  // The silica sphere of edge 36 with a conductor's charge on its surface voxels, copied into 2
  // levels: one charged layer (material 2) on an uncharged core. At 1 V the change of Q_abs that
  // DDSCAT finds against the 0 V job must be that of a coated sphere whose shell is the charged
  // table and whose core holds the uncharged voxels' volume: within 3.5%, in both forms and at
  // a_eff 0.05 and 0.1 um (measured: 0.05% to 2.2%, the discretisation of a one-voxel shell).
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kSphere, 36, ChargePattern::kUniform, 1)));
  Write("qsmooth.par", "-1 surface\n0 volume\n0 mode\n2 levels\n");
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  const auto core = Indices(Read("diel/silica"));
  for (const char* form : {"drude", "original"}) {
    SCOPED_TRACE(form);
    ProgramResult r = Run(QSWEEP, {"--precise", "--carriers", "layer", "--potentials", "0,1", "--radii", "0.05,0.1", "--wavelengths",
                                   "0.3 0.35 2 LIN", "--model", form, "--out", form, "--ddscat", DDSCAT_DOUBLE_EXE});
    ASSERT_EQ(r.status, 0) << r.output;
    // Every digit DDSCAT printed: ten significant ones.
    EXPECT_NE(Read(std::string(form) + "/spectra.csv").find(",1.000000000E-01,3.000000000E-01,"), std::string::npos);
    const auto changes = Rows(Read(std::string(form) + "/differences.csv"));
    ASSERT_EQ(changes.size(), 4u);
    for (const auto& change : changes) {
      const double a = std::stod(change[1]), wave = std::stod(change[2]), dq_abs = std::stod(change[4]);
      // Job 3 is 1 V at 0.05 um, job 4 1 V at 0.1 um; their level-2 table is the shell.
      const std::string job = std::string(form) + (a < 0.07 ? "/job-3" : "/job-4");
      const auto shell = Indices(Read(Table(job, 2)));
      std::vector<std::string> layer;
      std::stringstream row(Lines(Read(job + "/levels.csv")).at(2));
      for (std::string field; std::getline(row, field, ',');) layer.push_back(field);
      const double charged = std::stod(layer.at(7)), all = 17784;
      const double x = 2 * M_PI * a / wave, x_core = x * std::cbrt(1 - charged / all);
      const std::complex<double> n_core = core.at(FormatGeneral(wave)), n_shell = shell.at(FormatGeneral(wave));
      const double mie = CoatedSphere(x_core, x, n_core, n_shell).q_abs - CoatedSphere(x_core, x, n_core, n_core).q_abs;
      EXPECT_NEAR(dq_abs / mie, 1, 0.035) << "a_eff " << change[1] << ", " << change[2] << " um: DDSCAT " << dq_abs
                                          << ", coated sphere " << mie;
    }
  }
}

TEST_F(Qsweep, ParallelAndTheSlurmTaskBodyGiveTheDirectRunsCsv) {
  SKIP_WITHOUT_DDSCAT();
  MakeParticleFolder();
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--ddscat", DDSCAT_EXE, "--out", "direct"})).status, 0);
  const std::string direct = Read("direct/spectra.csv");

  // The default count of jobs at once is the cores this process may use, not the machine's.
  ProgramResult r = RunProgram("/usr/bin/taskset", With({"-c", "0", QSWEEP}, With(kSweep, {"--out", "batch"})), dir_);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("parallel -j 1 <"), std::string::npos) << r.output;
  EXPECT_EQ(Lines(Read("batch/jobs.txt")).size(), 4u);
  // Each task body of the Slurm script, with the array index Slurm would set.
  for (int task = 1; task <= 4; ++task)
    ASSERT_EQ(Shell("SLURM_ARRAY_TASK_ID=" + std::to_string(task) + " bash batch/sweep.sbatch"), 0);
  r = Run(QSWEEP, {"--collect", "batch"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Read("batch/spectra.csv"), direct);

  if (RunProgram("/bin/sh", {"-c", "command -v parallel"}, dir_).status != 0) {
    GTEST_SKIP() << "GNU parallel is not installed: its part of the test did not run";
  }
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--out", "par"})).status, 0);
  ASSERT_EQ(Shell("parallel -j 2 < par/jobs.txt"), 0);
  r = Run(QSWEEP, {"--collect", "par"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Read("par/spectra.csv"), direct);
}

TEST_F(Qsweep, ASlurmArrayRunsTheJobsAndCollectResubmitsTheFailedOnes) {
  SKIP_WITHOUT_DDSCAT();
  SlurmCluster cluster;
  if (cluster.conf().empty()) {
    if (cluster.why().rfind("not root", 0) == 0 || cluster.why().rfind("no ", 0) == 0)
      GTEST_SKIP() << cluster.why();
    FAIL() << cluster.why();
  }
  MakeParticleFolder();
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--ddscat", DDSCAT_EXE, "--out", "direct"})).status, 0);
  // A folder name with a blank and a %, which Slurm's directives would break or expand.
  const std::string out = "sweep 5%";
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--out", out})).status, 0);
  // Task 3 meets a DDSCAT that fails as stock DDSCAT does, with status 0.
  const std::string wrapper = FakeDdscat(
      "flaky-ddscat", "case \"$PWD\" in */job-3) echo ' >>>>> FATAL ERROR IN PROCEDURE: REAPAR'; "
                      "exit 0;; esac\nexec " DDSCAT_EXE "\n");
  const std::string env = "export SLURM_CONF=" + cluster.conf() + " && ";
  // What Slurm says of its node and jobs, for a failure's message.
  auto diagnosis = [&] {
    Shell(env + "{ sinfo -R; scontrol show node; tail -20 " +
          fs::path(cluster.conf()).parent_path().string() + "/log/slurmctld.log; } > slurm.diag 2>&1");
    return Read("slurm.diag");
  };
  auto submit = [&](const std::string& ddscat, const std::string& array) {
    const std::string id_file = Path("job.id");
    ASSERT_EQ(Shell(env + "DDSCAT=" + ddscat + " sbatch --parsable --export=ALL " + array +
                    " '" + out + "/sweep.sbatch' > " + id_file + " 2>&1"),
              0) << Read("job.id") << diagnosis();
    std::string id = Read("job.id");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    ASSERT_FALSE(id.empty());
    // Until every task of the array has ended.
    // squeue failing (no controller) is no end of the array.
    ASSERT_EQ(Shell(env + "for i in $(seq 120); do out=$(squeue -h -j " + id +
                    ") || exit 2; [ -z \"$out\" ] && exit 0; sleep 0.5; done; exit 1"),
              0) << "the array did not end within a minute\n" << diagnosis();
  };
  submit(wrapper, "");
  ProgramResult r = Run(QSWEEP, {"--collect", out});
  EXPECT_EQ(r.status, 1);
  if (r.output.find("never ran") != std::string::npos) ADD_FAILURE() << diagnosis();
  EXPECT_NE(r.output.find("job-3 (line 3 of jobs.txt) did not finish: DDSCAT: FATAL ERROR IN PROCEDURE: REAPAR"),
            std::string::npos) << r.output;
  EXPECT_NE(r.output.find("sbatch --array=3 '"), std::string::npos) << r.output;
  // Slurm's own output of each task is in its job folder.
  bool slurm_output = false;
  for (const auto& entry : fs::directory_iterator(Path(out + "/job-1")))
    slurm_output |= entry.path().filename().string().rfind("slurm-", 0) == 0;
  EXPECT_TRUE(slurm_output);
  EXPECT_EQ(Rows(Read(out + "/spectra.csv")).size(), 12u);
  // Resubmitted with the real DDSCAT, just that task: the CSV of the direct run.
  submit(DDSCAT_EXE, "--array=3");
  r = Run(QSWEEP, {"--collect", out});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Read(out + "/spectra.csv"), Read("direct/spectra.csv"));
}

TEST_F(Qsweep, AKilledSweepResumesAndAnExistingFolderIsRefused) {
  SKIP_WITHOUT_DDSCAT();
  MakeParticleFolder();
  ASSERT_EQ(Run(QSWEEP, kSweep).status, 0);  // prepared, not run
  // As a sweep killed half way leaves it: two jobs done, one cut short, one never started.
  ASSERT_EQ(Shell("sed -n 1,2p sweep/jobs.txt | bash"), 0);
  ASSERT_EQ(Shell("sed -n 3p sweep/jobs.txt | bash"), 0);
  const std::string full = Read("sweep/job-3/qtable");
  Write("sweep/job-3/qtable", full.substr(0, full.rfind('\n', full.size() - 2) + 1));
  Write("sweep/job-1/mark", "kept");
  const std::string first = Read("sweep/job-1/qtable");

  ProgramResult refused = Run(QSWEEP, With(kSweep, {"--ddscat", DDSCAT_EXE}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.output, "qsweep: 'sweep' exists: --resume finishes its jobs, --out chooses another folder\n");

  ProgramResult r = Run(QSWEEP, With(kSweep, {"--ddscat", DDSCAT_EXE, "--resume"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("2 of 4 jobs finished earlier: kept"), std::string::npos) << r.output;
  EXPECT_EQ(Read("sweep/job-1/qtable"), first);
  EXPECT_EQ(Read("sweep/job-1/mark"), "kept");
  EXPECT_EQ(Rows(Read("sweep/spectra.csv")).size(), 16u);
  // Resuming with other jobs would mix two sweeps.
  r = Run(QSWEEP, {"--potentials", "0,2", "--radii", "0.006,0.01", "--wavelengths",
                   "0.4 0.7 4 LIN", "--resume"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("was made with other inputs (potentials_V differ)"), std::string::npos) << r.output;
}
