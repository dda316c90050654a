/*
 * Turns per-level sums of charge into means and carries them to text and back. Means builds the
 * levels, FormatLevelCharges writes a heading with the digest, the level count and one
 * tab-separated line per level, and ParseLevelCharges accepts that layout only with the levels in
 * order.
 */
#include "particle/levelcharges.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "numtext/numtext.h"

namespace {
const char kHead[] = "levels of shape.3m ";
const char kHeadRest[] =
    ": each the mean smoothed charge of its voxels (electrons per voxel at 1 V, 1 nm voxels)";

// Sixteen lowercase hexadecimal digits; the length test also refuses a heading that breaks off
// inside the digest.
bool IsDigest(const std::string& text) {
  if (text.size() != 16) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
}  // namespace

// L may be at most 255, the last index of the sums.
LevelCharges LevelSums::Means(int L, float C1) const {
  LevelCharges levels;
  for (int v = 1; v <= L; ++v) {
    const double sum_v = sum[v] + (v == 1 ? sum[0] : 0.0);
    const int64_t count_v = count[v] + (v == 1 ? count[0] : 0);
    // With L = 3 and C1 = 0.8, level 2 gets 1/2 * 0.8 = 0.4. The test on L avoids dividing by zero
    // for a single level.
    const double band = L > 1 ? static_cast<double>(v - 1) / (L - 1) * static_cast<double>(C1) : 0.0;
    levels.charge.push_back(static_cast<float>(count_v > 0 ? sum_v / static_cast<double>(count_v) : band));
    levels.voxels.push_back(count_v);
  }
  return levels;
}

std::string FormatLevelCharges(const LevelCharges& levels) {
  std::string text = kHead + levels.digest + kHeadRest + "\n" + std::to_string(levels.charge.size()) + "\n";
  char line[96];
  for (size_t v = 0; v < levels.charge.size(); ++v) {
    // Nine significant digits read back as the same float.
    std::snprintf(line, sizeof line, "%zu\t%.9g\t%lld\n", v + 1, static_cast<double>(levels.charge[v]),
                  static_cast<long long>(levels.voxels[v]));
    text += line;
  }
  return text;
}

bool ParseLevelCharges(const std::string& text, LevelCharges& levels, std::string& fault) {
  std::istringstream in(text);
  std::string line;
  // Clears earlier contents; after a failure levels may hold the part read so far.
  levels = LevelCharges();
  // Leaves out the terminating NUL that sizeof counts.
  const size_t head = sizeof kHead - 1;
  // The order matters: once the prefix matches, the line has at least head characters, so substr
  // cannot throw.
  if (!std::getline(in, line) || line.compare(0, head, kHead) != 0 || !IsDigest(line.substr(head, 16))) {
    fault = "line 1 must name the digest of its shape.3m";
    return false;
  }
  levels.digest = line.substr(head, 16);
  int L = 0;
  if (!std::getline(in, line) || !WholeDecimalInt(line, L) || L < 1 || L > 255) {
    fault = "line 2 must hold the number of levels (1..255)";
    return false;
  }
  for (int v = 1; v <= L; ++v) {
    const std::string where = "line " + std::to_string(v + 2);
    if (!std::getline(in, line)) {
      fault = where + " is missing: " + std::to_string(L) + " levels are announced";
      return false;
    }
    // Asks for four words so that a surplus one shows. The words are views into line and last
    // until the next getline.
    const std::vector<std::string_view> words = Words(line, 4);
    int number = 0;
    long count = 0;
    float charge = 0;
    // Not-a-number and infinite charges fail in WholeFloat, and a count must fill its word.
    if (words.size() != 3 || !WholeDecimalInt(words[0], number) || number != v ||
        !WholeFloat(words[1], charge) || ScanLong(words[2], count) != words[2].size() || count < 0) {
      fault = where + " must hold level " + std::to_string(v) +
              ", its charge and its voxels: " + line;
      return false;
    }
    levels.charge.push_back(charge);
    levels.voxels.push_back(count);
  }
  // Blank lines at the end are allowed.
  while (std::getline(in, line))
    if (!Words(line, 1).empty()) {
      fault = "it holds more than the " + std::to_string(L) + " levels it announces";
      return false;
    }
  return true;
}
