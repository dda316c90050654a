// runtune: sets the single wavelength and effective radius of ddscat.par.
#include <cstdio>

#include "fileio/fileio.h"
#include "runtune/runtune.h"

namespace {
const char kUsage[] =
    "Usage: runtune <radius> <wavelength>\n"
    "Sets the single effective radius and wavelength (both in micrometres) of ddscat.par in the\n"
    "current folder, keeping the previous file as ddscat.par.bak.\n";

int Run(int argc, char** argv) {
  if (AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 3) {
    std::puts("Program 'runtune' changes parameters 'wavelengths' and 'eff.radii'");
    std::puts("in 'ddscat.par' configuration file without touching other parameters.");
    std::puts("Run:  runtune <radius> <wavelength>");
    std::puts("Example: runtune 0.15 50");
    std::puts("Both values are in micrometers");
    return 1;
  }
  // Radius first, then wavelength; both checked before any file is touched.
  float radius = 0, wavelength = 0;
  if (!ReadPositiveArgument(argv[1], "radius", radius) ||
      !ReadPositiveArgument(argv[2], "wavelength", wavelength))
    return 1;
  return TuneParFile(radius, wavelength);
}
}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
