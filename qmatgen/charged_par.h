// qmatgen's second stage: ddscat.par rewritten into charged/ddscat.par.
#pragma once

#include <cstdio>
#include <string>

#include "qmatgen/run_state.h"

// The material file name of a material line of ddscat.par: its first word without the
// apostrophes. False when the word has no closing apostrophe.
bool MaterialName(const std::string& line, std::string& name);

// Copies ddscat.par (in) to charged/ddscat.par (out): the material list becomes the N*L new
// materials, the wavelengths and radii lines single values. Collects matfiles, matfilename,
// wavelenght and reff into state. Returns 0, or 1 after printing why the input is unusable.
int RewriteParFile(std::FILE* in, std::FILE* out, RunState& state);

// The whole stage with its files and messages; 0, or 1 after printing why.
int WriteChargedPar(RunState& state);
