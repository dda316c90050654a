// qsmooth: smooths a particle's surface charge, spreads it into the volume and quantises it.
#include <cstdio>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "qsmooth/run.h"

namespace {
const char kUsage[] =
    "Usage: qsmooth\n"
    "In the current folder: reads qsmooth.par, shape.3d and shape.3c; smooths the surface charge,\n"
    "spreads it into the volume and quantises it into levels; writes shape.3m, charge.dat and\n"
    "charge_cut.dat.\n";

int Run(int argc, char** argv) {
  if (AnswerHelp(argc, argv, kUsage)) return 0;
  return SmoothParticle();
}
}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
