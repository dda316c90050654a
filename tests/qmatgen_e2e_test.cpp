// End-to-end runs of qmatgen in folders laid out as the pipeline leaves them.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <sstream>

#include "tests/harness.h"
#include "tests/qmatgen_fixture.h"
#include "numtext/numtext.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"


// One run on the fixture's small particle (four dipoles, two materials, three charge levels) is
// followed through all it leaves: console text, shape file, parameter file, tables and level
// report. They share one numbering of the six new materials, so a slip in one output shows against
// the others.
TEST_F(Qmatgen, WritesACompleteChargedFolder) {
  SetUpFolder();
  ProgramResult r = Run(QMATGEN);
  EXPECT_EQ(r.status, 0) << r.output;
  // The opening of the console text is compared character for character, which also fixes the
  // order of the steps. It stops at the first heading of index rows, because computed values
  // follow. That heading names table 3 for material 1, its highest level: (1 - 1) * 3 + 3.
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
  // The end is compared apart from the start because the index rows between them hold computed
  // numbers. The leading newline demands that O.K. begins a line of its own.
  const std::string expected_end =
      "\nO.K.\nFree_teleso(): Unallocating particle space...O.K.\n"
      "Free_mat(): Unallocating material space...O.K.\n";
  EXPECT_TRUE(EndsWith(r.output, expected_end));

  // The shape file: header copied, each dipole with (m - 1) L + v.
  std::vector<std::string> shape = Lines(Read("charged/shape.dat"));
  // Seven header lines and one row for each dipole. The assertion stops the test here, since the
  // indexing below would run past the end of a shorter file.
  ASSERT_EQ(shape.size(), 7u + 4u);
  EXPECT_EQ(shape[6], "     JA  IX  IY  IZ ICOMP(x,y,z)");
  // Centre (1, 1, 1): dipole (1,1,1) is (0,0,0) with level 2; (2,2,1) is (1,1,0), level 3.
  EXPECT_EQ(shape[7], "1\t0\t0\t0\t2\t2\t2");
  // Dipole 2 has base material 2 at level 1, so (2 - 1) * 3 + 1 = 4. Dipole 1 above is material 1
  // at level 2, which gives 2, and dipole 4 below is material 2 at level 3, which gives 6. The
  // number stands three times because these dipoles have the same material along each axis.
  EXPECT_EQ(shape[8], "2\t1\t0\t0\t4\t4\t4");
  EXPECT_EQ(shape[10], "4\t1\t1\t0\t6\t6\t6");

  // The two base tables are replaced by six names in numbering order, so that entry k of the list
  // is material k of the shape file. The names carry no folder, as the file lies beside the tables
  // in charged/. Both ranges are written with equal ends and a count of 1: one wavelength and one
  // radius.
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
  // Six lines are three header lines and the three rows of the base table. Tables of levels that
  // no dipole uses, such as number 3, are written too, because the list in ddscat.par names all
  // six.
  for (int k = 1; k <= 6; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "charged/mat%03d.dat", k);
    EXPECT_EQ(Lines(Read(name)).size(), 6u) << name;
  }
  // The metal's epsilon (-10, 1.2) at 0.55 gives n = sqrt(-10 - 1.2i) = 0.189397 - 3.16794i.
  std::vector<std::string> metal = Lines(Read("charged/mat004.dat"));
  // Table 4 is material 2 at level 1, which carries no charge, so it shows the conversion from
  // epsilon to n and k alone. Index 4 is the second data row after three header lines. The
  // imaginary part is stored as a positive number, the sign DDSCAT takes for absorption.
  EXPECT_EQ(metal[4], "0.55\t0.189397\t3.16794");
  // The level report: level 1 carries nothing; one dipole each of (1, 2), (1, 1), (2, 1), (2, 3).
  const std::vector<std::string> report = Lines(Read("charged/levels.csv"));
  // One heading and six rows, one for each new material, in the order of the table numbers.
  ASSERT_EQ(report.size(), 7u);
  EXPECT_EQ(report[0], "material,base_material,level,electrons_per_voxel,carriers_per_m3,"
                       "plasma_energy_eV,damping_rate_per_s,dipoles,charge_electrons,permittivity,"
                       "charge_e");
  // The first 12 characters are material 1, base material 1, level 1, then zero electrons,
  // carriers and plasma energy. The damping rate comes next and is left out of both comparisons on
  // this row.
  EXPECT_EQ(report[1].substr(0, 12), "1,1,1,0,0,0,");
  // The last 16 characters hold the final four columns: one dipole, no charge, the word specified
  // for the permittivity and a zero charge_e.
  EXPECT_EQ(report[1].substr(report[1].size() - 16), ",1,0,specified,0");
  // Dipole counts in table order, the level running fastest: material 1 at levels 1, 2, 3, then
  // material 2. They add up to the four dipoles, and the zeros show that an unused level keeps its
  // row.
  const char* dipoles[] = {"1", "1", "0", "1", "0", "1"};
  for (int k = 1; k <= 6; ++k) {
    // Splits the row at its commas. getline yields no field after a trailing comma, so an empty
    // last column would give 10 fields and fail the count below.
    const std::vector<std::string> fields = [&] {
      std::vector<std::string> f;
      std::stringstream row(report[k]);
      for (std::string field; std::getline(row, field, ',');) f.push_back(field);
      return f;
    }();
    // Stops before fields 3, 7 and 8 are read from a row that may be too short.
    ASSERT_EQ(fields.size(), 11u) << report[k];
    EXPECT_EQ(fields[7], dipoles[k - 1]) << report[k];
    // The charge of a row must be its electrons per voxel times its dipoles. A level without
    // dipoles must therefore report zero charge, even though its electrons per voxel need not be
    // zero.
    EXPECT_NEAR(std::stod(fields[8]), std::stod(fields[3]) * std::stod(fields[7]), 1e-9) << report[k];
  }
  // The bracketing rows of the metal around 0.5 µm, as they stand in mat006.
  std::vector<std::string> top = Lines(Read("charged/mat006.dat"));
  // The two rows printed on the console must be the text of the table itself, not the same values
  // in another format. Table 6 is material 2 at its highest level, (2 - 1) * 3 + 3.
  EXPECT_NE(r.output.find("(charged/mat006.dat):\n" + top[4] + "\n" + top[5] + "\nO.K.\n"),
            std::string::npos);
}

// The first run makes six tables and the second, with two levels, only four, so tables 5 and 6 are
// left over and must go. Everything else in the folder has to survive both that second run and a
// third one that fails.
TEST_F(Qmatgen, ASecondRunReplacesItsOwnFilesAndKeepsEveryOther) {
  // charged/ directly, and charged as a link to a folder elsewhere: the same rule.
  for (bool linked : {false, true}) {
    // Each pass starts from nothing: the real charged/ of the first pass would stand where the
    // second has to put its link.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetUpFolder();
    if (linked) {
      std::filesystem::create_directory(Path("elsewhere"));
      // The link's target is relative, so it is resolved from the folder that holds the link and
      // leads to the elsewhere folder made just before.
      std::filesystem::create_directory_symlink("elsewhere", Path("charged"));
    }
    ASSERT_EQ(Run(QMATGEN).status, 0);
    // DDSCAT's results and the user's notes beside the tables.
    for (const char* name : {"charged/qtable", "charged/w000r000ori.avg", "charged/notes.tex",
                             "charged/mat01.dat", "charged/matrix.dat"})
      Write(name, "precious");
    // A subfolder is foreign to the program as well, and clearing the folder recursively would
    // lose it.
    std::filesystem::create_directory(Path("charged/keep"));
    SetUpFolder(2);  // two levels now: four tables
    ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << r.output;
    // Two materials at two levels end at table 4, so table 5 can only come from the first run. The
    // decoys mat01.dat and matrix.dat resemble the tables' names but lack the three digits, and a
    // loose pattern such as mat*.dat would delete them.
    EXPECT_FALSE(Exists("charged/mat005.dat")) << linked;
    EXPECT_TRUE(Exists("charged/mat004.dat")) << linked;
    for (const char* name : {"charged/qtable", "charged/w000r000ori.avg", "charged/notes.tex",
                             "charged/mat01.dat", "charged/matrix.dat"})
      EXPECT_EQ(Read(name), "precious") << name << " " << linked;
    EXPECT_TRUE(Exists("charged/keep"));
    // A failed run keeps them too, and leaves no temporary file.
    Write("charge.dat", "word\n");
    // charge.dat no longer begins with a number, so this run must fail while charged/ still holds
    // the results of the good one.
    EXPECT_EQ(Run(QMATGEN).status, 1);
    EXPECT_EQ(Read("charged/qtable"), "precious");
    // A leftover temporary file is recognised by a leading dot in its name. The iterator skips the
    // entries . and .. itself, so no exception is needed for them, and it follows charged when
    // that is a link.
    for (const auto& entry : std::filesystem::directory_iterator(Path("charged")))
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

// A good run comes first, so that the failing one has a complete folder it could damage.
TEST_F(Qmatgen, TooFewMaterialFilesRingsTheBellAndChangesNothing) {
  SetUpFolder();
  ASSERT_EQ(Run(QMATGEN).status, 0);
  // Taken after the good run and compared with the folder after the failed one, so a changed,
  // added or removed entry shows.
  const auto before = Snapshot(Path("charged"));
  // Three materials are now claimed while ddscat.par names two tables.
  Write("materials.dat", "3");
  ProgramResult r = Run(QMATGEN);
  EXPECT_EQ(r.status, 1);
  // The text searched for begins with the last table's name, so the error has to follow the
  // printed list of files directly. The \a is the bell character and is part of the expected
  // output.
  EXPECT_NE(r.output.find("diel/metal\nERROR! Too few material files in 'ddscat.par' for the "
                          "'shape.dat'!\a\n"),
            std::string::npos);
  // A failed run leaves the folder of the last good one, with no temporary file.
  EXPECT_EQ(Snapshot(Path("charged")), before);
}

// Each case starts from a good folder, spoils one thing and expects exit status 1 with a message
// at the very end of the output. To add a case, spoil only one input; otherwise the earlier of two
// checks decides which message appears.
TEST_F(Qmatgen, BadInputsStopWithAMessage) {
  const struct {
    const char* name;
    // Receives the fixture as an argument because the lambdas capture nothing, yet need its Write,
    // Read and Path.
    std::function<void(Qmatgen&)> spoil;
    // Compared with the end of the output only, as the progress text before it depends on how far
    // the run came. Messages that begin with a progress line such as Writing
    // 'charged/shape.dat'... also fix the step at which the run stopped. Exponents are expected
    // with three digits, as in 3e+038.
    std::string message;
    // True only for the two cases that spoil diel/metal, the table of material 2: those of
    // material 1 may be written by then. False demands that table 1 is absent; true demands
    // nothing.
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
         // Only the count changes, from 4 to 5, and the table keeps its four rows. If the header
         // text were not found, replace would throw, so the case can't run on an unspoiled file.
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
         // Both ends of the radius range change. A radius of 1e-30 is above 0 and passes the check
         // that stops the case "radius 0", so it is the carrier density computed from it that ends
         // the run.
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
  // The order inside the loop matters: empty the folder, build a good one, spoil it, run.
  for (const auto& c : cases) {
    // Without this, tables from an earlier case could make the check for mat001.dat fail, and the
    // plain file named charged from one case would block the next.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    SetUpFolder();
    // Comes after SetUpFolder, which would otherwise write good inputs over the spoiled ones.
    c.spoil(*this);
    ProgramResult r = Run(QMATGEN);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(EndsWith(r.output, c.message)) << c.name;
    if (!c.material_tables) {
      EXPECT_FALSE(Exists("charged/mat001.dat")) << c.name;
    }
  }
}

// Odd but usable inputs must still succeed. Each case changes one thing and looks for its warning
// on standard error, while standard output must stay free of the word Warning.
TEST_F(Qmatgen, ProbableMistakesAreWarnedOnStandardError) {
  const struct {
    const char* name;
    std::function<void(Qmatgen&)> change;
    // With a text, it is enough that standard error contains it, as the line naming the
    // permittivity form is printed too. Empty means that standard error must be exactly that one
    // line.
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
         // Both ends of the wavelength range become 5 um, far above the last row of diel/glass at
         // 0.6 um.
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
         // The 11 characters replaced include both quotes. The name given instead is one DDSCAT
         // knows, for a target it generates from parameters.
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
    // The case "ten materials" calls SetUpFolder a second time here, with five levels instead of
    // three: 2 x 5 = 10 new materials, one above the limit of 9 in the warning.
    c.change(*this);
    ProgramResult r = Run(QMATGEN);
    EXPECT_EQ(r.status, 0) << c.name << r.output;
    // Checked for every case, so a warning sent to the wrong stream fails even when its text is
    // right.
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << c.name;
    // The form is always named; nothing else when nothing is odd.
    if (c.warning.empty())
      EXPECT_EQ(r.error, "Added permittivity: the original form (write drude as the fourth entry "
                         "of 'qmatgen.par' for the Drude form)\n") << c.name;
    else
      EXPECT_NE(r.error.find(c.warning), std::string::npos) << c.name << ": " << r.error;
  }
}

// Three runs in one folder separate the two conditions of this refusal: a sheet with volume
// smoothing is refused, a sheet without it must not get this message, and a layer with it
// succeeds.
TEST_F(Qmatgen, SheetCarriersRefuseAChargeSpreadIntoTheVolume) {
  // With the bands, volume smoothing leaves every inner dipole at level 1, where a sheet has no
  // carrier: the cause is named, and charged/ is not made.
  SetUpFolder();
  Write("qmatgen.par", "1 300 1 drude sheet\n");
  // The second line is the v that the message quotes. qsmooth itself is not run here: only its
  // parameter file changes, while the levels in shape.3m stay those of the fixture, so the cause
  // must be read from this file.
  Write("qsmooth.par", "1\n1.5\n0\n3\n");
  ProgramResult r = Run(QMATGEN);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Can't place sheet carriers: 'qsmooth.par' spreads the charge into the volume (line 2: "
                          "v = 1.5)"), std::string::npos) << r.output;
  // The shape file stands for the whole folder here: the refusal has to come before it is written.
  EXPECT_FALSE(Exists("charged/shape.dat"));
  // No volume smoothing: not this refusal (the layer takes the same folder).
  Write("qsmooth.par", "1\n0\n0\n3\n");
  // Only the absence of this message is tested, not the status, because a sheet may be refused on
  // this particle for another reason.
  r = Run(QMATGEN);
  EXPECT_EQ(r.output.find("spreads the charge into the volume"), std::string::npos) << r.output;
  Write("qmatgen.par", "1 300 1 drude layer\n");
  // The smoothing of the first run is back and only the word layer differs, so success here shows
  // that v = 1.5 alone is no error.
  Write("qsmooth.par", "1\n1.5\n0\n3\n");
  EXPECT_EQ(Run(QMATGEN).status, 0);
}

