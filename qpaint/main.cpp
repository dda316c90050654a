// qpaint: paints the particle, coloured by charge level, into shape.bmp.
#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "qpaint/paint.h"

namespace {
const char kUsage[] =
    "Usage: qpaint\n"
    "In the current folder: reads qpaint.par, shape.3d and shape.3m and paints the particle,\n"
    "coloured by charge level, into shape.bmp.\n";

int Run(int argc, char** argv) { return AnswerHelp(argc, argv, kUsage) ? 0 : PaintParticle(); }
}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
