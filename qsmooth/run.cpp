#include "qsmooth/run.h"

#include "particle/teleso.h"
#include "qsmooth/levels.h"
#include "qsmooth/params.h"
#include "qsmooth/reader.h"
#include "qsmooth/smoothing.h"

int SmoothParticle() {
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
  LevelSums sums;
  const int status =
      WriteOutputs(part, smoothed.charge.get(), after.maximum, params.L, params.keep, counts, sums);
  // Levels that keep the charge carry all of it; the bands carry what their values add up to.
  double kept = 0;
  for (double sum : sums.sum) kept += sum;
  PrintLevelShare(params.keep ? kept : LevelledCharge(counts, after.maximum, params.L), after.total);

  Free_teleso(part);
  Free_charge(part);
  Free_charge(smoothed);
  Free_mat(part);
  return status;
}
