// What the levels stand for and how much of the particle's charge they carry: the level charges
// that qsmooth measured (charge_levels.dat) and the charge of shape.3c on the particle.
#pragma once

#include "carriers/carriers.h"
#include "qmatgen/run_state.h"

// Takes charge_levels.dat into state.level_charge when it is there: it must belong to the
// shape.3m of the folder (its digest); WriteTables checks that it gives a charge per level.
// 0 (absent too), or 1 after a message.
int ReadLevelCharges(RunState& state);

// The 1 V, 1 nm charge of shape.3c on the particle's voxels (smoothing keeps it), and what the
// levels carry of it.
struct LevelledCharge {
  double smoothed = 0, levelled = 0;
};

// Reads shape.3c and fills charge for the particle and levels of state (Read_part and the
// carrier inputs read). With announce the console says so; false (after a message only with
// announce) when shape.3c is missing or damaged.
bool CountCharge(RunState& state, LevelledCharge& charge, bool announce);

// Warns on standard error, once, with the remedy, when the levels carry less than 90% of the
// particle's charge.
void WarnAboutShare(const LevelledCharge& charge);

// Levels that keep the charge (charge_levels.dat) carry at most the whole charge of shape.3c, up
// to rounding: more belongs to another charge of the same shape.3m (another folder's, or before
// shape.3c changed). 0, or 1 after a message naming the share they carry.
int CheckKeptShare(const RunState& state, const LevelledCharge& charge);

// The sum of levels.csv's charge_e: the charge that the run's levels represent, in electrons.
double RepresentedCharge(const RunState& s, const CarrierParams& params);

// The run's carrier parameters, from what qmatgen.par, charge.dat and ddscat.par gave.
CarrierParams RunCarrierParams(const RunState& s);
