// End-to-end runs of qsweep on a small charged particle, with the real DDSCAT where its source
// is beside the project (the tests that need it skip themselves elsewhere).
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
#include "tests/mie.h"
#include "report/plot.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kSweep = {"--potentials", "0,1", "--radii", "0.006,0.01",
                                         "--wavelengths", "0.4 0.7 4 LIN"};

class Qsweep : public InFolder {
 protected:
  // A core-mantle particle of edge 12 (2 base materials) after qsmooth (4 levels): 8 materials.
  void MakeParticleFolder() {
    ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kCoreMantle, 12,
                                                              ChargePattern::kPoles, 3)));
    ASSERT_EQ(Run(QSMOOTH).status, 0);
  }
  std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // A shell script standing in for DDSCAT.
  std::string FakeDdscat(const std::string& name, const std::string& body) {
    Write(name, "#!/bin/sh\n" + body);
    chmod(Path(name).c_str(), 0755);
    return Path(name);
  }
  // Runs a shell command line (bash -c) in dir with DDSCAT naming the executable.
  int Shell(const std::string& line) {
    const std::string script = "cd " + dir_.string() + " && export DDSCAT=" DDSCAT_EXE " && " + line;
    return RunProgram("/bin/bash", {"-c", script}, dir_).status;
  }
};

bool HaveDdscat() { return access(DDSCAT_EXE, X_OK) == 0; }

// A one-node Slurm cluster for the life of the object, stopped (by the pids it started) also
// when the test fails.
class SlurmCluster {
 public:
  SlurmCluster() {
    // A short path: munge's socket lives in it, and socket paths are short.
    char name[] = "/tmp/slurm.XXXXXX";
    scratch_ = mkdtemp(name) ? name : "/tmp/slurm.tests";
    fs::create_directories(scratch_);
    const ProgramResult r = RunProgram("/bin/bash", {SLURM_CLUSTER_SH, "start", scratch_.string()}, scratch_);
    std::string out = r.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    if (r.status == 0) conf_ = out;
    else why_ = r.status == 77 ? out : "the cluster did not start: " + out;
  }
  ~SlurmCluster() {
    RunProgram("/bin/bash", {SLURM_CLUSTER_SH, "stop", scratch_.string()}, scratch_);
    std::error_code error;
    fs::remove_all(scratch_, error);
  }
  SlurmCluster(const SlurmCluster&) = delete;
  SlurmCluster& operator=(const SlurmCluster&) = delete;
  const std::string& conf() const { return conf_; }   // empty when it did not start
  const std::string& why() const { return why_; }

 private:
  fs::path scratch_;
  std::string conf_, why_;
};

#define SKIP_WITHOUT_DDSCAT() \
  if (!HaveDdscat()) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE

// The rows of a CSV (without the header), split at commas.
std::vector<std::vector<std::string>> Rows(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> lines = Lines(csv);
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields;
    std::stringstream line(lines[i]);
    for (std::string f; std::getline(line, f, ',');) fields.push_back(f);
    rows.push_back(fields);
  }
  return rows;
}

}  // namespace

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
      const auto shell = Indices(Read(job + "/mat002.dat"));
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

  ProgramResult r = Run(QSWEEP, With(kSweep, {"--out", "batch"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("parallel -j"), std::string::npos);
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

TEST_F(Qsweep, SweepJsonRecordsEveryInputAndTheChargeAPaperQuotes) {
  // A sphere with a conducting sphere's charge, equal on its surface; 2 levels carry all of it:
  // each job's charge_e is then 4 pi eps0 a U / e, its share 1.
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kSphere, 14, ChargePattern::kUniform, 1)));
  Write("qsmooth.par", "-1 surface\n0 volume\n0 mode\n2 levels\n");
  Write("qmatgen.par", "-2 77 3 drude 0.4 120\n");
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  ProgramResult r = Run(QSWEEP, {"--radii", "0.006,0.01", "--wavelengths", "0.4 0.7 4 INV"});
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json record = nlohmann::json::parse(Read("sweep/sweep.json"));
  const nlohmann::json& shaping = record.at("shaping");
  EXPECT_EQ(record.at("suite"), "ddcharge");
  EXPECT_FALSE(record.at("version").get<std::string>().empty());
  EXPECT_EQ(shaping.at("model"), "drude");
  EXPECT_EQ(shaping.at("qmatgen_par"),
            nlohmann::json({{"potential_V", -2.0}, {"temperature_K", 77.0}, {"damping_coefficient", 3.0},
                            {"form", "drude"}, {"effective_mass", 0.4}, {"mobility_cm2_per_Vs", 120.0}}));
  EXPECT_EQ(shaping.at("qsmooth_par"),
            nlohmann::json({{"surface_smoothing", -1.0}, {"volume_smoothing", 0.0}, {"mode", 0}, {"levels", 2}}));
  EXPECT_EQ(shaping.at("potentials_V"), nlohmann::json({0.0, -2.0}));  // 0 and qmatgen.par's
  EXPECT_EQ(shaping.at("radii_um"), nlohmann::json({0.006, 0.01}));
  EXPECT_EQ(shaping.at("wavelengths_um"),
            nlohmann::json({{"first", 0.4}, {"last", 0.7}, {"count", 4}, {"spacing", "INV"}}));
  for (const char* file : {"shape.3d", "shape.3c", "shape.3m", "qmatgen.par", "qsmooth.par", "ddscat.par"})
    EXPECT_EQ(shaping.at("input_digests").at(file).get<std::string>().size(), 16u) << file;
  EXPECT_EQ(shaping.at("table_digests").size(), 1u);
  const long dipoles = record.at("particle").at("dipoles");
  const double per_voxel_radius = std::cbrt(3.0 * dipoles / (4 * M_PI));
  const double kElectronsPerMetreVolt = 4 * M_PI * 8.8541878128e-12 / 1.602176634e-19;
  ASSERT_EQ(record.at("jobs").size(), 4u);
  for (const auto& job : record.at("jobs")) {
    const double u = job.at("potential_V"), a = job.at("aeff_um");
    EXPECT_NEAR(job.at("dipole_spacing_um").get<double>(), a / per_voxel_radius, 1e-9 * a);
    EXPECT_NEAR(job.at("charge_e").get<double>(), kElectronsPerMetreVolt * a * 1e-6 * u, 1e-5 + 1e-5 * std::fabs(u)) << job;
    EXPECT_NEAR(job.at("represented_share").get<double>(), 1.0, 1e-6);
  }
  // The preparation's warnings, repeated by every job, reach standard error once each.
  const auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = r.error.find(text); at != std::string::npos; at = r.error.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Note: the particle potential is negative (-2 V)"), 1u) << r.error;
  EXPECT_EQ(count("Added permittivity: the Drude form\n"), 1u) << r.error;
}

TEST_F(Qsweep, AResumeOrCollectIsRefusedWhenAnythingThatShapesTheJobsDiffers) {
  MakeParticleFolder();
  const std::string marker = Path("ddscat-started");
  const std::string fake = FakeDdscat("fake-ddscat", "touch '" + marker + "'\n");
  ASSERT_EQ(Run(QSWEEP, kSweep).status, 0);  // prepared, not run
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Qsweep&)> change;
    std::string says;
  } cases[] = {
      {"other potentials", {"--potentials", "0,2", "--radii", "0.006,0.01", "--wavelengths", "0.4 0.7 4 LIN"},
       nullptr, "(potentials_V differ)"},
      {"other wavelength spacing", {"--potentials", "0,1", "--radii", "0.006,0.01", "--wavelengths", "0.4 0.7 4 INV"},
       nullptr, "(wavelengths_um differ)"},
      {"another model", With(kSweep, {"--model", "original"}), nullptr, "(model differ)"},
      {"qmatgen.par edited", kSweep, [](Qsweep& t) { t.Write("qmatgen.par", "1.0 310 1.0 drude\n"); },
       "(qmatgen.par, qmatgen_par differ)"},
      {"a base table edited", kSweep,
       [](Qsweep& t) { t.Write("diel/silica", t.Read("diel/silica") + "\n"); }, "(diel/silica differ)"},
      {"only the precision", With(kSweep, {"--precise"}),
       [](Qsweep& t) { t.Write("ddscat.kind", "precise\n"); },  // beside the fake: a precise build
       "(precise differ)"},
      {"only charge.dat", kSweep, [](Qsweep& t) { t.Write("charge.dat", "0.5\t... maximum\n"); },
       "(charge.dat differ)"},
      {"qsmooth run again with 8 levels", kSweep,
       [](Qsweep& t) {
         t.Write("qsmooth.par", "1\n0\n0\n8\n");
         ASSERT_EQ(t.Run(QSMOOTH).status, 0);
       },
       "(qsmooth.par, shape.3m, charge_levels.dat, qsmooth_par differ)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string par = Read("qmatgen.par"), table = Read("diel/silica"), smooth = Read("qsmooth.par"),
                      maximum = Read("charge.dat");
    if (c.change) c.change(*this);
    const auto before = Snapshot(dir_);
    ProgramResult r = Run(QSWEEP, With(c.args, {"--resume", "--ddscat", fake}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("qsweep: 'sweep' was made with other inputs " + c.says +
                            ": resume it with the inputs it was made with, or choose another --out"),
              std::string::npos) << r.output;
    EXPECT_EQ(Snapshot(dir_), before);
    EXPECT_FALSE(Exists("ddscat-started"));
    // Back as it was for the next case.
    Write("qmatgen.par", par);
    Write("diel/silica", table);
    Write("charge.dat", maximum);
    fs::remove(Path("ddscat.kind"));
    if (Read("qsmooth.par") != smooth) {
      Write("qsmooth.par", smooth);
      ASSERT_EQ(Run(QSMOOTH).status, 0);
    }
  }
  // Unchanged, it resumes (and runs the fake DDSCAT).
  EXPECT_EQ(Run(QSWEEP, With(kSweep, {"--resume", "--ddscat", fake})).status, 1);
  EXPECT_TRUE(Exists("ddscat-started"));

  // A folder that no sweep made (a run folder, say) is neither resumed nor collected.
  fs::create_directories(Path("run"));
  Write("run/ddscat.par", "mine\n");
  Write("run/shape.dat", "mine too\n");
  const auto before = Snapshot(dir_);
  ProgramResult r = Run(QSWEEP, With(kSweep, {"--out", "run", "--resume"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "qsweep: 'run' holds no record of a sweep (sweep.json): only a folder that qsweep "
                      "made can be resumed; choose another --out\n");
  r = Run(QSWEEP, {"--collect", "run"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "qsweep: 'run' holds no record of a sweep (sweep.json and jobs.csv)\n");
  EXPECT_EQ(Snapshot(dir_), before);

  // The recorded wavelength count is read whole: 4.0 is the sweep's 4, 4294967300 is no count
  // (not 4 after wrapping), and neither a count beyond the bound.
  const std::string record = Read("sweep/sweep.json");
  const std::string count = "\"count\": 4,";
  ASSERT_NE(record.find(count), std::string::npos) << record;
  const struct {
    const char* count;
    bool recorded;
  } counts[] = {{"4.0", true}, {"4294967300", false}, {"4.5", false}, {"-4", false}, {"1e300", false}};
  for (const auto& c : counts) {
    std::string edited = record;
    Write("sweep/sweep.json", edited.replace(edited.find(count), count.size(), std::string("\"count\": ") + c.count + ","));
    r = Run(QSWEEP, {"--collect", "sweep"});
    EXPECT_EQ(r.status, 1) << c.count;
    EXPECT_EQ(r.output.find("holds no record of a sweep") == std::string::npos, c.recorded) << c.count << r.output;
  }
  Write("sweep/sweep.json", record);
}

TEST_F(Qsweep, ASignalReachesTheRunningDdscatsAndNoneIsLeftBehind) {
  MakeParticleFolder();
  const std::string pids = Path("pids");
  const std::string slow = FakeDdscat("slow-ddscat", "echo $$ >> '" + pids + "'\nexec sleep 60\n");
  std::vector<std::string> args = With(kSweep, {"--ddscat", slow, "--jobs", "2"});
  const pid_t sweep = fork();
  if (sweep == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(127);
    const int out = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    std::vector<char*> argv = {const_cast<char*>(QSWEEP)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(QSWEEP, argv.data());
    _exit(127);
  }
  ASSERT_GT(sweep, 0);
  // Both DDSCATs running, then the sweep told to stop.
  for (int i = 0; i < 400 && Lines(ReadText(pids)).size() < 2; ++i) usleep(50000);
  const std::vector<std::string> started = Lines(ReadText(pids));
  ASSERT_EQ(started.size(), 2u);
  kill(sweep, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(sweep, &status, 0), sweep);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  for (const std::string& pid : started) EXPECT_NE(kill(std::stoi(pid), 0), 0) << "DDSCAT " << pid << " still runs";
  // Nothing counts as done.
  EXPECT_FALSE(Exists("sweep/job-1/qtable"));
}

TEST_F(Qsweep, WhatAPreparedSweepHoldsAndItsJobLinesRunAnywhere) {
  // In a folder whose name holds an apostrophe and a blank, with the defaults of the folder: the
  // potentials 0 and qmatgen.par's 1, the radius range of ddscat.par (0.0054 um, the example's).
  const fs::path run = dir_ / "it's mine";
  ASSERT_TRUE(WriteExampleFolder(run.string(), MakeExample(ExampleShape::kCoreMantle, 12, ChargePattern::kPoles, 3)));
  ASSERT_EQ(RunProgram(QSMOOTH, {}, run).status, 0);
  ProgramResult r = RunProgram(QSWEEP, {"--wavelengths", "0.4 0.7 4 INV", "--model", "original"}, run);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string sweep = (run / "sweep").string();
  const std::vector<std::string> lines = Lines(ReadText(sweep + "/jobs.txt"));
  ASSERT_EQ(lines.size(), 2u);
  for (int k = 1; k <= 2; ++k) {
    const std::string job = sweep + "/job-" + std::to_string(k);
    EXPECT_EQ(lines[k - 1], "cd -- '" + dir_.string() + "/it'\\''s mine/sweep/job-" + std::to_string(k) +
                                "' && rm -f qtable qtable2 mtable && \"${DDSCAT:-ddscat}\" > ddscat.console 2>&1");
    // Each job's parameter file: the whole wavelength range with its spacing word, its radius.
    const std::string par = ReadText(job + "/ddscat.par");
    EXPECT_NE(par.find("\n0.4 0.7 4 'INV' = wavelengths"), std::string::npos) << par;
    EXPECT_NE(par.find("\n0.0054 0.0054 1 'LIN' = eff. radii"), std::string::npos) << par;
    // The model reaches the tables: the original form's, not qmatgen.par's Drude.
    EXPECT_NE(ReadText(job + "/levels.csv").find(",specified,"), std::string::npos);
  }
  const nlohmann::json record = nlohmann::json::parse(ReadText(sweep + "/sweep.json"));
  EXPECT_EQ(record["shaping"]["potentials_V"], nlohmann::json({0.0, 1.0}));
  EXPECT_EQ(record["shaping"]["radii_um"], nlohmann::json({0.0054}));
  EXPECT_EQ(record["shaping"]["model"], "original");
  // The printed commands, quoted, run from anywhere: line 1 with DDSCAT set, line 2 with a
  // "ddscat" found on the PATH.
  const std::string fake = FakeDdscat("fake-ddscat", "echo \"$0 in $PWD\" > ran\n");
  fs::create_directories(Path("bin"));
  fs::copy_file(fake, Path("bin/ddscat"));
  ASSERT_EQ(RunProgram("/bin/bash", {"-c", "DDSCAT='" + fake + "' bash -c \"$(sed -n 1p 'it'\\''s mine/sweep/jobs.txt')\""}, dir_).status, 0);
  EXPECT_EQ(ReadText(sweep + "/job-1/ran"), fake + " in " + sweep + "/job-1\n");
  ASSERT_EQ(RunProgram("/bin/bash", {"-c", "unset DDSCAT; PATH='" + Path("bin") + "':$PATH bash -c \"$(sed -n 2p 'it'\\''s mine/sweep/jobs.txt')\""}, dir_).status, 0);
  EXPECT_EQ(ReadText(sweep + "/job-2/ran"), Path("bin/ddscat") + " in " + sweep + "/job-2\n");
  // The plot script: Q_ext (column 4) per potential and radius, its labels.
  const std::vector<Job> jobs = MakeJobs({0, 1}, {0.0107f});
  std::vector<JobOutcome> done(2);
  for (JobOutcome& o : done) {
    o.done = true;
    o.rows.push_back(ResultRow{"1.0700E-02", "4.0000E-01", "1", "0", "1", "0", "0", 0.0107, 0.4});
  }
  const std::string gp = GnuplotScript(jobs, done);
  EXPECT_NE(gp.find("set xlabel 'wavelength (µm)'"), std::string::npos);
  EXPECT_NE(gp.find("set ylabel 'Q_{ext}'"), std::string::npos);
  EXPECT_NE(gp.find("set title 'a_{eff} = 0.0107 µm'"), std::string::npos) << gp;
  EXPECT_NE(gp.find("'spectra.csv' every ::1 using 3:(($1 == 1 && $2 == 1.0700E-02) ? $4 : 1/0) with linespoints title 'U = 1 V'"),
            std::string::npos) << gp;
}

TEST_F(Qsweep, AJobThatNeverRanSaysWhy) {
  MakeParticleFolder();
  // Killed by a signal while running.
  const std::string killed = FakeDdscat("killed-ddscat", "kill -9 $$\n");
  ProgramResult r = Run(QSWEEP, With(kSweep, {"--ddscat", killed, "--out", "a"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("job-1 (line 1 of jobs.txt) did not finish: DDSCAT was ended by signal 9 (Killed); "
                          "never ran (no qtable, no console)"),
            std::string::npos) << r.output;
  // A line of jobs.txt run where no DDSCAT can be found: the shell's words reach --collect.
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--out", "b"})).status, 0);
  ASSERT_EQ(RunProgram("/bin/bash", {"-c", "export PATH=/usr/bin:/bin; unset DDSCAT; sed -n 1p b/jobs.txt | bash"}, dir_).status,
            127);  // the shell's "not found"
  r = Run(QSWEEP, {"--collect", "b"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("job-1 (line 1 of jobs.txt) did not finish: DDSCAT wrote no qtable; its console "
                          "ends: bash: line 1: ddscat: command not found"),
            std::string::npos) << r.output;
  EXPECT_NE(r.output.find("job-2 (line 2 of jobs.txt) did not finish: never ran (no qtable, no console)"),
            std::string::npos) << r.output;
}

TEST_F(Qsweep, ADdscatThatFailsWithStatusZeroIsReportedAndTheOthersKept) {
  MakeParticleFolder();
  // Stock DDSCAT's answer to more than 9 materials, with its exit status 0.
  const std::string fake = FakeDdscat(
      "fake-ddscat", "echo ' >>>>> FATAL ERROR IN PROCEDURE: REAPAR'\n"
                     "echo ' >>>>> NCOMP > MXCOMP: must increase MXCOMP in DDSCAT'\nexit 0\n");
  ProgramResult r = Run(QSWEEP, With(kSweep, {"--ddscat", fake}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("job-1 (line 1 of jobs.txt) did not finish: DDSCAT: FATAL ERROR IN "
                          "PROCEDURE: REAPAR / NCOMP > MXCOMP: must increase MXCOMP in DDSCAT "
                          "(this DDSCAT takes too few materials: build one with a larger limit, "
                          "bash scripts/ddscat-build SOURCE)"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("sbatch --array=1-4 "), std::string::npos) << r.output;
  // No job finished: no table that could pass for a result.
  EXPECT_NE(r.output.find("No job finished: no spectra.csv written\n"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("sweep/spectra.csv"));
}

TEST_F(Qsweep, BadInputIsRefusedAndNothingCreated) {
  MakeParticleFolder();
  const std::string not_executable = Path("not-executable");
  Write("not-executable", "#!/bin/sh\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::function<void(Qsweep&)> spoil;
    std::string output;
  } cases[] = {
      {"unknown flag", {"--radius", "1"}, nullptr,
       "qsweep: unknown option '--radius' (qsweep --help lists them)\n"},
      {"empty list", {"--potentials", ""}, nullptr,
       "qsweep: --potentials got '': a comma-separated list of numbers (volts) is expected\n"},
      {"a word", {"--radii", "0.02,big"}, nullptr,
       "qsweep: --radii got '0.02,big': a comma-separated list of radii in um is expected\n"},
      {"radius 0", {"--radii", "0"}, nullptr, "qsweep: --radii got '0': every radius must be above 0\n"},
      {"count 0", {"--wavelengths", "0.4 0.7 0 LIN"}, nullptr,
       "qsweep: --wavelengths got '0.4 0.7 0 LIN': \"FIRST LAST COUNT LIN|INV|LOG\" is expected, "
       "wavelengths and count above 0\n"},
      {"more wavelengths than DDSCAT's tables hold", {"--wavelengths", "0.4 0.8 10001 LIN"}, nullptr,
       "qsweep: the sweep would compute 10001 wavelengths, more than 10000 (DDSCAT's own tables hold at "
       "most that many rows): sweep fewer\n"},
      {"a hundred million wavelengths", {"--wavelengths", "0.4 0.8 100000000 LIN"}, nullptr,
       "qsweep: the sweep would compute 100000000 wavelengths, more than 10000 (DDSCAT's own tables hold "
       "at most that many rows): sweep fewer\n"},
      {"no shape.3m", kSweep, [](Qsweep& t) { fs::remove(t.Path("shape.3m")); },
       "qsweep: no readable 'shape.3m' here (run qsmooth first)\n"},
      {"no charge.dat", kSweep, [](Qsweep& t) { fs::remove(t.Path("charge.dat")); },
       "qsweep: no readable 'charge.dat' here (run qsmooth first)\n"},
      {"no ddscat.par", kSweep, [](Qsweep& t) { fs::remove(t.Path("ddscat.par")); },
       "qsweep: no readable 'ddscat.par' here (DDSCAT's parameters)\n"},
      {"no table", kSweep, [](Qsweep& t) { fs::remove(t.Path("diel/sapphire")); },
       "qsweep: no base table 'diel/sapphire' (named in 'ddscat.par')\n"},
      {"DDSCAT not executable", {"--ddscat", not_executable}, nullptr,
       "qsweep: --ddscat got '" + not_executable + "': no executable file of that name\n"},
      {"DDSCAT not on the PATH", {"--ddscat", "no-such-ddscat"}, nullptr,
       "qsweep: --ddscat got 'no-such-ddscat': no executable file of that name\n"},
      {"a line break in the sweep folder's name", With(kSweep, {"--out", "a\nparallel-runs-this"}), nullptr,
       "qsweep: the sweep folder '" + (fs::path(dir_) / "a\nparallel-runs-this").string() +
           "' holds a control character (a line break, a tab): its path cannot go into jobs.txt and "
           "sweep.sbatch safely; choose another --out\n"},
      {"more jobs than allowed", With(kSweep, {"--max-jobs", "3"}), nullptr,
       "qsweep: the sweep would make 4 job folders (2 potentials x 2 radii), more than --max-jobs "
       "allows (3): sweep fewer, or raise --max-jobs\n"},
      {"a radius count of a billion in ddscat.par", {"--potentials", "0"},
       [](Qsweep& t) {
         std::string par = t.Read("ddscat.par");
         const size_t line = par.find("eff. radii");
         const size_t start = par.rfind('\n', line) + 1;
         t.Write("ddscat.par", par.replace(start, line - start, "0.01 0.02 1000000000 'LIN' = "));
       },
       "qsweep: the sweep would make 1000000000 job folders (1 potentials x 1000000000 radii), more than "
       "--max-jobs allows (1000): sweep fewer, or raise --max-jobs\n"},
      {"a potential whose tables would not be finite", {"--potentials", "0,3.4e38", "--radii", "0.006"}, nullptr,
       "qsweep: the potential 3.4e+038 V at the radius 0.006 um gives a carrier density beyond single "
       "precision: its tables would not be finite numbers\n"},
      {"a radius whose tables would not be finite", {"--radii", "0.006,1e-30"}, nullptr,
       "qsweep: the potential 1 V at the radius 1e-030 um gives a carrier density beyond single "
       "precision: its tables would not be finite numbers\n"},
      {"qsmooth.par edited after qsmooth", kSweep,
       [](Qsweep& t) {
         fs::last_write_time(t.Path("qsmooth.par"), fs::last_write_time(t.Path("shape.3m")) + std::chrono::seconds(1));
       },
       "qsweep: 'shape.3m' is older than 'qsmooth.par': run qsmooth again to make the levels of the "
       "present inputs\n"},
      {"a new shape.3d after qsmooth", kSweep,
       [](Qsweep& t) {
         fs::last_write_time(t.Path("shape.3d"), fs::last_write_time(t.Path("shape.3m")) + std::chrono::seconds(1));
       },
       "qsweep: 'shape.3m' is older than 'shape.3d': run qsmooth again to make the levels of the "
       "present inputs\n"},
      {"a new shape.3c", kSweep,
       [](Qsweep& t) {
         fs::last_write_time(t.Path("shape.3c"), fs::last_write_time(t.Path("shape.3m")) + std::chrono::seconds(1));
       },
       "qsweep: 'shape.3m' is older than 'shape.3c': run qsmooth again to make the levels of the "
       "present inputs\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    MakeParticleFolder();
    Write("not-executable", "#!/bin/sh\n");
    if (c.spoil) c.spoil(*this);
    const auto before = Snapshot(dir_);
    ProgramResult r = Run(QSWEEP, c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(Snapshot(dir_), before) << c.name;
  }
}

TEST_F(Qsweep, MaxJobsCountsTheJobsTheSweepMakesWithItsDefaultPotentials) {
  MakeParticleFolder();
  // Without --potentials: 0 V and the potential of qmatgen.par, two with each radius.
  const std::vector<std::string> radii = {"--radii", "0.006,0.01", "--wavelengths", "0.4 0.7 2 LIN"};
  ProgramResult r = Run(QSWEEP, With(radii, {"--max-jobs", "3", "--out", "three"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("the sweep would make 4 job folders (2 potentials x 2 radii)"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("three"));
  r = Run(QSWEEP, With(radii, {"--max-jobs", "4", "--out", "four"}));  // exactly the bound
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Exists("four/job-4/ddscat.par"));
  EXPECT_FALSE(Exists("four/job-5"));
  // A qmatgen.par at 0 V: one default potential, so two jobs fit a bound of 2.
  Write("qmatgen.par", "0 300 1.0 drude\n");
  r = Run(QSWEEP, With(radii, {"--max-jobs", "2", "--out", "two"}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Exists("two/job-2/ddscat.par"));
  EXPECT_FALSE(Exists("two/job-3"));
}

TEST_F(Qsweep, ItWarnsOnceWhereTheNumbersCannotCarryTheCharge) {
  MakeParticleFolder();
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::string share = "Warning: the levels carry", precision = "Warning: the charge changes the permittivity",
                    limit = "a stock DDSCAT accepts at most";
  // The starter's levels keep the charge; a large charge on a small grain shows in six digits.
  ProgramResult r = Run(QSWEEP, {"--potentials", "0,100", "--radii", "0.006", "--out", "big"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.error, share) + count(r.error, precision), 0u) << r.error;
  // A millivolt on a larger grain changes the permittivity by far less than 1e-5: named once, with
  // --precise; a precise sweep is not warned.
  const std::vector<std::string> small = {"--potentials", "0,0.001,0.002", "--radii", "0.05,0.1"};
  r = Run(QSWEEP, With(small, {"--out", "small"}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.error, precision), 1u) << r.error;
  EXPECT_NE(r.error.find("--precise"), std::string::npos) << r.error;
  r = Run(QSWEEP, With(small, {"--precise", "--out", "small-precise"}));
  EXPECT_EQ(count(r.error, precision), 0u) << r.error;
  // Band levels that drop most of the charge: once, with the remedy.
  Write("qsmooth.par", "2\n1.5\n0\n2\n");
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  r = Run(QSWEEP, {"--potentials", "0,100", "--radii", "0.006", "--out", "bands"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.error, share), 1u) << r.error;
  EXPECT_NE(r.error.find("1 on line 5 of 'qsmooth.par'"), std::string::npos) << r.error;
  // 2 materials x 8 levels: a stock DDSCAT stops; one of scripts/ddscat-build (its ddscat.kind
  // beside it) takes 256, and is not warned about.
  Write("qsmooth.par", "2\n1.5\n0\n8\n1\n");
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  fs::create_directories(Path("stock"));
  fs::create_directories(Path("built"));
  const std::string stock = FakeDdscat("stock/ddscat", "exit 0\n"), built = FakeDdscat("built/ddscat", "exit 0\n");
  Write("built/ddscat.kind", "plain\n");
  r = Run(QSWEEP, {"--potentials", "0", "--radii", "0.006", "--ddscat", stock, "--out", "stock-run"});
  EXPECT_EQ(count(r.error, limit), 1u) << r.error;
  r = Run(QSWEEP, {"--potentials", "0", "--radii", "0.006", "--ddscat", built, "--out", "built-run"});
  EXPECT_EQ(count(r.error, limit), 0u) << r.error;
}

TEST_F(Qsweep, APreparationStoppedMidwayLeavesAFolderThatResumeCompletes) {
  // A preparation of 40 jobs of a particle of edge 40: qsweep is paused as soon as the sweep
  // folder appears (well before its jobs are made), then stopped.
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kCoreMantle, 40, ChargePattern::kPoles, 3)));
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  const std::vector<std::string> args = {"--potentials", "0,1,2,3,4,5,6,7,8,9", "--radii", "0.02,0.03,0.04,0.05",
                                         "--wavelengths", "0.4 0.8 2 LIN"};
  int midway = 0;
  for (int stop : {SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGINT, SIGHUP}) {
    fs::remove_all(Path("sweep"));
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) ||
          !std::freopen("/dev/null", "w", stderr))
        _exit(127);
      std::vector<char*> argv = {const_cast<char*>(QSWEEP)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(QSWEEP, argv.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    while (!fs::exists(Path("sweep")) && !ended) ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) {
      kill(pid, SIGSTOP);
      midway += !Exists("sweep/jobs.csv");
      kill(pid, stop);
      kill(pid, SIGCONT);
      waitpid(pid, &status, 0);
    }
    if (!fs::exists(Path("sweep"))) continue;
    // Whatever the moment, the folder holds its record; collecting it says what to do when the
    // jobs are not all there, and a resume with the same arguments completes it.
    EXPECT_TRUE(Exists("sweep/sweep.json")) << stop;
    if (!Exists("sweep/jobs.csv")) {
      const ProgramResult c = Run(QSWEEP, {"--collect", "sweep"});
      EXPECT_EQ(c.status, 1);
      EXPECT_NE(c.output.find("its preparation did not finish (it was stopped): qsweep --resume"),
                std::string::npos) << c.output;
    }
    const ProgramResult r = Run(QSWEEP, With(args, {"--resume"}));
    EXPECT_EQ(r.status, 0) << stop << r.output;
    EXPECT_TRUE(Exists("sweep/jobs.csv")) << stop;
    EXPECT_TRUE(Exists("sweep/job-40/mat008.dat")) << stop;
  }
  EXPECT_GT(midway, 0) << "no stop came before the jobs were made";
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}

TEST_F(Qsweep, APreciseJobHoldsTheDoubleTablesOfItsOwnPotentialWithTheMassAndTol1e8) {
  // A prepared precise sweep, checked by content: every job's TOL, and its top level's table row
  // by row against the Drude formula in double with the effective mass and mobility of
  // qmatgen.par and the magnitude of the potential.
  MakeParticleFolder();
  Write("qmatgen.par", "1.0 300 1.0 drude 0.4 120\n");
  ProgramResult r = Run(QSWEEP, {"--precise", "--carriers", "layer", "--potentials", "-1,0,1", "--radii", "0.01", "--wavelengths",
                                 "0.3 0.35 2 LIN"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (int job = 1; job <= 3; ++job)
    EXPECT_NE(Read("sweep/job-" + std::to_string(job) + "/ddscat.par").find("\n1.00e-8 = TOL"), std::string::npos)
        << job;
  // U and -U: the same tables; 0 V: the base index.
  EXPECT_EQ(Read("sweep/job-1/mat008.dat"), Read("sweep/job-3/mat008.dat"));
  // The top level's charge (charge_levels.dat), the particle's equivalent radius, the suite's
  // constants (as single-precision numbers), all in double from there.
  const std::vector<std::string> levels = Lines(Read("charge_levels.dat"));
  float top = 0;
  ASSERT_EQ(std::sscanf(levels.back().c_str(), "%*d %f", &top), 1);
  const double pi = 3.141592653589793, e = 1.602e-19f, me = 9.1093825e-31f, eps0 = 8.854e-12f, c = 299792458.0f;
  const float rekv = static_cast<float>(std::pow(3.0 * 672 / 4 / pi, 1.0 / 3.0) * 1e-9 / 1e-6);
  const double scale = static_cast<double>(rekv) / static_cast<double>(0.01f);
  const double meff = 0.4f, mobility = 120.0f;
  const double density = std::fabs(static_cast<double>(top) * 1.0 * scale * scale) / 1e-27;
  const double wp2 = density * e * e / (me * meff * eps0), gamma = e / (meff * me * mobility * 1e-4);
  for (const std::string& line : Lines(Read("sweep/job-1/mat008.dat"))) {
    double wave = 0, n = 0, k = 0;
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &wave, &n, &k) != 3 || wave < 0.3 || wave > 0.35) continue;
    // The wavelength as the base table gives it (0.3, not its float neighbour 0.300000012).
    EXPECT_TRUE(line.rfind("0.3\t", 0) == 0 || line.rfind("0.35\t", 0) == 0) << line;
    double n0 = 0;
    for (const std::string& base : Lines(Read("diel/sapphire")))
      if (std::sscanf(base.c_str(), "%lf %lf", &wave, &n0) == 2 && std::fabs(wave - std::stod(line)) < 1e-12) break;
    const double omega = c * 2 * pi / (std::stod(line) * 1e-6);
    const std::complex<double> eps = std::complex<double>(n0 * n0, 0) +
                                     std::complex<double>(-wp2 / (omega * omega + gamma * gamma),
                                                          wp2 * gamma / (omega * (omega * omega + gamma * gamma)));
    const std::complex<double> index = std::sqrt(eps);
    EXPECT_NEAR(n, index.real(), 5.1e-9) << line;  // half a unit of the ninth digit
    EXPECT_NEAR(k, index.imag(), 1e-8 * index.imag()) << line;
    // Nine significant digits written (a last 0 is left off).
    const std::string re = line.substr(line.find('\t') + 1, line.rfind('\t') - line.find('\t') - 1);
    char nine[32];
    std::snprintf(nine, sizeof nine, "%.9g", std::stod(re));
    EXPECT_EQ(re, nine) << line;
    EXPECT_GE(std::count_if(re.begin(), re.end(), [](char d) { return d >= '0' && d <= '9'; }), 8) << line;
  }
  // A precise sweep refuses a DDSCAT whose kind is unknown before anything is made.
  const std::string fake = FakeDdscat("unknown-ddscat", "exit 0\n");
  r = Run(QSWEEP, {"--precise", "--potentials", "0", "--radii", "0.01", "--ddscat", fake, "--out", "refused"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("is a build of unknown kind"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("refused"));
}

TEST_F(Qsweep, TheRecordNamesTheConstantsByValueAndCodataIsAChoiceThatShapesTheJobs) {
  MakeParticleFolder();
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--out", "suite"})).status, 0);
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--constants", "codata", "--out", "codata"})).status, 0);
  const nlohmann::json suite = nlohmann::json::parse(Read("suite/sweep.json")),
                       codata = nlohmann::json::parse(Read("codata/sweep.json"));
  EXPECT_EQ(suite["constants"]["name"], "suite");
  EXPECT_EQ(suite["constants"]["e_C"].get<double>(), static_cast<double>(1.602e-19f));
  EXPECT_EQ(suite["constants"]["hbar_J_s"].get<double>(), static_cast<double>(1.0551973e-34f));
  EXPECT_EQ(codata["constants"]["name"], "codata2018");
  EXPECT_EQ(codata["constants"]["e_C"].get<double>(), 1.602176634e-19);
  EXPECT_EQ(codata["constants"]["k_B_J_per_K"].get<double>(), 1.380649e-23);
  EXPECT_EQ(codata["constants"]["eps0_F_per_m"].get<double>(), 8.8541878128e-12);
  EXPECT_FALSE(suite["shaping"].contains("constants"));  // earlier records stay comparable
  // The tables differ; a resume in the other constants is refused.
  EXPECT_NE(Read("suite/job-3/mat008.dat"), Read("codata/job-3/mat008.dat"));
  const ProgramResult r = Run(QSWEEP, With(kSweep, {"--constants", "codata", "--out", "suite", "--resume"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("(constants differ)"), std::string::npos) << r.output;
  EXPECT_NE(Run(QSWEEP, {"--constants", "nist"}).output.find("--constants got 'nist': suite or codata is expected"),
            std::string::npos);
}

TEST_F(Qsweep, TheRecordSaysHowTheSpectraWereMadeForAMethodsSection) {
  MakeParticleFolder();
  Write("origin.txt", "origin: qimport (ddcharge " DDCHARGE_VERSION ")\ncommand: qimport t.out p --charge conductor\n"
                      "target_digest: 0123456789abcdef\ntarget_first_line: >TARELL  ellipsoidal grain; AX,AY,AZ= 32 16 16\n"
                      "charge_model: conductor\ncapacitance_4pi_eps0_nm: 10.2908\n");
  fs::create_directories(Path("built"));
  const std::string built = FakeDdscat("built/ddscat", "exit 0\n");
  Write("built/ddscat.kind", "plain\n");
  Run(QSWEEP, With(kSweep, {"--ddscat", built, "--out", "one"}));  // the fake's jobs fail; the record stays
  const nlohmann::json one = nlohmann::json::parse(Read("one/sweep.json"));
  const nlohmann::json& p = one.at("provenance");
  EXPECT_EQ(one.at("version"), DDCHARGE_VERSION);
  EXPECT_EQ(p.at("ddscat").at("path"), built);
  EXPECT_EQ(p.at("ddscat").at("kind"), "plain");
  EXPECT_EQ(p.at("ddscat").at("digest").get<std::string>().size(), 16u);
  EXPECT_EQ(p.at("polarizability"), "GKDLDR");
  EXPECT_EQ(p.at("tolerance").get<double>(), 1e-5);
  EXPECT_EQ(p.at("target").at("charge_model"), "conductor");
  EXPECT_EQ(p.at("target").at("capacitance_4pi_eps0_nm"), "10.2908");
  EXPECT_NE(p.at("target").at("target_first_line").get<std::string>().find("AX,AY,AZ= 32 16 16"), std::string::npos);
  EXPECT_EQ(one.at("shaping").at("input_digests").count("origin.txt"), 1u);
  // Another prescription in ddscat.par: another record (and another shaping).
  std::string par = Read("ddscat.par");
  par.replace(par.find("'GKDLDR' = CALPHA"), 8, "'LATTDR'");
  Write("ddscat.par", par);
  Run(QSWEEP, With(kSweep, {"--ddscat", built, "--out", "two"}));
  const nlohmann::json two = nlohmann::json::parse(Read("two/sweep.json"));
  EXPECT_EQ(two.at("provenance").at("polarizability"), "LATTDR");
  EXPECT_NE(two.at("shaping"), one.at("shaping"));
  // A methods paragraph from the record and the jobs.
  const ProgramResult d = Run(QSWEEP, {"--describe", "one"});
  ASSERT_EQ(d.status, 0) << d.output;
  for (const std::string& says :
       {std::string("for a target of 672 dipoles (grid edge 12)"), std::string("effective radii 0.006, 0.01 um"),
        std::string("wavelengths 0.4-0.7 um (4, LIN)"), std::string("polarizabilities GKDLDR, error tolerance 1e-005"),
        std::string("in one orientation of the target"),
        std::string("that of its own shape as a conductor (capacitance 10.2908 4 pi eps0 nm)"),
        std::string("levels that keep the charge"), std::string("at the potentials 0, 1 V"),
        std::string("with the suite's rounded constants"), std::string("Prepared with ddcharge " DDCHARGE_VERSION)})
    EXPECT_NE(d.output.find(says), std::string::npos) << says << "\n" << d.output;
  EXPECT_NE(d.output.find("|m|kd from "), std::string::npos) << d.output;
  // Sweeps that differ in any of these have records that differ there: the particle's origin, the
  // DDSCAT executable, its kind and the tolerance of the precise path.
  Write("ddscat.par", Read("ddscat.par").replace(Read("ddscat.par").find("'LATTDR'"), 8, "'GKDLDR'"));
  Write("origin.txt", Read("origin.txt") + "note: another target\n");
  Run(QSWEEP, With(kSweep, {"--ddscat", built, "--out", "three"}));
  fs::create_directories(Path("other"));
  const std::string other = FakeDdscat("other/ddscat", "exit 0 # another build\n");
  Write("other/ddscat.kind", "precise\n");
  Run(QSWEEP, With(kSweep, {"--ddscat", other, "--precise", "--out", "four"}));
  const nlohmann::json three = nlohmann::json::parse(Read("three/sweep.json"));
  const nlohmann::json four = nlohmann::json::parse(Read("four/sweep.json"));
  EXPECT_NE(three["provenance"]["target"], one["provenance"]["target"]);
  EXPECT_EQ(three["provenance"]["polarizability"], one["provenance"]["polarizability"]);
  EXPECT_NE(four["provenance"]["ddscat"]["digest"], three["provenance"]["ddscat"]["digest"]);
  EXPECT_EQ(four["provenance"]["ddscat"]["kind"], "precise");
  EXPECT_EQ(four["provenance"]["tolerance"].get<double>(), 1e-8);
  const ProgramResult none = Run(QSWEEP, {"--describe", "built"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.output, "qsweep: 'built' holds no record of a prepared sweep (sweep.json)\n");
}

namespace {

// A prolate spheroid 2:1 (semi-axes 8 and 4 voxels) with its long axis along x or along y, with a
// small uniform charge on its surface (the levels need one; the sweep below is at 0 V).
Example Spheroid(bool along_x) {
  const int N = 18;
  const double c = (N - 1) / 2.0;
  Example ex;
  ex.part = MakeParticle(N, [&](int x, int y, int z) {
    const double a = along_x ? 8 : 4, b = along_x ? 4 : 8;
    const double dx = (x - c) / a, dy = (y - c) / b, dz = (z - c) / 4;
    return dx * dx + dy * dy + dz * dz <= 1;
  });
  ex.charge.assign(static_cast<size_t>(N) * N * N, 0.0f);
  ex.material.assign(ex.charge.size(), 0);
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x)
        if (Get(ex.part, x, y, z)) {
          const size_t i = static_cast<size_t>(x + N * (y + N * z));
          ex.material[i] = 1;
          ex.charge[i] = 0.001f;
        }
  ex.materials = 1;
  return ex;
}

}  // namespace

TEST_F(Qsweep, AnOrientationAverageDoesNotDependOnHowTheTargetLiesInItsFile) {
  SKIP_WITHOUT_DDSCAT();
  // The same spheroid along x and along y: in one orientation their extinction differs (the light
  // meets another axis); averaged over beta, theta and phi it is one number.
  std::map<std::string, std::vector<double>> q;
  for (bool along_x : {true, false}) {
    const std::string folder = along_x ? "x" : "y";
    ASSERT_TRUE(WriteExampleFolder(Path(folder), Spheroid(along_x)));
    ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / folder).status, 0);
    for (const char* average : {"single", "average"}) {
      // The charge of this example fills the volume: the isotropic layer carries it.
      std::vector<std::string> args = {"--carriers", "layer", "--potentials", "0", "--radii", "0.01", "--wavelengths", "0.5 0.6 2 LIN",
                                       "--ddscat", DDSCAT_EXE, "--out", average};
      if (std::string(average) == "average")
        args.insert(args.end(), {"--orientations", "0 360 4 0 180 5 0 360 4"});
      const ProgramResult r = RunProgram(QSWEEP, args, dir_ / folder);
      ASSERT_EQ(r.status, 0) << r.output;
      for (const auto& row : Rows(Read(folder + "/" + average + "/spectra.csv")))
        q[folder + average].push_back(std::stod(row[3]));
    }
  }
  ASSERT_EQ(q["xsingle"].size(), 2u);
  ASSERT_EQ(q["xaverage"].size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_GT(std::fabs(q["xsingle"][i] - q["ysingle"][i]), 0.05 * q["xsingle"][i]) << i;
    EXPECT_NEAR(q["xaverage"][i], q["yaverage"][i], 1e-3 * q["xaverage"][i]) << i;
  }
  EXPECT_NE(Read("x/average/job-1/qtable").find("NBETA = 4"), std::string::npos);
}

TEST_F(Qsweep, TheChosenPolarizabilitiesAndToleranceGoIntoEveryJobAndTheRecord) {
  MakeParticleFolder();
  ProgramResult r = Run(QSWEEP, With(kSweep, {"--polarizability", "fltrcd", "--tolerance", "1e-6"}));
  ASSERT_EQ(r.status, 0) << r.output;
  for (const char* job : {"sweep/job-1", "sweep/job-4"}) {
    const std::string par = Read(std::string(job) + "/ddscat.par");
    EXPECT_NE(par.find("\n'FLTRCD' = CALPHA*6"), std::string::npos) << job;
    EXPECT_NE(par.find("\n1e-06 = TOL"), std::string::npos) << job;
  }
  const nlohmann::json record = nlohmann::json::parse(Read("sweep/sweep.json"));
  EXPECT_EQ(record["provenance"]["polarizability"], "FLTRCD");
  EXPECT_EQ(record["provenance"]["tolerance"], 1e-6);
  EXPECT_EQ(record["shaping"]["polarizability"], "FLTRCD");
  // Another prescription is another sweep.
  r = Run(QSWEEP, With(kSweep, {"--polarizability", "LATTDR", "--tolerance", "1e-6", "--resume"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("(polarizability differ)"), std::string::npos) << r.output;
}
