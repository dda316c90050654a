#include "process/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

TEST(Child, AFolderRunsOneLockedChildAtATimeAndTheLockLivesWithIt) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("qsweep_lock_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string slow = (dir / "slow").string();
  std::FILE* script = std::fopen(slow.c_str(), "w");
  ASSERT_NE(script, nullptr);
  std::fputs("#!/bin/sh\nexec sleep 30\n", script);
  std::fclose(script);
  fs::permissions(slow, fs::perms::owner_all);
  int before = 0;
  const pid_t first = StartLockedChild(slow, dir.string(), ".lock", nullptr, [&] { ++before; });
  ASSERT_GT(first, 0);
  // The starting process lets go of its descriptor at once: the child alone holds the lock.
  EXPECT_EQ(StartLockedChild(slow, dir.string(), ".lock", nullptr, [&] { ++before; }), 0);
  EXPECT_EQ(before, 1);  // nothing prepared for the child that was not started
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  const pid_t second = StartLockedChild("/bin/true", dir.string(), ".lock", nullptr, [&] { ++before; });
  ASSERT_GT(second, 0);
  waitpid(second, nullptr, 0);
  EXPECT_EQ(before, 2);
  fs::remove_all(dir);
}

TEST(Child, CommandLineWordsComeBackWhateverTheyHold) {
  const std::vector<std::string> words = {"makeexample", "my particle", "it's", "tab\there", "", "a\\b",
                                          "$HOME", "plain/path-1.5", "''"};
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + ShellWord(w);
  EXPECT_EQ(ShellWords(line), words) << line;
  // Plain words stay as they were written, so that older lines read the same.
  EXPECT_EQ(ShellWord("plain/path-1.5"), "plain/path-1.5");
  EXPECT_EQ(ShellWords("qimport target.out out  --charge conductor"),
            (std::vector<std::string>{"qimport", "target.out", "out", "--charge", "conductor"}));
}

