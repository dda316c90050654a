/*
 * Writes an output under a temporary name in the target's own folder and renames it over the
 * target on Commit, so the target is not seen half written. The constructor makes the temporary
 * and enlists it; the caller writes through Open, closes the stream and then commits. Without a
 * commit the destructor deletes the temporary. Live temporaries form a linked list that the
 * handler for stop signals walks to delete them, so the list is changed with those signals
 * blocked.
 */
#include "fileio/pending_output.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fileio/fileio.h"

namespace {

namespace fs = std::filesystem;

// Temporaries are named ".<target>.part-<pid>-XXXXXX": the pid tells a stale one from one that
// a run still working on the same folder holds.
std::string TempPrefix(const std::string& target_name) { return "." + target_name + ".part-"; }

void RemoveStaleTemporaries(const fs::path& folder, const std::string& target_name) {
  std::error_code error;
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  for (fs::directory_iterator it(where, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (IsStaleTemporary(name, target_name)) fs::remove(it->path(), error);
  }
}

// The live temporaries, for a signal's cleanup.
PendingOutput* pending_head = nullptr;

const int kStops[] = {SIGTERM, SIGINT, SIGHUP};

void RemoveAndStop(int signal) {
  PendingOutput::RemoveAllTemporaries();
  // With the default action back, raising the signal again ends the process by that signal, which
  // its parent can see.
  std::signal(signal, SIG_DFL);
  raise(signal);
}

// Once: the handler for each stop signal whose disposition is still the default.
void InstallStopHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int stop : kStops) {
    struct sigaction old {};
    // A signal already ignored, as SIGHUP is under nohup, or handled by the program stays so.
    if (sigaction(stop, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemoveAndStop;
    sigemptyset(&action.sa_mask);
    sigaction(stop, &action, nullptr);
  }
}

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int stop : kStops) sigaddset(&set, stop);
  return set;
}

}  // namespace

DeferredStops::DeferredStops() {
  const sigset_t set = StopSet();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

// Restoring the saved mask lets these nest: the one in Enlist, made inside the constructor's,
// leaves the signals blocked when it ends.
DeferredStops::~DeferredStops() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

void PendingOutput::Enlist() {
  InstallStopHandlers();
  DeferredStops hold;
  next_ = pending_head;
  if (pending_head) pending_head->prev_ = this;
  pending_head = this;
}

void PendingOutput::Delist() {
  DeferredStops hold;
  if (prev_) prev_->next_ = next_;
  else if (pending_head == this) pending_head = next_;
  if (next_) next_->prev_ = prev_;
  prev_ = next_ = nullptr;
}

// Runs inside a signal handler: unlink may be called there, while code that allocates may not.
void PendingOutput::RemoveAllTemporaries() {
  for (PendingOutput* p = pending_head; p; p = p->next_)
    if (!p->temp_.empty()) unlink(p->temp_.c_str());
}

bool IsStaleTemporary(const std::string& name, const std::string& target_name) {
  const std::string prefix = TempPrefix(target_name);
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  const std::string rest = name.substr(prefix.size());
  const size_t dash = rest.find('-');
  // For ".out.part-1234-AbC123" rest is "1234-AbC123": the dash is at 4, and 11 - 4 - 1 leaves the
  // six characters mkstemp filled in.
  if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6) return false;
  for (size_t i = 0; i < dash; ++i)
    if (rest[i] < '0' || rest[i] > '9') return false;
  const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
  if (pid <= 0 || pid == static_cast<long>(getpid())) return false;
  // Signal 0 tests for existence. EPERM means a living process of another user, so ESRCH alone
  // makes the file stale.
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// An early return leaves temp_ empty, which makes Open return null and Commit return false.
PendingOutput::PendingOutput(const std::string& target) : target_(target) {
  const fs::path path(target);
  std::error_code error;
  if (path.filename().empty() || fs::is_directory(path, error)) {
    errno = EISDIR;
    NoteWriteFailure();
    return;
  }
  // An existing target that its owner made read-only is not replaced behind their back.
  if (fs::exists(path, error) && access(target.c_str(), W_OK) != 0) {
    NoteWriteFailure();
    return;
  }
  const fs::path folder = path.parent_path();
  RemoveStaleTemporaries(folder, path.filename().string());
  const std::string pattern =
      (folder / (TempPrefix(path.filename().string()) + std::to_string(getpid()) + "-XXXXXX"))
          .string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // From its creation to its registration a stop would leave the file behind: held back.
  DeferredStops hold;
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    NoteWriteFailure();
    return;
  }
  // mkstemp makes the file private; give it the mode a plain new file would have.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  temp_ = name.data();
  Enlist();
}

PendingOutput::~PendingOutput() {
  if (temp_.empty()) return;
  Delist();
  std::remove(temp_.c_str());
}

std::FILE* PendingOutput::Open(const char* mode) {
  if (temp_.empty()) return nullptr;
  std::FILE* file = std::fopen(temp_.c_str(), mode);
  if (!file) NoteWriteFailure();
  return file;
}

bool PendingOutput::Commit() {
  if (temp_.empty()) return false;
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    NoteWriteFailure();
    return false;
  }
  // Off the list before temp_ changes, since the signal handler reads temp_.
  Delist();
  temp_.clear();
  return true;
}

bool WritePendingText(PendingOutput& output, const std::string& text) {
  std::FILE* file = output.Open("wb");
  if (!file) return false;
  // A short write is caught by CloseWritten through the stream's error flag. The caller still has
  // to commit.
  std::fwrite(text.data(), 1, text.size(), file);
  return CloseWritten(file);
}
