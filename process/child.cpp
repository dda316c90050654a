/*
 * Finds programs, starts them as child processes in a given folder, and converts between argument
 * lists and shell text. A child can be started under a lock file that it keeps for its lifetime,
 * while FolderLock holds such a lock for the calling process itself. Failures come back as an
 * empty string, a negative number or an exit status, depending on the step.
 */
#include "process/child.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

std::string FindExecutable(const std::string& name) {
  auto usable = [](const fs::path& p) {
    std::error_code error;
    return fs::is_regular_file(p, error) && access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos)
    return usable(name) ? fs::absolute(name).lexically_normal().string() : "";
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "";
  size_t start = 0;
  // The <= lets an empty last entry count: after "/bin:" start equals the length and the current
  // folder is tried.
  while (start <= dirs.size()) {
    const size_t colon = dirs.find(':', start);
    const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    // Absolute, because StartChild changes folder before execv.
    if (usable(candidate)) return fs::absolute(candidate).string();
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

pid_t StartChild(const std::string& exe, const std::vector<std::string>& args,
                 const std::string& folder, const char* log, const char* input) {
  // Built before the fork, so the child allocates nothing; the pointers borrow from exe and args.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // From here on only the child runs. It leaves by _exit, so buffers copied from the parent are
  // not flushed twice, and the parent sees 127 only as an exit status.
  if (chdir(folder.c_str()) != 0) _exit(127);
  // Opened after chdir, so relative input and log paths are taken from folder.
  const int none = open(input ? input : "/dev/null", O_RDONLY);
  if (none < 0) _exit(127);
  dup2(none, 0);
  if (log) {
    const int out = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) _exit(127);
    dup2(out, 1);
    dup2(out, 2);
  }
  execv(exe.c_str(), argv.data());
  _exit(127);
}

pid_t StartLockedChild(const std::string& exe, const std::string& folder, const char* lock,
                       const char* log, const std::function<void()>& before,
                       const std::vector<std::string>& args) {
  // Not closed on exec: the child inherits the locked descriptor and with it the lock.
  const int fd = open((fs::path(folder) / lock).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return errno == EWOULDBLOCK ? 0 : -1;
  }
  // Runs with the lock already held and before the child exists.
  before();
  const pid_t pid = StartChild(exe, args, folder, log);
  // The lock belongs to the open file shared with the child, so this close does not release it. If
  // the fork failed, it does.
  close(fd);
  return pid;
}

// A quote inside closes the string, adds \' and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ShellWord(const std::string& word) {
  // An empty word must be quoted, or it would vanish from the line.
  const bool plain = !word.empty() && word.find_first_of(" \t\n'\"\\$`*?[]{}()<>|&;~#!") == std::string::npos;
  return plain ? word : ShellQuote(word);
}

std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false, escaped = false;
  for (char c : line) {
    if (escaped) {
      word += c;
      escaped = false;
    } else if (quoted) {
      if (c == '\'') quoted = false;
      else word += c;
    } else if (c == '\'') {
      // Setting in_word here makes '' yield an empty word.
      quoted = in_word = true;
    } else if (c == '\\') {
      escaped = in_word = true;  // the next character as it is ('\'' within a quoted word)
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

FolderLock::FolderLock(const std::string& folder, const char* name) {
  // O_CLOEXEC keeps the lock from passing to programs started meanwhile, unlike in
  // StartLockedChild.
  fd_ = open((fs::path(folder) / name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}
