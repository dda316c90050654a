// voxcleave/: a voxel particle cut by a plane (a program and its stages).
// voxcleave's stages: the analysis of a particle and its cut by a plane.
#pragma once

#include "particle/teleso.h"

// Recomputes realno, the bounding box and the mean position xs, ys, zs (rounded down) from the
// occupancy bits. An empty particle gets the box (res - 1, 0) on every axis and the centre 0.
void Analyse(TELESO& part);

// Clears every occupied voxel with (dx/a + dy/b) + dz/c > 1, the offsets taken from the centre
// (cx, cy, cz), computed in extended precision in exactly that order; NaN never removes a voxel.
void Cut(TELESO& part, int cx, int cy, int cz, float a, float b, float c);

// Reads a cut length: the whole text a decimal number, finite in single precision (99999 stands
// for a plane parallel to the axis). False when it is not.
bool CutLength(const char* text, float& value);
