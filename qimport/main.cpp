// qimport: brings a DDSCAT target (FROM_FILE layout) into the suite: shape.3d, shape.dat,
// materials.dat, a physically scaled surface charge in shape.3c, and parameter files.
#include <cstdio>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "qimport/stages.h"

namespace {

const char kUsage[] =
    "Usage: qimport TARGET OUTDIR [--charge conductor|sphere|file:CSV] [--margin N] [--par DDSCAT_PAR]\n"
    "Brings a DDSCAT target in the FROM_FILE layout (DDSCAT's calltarget writes target.out so)\n"
    "into the suite: OUTDIR gets shape.3d, shape.dat, materials.dat, shape.3c and parameter\n"
    "files for qsmooth, qmatgen and qpaint.\n"
    "  --charge conductor  the particle's own charge as a conductor at 1 V, solved for as qcharge\n"
    "                      does (the default)\n"
    "  --charge sphere     the charge of a conducting sphere of the same volume at 1 V, in equal\n"
    "                      parts on the surface voxels\n"
    "  --charge file:CSV   the charge per dipole: lines x,y,z,electrons in TARGET's coordinates\n"
    "  --margin N          empty voxels around the target in the grid (default 0)\n"
    "  --par FILE          copy a DDSCAT parameter file in, set to FROM_FILE, with its tables\n";

bool ParseArgs(int argc, char** argv, ImportOptions& o) {
  // --help is answered before this (status 0); here it is only a mistake among other arguments.
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return false;
    }
    if (arg == "--charge" || arg == "--margin" || arg == "--par") {
      if (i + 1 >= argc) {
        std::printf("qimport: %s needs a value\n", arg.c_str());
        return false;
      }
      const std::string value = argv[++i];
      if (arg == "--charge") {
        if (value != "conductor" && value != "sphere" && (value.rfind("file:", 0) != 0 || value.size() == 5)) {
          std::printf("qimport: --charge got '%s': conductor, sphere or file:CSV is expected\n", value.c_str());
          return false;
        }
        o.charge = value;
      } else if (arg == "--margin") {
        if (!WholeDecimalInt(value, o.margin) || o.margin < 0 || o.margin > kMaxRes) {
          std::printf("qimport: --margin got '%s': a whole number 0..%d is expected\n", value.c_str(), kMaxRes);
          return false;
        }
      } else {
        o.par = value;
      }
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      std::printf("qimport: unknown option '%s'\n", arg.c_str());
      return false;
    }
    positional.push_back(arg);
  }
  if (positional.size() != 2) {
    std::fputs(kUsage, stdout);
    return false;
  }
  o.target = positional[0];
  o.out = positional[1];
  return true;
}

int Run(int argc, char** argv) {
  if (AnswerHelp(argc, argv, kUsage)) return 0;
  // The command line, checked before anything is read or written.
  ImportOptions o;
  if (!ParseArgs(argc, argv, o)) return 1;
  // The target, its grid, its charge, the parameter file, every file written.
  return ImportTarget(o);
}

}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
