// qsmooth: smooths a particle's surface charge, spreads it into the volume and quantises it.
#include <cstdio>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/teleso.h"
#include "qsmooth/levels.h"
#include "qsmooth/params.h"
#include "qsmooth/reader.h"
#include "qsmooth/smoothing.h"

namespace {
int Run(int, char**) {
  // Parameters: S, V, mode and levels, checked before any particle is read.
  SmoothParams params;
  if (ReadParams("qsmooth.par", params)) return 1;

  // The particle and its surface charge.
  TELESO part, smoothed;
  if (Read_part(part, smoothed)) return 1;
  PrintStatsBefore(Statistics(part.charge.get(), part.res));

  // Surface smoothing, then volume spreading.
  FastSmoothCharge(params, part, smoothed, stdout);

  // Statistics, the cut, the maximum and the levels.
  const ChargeStats after = Statistics(smoothed.charge.get(), part.res);
  PrintStatsAfter(after, part.realno);
  LevelCounts counts;
  const int status = WriteOutputs(part, smoothed.charge.get(), after.maximum, params.L, counts);
  PrintLevelShare(LevelledCharge(counts, after.maximum, params.L), after.total);

  Free_teleso(part);
  Free_charge(part);
  Free_charge(smoothed);
  Free_mat(part);
  return status;
}
}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
