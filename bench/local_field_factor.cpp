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
#include "shapes/uniform_sheet.h"

using Complex = std::complex<double>;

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
