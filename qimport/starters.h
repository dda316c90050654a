// Commented parameter files to start from, for qsmooth, qmatgen and qpaint.
#pragma once

#include <string>

std::string StarterQsmoothPar();
std::string StarterQmatgenPar();
std::string StarterQpaintPar();
