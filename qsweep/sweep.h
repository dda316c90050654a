// qsweep/: the sweep program: its command line and its phases, once or over grids.
// One sweep from its options in the current folder: planned, prepared, run and collected.
#pragma once

#include "sweep/plan.h"

// The plan of options in the current folder, checked, and its jobs prepared. 0, or 1 after a
// message.
int PlanAndPrepare(const SweepOptions& options, SweepPlan& plan);

// Ends the process as the stop signal that ended the runs would have ended it.
[[noreturn]] void EndAsSignal(int signal);

// The sweep of options in the current folder: the plan checked, the jobs prepared and, with a
// DDSCAT, run and collected (without one, how to run them is printed). 0, or 1 after a message;
// a stop signal during the runs ends the process as that signal would.
int SweepOnce(const SweepOptions& options);
