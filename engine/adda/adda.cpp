#include "engine/adda/adda.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <unistd.h>

#include "engine/ddscat/ddscat.h"
#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "process/child.h"
#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"
#include "qmatgen/materials.h"
#include "rangeline/rangeline.h"
#include "theory/material.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kConsole = "adda.console";
constexpr const char* kUsage = "adda.usage";
constexpr const char* kScript = "adda.sh";
constexpr const char* kResults = "results";

// Every digit of a double.
std::string Digits(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The script of a job's runs: one ADDA run per wavelength on the job's shape file, each material's
// index DDSCAT's interpolation of its table there. Empty, or what is wrong.
std::string AddaScript(const RunState& state, const std::string& folder, std::string& script) {
  Range range;
  if (!ParseRange(state.wavelengths_line, range)) return "the job's wavelengths line cannot be read";
  std::string par;
  ReadWholeFile((folder + "/ddscat.par").c_str(), par);
  const std::vector<std::string> prescription = AddaPrescription(ParPrescription(par));
  if (prescription.empty()) return "ADDA has no counterpart of the prescription '" + ParPrescription(par) + "'";
  const double tol = std::strtod(ParTolerance(par).c_str(), nullptr);
  const long long materials = static_cast<long long>(state.materials) * MaterialsPerBase(state);
  std::vector<IndexTable> tables(static_cast<size_t>(materials));
  for (long long k = 1; k <= materials; ++k) {
    const std::string fault = ReadIndexTable(folder + "/" + TableName(state, k), tables[static_cast<size_t>(k - 1)]);
    if (!fault.empty()) return fault;
  }
  const float radius = state.radius > 0.0f ? state.radius : state.reff;
  // The executable: the script's argument, else the build's name on the PATH.
  const std::string n = std::to_string(state.processes);
  script = "# ADDA's runs of this job, one per wavelength: bash adda.sh ADDA\nset -e\nadda=${1:-" +
           std::string(state.processes > 0 ? "adda_mpi" : "adda") + "}\nrm -rf " + kResults + "\nmkdir " + kResults +
           "\n";
  std::string launch;
  if (state.processes > 0) {
    script += "# Each run on " + n + " MPI processes (ADDA's MPI build): srun within a Slurm job (its MPI plugin\n"
              "# SRUN_MPI, pmix unless set), else mpirun.\n"
              "if [ -n \"${SLURM_JOB_ID:-}\" ]; then run=(srun --mpi=\"${SRUN_MPI:-pmix}\" --ntasks=" + n +
              "); else run=(mpirun -np " + n + "); fi\n";
    launch = "\"${run[@]}\" ";
  }
  const std::vector<float> waves = ExpandRange(range);
  for (size_t w = 0; w < waves.size(); ++w) {
    std::string line = launch + "\"$adda\" -shape read shape.dat -m";
    for (const IndexTable& t : tables) {
      const std::complex<double> m = std::sqrt(TablePermittivity(t, waves[w]));
      line += " " + Digits(m.real()) + " " + Digits(m.imag());
    }
    line += " -lambda " + Digits(waves[w]) + " -eq_rad " + Digits(radius);
    for (const std::string& option : prescription) line += " " + option;
    // No scattering matrix: the suite reads the cross sections alone (a third of a large run's time).
    line += " -scat_matr none";
    line += " -eps " + std::to_string(AddaResidual(tol > 0 ? tol : 1e-5)) + (state.reversed_light ? " -prop -1 0 0" : " -prop 1 0 0") +
            // The linear mode reads both polarizations' dipoles, which a symmetric particle would
            // leave unsolved.
            (state.nearfield ? " -store_dip_pol -sym no" : "") + " -dir " + AddaRunFolder(w) +
            " > /dev/null\n";
    // Started without an MPI that joins them, N copies would each solve the whole particle.
    if (state.processes > 0)
      line += "grep -q '^The program was run on: " + n + " processors' " + AddaRunFolder(w) +
              "/log || { echo \"adda.sh: " + AddaRunFolder(w) + " did not run on " + n +
              " MPI processes (see its log)\" >&2; exit 1; }\n";
    script += line;
  }
  return "";
}

// Why a job's runs stopped, as its console says (ADDA's error, or the script's own): ": " and
// the line, or empty.
std::string ConsoleReason(const std::string& folder) {
  std::string text;
  ReadWholeFile((folder + "/" + kConsole).c_str(), text);
  std::istringstream lines(text);
  std::string reason;
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("adda.sh: ", 0) == 0 || line.find("ERROR:") != std::string::npos) reason = line;
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  }
  // Else the console's last line: a loader's missing library, an MPI's refusal.
  if (reason.empty()) reason = last;
  return reason.empty() ? "" : ": " + reason;
}

// The arguments adda.sh gives the run of wavelength index w in folder: from -shape to its -dir.
std::string ScriptArguments(const std::string& script, size_t w) {
  const std::string dir = "-dir " + AddaRunFolder(w);
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    const size_t start = line.find("-shape read "), end = line.find(dir + " ");
    if (start != std::string::npos && end != std::string::npos && end > start)
      return line.substr(start, end + dir.size() - start);
  }
  return "";
}

class Adda final : public Engine {
 public:
  const char* Name() const override { return "adda"; }
  const char* Title() const override { return "ADDA"; }
  std::vector<std::string> Command(const std::string& exe) const override { return {"/bin/bash", kScript, exe}; }
  const char* ConsoleFile() const override { return kConsole; }
  const char* UsageFile() const override { return kUsage; }
  std::string Kind(const std::string& exe) const override { return KindBeside(exe, "adda.kind"); }
  int WriteParticle(RunState& state, const std::string& dir) const override {
    return WriteChargedShape(state) || CommitOutputs(state, dir);
  }
  void Orient(RunState&, const std::vector<float>&) const override {}
  void Polarize(RunState&, const std::string&) const override {}
  int WriteJob(RunState& state, const std::string& folder) const override {
    if (PrepareChargedFolder(folder) || WriteChargedPar(state) || WriteTables(state) || CommitOutputs(state, folder))
      return 1;
    std::string script;
    const std::string fault = AddaScript(state, folder, script);
    if (!fault.empty()) {
      std::printf("Can't write ADDA's runs into '%s': %s\n", folder.c_str(), fault.c_str());
      return 1;
    }
    // Beside the committed files, whole or not at all.
    PendingOutput pending(folder + "/" + kScript);
    if (!WritePendingText(pending, script) || !pending.Commit()) {
      std::printf("Can't write to '%s/%s' file\n", folder.c_str(), kScript);
      return 1;
    }
    return 0;
  }
  // The script removes its results before its runs.
  std::vector<std::string> StaleResults() const override { return {}; }
  std::string JobLine(const std::string& quoted_folder, bool) const override {
    return "cd -- " + quoted_folder + " && bash " + kScript + " \"${ADDA:-}\" > " + kConsole + " 2>&1";
  }
  void Tidy(const std::string&) const override {}
  JobOutcome Judge(const std::string& folder, const std::vector<float>& wavelengths, float radius,
                   bool) const override {
    JobOutcome outcome;
    std::string script;
    ReadWholeFile((folder + "/" + kScript).c_str(), script);
    for (size_t w = 0; w < wavelengths.size(); ++w) {
      AddaRun run;
      const std::string at = folder + "/" + AddaRunFolder(w);
      if (!ReadAddaRun(at, run)) {
        outcome.problem = "'" + at + "' holds no finished ADDA run" + ConsoleReason(folder);
        return outcome;
      }
      // A run belongs to its job: the very indices, shape, wavelength and radius its adda.sh gave.
      if (run.arguments != ScriptArguments(script, w)) {
        outcome.problem = "'" + at + "' is not this job's run: its log's command is not the one '" + folder + "/" +
                          kScript + "' gives (another job's results?); qsweep --resume runs it again";
        return outcome;
      }
      if (!std::isfinite(run.q_ext) || !std::isfinite(run.q_abs)) {
        outcome.problem = "'" + at + "' gives a Qext or Qabs that is not a finite number (ADDA's run did not converge?)";
        return outcome;
      }
      // A run belongs to its job: its wavelength and radius.
      if (std::fabs(run.wavelength / wavelengths[w] - 1) > 1e-6 || std::fabs(run.radius / radius - 1) > 1e-6) {
        outcome.problem = "'" + at + "' is a run at another wavelength or radius";
        return outcome;
      }
      // The job's own radius and wavelength, as the sweep names them.
      ResultRow row;
      row.aeff = FormatShortest(radius);
      row.wave = FormatShortest(wavelengths[w]);
      row.q_ext = ShortestDouble(run.q_ext);
      row.q_abs = ShortestDouble(run.q_abs);
      row.q_sca = ShortestDouble(run.q_ext - run.q_abs);
      row.aeff_value = radius;
      row.wave_value = wavelengths[w];
      outcome.rows.push_back(row);
      outcome.dipoles = run.dipoles;
    }
    outcome.done = true;
    return outcome;
  }
  bool Orientations(const std::string&, std::vector<OrientationResult>&, std::string& problem) const override {
    problem = "ADDA's jobs average over no orientations";
    return false;
  }
  std::string Version(const std::string& folder) const override {
    AddaRun run;
    return ReadAddaRun(folder + "/" + AddaRunFolder(0), run) ? run.version : "";
  }
};

}  // namespace

const Engine& AddaEngine() {
  static const Adda engine;
  return engine;
}

std::vector<std::string> AddaPrescription(const std::string& calpha) {
  if (calpha == "GKDLDR") return {"-pol", "cldr", "-int", "poi"};
  if (calpha == "LATTDR") return {"-pol", "ldr", "-int", "poi"};
  if (calpha == "FLTRCD") return {"-pol", "fcd", "-int", "fcd"};
  // ADDA's own: the integrated Green's tensor to second order (Yurkin & Hoekstra), which DDSCAT
  // has not.
  if (calpha == "IGT_SO") return {"-pol", "igt_so", "-int", "igt_so"};
  return {};
}

std::string AddaMpiExecutable(const std::string& path) {
  const fs::path given(path);
  if (given.filename().string().find("mpi") != std::string::npos) return path;
  const fs::path beside = given.parent_path() / "adda_mpi";
  return access(beside.c_str(), X_OK) == 0 ? beside.string() : "";
}

std::string AddaRunFolder(size_t w) {
  char name[32];
  std::snprintf(name, sizeof name, "%s/w%03zu", kResults, w);
  return name;
}

int AddaResidual(double tol) { return static_cast<int>(std::lround(-std::log10(tol))); }

bool ReadAddaRun(const std::string& folder, AddaRun& run) {
  run = AddaRun();
  int files = 0;
  double ext = 0, abs = 0;
  for (const char* name : {"CrossSec-X", "CrossSec-Y"}) {
    std::string text;
    if (!ReadWholeFile((folder + "/" + name).c_str(), text)) continue;
    std::istringstream lines(text);
    bool has_ext = false, has_abs = false;
    for (std::string line; std::getline(lines, line);) {
      double v = 0;
      if (std::sscanf(line.c_str(), "Qext = %lf", &v) == 1) ext += v, has_ext = true;
      if (std::sscanf(line.c_str(), "Qabs = %lf", &v) == 1) abs += v, has_abs = true;
    }
    if (!has_ext || !has_abs) return false;
    ++files;
  }
  std::string log;
  if (files == 0 || !ReadWholeFile((folder + "/log").c_str(), log)) return false;
  run.q_ext = ext / files;
  run.q_abs = abs / files;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Generated by ", 0) == 0) run.version = line.substr(13);
    // command: '<executable> <arguments> '
    if (line.rfind("command: '", 0) == 0) {
      const size_t space = line.find(' ', 10), end = line.rfind('\'');
      if (space != std::string::npos && end > space) run.arguments = line.substr(space + 1, end - space - 1);
      while (!run.arguments.empty() && run.arguments.back() == ' ') run.arguments.pop_back();
    }
    std::sscanf(line.c_str(), "lambda: %lf", &run.wavelength);
    std::sscanf(line.c_str(), "Total number of occupied dipoles: %ld", &run.dipoles);
    // The radius from the size parameter 2 pi a / lambda (ten digits).
    double x = 0;
    if (std::sscanf(line.c_str(), "Volume-equivalent size parameter: %lf", &x) == 1) run.radius = x;
  }
  constexpr double kPi = 3.141592653589793;
  run.radius *= run.wavelength / (2 * kPi);
  return run.wavelength > 0 && run.dipoles > 0;
}
