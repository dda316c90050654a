// Fuzzes the shape.3d header and the byte run-length decoder.
#include "fuzz/fuzz_input.h"
#include "particle/shapefile.h"

SILENCE_CONSOLE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = InputFile(data, size);
  if (!f) return 0;
  TELESO part;
  // Grids above edge 40 only cost time: the decoder does the same per voxel.
  if (ReadShapeHeader(f, part, "shape.3d") == 0 && part.res <= 40 &&
      Create_teleso(part, part.res) == 0)
    ReadShapeBody(f, part);
  std::fclose(f);
  return 0;
}
