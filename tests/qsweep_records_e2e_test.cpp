// End-to-end runs of qsweep: the record of a sweep and its checks on resume and collect, a
// signal's reach, the prepared folders and jobs that never ran (with the real DDSCAT where its
// source is beside the project).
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
