// End-to-end runs of qsmooth on small particles made by the fixture helpers.
#include <gtest/gtest.h>

#include "tests/harness.h"
#include "shapes/example_files.h"

namespace {

// Writes a particle and its charges, lets a test add qsmooth.par, and leaves the run and the
// comparison of its output files to the test.
class Qsmooth : public InFolder {
 protected:
  // A particle with one charge per voxel, written as shape.3d and shape.3c.
  void WriteParticle(int N, const VoxelPredicate& inside,
                     const std::function<float(int, int, int)>& charge) {
    TELESO part = MakeParticle(N, inside);
    // The cast comes first so that the product N * N * N is formed in size_t and not in int.
    std::vector<float> q(static_cast<size_t>(N) * N * N);
    // The order must match that of shape.3d, x fastest and z slowest: in a grid of 5, voxel (2, 2,
    // 1) is q[2 + 5 * (2 + 5 * 1)] = q[37].
    for (int z = 0; z < N; ++z)
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) q[x + N * (y + N * z)] = charge(x, y, z);
    ASSERT_TRUE(WriteShape3d(Path("shape.3d"), part));
    ASSERT_TRUE(WriteShape3c(Path("shape.3c"), q));
  }
  // Eight voxels in the middle of a grid of 4, surrounded by an empty layer. One corner carries 1
  // and the other seven 0.5, so the total is 4.5 and the maximum 1.
  void WriteBlock() {
    WriteParticle(
        4, [](int x, int y, int z) { return x >= 1 && x <= 2 && y >= 1 && y <= 2 && z >= 1 && z <= 2; },
        [](int x, int y, int z) {
          // Charge stays inside the particle, so the total before smoothing is the particle's own.
          if (x < 1 || x > 2 || y < 1 || y > 2 || z < 1 || z > 2) return 0.0f;
          return x == 1 && y == 1 && z == 1 ? 1.0f : 0.5f;
        });
  }
};

}  // namespace

// The one test that compares the console text in full. In shape.3m the first run is 21 long
// because voxel (1, 1, 1) has index 1 + 4 * (1 + 4 * 1) = 21; all runs together make 64 voxels.
TEST_F(Qsmooth, WholeRunTranscriptAndFiles) {
  WriteBlock();
  // Only the number at the start of each line counts; the words after it are labels. A surface
  // value of 0 is echoed as parameter 1.
  Write("qsmooth.par", "0 surface\n0 volume\n0 mode\n4 levels\n");
  ProgramResult r = Run(QSMOOTH);
  EXPECT_EQ(r.status, 0);
  // The sphere figures follow from the block: 8 voxels have the radius cbrt(3 * 8 / (4 pi)) =
  // 1.2407, and 4.5 electrons over its surface 4 pi r^2 = 19.34 give 0.232631.
  EXPECT_EQ(r.output,
            "Reading 'qsmooth.par' file...\n"
            "Surface smoothing parameter: 1\n"
            "Volume smoothing parameter: 0\n"
            "Smoothing mode: 0\n"
            "Number of output levels: 4\n"
            "Analysing 'shape.3d' file (particle shape)\n"
            "Size of the computational space: 4\n"
            "Number of dipoles: 8\n"
            "Create_teleso(): Allocating particle space for shape of 0.00 Mbyte...O.K.\n"
            "Create_charge(): Allocating  space for charge of 0.00 Mbyte...O.K.\n"
            "Create_charge(): Allocating  space for charge of 0.00 Mbyte...O.K.\n"
            "Create_mat(): Allocating material space of 0.00 Mbyte...O.K.\n"
            "Reading 'shape.3d' file (particle shape)...O.K.\n"
            "Reading 'shape.3c' file (charge distribution)...O.K.\n"
            "Total charge in electrons before smoothing: 4.5\n"
            "Maximum value of charge density in electrons per voxel: 1\n"
            "Smoothing the surface charge...\n"
            "0%   \r25%   \r50%   \r75%   \rO.K.  \n"
            "Spreading the surface charge into the volume...\n"
            "0%   \r25%   \r50%   \r75%   \rO.K.  \n"
            "Total charge in electrons after smoothing: 4.5\n"
            "Maximum value of charge density in electrons per voxel: 1\n"
            "Minimum value of charge density in electrons per voxel: 0.5\n"
            "Radius of volume equivalent sphere in voxels: 1.2407\n"
            "Charge density on equivalent sphere in electrons per voxel: 0.232631\n"
            "Writing 'charge.dat' file\n"
            "Specifying charge levels...O.K.\n"
            "Write_mat(): Writing 'shape.3m' ... O.K.\n"
            "Free_teleso(): Unallocating particle space...O.K.\n"
            "Free_charge(): Unallocating charge space...O.K.\n"
            "Free_charge(): Unallocating charge space...O.K.\n"
            "Free_mat(): Unallocating material space...O.K.\n");
  EXPECT_EQ(Read("charge.dat"), "1\t... maximum value of the charge density in electrons per voxel\n");
  // Beside the console: level 4 stands for 1, level 2 for 1/3 of the maximum; 1 + 7/3 of 4.5.
  EXPECT_EQ(r.error, "Charge carried by the levels: 3.33333 of 4.5 electrons after smoothing (74.1%)\n"
                     "Warning: the levels carry less than 90% of the smoothed charge; more output "
                     "levels (line 4 of 'qsmooth.par', up to 255) carry more of it, and levels "
                     "that keep the charge (1 on line 5) carry all of it\n");
  // Levels: empty voxels 1, charge 0.5 gives 2, the maximum gives 4.
  EXPECT_EQ(Read("shape.3m"), "21\t1\n1\t4\n1\t2\n2\t1\n2\t2\n10\t1\n2\t2\n2\t1\n2\t2\n21\t1\n");
  // One line per (x, y) of the plane z = 4 / 2, hence 4 * 4 lines.
  std::vector<std::string> cut = Lines(Read("charge_cut.dat"));
  ASSERT_EQ(cut.size(), 16u);  // z = 2
  EXPECT_EQ(cut[0], "0\t0\t0");
  EXPECT_EQ(cut[5], "1\t1\t0.5");
  // With 3 levels the charge 0.5 is level 2 exactly: all of it is carried, and no warning.
  Write("qsmooth.par", "0 surface\n0 volume\n0 mode\n3 levels\n");
  // With 3 levels the charge 0.5 falls on 1 + 0.5 * 2 = 2, which stands for exactly half the
  // maximum. With 4 it falls on 1 + 0.5 * 3 = 2.5, is cut to 2, and keeps just 1/3.
  r = Run(QSMOOTH);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "Charge carried by the levels: 4.5 of 4.5 electrons after smoothing (100.0%)\n");
}

TEST_F(Qsmooth, CutPlaneIsTheMiddleRoundedDownWithXOutermost) {
  // An odd and an even edge, because rounding matters for the odd one: 5 / 2 gives plane 2, and 6
  // / 2 gives plane 3.
  for (int N : {5, 6}) {
    // Charge z + 1 + 10 x + 100 y on every voxel of a full grid, V = 0 and S < 0.001: all
    // copied. Each (x, y) has its own value, so a transposed cut shows.
    auto charge = [](int x, int y, int z) { return z + 1 + 10 * x + 100 * y; };
    // The values are small whole numbers, which a float holds exactly, so the printed text can be
    // compared with that of the ints.
    WriteParticle(N, [](int, int, int) { return true; },
                  [&](int x, int y, int z) { return static_cast<float>(charge(x, y, z)); });
    Write("qsmooth.par", "-1.5\n0\n1\n3\n");
    ProgramResult r = Run(QSMOOTH);
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> cut = Lines(Read("charge_cut.dat"));
    // Must stop the test on a wrong count, since the loop below indexes cut without a check.
    ASSERT_EQ(cut.size(), static_cast<size_t>(N * N));
    // Line x * N + y has y running fastest. For N = 5, the line of x = 1, y = 2 must show 3 + 10 +
    // 200 = 213, where a transposed file would show 123.
    for (int x = 0; x < N; ++x)
      for (int y = 0; y < N; ++y)
        EXPECT_EQ(cut[x * N + y], std::to_string(x) + "\t" + std::to_string(y) + "\t" +
                                      std::to_string(charge(x, y, N / 2)))
            << N;
  }
}

TEST_F(Qsmooth, NegativeChargesNeverBecomeHighLevels) {
  // Three voxels in a column along z, one layer of 25 apart, so 24 empty voxels separate them in
  // shape.3m. Empty voxels have level 1, which keeps them apart from the level 0 of a negative
  // charge.
  WriteParticle(
      5, [](int x, int y, int z) { return x == 2 && y == 2 && z >= 1 && z <= 3; },
      [](int, int, int z) { return z == 1 ? 1.0f : z == 2 ? -0.6f : z == 3 ? -0.1f : 0.0f; });
  Write("qsmooth.par", "0\n0\n0\n4\n");
  ProgramResult r = Run(QSMOOTH);
  EXPECT_EQ(r.status, 0);
  // Voxel (2,2,1) is index 37 with level 4; (2,2,2) and (2,2,3) are negative: level 0.
  EXPECT_EQ(Read("shape.3m"), "37\t1\n1\t4\n24\t1\n1\t0\n24\t1\n1\t0\n37\t1\n");
}

// A full grid of 3 has 26 voxels on its surface and one inside. That one ends with no charge,
// which explains both the total of -26 and a maximum of 0 rather than -1.
TEST_F(Qsmooth, NoPositiveChargeGivesLevelZeroEverywhere) {
  WriteParticle(3, [](int, int, int) { return true; }, [](int, int, int) { return -1.0f; });
  Write("qsmooth.par", "0\n0\n0\n4\n");
  ProgramResult r = Run(QSMOOTH);
  EXPECT_EQ(r.status, 0);
  // With S = 1 every surface voxel keeps its own charge; the interior centre is no member of
  // pass 1 and hands out (1 - 1/S) = 0 of its charge.
  EXPECT_NE(r.output.find("Total charge in electrons after smoothing: -26\n"
                          "Maximum value of charge density in electrons per voxel: 0\n"
                          "Minimum value of charge density in electrons per voxel: -1\n"),
            std::string::npos);
  EXPECT_EQ(Read("charge.dat"), "0\t... maximum value of the charge density in electrons per voxel\n");
  // One run for the whole grid: with a maximum of 0 there is no scale for levels, and even the
  // uncharged centre gets 0.
  EXPECT_EQ(Read("shape.3m"), "27\t0\n");
}

TEST_F(Qsmooth, FailuresStopBeforeWritingAnything) {
  // A template with three placeholders. The volume parameter is fixed at 0 because no case changes
  // it.
  const std::string params_echo =
      "Reading 'qsmooth.par' file...\nSurface smoothing parameter: %S\n"
      "Volume smoothing parameter: 0\nSmoothing mode: %M\nNumber of output levels: %L\n";
  // Works on a fresh copy for each call. A placeholder is two characters long and occurs once, so
  // one replace for each is enough.
  auto echo = [&](const char* S, const char* M, const char* L) {
    std::string text = params_echo;
    text.replace(text.find("%S"), 2, S);
    text.replace(text.find("%M"), 2, M);
    text.replace(text.find("%L"), 2, L);
    return text;
  };
  const struct {
    const char* name;
    const char* par;  // null: no qsmooth.par
    bool particle;
    // The complete console text, not just its end. That also fixes the order of the checks: a bad
    // parameter must stop the run before the line that announces shape.3d. A missing levels line
    // is echoed as 0.
    std::string output;
  } cases[] = {
      {"no parameter file", nullptr, true,
       "Reading 'qsmooth.par' file...\nCan't open 'qsmooth.par' file...\n"},
      {"no levels line", "0\n0\n0\n", true,
       echo("1", "0", "0") +
           "Can't use 'qsmooth.par' file: the number of output levels (line 4) must lie in 1..255\n"},
      {"256 levels", "0\n0\n0\n256\n", true,
       echo("1", "0", "256") +
           "Can't use 'qsmooth.par' file: the number of output levels (line 4) must lie in 1..255\n"},
      {"a word for s", "abc\n0\n0\n4\n", true,
       "Reading 'qsmooth.par' file...\nCan't read 'qsmooth.par' file: line 1 must begin with the "
       "surface smoothing parameter s (a number from -4096 to 4096)\n"},
      {"centre weight 2", "-0.5\n0\n2\n4\n", true,
       echo("0.5", "2", "4") +
           "Can't use 'qsmooth.par' file: the surface smoothing parameter (line 1) must be 0 or "
           "more with a centre-weighted smoothing mode\n"},
      {"no shape.3d", "0\n0\n0\n4\n", false,
       echo("1", "0", "4") +
           "Analysing 'shape.3d' file (particle shape)\nCan't open 'shape.3d' file. Run 'voxprep' first. \n"},
  };
  for (const auto& c : cases) {
    // Starting from an empty folder means an output found afterwards can come from this run alone,
    // and a null par really leaves qsmooth.par absent.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (c.particle) WriteBlock();
    if (c.par) Write("qsmooth.par", c.par);
    ProgramResult r = Run(QSMOOTH);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.output, c.output) << c.name;
    // Even the outputs unrelated to the failed step must be absent.
    for (const char* out : {"charge_cut.dat", "charge.dat", "shape.3m"})
      EXPECT_FALSE(Exists(out)) << c.name << " " << out;
  }
}

// Here the parameters and shape.3d are good, so the run gets as far as reading the charges before
// it fails.
TEST_F(Qsmooth, MissingChargeFileEndsAfterTheReadersMessage) {
  WriteBlock();
  std::filesystem::remove(Path("shape.3c"));
  Write("qsmooth.par", "0\n0\n0\n4\n");
  ProgramResult r = Run(QSMOOTH);
  EXPECT_EQ(r.status, 1);
  const std::string tail =
      "Reading 'shape.3c' file (charge distribution)...Can't open 'shape.3c' file. Run 'voxprep' "
      "first. \n";
  // The text before this is left to the full transcript test.
  EXPECT_TRUE(EndsWith(r.output, tail));
  for (const char* out : {"charge_cut.dat", "charge.dat", "shape.3m"}) EXPECT_FALSE(Exists(out));
}

TEST_F(Qsmooth, AnOutputThatCannotBeCreatedIsReportedAndNoOtherOutputIsReplaced) {
  // The outputs belong together: a new shape.3m beside an old charge.dat (or the reverse) would
  // give qmatgen a charge that no run found.
  WriteBlock();
  Write("qsmooth.par", "0\n0\n0\n4\n1\n");
  for (const char* blocked : {"charge.dat", "shape.3m", "charge_levels.dat"}) {
    for (const char* name : {"charge.dat", "shape.3m", "charge_levels.dat", "charge_cut.dat"}) {
      // remove_all rather than remove, as the round before left a folder under one of these names
      // and Write needs a free name or a plain file.
      std::filesystem::remove_all(Path(name));
      Write(name, std::string("earlier ") + name);
    }
    std::filesystem::remove(Path(blocked));
    std::filesystem::create_directory(Path(blocked));  // a folder in the file's place
    ProgramResult r = Run(QSMOOTH);
    EXPECT_EQ(r.status, 1) << blocked;
    // The wording depends on which output is blocked, so either form is accepted as long as it
    // names that file.
    const bool named = r.output.find(std::string("Can't write to '") + blocked + "' file\n") != std::string::npos ||
                       r.output.find(std::string("Can't open '") + blocked + "'\n") != std::string::npos;
    EXPECT_TRUE(named) << blocked << r.output;
    // This holds for outputs that qsmooth could have written before it met the blocked one, so
    // none may be replaced until all of them can be.
    for (const char* name : {"charge.dat", "shape.3m", "charge_levels.dat", "charge_cut.dat"})
      if (std::string(name) != blocked) {
        EXPECT_EQ(Read(name), std::string("earlier ") + name) << blocked;
      }
  }
}

TEST_F(Qsmooth, UnreadableParticlesStopWithTheReadersMessage) {
  // Bytes 4 to 7 hold the grid edge, low byte first: 0x88 + 0x13 * 256 = 136 + 4864 = 5000. The
  // length 8 is given because the text contains zero bytes, at which a plain C string would end;
  // 44 more zeros complete the 52-byte header.
  const std::string header_5000 = std::string("\0\0\0\0\x88\x13\0\0", 8) + std::string(44, '\0');
  const struct {
    const char* name;
    std::function<void(Qsmooth&)> spoil;
    std::string tail;
  } cases[] = {
      {"grid edge out of range", [&](Qsmooth& t) { t.Write("shape.3d", header_5000); },
       "Can't read 'shape.3d' file: grid edge 5000 is out of range 0..1290\n"},
      {"shorter than the header", [](Qsmooth& t) { t.Write("shape.3d", "short"); },
       "Can't read 'shape.3d' file: shorter than its 52-byte header\n"},
      {"shape.3d is a folder",
       [](Qsmooth& t) {
         // A folder in place of the file is expected to give the same message as a missing file.
         std::filesystem::remove(t.Path("shape.3d"));
         std::filesystem::create_directory(t.Path("shape.3d"));
       },
       "Can't open 'shape.3d' file. Run 'voxprep' first. \n"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteBlock();
    Write("qsmooth.par", "0\n0\n0\n4\n");
    // Comes after the good files are written, so the spoiled one is the sole reason for the
    // failure.
    c.spoil(*this);
    ProgramResult r = Run(QSMOOTH);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(EndsWith(r.output, c.tail)) << c.name;
    EXPECT_FALSE(Exists("shape.3m")) << c.name;
  }
}

TEST_F(Qsmooth, AShortShapeBodyReadsEmptyAShortChargeFileIsRefused) {
  WriteBlock();
  // The body of shape.3d stops after its header (which counts no dipole): every voxel reads as
  // empty, no charge stays.
  std::string shape = Read("shape.3d").substr(0, 52);
  // Clears the four-byte dipole count, so that the header agrees with a body that holds no dipole.
  shape.replace(44, 4, std::string(4, '\0'));
  Write("shape.3d", shape);
  // One run for all 4 * 4 * 4 voxels. The total before smoothing is 64 * 0.5 = 32 although no
  // voxel belongs to the particle: that sum takes in the whole grid.
  Write("shape.3c", "64 0.5\n");
  Write("qsmooth.par", "0\n0\n0\n4\n");
  ProgramResult r = Run(QSMOOTH);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Total charge in electrons before smoothing: 32\n"), std::string::npos);
  EXPECT_NE(r.output.find("Total charge in electrons after smoothing: 0\n"), std::string::npos);
  // A charge file that stops early (a killed writer) is refused; an earlier shape.3m stays.
  Write("shape.3m", "earlier");
  // A run of 3 covers the first 3 of 64 voxels and nothing follows it.
  Write("shape.3c", "3 0.5\n");
  r = Run(QSMOOTH);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(EndsWith(r.output, "Reading 'shape.3c' file (charge distribution)...Can't read "
                                 "'shape.3c' file: it holds the charges of 3 of 64 voxels. Run "
                                 "'voxprep' again.\n"));
  // The refused run must leave the placeholder text, not the shape.3m that the first run had
  // written or an empty file.
  EXPECT_EQ(Read("shape.3m"), "earlier");
}
