#include "sweep/linear.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>

#include "engine/ddscat/ddscat.h"
#include "engine/ddscat/pol.h"
#include "engine/ddscat/polarizability.h"
#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "linear/materials.h"
#include "linear/reciprocity.h"
#include "qmatgen/level_charges.h"
#include "sweep/console.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The polarization file of wavelength index wave and incident polarization 1 or 2 in folder.
std::string PolPath(const std::string& folder, int wave, int polarization) {
  char name[40];
  std::snprintf(name, sizeof name, "/w%03dr000k000.pol%d", wave, polarization);
  return folder + name;
}

// The first word of ddscat.par's IORTH line in folder: 1 or 2 polarizations; 0 when unreadable.
int Polarizations(const std::string& par) {
  std::istringstream lines(par);
  for (std::string line; std::getline(lines, line);)
    if (line.find("= IORTH") != std::string::npos) return std::atoi(line.c_str());
  return 0;
}

// Reads one polarization file and checks that it is the job's: its wavelength, radius and dipoles.
std::string ReadJobsPol(const std::string& path, double wavelength, float radius, long dipoles, PolFile& pol,
                        NeutralSolve& solve) {
  const std::string fault = ReadPolFile(path, pol);
  if (!fault.empty()) return "'" + path + "': " + fault;
  if (std::fabs(pol.wavelength / wavelength - 1) > 1e-4 || std::fabs(pol.aeff / static_cast<double>(radius) - 1) > 1e-4 ||
      static_cast<long>(pol.positions.size()) != dipoles)
    return "'" + path + "' is not the job's: it holds " + std::to_string(pol.positions.size()) + " dipoles at " +
           FormatGeneral(pol.wavelength) + " um and a_eff " + FormatGeneral(pol.aeff) + " um, the job " +
           std::to_string(dipoles) + " at " + FormatGeneral(wavelength) + " um and " + FormatGeneral(radius) + " um";
  if (pol.aniso == 2) return "'" + path + "': dipoles with frames of their own are not taken by the linear mode";
  solve.kd = pol.kd, solve.e0 = pol.e0, solve.positions = pol.positions;
  solve.field = ExcitingField(pol);
  return "";
}

}  // namespace

std::string WriteLinearChanges(const SweepPlan& plan, const RunState& state) {
  std::vector<ChangeRow> rows;
  const std::vector<float> wavelengths = ExpandRange(plan.wavelengths);
  for (float potential : plan.potentials) {
    if (potential == 0.0f) continue;
    for (float radius : plan.radii) {
      CarrierParams params = RunCarrierParams(state);
      params.voltage = potential;
      params.reff = radius;
      std::vector<std::vector<MaterialChange>> changes;
      const std::string fault = MaterialChanges(plan.tables, MaterialsPerBase(state), params, wavelengths, changes);
      if (!fault.empty()) return fault;
      for (size_t w = 0; w < changes.size(); ++w)
        for (size_t k = 0; k < changes[w].size(); ++k)
          rows.push_back({potential, radius, static_cast<int>(w), static_cast<int>(k + 1), changes[w][k]});
    }
  }
  const std::string path = plan.dir + "/" + kLinearChanges;
  return WriteSweepText(path, ChangesCsv(rows)) ? "" : "can't write '" + path + "'";
}

std::string ExtinctionChanges(const std::string& forward, const std::string& reversed, int wave, double wavelength,
                              float radius, long dipoles, const std::string& prescription,
                              const std::vector<std::vector<std::complex<double>>>& eps,
                              const std::vector<std::vector<std::complex<double>>>& deps, std::vector<double>& dq_ext) {
  std::string par;
  ReadWholeFile((forward + "/ddscat.par").c_str(), par);
  const int count = Polarizations(par);
  if (count != 1 && count != 2) return "'" + forward + "/ddscat.par' names no IORTH of 1 or 2";
  PolFile pol;
  NeutralSolve back[2];
  for (int p = 0; p < 2; ++p) {
    const std::string fault = ReadJobsPol(PolPath(reversed, wave, p + 1), wavelength, radius, dipoles, pol, back[p]);
    if (!fault.empty()) return fault;
  }
  dq_ext.assign(eps.size(), 0.0);
  const double d_over_a = std::cbrt(4 * kPi / (3 * static_cast<double>(dipoles)));
  for (int p = 0; p < count; ++p) {
    NeutralSolve solve;
    const std::string path = PolPath(forward, wave, p + 1);
    const std::string fault = ReadJobsPol(path, wavelength, radius, dipoles, pol, solve);
    if (!fault.empty()) return fault;
    for (size_t u = 0; u < eps.size(); ++u) {
      // Each material's change of polarizability along each axis, once; then each dipole's.
      std::vector<Field3> by_material(eps[u].size());
      for (size_t m = 0; m < eps[u].size(); ++m)
        for (int a = 0; a < 3; ++a)
          by_material[m][a] = 1.0 / InversePolarizability(prescription, eps[u][m] + deps[u][m], pol.kd, pol.e0, a) -
                              1.0 / InversePolarizability(prescription, eps[u][m], pol.kd, pol.e0, a);
      std::vector<Field3> dalpha(pol.materials.size());
      for (size_t j = 0; j < dalpha.size(); ++j)
        for (int a = 0; a < 3; ++a) {
          const int m = pol.materials[j][a];
          if (m < 1 || static_cast<size_t>(m) > by_material.size())
            return "'" + path + "' gives a dipole material " + std::to_string(m) + " beyond the job's " +
                   std::to_string(by_material.size());
          dalpha[j][a] = by_material[static_cast<size_t>(m - 1)][a];
        }
      std::string problem;
      const double dc = ExtinctionChange(solve, back[0], back[1], dalpha, problem);
      if (!problem.empty()) return "'" + path + "' and the reversed job's: " + problem;
      dq_ext[u] += dc * d_over_a * d_over_a / kPi / count;
    }
  }
  return "";
}

void AddLinearResults(const std::string& dir, std::vector<Job>& jobs, std::vector<JobOutcome>& outcomes) {
  std::string text;
  std::vector<ChangeRow> rows;
  const bool read = ReadWholeFile((dir + "/" + kLinearChanges).c_str(), text) && ParseChangesCsv(text, rows);
  // Per radius, per potential (in the order first met), per wavelength index, per material.
  std::map<float, std::vector<float>> potentials;
  std::map<std::tuple<float, float, int>, std::vector<MaterialChange>> changes;
  for (const ChangeRow& r : rows) {
    std::vector<float>& list = potentials[r.radius];
    if (list.empty() || list.back() != r.potential) list.push_back(r.potential);
    std::vector<MaterialChange>& materials = changes[{r.potential, r.radius, r.wave}];
    if (static_cast<int>(materials.size()) < r.material) materials.resize(static_cast<size_t>(r.material));
    materials[static_cast<size_t>(r.material - 1)] = r.change;
  }
  const size_t n = jobs.size();
  for (size_t f = 0; f + 1 < n; ++f) {
    if (jobs[f].reversed || !jobs[f + 1].reversed || jobs[f + 1].radius != jobs[f].radius) continue;
    const Job forward = jobs[f];
    const JobOutcome neutral = outcomes[f];
    const bool pair_done = neutral.done && outcomes[f + 1].done;
    std::string par;
    ReadWholeFile((dir + "/" + forward.folder + "/ddscat.par").c_str(), par);
    const std::string prescription = ParPrescription(par);
    const std::vector<float>& charged = potentials[forward.radius];
    std::vector<JobOutcome> made(charged.size());
    for (JobOutcome& o : made) o.done = pair_done && read, o.linear = true, o.dipoles = neutral.dipoles;
    std::string problem = !read ? "'" + dir + "/" + kLinearChanges + "' cannot be read"
                                : !pair_done ? "its neutral solves did not finish" : "";
    for (size_t w = 0; problem.empty() && w < neutral.rows.size(); ++w) {
      std::vector<std::vector<std::complex<double>>> eps(charged.size()), deps(charged.size());
      for (size_t u = 0; u < charged.size(); ++u)
        for (const MaterialChange& c : changes[{charged[u], forward.radius, static_cast<int>(w)}])
          eps[u].push_back(c.eps), deps[u].push_back(c.deps);
      std::vector<double> dq;
      const ResultRow& row = neutral.rows[w];
      problem = ExtinctionChanges(dir + "/" + forward.folder, dir + "/" + jobs[f + 1].folder, static_cast<int>(w),
                                  row.wave_value, forward.radius, neutral.dipoles, prescription, eps, deps, dq);
      for (size_t u = 0; problem.empty() && u < charged.size(); ++u) {
        ResultRow r;
        r.aeff = row.aeff, r.wave = row.wave, r.aeff_value = row.aeff_value, r.wave_value = row.wave_value;
        char q[40];
        std::snprintf(q, sizeof q, "%.12g", std::strtod(row.q_ext.c_str(), nullptr) + dq[u]);
        r.q_ext = q;
        r.dq_ext = dq[u];
        made[u].rows.push_back(r);
      }
    }
    for (size_t u = 0; u < charged.size(); ++u) {
      Job job = forward;
      job.potential = charged[u];
      jobs.push_back(job);
      if (!problem.empty()) made[u] = JobOutcome{false, problem, {}, 0, true};
      outcomes.push_back(made[u]);
    }
  }
}
