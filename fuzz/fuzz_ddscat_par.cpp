// Fuzzes the rewrite of ddscat.par by qmatgen and by runtune.
#include "fuzz/fuzz_input.h"
#include "qmatgen/charged_par.h"
#include "runtune/runtune.h"

#include <string>

SILENCE_CONSOLE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (int kind = 0; kind < 2; ++kind) {
    std::FILE* in = InputFile(data, size);
    if (!in) return 0;
    std::FILE* out = ScratchFile();
    if (kind == 0) {
      RunState state;
      state.materials = 2;
      state.levels = 3;
      RewriteParFile(in, out, state);
    } else {
      const std::string text(reinterpret_cast<const char*>(data), size);
      std::fputs(RewriteRangeLines(text, 0.55f, 0.15f).c_str(), out);
    }
    std::fclose(out);
    std::fclose(in);
  }
  return 0;
}
