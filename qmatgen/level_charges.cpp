#include "qmatgen/level_charges.h"

#include <cstdio>
#include <filesystem>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/levelcharges.h"
#include "particle/shapefile.h"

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

int CheckKeptShare(const RunState& state, const LevelledCharge& charge) {
  if (state.level_charge.empty() || !(charge.smoothed > 0)) return 0;
  const double share = charge.levelled / charge.smoothed;
  // The means are floats of nine digits: far inside 1e-4. Less than the whole (a shape.dat of fewer
  // dipoles than shape.3d) is warned about below; more can only be another charge's levels.
  if (share <= 1.0 + 1e-4) return 0;
  std::printf("Can't use '%s' file: its levels carry %.1f%% of the charge of 'shape.3c', more than all "
              "of it: they belong to another charge. Run 'qsmooth' again.\n", kLevelChargesFile, 100.0 * share);
  return 1;
}

double RepresentedCharge(const RunState& s, const CarrierParams& params) {
  double sum = 0;
  const int slots = MaterialsPerBase(s);
  const std::vector<long>& dipoles = s.dipoles.per_material;
  for (int i = 0; i < s.materials; ++i)
    for (int j = 0; j < slots; ++j) {
      const size_t k = static_cast<size_t>(slots) * i + j + 1;
      if (k < dipoles.size()) sum += DipoleCharge(j, slots, params) * dipoles[k];
    }
  return sum;
}

namespace {

// The 1 V, 1 nm charge per dipole of each new material of a base material's block, for the sheet
// and the volume, from the levels' charges (levels: the layer's parameters).
std::vector<float> SlotCharges(const RunState& s, const CarrierParams& levels) {
  const std::vector<long>& all = s.dipoles.per_level;
  const std::vector<long>& surface = s.dipoles.per_level_surface;
  auto count = [](const std::vector<long>& counts, int v) {
    return static_cast<size_t>(v) < counts.size() ? static_cast<double>(counts[static_cast<size_t>(v)]) : 0.0;
  };
  const int L = s.levels;
  if (s.carriers == CarrierPlace::kVolume) {
    // The particle's whole charge over all of its dipoles.
    double charge = 0, dipoles = 0;
    for (int v = 1; v <= L; ++v) {
      charge += static_cast<double>(LevelCharge(v - 1, L, levels)) * count(all, v);
      dipoles += count(all, v);
    }
    return {dipoles > 0 ? static_cast<float>(charge / dipoles) : 0.0f};
  }
  // The sheet: the uncharged material, then each level on the surface. Level 1 also holds inner
  // dipoles, which carry nothing here: its charge goes to its surface dipoles.
  std::vector<float> slots(static_cast<size_t>(L) + 1, 0.0f);
  for (int v = 1; v <= L; ++v) slots[static_cast<size_t>(v)] = LevelCharge(v - 1, L, levels);
  if (L >= 1)
    slots[1] = count(surface, 1) > 0
                   ? static_cast<float>(static_cast<double>(slots[1]) * count(all, 1) / count(surface, 1))
                   : 0.0f;
  return slots;
}

}  // namespace

CarrierParams RunCarrierParams(const RunState& s) {
  CarrierParams params{s.voltage, s.temperature, s.coeff,    s.chargemax,     s.rekv,
                       s.reff,    s.model,       s.meff,     s.mobility,      s.level_charge,
                       s.codata ? &kCodata2018 : &kSuiteConstants};
  if (s.carriers != CarrierPlace::kLayer) params.level_charge = SlotCharges(s, params);
  return params;
}
