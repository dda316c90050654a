// A recipe of makeexample made: its shapes, or a grain from its description with what origin.txt
// keeps of it.
#include <cctype>
#include <filesystem>
#include <string>

#include "fileio/fileio.h"
#include "shapes/grain.h"

std::string GrainFileName(const std::string& description) {
  std::string ext = std::filesystem::path(description).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "grain" + std::string(ext == ".obj" || ext == ".stl" ? ext : ".txt");
}

std::string MakeRecipeExample(const ExampleRecipe& r, Example& example, std::string& origin_lines) {
  origin_lines.clear();
  if (!r.grain()) {
    example = MakeExample(r.shape, r.edge, r.pattern, r.seed);
    return "";
  }
  Grain grain;
  std::string fault = ReadGrain(r.description, grain);
  if (!fault.empty()) return fault;
  GrainStaircase staircase;
  fault = MakeGrainExample(grain, r.edge, r.pattern, r.shape == ExampleShape::kMgoGrain, example, staircase);
  if (!fault.empty()) return "'" + r.description + "': " + fault;
  origin_lines = "description: " + r.description + " (" + grain.kind + ", " +
                 std::to_string(grain.kind == "mesh" ? grain.triangles.size() : grain.monomers.size()) +
                 (grain.kind == "mesh" ? " faces" : " monomers") + ", " + std::to_string(grain.materials) +
                 " base material" + (grain.materials > 1 ? "s" : "") + ")\ndescription_digest: " +
                 FileDigest(r.description) + "\n" + StaircaseText(staircase);
  return "";
}
