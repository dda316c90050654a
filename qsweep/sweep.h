// qsweep/: the sweep program: its command line and its phases, once or over grids.
// One sweep from its options in the current folder: planned, prepared, run and collected.
#pragma once

#include <memory>

#include "process/child.h"
#include "sweep/plan.h"

// The lock a run that resumes a sweep holds in its folder (a sweep over grids holds the same one
// in its top folder).
constexpr const char* kSweepLock = ".qsweep.lock";

// The plan of options in the current folder, checked, and its jobs prepared; with lock, a resume
// first takes the sweep folder's lock into it (refused while another run holds it). 0, or 1 after
// a message.
int PlanAndPrepare(const SweepOptions& options, SweepPlan& plan, std::unique_ptr<FolderLock>* lock = nullptr);

// Ends the process as the stop signal that ended the runs would have ended it.
[[noreturn]] void EndAsSignal(int signal);

// The sweep of options in the current folder: the plan checked, the jobs prepared and, with a
// DDSCAT, run and collected (without one, how to run them is printed). 0, or 1 after a message;
// a stop signal during the runs ends the process as that signal would.
int SweepOnce(const SweepOptions& options);
