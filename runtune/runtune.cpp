#include "runtune/runtune.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "numtext/numtext.h"
#include "rangeline/rangeline.h"

void RewriteRangeLines(std::FILE* in, std::FILE* out, float wavelength, float radius) {
  std::string line;
  bool more = true;
  while (more) {
    more = ReadLine(in, line);
    std::fprintf(out, "%s\n", ApplyRangeRule(line, wavelength, radius).c_str());
  }
}

int TuneParFile(float radius, float wavelength) {
  // The old backup goes only once there is a readable ddscat.par to take its place.
  std::FILE* original = OpenForReading("ddscat.par");
  if (original) {
    std::fclose(original);
    std::error_code error;
    std::filesystem::remove("ddscat.par.bak", error);
    std::filesystem::copy_file("ddscat.par", "ddscat.par.bak", error);
  }
  std::fputs("Procesing 'ddscat.par' file...", stdout);
  if (!original) {
    std::puts("Can't read 'ddscat.par' file...");
    return 1;
  }
  std::FILE *in, *out;
  if (!OpenInAndOut("ddscat.par.bak", "Can't read 'ddscat.par.bak' file...", "ddscat.par",
                    "Can't write to 'ddscat.par' file...", in, out))
    return 1;
  RewriteRangeLines(in, out, wavelength, radius);
  std::fclose(in);
  if (!CloseWritten(out)) {
    std::puts("Can't write to 'ddscat.par' file...");
    return 1;
  }
  std::puts("O.K.");
  return 0;
}
