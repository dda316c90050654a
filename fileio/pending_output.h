// A file written under a temporary name beside its target and renamed over it only when done,
// so that a failure never leaves a truncated or empty target behind.
#pragma once

#include <cstdio>
#include <string>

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

 private:
  std::string target_;
  std::string temp_;
};

// Writes text into the pending output's temporary file (not yet committed); false when that
// fails, with the reason kept for PrintWriteReason.
bool WritePendingText(PendingOutput& output, const std::string& text);

// Whether name is a temporary file of a PendingOutput of target whose process is gone.
bool IsStaleTemporary(const std::string& name, const std::string& target_name);
