// particle/: the voxel particle, its shape files, its level charges and the space outside it.
// The voxel particle record TELESO, its allocation and release, and single-voxel access.
#pragma once

#include <cstdint>
#include <memory>

// A cube of res x res x res voxels. Voxel (x, y, z) has the linear index x + res*(y + res*z).
// The twelve integer fields, in this order, are also the header of a shape.3d file.
struct TELESO {
  int32_t byteno = 0;  // length of the occupancy bit field: res^3/8 + 1
  int32_t res = 0;     // grid edge
  int32_t xmin = 0, xmax = 0;
  int32_t ymin = 0, ymax = 0;
  int32_t zmin = 0, zmax = 0;
  int32_t xs = 0, ys = 0, zs = 0;  // centre of the particle in grid coordinates
  int32_t realno = 0;              // number of occupied voxels
  std::unique_ptr<unsigned char[]> field;  // occupancy bits, bit idx%8 of byte idx/8
  std::unique_ptr<unsigned char[]> mat;    // one byte per voxel: material or charge level
  std::unique_ptr<float[]> volt;           // never allocated; kept for the record's layout
  std::unique_ptr<float[]> charge;         // one float per voxel: charge in electrons
};

// The console texts of the bit-field allocation; voxcleave has its own wording.
struct AllocTexts {
  const char* create;   // printf format with one %.2f (Mbyte)
  const char* failure;
  const char* release;
};
extern const AllocTexts kCommonTexts;
extern const AllocTexts kVoxcleaveTexts;

// The largest grid edge whose res^3 fits in a signed 32-bit integer.
constexpr int32_t kMaxRes = 1290;

// Allocate and zero the bit field for edge e; prints the action and "O.K." or the failure text.
// Returns 0 on success, 1 on failure (field stays null; res and byteno keep their new values).
int Create_teleso(TELESO& part, int32_t e, const AllocTexts& texts = kCommonTexts);
// Allocate and zero the byte array for edge e (res is not touched). 0 success, 1 failure.
// Whether an array starts zeroed or is left for the caller to fill whole.
enum class Fill { kZero, kNone };
int Create_mat(TELESO& part, int32_t e, Fill fill = Fill::kZero);
// Allocate and zero the charge array for edge e (res is not touched). 0 success, 1 failure.
int Create_charge(TELESO& part, int32_t e, Fill fill = Fill::kZero);
// Create_teleso then Create_mat for edge e, the level array unfilled (for ReadParticleLevels);
// when the second fails, the first is released again. 0 success, 1 failure (messages printed).
int CreateBitsAndLevels(TELESO& part, int32_t e);
// Set res to 0 and release the bit field, announcing it.
void Free_teleso(TELESO& part, const AllocTexts& texts = kCommonTexts);
// Release the byte array, announcing it.
void Free_mat(TELESO& part);
// Release the charge array, announcing it.
void Free_charge(TELESO& part);

inline bool Inside(const TELESO& part, int32_t x, int32_t y, int32_t z) {
  return x >= 0 && y >= 0 && z >= 0 && x < part.res && y < part.res && z < part.res;
}

// Linear index in 64 bits, so that any coordinates compute without overflow.
inline int64_t Index(const TELESO& part, int32_t x, int32_t y, int32_t z) {
  int64_t r = part.res;
  return x + r * (y + r * static_cast<int64_t>(z));
}

// 1 when the voxel is inside the grid and occupied, else 0.
inline int Get(const TELESO& part, int32_t x, int32_t y, int32_t z) {
  if (!Inside(part, x, y, z)) return 0;
  int64_t idx = Index(part, x, y, z);
  return (part.field[idx >> 3] >> (idx & 7)) & 1;
}

// The voxel's byte, 0 outside the grid.
inline unsigned char Getm(const TELESO& part, int32_t x, int32_t y, int32_t z) {
  return Inside(part, x, y, z) ? part.mat[Index(part, x, y, z)] : 0;
}

// The voxel's charge, 0.0 outside the grid.
inline float Getcharge(const TELESO& part, int32_t x, int32_t y, int32_t z) {
  return Inside(part, x, y, z) ? part.charge[Index(part, x, y, z)] : 0.0f;
}

// Set (bit > 0) or clear the voxel's bit. Only the linear index is checked: 1 when it lies
// outside the bit field, else 0.
int Put(TELESO& part, int32_t x, int32_t y, int32_t z, int bit);
// Store the voxel's byte; 1 when the linear index lies outside 0..res^3-1, else 0.
int Putm(TELESO& part, int32_t x, int32_t y, int32_t z, unsigned char value);
// Store the voxel's charge; the same guard as Putm.
int Putcharge(TELESO& part, int32_t x, int32_t y, int32_t z, float value);

// 1 for an occupied voxel with at least one of its 26 neighbours empty or outside the grid.
int IsSurface(const TELESO& part, int32_t x, int32_t y, int32_t z);

// res^3 as a 64-bit count.
inline int64_t VoxelCount(int32_t res) {
  return static_cast<int64_t>(res) * res * res;
}

// Calls visit(x, y, z) for every occupied voxel in linear order, passing over empty bytes of the
// bit field eight voxels at a time (a sparse grid of edge 1290 is read in a fraction of a second).
template <typename Visit>
void ForEachOccupied(const TELESO& part, Visit visit) {
  const int64_t n = VoxelCount(part.res), r = part.res;
  for (int64_t byte = 0; byte * 8 < n; ++byte) {
    const unsigned bits = part.field[byte];
    if (bits == 0) continue;
    for (int b = 0; b < 8; ++b) {
      const int64_t idx = byte * 8 + b;
      if (idx < n && ((bits >> b) & 1))
        visit(static_cast<int32_t>(idx % r), static_cast<int32_t>(idx / r % r), static_cast<int32_t>(idx / (r * r)));
    }
  }
}
