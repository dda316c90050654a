// qmatgen's first stage: the folder charged, the particle with its levels, charged/shape.dat.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "qmatgen/run_state.h"
#include "qmatgen/surface.h"

// The new material of base material m at level value v; a level value 0 (a voxel outside the
// grid or negatively charged) counts as level 1, the uncharged one.
long long Getmat(int m, int v, int levels);

// The same for a sheet: base material m's block holds the uncharged material (v = 0 here), then
// the L levels on the surface.
long long SheetMaterial(int m, int v, int levels);

// Whether name is one of the files qmatgen writes into its folder: shape.dat, ddscat.par,
// levels.csv, or mat followed by three or more digits and .dat.
bool IsChargedOutputName(const std::string& name);

// Creates folder if needed. 0, or 1 after printing why (a file in the folder's way).
int PrepareChargedFolder(const std::string& folder);

// Copies header lines, each with a line break, up to and including the first holding "JA".
// Returns false when no such line comes before the end. nat, when given, gets the number that
// begins the header's NAT line, or -1 when there is none.
bool CopyHeader(std::FILE* in, std::FILE* out, long* nat = nullptr);

// Appends one row of the charged shape file: "%ld\t%d\t%d\t%d\t%lld\t%lld\t%lld\n".
void AppendDipoleRow(std::string& out, long index, int x, int y, int z, long long mx,
                     long long my, long long mz);

// Copies the dipole table with new material numbers for base materials 1..materials. Every
// dipole must lie on an occupied voxel of part, and the rows must number nat (unless nat < 0).
// counts, when given, gets what the table holds. With kVolume every dipole keeps its base
// material (one evenly charged material each); with kSheet a surface dipole of level v becomes
// (uncharged, v, v) in a dielectric frame whose first axis is the surface normal (the row gains
// the frame's three angles), an inner one the uncharged material. Returns an empty text, or what
// is wrong with the table (nothing more is written then). geometry, when given with kSheet, gets
// the dipoles' places, base materials and the sheet's normals.
std::string CopyDipoleTable(std::FILE* in, std::FILE* out, const TELESO& part, int levels,
                            int materials, long nat = -1, DipoleCounts* counts = nullptr,
                            CarrierPlace carriers = CarrierPlace::kLayer,
                            int normal_radius = kNormalRadius, SheetGeometry* geometry = nullptr);

// Reads shape.3d and shape.3m into state.part and sets state.levels; 0, or 1 after a message.
int Read_part(RunState& state);

// The first integer of materials.dat into state.materials; 0, or 1 after a message.
int ReadMaterialCount(RunState& state);

// The equivalent-sphere radius in micrometres of realno voxels of 1 nm.
float EquivalentRadius(int32_t realno);

// The most materials a DDSCAT built with its default limit accepts.
constexpr int kStockDdscatMaterials = 9;

// Warns on standard error when a stock DDSCAT cannot take that many materials.
void WarnAboutMaterialCount(long long materials);

// Steps 1 to 12 of the run: folder, header, particle, materials.dat and charged/shape.dat.
// Returns 0, or 1 after printing why.
int WriteChargedShape(RunState& state);
