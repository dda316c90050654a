#include "sweep/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"

ConsoleTo::ConsoleTo(int fd) { Redirect(fd); }

ConsoleTo::ConsoleTo(const std::string& path) {
  owned_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  Redirect(owned_);
}

void ConsoleTo::Redirect(int fd) {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int stream : {1, 2}) {
    saved_[stream - 1] = dup(stream);
    if (fd >= 0) dup2(fd, stream);
  }
}

ConsoleTo::~ConsoleTo() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int stream : {1, 2})
    if (saved_[stream - 1] >= 0) {
      dup2(saved_[stream - 1], stream);
      close(saved_[stream - 1]);
    }
  if (owned_ >= 0) close(owned_);
}

std::string LastLineOf(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\a')) text.pop_back();
  const size_t from = text.find_last_of('\n');
  return from == std::string::npos ? text : text.substr(from + 1);
}

std::string LastLine(const std::string& path) {
  std::string text;
  ReadWholeFile(path.c_str(), text);
  return LastLineOf(text);
}

namespace {
const char* failing_program = "qsweep";
}  // namespace

void SetFailingProgram(const char* program) { failing_program = program; }

int SweepFail(const std::string& message) {
  std::printf("%s: %s\n", failing_program, message.c_str());
  return 1;
}

int StartTemporaryConsole(void** handle) {
  std::FILE* log = std::tmpfile();
  *handle = log;
  return log ? fileno(log) : -1;
}

std::string FinishTemporaryConsole(void* handle) {
  std::FILE* log = static_cast<std::FILE*>(handle);
  std::string text;
  std::rewind(log);
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, log)) > 0;) text.append(block, n);
  std::fclose(log);
  return LastLineOf(text);
}

bool WriteSweepText(const std::string& path, const std::string& text) {
  PendingOutput pending(path);
  if (WritePendingText(pending, text) && pending.Commit()) return true;
  std::printf("%s: can't write to '%s'\n", failing_program, path.c_str());
  PrintWriteReason(path.c_str());
  return false;
}
