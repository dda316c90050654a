// tests/: end-to-end tests and the theory they hold the programs to.
// Runs a built program in a fresh temporary folder and captures its console and exit status.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;      // exit status, or -1 when the program did not exit normally
  std::string output;   // everything written to standard output
  std::string error;    // everything written to standard error
};

// Runs program with args in dir, standard input empty; as the unprivileged user nobody when
// unprivileged is set and the tests run as root (so that permissions hold).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& dir, bool unprivileged = false);

// Why a program cannot be run so that file permissions hold against it (empty when it can).
std::string CannotRunUnprivileged();

// Whether the suite under test was built with the sanitizers: a long physics check, which adds
// nothing there that its Release run has not shown, skips itself in that build.
bool SanitizedBuild();

// Makes the user nobody the owner of folder and of everything in it (when running as root), as a
// user owns their own files; permissions then hold against a program run unprivileged.
void GiveToNobody(const std::filesystem::path& folder);

// A small file system mounted on a folder for the life of the object, to fill up on purpose.
class TinyFileSystem {
 public:
  TinyFileSystem(const std::filesystem::path& folder, int kilobytes);
  ~TinyFileSystem();
  TinyFileSystem(const TinyFileSystem&) = delete;
  TinyFileSystem& operator=(const TinyFileSystem&) = delete;
  // Why it could not be mounted (empty when it was).
  const std::string& failure() const { return failure_; }
  // Fills it up to the last byte.
  void Fill() const;

 private:
  std::filesystem::path folder_;
  std::string failure_;
};

// Every file below folder (relative path -> content), for comparing a folder before and after.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder);

// A test fixture with its own temporary folder, removed afterwards.
class InFolder : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;
  ProgramResult Run(const std::string& program, const std::vector<std::string>& args = {}) const {
    return RunProgram(program, args, dir_);
  }
  ProgramResult RunUnprivileged(const std::string& program,
                                const std::vector<std::string>& args = {}) const {
    return RunProgram(program, args, dir_, true);
  }
  std::filesystem::path dir_;
};

// Whether text ends with tail; shows both when it does not.
testing::AssertionResult EndsWith(const std::string& text, const std::string& tail);

// The lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& text);

// The rows of a CSV by its heading's names.
std::vector<std::map<std::string, std::string>> Table(const std::string& csv);
