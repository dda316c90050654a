#include "fileio/pending_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class Pending : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("ddcharge_pending_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int Entries() const { return static_cast<int>(std::distance(fs::directory_iterator(dir_), {})); }
  fs::path dir_;
};

// A pid that no process has: one of a child that has ended.
pid_t DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

TEST_F(Pending, CommitReplacesTheTargetAndAnUncommittedOneLeavesNoTrace) {
  Write(Path("out.txt"), "old");
  {
    PendingOutput pending(Path("out.txt"));
    ASSERT_TRUE(pending.ok());
    std::FILE* f = pending.Open();
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(Read(Path("out.txt")), "old");  // nothing changes before the commit
  }
  EXPECT_EQ(Read(Path("out.txt")), "old");
  EXPECT_EQ(Entries(), 1);
  PendingOutput pending(Path("out.txt"));
  std::FILE* f = pending.Open();
  std::fputs("new", f);
  std::fclose(f);
  ASSERT_TRUE(pending.Commit());
  EXPECT_EQ(Read(Path("out.txt")), "new");
  EXPECT_EQ(Entries(), 1);
}

TEST_F(Pending, TheOutputGetsTheModeOfAPlainNewFile) {
  const mode_t old_mask = umask(022);
  PendingOutput pending(Path("out.txt"));
  std::fclose(pending.Open());
  ASSERT_TRUE(pending.Commit());
  umask(old_mask);
  EXPECT_EQ(fs::status(Path("out.txt")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(Pending, AFolderInTheTargetsPlaceIsRefused) {
  fs::create_directory(Path("out.txt"));
  PendingOutput pending(Path("out.txt"));
  EXPECT_FALSE(pending.ok());
  EXPECT_EQ(pending.Open(), nullptr);
}

TEST_F(Pending, StaleTemporariesOfTheTargetAreRemovedOthersKept) {
  const std::string dead = ".out.txt.part-" + std::to_string(DeadPid()) + "-abcdef";
  const std::string alive = ".out.txt.part-" + std::to_string(getppid()) + "-abcdef";
  const std::string other = ".other.txt.part-" + std::to_string(DeadPid()) + "-abcdef";
  for (const std::string& name : {dead, alive, other, std::string("notes.txt")}) Write(Path(name), "x");
  PendingOutput pending(Path("out.txt"));
  EXPECT_FALSE(fs::exists(Path(dead)));
  EXPECT_TRUE(fs::exists(Path(alive)));
  EXPECT_TRUE(fs::exists(Path(other)));
  EXPECT_TRUE(fs::exists(Path("notes.txt")));
  EXPECT_FALSE(IsStaleTemporary(".out.txt.part-12x-abcdef", "out.txt"));
  EXPECT_FALSE(IsStaleTemporary(".out.txt.part--abcdef", "out.txt"));
}

TEST_F(Pending, AStopSignalRemovesTheTemporariesAndWaitsForRenamesInProgress) {
  // A run killed while its outputs are pending leaves no temporary behind; one killed during its
  // renames finishes them first. Each in a child, which the signal ends.
  Write(Path("kept"), "earlier\n");
  const struct {
    const char* name;
    bool during_renames;
    std::string kept;  // what "kept" holds afterwards
  } cases[] = {{"while writing", false, "earlier\n"}, {"during the renames", true, "new\n"}};
  for (const auto& c : cases) {
    const pid_t pid = fork();
    if (pid == 0) {
      PendingOutput a(Path("kept")), b(Path("other"));
      WritePendingText(a, "new\n");
      WritePendingText(b, "new\n");
      if (c.during_renames) {
        DeferredStops hold;
        raise(SIGTERM);  // held back until both are in place
        a.Commit();
        b.Commit();
      } else {
        raise(SIGTERM);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << c.name;
    EXPECT_EQ(Read(Path("kept")), c.kept) << c.name;
    EXPECT_EQ(fs::exists(Path("other")), c.during_renames) << c.name;
    EXPECT_EQ(Entries(), c.during_renames ? 2 : 1) << c.name << ": a temporary is left";
    fs::remove(Path("other"));
    Write(Path("kept"), "earlier\n");
  }
}
