// voxcleave: cuts a voxel particle by a plane and writes what remains as a new shape file.
#include <cstdio>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "voxcleave/cleave.h"
#include "fileio/pending_output.h"

namespace {

void PrintUsage() {
  std::fputs("Program voxcleave.exe a cut of a particle by a plane (to see the interior).\n", stdout);
  std::fputs("Input: a shape form file (*.3d), output: new shape form file\n", stdout);
  std::fputs("The cutting plane is given by three axis-cut lenghts.\n", stdout);
  std::fputs("In the case that one or two cut-lenghts are 'infinite' some special double-cuts "
             "may be produced.\n", stdout);
  std::fputs("\nExecution: voxcleave <input *.3d> <output *.3d> <x-cut> <y-cut> <z-cut>\n\n", stdout);
  std::fputs("\nExample: voxcleave part.3d part2.3d 1 1 99999\n", stdout);
}

// Reads the whole input particle; 0, or 1 after printing why.
int ReadInput(const char* name, TELESO& part) {
  std::FILE* in = OpenForReading(name, "rb");
  if (!in) {
    std::printf("Can't read '%s' file\n", name);
    return 1;
  }
  if (ReadShapeHeader(in, part, name) || Create_teleso(part, part.res, kVoxcleaveTexts)) {
    std::fclose(in);
    return 1;
  }
  ReadShapeBodyStep(in, part, "Reading input particle...", false);
  return 0;
}

}  // namespace

static int Run(int argc, char** argv) {
  static const char kUsage[] =
      "Usage: voxcleave <input.3d> <output.3d> <x-cut> <y-cut> <z-cut>\n"
      "Removes every voxel beyond the plane through the three axis intercepts (voxels from the\n"
      "particle's centre; 99999: parallel to that axis) and writes what remains.\n";
  if (AnswerHelp(argc, argv, kUsage)) return 0;
  if (argc != 6) {
    PrintUsage();
    return 1;
  }
  const char* input = argv[1];
  const char* output = argv[2];
  // The cut lengths are checked before anything is read or written.
  float lengths[3];
  for (int i = 0; i < 3; ++i)
    if (!CutLength(argv[3 + i], lengths[i])) {
      std::printf("Can't use '%s' as the %c-cut: a number is expected (99999 for no cut)\n",
                  argv[3 + i], "xyz"[i]);
      return 1;
    }
  std::fputs("Initialisation...\n", stdout);

  // The output is written beside its target and renamed over it only when complete, so the
  // input may be the output and a failure leaves every file as it was.
  PendingOutput pending(output);
  if (!pending.ok()) {
    std::printf("Can't write to '%s' file\n", output);
    PrintWriteReason(output);
    return 1;
  }
  TELESO part;
  if (ReadInput(input, part)) return 1;

  // The particle before the cut, and its centre: the midpoint of the bounding box.
  std::fputs("Analysing the particle...", stdout);
  Analyse(part);
  std::fputs("O.K.\n", stdout);
  const int cx = (part.xmin + part.xmax) / 2, cy = (part.ymin + part.ymax) / 2,
            cz = (part.zmin + part.zmax) / 2;
  std::printf("Particle contains %li voxels.\n", static_cast<long>(part.realno));
  std::printf("Its center is: [%i,%i,%i]\n", cx, cy, cz);

  // The cut, then the characteristics of what remains.
  const float a = lengths[0], b = lengths[1], c = lengths[2];
  std::fputs("Cutting the particle...", stdout);
  Cut(part, cx, cy, cz, a, b, c);
  std::fputs("OK\n", stdout);
  std::fputs("Updating the characteristics of the cut particle...", stdout);
  Analyse(part);
  std::fputs("O.K.\n", stdout);

  // The new shape file.
  std::fputs("Writing the output file...", stdout);
  if (Write_teleso(output, part, pending.temp_path().c_str())) {
    Free_teleso(part, kVoxcleaveTexts);
    return 1;
  }
  if (!pending.Commit()) {
    std::printf("Can't write to %s file\n", output);
    PrintWriteReason(output);
    Free_teleso(part, kVoxcleaveTexts);
    return 1;
  }
  std::fputs("O.K.\n", stdout);
  Free_teleso(part, kVoxcleaveTexts);
  return 0;
}

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
