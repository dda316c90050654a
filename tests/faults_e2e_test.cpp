// Every program that writes, against faults of the file system: a full disk, a read-only folder,
// a write-protected output. Afterwards every file is as it was and no temporary file is left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "tests/harness.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace {

namespace fs = std::filesystem;

class Faults : public InFolder {
 protected:
  // A complete example that every program has run on once, in folder.
  void PrepareRunFolder(const fs::path& folder) {
    ASSERT_TRUE(WriteExampleFolder(folder.string(),
                                   MakeExample(ExampleShape::kCoreMantle, 12, ChargePattern::kPoles, 3)));
    for (const char* program : {QSMOOTH, QMATGEN, QPAINT})
      ASSERT_EQ(RunProgram(program, {}, folder).status, 0) << program;
    ASSERT_EQ(RunProgram(RUNTUNE, {"0.02", "0.55"}, folder).status, 0);
    ASSERT_EQ(RunProgram(VOXCLEAVE, {"shape.3d", "half.3d", "99999", "99999", "0.5"}, folder).status, 0);
  }
};

struct ProgramCall {
  const char* program;
  std::vector<std::string> args;
  const char* failure;  // a text the console must hold
};

const std::vector<ProgramCall>& Calls() {
  static const std::vector<ProgramCall> calls = {
      {QSMOOTH, {}, "Can't write to 'charge_cut.dat' file"},
      {QMATGEN, {}, "Can't write to 'charged/"},
      {QPAINT, {}, "Can't create 'shape.bmp' file"},
      {RUNTUNE, {"0.03", "0.6"}, "Can't write to 'ddscat.par"},
      {VOXCLEAVE, {"shape.3d", "half.3d", "99999", "0.5", "99999"}, "half.3d"},
  };
  return calls;
}

void ExpectFailedAndUnchanged(const ProgramResult& r, const ProgramCall& call,
                              std::map<std::string, std::string> before,
                              std::map<std::string, std::string> after) {
  EXPECT_EQ(r.status, 1) << call.program << "\n" << r.output;
  EXPECT_NE(r.output.find(call.failure), std::string::npos) << call.program << "\n" << r.output;
  EXPECT_FALSE(r.error.empty()) << call.program << ": the system's reason on standard error";
  before.erase("filler");
  after.erase("filler");
  EXPECT_EQ(after, before) << call.program;
}

}  // namespace

TEST_F(Faults, AFullDiskChangesNoFile) {
  const fs::path disk_folder = dir_ / "disk";
  TinyFileSystem disk(disk_folder, 4096);
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  PrepareRunFolder(disk_folder);
  disk.Fill();
  for (const ProgramCall& call : Calls()) {
    const auto before = Snapshot(disk_folder);
    const ProgramResult r = RunProgram(call.program, call.args, disk_folder);
    ExpectFailedAndUnchanged(r, call, before, Snapshot(disk_folder));
  }
}

TEST_F(Faults, AReadOnlyFolderChangesNoFile) {
  const std::string cannot = CannotRunUnprivileged();
  if (!cannot.empty()) GTEST_SKIP() << cannot;
  PrepareRunFolder(dir_);
  GiveToNobody(dir_);
  // The run folder and charged/ are read-only for their owner.
  const auto read_only = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir_, read_only);
  fs::permissions(dir_ / "charged", read_only);
  for (const ProgramCall& call : Calls()) {
    const auto before = Snapshot(dir_);
    const ProgramResult r = RunProgram(call.program, call.args, dir_, true);
    ExpectFailedAndUnchanged(r, call, before, Snapshot(dir_));
  }
  fs::permissions(dir_, fs::perms::all);
  fs::permissions(dir_ / "charged", fs::perms::all);
}

TEST_F(Faults, AWriteProtectedOutputIsNotReplaced) {
  const std::string cannot = CannotRunUnprivileged();
  if (!cannot.empty()) GTEST_SKIP() << cannot;
  PrepareRunFolder(dir_);
  GiveToNobody(dir_);
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* name : {"charge_cut.dat", "charged/shape.dat", "shape.bmp", "ddscat.par.bak",
                           "half.3d"})
    fs::permissions(dir_ / name, read_only);
  for (const ProgramCall& call : Calls()) {
    const auto before = Snapshot(dir_);
    const ProgramResult r = RunProgram(call.program, call.args, dir_, true);
    ExpectFailedAndUnchanged(r, call, before, Snapshot(dir_));
  }
}

TEST_F(Faults, EveryProgramAndScriptAnswersHelpAndTouchesNothing) {
  // In a prepared run folder, where a careless run would change something.
  PrepareRunFolder(dir_);
  const auto before = Snapshot(dir_);
  for (const char* program : {QSMOOTH, QMATGEN, QPAINT, RUNTUNE, VOXCLEAVE, QIMPORT, QSWEEP, QCHARGE, QTHEORY, MAKEEXAMPLE,
                              MAKEGRAIN}) {
    for (const char* flag : {"--help", "-h"}) {
      const ProgramResult r = RunProgram(program, {flag}, dir_);
      EXPECT_EQ(r.status, 0) << program << " " << flag;
      EXPECT_EQ(r.output.rfind("Usage: ", 0), 0u) << program << " " << flag << ":\n" << r.output;
    }
    // The version, as a methods section quotes it.
    const ProgramResult v = RunProgram(program, {"--version"}, dir_);
    EXPECT_EQ(v.status, 0) << program;
    EXPECT_EQ(v.output, fs::path(program).filename().string() + " (ddcharge) " DDCHARGE_VERSION "\n") << program;
  }
  EXPECT_EQ(Snapshot(dir_), before);
  // The scripts: their comment head, status 0, no build and no run folder made.
  const fs::path scripts = SCRIPTS_DIR;
  const auto project = Snapshot(scripts.parent_path() / "scripts");
  const bool had_run = fs::exists(scripts.parent_path() / "run");
  for (const char* script : {"example", "test", "pipeline", "ddscat-build", "adda-build", "deps", "fuzz"}) {
    const ProgramResult r = RunProgram("/bin/bash", {(scripts / script).string(), "--help"}, dir_);
    EXPECT_EQ(r.status, 0) << script << r.error;
    EXPECT_FALSE(r.output.empty()) << script;
    const ProgramResult v = RunProgram("/bin/bash", {(scripts / script).string(), "--version"}, dir_);
    EXPECT_EQ(v.status, 0) << script << v.error;
    EXPECT_EQ(v.output, std::string(script) + " (ddcharge) " DDCHARGE_VERSION "\n") << script;
  }
  EXPECT_EQ(Snapshot(dir_), before);
  EXPECT_EQ(Snapshot(scripts.parent_path() / "scripts"), project);
  EXPECT_EQ(fs::exists(scripts.parent_path() / "run"), had_run);
}

TEST_F(Faults, DdscatBuildRefusesWhatIsNoSourceInOneLineAndLeavesNoBuildFolder) {
  fs::create_directories(Path("empty"));
  Write("notes.txt", "not a tarball\n");
  const struct {
    const char* source;
    const char* says;
  } cases[] = {
      {"empty", "ddscat-build: the folder 'empty' holds no src/DDSCAT.f90: give DDSCAT 7.3's source (its "
                "tarball, or the folder it unpacks to)\n"},
      {"notes.txt", "ddscat-build: 'notes.txt' is not a gzipped tar archive: give DDSCAT 7.3's source "
                    "(ddscat7.3.3_200717.tgz)\n"},
  };
  for (const auto& c : cases) {
    const ProgramResult r =
        RunProgram("/bin/bash", {(fs::path(SCRIPTS_DIR) / "ddscat-build").string(), c.source, "prefix"}, dir_);
    EXPECT_EQ(r.status, 1) << c.source;
    EXPECT_EQ(r.error, c.says) << c.source;
    EXPECT_FALSE(fs::exists(Path("prefix"))) << c.source;
  }
}

TEST_F(Faults, AStaleTemporaryGoesButALiveOneOfAnotherUserStays) {
  // In the run folder, with the bare names the programs use: runtune run as the user nobody finds
  // a temporary of ddscat.par left by a process that has ended (removed) and one of a process of
  // another user that still runs (this test's own, as root: kept, though nobody may not signal it).
  const std::string cannot = CannotRunUnprivileged();
  if (!cannot.empty()) GTEST_SKIP() << cannot;
  PrepareRunFolder(dir_);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string stale = ".ddscat.par.part-" + std::to_string(ended) + "-abcdef";
  const std::string live = ".ddscat.par.part-" + std::to_string(getpid()) + "-ghijkl";
  Write(stale, "left by a killed run\n");
  Write(live, "being written\n");
  GiveToNobody(dir_);
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(Path(live).c_str(), 0, 0), 0);
  }
  const ProgramResult r = RunProgram(RUNTUNE, {"0.03", "0.6"}, dir_, true);
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  EXPECT_FALSE(Exists(stale));
  EXPECT_TRUE(Exists(live));
  EXPECT_EQ(Read(live), "being written\n");
}

namespace {

// A stand-in for DDSCAT's source: the material-limit line, and a Makefile whose targets run make_body.
void WriteFakeSource(Faults& t, const std::string& make_body) {
  fs::create_directories(t.Path("source/src"));
  t.Write("source/src/DDSCAT.f90", "      PARAMETER(MXCOMP=9)\n");
  t.Write("source/src/Makefile", "ddscat calltarget:\n\t" + make_body + "\n");
}

std::vector<std::string> BuildFolders(const fs::path& prefix) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(prefix, error))
    if (entry.path().filename().string().rfind("build.", 0) == 0) found.push_back(entry.path().string());
  return found;
}

}  // namespace

TEST_F(Faults, DdscatBuildInstallsWholeAndRemovesWhatKilledRunsLeft) {
  WriteFakeSource(*this, "printf '#!/bin/sh\\n' > $@ && chmod +x $@");
  fs::create_directories(Path("prefix/build.2147483646.AbCdEf"));  // of a process that is gone
  fs::create_directories(Path("prefix/build.notmine"));            // not of our naming: kept
  const std::string script = (fs::path(SCRIPTS_DIR) / "ddscat-build").string();
  const ProgramResult r = RunProgram("/bin/bash", {script, "source", "prefix"}, dir_);
  ASSERT_EQ(r.status, 0) << r.error;
  EXPECT_EQ(r.output, fs::canonical(Path("prefix")).string() + "/bin/ddscat\n");
  EXPECT_EQ(Read("prefix/bin/ddscat.kind"), "plain\n");
  EXPECT_TRUE(Exists("prefix/bin/calltarget"));
  EXPECT_TRUE(Exists("prefix/stamp"));
  for (const char* left : {"prefix/bin/ddscat.new", "prefix/bin/ddscat.kind.new", "prefix/stamp.new"})
    EXPECT_FALSE(Exists(left)) << left;
  EXPECT_EQ(BuildFolders(Path("prefix")), std::vector<std::string>{Path("prefix/build.notmine")});
}

TEST_F(Faults, AStopSignalReachesDdscatBuildsMakeAtOnce) {
  // The make runs far longer than the test waits: the script must pass the signal on, not wait.
  const std::string marker = "sleep 4171.25";
  WriteFakeSource(*this, marker);
  const std::string script = (fs::path(SCRIPTS_DIR) / "ddscat-build").string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0 || !std::freopen("/dev/null", "w", stderr)) _exit(127);
    execl("/bin/bash", "bash", script.c_str(), "source", "prefix", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  auto make_running = [&] {
    const ProgramResult p = RunProgram("/usr/bin/pgrep", {"-f", marker}, dir_);
    return p.status == 0;
  };
  for (int i = 0; i < 300 && !make_running(); ++i) usleep(100000);
  ASSERT_TRUE(make_running()) << "the make never started";
  kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) usleep(100000);
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    RunProgram("/usr/bin/pkill", {"-f", marker}, dir_);
    FAIL() << "ddscat-build went on waiting for its make after SIGTERM";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130);
  for (int i = 0; i < 50 && make_running(); ++i) usleep(100000);
  EXPECT_FALSE(make_running()) << "the make outlived the script";
  EXPECT_TRUE(BuildFolders(Path("prefix")).empty());
  EXPECT_FALSE(Exists("prefix/bin/ddscat"));
}

TEST_F(Faults, QsmoothOnANearlyFullDiskLeavesItsOutputsAllOldOrAllNew) {
  // With a few pages free the small outputs fit and shape.3m may not: they must never be of two
  // runs (a new charge.dat beside an old shape.3m gives qmatgen a charge that no run found).
  const fs::path disk_folder = dir_ / "disk";
  TinyFileSystem disk(disk_folder, 4096);
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  PrepareRunFolder(disk_folder);
  const char* outputs[] = {"charge.dat", "shape.3m", "charge_cut.dat", "charge_levels.dat"};
  std::map<std::string, std::string> old_outputs, new_outputs;
  for (const char* name : outputs) old_outputs[name] = ReadText((disk_folder / name).string());
  // Another smoothing: every output differs from the earlier run's.
  WriteText((disk_folder / "qsmooth.par").string(), "3\n1.5\n0\n4\n1\n");
  ASSERT_EQ(RunProgram(QSMOOTH, {}, disk_folder).status, 0);
  for (const char* name : outputs) {
    new_outputs[name] = ReadText((disk_folder / name).string());
    ASSERT_NE(new_outputs[name], old_outputs[name]) << name;
  }
  disk.Fill();
  const fs::path filler = disk_folder / "filler";
  const auto full = fs::file_size(filler);
  int failed = 0;
  for (uintmax_t free_bytes = 0; free_bytes <= 6 * 4096; free_bytes += 2048) {
    for (const char* name : outputs) WriteText((disk_folder / name).string(), old_outputs[name]);
    fs::resize_file(filler, full > free_bytes ? full - free_bytes : 0);
    const ProgramResult r = RunProgram(QSMOOTH, {}, disk_folder);
    failed += r.status != 0;
    int fresh = 0;
    for (const char* name : outputs) fresh += ReadText((disk_folder / name).string()) == new_outputs[name];
    EXPECT_TRUE(fresh == 0 || fresh == 4) << free_bytes << " bytes free: " << fresh << " of 4 outputs new";
    EXPECT_EQ(fresh == 4, r.status == 0) << free_bytes << " bytes free\n" << r.output;
    for (const auto& entry : fs::directory_iterator(disk_folder))
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
  }
  EXPECT_GT(failed, 0) << "the disk never ran full";
}

TEST_F(Faults, OnAFullDiskQchargeQimportQsweepAndQtheorySayWhy) {
  const fs::path disk_folder = dir_ / "disk";
  TinyFileSystem disk(disk_folder, 4096);
  if (!disk.failure().empty()) GTEST_SKIP() << disk.failure();
  ASSERT_TRUE(WriteExampleFolder(disk_folder.string(),
                                 MakeExample(ExampleShape::kCoreMantle, 12, ChargePattern::kUniform, 1)));
  ASSERT_EQ(RunProgram(QSMOOTH, {}, disk_folder).status, 0);
  // A small DDSCAT target: a block of 2 x 2 x 2 dipoles.
  std::string target =
      " >TARCEL  a block\n        8 = NAT\n  1 0 0 = A_1 vector\n  0 1 0 = A_2 vector\n"
      "  1 1 1 = lattice spacings (d_x,d_y,d_z)/d\n  0 0 0 = lattice offset x0(1-3) = (x_TF,y_TF,z_TF)/d\n"
      "     JA  IX  IY  IZ ICOMP(x,y,z)\n";
  for (int i = 0; i < 8; ++i)
    target += std::to_string(i + 1) + " " + std::to_string(i & 1) + " " + std::to_string(i >> 1 & 1) + " " +
              std::to_string(i >> 2) + " 1 1 1\n";
  WriteText((disk_folder / "target.out").string(), target);
  // How the particle was made, as qtheory reads it and checks (a core-mantle sphere has a theory).
  WriteText((disk_folder / "origin.txt").string(), "origin: makeexample\ncommand: makeexample disk coremantle 12 uniform\n");
  disk.Fill();
  const fs::path filler = disk_folder / "filler";
  const auto full = fs::file_size(filler);
  for (uintmax_t free_bytes : {0, 4096, 16384}) {
    fs::resize_file(filler, full - std::min<uintmax_t>(full, free_bytes));
    const struct {
      const char* program;
      std::vector<std::string> args;
    } calls[] = {{QSWEEP, {"--potentials", "0,1", "--radii", "0.01"}}, {QIMPORT, {"target.out", "imported"}},
                 {QTHEORY, {"--potentials", "0,1", "--radii", "0.01", "--carriers", "sheet"}},
                 {QCHARGE, {}}};  // last: it writes shape.3c anew, after which the levels are stale
    for (const auto& call : calls) {
      const ProgramResult r = RunProgram(call.program, call.args, disk_folder);
      const std::string said = r.output + r.error;
      // With no byte free every program fails; with a few pages some may still fit.
      if (free_bytes == 0) {
        EXPECT_EQ(r.status, 1) << call.program;
      }
      if (r.status != 0) {
        EXPECT_TRUE(said.find("No space left on device") != std::string::npos || said.find("is full") != std::string::npos)
            << call.program << " with " << free_bytes << " bytes free:\n" << said;
      }
      fs::remove_all(disk_folder / "imported");
      fs::remove_all(disk_folder / "sweep");
      // A failed qtheory leaves no half-written folder behind.
      if (call.program == std::string(QTHEORY) && r.status != 0) {
        EXPECT_FALSE(fs::exists(disk_folder / "theory"));
      }
      fs::remove_all(disk_folder / "theory");
    }
  }
}

TEST_F(Faults, AHangupCleansUpLikeATerminateUnlessTheProgramWasStartedToIgnoreIt) {
  // qmatgen waits on shape.3m (a pipe the test serves) with charged/shape.dat pending: a stop
  // then must remove the temporary; a hangup that the program's starter ignored (nohup) must stay
  // ignored, and the run goes on to its end.
  PrepareRunFolder(dir_);
  fs::remove(Path("charge_levels.dat"));  // its check would read shape.3m a second time
  const std::string levels = Read("shape.3m");
  signal(SIGPIPE, SIG_IGN);
  auto temporaries = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(Path("charged")))
      n += entry.path().filename().string().find(".part-") != std::string::npos;
    return n;
  };
  const struct {
    const char* name;
    int signal;
    bool ignored;
  } cases[] = {{"terminate", SIGTERM, false}, {"interrupt", SIGINT, false}, {"hangup", SIGHUP, false},
               {"hangup under nohup", SIGHUP, true}};
  for (const auto& c : cases) {
    const auto before = Snapshot(Path("charged"));
    fs::remove(Path("shape.3m"));
    ASSERT_EQ(mkfifo(Path("shape.3m").c_str(), 0644), 0);
    const std::string command = std::string(c.ignored ? "trap '' HUP; " : "") + "exec " QMATGEN " > qmatgen.console 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    int fd = -1;
    for (int i = 0; i < 100000 && fd < 0; ++i) {
      fd = open(Path("shape.3m").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) usleep(200);
    }
    ASSERT_GE(fd, 0) << c.name << ": qmatgen never opened shape.3m";
    EXPECT_EQ(temporaries(), 1) << c.name << ": charged/shape.dat is pending";
    kill(pid, c.signal);
    usleep(100000);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (c.ignored) {
      ssize_t written = write(fd, levels.data(), levels.size());
      (void)written;
    }
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << " " << Read("qmatgen.console");
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.name << " " << status;
      EXPECT_EQ(Snapshot(Path("charged")), before) << c.name;
    }
    EXPECT_EQ(temporaries(), 0) << c.name;
    fs::remove(Path("shape.3m"));
    Write("shape.3m", levels);
  }
}

TEST_F(Faults, DdscatBuildsPreciseDefaultPrefixIsNotThePlainOnes) {
  // Both builds from one source with the default prefixes: the precise one must not replace the
  // plain one.
  WriteFakeSource(*this, "printf '#!/bin/sh\\n' > $@ && chmod +x $@");
  Write("source/src/Makefile", "PRECISION\t= sp\n" + Read("source/src/Makefile"));
  Write("source/src/writesca.f90", "9056  FORMAT(1P,E11.4,4E11.4,E12.4,E11.4,E11.4,I6)\n"
                                   "9057  FORMAT(1P,E11.4,E11.4,3E12.4)\n");
  const std::string script = (fs::path(SCRIPTS_DIR) / "ddscat-build").string();
  const std::string home = "HOME='" + Path("home") + "' exec bash '" + script + "' ";
  const ProgramResult plain = RunProgram("/bin/bash", {"-c", home + "source"}, dir_);
  const ProgramResult precise = RunProgram("/bin/bash", {"-c", home + "--double source"}, dir_);
  ASSERT_EQ(plain.status, 0) << plain.error;
  ASSERT_EQ(precise.status, 0) << precise.error;
  EXPECT_EQ(plain.output, fs::canonical(Path("home")).string() + "/.local/ddscat/bin/ddscat\n");
  EXPECT_EQ(precise.output, fs::canonical(Path("home")).string() + "/.local/ddscat-double/bin/ddscat\n");
  EXPECT_EQ(Read("home/.local/ddscat/bin/ddscat.kind"), "plain\n");
  EXPECT_EQ(Read("home/.local/ddscat-double/bin/ddscat.kind"), "precise\n");
}
