// The shared pieces of qmatgen's end-to-end tests: a folder with an example particle and its
// inputs, and the rows of the glass tables the tests recompute.
#pragma once

#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <sstream>
#include "tests/harness.h"
#include "numtext/numtext.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace {

const char kPar[] =
    "' ========= Parameter file for v7.3 ==================='\n"
    "'FROM_FILE' = CSHAPE*9 shape directive\n"
    "2         = NCOMP = number of dielectric materials\n"
    "'diel/glass' = core\n"
    "'diel/metal' = mantle\n"
    "'**** Vacuum wavelengths (micron) ****'\n"
    "0.5000 0.6000 3 'INV' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n"
    "0.25 0.25 1 'LIN' = aeff (first,last,how many,how=LIN,INV,LOG)\n";

const char kGlass[] =
    "glass\n1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\nwave n k\n"
    "0.4 1.52 0\n0.5 1.5 0\n0.6 1.49 0.001\n";
const char kMetal[] =
    "metal (epsilon columns)\n1 4 5 2 3 = columns\nwave e1 e2 n k\n"
    "0.7 -20 1.5 0.2 4.5\n0.55 -10 1.2 0.2 3.2\n0.45 -5 1.0 0.2 2.2\n";

// The rows of kGlass: wavelength (um), Re(n), Im(n).
struct GlassRow {
  double wavelength, n, k;
};
const GlassRow kGlassRows[] = {{0.4, 1.52, 0}, {0.5, 1.5, 0}, {0.6, 1.49, 0.001}};

// The index a table must hold at a wavelength (um): the base index with the permittivity that
// carriers of plasma frequency^2 wp2 and damping rate gama add, in either form, in double
// (positive imaginary parts absorb).
inline std::complex<double> ExpectedIndex(double wavelength, std::complex<double> base, double wp2, double gama,
                                   bool drude) {
  const double omega = 2 * 3.141592653589793 * 299792458 / (wavelength * 1e-6);
  const std::complex<double> added =
      drude ? std::complex<double>(-wp2 / (omega * omega + gama * gama),
                                   wp2 * gama / (omega * (omega * omega + gama * gama)))
            : std::complex<double>(-wp2 * gama / (omega * (omega * omega + gama * gama)),
                                   wp2 / (omega * omega + gama * gama));
  return std::sqrt(base * base + added);
}

class Qmatgen : public InFolder {
 public:
  // A 4-voxel particle in a grid of 4: material 1 at x = 1, material 2 at x = 2; levels 1..3.
  void SetUpFolder(int levels_top = 3) {
    TELESO part = MakeParticle(4, [](int x, int y, int z) {
      return x >= 1 && x <= 2 && y >= 1 && y <= 2 && z == 1;
    });
    ASSERT_TRUE(WriteShape3d(Path("shape.3d"), part));
    std::vector<unsigned char> levels(64, 1);
    levels[1 + 4 * 1 + 16 * 1] = 2;
    levels[2 + 4 * 2 + 16 * 1] = static_cast<unsigned char>(levels_top);
    ASSERT_TRUE(WriteShape3m(Path("shape.3m"), levels));
    ASSERT_TRUE(WriteShapeDat(Path("shape.dat"), part, [](int x, int, int) { return x; }));
    Write("materials.dat", "2\n");
    Write("ddscat.par", kPar);
    Write("qmatgen.par", "1 300\n1\n");
    Write("charge.dat", "0.01\t... maximum value of the charge density in electrons per voxel\n");
    std::filesystem::create_directory(Path("diel"));
    Write("diel/glass", kGlass);
    Write("diel/metal", kMetal);
  }
};

}  // namespace
