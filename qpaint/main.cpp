// qpaint: paints the particle, coloured by charge level, into shape.bmp.
#include "qpaint/paint.h"

int main() { return PaintParticle(); }
