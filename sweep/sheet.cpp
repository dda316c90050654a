#include "sweep/sheet.h"

#include <cmath>
#include <cstdio>

#include "localfield/factor.h"
#include "numtext/numtext.h"
#include "qmatgen/level_charges.h"
#include "sweep/jobs.h"

namespace {

// G as a number where it is real, else as re+imi.
std::string FactorText(std::complex<double> g) {
  if (g.imag() == 0) return FormatGeneral(g.real());
  return FormatGeneral(g.real()) + (g.imag() < 0 ? "" : "+") + FormatGeneral(g.imag()) + "i";
}

}  // namespace

std::string SheetLocalField(const SweepPlan& plan, RunState& state, nlohmann::json& record) {
  std::vector<IndexTable> tables(plan.tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::string fault = ReadIndexTable(plan.tables[i], tables[i]);
    if (!fault.empty()) return "'" + plan.tables[i] + "': " + fault;
  }
  // Each level's carriers per dipole weigh it where a level has no dipole of its own.
  const CarrierParams params = RunCarrierParams(state);
  const int slots = MaterialsPerBase(state);
  std::vector<double> weights;
  for (int v = 0; v < slots; ++v) weights.push_back(std::fabs(static_cast<double>(LevelCharge(v, slots, params))));
  std::fprintf(stderr, "Local field: the neutral particle's %zu dipoles solved quasi-statically for the sheet's "
               "local-field factor...\n", state.sheet_geometry.voxels.size());
  FactorReport report;
  const std::string fault = SheetFactors(state.sheet_geometry, tables, state.levels, weights,
                                         ExpandRange(plan.wavelengths), state.field_factors, report);
  state.sheet_geometry = SheetGeometry();
  if (!fault.empty()) return fault;
  nlohmann::json nodes = nlohmann::json::array();
  int iterations = 0;
  double residual = 0;
  for (size_t n = 0; n < report.nodes.size(); ++n) {
    nlohmann::json g = nlohmann::json::array();
    for (const auto& by_level : report.g[n]) {
      nlohmann::json levels = nlohmann::json::array();
      for (size_t v = 1; v < by_level.size(); ++v) levels.push_back({by_level[v].real(), by_level[v].imag()});
      g.push_back(levels);
    }
    nodes.push_back({{"wavelength_um", report.nodes[n]}, {"G", g}, {"iterations", report.solves[n].iterations},
                     {"residual", report.solves[n].residual}});
    iterations = std::max(iterations, report.solves[n].iterations);
    residual = std::max(residual, report.solves[n].residual);
  }
  record = {{"method", "quasi-static Clausius-Mossotti dipoles of the neutral particle, each base material at the "
                       "real part of its permittivity held within 0.5..10 (no surface mode of the staircase nor of the "
                       "lattice there: G real and positive); G per base material and level the mean over its "
                       "sheet dipoles of the tangential field's square against the mean over the dipoles at least "
                       "3 layers deep within 4 voxels; each charged table's change of permittivity divided by G, "
                       "interpolated in wavelength between the solved ones, never where that would amplify light"},
            {"sheet_dipoles", report.sheet}, {"left_out", report.left_out}, {"nodes", nodes}};
  // What the tables got, at the first and the last wavelength solved.
  for (size_t n = 0; n < report.nodes.size(); n += std::max<size_t>(report.nodes.size() - 1, 1))
    for (size_t m = 0; m < report.g[n].size(); ++m) {
      std::string levels;
      for (size_t v = 1; v < report.g[n][m].size(); ++v) levels += (v > 1 ? " " : "") + FactorText(report.g[n][m][v]);
      std::fprintf(stderr, "Local field: G of material %zu's sheet at %s um, levels 1..%d: %s\n", m + 1,
                   FormatGeneral(report.nodes[n]).c_str(), state.levels, levels.c_str());
    }
  std::fprintf(stderr, "Local field: %zu solves for %zu wavelengths (the rest interpolated), at most %d iterations each\n",
               report.solved, report.nodes.size(), iterations);
  if (residual > kFieldTolerance)
    std::fprintf(stderr, "Warning: the sheet's local-field solve stopped at a relative residual of %s (asked %s): "
                 "its factor G is less certain (a permittivity near the particle's resonance?)\n",
                 FormatGeneral(residual).c_str(), FormatGeneral(kFieldTolerance).c_str());
  if (report.left_out > 0)
    std::fprintf(stderr, "Note: %ld of the sheet's %ld dipoles have no dipole %d layers deep within %s voxels (parts "
                 "thinner than about 8 voxels): they are left out of G\n", report.left_out, report.sheet,
                 kInteriorDepth, FormatGeneral(kInteriorReach).c_str());
  for (int m : report.uncorrected)
    std::fprintf(stderr, "Warning: material %d's sheet has no dipole with an interior within reach (the particle is "
                 "too thin there): its tables are not corrected for the local field (G = 1)\n", m);
  return "";
}
