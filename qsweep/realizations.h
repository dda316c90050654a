// qsweep --mean DIR1,DIR2,...: the realizations of a grain family, swept alike, averaged.
#pragma once

#include <string>
#include <vector>

// Writes out/mean.csv (study/realizations.h) and out/sweep.json (which folders, how the mean was
// taken) from the finished sweeps in folders: a sweep's spectra.csv and differences.csv, a grids
// sweep's converged.csv. Refused: fewer than two, one unfinished or unreadable, base tables or
// carriers that differ, an existing out. With axes, the folders are one particle's sweeps with the
// light polarized along x, y and z, in any order, alike in everything else: their mean is the
// random-orientation average of the small-particle limit (the spread then the axes' anisotropy).
// 0, or 1 after a message.
int MeanOfSweeps(const std::vector<std::string>& folders, const std::string& out, bool axes = false);
