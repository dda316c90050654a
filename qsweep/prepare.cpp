#include "qsweep/prepare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"
#include "qmatgen/materials.h"
#include "qsweep/child.h"
#include "qsweep/collect.h"
#include "rangeline/rangeline.h"

namespace fs = std::filesystem;

namespace {

// Sends standard output to a file for the life of the object (qmatgen's stages print their
// console; a sweep keeps it in a log).
class ConsoleTo {
 public:
  explicit ConsoleTo(const std::string& path) {
    std::fflush(stdout);
    saved_ = dup(1);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd >= 0) {
      dup2(fd, 1);
      close(fd);
    }
  }
  ~ConsoleTo() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }
  ConsoleTo(const ConsoleTo&) = delete;
  ConsoleTo& operator=(const ConsoleTo&) = delete;

 private:
  int saved_ = -1;
};

// The last line of a log that holds text: the message of the stage that failed.
std::string LastLine(const std::string& path) {
  std::string text;
  ReadWholeFile(path.c_str(), text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\a')) text.pop_back();
  const size_t from = text.find_last_of('\n');
  return from == std::string::npos ? text : text.substr(from + 1);
}

int Fail(const std::string& message) {
  std::printf("qsweep: %s\n", message.c_str());
  return 1;
}

// ddscat.par as qmatgen reads it, quietly: the material files and the range lines. 0, or 1
// after a message.
int ReadParFile(RunState& state, std::string& wavelengths_line, std::string& radii_line) {
  std::FILE* scratch = std::tmpfile();
  File in(OpenForReading("ddscat.par"));
  if (!scratch || !in) {
    if (scratch) std::fclose(scratch);
    return Fail("no readable 'ddscat.par' here");
  }
  const std::string log = fs::temp_directory_path() / ("qsweep-check-" + std::to_string(getpid()));
  int status;
  {
    ConsoleTo quiet(log);
    status = RewriteParFile(in.get(), scratch, state);
  }
  std::fclose(scratch);
  const std::string why = LastLine(log);
  std::remove(log.c_str());
  if (status) return Fail("'ddscat.par' is unusable: " + why);
  std::rewind(in.get());
  std::string line;
  for (bool more = true; more;) {
    more = ReadLine(in.get(), line);
    const RangeKind kind = RangeLineKind(line);
    if (kind == RangeKind::kWavelengths && wavelengths_line.empty()) wavelengths_line = line;
    if (kind == RangeKind::kRadii && radii_line.empty()) radii_line = line;
  }
  return 0;
}

}  // namespace

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int PlanSweep(const SweepOptions& o, SweepPlan& plan) {
  // The inputs of qmatgen, with the program to run where one is missing.
  const struct {
    const char* name;
    const char* hint;
  } inputs[] = {{"shape.3d", "the particle"},       {"shape.3m", "run qsmooth first"},
                {"charge.dat", "run qsmooth first"}, {"shape.dat", "DDSCAT's shape file"},
                {"materials.dat", "the base materials"}, {"ddscat.par", "DDSCAT's parameters"},
                {"qmatgen.par", "potential, temperature, coefficient"}};
  for (const auto& input : inputs) {
    File file(OpenForReading(input.name));
    if (!file) return Fail(std::string("no readable '") + input.name + "' here (" + input.hint + ")");
  }
  RunState state;
  state.materials = 1;
  state.levels = 1;
  std::string wavelengths_line, radii_line;
  if (ReadParFile(state, wavelengths_line, radii_line)) return 1;
  for (const std::string& table : state.matfilename) {
    File file(OpenForReading(table.c_str()));
    if (!file) return Fail("no base table '" + table + "' (named in 'ddscat.par')");
  }
  if (o.has_wavelengths) {
    plan.wavelengths = o.wavelengths;
  } else if (!ParseRange(wavelengths_line, plan.wavelengths)) {
    return Fail("'ddscat.par' gives no wavelength range of the form FIRST LAST COUNT HOW: "
                "give --wavelengths");
  }
  plan.radii = o.radii;
  if (plan.radii.empty()) {
    Range radii;
    if (!ParseRange(radii_line, radii))
      return Fail("'ddscat.par' gives no radius range of the form FIRST LAST COUNT HOW: give --radii");
    plan.radii = ExpandRange(radii);
  }
  plan.potentials = o.potentials;
  if (plan.potentials.empty()) {
    File par(OpenForReading("qmatgen.par"));
    TextScanner scanner(par.get());
    float potential = 0;
    if (!scanner.ReadFloat(potential) || !std::isfinite(potential))
      return Fail("'qmatgen.par' does not begin with the particle potential: give --potentials");
    plan.potentials = {0.0f};
    if (potential != 0.0f) plan.potentials.push_back(potential);
  }
  plan.jobs = MakeJobs(plan.potentials, plan.radii);
  plan.model = o.model;
  if (!o.ddscat.empty()) {
    plan.ddscat = FindExecutable(o.ddscat);
    if (plan.ddscat.empty())
      return Fail("--ddscat got '" + o.ddscat + "': no executable file of that name");
  }
  plan.parallel = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::error_code error;
  plan.dir = fs::absolute(o.out).lexically_normal().string();
  while (plan.dir.size() > 1 && plan.dir.back() == '/') plan.dir.pop_back();
  if (fs::exists(fs::symlink_status(plan.dir, error))) {
    if (!o.resume)
      return Fail("'" + o.out + "' exists: --resume finishes its jobs, --out chooses another folder");
    if (!fs::is_directory(plan.dir, error)) return Fail("'" + o.out + "' is no folder");
    std::string recorded;
    if (ReadWholeFile((plan.dir + "/jobs.csv").c_str(), recorded) &&
        recorded != JobsCsv(plan.jobs, plan.wavelengths.count))
      return Fail("'" + o.out + "' was prepared for other potentials, radii or wavelengths: "
                  "resume it with the arguments it was made with, or choose another --out");
  }
  return 0;
}

bool JobFinished(const SweepPlan& plan, const Job& job) {
  return JudgeJob(plan.dir + "/" + job.folder, plan.wavelengths.count).done;
}

std::string JobLine(const SweepPlan& plan, const Job& job) {
  // Earlier results go first, so that a failed run cannot pass for a finished one.
  return "cd -- " + ShellQuote(plan.dir + "/" + job.folder) +
         " && rm -f qtable qtable2 mtable && \"${DDSCAT:-ddscat}\" > " + kJobConsole + " 2>&1";
}

std::string SbatchScript(const SweepPlan& plan) {
  const std::string n = std::to_string(plan.jobs.size());
  return "#!/bin/bash\n"
         "# The sweep's DDSCAT runs as a Slurm job array: task k runs line k of jobs.txt.\n"
         "#   sbatch " + ShellQuote(plan.dir + "/sweep.sbatch") + "\n"
         "#   qsweep --collect " + ShellQuote(plan.dir) + "       (when the array has ended)\n"
         "# DDSCAT is the executable that the DDSCAT variable names when a task runs, else ddscat\n"
         "# on the PATH: sbatch --export=ALL,DDSCAT=/path/to/ddscat sweep.sbatch\n"
         "#SBATCH --job-name=qsweep\n"
         "#SBATCH --array=1-" + n + "\n"
         "# Time limit of one task (one DDSCAT run over every wavelength of one radius):\n"
         "#SBATCH --time=04:00:00\n"
         "# Memory of one task:\n"
         "#SBATCH --mem=2G\n"
         "# One CPU per task: DDSCAT runs serially.\n"
         "#SBATCH --cpus-per-task=1\n"
         "# The partition (queue): remove one # and name yours.\n"
         "##SBATCH --partition=debug\n"
         "# Slurm's own output of a task goes into its job folder:\n"
         "#SBATCH --output=" + plan.dir + "/job-%a/slurm-%A_%a.out\n"
         "set -eu\n"
         "line=$(sed -n \"${SLURM_ARRAY_TASK_ID}p\" " + ShellQuote(plan.dir + "/jobs.txt") + ")\n"
         "bash -c \"$line\"\n";
}

namespace {

int WriteSweepFile(const std::string& path, const std::string& text) {
  PendingOutput pending(path);
  if (!WritePendingText(pending, text) || !pending.Commit()) {
    PrintWriteReason(path.c_str());
    return Fail("can't write to '" + path + "'");
  }
  return 0;
}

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

int PrepareJobs(const SweepPlan& plan, const std::string& log) {
  RunState state;
  state.folder = plan.dir;
  {
    ConsoleTo console(log);
    if (WriteChargedShape(state) || CommitOutputs(state, plan.dir) || ReadCarrierInputs(state))
      return 2;
  }
  if (plan.model == "drude") state.model = PermittivityModel::kDrude;
  if (plan.model == "specified") state.model = PermittivityModel::kSpecified;
  const Range& w = plan.wavelengths;
  state.wavelengths_line = RangeLine(RangeKind::kWavelengths, w.first, w.last, w.count, w.how);
  for (const Job& job : plan.jobs) {
    if (JobFinished(plan, job)) continue;
    const std::string folder = plan.dir + "/" + job.folder;
    state.folder = folder;
    state.radius = job.radius;
    state.voltage = job.potential;
    {
      ConsoleTo console(log);
      std::printf("\n===== %s: potential %s V, radius %s um\n", job.folder.c_str(),
                  FormatGeneral(job.potential).c_str(), FormatGeneral(job.radius).c_str());
      if (PrepareChargedFolder(folder) || WriteChargedPar(state) || WriteTables(state) ||
          CommitOutputs(state, folder))
        return 2;
    }
    if (!LinkShape(plan.dir + "/shape.dat", folder))
      return Fail("can't put 'shape.dat' into '" + folder + "'");
  }
  std::string lines;
  for (const Job& job : plan.jobs) lines += JobLine(plan, job) + "\n";
  return WriteSweepFile(plan.dir + "/jobs.csv", JobsCsv(plan.jobs, w.count)) ||
         WriteSweepFile(plan.dir + "/jobs.txt", lines) ||
         WriteSweepFile(plan.dir + "/sweep.sbatch", SbatchScript(plan));
}

}  // namespace

int PrepareSweep(const SweepPlan& plan) {
  std::error_code error;
  const bool created = !fs::exists(plan.dir, error);
  if (created && !fs::create_directories(plan.dir, error))
    return Fail("can't create '" + plan.dir + "'");
  const std::string log = plan.dir + "/prepare.log";
  const int status = PrepareJobs(plan, log);
  if (status == 0) return 0;
  if (status == 2) Fail("preparing the jobs failed: " + LastLine(log));
  if (created) fs::remove_all(plan.dir, error);
  return 1;
}
