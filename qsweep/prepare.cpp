/*
 * Turns the particle folder in the current directory into a sweep, with one DDSCAT job folder for
 * each pair of potential and radius. PlanSweep comes first: it checks the inputs and fills the
 * plan, which PrepareSweep and the functions that write commands then only read. PrepareSweep
 * hands the work to PrepareJobs, which runs qmatgen's stages on one RunState, aimed at each job in
 * turn. ConsoleTo catches what the stages print, in the sweep's log or, through Quietly, in a
 * temporary file, and the last line caught becomes the error message. JobFinished lets a resumed
 * sweep pass over completed jobs.
 */
#include "qsweep/prepare.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <set>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"
#include "qmatgen/materials.h"
#include "qsmooth/params.h"
#include "qsweep/child.h"
#include "qsweep/collect.h"
#include "rangeline/rangeline.h"

namespace fs = std::filesystem;

namespace {

// Sends standard output and standard error to an open file for the life of the object (qmatgen's
// stages print their console and their warnings; a sweep keeps them in a log).
class ConsoleTo {
 public:
  // Both streams are flushed before they move, or text still in stdio's buffers would come out in
  // the log instead of where it was printed to. With a negative fd the streams stay where they
  // are.
  explicit ConsoleTo(int fd) {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int stream : {1, 2}) {
      saved_[stream - 1] = dup(stream);
      if (fd >= 0) dup2(fd, stream);
    }
  }
  // Appended to the log at path (a file of the sweep's own folder).
  explicit ConsoleTo(const std::string& path) : ConsoleTo(OpenLog(path)) {}
  // The flush comes before the streams go back, so that the stage's last buffered text still lands
  // in the log and not on the user's console.
  ~ConsoleTo() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int stream : {1, 2})
      if (saved_[stream - 1] >= 0) {
        dup2(saved_[stream - 1], stream);
        close(saved_[stream - 1]);
      }
    if (owned_ >= 0) close(owned_);
  }
  ConsoleTo(const ConsoleTo&) = delete;
  ConsoleTo& operator=(const ConsoleTo&) = delete;

 private:
  int OpenLog(const std::string& path) {
    // O_APPEND keeps what earlier openings wrote, since PrepareJobs opens the same log once for
    // the shape and again for each job. O_NOFOLLOW makes the open fail when the log's name is a
    // symbolic link. The result is then -1, and the streams are left alone.
    owned_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
    return owned_;
  }
  // Index 0 keeps the old standard output and index 1 the old standard error. A value of -1 means
  // that the stream could not be duplicated, and the destructor then skips it.
  int saved_[2] = {-1, -1};
  int owned_ = -1;
};

// The last line of a console that holds text: the message of the stage that failed.
std::string LastLineOf(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\a')) text.pop_back();
  const size_t from = text.find_last_of('\n');
  return from == std::string::npos ? text : text.substr(from + 1);
}

std::string LastLine(const std::string& path) {
  std::string text;
  ReadWholeFile(path.c_str(), text);
  return LastLineOf(text);
}

// Runs a stage with its console in a private temporary file (created anew, never a name another
// user could have put in place); status gets its result, the return value its last line.
template <typename Stage>
std::string Quietly(Stage stage, int& status) {
  // The caller's status is set on every path, here too, so it may come in uninitialised, as
  // ReadParFile passes it.
  std::FILE* log = std::tmpfile();
  if (!log) {
    status = 1;
    return "no temporary file for its messages";
  }
  {
    // The inner block ends the redirection before the file is read: only the destructor's flush
    // puts the stage's last words into it. The descriptor still belongs to log, which is closed
    // further down.
    ConsoleTo quiet(fileno(log));
    status = stage();
  }
  std::string text;
  std::rewind(log);
  char block[4096];
  for (size_t n; (n = std::fread(block, 1, sizeof block, log)) > 0;) text.append(block, n);
  std::fclose(log);
  return LastLineOf(text);
}

// Returns 1 so that a caller can print and leave in one statement. The message goes to standard
// output, so it has to be called outside the life of a ConsoleTo, or it would end in the log
// unseen.
int Fail(const std::string& message) {
  std::printf("qsweep: %s\n", message.c_str());
  return 1;
}

// ddscat.par as qmatgen reads it, quietly: the material files and the range lines. 0, or 1
// after a message.
int ReadParFile(RunState& state, std::string& wavelengths_line, std::string& radii_line) {
  // RewriteParFile is run here for what it stores in state, the names of the material files above
  // all. The rewritten text goes to scratch and is dropped.
  std::FILE* scratch = std::tmpfile();
  File in(OpenForReading("ddscat.par"));
  if (!scratch || !in) {
    if (scratch) std::fclose(scratch);
    return Fail("no readable 'ddscat.par' here");
  }
  int status;
  const std::string why = Quietly([&] { return RewriteParFile(in.get(), scratch, state); }, status);
  std::fclose(scratch);
  if (status) return Fail("'ddscat.par' is unusable: " + why);
  // The stage has already read through the file, so it is read again from the start for the range
  // lines. The line of the last ReadLine call is looked at as well, even though that call reports
  // the end, and the first range line of each kind wins.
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
  // Nothing can be escaped inside single quotes, so each quote in the text closes the string, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The cheap checks come before the costly ones, and the first failure ends the plan with its
// message. The plan may then be partly filled, so it is of use only after a result of 0.
int PlanSweep(const SweepOptions& o, SweepPlan& plan) {
  // The inputs of qmatgen, with the program to run where one is missing.
  const struct {
    const char* name;
    const char* hint;
  } inputs[] = {{"shape.3d", "the particle"},       {"shape.3m", "run qsmooth first"},
                {"charge.dat", "run qsmooth first"}, {"shape.dat", "DDSCAT's shape file"},
                {"materials.dat", "the base materials"}, {"ddscat.par", "DDSCAT's parameters"},
                {"qmatgen.par", "potential, temperature, coefficient"},
                {"qsmooth.par", "qsmooth's parameters"}, {"shape.3c", "the charge of the particle"}};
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
  // Without --potentials the sweep runs 0 V and the voltage of qmatgen.par, which has not been
  // read yet. The count takes the larger case, two, though a voltage of 0 leaves just one
  // potential.
  const size_t potentials = o.potentials.empty() ? 2 : o.potentials.size();
  auto too_many = [&](long long radii) {
    // The product is taken in 64 bits: 2 potentials times a count of 2000000000 radii would
    // overflow an int.
    const long long jobs = static_cast<long long>(potentials) * radii;
    if (jobs <= o.max_jobs) return false;
    Fail("the sweep would make " + std::to_string(jobs) + " job folders (" + std::to_string(potentials) +
         " potentials x " + std::to_string(radii) + " radii), more than --max-jobs allows (" +
         std::to_string(o.max_jobs) + "): sweep fewer, or raise --max-jobs");
    return true;
  };
  if (plan.radii.empty()) {
    Range radii;
    if (!ParseRange(radii_line, radii))
      return Fail("'ddscat.par' gives no radius range of the form FIRST LAST COUNT HOW: give --radii");
    // Counted before the radii are made: a count of 1e9 must not fill the memory first.
    if (too_many(radii.count)) return 1;
    plan.radii = ExpandRange(radii);
  }
  // This second count covers radii given with --radii, which skip the block above.
  if (too_many(static_cast<long long>(plan.radii.size()))) return 1;
  // qmatgen.par's numbers (the default potentials among them) and qsmooth.par's, for the record.
  RunState carriers;
  // The carriers go into a RunState of their own, apart from the one that the ddscat.par pass
  // used, and serve the default potential, the finiteness check and the record below.
  int status = 0;
  const std::string why = Quietly([&] { return ReadCarrierInputs(carriers); }, status);
  if (status) return Fail(why);
  SmoothParams smooth;
  std::string fault;
  File smoothing(OpenForReading("qsmooth.par"));
  if (!ParseParams(smoothing.get(), smooth, fault)) return Fail("'qsmooth.par' is unusable: " + fault);
  // The levels must come from the present smoothing parameters and particle.
  std::error_code error;
  // Only a source strictly newer than shape.3m is refused. Equal times pass, as when a copy gives
  // all the files one time stamp.
  const auto levelled = fs::last_write_time("shape.3m", error);
  for (const char* source : {"qsmooth.par", "shape.3c", "shape.3d"})
    if (fs::last_write_time(source, error) > levelled)
      return Fail(std::string("'shape.3m' is older than '") + source +
                  "': run qsmooth again to make the levels of the present inputs");
  plan.potentials = o.potentials;
  if (plan.potentials.empty()) {
    // 0 V always comes first. A voltage of 0 is not added again, because it would make every job
    // twice.
    plan.potentials = {0.0f};
    if (carriers.voltage != 0.0f) plan.potentials.push_back(carriers.voltage);
  }
  // Every potential and radius must give finite tables: the top level carries the most.
  TELESO header;
  {
    File shape(OpenForReading("shape.3d", "rb"));
    int ignored = 0;
    Quietly([&] { return ReadShapeHeader(shape.get(), header, "shape.3d"); }, ignored);
  }
  // The radius has to be set before the loop, since each pass starts from a fresh set of
  // parameters taken from carriers and changes only its potential and radius.
  carriers.rekv = EquivalentRadius(header.realno);
  for (float potential : plan.potentials)
    for (float radius : plan.radii) {
      CarrierParams top = RunCarrierParams(carriers);
      top.voltage = potential;
      top.reff = radius;
      const LevelCarriers c = Carriers(1, 2, top);
      if (!std::isfinite(c.electrons_per_voxel) || !std::isfinite(c.pom) || !std::isfinite(c.gama))
        return Fail("the potential " + FormatGeneral(potential) + " V at the radius " + FormatGeneral(radius) +
                    " um gives a carrier density or damping rate beyond single precision: its tables "
                    "would not be finite numbers");
    }
  plan.jobs = MakeJobs(plan.potentials, plan.radii);
  plan.model = o.model;
  // The record holds the model that will really be used: the one asked for or, when none was
  // given, the one ReadCarrierInputs found. A resumed sweep that spells out the same model
  // therefore matches.
  const bool drude = plan.model.empty() ? carriers.model == PermittivityModel::kDrude : plan.model == "drude";
  plan.shaping = ShapingRecord(drude ? "drude" : "original", carriers, smooth, plan.potentials, plan.radii,
                               plan.wavelengths, state.matfilename);
  if (!o.ddscat.empty()) {
    plan.ddscat = FindExecutable(o.ddscat);
    if (plan.ddscat.empty())
      return Fail("--ddscat got '" + o.ddscat + "': no executable file of that name");
  }
  // hardware_concurrency may return 0 when the number is unknown, hence the floor of one run at a
  // time.
  plan.parallel = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // The path is made absolute because the commands written into jobs.txt may be run from any
  // folder. Normalising can leave a slash at the end, which the loop below takes off, but never
  // the lone slash of the root.
  plan.dir = fs::absolute(o.out).lexically_normal().string();
  while (plan.dir.size() > 1 && plan.dir.back() == '/') plan.dir.pop_back();
  // The folder's path goes into jobs.txt and sweep.sbatch: a line break there would start a
  // command of its own.
  for (const char c : plan.dir)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return Fail("the sweep folder '" + plan.dir + "' holds a control character (a line break, a tab): "
                  "its path cannot go into jobs.txt and sweep.sbatch safely; choose another --out");
  // symlink_status looks at the name itself, so a link that leads nowhere counts as existing too.
  // The is_directory test, which follows links, then turns it down instead of leaving PrepareSweep
  // to create something there.
  if (fs::exists(fs::symlink_status(plan.dir, error))) {
    if (!o.resume)
      return Fail("'" + o.out + "' exists: --resume finishes its jobs, --out chooses another folder");
    if (!fs::is_directory(plan.dir, error)) return Fail("'" + o.out + "' is no folder");
    nlohmann::json stored;
    if (!ReadRecord(plan.dir + "/sweep.json", stored))
      return Fail("'" + o.out + "' holds no record of a sweep (sweep.json): only a folder that "
                  "qsweep made can be resumed; choose another --out");
    // Finished jobs are kept on a resume, so the inputs must be those that made them, or one sweep
    // would mix results of different settings.
    const std::vector<std::string> changed = RecordDifferences(stored["shaping"], plan.shaping);
    if (!changed.empty()) {
      std::string names;
      for (const std::string& name : changed) names += (names.empty() ? "" : ", ") + name;
      return Fail("'" + o.out + "' was made with other inputs (" + names + " differ): resume it "
                  "with the inputs it was made with, or choose another --out");
    }
  }
  return 0;
}

bool JobFinished(const SweepPlan& plan, const Job& job) {
  // The wavelengths are expanded from the plan, so a table is judged against the whole range asked
  // for and not only by its being there.
  return JudgeJob(plan.dir + "/" + job.folder, ExpandRange(plan.wavelengths), job.radius).done;
}

std::string JobLine(const SweepPlan& plan, const Job& job) {
  // Earlier results go first, so that a failed run cannot pass for a finished one.
  return "cd -- " + ShellQuote(plan.dir + "/" + job.folder) +
         " && rm -f qtable qtable2 mtable && \"${DDSCAT:-ddscat}\" > " + kJobConsole + " 2>&1";
}

// Expects ascending task numbers counted from 1. An empty list gives an empty text.
std::string SbatchCommands(const std::string& dir, const std::vector<int>& tasks) {
  // Slurm's default MaxArraySize (1001) takes array indices up to 1000: later tasks go in
  // arrays of their own, each told where its lines begin.
  std::string commands;
  for (size_t i = 0; i < tasks.size();) {
    // The offset is the number of tasks in the arrays before this one. One is subtracted first so
    // that a full thousand stays in its own array: task 1000 gives offset 0 and index 1000, task
    // 1001 gives offset 1000 and index 1.
    const int offset = (tasks[i] - 1) / kArrayLimit * kArrayLimit;
    // Runs of consecutive tasks as ranges: 1-4,7.
    std::string list;
    for (; i < tasks.size() && (tasks[i] - 1) / kArrayLimit * kArrayLimit == offset; ++i) {
      // last runs ahead to the end of a consecutive stretch, but never over an array's edge: tasks
      // 999, 1000, 1001 become 999-1000 in the first array and 1 in the second. Setting i to last
      // lets the loop's own step go on to the next stretch.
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

std::string SbatchScript(const SweepPlan& plan) {
  // The directive covers the first array only. With 2500 jobs it says 1-1000, and the comment
  // block lists three commands, for 1-1000, for 1-1000 at offset 1000 and for 1-500 at offset
  // 2000. An --array on the command line overrides the directive.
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
  return "#!/bin/bash\n"
         "# The sweep's DDSCAT runs as a Slurm job array: task k runs line k of jobs.txt.\n" +
         submit +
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

int WriteSweepFile(const std::string& path, const std::string& text) {
  PendingOutput pending(path);
  // Commit is reached only when the whole text was written, so a failed write is never committed.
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
  // The old name has to go first, because a hard link cannot be made over an existing file. Only
  // the name is removed: the data stays under its other links. All linked jobs share one file, so
  // writing into one job's shape.dat in place would change them all.
  fs::remove(target, error);
  fs::create_hard_link(shape, target, error);
  if (!error) return true;
  error.clear();
  fs::copy_file(shape, target, error);
  return !error;
}

// The 1 V, 1 nm charge of shape.3c on the particle's voxels (smoothing keeps it), and what the
// levels carry of it. 0, or 1 after a message.
int CountCharge(RunState& state, LevelledCharge& charge) {
  TELESO& part = state.part;
  std::fputs("Reading 'shape.3c' file (charge distribution)...", stdout);
  if (Create_charge(part, part.res, Fill::kNone)) return 1;
  File file(OpenForReading("shape.3c"));
  const bool read = file && ReadChargeBody(file.get(), part);
  if (!file) std::puts("Can't open 'shape.3c' file. Run 'voxprep' first. ");
  if (read) {
    std::puts("O.K.");
    charge.smoothed = 0;
    const int64_t n = VoxelCount(part.res);
    for (int64_t i = 0; i < n; ++i)
      if ((part.field[i >> 3] >> (i & 7)) & 1) charge.smoothed += static_cast<double>(part.charge[i]);
    CarrierParams unit = RunCarrierParams(state);
    // The levels are evaluated at 1 V and at the particle's own equivalent radius, the terms in
    // which shape.3c states its charge, so that the two sums can be compared.
    unit.voltage = 1.0f;
    unit.reff = state.rekv;
    charge.levelled = RepresentedCharge(state, unit);
  }
  // Reached whether or not the file could be read, so the charge array is released on failure too.
  Free_charge(part);
  return read ? 0 : 1;
}

// Returns 0 for success, 1 when the message is already printed, and 2 when a stage failed and its
// message stands in the log, where PrepareSweep fetches it.
int PrepareJobs(const SweepPlan& plan, const std::string& log) {
  RunState state;
  state.folder = plan.dir;
  LevelledCharge charge;
  {
    ConsoleTo console(log);
    // ReadCarrierInputs has to come before CountCharge, which works from the carrier values in
    // state, and before the model is set below, so that the plan's choice has the last word.
    if (WriteChargedShape(state) || CommitOutputs(state, plan.dir) || ReadCarrierInputs(state) ||
        CountCharge(state, charge))
      return 2;
  }
  if (plan.model == "drude") state.model = PermittivityModel::kDrude;
  if (plan.model == "specified") state.model = PermittivityModel::kSpecified;
  const Range& w = plan.wavelengths;
  // The line is built from the plan and not copied from ddscat.par, so that --wavelengths reaches
  // every job.
  state.wavelengths_line = RangeLine(RangeKind::kWavelengths, w.first, w.last, w.count, w.how);
  for (const Job& job : plan.jobs) {
    // Finished folders are passed over before anything in them is touched, so their results stay.
    if (JobFinished(plan, job)) continue;
    const std::string folder = plan.dir + "/" + job.folder;
    std::error_code error;
    if (fs::is_symlink(folder, error))
      return Fail("'" + folder + "' is a symbolic link: qsweep prepares and runs jobs only in "
                  "folders it made; remove the link, or choose another --out");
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
  // Finished jobs get their lines too: a Slurm task finds its command by line number, and leaving
  // one out would shift all that follow.
  for (const Job& job : plan.jobs) lines += JobLine(plan, job) + "\n";
  // The files are written in this order, and the first failure stops the rest. sweep.json comes
  // last, so in a new folder the record that a resume asks for appears only after the other files
  // are in place.
  return WriteSweepFile(plan.dir + "/jobs.csv", JobsCsv(plan.jobs, w.count)) ||
         WriteSweepFile(plan.dir + "/jobs.txt", lines) ||
         WriteSweepFile(plan.dir + "/sweep.sbatch", SbatchScript(plan)) ||
         WriteSweepFile(plan.dir + "/sweep.json",
                        SweepRecord(plan.shaping, state, charge, plan.jobs, plan.ddscat).dump(2) + "\n");
}

// Each distinct warning or note of the preparation that the log holds after byte from, once on
// standard error: the jobs repeat them.
void ShowWarnings(const std::string& log, uintmax_t from) {
  std::string text;
  if (!ReadWholeFile(log.c_str(), text) || from >= text.size()) return;
  std::istringstream lines(text.substr(from));
  std::set<std::string> shown;
  for (std::string line; std::getline(lines, line);)
    for (const char* kind : {"Warning:", "Note:", "Added permittivity:"})
      if (line.rfind(kind, 0) == 0 && shown.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

int PrepareSweep(const SweepPlan& plan) {
  std::error_code error;
  const bool created = !fs::exists(plan.dir, error);
  if (created && !fs::create_directories(plan.dir, error))
    return Fail("can't create '" + plan.dir + "'");
  const std::string log = plan.dir + "/prepare.log";
  // The log's size before this run marks where its text will begin, so a resumed sweep does not
  // repeat the warnings of an earlier one.
  const auto logged = fs::exists(log, error) ? fs::file_size(log, error) : 0;
  const int status = PrepareJobs(plan, log);
  ShowWarnings(log, logged);
  if (status == 0) return 0;
  // The last line is read before the folder, and the log with it, may be removed. A folder that
  // was there before this run is kept, with its finished jobs.
  if (status == 2) Fail("preparing the jobs failed: " + LastLine(log));
  if (created) fs::remove_all(plan.dir, error);
  return 1;
}
