#include "particle/pending_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

PendingOutput::PendingOutput(const std::string& target) : target_(target) {
  namespace fs = std::filesystem;
  const fs::path path(target);
  std::error_code error;
  if (path.filename().empty() || fs::is_directory(path, error)) return;
  // An existing target that its owner made read-only is not replaced behind their back.
  if (fs::exists(path, error) && access(target.c_str(), W_OK) != 0) return;
  fs::path folder = path.parent_path();
  std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return;
  // mkstemp makes the file private; give it the mode a plain new file would have.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  temp_ = name.data();
}

PendingOutput::~PendingOutput() {
  if (!temp_.empty()) std::remove(temp_.c_str());
}

bool PendingOutput::Commit() {
  if (temp_.empty() || std::rename(temp_.c_str(), target_.c_str()) != 0) return false;
  temp_.clear();
  return true;
}
