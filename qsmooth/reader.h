// qsmooth's reader of the particle (shape.3d) and its surface charge (shape.3c).
#pragma once

#include "particle/teleso.h"

// Reads shape.3d and shape.3c of the current folder into part (bits, charge, and a zeroed byte
// array) and allocates smoothed's charge. Returns 0, or 1 after printing why.
int Read_part(TELESO& part, TELESO& smoothed);
