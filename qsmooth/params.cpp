#include "qsmooth/params.h"

#include <string>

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
  // The centre weight 1/S of the centre-weighted modes has no value for S = 0.
  if (params.S == 0.0f && params.M != 1) {
    std::printf(
        "Can't use '%s' file: the surface smoothing parameter (line 1) must not be -1 "
        "with a centre-weighted smoothing mode\n",
        name);
    return 1;
  }
  return 0;
}
