// Fuzzes qmatgen's reading of shape.dat: the header up to "JA" and the dipole table.
#include "fuzz/fuzz_input.h"
#include "qmatgen/charged_shape.h"

SILENCE_CONSOLE

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* in = InputFile(data, size);
  if (!in) return 0;
  TELESO part;
  Create_teleso(part, 8);
  Create_mat(part, 8);
  part.xs = part.ys = part.zs = 4;
  for (int i = 0; i < 512; ++i) part.mat[i] = static_cast<unsigned char>(i % 5);
  std::FILE* out = ScratchFile();
  if (CopyHeader(in, out)) CopyDipoleTable(in, out, part, 4, 3);
  std::fclose(out);
  std::fclose(in);
  return 0;
}
