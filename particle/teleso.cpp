/*
 * Allocates, releases and writes the arrays of a voxel particle, printing each allocation and
 * release as it happens. The create functions turn a grid edge into an element count and hand it
 * to Allocate, which refuses negative counts. The setters then guard against a missing array or an
 * index out of range. Create_teleso sets the edge that the level and charge setters check against,
 * so it comes first.
 */
#include "particle/teleso.h"

#include <cstdio>
#include <new>

// The create text leaves its console line open for "O.K."; the failure text therefore starts with
// a newline.
const AllocTexts kCommonTexts = {
    "Create_teleso(): Allocating particle space for shape of %.2f Mbyte...",
    "\nCreate_teleso(): Not enough memory.\n",
    "Free_teleso(): Unallocating particle space...",
};

const AllocTexts kVoxcleaveTexts = {
    "Create_teleso(): Alokujem hlavny blok pre teleso o dlzke %.2f Mbyte...",
    "\nCreate_teleso(): Malo pamate.\n",
    "Free_teleso(): Uvolnujem hlavny pamatovy blok...",
};

namespace {

// Allocates n zeroed elements; false (and a null pointer) when memory is short or n is not a
// count any grid can have.
template <typename T>
bool Allocate(std::unique_ptr<T[]>& array, int64_t n, Fill fill = Fill::kZero) {
  // The old array goes first, so old and new never take up memory together and a failure leaves
  // null.
  array.reset();
  // Cast to size_t, a negative count would become a huge one.
  if (n < 0) return false;
  try {
    // An array its caller fills whole is not zeroed first.
    array.reset(fill == Fill::kZero ? new T[static_cast<size_t>(n)]() : new T[static_cast<size_t>(n)]);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int Create_teleso(TELESO& part, int32_t e, const AllocTexts& texts) {
  part.res = e;
  // res^3 is a 32-bit count within the grid limit; beyond it the allocation is refused.
  int64_t bits = (e >= 0 && e <= kMaxRes) ? VoxelCount(e) : -1;
  // Edge 100 needs 1000000 / 8 + 1 = 125001 bytes. The extra byte also holds the bits left over
  // when res^3 is not a multiple of 8.
  part.byteno = bits >= 0 ? static_cast<int32_t>(bits / 8 + 1) : 0;
  std::printf(texts.create, part.byteno / 1e6);
  // A refused edge passes -1, because its byteno of 0 would be a valid count.
  if (!Allocate(part.field, bits >= 0 ? part.byteno : -1)) {
    std::fputs(texts.failure, stdout);
    return 1;
  }
  std::fputs("O.K.\n", stdout);
  return 0;
}

// Putm and Getm check against part.res, so e must equal it.
int Create_mat(TELESO& part, int32_t e, Fill fill) {
  int64_t n = (e >= 0 && e <= kMaxRes) ? VoxelCount(e) : -1;
  std::printf("Create_mat(): Allocating material space of %.2f Mbyte...",
              static_cast<double>(n < 0 ? 0 : n) / 1e6);
  if (!Allocate(part.mat, n, fill)) {
    std::fputs("\nCreate_mat(): Not enough memory.\n", stdout);
    return 1;
  }
  std::fputs("O.K.\n", stdout);
  return 0;
}

int Create_charge(TELESO& part, int32_t e, Fill fill) {
  int64_t n = (e >= 0 && e <= kMaxRes) ? VoxelCount(e) : -1;
  std::printf("Create_charge(): Allocating  space for charge of %.2f Mbyte...",
              4.0 * static_cast<double>(n < 0 ? 0 : n) / 1e6);
  if (!Allocate(part.charge, n, fill)) {
    std::fputs("\nCreate_charge(): Not enough memory.\n", stdout);
    return 1;
  }
  std::fputs("O.K.\n", stdout);
  return 0;
}

int CreateBitsAndLevels(TELESO& part, int32_t e) {
  if (Create_teleso(part, e)) return 1;
  if (Create_mat(part, e, Fill::kNone)) {
    // Allocate has already left the level array null, so only the bits need releasing.
    Free_teleso(part);
    return 1;
  }
  return 0;
}

void Free_teleso(TELESO& part, const AllocTexts& texts) {
  // With an edge of 0 every voxel lies outside, so Get returns 0 without touching the released
  // field.
  part.res = 0;
  std::fputs(texts.release, stdout);
  part.field.reset();
  std::fputs("O.K.\n", stdout);
}

void Free_mat(TELESO& part) {
  std::fputs("Free_mat(): Unallocating material space...", stdout);
  part.mat.reset();
  std::fputs("O.K.\n", stdout);
}

void Free_charge(TELESO& part) {
  std::fputs("Free_charge(): Unallocating charge space...", stdout);
  part.charge.reset();
  std::fputs("O.K.\n", stdout);
}

int Put(TELESO& part, int32_t x, int32_t y, int32_t z, int bit) {
  int64_t idx = Index(part, x, y, z);
  // byteno outlives Free_teleso, so the null check is what stops a write after release.
  if (idx < 0 || idx / 8 >= part.byteno || !part.field) return 1;
  unsigned char mask = static_cast<unsigned char>(1u << (idx & 7));
  if (bit > 0)
    part.field[idx / 8] |= mask;
  else
    part.field[idx / 8] &= static_cast<unsigned char>(~mask);
  return 0;
}

int Putm(TELESO& part, int32_t x, int32_t y, int32_t z, unsigned char value) {
  int64_t idx = Index(part, x, y, z);
  if (idx < 0 || idx >= VoxelCount(part.res) || !part.mat) return 1;
  part.mat[idx] = value;
  return 0;
}

int Putcharge(TELESO& part, int32_t x, int32_t y, int32_t z, float value) {
  int64_t idx = Index(part, x, y, z);
  if (idx < 0 || idx >= VoxelCount(part.res) || !part.charge) return 1;
  part.charge[idx] = value;
  return 0;
}

int IsSurface(const TELESO& part, int32_t x, int32_t y, int32_t z) {
  if (!Get(part, x, y, z)) return 0;
  int count = 0;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) count += Get(part, x + dx, y + dy, z + dz);
  // The sum includes the voxel itself, so 27 means that it and all its neighbours are occupied.
  return count <= 26 ? 1 : 0;
}
