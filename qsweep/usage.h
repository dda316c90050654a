// What a sweep over grids took: each grid's engine runs, their seconds and largest memory, from
// the jobs' usage files, printed and kept in the sweep's record.
#pragma once

#include <string>
#include <vector>

#include "study/converged.h"

// Prints what each grid's runs took and records it, with each grid's dipoles, in the sweep's
// record (grid_runs). folders: each grid's sweep folder, in the order of the edges.
void ReportUsage(const std::string& root, const std::vector<std::string>& folders, const std::vector<int>& edges,
                 const std::vector<GridSpectra>& grids);
