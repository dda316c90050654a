// Writes the seed corpus of every fuzz target from the fixture helpers: make_seeds <folder>.
#include <filesystem>
#include <string>

#include "shapes/example_files.h"
#include "shapes/example_particle.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  namespace fs = std::filesystem;
  const fs::path root = argv[1];
  const fs::path example = root / "example";
  const Example ex = MakeExample(ExampleShape::kCoreMantle, 8, ChargePattern::kPatchy, 2);
  if (!WriteExampleFolder(example.string(), ex)) return 1;
  std::vector<unsigned char> levels(512, 1);
  for (size_t i = 0; i < levels.size(); i += 7) levels[i] = static_cast<unsigned char>(i % 4 + 1);
  WriteShape3m((example / "shape.3m").string(), levels);
  const struct {
    const char* target;
    std::vector<const char*> files;
  } seeds[] = {
      {"fuzz_shape3d", {"shape.3d"}},
      {"fuzz_shape3m", {"shape.3m", "shape.3c"}},
      {"fuzz_params", {"qsmooth.par", "qpaint.par", "qmatgen.par"}},
      {"fuzz_shape_dat", {"shape.dat"}},
      {"fuzz_ddscat_par", {"ddscat.par"}},
      {"fuzz_material_table", {"diel/silica"}},
  };
  for (const auto& s : seeds) {
    fs::create_directories(root / s.target);
    for (const char* file : s.files)
      fs::copy_file(example / file, root / s.target / fs::path(file).filename(),
                    fs::copy_options::overwrite_existing);
  }
  WriteText((root / "fuzz_material_table" / "epsilon").string(),
            "eps\n1 4 5 2 3 = columns\nh\n0.5 -10 1.2 0.2 3\n0.6 -12 1.5 0.2 3.4\n");
  fs::remove_all(example);
  return 0;
}
