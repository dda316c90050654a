// ADDA as a sweep's engine: its jobs (the charged shape file and tables of qmatgen's stages, and a
// script of one ADDA run per wavelength with each material's index from the tables), the line that
// runs them, its results.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

// The engine that runs ADDA (scripts/adda-build).
const Engine& AddaEngine();

// ADDA's MPI build for the executable found at path: path itself when its name says MPI, else an
// adda_mpi beside it; empty when there is neither.
std::string AddaMpiExecutable(const std::string& path);

// The most materials ADDA takes (its MAX_NMAT).
constexpr int kAddaMaterials = 60;

// ADDA's options for a DDSCAT prescription (GKDLDR, LATTDR, FLTRCD: the polarizability and the
// interaction term of the same method) or for ADDA's own IGT_SO; empty for another.
std::vector<std::string> AddaPrescription(const std::string& calpha);

// The folder of a job's run of wavelength index w (results/wNNN), relative to the job's.
std::string AddaRunFolder(size_t w);

// ADDA's stopping residual (-eps, the power of ten) for DDSCAT's TOL: the nearest whole power.
int AddaResidual(double tol);

// The Q_ext and Q_abs of one ADDA run's folder, averaged over its polarizations' CrossSec files,
// and the wavelength, equivalent radius and dipoles its log names; false when one is missing.
struct AddaRun {
  double q_ext = 0, q_abs = 0, wavelength = 0, radius = 0;
  long dipoles = 0;
  std::string version;
  std::string arguments;  // the log's command after the executable: what the run was given
};
bool ReadAddaRun(const std::string& folder, AddaRun& run);
