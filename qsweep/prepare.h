// qsweep's preparation: the folder's inputs checked, the plan's defaults filled in, and one
// DDSCAT folder per job made from qmatgen's own stages, with the batch scripts beside them.
#pragma once

#include <string>
#include <vector>

#include "qsweep/plan.h"
#include "qsweep/record.h"

struct SweepPlan {
  std::vector<float> potentials, radii;
  Range wavelengths;
  std::vector<Job> jobs;
  std::string dir;     // the sweep folder, absolute
  std::string ddscat;  // the executable, absolute; empty: prepare only
  int parallel = 1;    // DDSCAT runs at once
  std::string model;   // empty, "specified" or "drude"
  nlohmann::json shaping;  // every input that shapes the jobs, as sweep.json records it
};

// Checks everything the sweep needs in the current folder and fills the plan, creating nothing.
// 0, or 1 after printing one message.
int PlanSweep(const SweepOptions& options, SweepPlan& plan);

// Whether the sweep folder's job is finished: its qtable complete.
bool JobFinished(const SweepPlan& plan, const Job& job);

// Makes (or, resuming, completes) the sweep folder: the charged shape file once, linked into
// every job folder not yet finished, each with its ddscat.par (one radius, the whole range of
// wavelengths) and its tables; jobs.csv, jobs.txt and sweep.sbatch. qmatgen's console goes to
// prepare.log there. 0, or 1 after a message (a sweep folder it created is removed again).
int PrepareSweep(const SweepPlan& plan);

// The shell line that runs a job's DDSCAT (jobs.txt), and the Slurm array script.
std::string JobLine(const SweepPlan& plan, const Job& job);
std::string SbatchScript(const SweepPlan& plan);

// The tasks one Slurm array may hold under Slurm's default MaxArraySize (1001).
constexpr int kArrayLimit = 1000;

// The sbatch command lines that submit the given tasks (ascending) of the sweep in dir, one per
// thousand tasks: arrays beyond the first start their lines at an offset.
std::string SbatchCommands(const std::string& dir, const std::vector<int>& tasks);

// text in single quotes for the shell, whatever it holds.
std::string ShellQuote(const std::string& text);
