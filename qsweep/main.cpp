// qsweep: extinction spectra of the charged particle for several potentials and radii, with
// DDSCAT in the loop.
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "report/describe.h"
#include "qsweep/grids.h"
#include "qsweep/options.h"
#include "qsweep/realizations.h"
#include "qsweep/results.h"
#include "qsweep/sweep.h"

namespace {
int Run(int argc, char** argv) {
  // Whole lines, in order with standard error's, into a pipe or a log as on a terminal.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (AnswerVersion(argc, argv)) return 0;
  // Plan: the command line and the folder's inputs, checked before anything is created.
  SweepOptions options;
  std::string error;
  if (!ParseSweepArgs(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::printf("qsweep: %s\n", error.c_str());
    return 1;
  }
  if (options.help) {
    std::fputs(SweepUsage(), stdout);
    return 0;
  }
  if (!options.collect.empty()) return IsGridsFolder(options.collect) ? CollectGrids(options.collect)
                                                                      : CollectSweep(options.collect);
  if (!options.refit.empty()) return RefitGrids(options.refit, options.use_grids, options.grid_plot);
  if (!options.mean.empty()) return MeanOfSweeps(options.mean, options.out, options.axes);
  if (!options.describe.empty()) return IsGridsFolder(options.describe) ? DescribeGrids(options.describe)
                                                                        : DescribeSweep(options.describe);
  // Several grids: the particle made anew at each edge, a sweep of each, the spectra carried
  // to zero dipole spacing.
  if (!options.grids.empty()) return SweepGrids(options);
  // Plan, prepare, run, collect and plot.
  return SweepOnce(options);
}
}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
