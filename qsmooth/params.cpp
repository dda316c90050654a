#include "qsmooth/params.h"

#include <string>

#include "fileio/fileio.h"
#include "numtext/numtext.h"

SmoothParams ParseParams(std::FILE* file) {
  std::string lines[4];
  bool more = true;
  // Lines are read whole, however long; only the number at the start of each counts.
  for (std::string& line : lines) {
    if (more) more = ReadLine(file, line);
  }
  SmoothParams params;
  float s = 0.0f;
  ScanFloat(lines[0], s);
  params.S = s + 1.0f;  // single precision, as the passes use it
  ScanFloat(lines[1], params.V);
  ScanDecimalInt(lines[2], params.M);
  ScanDecimalInt(lines[3], params.L);
  return params;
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
  params = ParseParams(file);
  std::fclose(file);
  std::printf("Surface smoothing parameter: %s\n", FormatGeneral(params.S).c_str());
  std::printf("Volume smoothing parameter: %s\n", FormatGeneral(params.V).c_str());
  std::printf("Smoothing mode: %d\n", params.M);
  std::printf("Number of output levels: %d\n", params.L);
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
