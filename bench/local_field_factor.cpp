// Where the sheet's quasi-static local-field factor G is a property of the staircase: G of a
// uniform sheet on voxel spheres of several radii, swept over real permittivities from the
// Reststrahlen band (eps < 0, where the staircase's own surface modes lie) through 0 to the
// visible's 2-10 and beyond, where the lattice nears its own resonance, and two lossy ones. Prints one row per permittivity, G per radius
// (re and im), and the solves' iterations. Run by hand: build/bench/local_field_factor [radii...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "localfield/factor.h"
#include "qmatgen/charged_shape.h"
#include "shapes/example_files.h"

namespace {

using Complex = std::complex<double>;

// A voxel sphere centred between voxels, every surface voxel at level 2: a uniform sheet.
SheetGeometry SphereSheet(double radius) {
  const int res = static_cast<int>(2 * radius) + 6;
  const double c = res / 2.0 - 0.5;
  TELESO part = MakeParticle(res, [&](int x, int y, int z) {
    return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= radius * radius;
  });
  Create_mat(part, res);
  std::string rows;
  long index = 0;
  for (int z = 0; z < res; ++z)
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x) {
        if (!Get(part, x, y, z)) continue;
        part.mat[Index(part, x, y, z)] = IsSurface(part, x, y, z) ? 2 : 1;
        rows += std::to_string(++index) + " " + std::to_string(x - part.xs) + " " + std::to_string(y - part.ys) +
                " " + std::to_string(z - part.zs) + " 1 1 1\n";
      }
  std::FILE* in = std::tmpfile();
  std::fputs(rows.c_str(), in);
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  SheetGeometry geometry;
  CopyDipoleTable(in, out, part, 2, 1, index, nullptr, CarrierPlace::kSheet, kNormalRadius, &geometry);
  std::fclose(in);
  std::fclose(out);
  return geometry;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> radii;
  for (int i = 1; i < argc; ++i) radii.push_back(std::atof(argv[i]));
  if (radii.empty()) radii = {8, 12, 16};
  // eps = 1 is left out: no contrast, G is 1 by definition (the ratio 0/0 here).
  const std::vector<Complex> permittivities = {{-4, 0}, {-0.5, 0}, {0, 0},  {0.2, 0}, {0.5, 0},  {1.5, 0},
                                               {2.1, 0}, {4, 0},   {10, 0}, {12, 0},  {14, 0},   {16, 0},
                                               {20, 0},  {2.1, 1}, {10, 3}};
  std::vector<SheetGeometry> sheets;
  std::vector<InteriorReach> reaches;
  std::printf("eps");
  for (double r : radii) {
    sheets.push_back(SphereSheet(r));
    reaches.push_back(FindInterior(sheets.back()));
    std::printf("\tG(r=%g)\titerations", r);
  }
  std::printf("\n");
  for (const Complex& eps : permittivities) {
    std::printf("%g%+gi", eps.real(), eps.imag());
    for (size_t k = 0; k < sheets.size(); ++k) {
      StaticDipoles solver(sheets[k].voxels);
      StaticSolve solve;
      const std::vector<Complex> h = FieldRatios(sheets[k], reaches[k], {eps}, solver, solve);
      std::vector<int> uncorrected;
      const auto g = LevelFactors(sheets[k], reaches[k], h, 1, 2, {0, 0, 1}, uncorrected);
      std::printf("\t%.4f%+.4fi\t%d%s", g[0][2].real(), g[0][2].imag(), solve.iterations,
                  solve.residual > kFieldTolerance ? "!" : "");
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}
