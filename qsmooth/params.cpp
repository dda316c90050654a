#include "qsmooth/params.h"

#include <cmath>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/levelcharges.h"

namespace {

// The number at the start of a line, ending at white space or the line's end.
template <typename T>
bool LeadingNumber(const std::string& line, size_t (*scan)(std::string_view, T&), T& value) {
  const std::vector<std::string_view> first = Words(line, 1);
  T read{};
  // A word longer than any number is refused whole, as everywhere in the suite.
  if (first.empty() || first[0].size() > TextScanner::kLongestWord || scan(first[0], read) != first[0].size())
    return false;
  value = read;
  return true;
}

// A smoothing radius beyond this reaches past any grid's far corner from any voxel.
constexpr float kLargestSmoothing = 4096.0f;

bool UsableSmoothing(float value) {
  return std::isfinite(value) && value >= -kLargestSmoothing && value <= kLargestSmoothing;
}

}  // namespace

bool ParseParams(std::FILE* file, SmoothParams& params, std::string& fault) {
  std::string lines[5];
  bool present[5] = {false, false, false, false, false};
  bool more = true;
  // Lines are read whole, however long; only the number at the start of each counts.
  for (int i = 0; i < 5; ++i) {
    if (!more) break;
    more = ReadLine(file, lines[i]);
    present[i] = more || !lines[i].empty();
  }
  params = SmoothParams();
  float s = 0.0f;
  const char* what[4] = {"the surface smoothing parameter s (a number from -4096 to 4096)",
                         "the volume smoothing parameter v (a number from -4096 to 4096)",
                         "the smoothing mode (a whole number)",
                         "the number of output levels (a whole number)"};
  bool read[4] = {
      !present[0] || (LeadingNumber(lines[0], ScanFloat, s) && UsableSmoothing(s)),
      !present[1] || (LeadingNumber(lines[1], ScanFloat, params.V) && UsableSmoothing(params.V)),
      !present[2] || LeadingNumber(lines[2], ScanDecimalInt, params.M),
      !present[3] || LeadingNumber(lines[3], ScanDecimalInt, params.L)};
  for (int i = 0; i < 4; ++i)
    if (!read[i]) {
      fault = "line " + std::to_string(i + 1) + " must begin with " + what[i];
      return false;
    }
  params.S = s + 1.0f;  // single precision, as the passes use it
  // The fifth line is newer than the files: one that begins with a word is an old comment, but
  // one that begins like a number is the choice, read whole.
  const std::vector<std::string_view> fifth = Words(lines[4], 1);
  if (present[4] && !fifth.empty() && LooksNumeric(fifth[0])) {
    int keep = -1;
    if (!WholeDecimalInt(fifth[0], keep) || (keep != 0 && keep != 1)) {
      fault = "line 5 must begin with 1 (levels that keep the charge), 0 (the bands' values) or a word";
      return false;
    }
    params.keep = keep == 1;
  }
  return true;
}

bool CentreWeightUsable(const SmoothParams& params) {
  const bool weighted = params.M != 1;
  const bool surface_shares = !(params.S < 0.001f), volume_shares = params.V != 0.0f;
  const float w = 1.0f / params.S;
  return !weighted || !(surface_shares || volume_shares) || (w >= 0.0f && w <= 1.0f);
}

int ReadParams(const char* name, SmoothParams& params) {
  std::printf("Reading '%s' file...\n", name);
  std::FILE* file = OpenForReading(name);
  if (!file) {
    std::printf("Can't open '%s' file...\n", name);
    return 1;
  }
  std::string fault;
  const bool parsed = ParseParams(file, params, fault);
  std::fclose(file);
  if (!parsed) {
    std::printf("Can't read '%s' file: %s\n", name, fault.c_str());
    return 1;
  }
  std::printf("Surface smoothing parameter: %s\n", FormatGeneral(params.S).c_str());
  std::printf("Volume smoothing parameter: %s\n", FormatGeneral(params.V).c_str());
  std::printf("Smoothing mode: %d\n", params.M);
  std::printf("Number of output levels: %d\n", params.L);
  if (params.keep) std::printf("Levels: the mean charge of their voxels ('%s')\n", kLevelChargesFile);
  // Each level is stored in one byte.
  if (params.L < 1 || params.L > 255) {
    std::printf("Can't use '%s' file: the number of output levels (line 4) must lie in 1..255\n",
                name);
    return 1;
  }
  // The centre-weighted modes keep w = 1/S at the centre and hand 1 - w to the neighbours: a
  // weight outside 0..1 would hand out negative shares. Only a pass that shares uses it.
  if (!CentreWeightUsable(params)) {
    std::printf(
        "Can't use '%s' file: the surface smoothing parameter (line 1) must be 0 or more "
        "with a centre-weighted smoothing mode\n",
        name);
    return 1;
  }
  return 0;
}
