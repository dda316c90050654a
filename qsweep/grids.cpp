#include "qsweep/grids.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "study/converged.h"
#include "report/plot.h"
#include "sweep/prepare.h"
#include "sweep/record.h"
#include "qsweep/results.h"
#include "sweep/run.h"
#include "qsweep/sweep.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Works in another folder for the life of the object: the stages read and write the current one.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() {
    std::error_code error;
    fs::current_path(saved_, error);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path saved_;
};

std::string GridFolder(const std::string& root, int edge) { return root + "/grid-" + std::to_string(edge); }
std::string ParticleFolder(const std::string& root, int edge) { return root + "/particle-" + std::to_string(edge); }

// How the current folder's particle can be made again at another edge, from its origin.txt:
// makeexample's command, or DDSCAT's ellipsoid (calltarget's ELLIPSOID, whose first line names its
// diameters in dipoles) brought in by qimport with its charge model and margin.
struct Remake {
  bool ellipsoid = false;
  ExampleRecipe example;
  double diameters[3] = {0, 0, 0};
  std::string charge;
  int margin = 0;
  std::string made_from;  // for the record, EDGE standing for the edge
};

bool ReadRemake(Remake& r) {
  std::string origin;
  if (!ReadWholeFile("origin.txt", origin)) return false;
  std::istringstream lines(origin);
  std::vector<std::string> command;
  std::string first;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("command: ", 0) == 0) {
      std::istringstream words(line.substr(9));
      for (std::string word; words >> word;) command.push_back(word);
    }
    if (line.rfind("target_first_line: ", 0) == 0) first = line.substr(19);
  }
  if (command.empty()) return false;
  if (command[0] == "makeexample") {
    if (!ParseExampleWords({command.begin() + 1, command.end()}, r.example)) return false;
    r.made_from = "makeexample " + r.example.shape_word + " EDGE " + r.example.pattern_word + " " +
                  std::to_string(r.example.seed);
    return true;
  }
  // qimport TARGET OUTDIR --charge C --margin M [--par P] of calltarget's ">TARELL ... AX,AY,AZ= a b c".
  const size_t axes = first.find("AX,AY,AZ=");
  if (command[0] != "qimport" || first.find("TARELL") == std::string::npos || axes == std::string::npos) return false;
  std::istringstream numbers(first.substr(axes + 9));
  if (!(numbers >> r.diameters[0] >> r.diameters[1] >> r.diameters[2])) return false;
  for (size_t i = 1; i + 1 < command.size(); ++i) {
    if (command[i] == "--charge") r.charge = command[i + 1];
    if (command[i] == "--margin" && !WholeDecimalInt(command[i + 1], r.margin)) return false;
  }
  for (double d : r.diameters)
    if (!(d > 0)) return false;
  r.ellipsoid = !r.charge.empty();
  r.made_from = "calltarget ELLIPSOID with diameters in the ratio " + FormatGeneral(r.diameters[0]) + ":" +
                FormatGeneral(r.diameters[1]) + ":" + FormatGeneral(r.diameters[2]) +
                ", the longest EDGE dipoles, through qimport --charge " + r.charge + " --margin " +
                std::to_string(r.margin);
  return r.ellipsoid;
}

// DDSCAT's ellipsoid at one edge (its longest diameter that many dipoles) through qimport into
// folder: calltarget run in a scratch folder beside it. 0, or 1 after a message.
int ImportEllipsoid(const Remake& r, int edge, const std::string& calltarget, const std::string& folder) {
  const std::string scratch = folder + ".calltarget";
  std::error_code error;
  fs::remove_all(scratch, error);
  fs::create_directories(scratch, error);
  const double longest = std::max(r.diameters[0], std::max(r.diameters[1], r.diameters[2]));
  std::string input = "ELLIPSOID\n";
  for (double d : r.diameters) input += FormatGeneral(d * edge / longest) + " ";
  input += "\n0 0 0\n";
  int status = 1;
  if (WriteText(scratch + "/input.txt", input)) {
    const pid_t pid = StartChild(calltarget, {}, scratch, "calltarget.log", "input.txt");
    int code = 0;
    status = pid > 0 && waitpid(pid, &code, 0) == pid && fs::exists(scratch + "/target.out", error) ? 0 : 1;
  }
  if (status == 0) {
    ImportOptions options;
    options.target = scratch + "/target.out";
    options.out = folder;
    options.charge = r.charge;
    options.margin = r.margin;
    ConsoleTo console(scratch + "/qimport.log");
    status = ImportTarget(options);
  }
  const std::string why = status ? LastLine(scratch + (fs::exists(scratch + "/qimport.log", error) ? "/qimport.log"
                                                                                                    : "/calltarget.log"))
                                 : "";
  fs::remove_all(scratch, error);
  if (status) return SweepFail("DDSCAT's ellipsoid at edge " + std::to_string(edge) + " could not be made: " + why);
  return 0;
}

bool CopyInto(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

// The particle at one edge in folder: made under a temporary name beside it with the user's
// settings and tables (those of the current folder), smoothed, and renamed into place. 0, or 1
// after a message.
int MakeParticle(const Remake& remake, int edge, const std::vector<std::string>& tables, const std::string& calltarget,
                 const std::string& folder) {
  std::string temp = folder + ".part-" + std::to_string(getpid());
  std::error_code error;
  fs::remove_all(temp, error);
  std::printf("Making the particle at edge %d in %s\n", edge, folder.c_str());
  std::fflush(stdout);
  bool made = false;
  if (remake.ellipsoid) {
    if (ImportEllipsoid(remake, edge, calltarget, temp)) return 1;
    made = true;
  } else {
    const ExampleRecipe& recipe = remake.example;
    const Example example = MakeExample(recipe.shape, edge, recipe.pattern, recipe.seed);
    ExampleRecipe at_edge = recipe;
    at_edge.edge = edge;
    const std::string command = "makeexample " + fs::path(folder).filename().string() + " " + recipe.shape_word +
                                " " + std::to_string(edge) + " " + recipe.pattern_word + " " + std::to_string(recipe.seed);
    made = WriteExampleFolder(temp, example) && WriteText(temp + "/origin.txt", ExampleOrigin(command, at_edge));
  }
  for (const char* name : {"qsmooth.par", "qmatgen.par", "ddscat.par"}) made = made && CopyInto(name, fs::path(temp) / name);
  for (const std::string& table : tables)
    if (fs::path(table).is_relative()) made = made && CopyInto(table, fs::path(temp) / table);
  if (!made) {
    fs::remove_all(temp, error);
    return SweepFail("can't write the particle of edge " + std::to_string(edge) + " into '" + temp + "'");
  }
  int status = 0;
  {
    InFolder there(temp);
    ConsoleTo console(temp + "/qsmooth.log");
    status = SmoothParticle();
  }
  if (status != 0 || std::rename(temp.c_str(), folder.c_str()) != 0) {
    const std::string why = LastLine(temp + "/qsmooth.log");
    fs::remove_all(temp, error);
    return SweepFail("the particle of edge " + std::to_string(edge) + " could not be smoothed: " + why);
  }
  return 0;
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

// What one grid's DDSCAT runs took, from its jobs' ddscat.usage.
struct GridUsage {
  int runs = 0;
  double seconds = 0, largest_kb = 0;
};

GridUsage UsageOf(const std::string& grid) {
  GridUsage usage;
  std::error_code error;
  for (const fs::directory_entry& job : fs::directory_iterator(grid, error)) {
    std::string text;
    if (!ReadWholeFile((job.path() / DdscatEngine().UsageFile()).c_str(), text)) continue;
    std::istringstream words(text);
    std::string key;
    double value = 0;
    while (words >> key >> value) {
      if (key == "seconds") usage.seconds += value;
      if (key == "max_rss_kb" && value > usage.largest_kb) usage.largest_kb = value;
    }
    ++usage.runs;
  }
  return usage;
}

// Prints what each grid's runs took and records it, with each grid's dipoles, in the sweep's
// record (grid_runs).
void ReportUsage(const std::string& root, const std::vector<int>& edges, const std::vector<GridSpectra>& grids) {
  json runs = json::array();
  for (size_t i = 0; i < edges.size(); ++i) {
    const GridUsage usage = UsageOf(GridFolder(root, edges[i]));
    const std::vector<std::vector<std::string>> rows = CsvRows(grids[i].spectra);
    json run = {{"edge", edges[i]}, {"dipoles", rows.empty() || rows[0].size() < 9 ? json(nullptr) : json(std::stol(rows[0][8]))}};
    if (usage.runs > 0) {
      std::printf("grid %d: %d DDSCAT runs, %.1f s in all, at most %.0f MB each\n", edges[i], usage.runs,
                  usage.seconds, usage.largest_kb / 1024);
      run["ddscat_runs"] = usage.runs;
      run["ddscat_seconds"] = usage.seconds;
      run["ddscat_max_rss_mb"] = usage.largest_kb / 1024;
    }
    runs.push_back(run);
  }
  json record;
  if (!ReadRecord(root + "/sweep.json", record)) return;
  record["grid_runs"] = runs;
  PendingOutput out(root + "/sweep.json");
  if (WritePendingText(out, record.dump(2) + "\n")) out.Commit();
}

// converged.csv, convergence.csv and the plot at the top of the sweep: 0, or 1 after a message.
int WriteConverged(const std::string& root, const std::vector<int>& edges, double plot_wavelength) {
  std::vector<GridSpectra> grids;
  if (!ReadGridSpectra(root, edges, grids)) return 1;
  size_t rows = 0;
  const std::string converged = ConvergedCsv(grids, &rows);
  const double wavelength = plot_wavelength > 0 ? plot_wavelength : PeakWavelength(grids.back().spectra);
  const std::string convergence = ConvergenceCsv(grids, wavelength);
  size_t peaks = 0;
  const std::string peak_rows = PeaksCsv(grids, &peaks);
  PendingOutput csv(root + "/converged.csv"), points(root + "/convergence.csv"), script(root + "/convergence.gp"),
      peak_file(root + "/peaks.csv");
  if (!WritePendingText(csv, converged) || !WritePendingText(points, convergence) ||
      !WritePendingText(script, ConvergenceScript("convergence.svg", convergence, wavelength)) ||
      !WritePendingText(peak_file, peak_rows) || !csv.Commit() || !points.Commit() || !script.Commit() ||
      !peak_file.Commit()) {
    PrintWriteReason((root + "/converged.csv").c_str());
    return SweepFail("can't write the converged spectra into '" + root + "'");
  }
  std::printf("%s/converged.csv: %zu rows, each extrapolated to zero dipole spacing from %zu grids\n", root.c_str(),
              rows, edges.size());
  if (peaks > 0)
    std::printf("%s/peaks.csv: the peak of Q_ext and its shift per volt for %zu potentials and radii, "
                "extrapolated\n", root.c_str(), peaks);
  ReportUsage(root, edges, grids);
  if (DrawSvg(root, "convergence",
              [&](const std::string& svg) { return ConvergenceScript(svg, convergence, wavelength); }))
    std::printf("%s/convergence.svg: Q_ext against the dipole spacing at %s um\n", root.c_str(),
                FormatGeneral(wavelength).c_str());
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
  if (existed && (!ReadRecord(root + "/sweep.json", record) || RecordedEdges(record) != o.grids))
    return SweepFail("'" + o.out + "' is no sweep over the grids " + [&] {
      std::string list;
      for (int e : o.grids) list += (list.empty() ? "" : ",") + std::to_string(e);
      return list;
    }() + ": resume it with the grids it was made with, or choose another --out");
  // Everything an ordinary sweep of this folder would check, before anything is made.
  // (The folder named here is never made: each grid's sweep is checked against its own particle.)
  SweepOptions first = o;
  first.grids.clear();
  first.out = root + "/.inputs";
  first.resume = false;
  SweepPlan plan;
  if (PlanSweep(first, plan)) return 1;
  std::vector<std::string> tables;
  for (const auto& table : plan.shaping["table_digests"].items()) tables.push_back(table.key());
  if (!existed) {
    json grids = json::array();
    for (int e : o.grids) grids.push_back(e);
    record = {{"suite", "ddcharge"}, {"version", SuiteVersion()}, {"grids", grids},
              {"made_from", remake.made_from},
              {"shaping", plan.shaping}};
    fs::create_directories(root, error);
    PendingOutput out(root + "/sweep.json");
    if (!WritePendingText(out, record.dump(2) + "\n") || !out.Commit())
      return SweepFail("can't create '" + root + "/sweep.json'");
  }
  // Every grid prepared first, so that all their jobs run together with every core busy.
  std::vector<SweepPlan> plans;
  for (int edge : o.grids) {
    std::printf("\n===== grid %d\n", edge);
    const std::string particle = ParticleFolder(root, edge);
    if (!fs::exists(particle, error) && MakeParticle(remake, edge, tables, calltarget, particle)) return 1;
    SweepOptions grid = o;
    grid.grids.clear();
    grid.out = GridFolder(root, edge);
    grid.resume = fs::exists(grid.out, error);
    InFolder there(particle);
    plans.emplace_back();
    if (PlanAndPrepare(grid, plans.back())) return 1;
  }
  if (o.ddscat.empty()) {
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
  for (const SweepPlan& plan : plans) {
    const std::vector<JobOutcome> own(outcomes.begin() + static_cast<long>(next),
                                      outcomes.begin() + static_cast<long>(next + plan.jobs.size()));
    next += plan.jobs.size();
    status |= WriteResults(plan.dir, plan.jobs, own);
  }
  if (status != 0) {
    std::printf("Not every grid finished: converged.csv waits for them (qsweep --resume with the same arguments)\n");
    return 1;
  }
  return WriteConverged(root, o.grids, o.grid_plot);
}

namespace {

// The top of a sweep over grids: its absolute path, its record and its edges; false after a
// message when its record lists no grids.
bool OpenGrids(const std::string& folder, std::string& root, json& record, std::vector<int>& edges) {
  root = fs::absolute(folder).lexically_normal().string();
  ReadRecord(root + "/sweep.json", record);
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
  for (int edge : edges) status |= CollectSweep(GridFolder(root, edge));
  if (status != 0) {
    std::printf("Not every grid finished: converged.csv waits for them\n");
    return 1;
  }
  return WriteConverged(root, edges, 0);
}

int DescribeGrids(const std::string& folder) {
  std::string root;
  json record;
  std::vector<int> edges;
  if (!OpenGrids(folder, root, record, edges)) return 1;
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
  std::printf("The same particle was computed on grids of edge %s%s, made anew at each edge with the same "
              "shape, charge model and settings, and every efficiency and its change with the charge was "
              "extrapolated to zero dipole spacing by a least-squares quadratic in the spacing (Yurkin, "
              "Maltsev & Hoekstra, J. Opt. Soc. Am. A 23, 2592, 2006), its error the largest of its distances "
              "from straight-line fits and the standard error of its constant term.\n",
              list.c_str(), dipoles.empty() ? "" : (" (" + dipoles + " dipoles)").c_str());
  return 0;
}
