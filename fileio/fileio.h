// fileio/: file handling: inputs opened, outputs written whole under a temporary name, digests.
// File handling shared by every program: opening inputs, closing written files with their error
// check, and the guard that turns an exception into a message.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

// Closes a file when its owner goes out of scope.
struct CloseFile {
  void operator()(std::FILE* file) const {
    if (file) std::fclose(file);
  }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Opens a file for reading like fopen, but refuses a folder (which fopen would open on Linux).
std::FILE* OpenForReading(const char* name, const char* mode = "r");

// Reads a whole file into text; false when it cannot be opened or read (or is a folder).
bool ReadWholeFile(const char* name, std::string& text);

// A file's FNV-1a 64-bit digest as 16 hex digits; empty when it cannot be read.
std::string FileDigest(const std::string& path);
// The same digest of a text in memory.
std::string TextDigest(const std::string& text);

// Closes a file written by the caller; false when anything failed on the way (disk full, ...).
// The system's reason is kept for PrintWriteReason.
bool CloseWritten(std::FILE* file);

// Prints the system's reason of the last failed write or creation (disk full, permission) on
// standard error, where it does not disturb the console of standard output.
void PrintWriteReason(const char* name);

// Whether the last write that failed found its disk full.
bool LastWriteFoundDiskFull();

// Remembers errno as the reason of a failed write or creation.
void NoteWriteFailure();

// The suite's version (the project's).
const char* SuiteVersion();

// Whether the command line asks for the version (its only argument --version): then
// "PROGRAM (ddcharge) VERSION" is printed and the caller ends with status 0.
bool AnswerVersion(int argc, char** argv);

// Whether the command line asks for help (its only argument --help or -h; --version is answered
// as AnswerVersion does): then the usage is
// printed on standard output, and the caller ends with status 0 having touched nothing.
bool AnswerHelp(int argc, char** argv, const char* usage);

// Runs a program's body; memory that runs out outside the announced allocations, or any other
// exception, ends the program with a message and status 1 instead of an abort.
int RunGuarded(int (*body)(int argc, char** argv), int argc, char** argv);
