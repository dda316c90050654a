// qsweep's plan: the command line, checked, the jobs it expands into, and the folder's inputs
// checked and read into the plan (PlanSweep, which creates nothing).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "qmatgen/run_state.h"

// A DDSCAT range: count values from first to last, spaced by how (LIN, INV or LOG).
struct Range {
  float first = 0, last = 0;
  int count = 0;
  std::string how;
};

struct SweepOptions {
  std::vector<float> potentials;  // empty: 0 and qmatgen.par's potential
  std::vector<float> radii;       // empty: ddscat.par's radius range
  bool has_wavelengths = false;   // false: ddscat.par's wavelength range
  Range wavelengths;
  std::string ddscat;             // empty: prepare the folders and the batch scripts only
  int jobs = 0;                   // DDSCAT runs at once; 0: one per core
  int max_jobs = 1000;            // the most job folders a sweep may make
  std::string out = "sweep";
  bool resume = false;
  bool precise = false;           // double-precision tables, TOL 1e-8, a precise DDSCAT
  std::string model;              // empty: qmatgen.par's choice; else "specified" or "drude"
  bool codata = false;            // --constants codata: CODATA 2018 instead of the suite's
  std::string carriers;           // empty: qmatgen.par's place; else layer, sheet or volume
  std::string polarizability;     // empty: ddscat.par's CALPHA; else GKDLDR, LATTDR or FLTRCD
  std::string tolerance;          // empty: ddscat.par's TOL (1e-8 with --precise); else as given
  std::vector<int> grids;         // --grids: two or more increasing edges; empty: one sweep
  float grid_plot = 0;            // --grid-plot: the wavelength of the convergence plot; 0: the peak
  // --orientations: beta, theta and phi, each a first and last angle (degrees) and a count;
  // empty: ddscat.par's.
  std::vector<float> orientations;
  std::string collect;            // --collect DIR
  std::string describe;           // --describe DIR
  bool help = false;
};

// Reads the command line (without the program's name). False with error saying which option
// and what value it got.
bool ParseSweepArgs(const std::vector<std::string>& args, SweepOptions& options, std::string& error);

// The usage text of --help.
const char* SweepUsage();

// Reads a range from its text "FIRST LAST COUNT HOW" (HOW with or without apostrophes, as
// ddscat.par writes it); the values above 0, COUNT a whole number 1 or more. False when it is not.
bool ParseRange(const std::string& text, Range& range);

// The values of a range as DDSCAT spaces them: evenly in a (LIN), in 1/a (INV) or in log a (LOG).
std::vector<float> ExpandRange(const Range& range);

// The most wavelengths one sweep computes: each job asks DDSCAT for all of them, and DDSCAT's own
// tables of refractive indices hold at most 10,000 rows (MXWAVT).
constexpr int kMaxWavelengths = 10000;

// The most target orientations a sweep asks DDSCAT to average over in one job.
constexpr int kMaxOrientations = 10000;

// Reads --orientations "BETA_MIN BETA_MAX NBETA THETA_MIN THETA_MAX NTHETA PHI_MIN PHI_MAX NPHI":
// angles in degrees (beta and phi 0..360, theta 0..180, each first not above its last), counts
// whole numbers 1 or more, their product at most kMaxOrientations. False when it is not so.
bool ParseOrientations(const std::string& text, std::vector<float>& values);

// The three ddscat.par lines of those orientations (NBETA, NTHETA, NPHI).
std::vector<std::string> OrientationLines(const std::vector<float>& values);

// One DDSCAT run: a potential and a radius, in the job folder job-<task>.
struct Job {
  int task = 0;  // 1, 2, ...: the line of jobs.txt and the Slurm array index
  float potential = 0, radius = 0;
  std::string folder;  // relative to the sweep folder
};

// Every potential with every radius, potentials outermost.
std::vector<Job> MakeJobs(const std::vector<float>& potentials, const std::vector<float>& radii);

// The sweep folder's record of its jobs (jobs.csv) and its reading back; the wavelength count
// is kept with it, as collect needs it.
std::string JobsCsv(const std::vector<Job>& jobs, int wavelengths);
bool ParseJobsCsv(const std::string& text, std::vector<Job>& jobs, int& wavelengths);

struct SweepPlan {
  std::vector<float> potentials, radii;
  Range wavelengths;
  std::vector<Job> jobs;
  std::string dir;     // the sweep folder, absolute
  std::string ddscat;  // the executable, absolute; empty: prepare only
  std::string ddscat_kind;  // what scripts/ddscat-build wrote beside it: precise, plain, or empty
  int parallel = 1;    // DDSCAT runs at once
  std::string model;   // empty, "specified" or "drude"
  bool precise = false;  // tables in double precision with 9 digits, TOL 1e-8
  bool codata = false;   // the tables' constants: CODATA 2018, else the suite's
  CarrierPlace carriers = CarrierPlace::kLayer;  // where the surplus carriers sit
  std::string polarizability, tolerance;  // as the options give them, or empty
  std::vector<float> orientations;  // as the option gives them, or empty
  bool large_material_limit = false;  // the DDSCAT is one of scripts/ddscat-build (MXCOMP 256)
  nlohmann::json shaping;  // every input that shapes the jobs, as sweep.json records it
};

// Checks everything the sweep needs in the current folder and fills the plan, creating nothing.
// 0, or 1 after printing one message.
int PlanSweep(const SweepOptions& options, SweepPlan& plan);
