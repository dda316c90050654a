// qimport/: a user's own DDSCAT target brought in with a charge (a program and its stages).
// qimport's stages: the target read and placed in a grid, its charge, its parameter file, and
// every output written under a temporary name and moved into place together.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "particle/shapefile.h"
#include "particle/teleso.h"
#include "qimport/outputs.h"
#include "engine/ddscat/target.h"

// The command line of qimport.
struct ImportOptions {
  std::string target, out, charge = "conductor", par;
  int margin = 0;
};

// What the stages hand on.
struct Import {
  DdscatTarget target;
  TELESO part;
  int shift[3] = {0, 0, 0};  // from the target's coordinates to the grid's
  SparseCharge charge;
  std::string par_text;           // the parameter file as written, when --par is given
  std::vector<TableCopy> tables;  // its tables to copy
  double charge_total = 0;        // electrons at 1 V with 1 nm voxels
  double capacitance = 0;         // 4 pi eps0 nm, for the conductor's charge
};

// origin.txt: where the particle came from, for the record of a sweep (one "key: value" a line):
// the command, the target's digest and first line (a calltarget shape names itself and its
// dimensions there), the charge model, the conductor's capacitance and the charge.
std::string ImportOrigin(const ImportOptions& o, const Import& in);

// Each stage prints its line, or its failure ("qimport: ...") and returns 1.
int ReadImportedTarget(const ImportOptions& o, Import& in);
int PlaceImportedTarget(const ImportOptions& o, Import& in);
int ChargeImportedTarget(const ImportOptions& o, Import& in);
int ReadImportedPar(const ImportOptions& o, Import& in);
int WriteImport(const ImportOptions& o, const Import& in);

// The whole import, stage by stage: 0, or 1 after a message.
int ImportTarget(const ImportOptions& o);
