#include "qsweep/grids.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/ddscat/ddscat.h"
#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "qimport/stages.h"
#include "qsmooth/run.h"
#include "process/child.h"
#include "sweep/console.h"
#include "report/describe.h"
#include "study/bands.h"
#include "study/converged.h"
#include "report/plot.h"
#include "sweep/prepare.h"
#include "sweep/record.h"
#include "qcharge/memory.h"
#include "qsweep/remake.h"
#include "qsweep/theory.h"
#include "qsweep/usage.h"
#include "qsweep/results.h"
#include "sweep/run.h"
#include "qsweep/staircase.h"
#include "qsweep/sweep.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The lock a run over grids holds on its folder.
constexpr const char* kGridsLock = kSweepLock;

// A study whose grids did not all finish: the failed jobs were named above with their reasons;
// the ways on. Returns 1.
int NotEveryGrid(const std::string& folder, const std::vector<int>& finished, const char* again) {
  std::string list;
  for (int e : finished) list += (list.empty() ? "" : ",") + std::to_string(e);
  std::printf("Not every grid finished: converged.csv waits for them (%s; a job that fails the same way every "
              "time, as at DDSCAT's iteration limit, needs another setting first)%s\n", again,
              finished.size() >= 2 ? (": or extrapolate from the grids that finished, qsweep --refit " +
                                      ShellQuote(folder) + " --use-grids " + list).c_str()
                                   : "");
  return 1;
}


// What runs stopped while making a particle or a grid's folder left under temporary names (no run
// holds the folder now: the caller holds its lock).
void RemoveLeftovers(const std::string& root) {
  std::error_code error;
  std::vector<fs::path> stale;
  for (const auto& entry : fs::directory_iterator(root, error))
    if (entry.path().filename().string().find(".part-") != std::string::npos) stale.push_back(entry.path());
  for (const fs::path& path : stale) {
    std::printf("Removing '%s', left by a stopped run\n", path.filename().c_str());
    fs::remove_all(path, error);
  }
}


// Every grid's spectra.csv, in the order of the edges; false (after naming it) when one is missing.
bool ReadGridSpectra(const std::string& root, const std::vector<int>& edges, std::vector<GridSpectra>& grids) {
  for (int edge : edges) {
    GridSpectra grid;
    grid.edge = edge;
    if (!ReadWholeFile((GridFolder(root, edge) + "/spectra.csv").c_str(), grid.spectra)) {
      std::printf("qsweep: %s has no spectra.csv yet: converged.csv needs every grid's\n",
                  GridFolder(root, edge).c_str());
      return false;
    }
    grids.push_back(grid);
  }
  return true;
}

// converged.csv, convergence.csv, peaks.csv, bands.csv and the plot of the grids' spectra, into
// out (the top of the sweep, or a refit's folder), with each grid's usage when recorded: 0, or 1
// after a message.
int WriteConverged(const std::string& root, const std::vector<int>& edges, double plot_wavelength,
                   const std::string& out, bool record_usage) {
  std::vector<GridSpectra> grids;
  if (!ReadGridSpectra(root, edges, grids)) return 1;
  size_t rows = 0;
  const std::string converged = ConvergedCsv(grids, &rows);
  const double wavelength = plot_wavelength > 0 ? plot_wavelength : PeakWavelength(grids.back().spectra);
  const std::string convergence = ConvergenceCsv(grids, wavelength);
  size_t peaks = 0, band_rows = 0;
  const std::string peak_rows = PeaksCsv(grids, &peaks);
  std::vector<std::string> warnings;
  std::string band_points;
  const std::string bands = BandsCsv(grids, &warnings, &band_rows, &band_points);
  PendingOutput csv(out + "/converged.csv"), points(out + "/convergence.csv"), script(out + "/convergence.gp"),
      peak_file(out + "/peaks.csv"), band_file(out + "/bands.csv"), band_point_file(out + "/bands-convergence.csv"),
      band_script(out + "/bands.gp");
  if (!WritePendingText(csv, converged) || !WritePendingText(points, convergence) ||
      !WritePendingText(script, ConvergenceScript("convergence.svg", convergence, wavelength)) ||
      !WritePendingText(peak_file, peak_rows) || !WritePendingText(band_file, bands) ||
      !WritePendingText(band_point_file, band_points) ||
      !WritePendingText(band_script, BandsConvergenceScript("bands.svg", band_points)) || !csv.Commit() ||
      !points.Commit() || !script.Commit() || !peak_file.Commit() || !band_file.Commit() || !band_point_file.Commit() ||
      !band_script.Commit()) {
    PrintWriteReason((out + "/converged.csv").c_str());
    return SweepFail("can't write the converged spectra into '" + out + "'");
  }
  std::printf("%s/converged.csv: %zu rows, each extrapolated to zero dipole spacing from %zu grids\n", out.c_str(),
              rows, edges.size());
  if (peaks > 0)
    std::printf("%s/peaks.csv: the peak of Q_ext and its shift per volt for %zu potentials and radii, "
                "extrapolated\n", out.c_str(), peaks);
  if (band_rows > 0)
    std::printf("%s/bands.csv: %zu band quantities (position, height, width, strength, centroid, shift per volt), "
                "extrapolated and flagged\n", out.c_str(), band_rows);
  for (const std::string& w : warnings) std::fprintf(stderr, "Warning: %s (bands.csv)\n", w.c_str());
  if (record_usage) {
    std::vector<std::string> folders;
    for (int edge : edges) folders.push_back(GridFolder(root, edge));
    ReportUsage(root, folders, edges, grids);
  }
  if (DrawSvg(out, "convergence",
              [&](const std::string& svg) { return ConvergenceScript(svg, convergence, wavelength); }))
    std::printf("%s/convergence.svg: Q_ext against the dipole spacing at %s um\n", out.c_str(),
                FormatGeneral(wavelength).c_str());
  if (band_rows > 0 &&
      DrawSvg(out, "bands", [&](const std::string& svg) { return BandsConvergenceScript(svg, band_points); }))
    std::printf("%s/bands.svg: each band's position, width, strength and shift per volt against the dipole "
                "spacing\n", out.c_str());
  return 0;
}

std::vector<int> RecordedEdges(const json& record) {
  std::vector<int> edges;
  const json& grids = record.value("grids", json());
  if (!grids.is_array()) return {};
  for (const json& edge : grids) {
    if (!edge.is_number_integer()) return {};
    edges.push_back(edge.get<int>());
  }
  return edges;
}

}  // namespace

bool IsGridsFolder(const std::string& folder) {
  json record;
  return ReadRecord(folder + "/sweep.json", record) && record.contains("grids");
}


int SweepGrids(const SweepOptions& o) {
  Remake remake;
  if (!ReadRemake(remake))
    return SweepFail("--grids makes the particle anew at each edge, which needs the maker's command in origin.txt "
                     "(a particle of makeexample, or DDSCAT's ELLIPSOID through qimport): this folder's particle "
                     "cannot be made again (a plain FROM_FILE target, another calltarget shape, or no origin.txt)");
  // A charge read from a file holds that grid's positions: at another edge they would fall on
  // other voxels (inner ones among them).
  if (remake.ellipsoid && remake.charge.rfind("file:", 0) == 0)
    return SweepFail("--grids makes the particle anew at each edge, but its charge was read from a file (--charge " +
                     remake.charge + ") whose positions belong to this grid alone: bring the target in with "
                     "--charge conductor or uniform, or sweep this grid alone");
  // The finest grid's particle must fit in memory before anything is made for it.
  {
    const double needed = RemakeMemoryNeeded(remake, o.grids.back()), available = AvailableMemory();
    if (available > 0 && needed > available)
      return SweepFail("making the particle at edge " + std::to_string(o.grids.back()) + " needs at least " +
                       Gigabytes(needed) + " of memory and " + Gigabytes(available) + " are available: choose "
                       "smaller grids");
  }
  const std::string calltarget = remake.ellipsoid ? Calltarget(o.ddscat) : "";
  if (remake.ellipsoid && calltarget.empty())
    return SweepFail("--grids makes DDSCAT's ellipsoid anew with its generator calltarget, found neither beside "
                     "--ddscat's executable nor on the PATH (scripts/ddscat-build installs it beside DDSCAT)");
  const std::string root = fs::absolute(o.out).lexically_normal().string();
  std::error_code error;
  json record;
  const bool existed = fs::exists(root, error);
  if (existed && !o.resume)
    return SweepFail("'" + o.out + "' exists: --resume finishes its grids, --out chooses another folder");
  // One run at a time in a folder: another's particles and jobs are its own until it ends.
  std::unique_ptr<FolderLock> lock;
  if (existed && !(lock = std::make_unique<FolderLock>(root, kGridsLock))->held())
    return SweepFail("another qsweep run holds '" + o.out + "' (or its lock cannot be taken): resume it "
                     "when that run has ended");
  if (existed && (!ReadRecord(root + "/sweep.json", record) || RecordedEdges(record) != o.grids))
    return SweepFail("'" + o.out + "' is no sweep over the grids " + [&] {
      std::string list;
      for (int e : o.grids) list += (list.empty() ? "" : ",") + std::to_string(e);
      return list;
    }() + ": resume it with the grids it was made with, or choose another --out");
  // Lent neutral solves come grid by grid from an earlier linear sweep over the same grids.
  const std::string lender = o.neutral.empty() ? "" : AbsoluteFolder(o.neutral);
  json lent;
  if (!lender.empty() && (!ReadRecord(lender + "/sweep.json", lent) || RecordedEdges(lent) != o.grids))
    return SweepFail("--neutral got '" + o.neutral + "': with --grids it names an earlier sweep over the same grids");
  // Everything an ordinary sweep of this folder would check, before anything is made.
  // (The folder named here is never made: each grid's sweep is checked against its own particle.)
  SweepOptions first = o;
  first.grids.clear();
  if (!lender.empty()) first.neutral = GridFolder(lender, o.grids.front());
  first.out = root + "/.inputs";
  first.resume = false;
  SweepPlan plan;
  if (PlanSweep(first, plan)) return 1;
  // The theory beside every grid's spectra: refused here where the particle has none.
  std::vector<TheoryRow> theory;
  Polarization polarization = Polarization::kRandom;
  if (!o.theory.empty() && (!ParsePolarization(o.theory, polarization) || PlanTheory(plan, polarization, theory, false)))
    return 1;
  // A resume takes the inputs the grids were made with, or none: grids of other inputs would be
  // extrapolated together.
  if (existed) {
    const std::string refusal = ResumeRefusal(o.out, record["shaping"], plan.shaping);
    if (!refusal.empty()) return SweepFail(refusal);
  }
  std::vector<std::string> tables;
  for (const auto& table : plan.shaping["table_digests"].items()) tables.push_back(table.key());
  if (!existed) {
    json grids = json::array();
    for (int e : o.grids) grids.push_back(e);
    record = {{"suite", "ddcharge"}, {"version", SuiteVersion()}, {"grids", grids},
              {"made_from", remake.made_from},
              {"shaping", plan.shaping}};
    fs::create_directories(root, error);
    lock = std::make_unique<FolderLock>(root, kGridsLock);
    if (!lock->held()) return SweepFail("can't lock '" + root + "': another qsweep run holds it");
    PendingOutput out(root + "/sweep.json");
    if (!WritePendingText(out, record.dump(2) + "\n") || !out.Commit())
      return SweepFail("can't create '" + root + "/sweep.json'");
  }
  RemoveLeftovers(root);
  // Every grid prepared first, so that all their jobs run together with every core busy.
  std::vector<SweepPlan> plans;
  long coarser_dipoles = 0;
  int coarser_edge = 0;
  // A refusal of the particles made: a folder this run created goes again.
  auto refuse = [&](const std::string& message) {
    if (!existed) {
      lock.reset();
      fs::remove_all(root, error);
    }
    return SweepFail(message);
  };
  // Every particle first, each checked against the coarser one and the folder's own.
  for (int edge : o.grids) {
    const std::string particle = ParticleFolder(root, edge);
    if (!fs::exists(particle, error) && MakeParticle(remake, edge, tables, calltarget, particle)) return 1;
    // A finer grid must hold more dipoles, or its spacing is not the smaller one (a shape too small
    // at the coarser edge to follow it).
    const long dipoles = ParticleDipoles(particle);
    if (dipoles <= coarser_dipoles)
      return refuse("the particle at edge " + std::to_string(edge) + " has " + std::to_string(dipoles) +
                    " dipoles, no more than the " + std::to_string(coarser_dipoles) + " at edge " +
                    std::to_string(coarser_edge) + ": its spacing would not be the finer; choose edges further "
                    "apart, or larger ones");
    coarser_dipoles = dipoles;
    coarser_edge = edge;
    // At the folder's own edge the particle made anew must be the folder's: other files there
    // (another charge copied in) would be swept by a plain sweep and not by this one.
    if (edge == OwnEdge(remake)) {
      const std::string differs = DiffersFromFolder(particle);
      if (!differs.empty())
        return refuse("the particle made anew at this folder's own edge " + std::to_string(edge) + " differs "
                      "from the folder's '" + differs + "' (changed after it was made?): --grids remakes the "
                      "particle from origin.txt and would not sweep these files; restore them, or make the "
                      "folder anew");
    }
  }
  ReportProportions(root, o.grids);
  ReportGrainStaircase(root, o.grids);
  for (int edge : o.grids) {
    std::printf("\n===== grid %d\n", edge);
    const std::string particle = ParticleFolder(root, edge);
    SweepOptions grid = o;
    grid.grids.clear();
    grid.out = GridFolder(root, edge);
    grid.resume = fs::exists(grid.out, error);
    if (!lender.empty()) grid.neutral = GridFolder(lender, edge);
    WorkingIn there(particle);
    plans.emplace_back();
    if (PlanAndPrepare(grid, plans.back())) return 1;
  }
  if ((o.engine == "adda" ? o.adda : o.ddscat).empty()) {
    // One list of every grid's jobs for GNU parallel; each grid's own sweep.sbatch for Slurm.
    std::string lines;
    for (int edge : o.grids) {
      std::string text;
      ReadWholeFile((GridFolder(root, edge) + "/jobs.txt").c_str(), text);
      lines += text;
    }
    PendingOutput jobs(root + "/jobs.txt");
    if (!WritePendingText(jobs, lines) || !jobs.Commit()) return SweepFail("can't write '" + root + "/jobs.txt'");
    std::printf("\nAll grids prepared. Run every job with GNU parallel:  parallel -j %d < %s\n"
                "(or each grid's sweep.sbatch on Slurm), then:  qsweep --collect %s\n",
                o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1l, sysconf(_SC_NPROCESSORS_ONLN))),
                ShellQuote(root + "/jobs.txt").c_str(), ShellQuote(root).c_str());
    return 0;
  }
  // One pool of every grid's jobs: the plan of the first, its jobs those of all, each named by its
  // grid's folder.
  SweepPlan pool = plans.front();
  pool.dir = root;
  pool.jobs.clear();
  for (size_t g = 0; g < plans.size(); ++g)
    for (Job job : plans[g].jobs) {
      job.folder = "grid-" + std::to_string(o.grids[g]) + "/" + job.folder;
      pool.jobs.push_back(job);
    }
  std::printf("\n");
  std::vector<JobOutcome> outcomes;
  if (const int signal = RunJobs(pool, outcomes)) EndAsSignal(signal);
  int status = 0;
  size_t next = 0;
  std::vector<int> finished;
  for (size_t g = 0; g < plans.size(); ++g) {
    const SweepPlan& plan = plans[g];
    const std::vector<JobOutcome> own(outcomes.begin() + static_cast<long>(next),
                                      outcomes.begin() + static_cast<long>(next + plan.jobs.size()));
    next += plan.jobs.size();
    const int grid_status = WriteResults(plan.dir, plan.jobs, own);
    if (grid_status == 0) finished.push_back(o.grids[g]);
    status |= grid_status;
  }
  if (status != 0) return NotEveryGrid(o.out, finished, "qsweep --resume with the same arguments");
  return WriteConverged(root, o.grids, o.grid_plot, root, true);
}

namespace {

// The top of a sweep over grids: its absolute path, its record and its edges; false after a
// message when its record lists no grids.
bool OpenGrids(const std::string& folder, std::string& root, json& record, std::vector<int>& edges) {
  root = fs::absolute(folder).lexically_normal().string();
  std::string text;
  if (ReadWholeFile((root + "/sweep.json").c_str(), text)) record = json::parse(text, nullptr, false);
  if (!record.is_object()) {
    SweepFail("'" + folder + "' holds no readable sweep.json: it is not a sweep's folder (qsweep --grids makes one)");
    return false;
  }
  edges = RecordedEdges(record);
  if (edges.size() >= 2) return true;
  SweepFail("'" + folder + "': its sweep.json lists no grids");
  return false;
}

}  // namespace

int CollectGrids(const std::string& folder) {
  std::string root;
  json record;
  std::vector<int> edges;
  if (!OpenGrids(folder, root, record, edges)) return 1;
  int status = 0;
  std::vector<int> finished;
  for (int edge : edges) {
    const int grid_status = CollectSweep(GridFolder(root, edge));
    if (grid_status == 0) finished.push_back(edge);
    status |= grid_status;
  }
  if (status != 0) return NotEveryGrid(folder, finished, "qsweep --collect again once they have run");
  return WriteConverged(root, edges, 0, root, true);
}

int RefitGrids(const std::string& folder, const std::vector<int>& use, double plot_wavelength) {
  std::string root;
  json record;
  std::vector<int> edges;
  if (!OpenGrids(folder, root, record, edges)) return 1;
  const std::vector<int> subset = use.empty() ? edges : use;
  std::string name = "refit";
  for (int e : subset) {
    if (std::find(edges.begin(), edges.end(), e) == edges.end())
      return SweepFail("--use-grids: " + std::to_string(e) + " is not one of the grids of '" + folder + "'");
    name += "-" + std::to_string(e);
  }
  if (subset.size() < 2) return SweepFail("--use-grids: two or more grids are needed to extrapolate");
  // Beside the sweep's own results, which stay as they were.
  const std::string out = root + "/" + name;
  std::error_code error;
  if (fs::exists(out + "/converged.csv", error))
    std::printf("Note: '%s' held an earlier refit of the same grids: its files are replaced\n", out.c_str());
  fs::create_directories(out, error);
  if (error) return SweepFail("can't make '" + out + "': " + error.message());
  return WriteConverged(root, subset, plot_wavelength, out, false);
}

int DescribeGrids(const std::string& folder) {
  std::string root;
  json record;
  std::vector<int> edges;
  if (!OpenGrids(folder, root, record, edges)) return 1;
  // Nothing was extrapolated before every grid ran.
  std::error_code error;
  if (!fs::exists(root + "/converged.csv", error)) {
    std::printf("qsweep: '%s': not every grid has finished, so nothing was extrapolated yet (no converged.csv): "
                "qsweep --resume with the same arguments, or --collect, completes it\n", folder.c_str());
    return 1;
  }
  // The finest grid's sweep, then how the grids were carried to zero spacing.
  if (DescribeSweep(GridFolder(root, edges.back()))) return 1;
  std::string list;
  for (size_t i = 0; i < edges.size(); ++i)
    list += (i == 0 ? "" : i + 1 == edges.size() ? " and " : ", ") + std::to_string(edges[i]);
  const json& runs = record.value("grid_runs", json::array());
  std::string dipoles;
  for (size_t i = 0; i < runs.size(); ++i)
    if (runs[i].value("dipoles", json()).is_number())
      dipoles += (dipoles.empty() ? "" : ", ") + std::to_string(runs[i]["dipoles"].get<long>());
  // How each grid's staircase keeps the shape's proportions: a band of an elongated particle
  // follows its axis ratio, which the staircase changes from grid to grid, not steadily in d.
  std::string ratios;
  for (size_t i = 0; i < edges.size(); ++i) {
    Staircase staircase;
    if (!ReadStaircase(GridFolder(root, edges[i]) + "/shape.dat", staircase)) {
      ratios.clear();
      break;
    }
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.3f", staircase.semi_axes[0] / staircase.semi_axes[2]);
    ratios += (i == 0 ? "" : i + 1 == edges.size() ? " and " : ", ") + std::string(ratio);
  }
  // The method ExtrapolateToZero used for this many grids.
  const char* method =
      edges.size() == 2
          ? "by the straight line through both grids' values against the spacing, its error the whole "
            "correction (the distance of the extrapolated value from the finer grid's)"
          : edges.size() == 3
                ? "by the quadratic in the spacing through the three grids (Yurkin, Maltsev & Hoekstra, J. Opt. "
                  "Soc. Am. A 23, 2592, 2006), its error the larger of its distances from the straight line "
                  "through the two finest grids and from the least-squares line through all three"
                : "by a least-squares quadratic in the spacing (Yurkin, Maltsev & Hoekstra, J. Opt. Soc. Am. A "
                  "23, 2592, 2006), its error the largest of its distances from the straight line through the "
                  "two finest grids and from the least-squares line through all, and the standard error of its "
                  "constant term";
  std::printf("The same particle was computed on grids of edge %s%s, made anew at each edge with the same "
              "shape, charge model and settings%s, and every efficiency and its change with the charge was "
              "extrapolated to zero dipole spacing %s.\n",
              list.c_str(), dipoles.empty() ? "" : (" (" + dipoles + " dipoles)").c_str(),
              ratios.empty() ? "" : ("; the axis ratios of their dipoles' second-moment ellipsoids were " + ratios).c_str(),
              method);
  return 0;
}
