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
#include "shapes/grain.h"

namespace {

int Usage() {
  std::puts("Usage: makeexample <folder> <shape> <edge> <charge> [seed]");
  std::puts("   or: makeexample <folder> grain|mgograin <description> <edge> uniform|conductor");
  std::puts("  shape:  sphere | ellipsoid | coremantle | mgo (a magnesium oxide sphere, infrared) |");
  std::puts("          mgospheroid (a prolate spheroid of it, 2:1, its long axis along x)");
  std::puts("  edge:   grid edge in voxels, 4..1290");
  std::puts("  charge: uniform | poles | patchy | conductor (patchy uses the seed, default 1;");
  std::puts("          conductor solves for the particle's own charge as a conductor at 1 V)");
  std::puts("  grain:  a user's grain, made with <edge> dipoles along its longest extent, from a description:");
  std::puts("          a file of monomers (lines \"x y z radius [material]\"), or a closed triangle mesh");
  std::puts("          (.obj: a base material per group or usemtl; .stl, ASCII or binary); grain takes the");
  std::puts("          silica and sapphire tables (materials 1, 2), mgograin magnesium oxide (material 1)");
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

  Example example;
  std::string grain_lines;
  const std::string fault = MakeRecipeExample(recipe, example, grain_lines);
  if (!fault.empty()) {
    std::printf("makeexample: %s; nothing was made\n", fault.c_str());
    return 1;
  }
  // A grain's description goes with the particle, so that the folder makes it again at any edge.
  std::vector<std::string> words(argv + 1, argv + argc);
  if (recipe.grain()) words[2] = GrainFileName(recipe.description);
  if (!WriteExampleFolder(argv[1], example) ||
      (recipe.grain() && !WriteText(std::string(argv[1]) + "/" + words[2], ReadText(recipe.description)))) {
    std::printf("Can't write the example into '%s'\n", argv[1]);
    return 1;
  }
  // Where the particle came from, for the record of a sweep.
  std::string command = "makeexample";
  for (const std::string& word : words) command += " " + ShellWord(word);
  const std::string origin = ExampleOrigin(command, recipe) + grain_lines;
  if (!WriteText(std::string(argv[1]) + "/origin.txt", origin)) {
    std::printf("Can't write the example into '%s'\n", argv[1]);
    return 1;
  }
  if (!grain_lines.empty()) std::fputs(grain_lines.c_str(), stdout);
  std::printf("Example written to '%s': edge %d, %d dipoles, %d base material(s)\n", argv[1], recipe.edge,
              example.part.realno, example.materials);
  return 0;
}
