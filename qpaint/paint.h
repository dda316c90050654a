// qpaint's run from the parameter file to shape.bmp.
#pragma once

// Runs qpaint in the current folder; returns the exit status.
int PaintParticle();
