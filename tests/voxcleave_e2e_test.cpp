// End-to-end runs of voxcleave on particles made by the fixture helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "particle/shapefile.h"
#include "tests/harness.h"
#include "shapes/example_files.h"

namespace {

// Compared with the program's output as a whole, so spelling, spacing and line breaks all have to
// match.
const char kUsage[] =
    "Program voxcleave.exe a cut of a particle by a plane (to see the interior).\n"
    "Input: a shape form file (*.3d), output: new shape form file\n"
    "The cutting plane is given by three axis-cut lenghts.\n"
    "In the case that one or two cut-lenghts are 'infinite' some special double-cuts may be "
    "produced.\n"
    "\nExecution: voxcleave <input *.3d> <output *.3d> <x-cut> <y-cut> <z-cut>\n\n"
    "\nExample: voxcleave part.3d part2.3d 1 1 99999\n";

class Voxcleave : public InFolder {
 protected:
  // Reads a shape file back quietly.
  TELESO Load(const std::string& name) {
    TELESO part;
    std::FILE* f = std::fopen(Path(name).c_str(), "rb");
    EXPECT_TRUE(f);
    if (!f) return part;
    // Capturing starts only after the early return, because each capture has to be ended before
    // another can begin.
    testing::internal::CaptureStdout();
    // The order matters: the header supplies the grid edge in part.res, Create_teleso makes the
    // grid of that size, and only then is there room for the body.
    if (ReadShapeHeader(f, part, name.c_str()) == 0 && Create_teleso(part, part.res) == 0)
      ReadShapeBody(f, part);
    testing::internal::GetCapturedStdout();
    std::fclose(f);
    return part;
  }
  // The three lengths are passed as text, so tests can give words such as "0" or "-1" exactly as a
  // user would type them.
  ProgramResult Cleave(const std::string& a, const std::string& b, const std::string& c,
                       const std::string& in = "in.3d", const std::string& out = "out.3d") {
    return Run(VOXCLEAVE, {in, out, a, b, c});
  }
};

// Accepts each voxel whatever the grid, so the cube's edge is the size given to MakeParticle; the
// edge 7 cube uses it as well.
bool FullCube4(int, int, int) { return true; }

}  // namespace

// The centre is the integer half of the box, (0 + 3) / 2 = 1, so a voxel stays while (x-1) + (y-1)
// + (z-1) <= 1, that is x + y + z < 5. This holds for 32 of the 64 voxels. The box still spans
// 0..3 on x and z, because corners such as (3,0,0) survive.
TEST_F(Voxcleave, FullCubeCutByTheUnitPlane) {
  TELESO cube = MakeParticle(4, FullCube4);
  ASSERT_TRUE(WriteShape3d(Path("in.3d"), cube));
  ProgramResult r = Cleave("1", "1", "1");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output,
            "Initialisation...\n"
            "Create_teleso(): Alokujem hlavny blok pre teleso o dlzke 0.00 Mbyte...O.K.\n"
            "Reading input particle...O.K.\n"
            "Analysing the particle...O.K.\n"
            "Particle contains 64 voxels.\n"
            "Its center is: [1,1,1]\n"
            "Cutting the particle...OK\n"
            "Updating the characteristics of the cut particle...O.K.\n"
            "Writing the output file...Write_teleso(): Zapisujem subor out.3d ... O.K.\n"
            "O.K.\n"
            "Free_teleso(): Uvolnujem hlavny pamatovy blok...O.K.\n");
  TELESO out = Load("out.3d");
  EXPECT_EQ(out.realno, 32);
  EXPECT_EQ(out.byteno, 9);
  EXPECT_EQ(out.res, 4);
  EXPECT_EQ(out.xmin, 0); EXPECT_EQ(out.xmax, 3); EXPECT_EQ(out.zmin, 0); EXPECT_EQ(out.zmax, 3);
  EXPECT_EQ(out.xs, 0); EXPECT_EQ(out.ys, 0); EXPECT_EQ(out.zs, 0);
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(Get(out, x, y, z), x + y + z < 5 ? 1 : 0);
}

TEST_F(Voxcleave, VoxelsOnThePlaneStayAndTheExtendedSumDecides) {
  // A full cube of edge 21, centre (10, 10, 10). A voxel exactly on the plane stays (only a sum
  // above 1 removes): x-cut 2, the voxel 2 beyond the centre in x. With cuts 0.3, 3, 3 the voxel
  // (10, 5, 18) has 0/0.3 + (-5)/3 + 8/3, exactly 1 in real numbers: the sum in extended
  // precision, in the order x, y, then z, lies above 1 and removes it, where a sum in double
  // would keep it.
  TELESO cube = MakeParticle(21, [](int, int, int) { return true; });
  ASSERT_TRUE(WriteShape3d(Path("in.3d"), cube));
  // The first four cases pair a voxel on the plane with its neighbour one step beyond: an offset
  // of 2 over cut 2 gives 1 and stays, 3 over 2 gives 1.5 and goes. The other two offsets are 0,
  // so the 99999 terms add nothing to the exact 1. The last case, -5/3 + 7/3, is well below 1.
  const struct {
    const char *a, *b, *c;
    int x, y, z;
    bool kept;
  } cases[] = {{"2", "99999", "99999", 12, 10, 10, true},   {"2", "99999", "99999", 13, 10, 10, false},
               {"99999", "-2", "99999", 10, 8, 10, true},   {"99999", "-2", "99999", 10, 7, 10, false},
               {"0.3", "3", "3", 10, 5, 18, false},          {"0.3", "3", "3", 10, 5, 17, true}};
  for (const auto& c : cases) {
    // Stops at a failed run, since out.3d from the previous case would otherwise be read and
    // judged in its place.
    ASSERT_EQ(Cleave(c.a, c.b, c.c).status, 0);
    TELESO out = Load("out.3d");
    EXPECT_EQ(Get(out, c.x, c.y, c.z), c.kept ? 1 : 0)
        << c.a << " " << c.b << " " << c.c << " at " << c.x << " " << c.y << " " << c.z;
  }
}

// A voxel goes when dx/a + dy/b + dz/c is above 1. The length 99999 is not a special value but a
// very distant plane, so its small term still tips a voxel lying on the plane: 1/1 + 1/99999 is
// removed, 1/1 - 1/99999 is kept.
TEST_F(Voxcleave, CutLengthsTable) {
  // Offsets from the centre (3,3,3) of a full cube of edge 7.
  TELESO cube = MakeParticle(7, FullCube4);
  ASSERT_TRUE(WriteShape3d(Path("in.3d"), cube));
  const struct {
    const char *a, *b, *c;
    int dx, dy, dz;
    int kept;
  } cases[] = {
      {"1", "1", "99999", 1, 0, 1, 0},  // x + y offsets 1, z > 0: beyond the plane
      {"1", "1", "99999", 1, 0, 0, 1},
      {"1", "1", "99999", 0, 1, -1, 1},
      {"99999", "99999", "99999", 3, 3, 3, 1},  // nothing removed
      {"0", "99999", "99999", 0, 3, 3, 1},      // 0/0 is NaN: kept
      {"0", "99999", "99999", 1, 0, 0, 0},      // +infinity: removed
      {"0", "99999", "99999", -1, 0, 0, 1},     // -infinity: kept
      {"-1", "99999", "99999", -2, 0, 0, 0},    // a negative length cuts the smaller x
      {"-1", "99999", "99999", 2, 0, 0, 1},
  };
  for (const auto& c : cases) {
    ProgramResult r = Cleave(c.a, c.b, c.c);
    ASSERT_EQ(r.status, 0);
    TELESO out = Load("out.3d");
    EXPECT_EQ(Get(out, 3 + c.dx, 3 + c.dy, 3 + c.dz), c.kept)
        << c.a << " " << c.b << " " << c.c << " at " << c.dx << "," << c.dy << "," << c.dz;
  }
  ASSERT_EQ(Cleave("99999", "99999", "99999").status, 0);
  // The farthest corner sums to 9/99999, far below 1, so all 7 * 7 * 7 = 343 voxels remain.
  EXPECT_EQ(Load("out.3d").realno, 343);
}

// An empty particle is no error. With no voxel to narrow it, the box stays inverted, from 4 down
// to 0 in a grid of 5, and its halved sum gives the centre 2.
TEST_F(Voxcleave, EmptyParticle) {
  TELESO empty = MakeParticle(5, [](int, int, int) { return false; });
  ASSERT_TRUE(WriteShape3d(Path("in.3d"), empty));
  ProgramResult r = Cleave("1", "1", "1");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Particle contains 0 voxels.\nIts center is: [2,2,2]\n"), std::string::npos);
  TELESO out = Load("out.3d");
  EXPECT_EQ(out.realno, 0);
  EXPECT_EQ(out.xmin, 4); EXPECT_EQ(out.xmax, 0); EXPECT_EQ(out.ymin, 4); EXPECT_EQ(out.zmax, 0);
  EXPECT_EQ(out.xs, 0); EXPECT_EQ(out.ys, 0); EXPECT_EQ(out.zs, 0);
}

// The input has to be read completely before the output takes its place. The second name has 203
// characters, which would expose a fixed short buffer for names. The cut is that of the unit
// plane, hence 32 voxels again.
TEST_F(Voxcleave, InputMayBeTheOutputWhateverTheNamesLength) {
  for (const std::string& name : {std::string("part.3d"), std::string(200, 'p') + ".3d"}) {
    // Emptied for each name, so that the count of one directory entry below holds for the second
    // name too.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(WriteShape3d(Path(name), MakeParticle(4, FullCube4)));
    ProgramResult r = Cleave("1", "1", "1", name, name);
    EXPECT_EQ(r.status, 0) << name.size();
    EXPECT_EQ(Load(name).realno, 32) << name.size();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporary left
  }
}

TEST_F(Voxcleave, AnOffCentreBlockIsCutAboutItsOwnCentre) {
  // x 1..2, y 0..5, z 3..6 in a grid of 8: the centre of its box is (1, 2, 4).
  ASSERT_TRUE(WriteShape3d(Path("in.3d"), MakeParticle(8, [](int x, int y, int z) {
    return x >= 1 && x <= 2 && y <= 5 && z >= 3 && z <= 6;
  })));
  // A cut of 0.5 turns an offset of 1 into 2, so everything beyond the centre layer goes while
  // that layer and the smaller side stay. The block has 2 * 6 * 4 = 48 voxels, and each cut leaves
  // 24. A centre taken from the grid instead of the box would give other counts.
  const struct {
    const char *a, *b, *c;
    int kept;
    std::function<bool(int, int, int)> keeps;
  } cases[] = {
      {"99999", "99999", "0.5", 24, [](int, int, int z) { return z <= 4; }},
      {"99999", "0.5", "99999", 24, [](int, int y, int) { return y <= 2; }},
      {"0.5", "99999", "99999", 24, [](int x, int, int) { return x == 1; }},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Cleave(c.a, c.b, c.c).status, 0);
    TELESO out = Load("out.3d");
    EXPECT_EQ(out.realno, c.kept) << c.a << " " << c.b << " " << c.c;
    for (int z = 0; z < 8; ++z)
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if (Get(out, x, y, z)) {
            // The count alone could be met by the wrong half; this ties the voxels that are left
            // to the expected side.
            EXPECT_TRUE(c.keeps(x, y, z)) << x << "," << y << "," << z;
          }
  }
}

// The cases also fix the order of the checks. Bad lengths are reported without
// "Initialisation...", even though short.3d is itself unusable. A missing output folder is
// reported ahead of the short input.
TEST_F(Voxcleave, FailuresLeaveEveryFileAsItWas) {
  Write("out.3d", "existing output");
  Write("short.3d", "too short");
  // The length is given explicitly because the text starts with zero bytes, at which a plain
  // literal would end. With 8 + 44 = 52 bytes the file passes the header length check and fails on
  // its grid edge.
  Write("big.3d", std::string("\0\0\0\0\x88\x13\0\0", 8) + std::string(44, '\0'));
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"usage", {"in.3d", "out.3d", "1", "1"}, kUsage},
      {"missing input", {"in.3d", "out.3d", "1", "1", "1"},
       "Initialisation...\nCan't read 'in.3d' file\n"},
      {"short input", {"short.3d", "out.3d", "1", "1", "1"},
       "Initialisation...\nCan't read 'short.3d' file: shorter than its 52-byte header\n"},
      {"grid edge out of range", {"big.3d", "out.3d", "1", "1", "1"},
       "Initialisation...\nCan't read 'big.3d' file: grid edge 5000 is out of range 0..1290\n"},
      {"output folder missing", {"short.3d", "no/such/out.3d", "1", "1", "1"},
       "Initialisation...\nCan't write to 'no/such/out.3d' file\n"},
      {"a word as a length", {"short.3d", "out.3d", "abc", "99999", "0.5"},
       "Can't use 'abc' as the x-cut: a number is expected (99999 for no cut)\n"},
      {"nan as a length", {"short.3d", "out.3d", "1", "nan", "0.5"},
       "Can't use 'nan' as the y-cut: a number is expected (99999 for no cut)\n"},
      {"a length beyond float", {"short.3d", "out.3d", "1", "1", "1e300"},
       "Can't use '1e300' as the z-cut: a number is expected (99999 for no cut)\n"},
      {"a trailing word", {"short.3d", "out.3d", "0.5abc", "1", "1"},
       "Can't use '0.5abc' as the x-cut: a number is expected (99999 for no cut)\n"},
  };
  for (const auto& c : cases) {
    ProgramResult r = Run(VOXCLEAVE, c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
    EXPECT_EQ(Read("out.3d"), "existing output") << c.name;
    // The three files written above and nothing else: in.3d is deliberately absent, and a leftover
    // temporary file would raise the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3) << c.name;
  }
}
