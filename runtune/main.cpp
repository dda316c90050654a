// runtune: sets the single wavelength and effective radius of ddscat.par.
#include <cstdio>

#include "numtext/numtext.h"
#include "runtune/runtune.h"

namespace {
int Run(int argc, char** argv) {
  if (argc != 3) {
    std::puts("Program 'runtune' changes parameters 'wavelengths' and 'eff.radii'");
    std::puts("in 'ddscat.par' configuration file without touching other parameters.");
    std::puts("Run:  runtune <radius> <wavelength>");
    std::puts("Example: runtune 0.15 50");
    std::puts("Both values are in micrometers");
    return 1;
  }
  // Radius first, then wavelength; text that is not a number reads as 0.
  return TuneParFile(LeadingFloat(argv[1]), LeadingFloat(argv[2]));
}
}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
