// A uniform sheet on a voxel shape, as qmatgen's shape stage finds it: every surface voxel at
// level 2, the rest at level 1. The fixture of the local-field factor's tests and benchmark.
#pragma once

#include "qmatgen/surface.h"
#include "shapes/example_files.h"

// The sheet of the particle of edge res whose voxels inside holds; empty when it cannot be made.
SheetGeometry UniformSheet(int res, const VoxelPredicate& inside);

// The same on a voxel sphere of the given radius centred between voxels.
SheetGeometry SphereSheet(double radius);
