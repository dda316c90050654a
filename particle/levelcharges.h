// charge_levels.dat: what each level of a shape.3m stands for when the levels keep the charge
// (the mean smoothed charge of the voxels that hold it), tied to that shape.3m by its digest.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kLevelChargesFile = "charge_levels.dat";

struct LevelCharges {
  std::string digest;           // FileDigest of the shape.3m the levels belong to
  std::vector<float> charge;    // level v at v - 1: electrons per voxel at 1 V with 1 nm voxels
  std::vector<int64_t> voxels;  // the particle's voxels at each level
};

// Sums of the smoothed charge per level over a particle's voxels, made into means.
struct LevelSums {
  double sum[256] = {};
  int64_t count[256] = {};
  // The mean of each level 1..L (level 0, a negative charge, pooled with level 1, as qmatgen
  // treats it); a level no voxel holds keeps its band's value (v - 1)/(L - 1) C1.
  LevelCharges Means(int L, float C1) const;
};

// The file's text; qsmooth writes it beside shape.3m.
std::string FormatLevelCharges(const LevelCharges& levels);

// Reads the text back; false with fault saying what is wrong.
bool ParseLevelCharges(const std::string& text, LevelCharges& levels, std::string& fault);
