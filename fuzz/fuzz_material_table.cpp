// Fuzzes the refractive-index table reader, the new table's rows and the bracketing report.
#include "fuzz/fuzz_input.h"
#include "qmatgen/materials.h"

SILENCE_CONSOLE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* in = InputFile(data, size);
  if (!in) return 0;
  std::FILE* out = ScratchFile();
  const CarrierParams params{1, 300, 1, 0.05f, 0.02f, 0.02f};
  if (WriteMaterialTable(in, out, 2, 3, params).empty()) {
    std::rewind(out);
    PrintBracketingRows(out, 0.55f);
  }
  std::fclose(out);
  std::fclose(in);
  return 0;
}
