// A file written under a temporary name beside its target and renamed over it only when done,
// so that a failure never leaves a truncated or empty target behind.
#pragma once

#include <signal.h>

#include <cstdio>
#include <string>

// While any PendingOutput lives, SIGTERM, SIGINT and SIGHUP (when not ignored) first remove the
// temporary files of all of them, then end the program as the signal would.
class PendingOutput {
 public:
  // Creates the temporary file in the target's folder, after removing the temporaries of this
  // target that runs killed earlier left behind; ok() tells whether that worked and the target,
  // if it exists, may be replaced (not a folder, not write-protected).
  explicit PendingOutput(const std::string& target);
  ~PendingOutput();  // removes the temporary file unless committed
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  bool ok() const { return !temp_.empty(); }
  const std::string& temp_path() const { return temp_; }
  const std::string& target() const { return target_; }
  // Opens the temporary file for writing (null when not ok or when that fails).
  std::FILE* Open(const char* mode = "w");
  // Renames the temporary file over the target; false when that fails.
  bool Commit();

  // Removes every live temporary file (from a signal handler: async-signal-safe).
  static void RemoveAllTemporaries();

 private:
  void Enlist();
  void Delist();
  std::string target_;
  std::string temp_;
  PendingOutput* prev_ = nullptr;
  PendingOutput* next_ = nullptr;
};

// Holds SIGTERM, SIGINT and SIGHUP back for its life, so that a series of renames that belong
// together (a folder's outputs) finishes before a kill takes effect.
class DeferredStops {
 public:
  DeferredStops();
  ~DeferredStops();
  DeferredStops(const DeferredStops&) = delete;
  DeferredStops& operator=(const DeferredStops&) = delete;

 private:
  sigset_t saved_;
};

// Writes text into the pending output's temporary file (not yet committed); false when that
// fails, with the reason kept for PrintWriteReason.
bool WritePendingText(PendingOutput& output, const std::string& text);

// Whether name is a temporary file of a PendingOutput of target whose process is gone.
bool IsStaleTemporary(const std::string& name, const std::string& target_name);
