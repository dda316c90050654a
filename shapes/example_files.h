// Makers of example particles and of the input files the pipeline reads: used by the example
// generator and by the tests as fixtures.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "particle/teleso.h"

using VoxelPredicate = std::function<bool(int x, int y, int z)>;

// A particle of edge res holding the voxels where inside is true; the header fields (realno,
// bounding box, centre at the bounding box's midpoint) match the voxels. Prints nothing.
TELESO MakeParticle(int res, const VoxelPredicate& inside);

// Writes a shape.3d of the particle. Returns false when the file cannot be written.
bool WriteShape3d(const std::string& path, const TELESO& part);

// Writes a shape.3c (count/value pairs in linear-index order) of n charges; the values round-trip
// exactly. Returns false when the file cannot be written.
bool WriteShape3c(const std::string& path, const std::vector<float>& charge);

// Writes a shape.3m of n level bytes. Returns false when the file cannot be written.
bool WriteShape3m(const std::string& path, const std::vector<unsigned char>& levels);

// Writes a DDSCAT FROM_FILE shape.dat: a description line, the dipole count, the a1, a2, spacing
// and offset lines, the "JA IX IY IZ ICOMP(x,y,z)" heading and one row per occupied voxel, with
// coordinates relative to the particle's centre and the base material material(x, y, z).
bool WriteShapeDat(const std::string& path, const TELESO& part,
                   const std::function<int(int x, int y, int z)>& material);

// A temporary file holding text, positioned at its start (closed by the caller).
std::FILE* TempFileWith(const std::string& text);

// Everything in an open file, read from its start.
std::string FileContents(std::FILE* file);

// Writes text to a file as it stands. Returns false when the file cannot be written.
bool WriteText(const std::string& path, const std::string& text);

// The whole content of a file (empty when it cannot be read).
std::string ReadText(const std::string& path);
