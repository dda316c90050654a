// qsmooth/: the surface charge smoothed and quantised into levels (a program and its stages).
// qsmooth's whole run in the current folder, as one stage that another program can call.
#pragma once

// Reads qsmooth.par, shape.3d and shape.3c, smooths, spreads and quantises the charge and writes
// shape.3m, charge.dat, charge_cut.dat (and charge_levels.dat when asked). 0, or 1 after a message.
int SmoothParticle();
