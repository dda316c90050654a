// qpaint/: the particle painted by charge level into shape.bmp (a program and its stages).
// qpaint's run from the parameter file to shape.bmp.
#pragma once

// Runs qpaint in the current folder; returns the exit status.
int PaintParticle();
