#include "qmatgen/level_charges.h"

#include <cstdio>
#include <filesystem>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/levelcharges.h"
#include "particle/shapefile.h"
#include "qmatgen/materials.h"

int ReadLevelCharges(RunState& s) {
  std::error_code error;
  if (!std::filesystem::exists(kLevelChargesFile, error)) return 0;
  std::string text, fault;
  LevelCharges levels;
  if (!ReadWholeFile(kLevelChargesFile, text) || !ParseLevelCharges(text, levels, fault)) {
    std::printf("Can't read '%s' file: %s. Run 'qsmooth' again.\n", kLevelChargesFile,
                fault.empty() ? "it cannot be read" : fault.c_str());
    return 1;
  }
  // Level charges of another run would put charge where these levels do not.
  if (levels.digest != FileDigest("shape.3m")) {
    std::printf("Can't use '%s' file: it belongs to another run of qsmooth than 'shape.3m'. Run "
                "'qsmooth' again.\n", kLevelChargesFile);
    return 1;
  }
  s.level_charge = levels.charge;
  std::printf("Level charges: the mean charge of each level's voxels, from '%s'\n", kLevelChargesFile);
  return 0;
}

bool CountCharge(RunState& state, LevelledCharge& charge, bool announce) {
  if (announce) std::fputs("Reading 'shape.3c' file (charge distribution)...", stdout);
  File file(OpenForReading("shape.3c"));
  if (!file) {
    if (announce) std::puts("Can't open 'shape.3c' file. Run 'voxprep' first. ");
    return false;
  }
  if (!SumParticleCharge(file.get(), state.part, charge.smoothed)) {
    if (announce) std::puts("Can't read 'shape.3c' file: it does not hold a charge for every voxel");
    return false;
  }
  if (announce) std::puts("O.K.");
  CarrierParams unit = RunCarrierParams(state);
  unit.voltage = 1.0f;
  unit.reff = state.rekv;
  charge.levelled = RepresentedCharge(state, unit);
  return true;
}

void WarnAboutShare(const LevelledCharge& charge) {
  if (!(charge.smoothed > 0) || charge.levelled >= 0.9 * charge.smoothed) return;
  std::fprintf(stderr,
               "Warning: the levels carry %.1f%% of the particle's charge (less than 90%%): the "
               "spectra would show a smaller charge than it holds; write 1 on line 5 of "
               "'qsmooth.par' (levels that keep the charge) or use more levels, and run 'qsmooth' "
               "again\n",
               100.0 * charge.levelled / charge.smoothed);
}
