/*
 * Checks the material numbering, the copying of the shape table and the rewriting of ddscat.par by
 * feeding small texts through temporary files and comparing output, messages and counts. Printed
 * text is caught with gtest's stdout capture, which allows one capture at a time, so the helpers
 * that capture must not be called inside another capture. Cube supplies a particle together with
 * matching table rows, so that a sheet's normals and counts can be worked out by hand; Rewrite
 * plays the same part for ddscat.par. Expected material numbers are literals, so a change of the
 * numbering has to be made here too.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <sstream>

#include "shapes/example_files.h"

#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Base material m's block begins at (m - 1) * L + 1, so m = 2, v = 3, L = 3 gives 3 + 3 = 6. A v
// of 0 shares the number of level 1: m = 2, v = 0 gives 4, where plain addition would give 3, the
// last number of material 1.
TEST(Getmat, NumbersByBaseMaterialThenLevel) {
  const struct {
    int m, v, L, k;
  } cases[] = {{2, 3, 3, 6}, {1, 1, 3, 1}, {3, 1, 1, 3}, {1, 0, 3, 1}, {2, 0, 3, 4}, {2, 255, 255, 510}};
  for (const auto& c : cases) EXPECT_EQ(Getmat(c.m, c.v, c.L), c.k);
}

// The search for the heading is case-sensitive, and without a match the whole input is copied and
// the answer is false. NAT is the integer that begins its line: 4663 is taken although two more
// numbers stand before the "=".
TEST(ChargedShape, HeaderStopsAfterTheJALineAndGivesNAT) {
  const struct {
    std::string in;
    bool found;
    std::string out;
    long nat;
  } cases[] = {
      {"desc\n  JA IX IY IZ\n1 2 3 4 1 1 1\n", true, "desc\n  JA IX IY IZ\n", -1},
      {"JA first\n1 0 0 0 1 1 1\n", true, "JA first\n", -1},
      {"d\n  12 = NAT\nJA\n", true, "d\n  12 = NAT\nJA\n", 12},
      {"d\n4663  1.7321  1.4063 = NAT, alpha_1-3\nJA\n", true,
       "d\n4663  1.7321  1.4063 = NAT, alpha_1-3\nJA\n", 4663},
      {"no heading\nja lower\n", false, "no heading\nja lower\n", -1},
      {"", false, "", -1},
  };
  for (const auto& c : cases) {
    std::FILE* in = TempFileWith(c.in);
    std::FILE* out = std::tmpfile();
    // Starts at 0, which no case expects, so the -1 cases show that CopyHeader sets nat itself.
    long nat = 0;
    EXPECT_EQ(CopyHeader(in, out, &nat), c.found);
    EXPECT_EQ(FileContents(out), c.out);
    EXPECT_EQ(nat, c.nat) << c.in;
    std::fclose(in);
    std::fclose(out);
  }
}

TEST(ChargedShape, DipoleRowsGetTheNewMaterials) {
  TELESO part;
  CaptureStdout();
  Create_teleso(part, 8);
  Create_mat(part, 8);
  GetCapturedStdout();
  // The centre is added to a row's coordinates to find its voxel: (4, -1, 0) + (2, 3, 4) = (6, 2,
  // 4).
  part.xs = 2, part.ys = 3, part.zs = 4;
  Put(part, 6, 2, 4, 1), Putm(part, 6, 2, 4, 3);  // dipole (4, -1, 0)
  Put(part, 2, 3, 4, 1);                          // dipole (0, 0, 0), level 0
  // Row 13 is split over two lines and mixes tabs with blanks, because the table is read as a
  // stream of numbers. The row with index 0 points at the empty voxel (3, 4, 5) and still passes,
  // since it is skipped before the material and voxel checks.
  std::FILE* in = TempFileWith("12 4 -1 0 2 2 2\n0 1 1 1 1 1 1\n 13\t4 -1 0\n1 2 1\n99 0 0 0 2 1 2\n\n  \n");
  std::FILE* out = std::tmpfile();
  // The three axes are renumbered separately: at level 3 of 3 the materials 1 2 1 become 3 6 3,
  // and at level 0 the materials 2 1 2 become 4 1 4.
  EXPECT_EQ(CopyDipoleTable(in, out, part, 3, 2, 3), "");
  // Index 0 writes nothing; a voxel of level 0 takes level 1.
  EXPECT_EQ(FileContents(out), "12\t4\t-1\t0\t6\t6\t6\n13\t4\t-1\t0\t3\t6\t3\n99\t0\t0\t0\t4\t1\t4\n");
  std::fclose(in);
  std::fclose(out);
  // The first dipole 9 is refused for its material, which is checked before its voxel. The second
  // needs the centre added in a wider type, as 2147483647 + 2 does not fit an int. A nat of -1
  // turns the row count off; the last two cases have sound rows and fail on the count alone.
  const struct {
    const char* table;
    long nat;
    std::string fault;
  } faults[] = {
      {"1 0 0 0 1 1 1\n2 0 0 x 1 1 1\n", -1,
       "line 2 of its dipole table holds 'x' where rows of seven integers are expected"},
      {"1 0 0 0 1 1 1\n2 0 0 0 1 1\n", -1,
       "its dipole table ends inside a row of seven integers"},
      {"1 0 0 0 1 1 1.5\n", -1,
       "line 1 of its dipole table holds '1.5' where rows of seven integers are expected"},
      {"7 0 0 0 1 3 1\n", -1, "dipole 7 has the material 3, outside 1..2 ('materials.dat')"},
      {"8 0 0 0 0 1 1\n", -1, "dipole 8 has the material 0, outside 1..2 ('materials.dat')"},
      {"9 2147483647 -2147483648 0 2147483647 1 1\n", -1,
       "dipole 9 has the material 2147483647, outside 1..2 ('materials.dat')"},
      {"9 2147483647 2147483647 -2147483648 2 1 1\n", -1,
       "dipole 9 at (2147483647, 2147483647, -2147483648) lies on no occupied voxel of 'shape.3d' "
       "(another particle, or another centre?)"},
      {"5 1 0 0 1 1 1\n", -1,
       "dipole 5 at (1, 0, 0) lies on no occupied voxel of 'shape.3d' (another particle, or "
       "another centre?)"},
      {"1 0 0 0 1 1 1\n", 2, "its NAT line counts 2 dipoles, its table holds 1 rows"},
      {"1 0 0 0 1 1 1\n2 4 -1 0 1 1 1\n", 1, "its NAT line counts 1 dipoles, its table holds 2 rows"},
  };
  for (const auto& f : faults) {
    in = TempFileWith(f.table);
    out = std::tmpfile();
    EXPECT_EQ(CopyDipoleTable(in, out, part, 3, 2, f.nat), f.fault) << f.table;
    std::fclose(in);
    std::fclose(out);
  }
}

namespace {

// A cube of edge 5 in a grid of 9 (voxels 2..6), centre (4, 4, 4): its outer shell at level 3,
// one face's middle voxel at level 2, the inside at level 1; the shape.dat rows of base material
// 2 (the middle of the inside at 1 1 2, anisotropic, where asked).
struct Cube {
  TELESO part;
  std::string rows;
  // Both flags change the centre voxel alone: one gives it different materials along the axes, the
  // other raises it to level 2. Either is a reason for a sheet to refuse the particle.
  Cube(bool anisotropic_centre, bool charged_centre) {
    part = MakeParticle(9, [](int x, int y, int z) {
      return x >= 2 && x <= 6 && y >= 2 && y <= 6 && z >= 2 && z <= 6;
    });
    CaptureStdout();
    Create_mat(part, 9);
    GetCapturedStdout();
    // x runs fastest, so the centre voxel gets the index 2 * 25 + 2 * 5 + 2 + 1 = 63, the number
    // in an expected fault below.
    long index = 0;
    for (int z = 2; z <= 6; ++z)
      for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x) {
          const bool shell = x == 2 || x == 6 || y == 2 || y == 6 || z == 2 || z == 6;
          const bool centre = x == 4 && y == 4 && z == 4;
          Putm(part, x, y, z, shell ? 3 : centre && charged_centre ? 2 : 1);
          // Must follow the line above, whose level 3 it overwrites. It makes the dipole (2, 0, 0)
          // distinguishable from the rest of the shell.
          if (x == 6 && y == 4 && z == 4) Putm(part, x, y, z, 2);
          const std::string m = centre && anisotropic_centre ? "1 1 2" : "2 2 2";
          rows += std::to_string(++index) + " " + std::to_string(x - 4) + " " + std::to_string(y - 4) + " " +
                  std::to_string(z - 4) + " " + m + "\n";
        }
  }
  ~Cube() {
    CaptureStdout();
    Free_teleso(part);
    Free_mat(part);
    GetCapturedStdout();
  }
  // The copied table in the given place; fault gets CopyDipoleTable's answer.
  std::vector<std::vector<double>> Copy(CarrierPlace carriers, DipoleCounts& counts, std::string& fault) {
    std::FILE* in = TempFileWith(rows);
    std::FILE* out = std::tmpfile();
    // The 125 is 5 * 5 * 5 rows. Counts are added to what counts already holds, so it must be
    // fresh for each call. A fault inside a row returns before the gathered rows are written, so
    // the table may then be empty.
    fault = CopyDipoleTable(in, out, part, 3, 2, 125, &counts, carriers);
    std::vector<std::vector<double>> table;
    std::istringstream text(FileContents(out));
    for (std::string line; std::getline(text, line);) {
      // Read as doubles because a sheet's rows carry three angles after the seven integers; the
      // number of fields tells the two formats apart.
      std::istringstream fields(line);
      table.emplace_back();
      for (double v; fields >> v;) table.back().push_back(v);
    }
    std::fclose(in);
    std::fclose(out);
    return table;
  }
};

}  // namespace

TEST(ChargedShape, ASheetsSurfaceDipolesTurnTheirUnchargedAxisAlongTheNormal) {
  Cube cube(false, false);
  DipoleCounts counts;
  std::string fault;
  const auto table = cube.Copy(CarrierPlace::kSheet, counts, fault);
  ASSERT_EQ(fault, "");
  ASSERT_EQ(table.size(), 125u);
  // Base material 2's block: 5 uncharged, 6..8 levels 1..3 on the surface.
  for (const auto& row : table) {
    ASSERT_EQ(row.size(), 10u);
    const int x = static_cast<int>(row[1]), y = static_cast<int>(row[2]), z = static_cast<int>(row[3]);
    const bool shell = std::abs(x) == 2 || std::abs(y) == 2 || std::abs(z) == 2;
    // A sheet's block has L + 1 numbers, so base material 2 starts at 1 * 4 + 1 = 5. A surface
    // dipole without a direction would show its level's number on this axis too, so the check also
    // proves that the cube has none.
    EXPECT_EQ(row[4], 5) << x << " " << y << " " << z;
    EXPECT_EQ(row[5], !shell ? 5 : x == 2 && y == 0 && z == 0 ? 7 : 8);
    EXPECT_EQ(row[6], row[5]);
    if (!shell) {
      EXPECT_EQ(row[7] + row[8] + row[9], 0.0);
      continue;
    }
    // The first axis of the frame (DDSCAT's R(., 1)) points out of the cube.
    const double axis[3] = {std::cos(row[7]), -std::sin(row[7]) * std::cos(row[9]), std::sin(row[7]) * std::sin(row[9])};
    const int c[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
      // The axis has unit length and the coordinate is 2 or -2, so a product above 0.4 means an
      // outward component above 0.2. On edges and corners this must hold along two or three axes
      // at once.
      if (std::abs(c[a]) == 2) {
        EXPECT_GT(axis[a] * c[a], 0.4) << x << " " << y << " " << z;
      } else {
        // A coordinate of 0 lies on a mirror plane of the cube, so the normal has no component
        // there. A coordinate of 1 or -1 is multiplied by 0 and passes, since symmetry fixes
        // nothing for it. The tolerance leaves room for angles written with nine decimals.
        EXPECT_NEAR(axis[a] * (c[a] == 0 ? 1 : 0), 0, 1e-8) << x << " " << y << " " << z;
      }
    }
  }
  // Counted by the tangential material; every level 1 dipole is inside.
  EXPECT_EQ(counts.per_material, (std::vector<long>{0, 0, 0, 0, 0, 27, 0, 1, 97}));
  // The shell has 125 - 27 = 98 dipoles, one of them at level 2. Index 0 stays empty because level
  // 0 is counted as level 1.
  EXPECT_EQ(counts.per_level, (std::vector<long>{0, 27, 1, 97}));
  EXPECT_EQ(counts.per_level_surface, (std::vector<long>{0, 0, 1, 97}));
}

TEST(ChargedShape, TheVolumeKeepsTheBaseMaterialsAndASheetRefusesWhatItCannotCarry) {
  {
    Cube cube(true, false);
    DipoleCounts counts;
    std::string fault;
    const auto table = cube.Copy(CarrierPlace::kVolume, counts, fault);
    ASSERT_EQ(fault, "");
    // The centre keeps its 1 1 2 unchanged, as the isotropy check applies to sheets alone, and no
    // angles follow the seven integers.
    for (const auto& row : table) {
      ASSERT_EQ(row.size(), 7u);
      const bool centre = row[1] == 0 && row[2] == 0 && row[3] == 0;
      EXPECT_EQ(row[4], centre ? 1 : 2);
      EXPECT_EQ(row[6], 2);
    }
  }
  // The first fault stops the copying at the row concerned and can name the dipole. The second is
  // a total reported after the last row, so it gives a number and no place.
  const struct {
    bool anisotropic, charged_centre;
    const char* fault;
  } cases[] = {
      {true, false, "dipole 63 at (0, 0, 0) has the materials 1, 1, 2 along x, y, z: sheet carriers need an "
                    "isotropic base material"},
      {false, true, "1 dipoles inside the particle (off its surface) hold a charge level above 1: the charge is "
                    "spread into the volume"},
  };
  for (const auto& c : cases) {
    Cube cube(c.anisotropic, c.charged_centre);
    DipoleCounts counts;
    std::string fault;
    cube.Copy(CarrierPlace::kSheet, counts, fault);
    // Compares the beginning alone, which leaves the advice at the end of the message free to
    // change.
    EXPECT_EQ(fault.substr(0, std::string(c.fault).size()), c.fault);
  }
  // A lone voxel has no surface direction.
  TELESO lone = MakeParticle(5, [](int x, int y, int z) { return x == 2 && y == 2 && z == 2; });
  CaptureStdout();
  Create_mat(lone, 5);
  GetCapturedStdout();
  Putm(lone, 2, 2, 2, 2);
  std::FILE* in = TempFileWith("1 0 0 0 1 1 1\n");
  std::FILE* out = std::tmpfile();
  // One directionless dipole out of one surface dipole exceeds the limit of a tenth (1 * 10 > 1),
  // so the table is refused; below that limit such dipoles are accepted and given isotropic
  // carriers.
  EXPECT_NE(CopyDipoleTable(in, out, lone, 2, 1, 1, nullptr, CarrierPlace::kSheet).find("no surface direction"),
            std::string::npos);
  std::fclose(in);
  std::fclose(out);
  CaptureStdout();
  Free_teleso(lone);
  Free_mat(lone);
  GetCapturedStdout();
}

namespace {

struct ParRun {
  int status;
  std::string out, console;
  RunState state;
};

// N and L are what WriteChargedShape leaves in the state. N may differ from the count in par,
// which gives the number of material lines to read.
ParRun Rewrite(const std::string& par, int N, int L, CarrierPlace carriers = CarrierPlace::kLayer) {
  ParRun run;
  run.state.materials = N;
  run.state.levels = L;
  run.state.carriers = carriers;
  std::FILE* in = TempFileWith(par);
  std::FILE* out = std::tmpfile();
  CaptureStdout();
  run.status = RewriteParFile(in, out, run.state);
  run.console = GetCapturedStdout();
  run.out = FileContents(out);
  std::fclose(in);
  std::fclose(out);
  return run;
}

}  // namespace

TEST(ChargedPar, MaterialListWavelengthAndRadius) {
  // The material line itself contains "NCOMP =" and must be taken as a name, not as a second
  // count. Ranges shrink to their first value: 0.5 to 0.6 in 3 steps becomes 0.5 0.5 1 'LIN'.
  ParRun run = Rewrite(
      "head\n1 = NCOMP = number of dielectric materials\n'diel/gold' = comment with NCOMP =\n"
      "0.5000 0.6000 3 'INV' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n"
      "0.2 0.3 2 'LIN' = a_eff (1st,last)\nNCOMP without equals\n",
      1, 3);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "head\n3 = NCOMP = number of dielectric materials\n'mat001.dat'\n'mat002.dat'\n"
            "'mat003.dat'\n0.5 0.5 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)\n"
            "0.2 0.2 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)\n"
            "NCOMP without equals\n\n");
  EXPECT_EQ(run.console, "Number of material files: 1\ndiel/gold\n");
  EXPECT_EQ(run.state.matfilename, std::vector<std::string>{"diel/gold"});
  EXPECT_EQ(run.state.wavelenght, 0.5f);
  EXPECT_EQ(run.state.reff, 0.2f);
}

TEST(ChargedPar, ASheetReadsItsFramesFromAnAnisotropicTargetFile) {
  const std::string par = "x\n 'FROM_FILE' = CSHAPE*9 shape directive\n1 = NCOMP\n'a'\n";
  ParRun run = Rewrite(par, 1, 3, CarrierPlace::kSheet);
  EXPECT_EQ(run.status, 0);
  // The sheet needs 1 * (3 + 1) = 4 materials, one uncharged and three levels. The text is cut
  // before the file list, so the count and the shape directive are compared alone.
  EXPECT_EQ(run.out.substr(0, run.out.find("'mat001")),
            "x\n 'ANIFRMFIL' = CSHAPE*9 shape directive\n4 = NCOMP = number of dielectric materials\n");
  EXPECT_TRUE(run.state.from_file);
  run = Rewrite(par, 1, 3, CarrierPlace::kVolume);
  EXPECT_EQ(run.out, "x\n 'FROM_FILE' = CSHAPE*9 shape directive\n1 = NCOMP = number of dielectric materials\n"
                     "'mat001.dat'\n\n");
}

TEST(ChargedPar, MoreFilesThanMaterialsAndFourDigitNames) {
  // The count is accepted in hexadecimal, and names may be indented or followed by other text. The
  // new list has 2 * 500 = 1000 entries, from the number of materials and not from the 3 files
  // listed.
  ParRun run = Rewrite("0x3 = NCOMP\n'a' 1\n'b' 2\n  'c'\nlast", 2, 500);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.state.matfiles, 3);
  EXPECT_EQ(run.state.matfilename, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_NE(run.out.find("1000 = NCOMP = number of dielectric materials\n'mat001.dat'\n"), std::string::npos);
  // Three digits are a minimum width, so the name after mat999 grows to four digits instead of
  // wrapping or being cut.
  EXPECT_NE(run.out.find("'mat999.dat'\n'mat1000.dat'\nlast\n"), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.size() - 5), "last\n");  // no final break: one is added
}

TEST(ChargedPar, UnusableMaterialListsAreReported) {
  const struct {
    std::string par;
    std::string message;
  } cases[] = {
      {"257 = NCOMP\n", "Can't read 'ddscat.par' file: it lists 257 material files, at most 256 are possible\n"},
      {"2 = NCOMP\n'a'\n", "Can't read 'ddscat.par' file: it ends before its 2 material lines\n"},
      {"1 = NCOMP\n'my file' = blank in the name\n",
       "Can't read 'ddscat.par' file: material line 1 has no name in apostrophes (a blank inside "
       "the name?): 'my file' = blank in the name\n"},
  };
  for (const auto& c : cases) {
    ParRun run = Rewrite(c.par, 1, 2);
    EXPECT_EQ(run.status, 1) << c.par;
    // Skips whatever is printed before the message. Were there no "Can't" at all, substr would
    // throw and the test would fail by exception.
    EXPECT_EQ(run.console.substr(run.console.find("Can't")), c.message);
  }
}

TEST(ChargedShape, RowsAreWrittenAsPrintfWritesThem) {
  // The third row takes the limits of the integer types, the longest numbers a row can hold in
  // several of its columns, to show that the fixed row buffer does not cut them.
  const struct {
    long index;
    int x, y, z;
    long long m[3];
  } rows[] = {{1, 0, 0, 0, {1, 1, 1}},
              {12568, -21, 7, -1, {6, 2, 510}},
              {LONG_MAX, INT_MIN, INT_MAX, -1, {LLONG_MIN, 0, LLONG_MAX}},
              {-5, 100, -100, 1000000, {65280, 999, 1000}}};
  for (const auto& r : rows) {
    char expected[256];
    std::snprintf(expected, sizeof expected, "%ld\t%d\t%d\t%d\t%lld\t%lld\t%lld\n", r.index, r.x, r.y,
                  r.z, r.m[0], r.m[1], r.m[2]);
    // Text already present must survive, because CopyDipoleTable gathers many rows in one string.
    std::string got = "before|";
    AppendDipoleRow(got, r.index, r.x, r.y, r.z, r.m[0], r.m[1], r.m[2]);
    EXPECT_EQ(got, std::string("before|") + expected);
  }
}
