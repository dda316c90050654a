// qimport's grid: the target placed in the smallest cubic grid that holds it, and the charge of
// its surface.
#pragma once

#include <string>
#include <vector>

#include "particle/shapefile.h"
#include "particle/teleso.h"
#include "qcharge/conductor.h"
#include "engine/ddscat/target.h"

// Places the dipoles in a grid of edge (largest extent + 2 margin), each at its target position
// plus shift, and sets the header fields as voxcleave computes them (the centre the rounded-down
// mean position). Returns an empty text, or what is wrong: two dipoles on one position, a grid
// edge beyond 1290.
std::string PlaceTarget(const DdscatTarget& target, int margin, TELESO& part, int shift[3]);

// The charge in electrons of a conducting sphere of dipoles voxels of 1 nm held at 1 V:
// Q = 4 pi eps0 r U / e with r the radius of the sphere of that volume.
double SphereChargeTotal(long long dipoles);

// A surface voxel (an empty neighbour among its 26) with a neighbour in the space outside: not a
// wall of a closed cavity, where a conductor holds no charge.
bool OuterSurface(const TELESO& part, const OuterSpace& outside, int x, int y, int z);

// That charge in equal parts on the particle's outer surface voxels (one entry per voxel that
// carries it, not a grid).
SparseCharge SphereCharge(const TELESO& part, double& total, long& surface);

// The charge per dipole from a CSV of x, y, z, electrons in the target's coordinates (a first
// line of words that are no numbers may be a header; lines on one dipole add up). Returns an
// empty text, or what is wrong (a position that is no dipole, a line that is not four numbers, a
// sum beyond single precision).
std::string FileCharge(const std::string& csv, const TELESO& part, const int shift[3],
                       SparseCharge& charges, double& total, long& charged);
