// End-to-end runs of qmatgen in folders laid out as the pipeline leaves them.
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
std::complex<double> ExpectedIndex(double wavelength, std::complex<double> base, double wp2, double gama,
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

TEST_F(Qmatgen, WritesACompleteChargedFolder) {
  SetUpFolder();
  ProgramResult r = Run(QMATGEN);
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string expected_start =
      "Creating 'charged' subfolder\n"
      "Copying header of 'shape.dat' file...\n"
      "Analysing 'shape.3d' file (particle shape)\n"
      "Number of dipoles: 4\n"
      "Create_teleso(): Allocating particle space for shape of 0.00 Mbyte...O.K.\n"
      "Create_mat(): Allocating material space of 0.00 Mbyte...O.K.\n"
      "Reading 'shape.3d' file (particle shape)...O.K.\n"
      "Reading 'shape.3m' file (material file)...O.K.\n"
      "Number of charge levels: 3\n"
      "Reading 'materials.dat' file...\n"
      "Number of materials in 'shape.dat': 2\n"
      "Number of new materials (2 materials x 3 charge levels) = 6\n"
      "Writing 'charged/shape.dat'...O.K.\n"
      "Procesing 'ddscat.par' and 'cddscat.par' files...\n"
      "Number of material files: 2\n"
      "diel/glass\n"
      "diel/metal\n"
      "File 'charged/ddscat.par' was created\n"
      "Wavelength (in microns): 0.5\n"
      "Effective radius (in microns): 0.25\n"
      "Reading 'qmatgen.par' file\n"
      "Particle potential: 1\n"
      "Temperature: 300\n"
      "Coefficient: 1\n"
      "Creating material files...\n"
      "Maximum refractive index for material 1 (charged/mat003.dat):\n";
  EXPECT_EQ(r.output.substr(0, expected_start.size()), expected_start);
  const std::string expected_end =
      "\nO.K.\nFree_teleso(): Unallocating particle space...O.K.\n"
      "Free_mat(): Unallocating material space...O.K.\n";
  EXPECT_TRUE(EndsWith(r.output, expected_end));

  // The shape file: header copied, each dipole with (m - 1) L + v.
  std::vector<std::string> shape = Lines(Read("charged/shape.dat"));
  ASSERT_EQ(shape.size(), 7u + 4u);
  EXPECT_EQ(shape[6], "     JA  IX  IY  IZ ICOMP(x,y,z)");
  // Centre (1, 1, 1): dipole (1,1,1) is (0,0,0) with level 2; (2,2,1) is (1,1,0), level 3.
  EXPECT_EQ(shape[7], "1\t0\t0\t0\t2\t2\t2");
  EXPECT_EQ(shape[8], "2\t1\t0\t0\t4\t4\t4");
  EXPECT_EQ(shape[10], "4\t1\t1\t0\t6\t6\t6");

  EXPECT_EQ(Read("charged/ddscat.par"),
            "' ========= Parameter file for v7.3 ==================='\n"
            "'FROM_FILE' = CSHAPE*9 shape directive\n"
            "6 = NCOMP = number of dielectric materials\n"
            "'mat001.dat'\n'mat002.dat'\n'mat003.dat'\n'mat004.dat'\n'mat005.dat'\n'mat006.dat'\n"
            "'**** Vacuum wavelengths (micron) ****'\n"
            "0.5 0.5 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n"
            "0.25 0.25 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)\n\n");
  // Level 1 repeats the base index; every table has the base's rows.
  EXPECT_EQ(Read("charged/mat001.dat"),
            "glass\n1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\nwave n k\n"
            "0.4\t1.52\t0\n0.5\t1.5\t0\n0.6\t1.49\t0.001\n");
  for (int k = 1; k <= 6; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "charged/mat%03d.dat", k);
    EXPECT_EQ(Lines(Read(name)).size(), 6u) << name;
  }
  // The metal's epsilon (-10, 1.2) at 0.55 gives n = sqrt(-10 - 1.2i) = 0.189397 - 3.16794i.
  std::vector<std::string> metal = Lines(Read("charged/mat004.dat"));
  EXPECT_EQ(metal[4], "0.55\t0.189397\t3.16794");
  // The level report: level 1 carries nothing; one dipole each of (1, 2), (1, 1), (2, 1), (2, 3).
  const std::vector<std::string> report = Lines(Read("charged/levels.csv"));
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[0], "material,base_material,level,electrons_per_voxel,carriers_per_m3,"
                       "plasma_energy_eV,damping_rate_per_s,dipoles,charge_electrons,permittivity,"
                       "charge_e");
  EXPECT_EQ(report[1].substr(0, 12), "1,1,1,0,0,0,");
  EXPECT_EQ(report[1].substr(report[1].size() - 16), ",1,0,specified,0");
  const char* dipoles[] = {"1", "1", "0", "1", "0", "1"};
  for (int k = 1; k <= 6; ++k) {
    const std::vector<std::string> fields = [&] {
      std::vector<std::string> f;
      std::stringstream row(report[k]);
      for (std::string field; std::getline(row, field, ',');) f.push_back(field);
      return f;
    }();
    ASSERT_EQ(fields.size(), 11u) << report[k];
    EXPECT_EQ(fields[7], dipoles[k - 1]) << report[k];
    EXPECT_NEAR(std::stod(fields[8]), std::stod(fields[3]) * std::stod(fields[7]), 1e-9) << report[k];
  }
  // The bracketing rows of the metal around 0.5 µm, as they stand in mat006.
  std::vector<std::string> top = Lines(Read("charged/mat006.dat"));
  EXPECT_NE(r.output.find("(charged/mat006.dat):\n" + top[4] + "\n" + top[5] + "\nO.K.\n"),
            std::string::npos);
}

TEST_F(Qmatgen, ASecondRunReplacesItsOwnFilesAndKeepsEveryOther) {
  // charged/ directly, and charged as a link to a folder elsewhere: the same rule.
  for (bool linked : {false, true}) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetUpFolder();
    if (linked) {
      std::filesystem::create_directory(Path("elsewhere"));
      std::filesystem::create_directory_symlink("elsewhere", Path("charged"));
    }
    ASSERT_EQ(Run(QMATGEN).status, 0);
    // DDSCAT's results and the user's notes beside the tables.
    for (const char* name : {"charged/qtable", "charged/w000r000ori.avg", "charged/notes.tex",
                             "charged/mat01.dat", "charged/matrix.dat"})
      Write(name, "precious");
    std::filesystem::create_directory(Path("charged/keep"));
    SetUpFolder(2);  // two levels now: four tables
    ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_FALSE(Exists("charged/mat005.dat")) << linked;
    EXPECT_TRUE(Exists("charged/mat004.dat")) << linked;
    for (const char* name : {"charged/qtable", "charged/w000r000ori.avg", "charged/notes.tex",
                             "charged/mat01.dat", "charged/matrix.dat"})
      EXPECT_EQ(Read(name), "precious") << name << " " << linked;
    EXPECT_TRUE(Exists("charged/keep"));
    // A failed run keeps them too, and leaves no temporary file.
    Write("charge.dat", "word\n");
    EXPECT_EQ(Run(QMATGEN).status, 1);
    EXPECT_EQ(Read("charged/qtable"), "precious");
    for (const auto& entry : std::filesystem::directory_iterator(Path("charged")))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

TEST_F(Qmatgen, TooFewMaterialFilesRingsTheBellAndChangesNothing) {
  SetUpFolder();
  ASSERT_EQ(Run(QMATGEN).status, 0);
  const auto before = Snapshot(Path("charged"));
  Write("materials.dat", "3");
  ProgramResult r = Run(QMATGEN);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("diel/metal\nERROR! Too few material files in 'ddscat.par' for the "
                          "'shape.dat'!\a\n"),
            std::string::npos);
  // A failed run leaves the folder of the last good one, with no temporary file.
  EXPECT_EQ(Snapshot(Path("charged")), before);
}

TEST_F(Qmatgen, BadInputsStopWithAMessage) {
  const struct {
    const char* name;
    std::function<void(Qmatgen&)> spoil;
    std::string message;
    bool material_tables;  // whether mat001.dat may exist afterwards
  } cases[] = {
      {"material beyond materials.dat", [](Qmatgen& t) { t.Write("materials.dat", "1\n"); },
       "Writing 'charged/shape.dat'...\nCan't read 'shape.dat' file: dipole 2 has the material 2, "
       "outside 1..1 ('materials.dat')\n", false},
      {"materials.dat without a number", [](Qmatgen& t) { t.Write("materials.dat", "two\n"); },
       "Can't read 'materials.dat' file: it must begin with the number of materials (1..256)\n",
       false},
      {"materials.dat beyond 256", [](Qmatgen& t) { t.Write("materials.dat", "257\n"); },
       "Can't read 'materials.dat' file: it must begin with the number of materials (1..256)\n",
       false},
      {"materials.dat damaged", [](Qmatgen& t) { t.Write("materials.dat", "99999999999\n"); },
       "Can't read 'materials.dat' file: it must begin with the number of materials (1..256)\n",
       false},
      {"no JA line", [](Qmatgen& t) { t.Write("shape.dat", "header only\n1 0 0 0 1 1 1\n"); },
       "Can't read 'shape.dat' file: no header line holds the column heading \"JA\"\n", false},
      {"word in the dipole table",
       [](Qmatgen& t) { t.Write("shape.dat", "JA\n1 0 0 0 1 1 1\n2 0 zero 0 1 1 1\n"); },
       "Writing 'charged/shape.dat'...\nCan't read 'shape.dat' file: line 2 of its dipole table "
       "holds 'zero' where rows of seven integers are expected\n", false},
      {"no charge levels", [](Qmatgen& t) { t.Write("shape.3m", "64\t0\n"); },
       "Can't read 'shape.3m' file: it holds no charge levels (a particle without positive "
       "charge). Run 'qsmooth' on a charged particle first.\n", false},
      {"one level", [](Qmatgen& t) { t.Write("shape.3m", "64\t1\n"); },
       "Can't create material files: 'shape.3m' holds a single charge level, so no level "
       "carries charge (use 2 or more output levels in 'qsmooth.par')\n", false},
      {"no radius",
       [](Qmatgen& t) { t.Write("ddscat.par", "2 = NCOMP\n'diel/glass'\n'diel/metal'\n0.5 = wavelengths\n"); },
       "Can't create material files: 'ddscat.par' gives no effective radius (no radii line)\n", false},
      {"no NCOMP line", [](Qmatgen& t) { t.Write("ddscat.par", "0.5 = wavelengths\n0.2 = aeff\n"); },
       "Can't read 'ddscat.par' file: no NCOMP line (the number of dielectric materials)\n", false},
      {"empty ddscat.par", [](Qmatgen& t) { t.Write("ddscat.par", ""); },
       "Can't read 'ddscat.par' file: no NCOMP line (the number of dielectric materials)\n", false},
      {"NCOMP not a number", [](Qmatgen& t) { t.Write("ddscat.par", "two = NCOMP\n'diel/glass'\n"); },
       "Can't read 'ddscat.par' file: its NCOMP line does not begin with the number of material "
       "files: two = NCOMP\n", false},
      {"no wavelengths line",
       [](Qmatgen& t) { t.Write("ddscat.par", "2 = NCOMP\n'diel/glass'\n'diel/metal'\n0.2 = aeff\n"); },
       "Can't read 'ddscat.par' file: no wavelengths line\n", false},
      {"wavelength nan",
       [](Qmatgen& t) { t.Write("ddscat.par", "2 = NCOMP\n'diel/glass'\n'diel/metal'\nnan = wavelengths\n"); },
       "Can't read 'ddscat.par' file: its wavelengths line does not begin with a wavelength above "
       "0 (micrometres): nan = wavelengths\n", false},
      {"radius 0",
       [](Qmatgen& t) { t.Write("ddscat.par", "2 = NCOMP\n'diel/glass'\n'diel/metal'\n0.5 = wavelengths\n0 = aeff\n"); },
       "Can't read 'ddscat.par' file: its radii line does not begin with a radius above "
       "0 (micrometres): 0 = aeff\n", false},
      {"NAT beyond the rows",
       [](Qmatgen& t) {
         std::string dat = t.Read("shape.dat");
         dat.replace(dat.find(" 4 = NAT"), 8, " 5 = NAT");
         t.Write("shape.dat", dat);
       },
       "Can't read 'shape.dat' file: its NAT line counts 5 dipoles, its table holds 4 rows\n", false},
      {"column out of range",
       [](Qmatgen& t) { t.Write("diel/metal", "m\n1 2 3 4 5\nh\n0.5 1 1\n"); },
       "Can't read 'diel/metal' file: a column number in use on its line 2 lies outside 1..3\n",
       true},
      {"missing base table", [](Qmatgen& t) { std::filesystem::remove(t.Path("diel/metal")); },
       "Can't open 'diel/metal' file\n", true},
      {"qmatgen.par not numbers", [](Qmatgen& t) { t.Write("qmatgen.par", "one 300 1\n"); },
       "Can't read 'qmatgen.par' file: it must begin with three numbers (potential, "
       "temperature above 0 in K, coefficient)\n", false},
      {"model 2", [](Qmatgen& t) { t.Write("qmatgen.par", "1 300 1 2\n"); },
       "Can't read 'qmatgen.par' file: its fourth entry chooses the added permittivity: 0 or "
       "original (the suite's form), 1 or drude (the Drude form); got '2'\n", false},
      {"effective mass 0", [](Qmatgen& t) { t.Write("qmatgen.par", "1 300 1 drude 0 100\n"); },
       "Can't read 'qmatgen.par' file: its fifth entry, the carriers' effective mass in electron "
       "masses, must be a number above 0; got '0'\n", false},
      {"negative mobility", [](Qmatgen& t) { t.Write("qmatgen.par", "1 300 1 original 0.3 -5\n"); },
       "Can't read 'qmatgen.par' file: its sixth entry, the carriers' mobility in cm^2/(V s), must "
       "be a number 0 or above (0: damping from the temperature); got '-5'\n", false},
      {"a potential whose carriers overflow", [](Qmatgen& t) { t.Write("qmatgen.par", "3e38 300 1\n"); },
       "Can't create material files: the potential 3e+038 V at the radius 0.25 um gives a carrier "
       "density beyond single precision (the tables would not be finite numbers)\n", false},
      {"a temperature whose damping overflows", [](Qmatgen& t) { t.Write("qmatgen.par", "1 3e38 1\n"); },
       "Can't create material files: the temperature 3e+038 K and the coefficient 1 give a damping "
       "rate beyond single precision (the tables would not be finite numbers)\n", false},
      {"an effective mass whose carriers overflow", [](Qmatgen& t) { t.Write("qmatgen.par", "1 300 1 drude 1e-30\n"); },
       "Can't create material files: the potential 1 V at the radius 0.25 um with the effective mass "
       "1e-030 gives a carrier density beyond single precision (the tables would not be finite "
       "numbers)\n", false},
      {"a mobility whose damping overflows", [](Qmatgen& t) { t.Write("qmatgen.par", "1 300 1 drude 1 1e-30\n"); },
       "Can't create material files: the mobility 1e-030 cm^2/(V s) gives a damping rate beyond single "
       "precision (the tables would not be finite numbers)\n", false},
      {"a radius too small for the carriers",
       [](Qmatgen& t) {
         std::string par = kPar;
         t.Write("ddscat.par", par.replace(par.find("0.25 0.25"), 9, "1e-30 1e-30"));
       },
       "Can't create material files: the potential 1 V at the radius 1e-030 um gives a carrier density "
       "beyond single precision (the tables would not be finite numbers)\n", false},
      {"temperature 0", [](Qmatgen& t) { t.Write("qmatgen.par", "1 0 1\n"); },
       "Can't read 'qmatgen.par' file: it must begin with three numbers (potential, "
       "temperature above 0 in K, coefficient)\n", false},
      {"potential nan", [](Qmatgen& t) { t.Write("qmatgen.par", "nan 300 1\n"); },
       "Can't read 'qmatgen.par' file: it must begin with three numbers (potential, "
       "temperature above 0 in K, coefficient)\n", false},
      {"coefficient 1e300", [](Qmatgen& t) { t.Write("qmatgen.par", "1 300 1e300\n"); },
       "Can't read 'qmatgen.par' file: it must begin with three numbers (potential, "
       "temperature above 0 in K, coefficient)\n", false},
      {"charge.dat negative", [](Qmatgen& t) { t.Write("charge.dat", "-0.01\n"); },
       "Can't read 'charge.dat' file: it must begin with a number 0 or above. Run 'qsmooth' "
       "first.\n", false},
      {"charge.dat inf", [](Qmatgen& t) { t.Write("charge.dat", "inf\n"); },
       "Can't read 'charge.dat' file: it must begin with a number 0 or above. Run 'qsmooth' "
       "first.\n", false},
      {"level 256 in shape.3m", [](Qmatgen& t) { t.Write("shape.3m", "20\t1\n1\t256\n43\t1\n"); },
       "Can't read 'shape.3m' file: line 2 holds '256' where a voxel count and a level 0..255 is "
       "expected\n", false},
      {"short shape.3m", [](Qmatgen& t) { t.Write("shape.3m", "10\t1\n"); },
       "Reading 'shape.3m' file (material file)...Can't read 'shape.3m' file: it holds the levels "
       "of 10 of 64 voxels. Run 'qsmooth' again.\n", false},
      {"base table cut by a word",
       [](Qmatgen& t) { t.Write("diel/glass", "glass\n1 2 3 0 0\nh\n0.4 1.5 0\n0.5 x 0\n0.6 1.5 0\n"); },
       "Can't read 'diel/glass' file: line 5 begins with a number but is not a row of three "
       "numbers: 0.5 x 0\n", false},
      {"no qmatgen.par", [](Qmatgen& t) { std::filesystem::remove(t.Path("qmatgen.par")); },
       "Can't read 'qmatgen.par' file...\n", false},
      {"no charge.dat", [](Qmatgen& t) { std::filesystem::remove(t.Path("charge.dat")); },
       "Can't read 'charge.dat' file. Run 'qsmooth' first.\n", false},
      {"no materials.dat", [](Qmatgen& t) { std::filesystem::remove(t.Path("materials.dat")); },
       "Can't open 'materials.dat' file. Run 'voxprep' first...\n", false},
      {"no shape.dat", [](Qmatgen& t) { std::filesystem::remove(t.Path("shape.dat")); },
       "Can't open 'shape.dat' file...\n", false},
      {"no shape.3m", [](Qmatgen& t) { std::filesystem::remove(t.Path("shape.3m")); },
       "Reading 'shape.3m' file (material file)...Can't open 'shape.3m' file. Run 'qsmooth' "
       "first. \n", false},
      {"no ddscat.par", [](Qmatgen& t) { std::filesystem::remove(t.Path("ddscat.par")); },
       "Can't read 'ddscat.par' file...\n", false},
      {"charged is a file",
       [](Qmatgen& t) { t.Write("charged", "a file in the folder's place"); },
       "Can't create 'charged' subfolder: a file named 'charged' is in the way\n", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetUpFolder();
    c.spoil(*this);
    ProgramResult r = Run(QMATGEN);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(EndsWith(r.output, c.message)) << c.name;
    if (!c.material_tables) {
      EXPECT_FALSE(Exists("charged/mat001.dat")) << c.name;
    }
  }
}

TEST_F(Qmatgen, ProbableMistakesAreWarnedOnStandardError) {
  const struct {
    const char* name;
    std::function<void(Qmatgen&)> change;
    std::string warning;  // empty: none
  } cases[] = {
      {"nothing odd", [](Qmatgen&) {}, ""},
      {"negative potential", [](Qmatgen& t) { t.Write("qmatgen.par", "-1 300 1\n"); },
       "Note: the particle potential is negative (-1 V): the tables are those of its magnitude "
       "(free carriers respond alike to a surplus or a lack of electrons); levels.csv gives the "
       "charge with its sign\n"},
      {"wavelength beyond the tables",
       [](Qmatgen& t) {
         std::string par = kPar;
         par.replace(par.find("0.5000 0.6000"), 13, "5 5");
         t.Write("ddscat.par", par);
       },
       "Warning: the wavelength 5 um lies outside the rows of 'diel/glass' (0.4..0.6 um); DDSCAT "
       "would extrapolate\n"},
      {"negative Im(n)",
       [](Qmatgen& t) { t.Write("diel/glass", "g\n1 2 3 0 0\nh\n0.4 1.5 0\n0.5 1.5 -0.01\n0.6 1.5 0\n"); },
       "Warning: 'diel/glass' holds a negative Im(n) on line 5; DDSCAT takes a positive Im(n) as "
       "absorption\n"},
      {"another shape directive",
       [](Qmatgen& t) {
         std::string par = kPar;
         par.replace(par.find("'FROM_FILE'"), 11, "'ELLIPSOID'");
         t.Write("ddscat.par", par);
       },
       "Warning: the shape directive of 'ddscat.par' is not 'FROM_FILE': DDSCAT would build its "
       "own target and ignore the charged shape file\n"},
      {"ten materials", [](Qmatgen& t) { t.SetUpFolder(5); },
       "Warning: 10 materials; a stock DDSCAT accepts at most 9 (it stops with \"NCOMP > "
       "MXCOMP\"): run a DDSCAT built with a larger limit (see scripts/ddscat-build)\n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetUpFolder();
    c.change(*this);
    ProgramResult r = Run(QMATGEN);
    EXPECT_EQ(r.status, 0) << c.name << r.output;
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << c.name;
    // The form is always named; nothing else when nothing is odd.
    if (c.warning.empty())
      EXPECT_EQ(r.error, "Added permittivity: the original form (write drude as the fourth entry "
                         "of 'qmatgen.par' for the Drude form)\n") << c.name;
    else
      EXPECT_NE(r.error.find(c.warning), std::string::npos) << c.name << ": " << r.error;
  }
}

TEST_F(Qmatgen, TablesAndLevelsFollowTheFormulasInBothFormsWithMassAndMobility) {
  // The glass dipole (1,1,1) has level 2 of L = 3: j = 1; charge.dat 0.01. Radius 0.0005 um; the
  // particle's 4 voxels of 1 nm give the equivalent radius. Everything below in double, from the
  // formulas: carriers of |U|, damping k_B T kappa / hbar or e / (m* mu), wp^2 = N e^2/(m* m_e eps0).
  const double pi = 3.141592653589793, e = 1.602e-19, me = 9.1093825e-31,
               kb = 1.380658e-23, hbar = 1.0551973e-34, eps0 = 8.854e-12;
  const double reff = 0.0005, rekv = std::cbrt(3.0 * 4 / (4 * pi)) * 1e-3;  // micrometres
  const struct {
    const char* par;
    double potential, meff, mobility;  // mobility in cm^2/(V s), 0: from the temperature
    bool drude;
  } cases[] = {
      {"1 300 1\n", 1, 1, 0, false},
      {"1 300 1 drude\n", 1, 1, 0, true},
      {"2 77 3 drude 0.4 1200\n", 2, 0.4, 1200, true},
      {"-2 300 1 original 0.26 0\n", -2, 0.26, 0, false},
      {"0.5 300 1 1 1 30 a comment\n", 0.5, 1, 30, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.par);
    SetUpFolder();
    std::string par = kPar;
    par.replace(par.find("0.25 0.25"), 9, "0.0005 0.0005");
    Write("ddscat.par", par);
    Write("qmatgen.par", k.par);
    ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << r.output;
    double temperature = 300, kappa = 1;
    std::sscanf(k.par, "%*f %lf %lf", &temperature, &kappa);
    const double electrons = 1.0 / 2.0 * 0.01 * k.potential * (rekv / reff) * (rekv / reff);
    const double carriers = std::fabs(electrons) / 1e-27;  // per m^3
    const double wp2 = carriers * e * e / (k.meff * me * eps0);
    const double gama = k.mobility > 0 ? e / (k.meff * me * k.mobility * 1e-4) : kb * temperature * kappa / hbar;
    const GlassRow* rows = kGlassRows;
    const std::vector<std::string> table = Lines(Read("charged/mat002.dat"));
    ASSERT_EQ(table.size(), 6u);
    for (int i = 0; i < 3; ++i) {
      const std::complex<double> base(rows[i].n, rows[i].k);
      const std::complex<double> n = ExpectedIndex(rows[i].wavelength, base, wp2, gama, k.drude);
      double w = 0, re = 0, im = 0;
      ASSERT_EQ(std::sscanf(table[3 + i].c_str(), "%lf %lf %lf", &w, &re, &im), 3) << table[3 + i];
      EXPECT_NEAR(w, rows[i].wavelength, 1e-6);
      // Six significant digits: half a unit of the sixth, and single precision on the way.
      EXPECT_NEAR(re, n.real(), 5.2e-6) << table[3 + i];
      EXPECT_NEAR(im, n.imag(), 1e-5 * n.imag()) << table[3 + i];
      // The correction must show in the printed digits.
      EXPECT_GT(std::fabs(std::complex<double>(re, im) - base), 1e-5) << table[3 + i];
    }
    // levels.csv's row of material 2 (glass, level 2): every number from the same formulas.
    std::vector<std::string> f;
    std::stringstream row(Lines(Read("charged/levels.csv")).at(2));
    for (std::string field; std::getline(row, field, ',');) f.push_back(field);
    ASSERT_EQ(f.size(), 11u);
    EXPECT_EQ(f[0] + f[1] + f[2], "212");
    EXPECT_NEAR(std::stod(f[3]), electrons, 1e-5 * std::fabs(electrons));
    EXPECT_NEAR(std::stod(f[4]), carriers, 1e-5 * carriers);
    EXPECT_NEAR(std::stod(f[5]), std::sqrt(wp2) * hbar / e, 1e-5 * std::sqrt(wp2) * hbar / e);
    EXPECT_NEAR(std::stod(f[6]), gama, 1e-5 * gama);
    EXPECT_EQ(f[7], "1");
    EXPECT_EQ(f[9], k.drude ? "drude" : "specified");
    // One dipole of 1 V, 1 nm charge 0.005 at the potential and the dipole spacing reff/rekv nm.
    EXPECT_NEAR(std::stod(f[10]), 0.005 * k.potential * (reff / rekv), 1e-5 * std::fabs(k.potential));
    // The form is named on standard error.
    EXPECT_NE(r.error.find(k.drude ? "Added permittivity: the Drude form\n"
                                   : "Added permittivity: the original form"),
              std::string::npos) << r.error;
  }
}

TEST_F(Qmatgen, ThePreciseModeWritesNineDigitsOfTheDoubleComputationAndTol1e8) {
  // The glass at level 2 (j = 1 of L = 3), radius 0.0005 um, both forms: each row against the
  // formulas in double, Re(n) to its ninth digit and Im(n), all added term here, to 1e-6 (the
  // run's inputs, charge.dat's 0.01 and the radii, are read as single-precision numbers: 1e-7 of
  // the added term); the default tables as they always were (other tests).
  // With --constants codata the same against CODATA 2018's values (e, h, k_B exact).
  const double pi = 3.141592653589793;
  const double reff = 0.0005, rekv = std::cbrt(3.0 * 4 / (4 * pi)) * 1e-3;
  for (int run = 0; run < 4; ++run) {
    const bool drude = run % 2 == 1, codata = run >= 2;
    SCOPED_TRACE(std::string(drude ? "drude" : "original") + (codata ? ", codata" : ""));
    const double e = codata ? 1.602176634e-19 : 1.602e-19, me = codata ? 9.1093837015e-31 : 9.1093825e-31,
                 kb = codata ? 1.380649e-23 : 1.380658e-23,
                 hbar = codata ? 6.62607015e-34 / (2 * pi) : 1.0551973e-34,
                 eps0 = codata ? 8.8541878128e-12 : 8.854e-12;
    SetUpFolder();
    std::string par = kPar;
    par.replace(par.find("0.25 0.25"), 9, "0.0005 0.0005");
    Write("ddscat.par", par + "1.00e-5 = TOL = MAX ALLOWED (NORM OF |G>=AC|E>-ACA|X>)/(NORM OF AC|E>)\n");
    Write("qmatgen.par", drude ? "1 300 1 drude\n" : "1 300 1 original\n");
    ProgramResult r = Run(QMATGEN, codata ? std::vector<std::string>{"--precise", "--constants", "codata"}
                                          : std::vector<std::string>{"--precise"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(Read("charged/ddscat.par").find("\n1.00e-8 = TOL = MAX ALLOWED"), std::string::npos)
        << Read("charged/ddscat.par");
    const double wp2 = 0.5 * 0.01 * (rekv / reff) * (rekv / reff) / 1e-27 * e * e / (me * eps0);
    const double gama = kb * 300 / hbar;
    const GlassRow* rows = kGlassRows;
    const std::vector<std::string> table = Lines(Read("charged/mat002.dat"));
    ASSERT_EQ(table.size(), 6u);
    for (int i = 0; i < 3; ++i) {
      const std::complex<double> n = ExpectedIndex(rows[i].wavelength, {rows[i].n, rows[i].k}, wp2, gama, drude);
      double w = 0, re = 0, im = 0;
      ASSERT_EQ(std::sscanf(table[3 + i].c_str(), "%lf %lf %lf", &w, &re, &im), 3) << table[3 + i];
      EXPECT_NEAR(re, n.real(), 6e-9 * n.real()) << table[3 + i];
      EXPECT_NEAR(im, n.imag(), 1e-6 * n.imag()) << table[3 + i];
    }
    // levels.csv's hbar omega_p: CODATA's lies 0.06% below the suite's rounded constants'.
    const std::string levels = Read("charged/levels.csv");
    const size_t row = levels.find("\n3,1,3,");
    ASSERT_NE(row, std::string::npos) << levels;
    std::vector<std::string> fields;
    std::istringstream cells(levels.substr(row + 1, levels.find('\n', row + 1) - row - 1));
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    const double wp2_top = 0.01 * (rekv / reff) * (rekv / reff) / 1e-27 * e * e / (me * eps0);
    EXPECT_NEAR(std::stod(fields.at(5)), std::sqrt(wp2_top) * hbar / e, 2e-6 * std::sqrt(wp2_top) * hbar / e);
  }
  // The suite's hbar omega_p against CODATA's.
  {
    SetUpFolder();
    ASSERT_EQ(Run(QMATGEN).status, 0);
    const std::string suite = Read("charged/levels.csv");
    ASSERT_EQ(Run(QMATGEN, {"--constants", "codata"}).status, 0);
    const std::string codata = Read("charged/levels.csv");
    auto plasma = [](const std::string& csv) {
      const size_t row = csv.find("\n3,1,3,");
      std::istringstream cells(csv.substr(row + 1));
      std::string cell;
      for (int i = 0; i < 6; ++i) std::getline(cells, cell, ',');
      return std::stod(cell);
    };
    EXPECT_NEAR(plasma(suite) / plasma(codata), 1.0006, 0.0001);
  }
  // Any other argument is refused before anything is made.
  std::filesystem::remove_all(Path("charged"));
  ProgramResult r = Run(QMATGEN, {"--fast"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("Usage: qmatgen [--precise]", 0), 0u) << r.output;
  EXPECT_FALSE(Exists("charged"));
}

TEST_F(Qmatgen, TwoHundredFiftySixMaterialFilesAreTheMostAccepted) {
  // 256 base materials (all glass) of 3 levels: 768 tables, the last mat768.dat; 257 files are
  // refused before any table is made.
  for (int files : {256, 257}) {
    SCOPED_TRACE(files);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetUpFolder();
    std::string par = "' ========= Parameter file for v7.3 ==================='\n"
                      "'FROM_FILE' = CSHAPE*9 shape directive\n" +
                      std::to_string(files) + " = NCOMP = number of dielectric materials\n";
    for (int k = 0; k < files; ++k) par += "'diel/glass'\n";
    par += "0.5 0.5 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n"
           "0.25 0.25 1 'LIN' = aeff (first,last,how many,how=LIN,INV,LOG)\n";
    Write("ddscat.par", par);
    Write("materials.dat", "256\n");
    ProgramResult r = Run(QMATGEN);
    if (files == 256) {
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_TRUE(Exists("charged/mat768.dat"));
      EXPECT_FALSE(Exists("charged/mat769.dat"));
      EXPECT_EQ(Read("charged/mat768.dat"), Read("charged/mat003.dat"));  // glass at level 3 both
      EXPECT_NE(Read("charged/ddscat.par").find("768 = NCOMP"), std::string::npos);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_TRUE(EndsWith(r.output, "Can't read 'ddscat.par' file: it lists 257 material files, at most 256 are possible\n"));
      EXPECT_FALSE(Exists("charged/mat001.dat"));
    }
  }
}

TEST_F(Qmatgen, TheFourthEntryChoosesTheFormByNumberOrWord) {
  const struct {
    const char* par;
    bool drude;
  } cases[] = {{"1 300 1\n", false},          {"1 300 1 0\n", false},
               {"1 300 1 original\n", false}, {"1 300 1 comment 1\n", false},
               {"1 300 1 drude\n", true},     {"1 300 1 DRUDE a comment\n", true},
               {"1 300 1 1 the Drude form\n", true}, {"1 300 1\n1.0\n", true}};
  std::string suite_table, drude_table;
  for (const auto& c : cases) {
    SetUpFolder();
    Write("qmatgen.par", c.par);
    ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << c.par << r.output;
    const std::string table = Read("charged/mat002.dat");
    std::string& same = c.drude ? drude_table : suite_table;
    if (same.empty()) same = table;
    EXPECT_EQ(table, same) << c.par;
    EXPECT_NE(Read("charged/levels.csv").find(c.drude ? ",drude," : ",specified,"), std::string::npos)
        << c.par;
    EXPECT_NE(r.error.find(c.drude ? "the Drude form\n" : "the original form"), std::string::npos)
        << c.par << r.error;
  }
  EXPECT_NE(suite_table, drude_table);
}

TEST_F(Qmatgen, AnOptionalEntryThatStartsLikeANumberIsReadWholeOrRefused) {
  // A mistyped number must never pass for a comment: the run would go on with m* = 1 or no
  // mobility.
  const struct {
    const char* par;
    const char* entry;
  } cases[] = {{"1.0 300 1.0 drude 0,4 120\n", "fifth"}, {"1.0 300 1.0 drude 0.4abc\n", "fifth"},
               {"1.0 300 1.0 drude nan\n", "fifth"},     {"1.0 300 1.0 drude inf 120\n", "fifth"},
               {"1.0 300 1.0 drude -Inf\n", "fifth"},     {"1.0 300 1.0 drude 0.4 120abc\n", "sixth"},
               {"1.0 300 1.0 drude 0.4 NaN\n", "sixth"},  {"1.0 300 1.0 drude 0.4 .5e\n", "sixth"},
               {"1.0 300 1.0 1abc\n", "fourth"},          {"1.0 300 1.0 +1e\n", "fourth"}};
  for (const auto& c : cases) {
    SetUpFolder();
    Write("qmatgen.par", c.par);
    const ProgramResult r = Run(QMATGEN);
    EXPECT_EQ(r.status, 1) << c.par;
    EXPECT_NE(r.output.find(std::string("Can't read 'qmatgen.par' file: its ") + c.entry + " entry"),
              std::string::npos) << c.par << r.output;
    EXPECT_FALSE(Exists("charged/levels.csv")) << c.par;
  }
  // Words are still comments: the mass and mobility as given, or their defaults.
  SetUpFolder();
  Write("qmatgen.par", "1.0 300 1.0 drude 0.4 120 a comment 7\n");
  EXPECT_EQ(Run(QMATGEN).status, 0);
  SetUpFolder();
  Write("qmatgen.par", "1.0 300 1.0 drude m*=0.4\n");
  EXPECT_EQ(Run(QMATGEN).status, 0);
}

TEST_F(Qmatgen, ASpheresChargeIsItsConductorsAtTheRunsRadiusAndPotential) {
  // A sphere with the charge of a conducting sphere of its volume at 1 V and 1 nm voxels, equal on
  // its surface voxels; qsmooth copies it into 2 levels, so the top level carries all of it. At
  // radius a and potential U, levels.csv's charge_e must sum to 4 pi eps0 a U / e (the sign
  // included), and a potential and its negative give the same tables byte for byte.
  const Example example = MakeExample(ExampleShape::kSphere, 20, ChargePattern::kUniform, 1);
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), example));
  Write("qsmooth.par", "-1 surface\n0 volume\n0 mode\n2 levels\n");
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  const double kElectronsPerMetreVolt = 4 * M_PI * 8.8541878128e-12 / 1.602176634e-19;
  const struct {
    float potential, radius;
  } cases[] = {{1, 0.02f}, {-1, 0.02f}, {2.5f, 0.02f}, {1, 0.1f}, {-40, 0.35f}, {40, 0.35f}};
  std::map<std::string, std::string> tables_of;  // by |U| and radius
  for (const auto& c : cases) {
    const std::string name = FormatGeneral(c.potential) + " V, " + FormatGeneral(c.radius) + " um";
    SCOPED_TRACE(name);
    Write("ddscat.par", ExampleDdscatPar({"diel/silica"}, 0.5f, c.radius));
    Write("qmatgen.par", FormatGeneral(c.potential) + " 300 1 drude\n");
    ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << r.output;
    double sum = 0;
    const std::vector<std::string> rows = Lines(Read("charged/levels.csv"));
    for (size_t i = 1; i < rows.size(); ++i) sum += std::stod(rows[i].substr(rows[i].rfind(',') + 1));
    const double expected = kElectronsPerMetreVolt * static_cast<double>(c.radius) * 1e-6 * c.potential;
    EXPECT_NEAR(sum, expected, 1e-5 * std::fabs(expected));
    const std::string tables = Read("charged/mat001.dat") + Read("charged/mat002.dat");
    const std::string key = FormatGeneral(std::fabs(c.potential)) + " " + FormatGeneral(c.radius);
    if (tables_of.count(key)) {
      EXPECT_EQ(tables, tables_of[key]);
    } else {
      tables_of[key] = tables;
    }
  }
}
