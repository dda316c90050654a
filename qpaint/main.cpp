// qpaint: paints the particle, coloured by charge level, into shape.bmp.
#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "qpaint/paint.h"

namespace {
int Run(int, char**) { return PaintParticle(); }
}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
