// qmatgen: writes a complete DDSCAT input folder charged/ with one material per
// (base material, charge level).
#include <cstdio>
#include <cstring>
#include <string>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"
#include "qmatgen/materials.h"

namespace {
const char kUsage[] =
    "Usage: qmatgen [--precise] [--constants suite|codata] [--normal-radius N]\n"
    "In the current folder: reads shape.dat, shape.3d, shape.3m, materials.dat, ddscat.par,\n"
    "qmatgen.par, charge.dat and the base tables, and writes the DDSCAT input folder charged/ with\n"
    "one material per (base material, charge level) and levels.csv.\n"
    "  --precise   tables computed in double precision and written with nine significant digits,\n"
    "              and DDSCAT's error tolerance TOL set to 1e-8 (for a DDSCAT built with\n"
    "              scripts/ddscat-build --double)\n"
    "  --constants codata   the tables with the CODATA 2018 constants (e, h, k_B exact; m_e and\n"
    "              eps0 measured) instead of the suite's rounded ones (suite, the default)\n"
    "  --normal-radius N   for sheet carriers: the surface normal averages the particle's outline\n"
    "              within N voxels (2 to 16, default 4)\n"
    "Where the carriers sit is qmatgen.par's word after its numbers: layer (the default: isotropic\n"
    "carriers in each level's voxels), sheet (a surface gas, moving only along the surface) or\n"
    "volume (the whole charge spread evenly through the grain).\n";

int Run(int argc, char** argv) {
  if (AnswerHelp(argc, argv, kUsage)) return 0;
  RunState state;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--precise") {
      state.precise = true;
      state.tolerance = kPreciseTolerance;
    } else if (arg == "--constants" && i + 1 < argc &&
               (std::strcmp(argv[i + 1], "codata") == 0 || std::strcmp(argv[i + 1], "suite") == 0)) {
      state.codata = std::strcmp(argv[++i], "codata") == 0;
    } else if (arg == "--normal-radius" && i + 1 < argc && WholeInt(argv[i + 1], state.normal_radius) &&
               state.normal_radius >= 2 && state.normal_radius <= 16) {
      ++i;
    } else {
      std::fputs(kUsage, stdout);
      return 1;
    }
  }
  state.carriers = ReadCarrierPlace();
  // The folder, the particle with its levels, and charged/shape.dat.
  if (WriteChargedShape(state)) return 1;
  // charged/ddscat.par with the new material list, one wavelength and one radius.
  if (WriteChargedPar(state)) return 1;
  // One refractive-index table per new material.
  if (WriteMaterialFiles(state)) return 1;
  // Every file into place at once; a failure above left charged/ as it was.
  if (CommitOutputs(state, state.folder)) return 1;
  std::puts("O.K.");
  Free_teleso(state.part);
  Free_mat(state.part);
  return 0;
}
}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
