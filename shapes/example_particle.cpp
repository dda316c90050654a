/*
 * Builds synthetic particles with a surface charge and a material number per voxel, and turns them
 * into a folder of pipeline input files. Command words are parsed into a recipe, whose shape,
 * edge, pattern and seed are the kind of values MakeExample takes. The resulting Example then goes
 * to WriteExampleFolder, which adds refractive-index tables computed from the optical constants
 * here and a ddscat.par that names them. The charge and material arrays are dense and share one
 * voxel index, x + res * (y + res * z), so code that fills them and code that reads them must
 * agree on it.
 */
#include "shapes/example_particle.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <random>

#include "qcharge/conductor.h"
#include "qimport/grid.h"
#include "qimport/starters.h"
#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "shapes/example_files.h"

namespace {

// A uniform number in [0, 1) from the generator's raw output, the same on every platform.
double Uniform(std::mt19937& random) { return random() / 4294967296.0; }

}  // namespace

// Fills the geometry first, then material and relative charge weights in one pass over the voxels,
// and last turns the weights into charges. The seed affects the patchy pattern alone; the patch
// directions are drawn for the other patterns too but not read there.
Example MakeExample(ExampleShape shape, int res, ChargePattern pattern, uint32_t seed) {
  Example ex;
  // c is the midpoint of the voxel indices 0 to res - 1, so the shape is symmetric on even and odd
  // grids. For res 100, c is 49.5 and r is 45. From res 10 up the outermost voxel layer stays
  // empty; below that the sphere can reach the grid's faces, as at res 4, where r = 1.8 exceeds c
  // = 1.5.
  const double c = (res - 1) / 2.0, r = 0.45 * res;
  // Semi-axes: a sphere, an ellipsoid flattened to 60% along z, or a prolate spheroid half as
  // wide as it is long along x.
  const bool prolate = shape == ExampleShape::kMgoSpheroid;
  const double az = shape == ExampleShape::kEllipsoid ? 0.6 * r : prolate ? 0.5 * r : r, ay = prolate ? 0.5 * r : r;
  // Decides the optics later: WriteExampleFolder picks the MgO table and a wavelength of 16.5 um
  // when this is set, the silica table and 0.5 um otherwise.
  ex.infrared = shape == ExampleShape::kMgo || prolate;
  auto inside = [&](int x, int y, int z) {
    const double dx = (x - c) / r, dy = (y - c) / ay, dz = (z - c) / az;
    return dx * dx + dy * dy + dz * dz <= 1.0;
  };
  ex.part = MakeParticle(res, inside);
  const size_t n = static_cast<size_t>(VoxelCount(res));
  // Zero is the final value for empty and interior voxels, since the loop below assigns charge to
  // surface voxels only. Material 0 likewise marks an empty voxel.
  ex.charge.assign(n, 0.0f);
  ex.material.assign(n, 0);
  ex.materials = shape == ExampleShape::kCoreMantle ? 2 : 1;

  // Patch centres for the patchy pattern: random directions.
  std::mt19937 random(seed);
  // Flat list of unit vectors, three numbers (x, y, z) per patch, which is why the loop that reads
  // it steps by 3.
  std::vector<double> patches;
  for (int i = 0; i < 6; ++i) {
    // Taking the z component uniformly in [-1, 1) and the azimuth uniformly gives directions
    // spread evenly over the sphere; a uniform polar angle would crowd them at the poles. The draw
    // order, u before phi, is part of what a seed reproduces.
    const double u = 2 * Uniform(random) - 1, phi = 2 * M_PI * Uniform(random);
    const double s = std::sqrt(1 - u * u);
    patches.insert(patches.end(), {s * std::cos(phi), s * std::sin(phi), u});
  }
  for (int z = 0; z < res; ++z)
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x) {
        if (!Get(ex.part, x, y, z)) continue;
        const size_t i = x + static_cast<size_t>(res) * (y + static_cast<size_t>(res) * z);
        const double dx = x - c, dy = y - c, dz = z - c;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // In a core-mantle particle, material 1 is the core within 0.6 r and 2 the mantle; with
        // res 100 the core radius is 27 voxels. In the other shapes ex.materials is 1, so the same
        // expression gives 1. This has to precede the surface test, or interior voxels would keep
        // material 0.
        ex.material[i] = shape == ExampleShape::kCoreMantle && d < 0.6 * r ? 1 : ex.materials;
        if (!IsSurface(ex.part, x, y, z)) continue;
        // On an odd grid a voxel can sit exactly at the centre, where d is 0; the test avoids 0/0.
        const double cos_polar = d > 0 ? dz / d : 0;
        double q = 1.0;
        // The weight runs from 1 at the equator to 4 at the two poles of the z axis.
        if (pattern == ChargePattern::kPoles) q = 1.0 + 3.0 * cos_polar * cos_polar;
        if (pattern == ChargePattern::kPatchy) {
          q = 0.2;
          for (size_t p = 0; p < patches.size(); p += 3) {
            const double dot = d > 0 ? (dx * patches[p] + dy * patches[p + 1] + dz * patches[p + 2]) / d : 0;
            // Each patch adds 2 at its centre and fades with the angle from it: at dot = 0.95,
            // about 18 degrees away, it adds 2/e, or 0.74. Overlapping patches add up on top of
            // the 0.2 background.
            q += 2.0 * std::exp(-(1 - dot) / 0.05);
          }
        }
        ex.charge[i] = static_cast<float>(q);
      }
  // The solved charge replaces the weights set in the loop. Returning here keeps it out of the
  // rescaling below, which is meant for relative weights.
  if (pattern == ChargePattern::kConductor) {
    double total = 0;
    ConductorSolution solution;
    SparseCharge charges;
    ConductorCharge(ex.part, charges, total, solution);
    ex.charge = DenseCharge(static_cast<int64_t>(n), charges);
    return ex;
  }
  // The pattern shares out the charge of a conducting sphere of the same volume at 1 V (1 nm
  // voxels), the scale qmatgen's densities assume.
  double weights = 0;
  // After scaling, the charges add up to the sphere's total, apart from float rounding, whatever
  // the pattern. With weights summing to 200 and a total of 50 the scale is 0.25, so a pole voxel
  // of weight 4 gets 1. A zero sum gives scale 0 instead of a division by zero.
  for (float q : ex.charge) weights += q;
  const double scale = weights > 0 ? SphereChargeTotal(ex.part.realno) / weights : 0;
  for (float& q : ex.charge) q = static_cast<float>(q * scale);
  return ex;
}

// The second row holds resonance wavelengths in micrometres, not their squares; SellmeierTable
// squares them.
const Sellmeier kFusedSilica = {
    "Fused silica, Sellmeier formula of Malitson (1965), Im(n) = 0",
    {0.6961663, 0.4079426, 0.8974794},
    {0.0684043, 0.1162414, 9.896161}};

// Used for material 2, the mantle of a core-mantle particle, with fused silica as the core.
const Sellmeier kSapphire = {
    "Sapphire (Al2O3), ordinary ray, Sellmeier formula of Malitson (1962), Im(n) = 0",
    {1.4313493, 0.65054713, 5.3414021},
    {0.0726631, 0.1193242, 18.028251}};

// Gives n = sqrt(1 + sum of B l^2 / (l^2 - C^2)) as a table with zero absorption. For fused silica
// at 0.50 um the sum is about 1.1384, so n is about 1.4623.
std::string SellmeierTable(const Sellmeier& glass) {
  std::string text = std::string(glass.title) + "\n1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\n"
                     "wave(um)  Re(n)     Im(n)\n";
  for (int step = 0; step <= 14; ++step) {
    // Fifteen rows from 0.30 to 1.00 um, which include the 0.5 um of the visible examples. Both
    // glasses have their resonances well outside this range, so no denominator below comes near
    // zero. Another glass or a wider range needs that checked again.
    const double l = 0.30 + 0.05 * step, l2 = l * l;
    double n2 = 1;
    for (int i = 0; i < 3; ++i) n2 += glass.B[i] * l2 / (l2 - glass.C[i] * glass.C[i]);
    char row[64];
    std::snprintf(row, sizeof row, "%.2f\t%.6f\t%.1f\n", l, std::sqrt(n2), 0.0);
    text += row;
  }
  return text;
}

// eps_0 9.90: Subramanian et al., Phys. Chem. Minerals 16, 741 (1989); nu_TO 393/cm and gamma
// 35/cm: the high-resolution electron-energy-loss study of MgO(001) ("Infrared optical constants
// of insulators determined by high resolution electron energy loss spectroscopy"); eps_inf the
// square of the index 1.7313 at 0.7065 um (J. Opt. Soc. Am. 25, 207, 1935).
const LorentzOscillator kMagnesiumOxide = {
    "Magnesium oxide (MgO), one Lorentz oscillator: eps_inf 2.997, eps_0 9.90, nu_TO 393/cm, gamma 35/cm",
    1.7313 * 1.7313, 9.90, 393, 35};

// Tabulates the complex index of a single damped oscillator, 201 rows from 10.0 to 30.0 um.
std::string LorentzTable(const LorentzOscillator& crystal) {
  std::string text = std::string(crystal.title) + "\n1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\n"
                     "wave(um)  Re(n)     Im(n)\n";
  for (int step = 0; step <= 200; ++step) {
    // The oscillator's constants are in wavenumbers, so the wavelength is converted: 10 um is
    // 1000/cm, and the MgO resonance at 393/cm lies near 25.4 um.
    const double l = 10.0 + 0.1 * step, nu = 1e4 / l, to2 = crystal.nu_to * crystal.nu_to;
    // The minus sign on the damping term makes the imaginary part of eps positive, and the
    // principal square root then gives a positive Im(n), meaning absorption. Damping also keeps
    // the denominator from vanishing at the resonance. For MgO at 16.5 um eps is about -1.96 +
    // 0.49i, close to the -2 at which a small sphere resonates.
    const std::complex<double> eps =
        crystal.eps_inf + (crystal.eps_0 - crystal.eps_inf) * to2 / std::complex<double>(to2 - nu * nu, -crystal.gamma * nu);
    const std::complex<double> n = std::sqrt(eps);
    char row[80];
    std::snprintf(row, sizeof row, "%.1f\t%.6f\t%.6f\n", l, n.real(), n.imag());
    text += row;
  }
  return text;
}

// DDSCAT reads this file by position, so lines must keep their order and number. Wavelength and
// radius are in micrometres and printed to four decimals, which resolves the radius to 0.1 nm.
std::string ExampleDdscatPar(const std::vector<std::string>& material_files, float wavelength,
                             float radius) {
  std::string text =
      "' ========== Parameter file for v7.3 ==================='\n"
      "'**** Preliminaries ****'\n"
      "'NOTORQ' = CMTORQ*6 (DOTORQ, NOTORQ) -- either do or skip torque calculations\n"
      "'PBCGS2' = CMDSOL*6 (PBCGS2, PBCGST, GPBICG, QMRCCG, PETRKP) -- CCG method\n"
      "'GPFAFT' = CMETHD*6 (GPFAFT, FFTMKL) -- FFT method\n"
      "'GKDLDR' = CALPHA*6 (GKDLDR, LATTDR, FLTRCD) -- DDA method\n"
      "'NOTBIN' = CBINFLAG (NOTBIN, ORIBIN, ALLBIN)\n"
      "'**** Initial Memory Allocation ****'\n"
      "100 100 100 = dimensioning allowance for target generation\n"
      "'**** Target Geometry and Composition ****'\n"
      "'FROM_FILE' = CSHAPE*9 shape directive\n"
      "no SHPAR parameters needed\n" +
      std::to_string(material_files.size()) + "         = NCOMP = number of dielectric materials\n";
  // The position in the list is the material number: the first file serves voxels marked 1 in
  // shape.dat, the second those marked 2. The count written just above must equal the number of
  // these lines.
  for (size_t i = 0; i < material_files.size(); ++i)
    text += "'" + material_files[i] + "' = file with refractive index " + std::to_string(i + 1) + "\n";
  char wave[160], radii[160];
  // First and last are the same value with a count of 1, so the range holds a single wavelength;
  // the radii line below works the same way.
  std::snprintf(wave, sizeof wave,
                "%.4f %.4f 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n",
                wavelength, wavelength);
  std::snprintf(radii, sizeof radii,
                "%.4f %.4f 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)\n", radius,
                radius);
  text +=
      "'**** Additional Nearfield calculation? ****'\n"
      "0 = NRFLD (=0 to skip nearfield calc., =1 to calculate nearfield E)\n"
      "0.0 0.0 0.0 0.0 0.0 0.0 (fract. extens. of calc. vol. in -x,+x,-y,+y,-z,+z)\n"
      "'**** Error Tolerance ****'\n"
      "1.00e-5 = TOL = MAX ALLOWED (NORM OF |G>=AC|E>-ACA|X>)/(NORM OF AC|E>)\n"
      "'**** Maximum number of iterations ****'\n"
      "500     = MXITER\n"
      "'**** Integration cutoff parameter for PBC calculations ****'\n"
      "1.00e-2 = GAMMA (1e-2 is normal, 3e-3 for greater accuracy)\n"
      "'**** Angular resolution for calculation of <cos>, etc. ****'\n"
      "0.5\t= ETASCA (number of angles is proportional to [(3+x)/ETASCA]^2 )\n"
      "'**** Vacuum wavelengths (micron) ****'\n" +
      std::string(wave) +
      "'**** Refractive index of ambient medium'\n"
      "1.0000 = NAMBIENT\n"
      "'**** Effective Radii (micron) **** '\n" +
      std::string(radii) +
      "'**** Define Incident Polarizations ****'\n"
      "(0,0) (1.,0.) (0.,0.) = Polarization state e01 (k along x axis)\n"
      "2 = IORTH  (=1 to do only pol. state e01; =2 to also do orth. pol. state)\n"
      "'**** Specify which output files to write ****'\n"
      "1 = IWRKSC (=0 to suppress, =1 to write \".sca\" file for each target orient.\n"
      "'**** Specify Target Rotations ****'\n"
      "0.    0.   1  = BETAMI, BETAMX, NBETA  (beta=rotation around a1)\n"
      "0.    0.   1  = THETMI, THETMX, NTHETA (theta=angle between a1 and k)\n"
      "0.    0.   1  = PHIMIN, PHIMAX, NPHI (phi=rotation angle of a1 around k)\n"
      "'**** Specify first IWAV, IRAD, IORI (normally 0 0 0) ****'\n"
      "0   0   0    = first IWAV, first IRAD, first IORI (0 0 0 to begin fresh)\n"
      "'**** Select Elements of S_ij Matrix to Print ****'\n"
      "6\t= NSMELTS = number of elements of S_ij to print (not more than 9)\n"
      "11 12 21 22 31 41\t= indices ij of elements to print\n"
      "'**** Specify Scattered Directions ****'\n"
      "'LFRAME' = CMDFRM (LFRAME, TFRAME for Lab Frame or Target Frame)\n"
      "2 = NPLANES = number of scattering planes\n"
      "0.  0. 180. 5 = phi, theta_min, theta_max (deg) for plane A\n"
      "90. 0. 180. 5 = phi, theta_min, theta_max (deg) for plane B\n";
  return text;
}

// Returns true only when every file was written. The effective radius comes from the voxel count:
// 1000 voxels of 1 nm give a sphere of 6.20 nm, written as 0.0062 um.
bool WriteExampleFolder(const std::string& folder, const Example& ex) {
  namespace fs = std::filesystem;
  std::error_code error;
  // Creates the folder itself along with diel; folders that already exist are no error. The error
  // code is not examined here, so a failure shows up as a failed write below.
  fs::create_directories(fs::path(folder) / "diel", error);
  auto path = [&](const char* name) { return (fs::path(folder) / name).string(); };
  const int res = ex.part.res;
  // These names go into ddscat.par and must match the paths written below. They are relative, so
  // DDSCAT has to run inside the example folder.
  std::vector<std::string> tables = {ex.infrared ? "diel/mgo" : "diel/silica"};
  if (ex.materials == 2) tables.push_back("diel/sapphire");
  // The radius matches the particle at 1 nm per voxel, the scale the charge densities assume.
  const float radius = static_cast<float>(std::cbrt(3.0 * ex.part.realno / (4 * M_PI)) * 1e-3);
  // The chain stops at the first write that fails, and files written before it stay in the folder.
  return WriteShape3d(path("shape.3d"), ex.part) && WriteShape3c(path("shape.3c"), ex.charge) &&
         WriteText(path("materials.dat"), std::to_string(ex.materials) + "\n") &&
         WriteShapeDat(path("shape.dat"), ex.part,
                       [&](int x, int y, int z) {
                         return ex.material[x + static_cast<size_t>(res) * (y + static_cast<size_t>(res) * z)];
                       }) &&
         WriteText(path("ddscat.par"), ExampleDdscatPar(tables, ex.infrared ? 16.5f : 0.5f, radius)) &&
         WriteText(path(ex.infrared ? "diel/mgo" : "diel/silica"),
                   ex.infrared ? LorentzTable(kMagnesiumOxide) : SellmeierTable(kFusedSilica)) &&
         (ex.materials < 2 || WriteText(path("diel/sapphire"), SellmeierTable(kSapphire))) &&
         WriteText(path("qsmooth.par"), StarterQsmoothPar()) &&
         WriteText(path("qmatgen.par"), StarterQmatgenPar()) &&
         WriteText(path("qpaint.par"), StarterQpaintPar());
}

// Accepts two layouts after words[0], which is not looked at: a grain shape, description, edge and
// pattern, or a built-in shape, edge, pattern and optional seed, such as "sphere 32 patchy 7".
// Fields are set as the words are checked, so r may be partly changed when the result is false.
bool ParseExampleWords(const std::vector<std::string>& words, ExampleRecipe& r) {
  if (words.size() == 5 && (words[1] == "grain" || words[1] == "mgograin")) {
    r.shape = words[1] == "grain" ? ExampleShape::kGrain : ExampleShape::kMgoGrain;
    r.description = words[2];
    if (words[4] == "uniform") r.pattern = ChargePattern::kUniform;
    else if (words[4] == "conductor") r.pattern = ChargePattern::kConductor;
    else return false;
    if (!WholeDecimalInt(words[3], r.edge) || r.edge < 4 || r.edge + 2 > kMaxRes) return false;
    r.shape_word = words[1];
    r.pattern_word = words[4];
    return !r.description.empty();
  }
  // A grain word with the wrong number of words also ends up here and is refused, at the latest by
  // the shape names below.
  if (words.size() < 4 || words.size() > 5) return false;
  const std::string &shape = words[1], &pattern = words[3];
  if (shape == "sphere") r.shape = ExampleShape::kSphere;
  else if (shape == "ellipsoid") r.shape = ExampleShape::kEllipsoid;
  else if (shape == "coremantle") r.shape = ExampleShape::kCoreMantle;
  else if (shape == "mgo") r.shape = ExampleShape::kMgo;
  else if (shape == "mgospheroid") r.shape = ExampleShape::kMgoSpheroid;
  else return false;
  if (pattern == "uniform") r.pattern = ChargePattern::kUniform;
  else if (pattern == "poles") r.pattern = ChargePattern::kPoles;
  else if (pattern == "patchy") r.pattern = ChargePattern::kPatchy;
  else if (pattern == "conductor") r.pattern = ChargePattern::kConductor;
  else return false;
  // Without a fifth word the seed stays 1, so repeating the command gives the same patches.
  int seed = 1;
  if (!WholeDecimalInt(words[2], r.edge) || r.edge < 4 || r.edge > kMaxRes) return false;
  if (words.size() == 5 && !WholeDecimalInt(words[4], seed)) return false;
  r.seed = static_cast<uint32_t>(seed);
  r.shape_word = shape;
  r.pattern_word = pattern;
  return true;
}

// Composes the provenance text as "key: value" lines, with the command copied as given. The
// wording follows MakeExample: conductor charges are solved for, the other patterns only
// distribute a fixed total. pattern_word must already be filled in, as ParseExampleWords does on
// success.
std::string ExampleOrigin(const std::string& command, const ExampleRecipe& r) {
  return "origin: makeexample (ddcharge " + std::string(SuiteVersion()) + ")\ncommand: " + command +
         "\ncharge_model: " +
         (r.pattern == ChargePattern::kConductor
              ? std::string("conductor")
              : "that of a conducting sphere of the same volume, shared out by the " + r.pattern_word + " pattern") +
         "\n";
}
