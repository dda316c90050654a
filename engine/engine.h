// engine/: the discrete-dipole engines behind one interface (DDSCAT in engine/ddscat/).
// The discrete-dipole engines behind one interface: what a sweep's jobs need of the code that
// solves them (the job's inputs written, the command that runs it, its results judged and read).
#pragma once

#include <string>
#include <vector>

struct RunState;

// One result row of a job, the numbers as the engine printed them.
struct ResultRow {
  std::string aeff, wave, q_ext, q_abs, q_sca, g, q_bk;
  double aeff_value = 0, wave_value = 0;
  double dq_ext = 0;  // a linear row's change of Q_ext from the neutral row (q_ext holds their sum)
  // A linear row's check: the change a full solve of the charged particle gives at its wavelength.
  bool checked = false;
  double dq_full = 0;
};

// One target orientation's result at one wavelength (angles in degrees, as the engine turned the
// target: beta about its first axis, theta between that axis and the light, phi of the axis about
// the light), its polarizations averaged.
struct OrientationResult {
  double wavelength = 0, aeff = 0, beta = 0, theta = 0, phi = 0, q_ext = 0, q_abs = 0;
};

// A job judged: done with its rows and dipoles, or why not.
struct JobOutcome {
  bool done = false;
  std::string problem;  // why not done
  std::vector<ResultRow> rows;
  long dipoles = 0;
  // Rows found to first order from the neutral particle's solves (the linear mode): Q_ext only.
  bool linear = false;
};

class Engine {
 public:
  virtual ~Engine() = default;
  // The engine's name as --engine and sweep.json give it, and as users write it ("DDSCAT").
  virtual const char* Name() const = 0;
  virtual const char* Title() const = 0;
  // The argument vector that runs a job in its folder with the executable exe.
  virtual std::vector<std::string> Command(const std::string& exe) const = 0;
  // Where a job's console (standard output and error) goes in its folder, and the file that holds
  // what its run took ("seconds S" of the wall clock, "cpu_seconds C" and "max_rss_kb K" lines).
  virtual const char* ConsoleFile() const = 0;
  virtual const char* UsageFile() const = 0;
  // What the engine's build script wrote beside the executable: "precise", "plain", or empty.
  virtual std::string Kind(const std::string& exe) const = 0;
  // The sweep's particle written once into dir (state read and set by the plan): 0, or 1 after a
  // message.
  virtual int WriteParticle(RunState& state, const std::string& dir) const = 0;
  // The target orientations (beta, theta and phi, each a first and last angle in degrees and a
  // count) that the jobs of state average over.
  virtual void Orient(RunState& state, const std::vector<float>& orientations) const = 0;
  // The incident light of state's jobs: polarized along the particle's axis "x", "y" or "z" (one
  // orientation, one polarization; the target's first two axes the shape file's x and y), or
  // "both" of the parameter file's orthogonal polarizations, averaged.
  virtual void Polarize(RunState& state, const std::string& axis) const = 0;
  // A job's inputs written into folder, for state's radius, potential and wavelengths: 0, or 1
  // after a message.
  virtual int WriteJob(RunState& state, const std::string& folder) const = 0;
  // The results an earlier run left in a job folder: removed before a run, so that a failed run
  // cannot pass for a finished one.
  virtual std::vector<std::string> StaleResults() const = 0;
  // The shell line that runs the job in folder (jobs.txt, the Slurm array). A job that keeps its
  // dipoles' fields also writes what nobody reads (DDSCAT's nearfield over the target's box): with
  // keeps_fields the line removes it in the job's folder when the run has ended, keeping the run's
  // status; Tidy does the same in folder.
  virtual std::string JobLine(const std::string& quoted_folder, bool keeps_fields = false) const = 0;
  virtual void Tidy(const std::string& folder) const = 0;
  // The job in folder judged for its wavelengths and radius (precise: nine or more digits).
  virtual JobOutcome Judge(const std::string& folder, const std::vector<float>& wavelengths, float radius,
                           bool precise) const = 0;
  // The result of each orientation at each wavelength of a finished job that averaged over
  // orientations: false, with problem naming the file, when one cannot be read.
  virtual bool Orientations(const std::string& folder, std::vector<OrientationResult>& results,
                            std::string& problem) const = 0;
  // The engine's own version line as a finished job's results give it; empty when they do not.
  virtual std::string Version(const std::string& folder) const = 0;
};

// The engines by name ("ddscat", "adda"); null for another.
const Engine* EngineNamed(const std::string& name);

// What an engine's build script wrote beside its executable in the file named: "precise", "plain",
// or empty.
std::string KindBeside(const std::string& exe, const char* file);
