// A file written under a temporary name beside its target and renamed over it only when done,
// so that a failure never leaves a truncated or empty target behind.
#pragma once

#include <string>

class PendingOutput {
 public:
  // Creates the temporary file in the target's folder; ok() tells whether that worked and the
  // target, if it exists, may be replaced.
  explicit PendingOutput(const std::string& target);
  ~PendingOutput();  // removes the temporary file unless committed
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;

  bool ok() const { return !temp_.empty(); }
  const std::string& temp_path() const { return temp_; }
  // Renames the temporary file over the target; false when that fails.
  bool Commit();

 private:
  std::string target_;
  std::string temp_;
};
