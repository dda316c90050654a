// qsmooth's charge statistics, charge levels and output files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "particle/levelcharges.h"
#include "particle/teleso.h"

struct ChargeStats {
  float total = 0.0f;     // single-precision sum in the order x outermost, z innermost
  float maximum = 0.0f;   // largest entry, never below 0
  float min_nonzero = 0;  // smallest non-zero entry, +infinity when there is none
};

// Statistics over all N^3 entries of a charge array: the total summed with x outermost and z
// innermost (its rounding depends on that order), visiting memory in slabs of x.
ChargeStats Statistics(const float* charge, int N);

// The same, straightforwardly in that order: the reference of the tests.
ChargeStats ReferenceStatistics(const float* charge, int N);

// Prints the two statistics lines before smoothing.
void PrintStatsBefore(const ChargeStats& stats);

// Prints the five statistics lines after smoothing; dipoles is the header's dipole count.
void PrintStatsAfter(const ChargeStats& stats, int32_t dipoles);

// The level of a charge q for the maximum C1 and L levels; negative charges give level 0.
unsigned char ChargeLevel(float q, float C1, int L);

// The levels of n charges, ChargeLevel of each.
void AssignLevels(const float* charge, int64_t n, float C1, int L, unsigned char* levels);

// How many voxels hold each level.
struct LevelCounts {
  int64_t of[256] = {};
  void Add(const unsigned char* levels, int64_t n);
};

// The charge the levels stand for: level v of L carries (v - 1)/(L - 1) of the maximum C1 per
// voxel (level 1 and level 0 nothing), summed over the grid.
double LevelledCharge(const LevelCounts& counts, float C1, int L);

// Prints on standard error, beside the console, how much of the smoothed total the levels carry,
// with a warning and its remedy below 90%.
void PrintLevelShare(double levelled, float total);

// Writes charge_cut.dat, charge.dat and shape.3m from the final charge into the current
// folder, counting the levels into counts; with keep also charge_levels.dat, each level's mean
// charge over the particle's voxels (summed into sums). All are moved into place together, or
// none: 0, or 1 when a file could not be written (the levels are still counted).
int WriteOutputs(const TELESO& part, const float* final_charge, float C1, int L, bool keep,
                 LevelCounts& counts, LevelSums& sums);
