// qimport's outputs: the suite's files of an imported target, and a DDSCAT parameter file made
// ready for it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "particle/teleso.h"
#include "engine/ddscat/target.h"

// The DDSCAT shape file of the target in the grid: the header kept but for the lattice offset,
// moved by the shift that carries the rows to coordinates relative to the grid's centre, so that
// DDSCAT places every dipole where it was; the rows in their order with their materials.
std::string ImportedShapeDat(const DdscatTarget& target, const TELESO& part, const int shift[3]);

// The largest material number of the target.
int LargestMaterial(const DdscatTarget& target);

// A table that --par copies: from (as the parameter file names it, resolved) to (in OUTDIR).
struct TableCopy {
  std::string from, to;
};

// The parameter file with its shape directive set to FROM_FILE and its material tables named
// "diel/<name>" (their copies beside it). Returns an empty text, or what is wrong (no CSHAPE
// line, no NCOMP line, a material line without its name in apostrophes).
std::string ImportedPar(const std::string& par, const std::string& par_folder, std::string& out,
                        std::vector<TableCopy>& tables);
