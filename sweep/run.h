// qsweep's runs: DDSCAT in every unfinished job folder, a few at once, each as a child process
// started with an argument vector, its console in the folder's log.
#pragma once

#include <vector>

#include "sweep/collect.h"
#include "sweep/prepare.h"

// Runs the jobs not yet finished, at most plan.parallel at once, printing a line as each starts
// and ends with a running count; waits for every child. outcomes gets each job's judgement.
// A job folder in which another DDSCAT of the sweep still runs is left to it. When a signal
// (SIGTERM, SIGINT, SIGHUP) stops the sweep, it reaches the running DDSCATs too, and the return
// value is that signal (0 otherwise).
int RunJobs(const SweepPlan& plan, std::vector<JobOutcome>& outcomes);

// The file that locks a job folder while its DDSCAT runs.
constexpr const char* kJobLock = ".qsweep.lock";
