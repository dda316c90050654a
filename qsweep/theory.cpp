#include "qsweep/theory.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <tuple>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "engine/ddscat/ddscat.h"
#include "qmatgen/charged_shape.h"
#include "qsweep/remake.h"
#include "shapes/grain.h"
#include "sweep/console.h"
#include "sweep/record.h"
#include "theory/bands.h"
#include "theory/material.h"

namespace {

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

// The same wavelength or radius as DDSCAT prints it (five digits) and as the sweep asked.
bool Alike(double a, double b) { return std::fabs(a - b) <= 1e-4 * std::max(std::fabs(a), std::fabs(b)); }

using Key = std::tuple<float, float, float>;

}  // namespace

namespace {

// A grain of monomers that touch or stand apart, charged as a conductor: a cluster's theory.
std::string GrainTheoryShape(const ExampleRecipe& e, TheoryShape& shape) {
  Grain grain;
  const std::string fault = ReadGrain(e.description, grain);
  if (!fault.empty()) return "its description: " + fault;
  if (grain.kind != "monomers")
    return "a mesh ('" + e.description + "') has no exact theory here; a grain of monomers that touch or stand apart has";
  if (e.pattern != ChargePattern::kConductor) return "the grain carries the " + e.pattern_word + " pattern; theory knows a conductor's charge";
  std::vector<ClusterSphere> spheres;
  for (const Monomer& m : grain.monomers) spheres.push_back({m.centre, m.radius, m.material});
  auto cluster = std::make_shared<ClusterTheory>();
  const std::string why = MakeClusterTheory(spheres, *cluster);
  if (!why.empty()) return "the grain '" + e.description + "': " + why;
  shape.kind = TheoryShape::Kind::kCluster;
  shape.cluster = cluster;
  return "";
}

}  // namespace

std::string FolderTheoryShape(TheoryShape& shape) {
  Remake remake;
  if (!ReadRemake(remake))
    return "its origin.txt names no shape that theory knows (makeexample's particles, DDSCAT's ellipsoid through qimport)";
  shape = TheoryShape{};
  if (remake.ellipsoid) {
    if (remake.charge != "conductor")
      return "DDSCAT's ellipsoid here carries the charge '" + remake.charge + "'; theory knows a conductor's";
    const bool sphere = remake.diameters[0] == remake.diameters[1] && remake.diameters[1] == remake.diameters[2];
    shape.kind = sphere ? TheoryShape::Kind::kSphere : TheoryShape::Kind::kEllipsoid;
    shape.axes = {remake.diameters[0], remake.diameters[1], remake.diameters[2]};
    return "";
  }
  const ExampleRecipe& e = remake.example;
  if (e.grain()) return GrainTheoryShape(e, shape);
  const bool conductor = e.pattern == ChargePattern::kConductor;
  const bool round = e.shape == ExampleShape::kSphere || e.shape == ExampleShape::kMgo || e.shape == ExampleShape::kCoreMantle;
  // A sphere's conductor charge is uniform: the uniform pattern is the same charge.
  if (!conductor && !(round && e.pattern == ChargePattern::kUniform))
    return "makeexample's " + e.shape_word + " carries the " + e.pattern_word +
           " pattern; theory knows a conductor's charge (and on spheres the uniform one)";
  if (e.shape == ExampleShape::kCoreMantle) {
    shape.kind = TheoryShape::Kind::kCoated;
    shape.core = 0.6;
  } else if (e.shape == ExampleShape::kEllipsoid) {
    shape.kind = TheoryShape::Kind::kEllipsoid;
    shape.axes = {1, 1, 0.6};
  } else if (e.shape == ExampleShape::kMgoSpheroid) {
    shape.kind = TheoryShape::Kind::kEllipsoid;
    shape.axes = {1, 0.5, 0.5};
  }
  return "";
}

namespace {

// Beyond this size parameter 2 pi a / lambda no discrete-dipole job exists to compare with (|m| k d
// below 1 takes 4.2 (x |m|)^3 dipoles: 1e11 at x = 2000, |m| = 1.5), and Mie theory's terms,
// which grow as x, would take minutes per wavelength and then more memory than there is.
constexpr double kLargestSize = 2000;

// The shape and tables of the folder's particle, checked for a theory. 0, or 1 after a message.
int TheoryInputs(const SweepPlan& plan, TheoryShape& shape, std::vector<IndexTable>& tables) {
  const std::vector<float> waves = ExpandRange(plan.wavelengths);
  if (!waves.empty() && !plan.radii.empty()) {
    const double shortest = *std::min_element(waves.begin(), waves.end());
    const double largest = *std::max_element(plan.radii.begin(), plan.radii.end());
    const double x = 2 * 3.141592653589793 * largest / shortest;
    if (!(x <= kLargestSize))
      return SweepFail("no theory for a_eff " + FormatGeneral(largest) + " um at " + FormatGeneral(shortest) +
                       " um: its size parameter 2 pi a / lambda is " + FormatGeneral(x) + ", beyond " +
                       FormatGeneral(kLargestSize) + ", which no discrete-dipole job reaches (about 1e11 dipoles)");
  }
  const std::string why = FolderTheoryShape(shape);
  if (!why.empty()) return SweepFail("no theory for this particle: " + why);
  if (shape.kind == TheoryShape::Kind::kCoated && plan.carriers == CarrierPlace::kLayer)
    return SweepFail("no theory for the layer carriers on a coated sphere; sheet and volume have one");
  bool charged = false;
  for (float u : plan.potentials) charged = charged || u != 0.0f;
  if (shape.kind == TheoryShape::Kind::kCluster && charged && plan.carriers != CarrierPlace::kVolume)
    return SweepFail("no theory for " + std::string(CarrierPlaceName(plan.carriers)) +
                     " carriers on a cluster of spheres; volume carriers (--carriers volume) have one, and 0 V alone");
  // The base materials the dipoles hold: the first of ddscat.par's tables.
  RunState counted;
  int status = 0;
  const std::string why_not = Quietly([&] { return ReadMaterialCount(counted); }, status);
  if (status) return SweepFail(why_not);
  const size_t materials = static_cast<size_t>(counted.materials);
  const size_t needed = shape.kind == TheoryShape::Kind::kCoated   ? 2
                        : shape.kind == TheoryShape::Kind::kCluster ? static_cast<size_t>(shape.cluster->materials)
                                                                    : 1;
  if (materials != needed || plan.tables.size() < needed)
    return SweepFail("no theory for this particle of " + std::to_string(materials) + " base materials ('materials.dat'): its shape takes " +
                     std::to_string(needed));
  tables.assign(needed, IndexTable{});
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::string fault = ReadIndexTable(plan.tables[i], tables[i]);
    if (!fault.empty()) return SweepFail("no theory: " + fault);
  }
  return 0;
}

TheoryResult TheoryAt(const SweepPlan& plan, const TheoryShape& shape, const std::vector<IndexTable>& tables,
                      Polarization polarization, float potential, float radius, double wave) {
  TheoryPoint p;
  p.shape = shape;
  p.aeff_um = radius;
  p.wavelength_um = wave;
  for (const IndexTable& t : tables) p.eps.push_back(TablePermittivity(t, wave));
  p.carriers = std::fabs(ConductorCharge(shape, radius, potential, *plan.carrier_params.constants));
  p.place = plan.carriers;
  // The added permittivity of one carrier per m^3 (one per voxel is 1e27 per m^3).
  p.per_density = AddedPermittivityPrecise(1.0, wave, plan.carrier_params) * kVoxelVolume;
  p.polarization = polarization;
  return Theory(p);
}

}  // namespace

int PlanTheory(const SweepPlan& plan, Polarization polarization, std::vector<TheoryRow>& rows, bool check_particle) {
  TheoryShape shape;
  std::vector<IndexTable> tables;
  if (TheoryInputs(plan, shape, tables)) return 1;
  // The theory is of the particle origin.txt describes: the folder's files must be that one.
  Remake remake;
  if (check_particle && ReadRemake(remake)) {
    const std::string differs = FolderParticleDiffers(remake, plan.tables, remake.ellipsoid ? Calltarget("") : "");
    if (!differs.empty())
      return SweepFail("no theory for this particle: its '" + differs + "' is not the particle origin.txt describes "
                       "(changed after it was made?), and the theory would be of that one; restore it, or make the "
                       "folder anew");
  }
  std::vector<float> potentials = plan.potentials;
  bool neutral = false;
  for (float u : potentials) neutral = neutral || u == 0.0f;
  if (!neutral) potentials.insert(potentials.begin(), 0.0f);
  rows.clear();
  for (float potential : potentials)
    for (float radius : plan.radii)
      for (float wave : ExpandRange(plan.wavelengths))
        rows.push_back({potential, radius, wave, TheoryAt(plan, shape, tables, polarization, potential, radius, wave)});
  return 0;
}

int PlanTheoryBands(const SweepPlan& plan, Polarization polarization, std::vector<TheoryBand>& bands) {
  TheoryShape shape;
  std::vector<IndexTable> tables;
  if (TheoryInputs(plan, shape, tables)) return 1;
  const std::vector<float> waves = ExpandRange(plan.wavelengths);
  if (waves.size() < 2) return 0;
  const double first = std::min(waves.front(), waves.back()), last = std::max(waves.front(), waves.back());
  bands.clear();
  for (float potential : plan.potentials)
    for (float radius : plan.radii) {
      auto q_ext = [&](double wave) {
        return TheoryAt(plan, shape, tables, polarization, potential, radius, wave).q_ext;
      };
      // The shapes of the bands as the grids' analysis measures them, on a fine sampling.
      // A cluster's solve takes milliseconds to a second, a sphere's microseconds: fewer samples.
      const bool costly = shape.kind == TheoryShape::Kind::kCluster;
      const int fine = costly ? 400 : 2000, coarse = costly ? 100 : 400;
      std::vector<std::pair<double, double>> spectrum;
      for (int i = 0; i <= fine; ++i) {
        const double wave = first + (last - first) * i / fine;
        spectrum.emplace_back(wave, q_ext(wave));
      }
      const std::vector<Band> shapes = FindBands(spectrum);
      for (double peak : BandPeaks(q_ext, first, last, coarse)) {
        TheoryBand band{{potential, radius, static_cast<float>(peak), TheoryAt(plan, shape, tables, polarization,
                                                                                 potential, radius, peak)},
                        Band{}};
        // The sampled band of this peak: the nearest, within a hundredth of the range.
        double nearest = 0.01 * (last - first);
        for (const Band& s : shapes)
          if (std::fabs(s.peak - peak) < nearest) band.shape = s, nearest = std::fabs(s.peak - peak);
        bands.push_back(band);
      }
    }
  return 0;
}

int WriteTheoryBands(const std::string& dir, const std::vector<TheoryBand>& bands) {
  std::string csv = "potential,aeff_um,wavelength_um,Q_ext,fwhm_um,strength_um,strength_cm-1,centroid_um,theory\n";
  for (const TheoryBand& b : bands) {
    const Band& s = b.shape;
    csv += FormatShortest(b.peak.potential) + "," + FormatGeneral(b.peak.radius) + "," + Number(b.peak.wavelength) +
           "," + Number(b.peak.result.q_ext) + "," + (s.fwhm > 0 ? Number(s.fwhm) : "") + "," + Number(s.strength_um) +
           "," + Number(s.strength_cm) + "," + Number(s.centroid) + "," + b.peak.result.method + "\n";
  }
  return WriteSweepText(dir + "/bands.csv", csv) ? 0 : 1;
}

int WriteTheory(const std::string& dir, const std::vector<float>& potentials, const std::vector<TheoryRow>& rows) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  std::string spectra = "potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,theory,validity\n";
  std::string changes = "potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel,theory\n";
  std::map<std::pair<float, float>, const TheoryResult*> neutral;
  for (const TheoryRow& r : rows)
    if (r.potential == 0.0f) neutral[{r.radius, r.wavelength}] = &r.result;
  size_t differences = 0;
  for (const TheoryRow& r : rows) {
    bool asked = false;
    for (float u : potentials) asked = asked || u == r.potential;
    if (!asked) continue;
    const std::string head = FormatShortest(r.potential) + "," + FormatGeneral(r.radius) + "," + FormatGeneral(r.wavelength) + ",";
    const TheoryResult& q = r.result;
    spectra += head + Number(q.q_ext) + "," + Number(q.q_abs) + "," + Number(q.q_sca) + "," + q.method + "," + q.validity + "\n";
    if (r.potential == 0.0f) continue;
    const TheoryResult& n = *neutral.at({r.radius, r.wavelength});
    changes += head + Number(q.q_ext - n.q_ext) + "," + Number(q.q_abs - n.q_abs) + "," + Number(q.q_sca - n.q_sca) + "," +
               Number((q.q_ext - n.q_ext) / n.q_ext) + "," + q.method + "\n";
    ++differences;
  }
  if (!WriteSweepText(dir + "/spectra.csv", spectra) ||
      (differences > 0 && !WriteSweepText(dir + "/differences.csv", changes)))
    return 1;
  return 0;
}

void RecordTheory(const std::string& dir, Polarization polarization, const std::vector<TheoryRow>& rows) {
  nlohmann::json record;
  if (!ReadRecord(dir + "/sweep.json", record)) return;
  nlohmann::json methods = nlohmann::json::array();
  for (const TheoryRow& r : rows)
    if (std::find(methods.begin(), methods.end(), r.result.method) == methods.end()) methods.push_back(r.result.method);
  record["theory"] = {{"polarization", PolarizationName(polarization)}, {"methods", methods},
                      {"validity", rows.empty() ? "" : rows.back().result.validity}};
  WriteSweepText(dir + "/sweep.json", record.dump(2) + "\n");
}

bool ReadTheorySpectra(const std::string& dir, std::vector<TheoryRow>& rows) {
  std::string text;
  if (!ReadWholeFile((dir + "/theory/spectra.csv").c_str(), text)) return false;
  rows.clear();
  for (const std::vector<std::string>& f : CsvRows(text)) {
    TheoryRow r;
    if (f.size() != 8 || !WholeFloat(f[0], r.potential) || !WholeFloat(f[1], r.radius) || !WholeFloat(f[2], r.wavelength))
      return false;
    r.result.q_ext = std::strtod(f[3].c_str(), nullptr);
    r.result.q_abs = std::strtod(f[4].c_str(), nullptr);
    r.result.q_sca = std::strtod(f[5].c_str(), nullptr);
    r.result.method = f[6];
    r.result.validity = f[7];
    rows.push_back(r);
  }
  return !rows.empty();
}

std::string ComparisonCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                          const std::vector<TheoryRow>& theory, size_t* count) {
  auto theory_at = [&](float potential, double radius, double wave) -> const TheoryRow* {
    for (const TheoryRow& t : theory)
      if (t.potential == potential && Alike(t.radius, radius) && Alike(t.wavelength, wave)) return &t;
    return nullptr;
  };
  // DDSCAT's neutral rows per radius and wavelength.
  auto neutral_at = [&](double radius, double wave) -> const ResultRow* {
    for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i)
      if (outcomes[i].done && jobs[i].potential == 0.0f)
        for (const ResultRow& r : outcomes[i].rows)
          if (Alike(r.aeff_value, radius) && Alike(r.wave_value, wave)) return &r;
    return nullptr;
  };
  std::map<Key, std::string> lines;
  for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
    if (!outcomes[i].done) continue;
    for (const ResultRow& r : outcomes[i].rows) {
      const TheoryRow* t = theory_at(jobs[i].potential, r.aeff_value, r.wave_value);
      if (!t) continue;
      const double q = std::strtod(r.q_ext.c_str(), nullptr);
      std::string line = FormatShortest(jobs[i].potential) + "," + r.aeff + "," + r.wave + "," + r.q_ext + "," +
                         Number(t->result.q_ext) + "," + Number(q / t->result.q_ext) + ",";
      const ResultRow* n = jobs[i].potential != 0.0f ? neutral_at(r.aeff_value, r.wave_value) : nullptr;
      const TheoryRow* tn = n ? theory_at(0.0f, r.aeff_value, r.wave_value) : nullptr;
      if (n && tn) {
        const double dq = q - std::strtod(n->q_ext.c_str(), nullptr), dt = t->result.q_ext - tn->result.q_ext;
        line += Number(dq) + "," + Number(dt) + "," + Number(dq / dt);
      } else {
        line += ",,";
      }
      lines[Key{jobs[i].potential, static_cast<float>(r.aeff_value), static_cast<float>(r.wave_value)}] =
          line + "," + t->result.method + "\n";
    }
  }
  std::string csv = "potential,aeff_um,wavelength_um,Q_ext,Q_ext_theory,Q_ext_ratio,dQ_ext,dQ_ext_theory,dQ_ext_ratio,theory\n";
  for (const auto& entry : lines) csv += entry.second;
  if (count) *count = lines.size();
  return csv;
}
