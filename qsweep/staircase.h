// The particles of a sweep over grids: where each grid's folders lie, and what each grid's
// staircase does to the particle, told before the grids are swept.
#pragma once

#include <string>
#include <vector>

// DIR/grid-E and DIR/particle-E.
std::string GridFolder(const std::string& root, int edge);
std::string ParticleFolder(const std::string& root, int edge);

// How each grid's staircase keeps the particle's proportions (the axis ratios of its dipoles'
// second-moment ellipsoid), and a warning when they differ from grid to grid by more than 0.5%: a
// band of an elongated particle follows its proportions, so its values then scatter about the
// trend in the spacing that the extrapolation assumes.
void ReportProportions(const std::string& root, const std::vector<int>& edges);

// Where a grain's grid does not resolve its monomers or contacts (its particle's origin.txt says so
// when it was made): there the staircase, not the spacing, decides, and the extrapolation in the
// spacing does not hold it. A warning per such grid, and the grids in the record.
void ReportGrainStaircase(const std::string& root, const std::vector<int>& edges);
