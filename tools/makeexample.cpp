// makeexample: writes an example particle and every input the pipeline needs into a folder.
// A maker of examples and test inputs, not one of the suite's programs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "process/child.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace {

int Usage() {
  std::puts("Usage: makeexample <folder> <shape> <edge> <charge> [seed]");
  std::puts("  shape:  sphere | ellipsoid | coremantle | mgo (a magnesium oxide sphere, infrared) |");
  std::puts("          mgospheroid (a prolate spheroid of it, 2:1, its long axis along x)");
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
  ExampleRecipe recipe;
  if (!ParseExampleWords(std::vector<std::string>(argv + 1, argv + argc), recipe)) return Usage();

  const Example example = MakeExample(recipe.shape, recipe.edge, recipe.pattern, recipe.seed);
  if (!WriteExampleFolder(argv[1], example)) {
    std::printf("Can't write the example into '%s'\n", argv[1]);
    return 1;
  }
  // Where the particle came from, for the record of a sweep.
  std::string command = "makeexample";
  for (int i = 1; i < argc; ++i) command += " " + ShellWord(argv[i]);
  const std::string origin = ExampleOrigin(command, recipe);
  if (!WriteText(std::string(argv[1]) + "/origin.txt", origin)) {
    std::printf("Can't write the example into '%s'\n", argv[1]);
    return 1;
  }
  std::printf("Example written to '%s': edge %d, %d dipoles, %d base material(s)\n", argv[1], recipe.edge,
              example.part.realno, example.materials);
  return 0;
}
