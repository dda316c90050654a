// process/: child processes started with an argument vector, in a folder of their own.
// Child processes: programs found as a shell would find them, started with an argument
// vector (no shell) in a folder of their own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// The executable a name stands for: a path as it is, a bare name searched on the PATH; empty
// when there is no executable file of that name.
std::string FindExecutable(const std::string& name);

// text in single quotes for the shell, whatever it holds.
std::string ShellQuote(const std::string& text);

// A word of a command line as a shell reads it back: as it is when it holds nothing the shell
// treats specially (so that plain command lines stay as they were), else in single quotes.
std::string ShellWord(const std::string& word);

// The words of a line of ShellWord's words (and of plain words separated by blanks).
std::vector<std::string> ShellWords(const std::string& line);

// An exclusive lock of a folder for the life of the object: the file lock (the file name in
// folder) taken without waiting and not passed on to children. held() is false when another
// process holds it, or it could not be taken.
class FolderLock {
 public:
  FolderLock(const std::string& folder, const char* name);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// Starts exe with args in folder, standard input empty (or the file input of that folder),
// standard output and error into the file log in that folder (kept as they are when log is null).
// Its pid, or -1.
pid_t StartChild(const std::string& exe, const std::vector<std::string>& args,
                 const std::string& folder, const char* log, const char* input = nullptr);

// The lock of a job folder while a child runs in it: the file lock (in folder) taken, the child
// started holding it (it lives as long as the child, whatever becomes of this process). Its pid;
// -1 when it could not be started; 0 when another process holds the folder's lock.
// before runs once the lock is held, before the child starts.
pid_t StartLockedChild(const std::string& exe, const std::string& folder, const char* lock,
                       const char* log, const std::function<void()>& before,
                       const std::vector<std::string>& args = {});
