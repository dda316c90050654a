// runtune's stages: the backup of ddscat.par and the rewrite of its range lines.
#pragma once

#include <cstdio>

// Copies every line of in to out, each ended by a line break (the text after the last break
// included), replacing the wavelengths and radii lines by the range-line rule.
void RewriteRangeLines(std::FILE* in, std::FILE* out, float wavelength, float radius);

// Rewrites ddscat.par of the current folder for one wavelength and radius, keeping the previous
// file as ddscat.par.bak. Returns 0, or 1 after printing why; ddscat.par is only backed up and
// rewritten when it can be read.
int TuneParFile(float radius, float wavelength);
