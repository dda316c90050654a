// Fuzzes the shape.3m and shape.3c text run-length decoders.
#include "fuzz/fuzz_input.h"
#include "particle/shapefile.h"

SILENCE_CONSOLE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TELESO part;
  Create_mat(part, 9);
  Create_charge(part, 9);
  part.res = 9;
  for (int kind = 0; kind < 2; ++kind) {
    std::FILE* f = InputFile(data, size);
    if (!f) return 0;
    int levels = 0;
    if (kind == 0)
      ReadMatBody(f, part, levels);
    else
      ReadChargeBody(f, part);
    std::fclose(f);
  }
  return 0;
}
