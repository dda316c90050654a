#include "sweep/prepare.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

#include <sys/statvfs.h>
#include <unistd.h>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "qmatgen/level_charges.h"
#include "qmatgen/materials.h"
#include "process/child.h"
#include "sweep/console.h"
#include "sweep/linear.h"
#include "sweep/record.h"
#include "sweep/sheet.h"
#include "rangeline/rangeline.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message) { return SweepFail(message); }

// The smallest relative change of the permittivity that six printed digits and single precision
// carry.
constexpr double kPlainResolution = 1e-5;
// Beyond this |change| / |base permittivity| a sheet is solved to first order (--linear), not in full.
constexpr double kSheetFullLimit = 0.1;

}  // namespace

bool JobFinished(const SweepPlan& plan, const Job& job) {
  return plan.engine->Judge(plan.dir + "/" + job.folder, JobWavelengths(plan.wavelengths, plan.check, job), job.radius,
                            plan.precise).done;
}

std::string JobLine(const SweepPlan& plan, const Job& job) {
  // A lent solve has run in its lender's folder: its line keeps the task numbers and does nothing.
  if (!job.solved_in.empty()) return ": solved in " + ShellQuote(job.solved_in);
  // The linear mode's solves write the nearfield beside the polarizations: removed as they end.
  return plan.engine->JobLine(ShellQuote(plan.dir + "/" + job.folder), plan.linear && !job.check);
}

std::string SbatchCommands(const std::string& dir, const std::vector<int>& tasks) {
  // Slurm's default MaxArraySize (1001) takes array indices up to 1000: later tasks go in
  // arrays of their own, each told where its lines begin.
  std::string commands;
  for (size_t i = 0; i < tasks.size();) {
    const int offset = (tasks[i] - 1) / kArrayLimit * kArrayLimit;
    // Runs of consecutive tasks as ranges: 1-4,7.
    std::string list;
    for (; i < tasks.size() && (tasks[i] - 1) / kArrayLimit * kArrayLimit == offset; ++i) {
      size_t last = i;
      while (last + 1 < tasks.size() && tasks[last + 1] == tasks[last] + 1 &&
             (tasks[last + 1] - 1) / kArrayLimit * kArrayLimit == offset)
        ++last;
      list += (list.empty() ? "" : ",") + std::to_string(tasks[i] - offset);
      if (last > i) list += "-" + std::to_string(tasks[last] - offset);
      i = last;
    }
    commands += "sbatch --array=" + list +
                (offset > 0 ? " --export=ALL,QSWEEP_TASK_OFFSET=" + std::to_string(offset) : "") + " " +
                ShellQuote(dir + "/sweep.sbatch") + "\n";
  }
  return commands;
}

EngineRun EngineRunOf(const SweepPlan& plan) {
  const Engine& engine = plan.engine ? *plan.engine : *EngineNamed("ddscat");
  return {engine.Title(), std::string(engine.Name()) + (plan.mpi > 0 ? "_mpi" : "")};
}

std::string SbatchScript(const SweepPlan& plan) {
  const std::string n = std::to_string(std::min<size_t>(plan.jobs.size(), kArrayLimit));
  std::vector<int> all;
  for (const Job& job : plan.jobs) all.push_back(job.task);
  std::string submit;
  if (plan.jobs.size() > kArrayLimit) {
    submit = "# More tasks than one array of Slurm's default limit holds: submit them so\n";
    std::istringstream lines(SbatchCommands(plan.dir, all));
    for (std::string line; std::getline(lines, line);) submit += "#   " + line + "\n";
  } else {
    submit = "#   sbatch " + ShellQuote(plan.dir + "/sweep.sbatch") + "\n";
  }
  const EngineRun run = EngineRunOf(plan);
  const std::string& name = run.variable;
  const std::string& exe = run.default_name;
  const std::string cpus = plan.mpi > 0 ? "# " + std::to_string(plan.mpi) + " MPI processes per task, a CPU each:\n"
                                          "#SBATCH --ntasks=" + std::to_string(plan.mpi) + "\n#SBATCH --cpus-per-task=1\n"
                                        : "# One CPU per task: " + name + " runs serially.\n#SBATCH --cpus-per-task=1\n";
  return "#!/bin/bash\n"
         "# The sweep's " + name + " runs as a Slurm job array: task k runs line k of jobs.txt.\n" +
         submit +
         "#   qsweep --collect " + ShellQuote(plan.dir) + "       (when the array has ended)\n"
         "# " + name + " is the executable that the " + name + " variable names when a task runs, else " + exe + "\n"
         "# on the PATH: sbatch --export=ALL," + name + "=/path/to/" + exe + " sweep.sbatch\n"
         "#SBATCH --job-name=qsweep\n"
         "#SBATCH --array=1-" + n + "\n"
         "# Time limit of one task (one " + name + (name == "ADDA" ? " job" : " run") +
         " over every wavelength of one radius):\n"
         "#SBATCH --time=04:00:00\n"
         "# Memory of one task:\n"
         "#SBATCH --mem=2G\n" +
         cpus +
         "# The partition (queue): remove one # and name yours.\n"
         "##SBATCH --partition=debug\n"
         "# Slurm's own output of a task goes into its job folder (below; no path in a directive,\n"
         "# where blanks and % would not survive):\n"
         "#SBATCH --output=/dev/null\n"
         "set -eu\n"
         "task=$((SLURM_ARRAY_TASK_ID + ${QSWEEP_TASK_OFFSET:-0}))\n"
         "exec > " + ShellQuote(plan.dir) + "/job-\"$task\"/slurm-\"${SLURM_ARRAY_JOB_ID:-0}_$task\".out 2>&1\n"
         "line=$(sed -n \"${task}p\" " + ShellQuote(plan.dir + "/jobs.txt") + ")\n"
         "bash -c \"$line\"\n";
}

namespace {

int WriteSweepFile(const std::string& path, const std::string& text) { return WriteSweepText(path, text) ? 0 : 1; }

// Puts the sweep's charged shape file into a job folder: a hard link, or a copy where links fail.
bool LinkShape(const std::string& shape, const std::string& folder) {
  std::error_code error;
  const fs::path target = fs::path(folder) / "shape.dat";
  fs::remove(target, error);
  fs::create_hard_link(shape, target, error);
  if (!error) return true;
  error.clear();
  fs::copy_file(shape, target, error);
  return !error;
}

// The largest |added permittivity| / |base permittivity| of the most charged level over the jobs,
// the base tables and the sweep's wavelengths.
double LargestTableChange(const SweepPlan& plan, const RunState& state) {
  double largest = 0;
  const std::vector<float> wavelengths = ExpandRange(plan.wavelengths);
  const auto [shortest, longest] = std::minmax_element(wavelengths.begin(), wavelengths.end());
  CarrierParams params = RunCarrierParams(state);
  // The most charged level is the last new material of a base material's block.
  const int slots = MaterialsPerBase(state);
  if (plan.model == "drude") params.model = PermittivityModel::kDrude;
  if (plan.model == "specified") params.model = PermittivityModel::kSpecified;
  for (const Job& job : plan.jobs) {
    params.voltage = job.potential;
    params.reff = job.radius;
    for (const std::string& name : state.matfilename) {
      File base(OpenForReading(name.c_str()));
      if (base)
        largest = std::max(largest, LargestRelativeChange(base.get(), slots - 1, slots, params, *shortest, *longest));
    }
  }
  return largest;
}

// Below about 1e-5 of the permittivity, the plain chain (six printed digits in the tables, DDSCAT
// in single precision, five digits in qtable) cannot carry the charge's effect: warn, naming the
// precise path. The most charged level of the most charged job decides.
void WarnAboutPrecision(double largest) {
  if (largest > 0 && largest < kPlainResolution)
    std::fprintf(stderr, "Warning: the charge changes the permittivity by at most %s of itself, below "
                 "what the plain path carries (about 1e-5: six printed digits, DDSCAT in single "
                 "precision); run with --precise and a DDSCAT from 'scripts/ddscat-build --double'\n",
                 FormatGeneral(largest).c_str());
}

// A sheet lives in one layer of dipoles, so its change of permittivity grows as 1/d: where it is
// not small against the base's, each charged dipole's response is far from linear in the charge
// (near its Clausius-Mossotti pole, and coupled), and a full solve reads more than the sheet's
// change (1.26-1.46 times the exact sheet sphere's on MgO's band at 2 V, ratio 1-7.6; silica at
// 10 V in the visible, ratio 0.003, within 1.5%). Its first order is the sheet's change there.
void WarnAboutSheetFullSolve(double largest) {
  if (largest > kSheetFullLimit)
    std::fprintf(stderr, "Warning: the sheet's one-layer change of permittivity reaches %s times the base's "
                 "(above %s): a full solve of it is not linear in the charge and overstates the sheet's change "
                 "(measured 1.3-1.5 times the exact sheet sphere's on a polar crystal's band); sweep sheet "
                 "carriers with --linear, which gives the sheet's change to first order\n",
                 FormatGeneral(largest).c_str(), FormatGeneral(kSheetFullLimit).c_str());
}

int PrepareJobs(const SweepPlan& plan, const std::string& log) {
  RunState state;
  state.folder = plan.dir;
  state.large_material_limit = plan.large_material_limit;
  state.carriers = plan.carriers;
  state.keep_sheet_geometry = plan.local_field;
  LevelledCharge charge;
  {
    ConsoleTo console(log);
    if (plan.engine->WriteParticle(state, plan.dir) || ReadCarrierInputs(state) ||
        !CountCharge(state, charge, true) || CheckKeptShare(state, charge))
      return 2;
    WarnAboutShare(charge);
  }
  // The sheet's local-field factors, the same for every job of the particle.
  nlohmann::json local_field;
  if (plan.local_field) {
    const std::string fault = SheetLocalField(plan, state, local_field);
    if (!fault.empty()) return Fail("the sheet's local-field factor: " + fault + " (--local-field off leaves it out)");
  }
  if (plan.model == "drude") state.model = PermittivityModel::kDrude;
  if (plan.model == "specified") state.model = PermittivityModel::kSpecified;
  if (plan.precise) {
    state.precise = true;
    state.tolerance = kPreciseTolerance;
  }
  if (!plan.tolerance.empty()) state.tolerance = plan.tolerance;
  state.polarizability = plan.polarizability;
  state.codata = plan.codata;
  state.processes = plan.mpi;
  if (!plan.orientations.empty()) {
    plan.engine->Orient(state, plan.orientations);
  }
  if (!plan.polarization.empty()) plan.engine->Polarize(state, plan.polarization);
  // The linear mode: the dipoles' polarizations kept; the reversed jobs turn the target half a turn
  // so that the light meets it from the other side, and solve both polarizations.
  state.nearfield = plan.linear;
  const RunState::Lines forward_lines = {state.orientation_lines[0], state.orientation_lines[1],
                                         state.orientation_lines[2], state.polarization_lines[1]};
  const RunState::Lines reversed_lines = plan.linear ? ReversedLines(plan, forward_lines) : RunState::Lines();
  const Range& w = plan.wavelengths;
  state.wavelengths_line = RangeLine(RangeKind::kWavelengths, w.first, w.last, w.count, w.how);
  for (const Job& job : plan.jobs) {
    if (JobFinished(plan, job)) continue;
    const std::string folder = plan.dir + "/" + job.folder;
    std::error_code error;
    if (fs::is_symlink(folder, error))
      return Fail("'" + folder + "' is a symbolic link: qsweep prepares and runs jobs only in "
                  "folders it made; remove the link, or choose another --out");
    state.folder = folder;
    // A check job solves the charged particle in full at its own wavelengths, and keeps no fields.
    const Range range = job.check ? EveryNth(w, plan.check) : w;
    state.wavelengths_line = RangeLine(RangeKind::kWavelengths, range.first, range.last, range.count, range.how);
    state.nearfield = plan.linear && !job.check;
    // The reversed solve serves its dipoles' fields alone: its scattering over angles, which costs
    // a third of a small particle's run, at DDSCAT's coarsest.
    state.etasca = job.reversed ? "10" : "";
    state.reversed_light = job.reversed;
    const RunState::Lines& turned = job.reversed ? reversed_lines : forward_lines;
    for (int a = 0; a < 3; ++a) state.orientation_lines[a] = turned[a];
    state.polarization_lines[1] = turned[3];
    state.radius = job.radius;
    state.voltage = job.potential;
    // The job's tables carry its own tag in their names, which DDSCAT's qtable repeats: results
    // copied from another job (another potential, radius or sweep) name that job's tables.
    state.table_tag = TextDigest(plan.shaping.dump() + "|" + FormatShortest(job.potential) + "|" +
                                 FormatShortest(job.radius)).substr(0, 8);
    {
      ConsoleTo console(log);
      std::printf("\n===== %s: %s\n", job.folder.c_str(), JobTitle(job).c_str());
      if (plan.engine->WriteJob(state, folder)) return 2;
    }
    if (!LinkShape(plan.dir + "/shape.dat", folder))
      return Fail("can't put 'shape.dat' into '" + folder + "'");
    if (!job.solved_in.empty()) {
      // A lent solve serves only a job that would have solved the same neutral particle alike.
      std::string own, lent;
      ReadWholeFile((folder + "/ddscat.par").c_str(), own);
      if (!ReadWholeFile((job.solved_in + "/ddscat.par").c_str(), lent))
        return Fail("--neutral: '" + job.solved_in + "/ddscat.par' cannot be read");
      const std::string differs = NeutralParDifference(*plan.engine, own, lent);
      if (!differs.empty())
        return Fail("--neutral: '" + job.solved_in + "' did not solve this sweep's " + JobTitle(job) +
                    ": its ddscat.par differs in \"" + differs + "\" (the same settings, wavelengths and "
                    "orientations are needed; other carriers or potentials are not)");
    }
  }
  std::vector<double> largest;
  if (plan.linear) {
    const std::string fault = WriteLinearChanges(plan, state, largest);
    if (!fault.empty()) return Fail("the linear mode's changes of the materials: " + fault);
  }
  // The linear mode takes its changes in double precision, not from the tables' printed digits.
  if (!plan.linear) {
    // The base tables, as the jobs' ddscat.par named them.
    ConsoleTo console(log);
    const double largest_change = LargestTableChange(plan, state);
    if (!plan.precise) WarnAboutPrecision(largest_change);
    if (state.carriers == CarrierPlace::kSheet) WarnAboutSheetFullSolve(largest_change);
  }
  std::string lines;
  for (const Job& job : plan.jobs) lines += JobLine(plan, job) + "\n";
  nlohmann::json record = SweepRecord(plan.shaping, state, charge, plan.jobs, plan.ddscat, plan.ddscat_kind);
  if (plan.linear) record["linear"] = RecordLinear(plan, state, largest);
  if (plan.local_field) record["local_field"] = local_field;
  if (plan.mpi > 0) record["mpi_processes"] = plan.mpi;
  // The executable under the engine's own name.
  if (std::string(plan.engine->Name()) != "ddscat") {
    record[plan.engine->Name()] = record["ddscat"];
    record["ddscat"] = nullptr;
    record["provenance"][plan.engine->Name()] = record["provenance"]["ddscat"];
    record["provenance"]["ddscat"] = nullptr;
  }
  return WriteSweepFile(plan.dir + "/jobs.csv", JobsCsv(plan.jobs, w.count)) ||
         WriteSweepFile(plan.dir + "/jobs.txt", lines) ||
         WriteSweepFile(plan.dir + "/sweep.sbatch", SbatchScript(plan)) ||
         WriteSweepFile(plan.dir + "/sweep.json", record.dump(2) + "\n");
}

// Each distinct warning or note of the preparation that the log holds after byte from, once on
// standard error: the jobs repeat them.
void ShowWarnings(const std::string& log, uintmax_t from) {
  std::string text;
  if (!ReadWholeFile(log.c_str(), text) || from >= text.size()) return;
  std::istringstream lines(text.substr(from));
  std::set<std::string> shown;
  for (std::string line; std::getline(lines, line);)
    for (const char* kind : {"Warning:", "Note:", "Added permittivity:", "Carriers:"})
      if (line.rfind(kind, 0) == 0 && shown.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
}

// Makes the sweep folder with its record in it, as one step: it is made whole beside its place
// under a temporary name and renamed there, with stop signals held back meanwhile.
int CreateSweepFolder(const SweepPlan& plan) {
  std::error_code error;
  const fs::path dir(plan.dir);
  fs::create_directories(dir.parent_path(), error);
  DeferredStops hold;
  std::string temp = (dir.parent_path() / ("." + dir.filename().string() + ".part-" + std::to_string(getpid()) +
                                           "-XXXXXX")).string();
  if (!mkdtemp(temp.data())) return Fail("can't create '" + plan.dir + "': " + std::strerror(errno));
  const std::string record = PreparingRecord(plan.shaping).dump(2) + "\n";
  File file(std::fopen((temp + "/sweep.json").c_str(), "w"));
  const bool written = file && std::fputs(record.c_str(), file.get()) >= 0 && CloseWritten(file.release());
  if (!written || std::rename(temp.c_str(), plan.dir.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    fs::remove_all(temp, error);
    return Fail("can't create '" + plan.dir + "': " + reason);
  }
  return 0;
}

}  // namespace

int PrepareSweep(const SweepPlan& plan) {
  std::error_code error;
  const bool created = !fs::exists(plan.dir, error);
  if (created && CreateSweepFolder(plan)) return 1;
  const std::string log = plan.dir + "/prepare.log";
  const auto logged = fs::exists(log, error) ? fs::file_size(log, error) : 0;
  const int status = PrepareJobs(plan, log);
  ShowWarnings(log, logged);
  if (status == 0) return 0;
  if (status == 2) {
    // Only what this run wrote to the log says why; a log that took nothing (a full disk) cannot.
    std::string text;
    ReadWholeFile(log.c_str(), text);
    const std::string why = text.size() > logged ? LastLineOf(text.substr(logged)) : "";
    struct statvfs space {};
    // Space that the failed outputs took is free again by now: the write's own error counts too.
    const bool full = LastWriteFoundDiskFull() || (statvfs(plan.dir.c_str(), &space) == 0 && space.f_bavail == 0);
    // A write's own reason goes to standard error, which the log does not take: a full disk is
    // named here.
    Fail("preparing the jobs failed: " + (!why.empty() ? why : std::string("its messages could not be written to prepare.log")) +
         (full ? " (the disk holding '" + plan.dir + "' is full)" : ""));
  }
  if (created) fs::remove_all(plan.dir, error);
  return 1;
}
