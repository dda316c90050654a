#include "qcharge/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "particle/outside.h"

// The memory this process could still have: the kernel's estimate of what is available without
// swapping, and no more than its own limits allow: its address-space limit (ulimit -v) less what
// it maps already, and its control group's memory.max less what the group uses.
double AvailableMemory() {
  double available = 0;
  {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    double kib = 0;
    while (meminfo >> key >> kib) {
      if (key == "MemAvailable:") {
        available = kib * 1024;
        break;
      }
      meminfo.ignore(1 << 10, '\n');
    }
  }
  if (available <= 0) {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    available = pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0;
  }
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    std::ifstream status("/proc/self/status");
    double mapped = 0;
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmSize:", 0) == 0) mapped = std::strtod(line.c_str() + 7, nullptr) * 1024;
    available = std::min(available, std::max(0.0, static_cast<double>(limit.rlim_cur) - mapped));
  }
  // cgroup v2: "0::/path" in /proc/self/cgroup names the group's folder under /sys/fs/cgroup.
  std::ifstream cgroup("/proc/self/cgroup");
  for (std::string line; std::getline(cgroup, line);) {
    if (line.rfind("0::", 0) != 0) continue;
    const std::string folder = "/sys/fs/cgroup" + line.substr(3);
    std::ifstream max_file(folder + "/memory.max"), current_file(folder + "/memory.current");
    std::string max_text;
    double current = 0;
    if (max_file >> max_text && max_text != "max" && current_file >> current)
      available = std::min(available, std::max(0.0, std::strtod(max_text.c_str(), nullptr) - current));
  }
  return available;
}

std::string Gigabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
  return text;
}

std::string OuterSpaceFault(const TELESO& part) {
  const double needed = OuterSpace::MemoryNeeded(part), available = AvailableMemory();
  if (available > 0 && needed > available)
    return "finding the space outside the particle needs " + Gigabytes(needed) + " of memory and " +
           Gigabytes(available) + " are available";
  return "";
}
