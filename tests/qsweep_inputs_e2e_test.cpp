// End-to-end runs of qsweep: bad input refused, the warnings, the precise path's tables, the
// constants and the methods record, orientations and the chosen prescription (with the real
// DDSCAT where its source is beside the project).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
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

// Table-driven: a case pairs arguments, or a spoiled input folder, with the exact text qsweep must
// print. Besides exit status 1 and that text, the folder must be the same before and after the
// run, which catches a sweep folder or temporary file made before the check that refuses.
TEST_F(Qsweep, BadInputIsRefusedAndNothingCreated) {
  MakeParticleFolder();
  // The path is needed here because the case table below embeds it in arguments and expected text.
  // The loop wipes the folder and writes the file again under the same name.
  const std::string not_executable = Path("not-executable");
  // There is no chmod here as in FakeDdscat, so the file exists but lacks execute permission. That
  // separates this case from the one whose name is found nowhere.
  Write("not-executable", "#!/bin/sh\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Null when the arguments alone are at fault. Otherwise it damages the freshly made folder
    // before the snapshot is taken, so its own edits do not count as changes made by qsweep.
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
      {"more wavelengths than DDSCAT computes in one run", {"--wavelengths", "0.4 0.8 1001 LIN"}, nullptr,
       "qsweep: the sweep would compute 1001 wavelengths, more than 1000 (DDSCAT 7.3 computes at most "
       "that many in one run): sweep fewer\n"},
      {"wavelengths DDSCAT prints alike", {"--wavelengths", "0.5 0.5 2 LIN"}, nullptr,
       "qsweep: the wavelengths 0.5 and 0.5 um are closer than DDSCAT's five printed digits tell apart "
       "(1e-4 of each other): their results would be mixed up; space them further apart\n"},
      {"radii DDSCAT prints alike", {"--radii", "0.0100002,0.02,0.0100001"}, nullptr,
       "qsweep: the radii 0.0100001 and 0.0100002 um are closer than DDSCAT's five printed digits tell "
       "apart (1e-4 of each other): their results would be mixed up; space them further apart\n"},
      {"a hundred million wavelengths", {"--wavelengths", "0.4 0.8 100000000 LIN"}, nullptr,
       "qsweep: the sweep would compute 100000000 wavelengths, more than 1000 (DDSCAT 7.3 computes at most "
       "that many in one run): sweep fewer\n"},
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
         // The search lands on the label at the end of the parameter line, and the preceding line
         // break gives the line's start. Replacing just the span between them swaps the values and
         // keeps the label, by which the line is recognised.
         const size_t line = par.find("eff. radii");
         const size_t start = par.rfind('\n', line) + 1;
         // One potential times 1000000000 radii exceeds the default bound of 1000, so the refusal
         // has to come from the product and not from making folders until the bound is hit.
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
      {"--linear with LATTDR", With(kSweep, {"--linear", "--carriers", "layer", "--polarizability", "LATTDR"}), nullptr,
       "qsweep: --linear needs a polarizability that does not depend on the light's polarization (the reversed "
       "solves must share the forward solve's dipoles): --polarizability GKDLDR or FLTRCD\n"},
      {"qsmooth.par edited after qsmooth", kSweep,
       [](Qsweep& t) {
         // The time is set relative to shape.3m instead of the clock, so the order holds however
         // fast the folder was made. A whole second also survives file systems with coarse time
         // stamps.
         fs::last_write_time(t.Path("qsmooth.par"), fs::last_write_time(t.Path("shape.3m")) + std::chrono::seconds(1));
       },
       "qsweep: 'shape.3m' is older than 'qsmooth.par': run qsmooth again to make the levels of the "
       "present inputs\n"},
      {"a new shape.3d after qsmooth", kSweep,
       [](Qsweep& t) {
         // One input is made newer per case, so the file named in the message proves which
         // comparison refused the run.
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
      {"the sheet's correction for volume carriers", With(kSweep, {"--carriers", "volume", "--local-field", "off"}),
       nullptr,
       "qsweep: --local-field off chooses the sheet carriers' correction: give it with --carriers sheet (or "
       "qmatgen.par's sheet)\n"},
      {"a refit of a folder that is no sweep's", {"--refit", "diel"}, nullptr,
       "qsweep: 'diel' holds no readable sweep.json: it is not a sweep's folder (qsweep --grids makes one)\n"},
  };
  // Cases share one fixture object, so the folder is rebuilt from nothing for each. Otherwise a
  // file removed or redated by one case would decide the outcome of the next.
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    MakeParticleFolder();
    Write("not-executable", "#!/bin/sh\n");
    // This must stay after the particle is made and before the snapshot: earlier, the rebuild
    // would undo the damage; later, the damage itself would show up as a difference.
    if (c.spoil) c.spoil(*this);
    const auto before = Snapshot(dir_);
    ProgramResult r = Run(QSWEEP, c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    // The whole output is compared, not a fragment, so an additional line or a changed wording
    // fails the case. The case name tells which entry broke, since the loop goes on after a
    // failure.
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(Snapshot(dir_), before) << c.name;
  }
}

// The bound applies to the product of potentials and radii after defaults are filled in. It is
// tried one below, and exactly at, that product, so a wrong comparison or a count taken before the
// defaults would show.
TEST_F(Qsweep, MaxJobsCountsTheJobsTheSweepMakesWithItsDefaultPotentials) {
  MakeParticleFolder();
  // Without --potentials: 0 V and the potential of qmatgen.par, two with each radius.
  const std::vector<std::string> radii = {"--radii", "0.006,0.01", "--wavelengths", "0.4 0.7 2 LIN"};
  // Two default potentials times two radii make 4 jobs, one more than the 3 allowed. The refusal
  // must come before the output folder is created.
  ProgramResult r = Run(QSWEEP, With(radii, {"--max-jobs", "3", "--out", "three"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("the sweep would make 4 job folders (2 potentials x 2 radii)"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("three"));
  r = Run(QSWEEP, With(radii, {"--max-jobs", "4", "--out", "four"}));  // exactly the bound
  EXPECT_EQ(r.status, 0) << r.output;
  // Job folders are numbered from 1, so the presence of job-4 together with the absence of job-5
  // fixes the number made at exactly four.
  EXPECT_TRUE(Exists("four/job-4/ddscat.par"));
  EXPECT_FALSE(Exists("four/job-5"));
  // The most wavelengths one DDSCAT run takes, and the closest radii its five digits tell apart.
  r = Run(QSWEEP, {"--radii", "0.01,0.010002", "--wavelengths", "0.4 0.7 1000 LIN", "--out", "most"});
  // Both limits are met from the permitted side: 1000 wavelengths is the maximum itself, and 0.01
  // and 0.010002 differ by 2e-4 of their value, twice the 1e-4 below which radii are refused.
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(Read("most/job-1/ddscat.par").find("1000 'LIN'"), std::string::npos);
  // A qmatgen.par at 0 V: one default potential, so two jobs fit a bound of 2.
  Write("qmatgen.par", "0 300 1.0 drude\n");
  // The potential from qmatgen.par now coincides with the 0 V that is added by default. The
  // duplicate must be merged before counting: 1 x 2 = 2 jobs pass, whereas 2 x 2 = 4 would be
  // refused.
  r = Run(QSWEEP, With(radii, {"--max-jobs", "2", "--out", "two"}));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(Exists("two/job-2/ddscat.par"));
  EXPECT_FALSE(Exists("two/job-3"));
}

// Three separate warnings are counted by a fixed phrase of each. Counting matters as much as
// presence, because a warning issued per job or per level would bury the message in a large sweep.
TEST_F(Qsweep, ItWarnsOnceWhereTheNumbersCannotCarryTheCharge) {
  MakeParticleFolder();
  auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after the last hit, and npos ends it, so a text without the
    // phrase gives 0.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  const std::string share = "Warning: the levels carry", precision = "Warning: the charge changes the permittivity",
                    limit = "a stock DDSCAT accepts at most";
  // The starter's levels keep the charge; a large charge on a small grain shows in six digits.
  ProgramResult r = Run(QSWEEP, {"--potentials", "0,100", "--radii", "0.006", "--out", "big"});
  EXPECT_EQ(r.status, 0) << r.output;
  // Adding the two counts and expecting 0 requires both warnings to be absent, as neither count
  // can be negative.
  EXPECT_EQ(count(r.error, share) + count(r.error, precision), 0u) << r.error;
  // A millivolt on a larger grain changes the permittivity by far less than 1e-5: named once, with
  // --precise; a precise sweep is not warned.
  const std::vector<std::string> small = {"--potentials", "0,0.001,0.002", "--radii", "0.05,0.1"};
  r = Run(QSWEEP, With(small, {"--out", "small"}));
  EXPECT_EQ(r.status, 0) << r.output;
  // Two nonzero potentials at two radii give four charged jobs, yet one warning is expected for
  // the whole sweep.
  EXPECT_EQ(count(r.error, precision), 1u) << r.error;
  EXPECT_NE(r.error.find("--precise"), std::string::npos) << r.error;
  r = Run(QSWEEP, With(small, {"--precise", "--out", "small-precise"}));
  EXPECT_EQ(count(r.error, precision), 0u) << r.error;
  // Band levels that drop most of the charge: once, with the remedy. (A charge spread into the volume:
  // the layer carries it, a sheet would refuse it.)
  Write("qsmooth.par", "2\n1.5\n0\n2\n");
  // qsmooth has to run again after its parameter file changes, since qsweep refuses a shape.3m
  // older than qsmooth.par.
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  r = Run(QSWEEP, {"--potentials", "0,100", "--radii", "0.006", "--carriers", "layer", "--out", "bands"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(count(r.error, share), 1u) << r.error;
  // The remedy points to a fifth line, which the four-line file written above does not have. The
  // next qsmooth.par written in this test has it, with the value 1.
  EXPECT_NE(r.error.find("1 on line 5 of 'qsmooth.par'"), std::string::npos) << r.error;
  // 2 materials x 8 levels: a stock DDSCAT stops; one of scripts/ddscat-build (its ddscat.kind
  // beside it) takes 256, and is not warned about.
  Write("qsmooth.par", "2\n1.5\n0\n8\n1\n");
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  // Separate folders are needed because the kind is read from a ddscat.kind beside the executable.
  // In a shared folder that file would describe both scripts.
  fs::create_directories(Path("stock"));
  fs::create_directories(Path("built"));
  const std::string stock = FakeDdscat("stock/ddscat", "exit 0\n"), built = FakeDdscat("built/ddscat", "exit 0\n");
  Write("built/ddscat.kind", "plain\n");
  r = Run(QSWEEP, {"--potentials", "0", "--radii", "0.006", "--carriers", "layer", "--ddscat", stock, "--out", "stock-run"});
  // Exit status is left unchecked in these two runs: the scripts write no results, so the jobs
  // cannot succeed, and the warning is the point. The levels make 2 x 8 = 16 materials.
  EXPECT_EQ(count(r.error, limit), 1u) << r.error;
  r = Run(QSWEEP, {"--potentials", "0", "--radii", "0.006", "--carriers", "layer", "--ddscat", built, "--out", "built-run"});
  EXPECT_EQ(count(r.error, limit), 0u) << r.error;
}

// The process is frozen and then signalled at an early moment of its work, twice for each of three
// signals. Since timing varies, the checks adapt to what is found on disk, and a counter ensures
// that at least one stop really came midway.
TEST_F(Qsweep, APreparationStoppedMidwayLeavesAFolderThatResumeCompletes) {
  // A preparation of 40 jobs of a particle of edge 40: qsweep is paused as soon as the sweep
  // folder appears (well before its jobs are made), then stopped.
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kCoreMantle, 40, ChargePattern::kPoles, 3)));
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  // Ten potentials times four radii give the 40 jobs, which is why job-40 is the last one looked
  // for after the resume.
  const std::vector<std::string> args = {"--potentials", "0,1,2,3,4,5,6,7,8,9", "--radii", "0.02,0.03,0.04,0.05",
                                         "--wavelengths", "0.4 0.8 2 LIN"};
  // Counts the rounds frozen before jobs.csv existed. Without it the test could pass on a fast
  // machine where each preparation had finished before the signal arrived.
  int midway = 0;
  for (int stop : {SIGTERM, SIGINT, SIGHUP, SIGTERM, SIGINT, SIGHUP}) {
    fs::remove_all(Path("sweep"));
    // The test forks by itself, as it needs the process id while qsweep is still working; Run
    // hands back a result of a finished program.
    const pid_t pid = fork();
    // The child must leave through execv or _exit. Returning or calling exit would run the test
    // program's own cleanup in a second process, on the folder the parent is still using.
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout) ||
          !std::freopen("/dev/null", "w", stderr))
        _exit(127);
      std::vector<char*> argv = {const_cast<char*>(QSWEEP)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the argument list by this null pointer. The other pointers refer to
      // strings in args, which stay alive until the program is replaced.
      argv.push_back(nullptr);
      execv(QSWEEP, argv.data());
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    bool ended = false;
    while (!fs::exists(Path("sweep")) && !ended) ended = waitpid(pid, &status, WNOHANG) == pid;
    // When the loop above saw the process end, it has already been reaped and its id may belong to
    // another process, so no signal may be sent to it.
    if (!ended) {
      // SIGSTOP cannot be caught or ignored, so the program holds still while the test looks for
      // jobs.csv.
      kill(pid, SIGSTOP);
      midway += !Exists("sweep/jobs.csv");
      // The signal is sent while the process is stopped and stays pending until SIGCONT wakes it.
      // Continuing first would give it time to make more jobs, or finish, before the signal
      // arrived.
      kill(pid, stop);
      kill(pid, SIGCONT);
      // Waiting until the process is gone matters: the checks below read the folder, and the
      // resume needs it free of another run.
      waitpid(pid, &status, 0);
    }
    // The process may have ended without leaving a sweep folder, and then there is nothing to
    // collect or resume.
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
    // The arguments are the same as those of the stopped run, because a resume whose shaping
    // differs from the record is refused. Leaving out --out makes both use the default folder,
    // sweep.
    const ProgramResult r = Run(QSWEEP, With(args, {"--resume"}));
    EXPECT_EQ(r.status, 0) << stop << r.output;
    EXPECT_TRUE(Exists("sweep/jobs.csv")) << stop;
    // The eighth table of the fortieth job stands for the end of the work: 2 base materials times
    // 4 levels give 8 tables per job.
    EXPECT_TRUE(Exists(Table("sweep/job-40", 8))) << stop;
  }
  EXPECT_GT(midway, 0) << "no stop came before the jobs were made";
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  // One resume at a time: while another run holds the sweep folder, a second says so and touches
  // nothing.
  const int fd = open(Path("sweep/.qsweep.lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  // The test process plays the other run by holding the lock itself. LOCK_NB makes a lock still
  // held by a leftover process fail the test instead of hanging it.
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  // Taken after the lock file was opened, which may have created it, so that the file does not
  // count as a change made by the refused run.
  const auto before = Snapshot(dir_);
  const ProgramResult held = Run(QSWEEP, With(args, {"--resume"}));
  close(fd);
  EXPECT_EQ(held.status, 1);
  EXPECT_NE(held.output.find("qsweep: another qsweep run holds '"), std::string::npos) << held.output;
  EXPECT_EQ(Snapshot(dir_), before);
}

// The expected index is computed here independently, from the level's charge through the carrier
// density and the Drude permittivity to the complex root, then compared with the table text to
// nine digits.
TEST_F(Qsweep, APreciseJobHoldsTheDoubleTablesOfItsOwnPotentialWithTheMassAndTol1e8) {
  // A prepared precise sweep, checked by content: every job's TOL, and its top level's table row
  // by row against the Drude formula in double with the effective mass and mobility of
  // qmatgen.par and the magnitude of the potential.
  MakeParticleFolder();
  // The last two values are the effective mass ratio 0.4 and the mobility 120 cm2/(V s), used
  // again as meff and mobility below. The potential in the first place gives way to --potentials.
  Write("qmatgen.par", "1.0 300 1.0 drude 0.4 120\n");
  ProgramResult r = Run(QSWEEP, {"--precise", "--carriers", "layer", "--potentials", "-1,0,1", "--radii", "0.01", "--wavelengths",
                                 "0.3 0.35 2 LIN"});
  ASSERT_EQ(r.status, 0) << r.output;
  for (int job = 1; job <= 3; ++job)
    EXPECT_NE(Read("sweep/job-" + std::to_string(job) + "/ddscat.par").find("\n1.00e-8 = TOL"), std::string::npos)
        << job;
  // U and -U: the same tables; 0 V: the base index.
  EXPECT_EQ(Read(Table("sweep/job-1", 8)), Read(Table("sweep/job-3", 8)));
  // The top level's charge (charge_levels.dat), the particle's equivalent radius, the suite's
  // constants (as single-precision numbers), all in double from there.
  const std::vector<std::string> levels = Lines(Read("charge_levels.dat"));
  float top = 0;
  // The last line is the highest level. The format skips the level number and reads the charge in
  // single precision, the precision from which the expected values start.
  ASSERT_EQ(std::sscanf(levels.back().c_str(), "%*d %f", &top), 1);
  // The f suffixes matter: rounding to single precision shifts a constant by up to about 6e-8 of
  // its value, more than the 1e-8 allowed for k below.
  const double pi = 3.141592653589793, e = 1.602e-19f, me = 9.1093825e-31f, eps0 = 8.854e-12f, c = 299792458.0f;
  // Radius of the sphere with the volume of 672 dipoles spaced 1 nm apart, in um: (3 x 672 / 4
  // pi)^(1/3) is about 5.434, so about 0.005434 um.
  const float rekv = static_cast<float>(std::pow(3.0 * 672 / 4 / pi, 1.0 / 3.0) * 1e-9 / 1e-6);
  const double scale = static_cast<double>(rekv) / static_cast<double>(0.01f);
  const double meff = 0.4f, mobility = 120.0f;
  // At a fixed potential the charge grows with the radius and the volume with its cube, so density
  // goes with the inverse square: (0.005434 / 0.01)^2 is about 0.295. The division turns carriers
  // per nm3 into carriers per m3, and fabs drops the sign.
  const double density = std::fabs(static_cast<double>(top) * 1.0 * scale * scale) / 1e-27;
  // Squared plasma frequency and damping rate in SI units; 1e-4 converts the mobility from cm2 to
  // m2.
  const double wp2 = density * e * e / (me * meff * eps0), gamma = e / (meff * me * mobility * 1e-4);
  for (const std::string& line : Lines(Read(Table("sweep/job-1", 8)))) {
    double wave = 0, n = 0, k = 0;
    // Skips header lines, which do not parse as three numbers, and rows outside the swept range.
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &wave, &n, &k) != 3 || wave < 0.3 || wave > 0.35) continue;
    // The wavelength as the base table gives it (0.3, not its float neighbour 0.300000012).
    EXPECT_TRUE(line.rfind("0.3\t", 0) == 0 || line.rfind("0.35\t", 0) == 0) << line;
    double n0 = 0;
    for (const std::string& base : Lines(Read("diel/sapphire")))
      if (std::sscanf(base.c_str(), "%lf %lf", &wave, &n0) == 2 && std::fabs(wave - std::stod(line)) < 1e-12) break;
    // The wavelength is parsed from the line again because the search through the base table has
    // overwritten wave. The result is 2 pi c / lambda, about 6.28e15 per second at 0.3 um.
    const double omega = c * 2 * pi / (std::stod(line) * 1e-6);
    const std::complex<double> eps = std::complex<double>(n0 * n0, 0) +
                                     std::complex<double>(-wp2 / (omega * omega + gamma * gamma),
                                                          wp2 * gamma / (omega * (omega * omega + gamma * gamma)));
    // The principal root has a positive real part, and as the imaginary part of eps is positive
    // here, so is that of the index, matching the sign of k in the table.
    const std::complex<double> index = std::sqrt(eps);
    EXPECT_NEAR(n, index.real(), 5.1e-9) << line;  // half a unit of the ninth digit
    // The tolerance is relative because k can be much smaller than n; a fixed tolerance like the
    // one above could hide an error in its leading digits.
    EXPECT_NEAR(k, index.imag(), 1e-8 * index.imag()) << line;
    // Nine significant digits written (a last 0 is left off).
    const std::string re = line.substr(line.find('\t') + 1, line.rfind('\t') - line.find('\t') - 1);
    char nine[32];
    std::snprintf(nine, sizeof nine, "%.9g", std::stod(re));
    // Text that survives a round trip through nine-digit formatting has no more than nine
    // significant digits and no padding. The digit count that follows sets the lower bound, which
    // a six-digit table would miss.
    EXPECT_EQ(re, nine) << line;
    EXPECT_GE(std::count_if(re.begin(), re.end(), [](char d) { return d >= '0' && d <= '9'; }), 8) << line;
  }
  // A precise sweep refuses a DDSCAT whose kind is unknown before anything is made.
  const std::string fake = FakeDdscat("unknown-ddscat", "exit 0\n");
  // The script has no ddscat.kind beside it, which is what makes its kind unknown.
  r = Run(QSWEEP, {"--precise", "--potentials", "0", "--radii", "0.01", "--ddscat", fake, "--out", "refused"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("is a build of unknown kind"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("refused"));
}

// The two sweeps differ in nothing but the constants, so differences in their records and tables
// come from that choice.
TEST_F(Qsweep, TheRecordNamesTheConstantsByValueAndCodataIsAChoiceThatShapesTheJobs) {
  MakeParticleFolder();
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--out", "suite"})).status, 0);
  ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--constants", "codata", "--out", "codata"})).status, 0);
  const nlohmann::json suite = nlohmann::json::parse(Read("suite/sweep.json")),
                       codata = nlohmann::json::parse(Read("codata/sweep.json"));
  EXPECT_EQ(suite["constants"]["name"], "suite");
  // The suite's value is a single-precision number widened to double, which is not equal to the
  // double 1.602e-19. The exact comparison therefore also checks that the record loses no digits.
  EXPECT_EQ(suite["constants"]["e_C"].get<double>(), static_cast<double>(1.602e-19f));
  EXPECT_EQ(suite["constants"]["hbar_J_s"].get<double>(), static_cast<double>(1.0551973e-34f));
  EXPECT_EQ(codata["constants"]["name"], "codata2018");
  EXPECT_EQ(codata["constants"]["e_C"].get<double>(), 1.602176634e-19);
  EXPECT_EQ(codata["constants"]["k_B_J_per_K"].get<double>(), 1.380649e-23);
  EXPECT_EQ(codata["constants"]["eps0_F_per_m"].get<double>(), 8.8541878128e-12);
  EXPECT_FALSE(suite["shaping"].contains("constants"));  // earlier records stay comparable
  // The tables differ; a resume in the other constants is refused.
  EXPECT_NE(Read(Table("suite/job-3", 8)), Read(Table("codata/job-3", 8)));
  // The record in suite has no constants entry under shaping while this run has one, and that
  // missing entry must count as a difference.
  const ProgramResult r = Run(QSWEEP, With(kSweep, {"--constants", "codata", "--out", "suite", "--resume"}));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("(constants differ)"), std::string::npos) << r.output;
  EXPECT_NE(Run(QSWEEP, {"--constants", "nist"}).output.find("--constants got 'nist': suite or codata is expected"),
            std::string::npos);
}

// One particle is swept repeatedly with a single ingredient changed at a time or restored, and the
// JSON records are compared. Fake executables suffice for the records; the descriptive paragraph
// needs finished jobs and so the real DDSCAT.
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
  // A reference into one, which must outlive it. Reading through at() throws on a missing key,
  // whereas operator[] on a constant object may not be used for one.
  const nlohmann::json& p = one.at("provenance");
  EXPECT_EQ(one.at("version"), DDCHARGE_VERSION);
  EXPECT_EQ(p.at("ddscat").at("path"), built);
  EXPECT_EQ(p.at("ddscat").at("kind"), "plain");
  EXPECT_EQ(p.at("ddscat").at("digest").get<std::string>().size(), 16u);
  EXPECT_EQ(p.at("polarizability"), "GKDLDR");
  EXPECT_EQ(p.at("tolerance").get<double>(), 1e-5);
  EXPECT_EQ(p.at("target").at("charge_model"), "conductor");
  // The capacitance is kept as the text of origin.txt, not as a number, hence the comparison with
  // a string.
  EXPECT_EQ(p.at("target").at("capacitance_4pi_eps0_nm"), "10.2908");
  EXPECT_NE(p.at("target").at("target_first_line").get<std::string>().find("AX,AY,AZ= 32 16 16"), std::string::npos);
  // With origin.txt among the digested inputs, editing the particle's origin also changes the
  // shaping that a resume compares.
  EXPECT_EQ(one.at("shaping").at("input_digests").count("origin.txt"), 1u);
  // A sweep whose jobs never finished computed nothing, and is not described as if it had.
  ProgramResult d = Run(QSWEEP, {"--describe", "one"});
  EXPECT_EQ(d.status, 1);
  EXPECT_EQ(d.output, "qsweep: 'one': none of its 4 jobs has finished, so nothing was computed yet: "
                      "run them (qsweep --resume, jobs.txt or sweep.sbatch) and describe it then\n");
  // A methods paragraph from the record and the jobs, once they ran.
  if (HaveDdscat()) {
    // The folder was prepared with the fake script, and the resume with another executable must
    // succeed: the DDSCAT path belongs to the provenance, not to what a resume has to match.
    ASSERT_EQ(Run(QSWEEP, With(kSweep, {"--ddscat", DDSCAT_EXE, "--out", "one", "--resume"})).status, 0);
    d = Run(QSWEEP, {"--describe", "one"});
    ASSERT_EQ(d.status, 0) << d.output;
    EXPECT_EQ(d.output.find("have finished"), std::string::npos) << d.output;
    // The capacitance is expected relative to the equal-volume sphere: 10.2908 / 5.434 is about
    // 1.894, and at a_eff 0.006 um, which is 6 nm, about 11.36 nm.
    for (const std::string& says :
         {std::string("for a target of 672 dipoles (grid edge 12)"), std::string("effective radii 0.006, 0.01 um"),
          std::string("wavelengths 0.4-0.7 um (4, LIN)"), std::string("polarizabilities GKDLDR, error tolerance 10^-5"),
          std::string("in one orientation of the target"),
          // In the grain's own length: the lattice's 10.2908 times the spacing a (4 pi / 3 N)^(1/3).
          "that of its own shape as a conductor (capacitance 4 pi eps0 x " +
              FormatGeneral(10.2908 * std::cbrt(4 * M_PI / (3 * 672.0)) * 6) + " nm at a_eff 0.006 um, " +
              FormatGeneral(10.2908 * std::cbrt(4 * M_PI / (3 * 672.0))) + " times the radius of the sphere of the same volume)",
          std::string("levels that keep the charge"), std::string("at the potentials 0, 1 V"),
          std::string("with the suite's rounded constants"), std::string("Prepared with ddcharge " DDCHARGE_VERSION)})
      EXPECT_NE(d.output.find(says), std::string::npos) << says << "\n" << d.output;
    EXPECT_NE(d.output.find("|m|kd from "), std::string::npos) << d.output;
    // Numbers as a paper prints them: no C library exponents.
    EXPECT_EQ(d.output.find("e+0"), std::string::npos) << d.output;
    EXPECT_EQ(d.output.find("e-0"), std::string::npos) << d.output;
    EXPECT_NE(d.output.find(" x 10^"), std::string::npos) << d.output;
  }
  // Another prescription in ddscat.par: another record (and another shaping).
  std::string par = Read("ddscat.par");
  // Eight characters are the six letters with both quotes, so the replacement has the same length
  // and the rest of the line is untouched.
  par.replace(par.find("'GKDLDR' = CALPHA"), 8, "'LATTDR'");
  Write("ddscat.par", par);
  Run(QSWEEP, With(kSweep, {"--ddscat", built, "--out", "two"}));
  const nlohmann::json two = nlohmann::json::parse(Read("two/sweep.json"));
  EXPECT_EQ(two.at("provenance").at("polarizability"), "LATTDR");
  EXPECT_NE(two.at("shaping"), one.at("shaping"));
  // Sweeps that differ in any of these have records that differ there: the particle's origin, the
  // DDSCAT executable, its kind and the tolerance of the precise path.
  Write("ddscat.par", Read("ddscat.par").replace(Read("ddscat.par").find("'LATTDR'"), 8, "'GKDLDR'"));
  // The line above has put GKDLDR back, so this sweep differs from the first in the origin text
  // alone, and the polarizabilities of the two can be expected equal.
  Write("origin.txt", Read("origin.txt") + "note: another target\n");
  Run(QSWEEP, With(kSweep, {"--ddscat", built, "--out", "three"}));
  fs::create_directories(Path("other"));
  // The trailing shell comment changes the file's bytes but not its behaviour, which is enough for
  // a different digest.
  const std::string other = FakeDdscat("other/ddscat", "exit 0 # another build\n");
  // A precise sweep refuses an executable of unknown kind, so this file is needed for the sweep to
  // be prepared at all.
  Write("other/ddscat.kind", "precise\n");
  Run(QSWEEP, With(kSweep, {"--ddscat", other, "--precise", "--out", "four"}));
  const nlohmann::json three = nlohmann::json::parse(Read("three/sweep.json"));
  const nlohmann::json four = nlohmann::json::parse(Read("four/sweep.json"));
  EXPECT_NE(three["provenance"]["target"], one["provenance"]["target"]);
  EXPECT_EQ(three["provenance"]["polarizability"], one["provenance"]["polarizability"]);
  EXPECT_NE(four["provenance"]["ddscat"]["digest"], three["provenance"]["ddscat"]["digest"]);
  EXPECT_EQ(four["provenance"]["ddscat"]["kind"], "precise");
  EXPECT_EQ(four["provenance"]["tolerance"].get<double>(), 1e-8);
  // This folder exists but holds just the fake executable and its kind, so the message is about
  // the absent record, not an absent folder.
  const ProgramResult none = Run(QSWEEP, {"--describe", "built"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.output, "qsweep: 'built' holds no record of a prepared sweep (sweep.json)\n");
  // The skip stands at the end so that the checks on the records run without DDSCAT too, while the
  // report still shows that the description went untested.
  if (!HaveDdscat()) GTEST_SKIP() << "the description of a sweep that ran needs DDSCAT built from the shared source at " DDSCAT_EXE;
}


// The options must override both the prescription in ddscat.par and the default tolerance. The
// jobs' files and the record are checked separately, since the jobs determine what DDSCAT computes
// and the record what is later reported.
TEST_F(Qsweep, TheChosenPolarizabilitiesAndToleranceGoIntoEveryJobAndTheRecord) {
  MakeParticleFolder();
  ProgramResult r = Run(QSWEEP, With(kSweep, {"--polarizability", "fltrcd", "--tolerance", "1e-6"}));
  ASSERT_EQ(r.status, 0) << r.output;
  // The first and last of the 2 x 2 jobs stand for the whole set.
  for (const char* job : {"sweep/job-1", "sweep/job-4"}) {
    const std::string par = Read(std::string(job) + "/ddscat.par");
    // The leading line break ties the match to the start of a line. The option was given in lower
    // case, so this also checks that it is written in DDSCAT's capitals.
    EXPECT_NE(par.find("\n'FLTRCD' = CALPHA*6"), std::string::npos) << job;
    EXPECT_NE(par.find("\n1e-06 = TOL"), std::string::npos) << job;
  }
  const nlohmann::json record = nlohmann::json::parse(Read("sweep/sweep.json"));
  EXPECT_EQ(record["provenance"]["polarizability"], "FLTRCD");
  EXPECT_EQ(record["provenance"]["tolerance"], 1e-6);
  EXPECT_EQ(record["shaping"]["polarizability"], "FLTRCD");
  // Another prescription is another sweep.
  r = Run(QSWEEP, With(kSweep, {"--polarizability", "LATTDR", "--tolerance", "1e-6", "--resume"}));
  // The tolerance is repeated unchanged, so the polarizability is the one difference and the
  // message must name it alone.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("(polarizability differ)"), std::string::npos) << r.output;
}
