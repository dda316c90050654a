#include "qsmooth/reader.h"

#include <cstdio>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"

int Read_part(TELESO& part, TELESO& smoothed) {
  std::FILE* file = OpenShape3d(part);
  if (!file) return 1;
  std::printf("Size of the computational space: %d\n", part.res);
  std::printf("Number of dipoles: %d\n", part.realno);
  // Each failure releases, with its messages, what was allocated before it.
  int failed = Create_teleso(part, part.res);
  if (!failed) {
    failed = Create_charge(part, part.res, Fill::kNone);  // shape.3c fills it whole
    if (failed) Free_teleso(part);
  }
  if (!failed) {
    smoothed.res = part.res;
    // Announced and reserved as ever; the passes work in place and only trade arrays with it.
    failed = Create_charge(smoothed, part.res, Fill::kNone);
    if (failed) Free_teleso(part), Free_charge(part);
  }
  if (!failed) {
    // Announced and reserved as ever; the levels go to shape.3m a block at a time, so that its
    // pages are never touched.
    failed = Create_mat(part, smoothed.res, Fill::kNone);
    if (failed) Free_teleso(part), Free_charge(part), Free_charge(smoothed);
  }
  if (failed) {
    std::fclose(file);
    return 1;
  }
  if (ReadShapeBodyStep(file, part, "Reading 'shape.3d' file (particle shape)...")) return 1;

  std::fputs("Reading 'shape.3c' file (charge distribution)...", stdout);
  file = OpenForReading("shape.3c");
  if (!file) {
    std::puts("Can't open 'shape.3c' file. Run 'voxprep' first. ");
    return 1;
  }
  const bool read = ReadChargeBody(file, part);
  std::fclose(file);
  if (!read) return 1;
  std::puts("O.K.");
  return 0;
}
