#include <gtest/gtest.h>

#include <climits>

#include "tools/example_files.h"

#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(Getmat, NumbersByBaseMaterialThenLevel) {
  const struct {
    int m, v, L, k;
  } cases[] = {{2, 3, 3, 6}, {1, 1, 3, 1}, {3, 1, 1, 3}, {1, 0, 3, 1}, {2, 0, 3, 4}, {2, 255, 255, 510}};
  for (const auto& c : cases) EXPECT_EQ(Getmat(c.m, c.v, c.L), c.k);
}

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
  part.xs = 2, part.ys = 3, part.zs = 4;
  Put(part, 6, 2, 4, 1), Putm(part, 6, 2, 4, 3);  // dipole (4, -1, 0)
  Put(part, 2, 3, 4, 1);                          // dipole (0, 0, 0), level 0
  std::FILE* in = TempFileWith("12 4 -1 0 2 2 2\n0 1 1 1 1 1 1\n 13\t4 -1 0\n1 2 1\n99 0 0 0 2 1 2\n\n  \n");
  std::FILE* out = std::tmpfile();
  EXPECT_EQ(CopyDipoleTable(in, out, part, 3, 2, 3), "");
  // Index 0 writes nothing; a voxel of level 0 takes level 1.
  EXPECT_EQ(FileContents(out), "12\t4\t-1\t0\t6\t6\t6\n13\t4\t-1\t0\t3\t6\t3\n99\t0\t0\t0\t4\t1\t4\n");
  std::fclose(in);
  std::fclose(out);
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

struct ParRun {
  int status;
  std::string out, console;
  RunState state;
};

ParRun Rewrite(const std::string& par, int N, int L) {
  ParRun run;
  run.state.materials = N;
  run.state.levels = L;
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

TEST(ChargedPar, MoreFilesThanMaterialsAndFourDigitNames) {
  ParRun run = Rewrite("0x3 = NCOMP\n'a' 1\n'b' 2\n  'c'\nlast", 2, 500);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.state.matfiles, 3);
  EXPECT_EQ(run.state.matfilename, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_NE(run.out.find("1000 = NCOMP = number of dielectric materials\n'mat001.dat'\n"), std::string::npos);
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
    EXPECT_EQ(run.console.substr(run.console.find("Can't")), c.message);
  }
}

TEST(ChargedShape, RowsAreWrittenAsPrintfWritesThem) {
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
    std::string got = "before|";
    AppendDipoleRow(got, r.index, r.x, r.y, r.z, r.m[0], r.m[1], r.m[2]);
    EXPECT_EQ(got, std::string("before|") + expected);
  }
}
