// Runs a built program in a fresh temporary folder and captures its console and exit status.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

struct ProgramResult {
  int status = -1;      // exit status, or -1 when the program did not exit normally
  std::string output;   // everything written to standard output
};

// Runs program with args in dir, standard input empty.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& dir);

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
  std::filesystem::path dir_;
};

// Whether text ends with tail; shows both when it does not.
testing::AssertionResult EndsWith(const std::string& text, const std::string& tail);

// The lines of a text, without their line breaks.
std::vector<std::string> Lines(const std::string& text);
