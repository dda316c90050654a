#include "sweep/record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "engine/ddscat/ddscat.h"
#include "particle/levelcharges.h"
#include "qmatgen/materials.h"


using nlohmann::json;

double Decimal(float value) { return std::strtod(FormatShortest(value).c_str(), nullptr); }

namespace {

json Decimals(const std::vector<float>& values) {
  json list = json::array();
  for (float v : values) list.push_back(Decimal(v));
  return list;
}

}  // namespace

json ShapingRecord(const std::string& model, const RunState& c, const SmoothParams& smooth,
                   const std::vector<float>& potentials, const std::vector<float>& radii,
                   const Range& wavelengths, const std::vector<std::string>& tables) {
  json inputs = json::object();
  for (const char* name : {"shape.3d", "shape.3c", "shape.3m", "charge.dat", "shape.dat", "materials.dat",
                           "ddscat.par", "qmatgen.par", "qsmooth.par"})
    inputs[name] = FileDigest(name);
  json base = json::object();
  for (const std::string& table : tables) base[table] = FileDigest(table);
  // Where the particle came from, when its maker said so (older folders have no origin.txt).
  // Level charges shape the tables when qsmooth measured them (older sweeps had none).
  for (const char* name : {"origin.txt", kLevelChargesFile}) {
    const std::string digest = FileDigest(name);
    if (!digest.empty()) inputs[name] = digest;
  }
  json record = {{"model", model},
          {"qmatgen_par",
           {{"potential_V", Decimal(c.voltage)},
            {"temperature_K", Decimal(c.temperature)},
            {"damping_coefficient", Decimal(c.coeff)},
            {"form", c.model == PermittivityModel::kDrude ? "drude" : "original"},
            {"effective_mass", Decimal(c.meff)},
            {"mobility_cm2_per_Vs", Decimal(c.mobility)}}},
          {"qsmooth_par",
           {{"surface_smoothing", Decimal(smooth.S - 1.0f)},
            {"volume_smoothing", Decimal(smooth.V)},
            {"mode", smooth.M},
            {"levels", smooth.L}}},
          {"potentials_V", Decimals(potentials)},
          {"radii_um", Decimals(radii)},
          {"wavelengths_um",
           {{"first", Decimal(wavelengths.first)},
            {"last", Decimal(wavelengths.last)},
            {"count", wavelengths.count},
            {"spacing", wavelengths.how}}},
          {"input_digests", inputs},
          {"table_digests", base}};
  if (smooth.keep) record["qsmooth_par"]["levels_keep_charge"] = true;
  return record;
}

std::vector<std::string> RecordDifferences(const json& stored, const json& current) {
  std::vector<std::string> names;
  for (const auto& item : current.items()) {
    if (!stored.is_object() || !stored.contains(item.key())) {
      names.push_back(item.key());
      continue;
    }
    const json& old = stored.at(item.key());
    if (item.value().is_object() && item.key().find("digests") != std::string::npos) {
      // Name the files that changed.
      for (const auto& file : item.value().items())
        if (!old.is_object() || !old.contains(file.key()) || old.at(file.key()) != file.value())
          names.push_back(file.key());
      for (const auto& file : old.items())
        if (!item.value().contains(file.key())) names.push_back(file.key());
    } else if (old != item.value()) {
      names.push_back(item.key());
    }
  }
  return names;
}

std::string ResumeRefusal(const std::string& out, const json& stored, const json& current) {
  const std::vector<std::string> changed = RecordDifferences(stored, current);
  if (changed.empty()) return "";
  std::string names;
  for (const std::string& name : changed) names += (names.empty() ? "" : ", ") + name;
  return "'" + out + "' was made with other inputs (" + names + " differ): resume it "
         "with the inputs it was made with, or choose another --out";
}

json JobRecord(const Job& job, const RunState& state, const LevelledCharge& charge) {
  CarrierParams params = RunCarrierParams(state);
  params.voltage = job.potential;
  params.reff = job.radius;
  json record = {{"task", job.task},
          {"folder", job.folder},
          {"potential_V", Decimal(job.potential)},
          {"aeff_um", Decimal(job.radius)},
          // The lattice spacing DDSCAT uses: the radius over the equivalent radius in voxels.
          {"dipole_spacing_um", Decimal(job.radius) /
                                    std::cbrt(3.0 * state.part.realno / (4 * 3.141592653589793))},
          {"charge_e", RepresentedCharge(state, params)},
          {"represented_share", charge.smoothed > 0 ? charge.levelled / charge.smoothed : 0.0}};
  // The linear mode's jobs say what they solve: the light, the light reversed, or a full check.
  if (job.reversed) record["solve"] = "reversed";
  if (job.check) record["solve"] = "full";
  return record;
}

json LinearRecord(const std::vector<float>& potentials, const std::vector<float>& radii, const RunState& state) {
  json list = json::array();
  for (float potential : potentials)
    for (float radius : radii) {
      if (potential == 0.0f) continue;
      CarrierParams params = RunCarrierParams(state);
      params.voltage = potential;
      params.reff = radius;
      list.push_back({{"potential_V", Decimal(potential)},
                      {"aeff_um", Decimal(radius)},
                      {"charge_e", RepresentedCharge(state, params)},
                      {"levels_csv", LevelReport(state, params)}});
    }
  return list;
}

json Provenance(const RunState& state, const std::string& ddscat, const std::string& ddscat_kind) {
  json provenance = json::object();
  provenance["ddscat"] = ddscat.empty() ? json(nullptr)
                                        : json{{"path", ddscat},
                                               {"kind", ddscat_kind.empty() ? json(nullptr) : json(ddscat_kind)},
                                               {"digest", FileDigest(ddscat)}};
  // ddscat.par's prescription ('GKDLDR' = CALPHA) and tolerance (1.00e-5 = TOL).
  std::string par;
  ReadWholeFile("ddscat.par", par);
  std::string polarizability = ParPrescription(par), tolerance = ParTolerance(par);
  if (!state.tolerance.empty()) tolerance = state.tolerance;
  if (!state.polarizability.empty()) polarizability = state.polarizability;
  provenance["polarizability"] = polarizability.empty() ? json(nullptr) : json(polarizability);
  provenance["tolerance"] = tolerance.empty() ? json(nullptr) : json(std::strtod(tolerance.c_str(), nullptr));
  // origin.txt, one "key: value" a line.
  std::string origin;
  json target = nullptr;
  if (ReadWholeFile("origin.txt", origin)) {
    target = json::object();
    std::istringstream entries(origin);
    for (std::string line; std::getline(entries, line);) {
      const size_t colon = line.find(": ");
      if (colon != std::string::npos && colon > 0) target[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  provenance["target"] = target;
  return provenance;
}

json SweepRecord(const json& shaping, const RunState& state, const LevelledCharge& charge,
                 const std::vector<Job>& jobs, const std::string& ddscat, const std::string& ddscat_kind) {
  json list = json::array();
  for (const Job& job : jobs) list.push_back(JobRecord(job, state, charge));
  // Every constant the tables used, by value (SI units), for a methods section.
  const PhysicalConstants& k = *RunCarrierParams(state).constants;
  const json constants = {{"name", k.name},      {"c_m_per_s", k.c},  {"e_C", k.e},
                          {"m_e_kg", k.me},      {"k_B_J_per_K", k.kb}, {"hbar_J_s", k.hbar},
                          {"eps0_F_per_m", k.eps0}};
  json record = {{"suite", "ddcharge"},
          {"version", SuiteVersion()},
          {"ddscat", ddscat.empty() ? json(nullptr) : json(ddscat)},
          {"constants", constants},
          {"provenance", Provenance(state, ddscat, ddscat_kind)},
          {"shaping", shaping},
          {"particle",
           {{"grid_edge", state.part.res},
            {"dipoles", state.part.realno},
            {"levels", state.levels},
            {"carriers", CarrierPlaceName(state.carriers)},
            {"max_charge_density_e_per_voxel_1V_1nm", Decimal(state.chargemax)},
            {"smoothed_charge_e_1V_1nm", charge.smoothed},
            {"levelled_charge_e_1V_1nm", charge.levelled},
            {"represented_share", charge.smoothed > 0 ? charge.levelled / charge.smoothed : 0.0}}},
          {"jobs", list}};
  // A grain made from a description: which, and its staircase at this edge (origin.txt's lines).
  std::string origin;
  if (ReadWholeFile("origin.txt", origin)) {
    json grain = json::object();
    std::istringstream lines(origin);
    for (std::string line; std::getline(lines, line);)
      for (const char* key : {"description", "description_digest", "staircase", "warning"})
        if (line.rfind(std::string(key) + ": ", 0) == 0) {
          const std::string value = line.substr(std::strlen(key) + 2);
          if (std::string(key) == "warning") grain["warnings"].push_back(value);
          else grain[key] = value;
        }
    if (grain.contains("description")) record["grain"] = grain;
  }
  return record;
}

json PreparingRecord(const json& shaping) {
  return {{"suite", "ddcharge"}, {"version", SuiteVersion()}, {"shaping", shaping}, {"prepared", false}};
}

bool ReadRecord(const std::string& path, json& record) {
  std::ifstream in(path);
  if (!in) return false;
  record = json::parse(in, nullptr, false);
  return record.is_object() && record.contains("shaping") && record["shaping"].is_object();
}

std::string LendRecordedSolves(const nlohmann::json& record, std::vector<Job>& jobs) {
  const nlohmann::json& shaping = record.value("shaping", nlohmann::json::object());
  if (!shaping.contains("neutral") || !shaping["neutral"].is_string()) return "";
  return LendNeutralSolves(shaping["neutral"].get<std::string>(), jobs);
}

Range RecordedWavelengths(const json& record) {
  Range range;
  const json& w = record.at("shaping").value("wavelengths_um", json::object());
  if (!w.is_object() || !w.value("first", json()).is_number() || !w.value("last", json()).is_number() ||
      !w.value("count", json()).is_number() || !w.value("spacing", json()).is_string())
    return range;
  // The count read whole (3.0 is 3; 4294967299 is no count, not 3), within what a sweep computes.
  const double count = w["count"].get<double>();
  if (!(count >= 1 && count <= kMaxRecordedWavelengths) || count != std::floor(count)) return range;
  range.first = w["first"].get<float>();
  range.last = w["last"].get<float>();
  range.count = static_cast<int>(count);
  range.how = w["spacing"].get<std::string>();
  return range;
}

const Engine& RecordedEngine(const json& record) {
  const json& shaping = record.value("shaping", json::object());
  const Engine* engine = EngineNamed(shaping.is_object() ? shaping.value("engine", std::string("ddscat")) : "ddscat");
  return engine ? *engine : DdscatEngine();
}
