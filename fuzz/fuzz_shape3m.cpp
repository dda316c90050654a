// Fuzzes the shape.3m and shape.3c text run-length decoders; the two shape.3m readers must agree.
#include "fuzz/fuzz_input.h"
#include "particle/shapefile.h"

SILENCE_CONSOLE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TELESO part;
  Create_teleso(part, 9);
  Create_mat(part, 9);
  Create_charge(part, 9);
  part.res = 9;
  // A particle of every third voxel, for the reader that stores the levels of occupied ones.
  for (int idx = 0; idx < 9 * 9 * 9; idx += 3) part.field[idx >> 3] |= 1 << (idx & 7);
  int levels = 0, particle_levels = 0;
  bool read = false;
  for (int kind = 0; kind < 3; ++kind) {
    std::FILE* f = InputFile(data, size);
    if (!f) return 0;
    if (kind == 0)
      read = ReadMatBody(f, part, levels);
    else if (kind == 1)
      ReadChargeBody(f, part);
    else if (ReadParticleLevels(f, part, particle_levels) != read ||
             (read && particle_levels != levels))
      __builtin_trap();  // the two level readers must agree
    std::fclose(f);
  }
  return 0;
}
