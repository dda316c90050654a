// Fuzzes the parameter files of qsmooth, qpaint and qmatgen.
#include "fuzz/fuzz_input.h"
#include "qmatgen/materials.h"
#include "qpaint/params.h"
#include "qsmooth/params.h"

#include <string>

SILENCE_CONSOLE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int kind = 0; kind < 3; ++kind) {
    std::FILE* f = InputFile(data, size);
    if (!f) return 0;
    if (kind == 0) {
      SmoothParams params;
      std::string fault;
      ParseParams(f, params, fault);
    } else if (kind == 1) {
      PaintParams params;
      ReadPaintParams(f, params);
    } else {
      float a, b, c;
      float* values[3] = {&a, &b, &c};
      ReadLeadingNumbers(f, values, 3);
    }
    std::fclose(f);
  }
  return 0;
}
