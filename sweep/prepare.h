// qsweep's preparation: one DDSCAT folder per job made from qmatgen's own stages, with the batch
// scripts and the record beside them.
#pragma once

#include <string>
#include <vector>

#include "sweep/plan.h"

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

// The variable that names the engine's executable when a job line runs, and the name on the PATH
// it runs without one (ADDA's MPI build for --mpi).
struct EngineRun {
  std::string variable, default_name;
};
EngineRun EngineRunOf(const SweepPlan& plan);

// The tasks one Slurm array may hold under Slurm's default MaxArraySize (1001).
constexpr int kArrayLimit = 1000;

// The sbatch command lines that submit the given tasks (ascending) of the sweep in dir, one per
// thousand tasks: arrays beyond the first start their lines at an offset.
std::string SbatchCommands(const std::string& dir, const std::vector<int>& tasks);

