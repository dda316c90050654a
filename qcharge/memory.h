// The memory this process may still take, for the checks made before a large allocation.
#pragma once

#include <string>

#include "particle/teleso.h"

// The memory this process could still have: what the system has available, within the process's
// own limits (ulimit -v, its control group's memory.max).
double AvailableMemory();
// bytes as "1.23 GB".
std::string Gigabytes(double bytes);

// Why the space outside the particle cannot be found here (more memory than is available, with
// both amounts); empty when it can.
std::string OuterSpaceFault(const TELESO& part);
