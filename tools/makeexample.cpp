// makeexample: writes an example particle and every input the pipeline needs into a folder.
// A maker of examples and test inputs, not one of the suite's programs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "tools/example_files.h"
#include "tools/example_particle.h"

namespace {

int Usage() {
  std::puts("Usage: makeexample <folder> <shape> <edge> <charge> [seed]");
  std::puts("  shape:  sphere | ellipsoid | coremantle | mgo (a magnesium oxide sphere, infrared)");
  std::puts("  edge:   grid edge in voxels, 4..1290");
  std::puts("  charge: uniform | poles | patchy | conductor (patchy uses the seed, default 1;");
  std::puts("          conductor solves for the particle's own charge as a conductor at 1 V)");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerVersion(argc, argv)) return 0;
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    Usage();
    return 0;
  }
  if (argc < 5 || argc > 6) return Usage();
  ExampleShape shape;
  if (!std::strcmp(argv[2], "sphere")) shape = ExampleShape::kSphere;
  else if (!std::strcmp(argv[2], "ellipsoid")) shape = ExampleShape::kEllipsoid;
  else if (!std::strcmp(argv[2], "coremantle")) shape = ExampleShape::kCoreMantle;
  else if (!std::strcmp(argv[2], "mgo")) shape = ExampleShape::kMgo;
  else return Usage();
  ChargePattern pattern;
  if (!std::strcmp(argv[4], "uniform")) pattern = ChargePattern::kUniform;
  else if (!std::strcmp(argv[4], "poles")) pattern = ChargePattern::kPoles;
  else if (!std::strcmp(argv[4], "patchy")) pattern = ChargePattern::kPatchy;
  else if (!std::strcmp(argv[4], "conductor")) pattern = ChargePattern::kConductor;
  else return Usage();
  int edge = 0, seed = 1;
  if (ScanDecimalInt(argv[3], edge) == 0 || edge < 4 || edge > kMaxRes) return Usage();
  if (argc == 6 && ScanDecimalInt(argv[5], seed) == 0) return Usage();

  const Example example = MakeExample(shape, edge, pattern, static_cast<uint32_t>(seed));
  if (!WriteExampleFolder(argv[1], example)) {
    std::printf("Can't write the example into '%s'\n", argv[1]);
    return 1;
  }
  // Where the particle came from, for the record of a sweep.
  std::string command = "makeexample";
  for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
  const std::string origin = "origin: makeexample (ddcharge " + std::string(SuiteVersion()) + ")\ncommand: " +
                             command + "\ncharge_model: " +
                             (pattern == ChargePattern::kConductor
                                  ? std::string("conductor")
                                  : "that of a conducting sphere of the same volume, shared out by the " +
                                        std::string(argv[4]) + " pattern") +
                             "\n";
  if (!WriteText(std::string(argv[1]) + "/origin.txt", origin)) {
    std::printf("Can't write the example into '%s'\n", argv[1]);
    return 1;
  }
  std::printf("Example written to '%s': edge %d, %d dipoles, %d base material(s)\n", argv[1], edge,
              example.part.realno, example.materials);
  return 0;
}
