// qcharge: the charge of the particle of shape.3d as a conductor held at 1 V (voxels of 1 nm),
// written to shape.3c in electrons per voxel.
#include <cmath>
#include <cstdio>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "qcharge/conductor.h"

namespace {

const char kUsage[] =
    "Usage: qcharge\n"
    "Reads shape.3d of the current folder and writes shape.3c: the charge of the particle as a\n"
    "conductor held at 1 V with voxels of 1 nm, in electrons per voxel, found by conjugate\n"
    "gradients on the surface voxels with FFT products. Prints the capacitance and the charge.\n";

// The particle of shape.3d, announced as the other programs announce it.
int ReadParticle(TELESO& part) {
  std::FILE* file = OpenShape3d(part);
  if (!file) return 1;
  std::printf("Size of the computational space: %d\n", part.res);
  std::printf("Number of dipoles: %d\n", part.realno);
  if (Create_teleso(part, part.res)) {
    std::fclose(file);
    return 1;
  }
  return ReadShapeBodyStep(file, part, "Reading 'shape.3d' file (particle shape)...");
}

void PrintProgress(int iteration, double residual) {
  std::printf("  iteration %d: relative residual %.3e\n", iteration, residual);
  std::fflush(stdout);
}

// The conductor's charge, with the solve's report.
int Solve(const TELESO& part, SparseCharge& charges, double& total) {
  std::puts("Solving for the charge of the conductor at 1 V...");
  std::fflush(stdout);
  ConductorSolution s;
  const std::string fault = ConductorCharge(part, charges, total, s, PrintProgress);
  if (!fault.empty()) {
    std::printf("Can't charge the particle of 'shape.3d': %s\n", fault.c_str());
    return 1;
  }
  std::printf("Solved in %d iterations, relative residual %.3e; %zu surface voxels carry the charge",
              s.iterations, s.residual, s.voxels.size());
  if (s.dropped > 0) std::printf(" (%lld more would take a negative charge and carry none)",
                                 static_cast<long long>(s.dropped));
  std::puts("");
  const double kAttofaradPerNm = ElectronsPerNmVolt() * 1.602176634e-19 / 1e-18;
  std::printf("Capacitance: %s (4 pi eps0 nm) = %s aF\n", FormatGeneral(s.capacitance).c_str(),
              FormatGeneral(s.capacitance * kAttofaradPerNm).c_str());
  // The sphere of the same volume, whose capacitance is its radius: what a user quotes beside the
  // shape's own (a voxel staircase lies 1-2% below the smooth body's).
  const double sphere = std::cbrt(3.0 * part.realno / (4 * 3.141592653589793));
  std::printf("Capacitance of the sphere of the same volume: %s (4 pi eps0 nm); this shape's is %s of it\n",
              FormatGeneral(sphere).c_str(), FormatGeneral(s.capacitance / sphere).c_str());
  std::printf("Charge at 1 V: %s electrons\n", FormatGeneral(total).c_str());
  return 0;
}

// shape.3c, complete under a temporary name before it replaces an earlier one.
int WriteCharge(const TELESO& part, const SparseCharge& charges) {
  std::fputs("Writing 'shape.3c' file (charge distribution)...", stdout);
  PendingOutput pending("shape.3c");
  std::FILE* file = pending.Open("w");
  bool written = file != nullptr;
  if (written) {
    WriteSparseShape3cBody(file, VoxelCount(part.res), charges);
    written = CloseWritten(file) && pending.Commit();
  }
  if (!written) {
    std::puts("Can't write to 'shape.3c' file");
    PrintWriteReason("shape.3c");
    return 1;
  }
  std::puts("O.K.");
  return 0;
}

int Run(int argc, char** argv) {
  if (AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc > 1) {
    std::fputs(kUsage, stdout);
    return 1;
  }
  TELESO part;
  // The particle.
  if (ReadParticle(part)) return 1;
  // Its charge as a conductor at 1 V.
  SparseCharge charges;
  double total = 0;
  if (Solve(part, charges, total)) return 1;
  // shape.3c.
  if (WriteCharge(part, charges)) return 1;
  Free_teleso(part);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
