// sweep/: the jobs of a sweep: plan, prepare, run, collect, record, console.
// A sweep's plan: the options of a sweep and the folder's inputs checked and read into the jobs
// and what shapes them (PlanSweep, which creates nothing).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "qmatgen/run_state.h"
#include "sweep/jobs.h"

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
  std::string refit;              // --refit DIR: the grids' analysis again, without DDSCAT
  std::vector<int> use_grids;     // --use-grids: the grids a refit takes; empty: all
  std::string polarization;       // --polarization x|y|z|both; empty: ddscat.par's
  std::string average;            // --average random: the small-particle limit's exact quadrature; empty: none
  float density = 0;              // --density: the grain's density in g/cm^3, for mass coefficients; 0: none
  std::string distribution;       // --distribution: a size distribution over the radii ("power 3.5"); empty: none
  std::string theory;             // --theory: the polarization of the theory beside the spectra; empty: none
  bool linear = false;            // --linear: every charge's change from two solves of the neutral particle
  int check = 0;                  // --check N: with --linear, every Nth wavelength also solved in full; 0: none
  std::string neutral;            // --neutral DIR: with --linear, DIR's neutral solves serve this sweep
  std::vector<std::string> mean;  // --mean DIR1,DIR2,...: realizations' sweeps averaged
  bool axes = false;               // --axes DIRX,DIRY,DIRZ: the same, one sweep per axis of the light
  std::string local_field;        // --local-field on|off; empty: on for sheet carriers
  std::string engine;             // --engine: ddscat (empty) or adda
  std::string adda;               // --adda EXE
  int mpi = 0;                    // --mpi N: each ADDA run on N MPI processes; 0: serial
  bool help = false;
};

// What PlanSweep makes of the options and the folder.
struct SweepPlan {
  std::vector<float> potentials, radii;
  Range wavelengths;
  std::vector<Job> jobs;
  std::string dir;     // the sweep folder, absolute
  std::string ddscat;  // the executable, absolute; empty: prepare only
  const Engine* engine = nullptr;  // the engine that solves the jobs
  std::string ddscat_kind;  // what scripts/ddscat-build wrote beside it: precise, plain, or empty
  int parallel = 1;    // DDSCAT runs at once
  std::string model;   // empty, "specified" or "drude"
  bool precise = false;  // tables in double precision with 9 digits, TOL 1e-8
  bool codata = false;   // the tables' constants: CODATA 2018, else the suite's
  CarrierPlace carriers = CarrierPlace::kLayer;  // where the surplus carriers sit
  std::string polarizability, tolerance;  // as the options give them, or empty
  std::vector<float> orientations;  // as the option gives them, or empty
  std::string polarization;         // as the option gives it, or empty
  bool large_material_limit = false;  // the DDSCAT is one of scripts/ddscat-build (MXCOMP 256)
  nlohmann::json shaping;  // every input that shapes the jobs, as sweep.json records it
  std::vector<std::string> tables;  // the base tables, in ddscat.par's order
  CarrierParams carrier_params;     // qmatgen.par's carriers with the sweep's form and constants
  // The linear mode: per radius the neutral particle solved for the light and the light reversed
  // (DDSCAT's nearfield option keeps the dipoles' polarizations), the charged potentials' change of
  // Q_ext from the two. orientation: the one orientation of the light (nine numbers as
  // OrientationLines takes them).
  bool linear = false;
  std::vector<float> orientation;
  int check = 0;  // every Nth wavelength of the charged potentials also solved in full; 0: none
  // The earlier linear sweep (absolute) whose neutral solves serve this one's: its jobs' solved_in;
  // empty: this sweep solves them.
  std::string neutral;
  // Sheet carriers' change of permittivity divided by their local-field factor.
  bool local_field = false;
  int mpi = 0;  // ADDA's MPI processes per run; 0: the serial build
};

// A folder as the sweep's record and scripts name it: absolute, normal, without a trailing slash.
std::string AbsoluteFolder(const std::string& given);

// Checks everything the sweep needs in the current folder and fills the plan, creating nothing.
// 0, or 1 after printing one message.
int PlanSweep(const SweepOptions& options, SweepPlan& plan);
