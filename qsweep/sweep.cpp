#include "qsweep/sweep.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "process/child.h"
#include "sweep/prepare.h"
#include "qsweep/results.h"
#include "qsweep/theory.h"
#include "sweep/console.h"
#include "sweep/run.h"

int PlanAndPrepare(const SweepOptions& options, SweepPlan& plan, std::unique_ptr<FolderLock>* lock) {
  if (PlanSweep(options, plan)) return 1;
  // One run at a time resumes a sweep: another's preparation and jobs are its own until it ends.
  std::error_code error;
  if (lock && options.resume && std::filesystem::exists(plan.dir, error) &&
      !(*lock = std::make_unique<FolderLock>(plan.dir, kSweepLock))->held())
    return SweepFail("another qsweep run holds '" + plan.dir + "' (or its lock cannot be taken): resume it when that "
                     "run has ended");
  // The theory beside the spectra, refused before anything is made where the particle has none.
  std::vector<TheoryRow> theory;
  Polarization polarization = Polarization::kRandom;
  if (!options.theory.empty() &&
      (!ParsePolarization(options.theory, polarization) || PlanTheory(plan, polarization, theory)))
    return 1;
  // One DDSCAT folder per potential and radius, and the batch scripts.
  if (plan.linear)
    std::printf("Preparing %zu jobs (the neutral particle and its reversed light x %zu radii, %d wavelengths; "
                "%zu potentials to first order) in %s\n",
                plan.jobs.size(), plan.radii.size(), plan.wavelengths.count, plan.potentials.size(), plan.dir.c_str());
  else
    std::printf("Preparing %zu jobs (%zu potentials x %zu radii, %d wavelengths) in %s\n",
                plan.jobs.size(), plan.potentials.size(), plan.radii.size(), plan.wavelengths.count,
                plan.dir.c_str());
  if (PrepareSweep(plan)) return 1;
  if (options.density > 0 || !options.distribution.empty()) RecordDensity(plan.dir, options.density, options.distribution);
  if (theory.empty()) return 0;
  if (WriteTheory(plan.dir + "/theory", plan.potentials, theory)) return 1;
  RecordTheory(plan.dir, polarization, theory);
  std::printf("%s/theory/spectra.csv: the theory (%s) of every job's wavelengths\n", plan.dir.c_str(),
              theory.back().result.method.c_str());
  return 0;
}

// Output is flushed first, since death by a signal skips stdio's own flush. The default action is
// restored so that raise() ends the process and the parent sees the signal. _Exit serves only if
// raise() returns, with the shell's convention: 130 for SIGINT, which is 2.
void EndAsSignal(int signal) {
  std::fflush(stdout);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

int SweepOnce(const SweepOptions& options) {
  SweepPlan plan;
  std::unique_ptr<FolderLock> lock;
  if (PlanAndPrepare(options, plan, &lock)) return 1;
  std::vector<int> tasks;
  for (const Job& job : plan.jobs)
    if (job.solved_in.empty()) tasks.push_back(job.task);
  // A sweep whose every solve is lent (--neutral) has nothing to run: it is collected at once.
  if (plan.ddscat.empty() && !tasks.empty()) {
    std::printf("Prepared. Run the jobs with GNU parallel:  parallel -j %d < %s\n"
                "or on Slurm:  %s"
                "(both run ${%s:-%s}), then:  qsweep --collect %s\n",
                plan.parallel, ShellQuote(plan.dir + "/jobs.txt").c_str(), SbatchCommands(plan.dir, tasks).c_str(),
                EngineRunOf(plan).variable.c_str(), EngineRunOf(plan).default_name.c_str(), ShellQuote(plan.dir).c_str());
    return 0;
  }

  // Run: DDSCAT in every unfinished job folder, a few at once.
  std::vector<JobOutcome> outcomes;
  if (const int signal = RunJobs(plan, outcomes)) EndAsSignal(signal);

  // Collect and plot.
  return WriteResults(plan.dir, plan.jobs, outcomes);
}
