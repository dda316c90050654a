/*
 * Carries a linear sweep from preparation to results. While the jobs are prepared, the change of
 * each material's permittivity is written to linear.csv and the reversed jobs' orientation lines
 * are made. At collection AddLinearResults reads that file, joins it with each finished forward
 * and reversed pair and appends one derived job per charged potential. SettleLinearResults must
 * run after it, because it compares those derived rows with the check jobs' full solves before it
 * removes the helper jobs. jobs and outcomes are parallel vectors throughout: the same index means
 * the same job, so they grow and shrink together.
 */
#include "sweep/linear.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "engine/ddscat/ddscat.h"
#include "engine/ddscat/linear.h"
#include "engine/ddscat/polarizability.h"
#include "engine/ddscat/target.h"
#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "linear/materials.h"
#include "linear/reciprocity.h"
#include "qmatgen/level_charges.h"
#include "sweep/console.h"
#include "engine/adda/linear.h"
#include "sweep/record.h"

namespace {

// Per material (from 1) the neutral permittivity at each wavelength index of a radius, as a sweep's
// linear.csv gives it (its first charged potential's rows: the base's, whatever the potential).
using NeutralPermittivities = std::map<int, std::vector<std::complex<double>>>;

NeutralPermittivities NeutralOf(const std::vector<ChangeRow>& rows, float radius) {
  NeutralPermittivities eps;
  float first = 0;
  bool found = false;
  for (const ChangeRow& r : rows) {
    // The first potential met at this radius is kept and the rows of the others are passed over,
    // since each potential repeats the same neutral values.
    if (r.radius != radius || (found && r.potential != first)) continue;
    first = r.potential, found = true;
    std::vector<std::complex<double>>& materials = eps[r.wave];
    if (static_cast<int>(materials.size()) < r.material) materials.resize(static_cast<size_t>(r.material));
    materials[static_cast<size_t>(r.material - 1)] = r.change.eps;
  }
  return eps;
}

// Whether a lent solve's particle is this sweep's neutral one: the same dipoles (its forward job's
// shape file in folder lent read row by row against own), each with the same neutral permittivity
// along each axis at every wavelength, and, where frames matter (DDSCAT, whose dipole in a
// dielectric frame of its own is not the isotropic one), the same frames. Empty, or what differs.
std::string SameNeutralDipoles(const ShapeMaterials& own, const std::string& lent, bool frames_matter,
                               const NeutralPermittivities& own_eps, const NeutralPermittivities& lent_eps) {
  // The materials' pairs once: a grain's millions of dipoles hold a few.
  std::set<std::pair<int, int>> pairs;
  // Counts the lent file's dipoles, including those after a difference was found, for the
  // comparison with this sweep's count further down.
  size_t rows = 0;
  std::string differs;
  std::vector<std::string> header;
  const std::string fault = VisitJobShape(lent, [&](const TargetRow& row) {
    ++rows;
    // The visitor has no way to stop the reading, so later rows are passed over and the first
    // difference is the one reported.
    if (!differs.empty()) return;
    auto where = [&] { return "(" + std::to_string(row.x) + ", " + std::to_string(row.y) + ", " + std::to_string(row.z) + ")"; };
    const auto found = own.dipoles.find({row.x, row.y, row.z});
    if (found == own.dipoles.end()) {
      differs = "its particle has a dipole at " + where() + ", this sweep's none";
      return;
    }
    // Pairs this sweep's material with the lent one, axis by axis. The numbers themselves may
    // differ between the sweeps, for example 3 here and 1 there; what has to agree is the
    // permittivity behind them, compared once per pair below.
    for (int a = 0; a < 3; ++a) pairs.insert({found->second.material[a], row.icomp[a]});
    const FrameRotation frame = DielectricFrame(row.frame[2], row.frame[0], row.frame[1]);
    for (int i = 0; frames_matter && i < 3; ++i)
      for (int l = 0; l < 3; ++l)
        if (differs.empty() && std::fabs(found->second.frame[i][l] - frame[i][l]) > 1e-6)
          differs = "its dipole at " + where() + " has another dielectric frame (DDSCAT solves a dipole in a frame of "
                    "its own otherwise than an isotropic one)";
  }, &header);
  if (!fault.empty()) return fault;
  if (!differs.empty()) return differs;
  // The same dipoles turned otherwise meet the light along another axis.
  const std::string lattice = LatticeDifference(own.header, header);
  if (!lattice.empty())
    return "its shape file lays the target otherwise: this sweep's line \"" + lattice + "\" differs from its own";
  // The lookup above finds only lent dipoles that this sweep lacks. The count finds the opposite
  // case: a lent file with one dipole fewer passes every lookup and is refused here.
  if (rows != own.dipoles.size())
    return "its particle has " + std::to_string(rows) + " dipoles, this sweep's " + std::to_string(own.dipoles.size());
  auto text = [](std::complex<double> z) {
    return FormatGeneral(z.real()) + (z.imag() < 0 ? "" : "+") + FormatGeneral(z.imag()) + "i";
  };
  // With equal counts, finding each of this sweep's wavelength indices in the lent map also shows
  // that the lent map has no others.
  if (own_eps.size() != lent_eps.size()) return "its materials are given at another count of wavelengths";
  for (const auto& [wave, materials] : own_eps) {
    const auto lent_materials = lent_eps.find(wave);
    if (lent_materials == lent_eps.end()) return "its materials are given at other wavelengths";
    for (const auto& [m, l] : pairs) {
      if (m < 1 || l < 1 || static_cast<size_t>(m) > materials.size() || static_cast<size_t>(l) > lent_materials->second.size())
        return "its linear.csv or this sweep's lacks a material of the dipoles";
      const std::complex<double> a = materials[static_cast<size_t>(m - 1)], b = lent_materials->second[static_cast<size_t>(l - 1)];
      // The tolerance is relative to this sweep's value: for 2.25 a difference of up to 2.25e-12
      // passes, which leaves room for rounding but not for another material. A value of 0 must
      // match exactly.
      if (std::abs(a - b) > 1e-12 * std::abs(a))
        return "this sweep's material " + std::to_string(m) + " is neutral " + text(a) + " at wavelength " +
               std::to_string(wave + 1) + ", its material " + std::to_string(l) + " at the same dipoles " + text(b);
    }
  }
  return "";
}

}  // namespace

std::string NeutralParDifference(const Engine& engine, const std::string& own, const std::string& lent) {
  const bool frames_matter = std::string(engine.Name()) == "ddscat";
  auto lines = [&](const std::string& par) {
    std::vector<std::string> kept;
    std::istringstream in(par);
    int tables = 0;
    for (std::string line; std::getline(in, line);) {
      // The line with NCOMP is dropped and its number says how many table lines after it go too: a
      // line starting with 2 drops the next two. Two files with different material counts can
      // therefore still compare equal.
      if (tables > 0) {
        --tables;
        continue;
      }
      if (line.find("= NCOMP") != std::string::npos) tables = std::max(0, std::atoi(line.c_str()));
      else if (frames_matter || line.find("= CSHAPE") == std::string::npos) kept.push_back(line);
    }
    return kept;
  };
  const std::vector<std::string> a = lines(own), b = lines(lent);
  // Lines are compared by position, so one inserted line shows up as the first difference. If own
  // simply ends earlier, the lent file's first extra line is returned instead.
  for (size_t i = 0; i < a.size(); ++i)
    if (i >= b.size() || a[i] != b[i]) return a[i];
  return a.size() < b.size() ? b[a.size()] : "";
}

std::string WriteLinearChanges(const SweepPlan& plan, const RunState& state, std::vector<double>& largest) {
  std::vector<ChangeRow> rows;
  largest.clear();
  auto clausius_mossotti = [](std::complex<double> eps) { return (eps - 1.0) / (eps + 2.0); };
  const std::vector<float> wavelengths = ExpandRange(plan.wavelengths);
  for (float potential : plan.potentials) {
    if (potential == 0.0f) continue;
    for (float radius : plan.radii) {
      // Taken afresh from state for each pair, so that nothing set for one potential or radius
      // carries over to the next.
      CarrierParams params = RunCarrierParams(state);
      params.voltage = potential;
      params.reff = radius;
      std::vector<std::vector<MaterialChange>> changes;
      const std::string fault =
          MaterialChanges(plan.tables, MaterialsPerBase(state), params, wavelengths, changes, state.field_factors);
      // Returns before anything is written; largest then holds only the pairs finished so far.
      if (!fault.empty()) return fault;
      largest.push_back(0);
      for (size_t w = 0; w < changes.size(); ++w)
        for (size_t k = 0; k < changes[w].size(); ++k) {
          // Wavelengths are numbered from 0 and materials from 1. The readers of linear.csv in
          // this file index by the same convention.
          rows.push_back({potential, radius, static_cast<int>(w), static_cast<int>(k + 1), changes[w][k]});
          const MaterialChange& c = changes[w][k];
          // The change is measured on the polarizability, not on eps. For eps = 2.25 and deps =
          // 0.01 the two values are 1.25 / 4.25 = 0.2941 and 1.26 / 4.26 = 0.2958, a relative
          // change of 0.0056, which is under kLinearLimit.
          largest.back() = std::max(largest.back(), std::abs(clausius_mossotti(c.eps + c.deps) / clausius_mossotti(c.eps) - 1.0));
        }
    }
  }
  const std::string path = plan.dir + "/" + kLinearChanges;
  return WriteSweepText(path, ChangesCsv(rows)) ? "" : "can't write '" + path + "'";
}

RunState::Lines ReversedLines(const SweepPlan& plan, const RunState::Lines& forward) {
  std::vector<float> orientation = plan.orientation;
  // The forward job's own three lines take precedence over the plan's orientation; they are joined
  // into one text because ParOrientations reads them as part of a ddscat.par.
  if (!forward[0].empty()) ParOrientations(forward[0] + "\n" + forward[1] + "\n" + forward[2] + "\n", orientation);
  const std::vector<std::string> lines = OrientationLines(ReversedOrientation(orientation));
  return {lines[0], lines[1], lines[2], "2 = IORTH  (=1 to do only pol. state e01; =2 to also do orth. pol. state)"};
}

nlohmann::json RecordLinear(const SweepPlan& plan, const RunState& state, const std::vector<double>& largest) {
  nlohmann::json record = LinearRecord(plan.potentials, plan.radii, state);
  double worst = 0;
  float at = 0;
  // Entry i of the record and largest[i] must mean the same potential and radius, so both have to
  // follow the plan's order with 0 V left out.
  for (size_t i = 0; i < largest.size() && i < record.size(); ++i) {
    record[i]["largest_polarizability_change"] = largest[i];
    // Strictly greater, so of equal changes the first potential is the one named in the message.
    if (largest[i] > worst) worst = largest[i], at = record[i]["potential_V"].get<float>();
  }
  // A sheet's one-layer change is large wherever it matters (it grows as 1/d), and a full solve of it
  // is then the one that is not linear in the charge: the first order is the sheet's method.
  if (worst > kLinearLimit && state.carriers == CarrierPlace::kSheet)
    std::fprintf(stderr, "Note: at %s V the sheet changes a surface dipole's polarizability by up to %s of itself; "
                 "its first order is the sheet's change (a full solve of the one-layer sheet would not be linear in "
                 "the charge there)\n", FormatGeneral(at).c_str(), FormatGeneral(worst).c_str());
  else if (worst > kLinearLimit)
    std::fprintf(stderr, "Warning: at %s V the charge changes a dipole's polarizability by up to %s of itself: "
                 "the linear mode's first-order change of Q_ext may be off by up to about as much there; solve those "
                 "potentials in full (without --linear), or measure it with --check\n",
                 FormatGeneral(at).c_str(), FormatGeneral(worst).c_str());
  return record;
}

void AddLinearResults(const std::string& dir, const Engine& engine, bool precise, std::vector<Job>& jobs,
                      std::vector<JobOutcome>& outcomes) {
  const bool adda = std::string(engine.Name()) == "adda";
  std::string text;
  std::vector<ChangeRow> rows;
  const bool read = ReadWholeFile((dir + "/" + kLinearChanges).c_str(), text) && ParseChangesCsv(text, rows);
  // Per radius, per potential (in the order first met), per wavelength index, per material.
  std::map<float, std::vector<float>> potentials;
  // Keyed by potential, radius and wavelength index with exact float equality; the lookups below
  // use values taken from the same rows, so they match.
  std::map<std::tuple<float, float, int>, std::vector<MaterialChange>> changes;
  for (const ChangeRow& r : rows) {
    std::vector<float>& list = potentials[r.radius];
    // Comparing with the last entry is enough because the file is written with potentials
    // outermost: within one radius, the rows of a potential follow one another.
    if (list.empty() || list.back() != r.potential) list.push_back(r.potential);
    std::vector<MaterialChange>& materials = changes[{r.potential, r.radius, r.wave}];
    if (static_cast<int>(materials.size()) < r.material) materials.resize(static_cast<size_t>(r.material));
    materials[static_cast<size_t>(r.material - 1)] = r.change;
  }
  // The loop appends derived jobs to the same vectors. Fixing the count first keeps it from
  // visiting them as if they were forward solves.
  const size_t n = jobs.size();
  for (size_t f = 0; f + 1 < n; ++f) {
    if (jobs[f].reversed || !jobs[f + 1].reversed || jobs[f + 1].radius != jobs[f].radius) continue;
    // Copies, not references: the push_back calls at the end of the loop may reallocate both
    // vectors.
    const Job forward = jobs[f];
    const JobOutcome neutral = outcomes[f];
    const bool pair_done = neutral.done && outcomes[f + 1].done;
    std::string par;
    // Read from this sweep's own job folder even when the solve is lent, as are the shape and
    // frames below; only the solved fields come from SolvedFolder.
    ReadWholeFile((dir + "/" + forward.folder + "/ddscat.par").c_str(), par);
    const std::string prescription = ParPrescription(par);
    // A sheet's dipoles have dielectric frames of their own, which only the shape file holds.
    Frames frames;
    std::string frames_fault;
    ShapeMaterials shape;
    const bool lent = !forward.solved_in.empty();
    if (adda || lent) frames_fault = ReadShapeMaterials(dir + "/" + forward.folder, shape);
    if (!adda && frames_fault.empty() && par.find("'ANIFRMFIL'") != std::string::npos)
      frames_fault = ReadFrames(dir + "/" + forward.folder + "/shape.dat", frames);
    // Solves lent by another sweep serve only where its particle is this one's, neutral.
    if (lent && frames_fault.empty() && pair_done && read) {
      // solved_in is the lender's folder followed by its job's folder, so the parent is the sweep
      // folder that holds the lender's linear.csv.
      const std::string lender = std::filesystem::path(forward.solved_in).parent_path().string();
      std::string lent_text;
      std::vector<ChangeRow> lent_rows;
      if (!ReadWholeFile((lender + "/" + kLinearChanges).c_str(), lent_text) || !ParseChangesCsv(lent_text, lent_rows))
        frames_fault = "'" + lender + "/" + kLinearChanges + "' cannot be read";
      if (frames_fault.empty()) {
        frames_fault = SameNeutralDipoles(shape, forward.solved_in, !adda, NeutralOf(rows, forward.radius),
                                          NeutralOf(lent_rows, forward.radius));
        if (!frames_fault.empty())
          frames_fault = "the neutral solves in '" + lender + "' are not this sweep's particle: " + frames_fault;
      }
      // Nor is the lender's neutral spectrum this sweep's then.
      if (!frames_fault.empty()) outcomes[f] = JobOutcome{false, frames_fault, {}, 0, false};
    }
    const std::vector<float>& charged = potentials[forward.radius];
    std::vector<JobOutcome> made(charged.size());
    for (JobOutcome& o : made) o.done = pair_done && read, o.linear = true, o.dipoles = neutral.dipoles;
    std::string problem = !read ? "'" + dir + "/" + kLinearChanges + "' cannot be read"
                                : !pair_done ? "its neutral solves did not finish" : frames_fault;
    // Row w of the neutral outcome is taken as wavelength index w, the index that linear.csv and
    // the engine's result files are addressed by. The first problem ends the loop for every
    // potential of this radius.
    for (size_t w = 0; problem.empty() && w < neutral.rows.size(); ++w) {
      std::vector<std::vector<std::complex<double>>> eps(charged.size()), deps(charged.size());
      // Collects the changes per potential, in material order, so that a single engine call yields
      // dq with one entry per charged potential.
      for (size_t u = 0; u < charged.size(); ++u)
        for (const MaterialChange& c : changes[{charged[u], forward.radius, static_cast<int>(w)}])
          eps[u].push_back(c.eps), deps[u].push_back(c.deps);
      std::vector<double> dq;
      const ResultRow& row = neutral.rows[w];
      const std::string there = SolvedFolder(dir, forward), back = SolvedFolder(dir, jobs[f + 1]);
      problem = adda ? AddaExtinctionChanges(there, back, static_cast<int>(w), row.wave_value, forward.radius,
                                             neutral.dipoles, prescription, shape, eps, deps, dq)
                     : DdscatExtinctionChanges(there, back, static_cast<int>(w), row.wave_value, forward.radius,
                                               neutral.dipoles, precise, prescription, frames, lent ? &shape : nullptr,
                                               eps, deps, dq);
      for (size_t u = 0; problem.empty() && u < charged.size(); ++u) {
        ResultRow r;
        r.aeff = row.aeff, r.wave = row.wave, r.aeff_value = row.aeff_value, r.wave_value = row.wave_value;
        char q[40];
        // The change is added to the neutral value as printed: "1.25" with a change of 0.003
        // becomes "1.253". dq_ext also keeps the change by itself, since subtracting rounded texts
        // later would lose digits of a small one.
        std::snprintf(q, sizeof q, "%.12g", std::strtod(row.q_ext.c_str(), nullptr) + dq[u]);
        r.q_ext = q;
        r.dq_ext = dq[u];
        made[u].rows.push_back(r);
      }
    }
    for (size_t u = 0; u < charged.size(); ++u) {
      // The derived job keeps the forward job's task, folder and solved_in; only its potential
      // differs. Several entries may thus share a folder, and the outcome's linear flag tells them
      // from the solved one.
      Job job = forward;
      job.potential = charged[u];
      jobs.push_back(job);
      // A problem at one wavelength discards the rows already made for the others, so a derived
      // spectrum is either complete or marked as not done.
      if (!problem.empty()) made[u] = JobOutcome{false, problem, {}, 0, true};
      outcomes.push_back(made[u]);
    }
  }
}

CheckSummary SettleLinearResults(std::vector<Job>& jobs, std::vector<JobOutcome>& outcomes) {
  CheckSummary summary;
  for (size_t c = 0; c < jobs.size(); ++c) {
    if (!jobs[c].check || !outcomes[c].done) continue;
    // These point into outcomes, which is safe to hold because nothing is erased until all
    // comparisons are finished.
    JobOutcome* linear = nullptr;
    const JobOutcome* neutral = nullptr;
    for (size_t i = 0; i < jobs.size(); ++i) {
      if (jobs[i].radius != jobs[c].radius || jobs[i].reversed || jobs[i].check || !outcomes[i].done) continue;
      // Both candidates are forward jobs of the same radius; the linear flag separates the derived
      // outcome at the check's potential from the solved neutral one at 0 V.
      if (outcomes[i].linear && jobs[i].potential == jobs[c].potential) linear = &outcomes[i];
      if (!outcomes[i].linear && jobs[i].potential == 0.0f) neutral = &outcomes[i];
    }
    if (!linear || !neutral) continue;
    for (const ResultRow& full : outcomes[c].rows)
      for (size_t w = 0; w < linear->rows.size() && w < neutral->rows.size(); ++w) {
        ResultRow& row = linear->rows[w];
        // A check job solves only every Nth wavelength, so its rows are matched by value, not by
        // index. Against 0.55, a printed 0.55001 is off by 1.8e-5 and matches, while 0.551 is off
        // by 1.8e-3 and does not.
        if (std::fabs(row.wave_value / full.wave_value - 1) > 1e-4) continue;
        row.checked = true;
        row.dq_full = std::strtod(full.q_ext.c_str(), nullptr) - std::strtod(neutral->rows[w].q_ext.c_str(), nullptr);
        ++summary.checked;
        // A zero difference cannot serve as a divisor, so such a row is counted apart. Otherwise a
        // linear change of 0.0051 beside a full one of 0.005 gives 0.02.
        if (row.dq_full == 0) ++summary.unresolved;
        else summary.largest = std::max(summary.largest, std::fabs(row.dq_ext / row.dq_full - 1));
      }
  }
  // Runs from the back so that an erase moves only entries already visited, and removes the same
  // index from both vectors. Reversed and check jobs that did not finish stay in the lists.
  for (size_t i = jobs.size(); i-- > 0;)
    if ((jobs[i].reversed || jobs[i].check) && outcomes[i].done)
      jobs.erase(jobs.begin() + static_cast<long>(i)), outcomes.erase(outcomes.begin() + static_cast<long>(i));
  return summary;
}
