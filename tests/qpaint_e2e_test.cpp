// End-to-end runs of qpaint, with shape.bmp read back by a decoder of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "tests/harness.h"
#include "shapes/example_files.h"

namespace {

// A 24-bit BMP as a viewer reads it: header fields checked, pixels top row first, RGB.
struct Bitmap {
  // Turns true only when the byte count matches the width and height in the header. A wrong header
  // field is reported by EXPECT_EQ but leaves this flag alone, so tests assert it before they
  // index pixels.
  bool valid = false;
  int width = 0, height = 0;
  // Three bytes per pixel with no row padding; the padding of the file is dropped in Decode.
  std::vector<uint8_t> rgb;
  // There is no bounds check, so the caller must keep column below width and row below height.
  // Returning ints rather than bytes lets a failed comparison print numbers instead of characters.
  std::vector<int> Pixel(int column, int row) const {
    const uint8_t* p = &rgb[3 * (static_cast<size_t>(row) * width + column)];
    return {p[0], p[1], p[2]};
  }
};

// Little-endian read: the bytes 68 01 00 00 (hex) give 104 + 256 = 360. Each char goes through
// uint8_t first because a signed char above 127 would spread its sign bit over the higher bytes,
// and the last byte is widened to uint32_t so that the shift by 24 can't run into the sign of an
// int.
uint32_t U32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
         static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

// Reads the file without any code of qpaint, so that a mistake in the writer can't cancel itself
// out in the reader. On a file it can't follow it returns a Bitmap with valid still false.
Bitmap Decode(const std::string& bytes) {
  Bitmap bmp;
  // The length is tested first: the signature bytes and the header reads below, the last ending at
  // byte 37, need these 54 bytes. A file of exactly 54 bytes goes on, which the edge 0 test relies
  // on.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return bmp;
  EXPECT_EQ(U32(bytes, 2), bytes.size());  // fSize
  EXPECT_EQ(U32(bytes, 10), 54u);          // fOffBytes
  EXPECT_EQ(U32(bytes, 14), 40u);          // iSize
  EXPECT_EQ(U16(bytes, 26), 1);            // iPlanes
  EXPECT_EQ(U16(bytes, 28), 24);           // iBitCount
  EXPECT_EQ(U32(bytes, 30), 0u);           // iCompression
  bmp.width = static_cast<int>(U32(bytes, 18));
  bmp.height = static_cast<int>(U32(bytes, 22));
  // BMP rows are padded to a multiple of 4 bytes. Width 360 needs 1080 bytes and no padding, width
  // 5 would need 15 and take 16, and width 0 gives 3 / 4 * 4 = 0.
  const size_t row_bytes = (3 * static_cast<size_t>(bmp.width) + 3) / 4 * 4;
  EXPECT_EQ(U32(bytes, 34), row_bytes * bmp.height);  // iSizeImage
  // The loop below trusts the header's width and height for its offsets, so a file of any other
  // length must stop here.
  if (bytes.size() != 54 + row_bytes * bmp.height) return bmp;
  bmp.rgb.resize(3 * static_cast<size_t>(bmp.width) * bmp.height);
  for (int row = 0; row < bmp.height; ++row) {
    // For a 360 x 360 picture, row 0 starts at 54 + 359 * 1080 = 387774, the last stored row.
    const size_t from = 54 + static_cast<size_t>(bmp.height - 1 - row) * row_bytes;  // bottom-up
    for (int col = 0; col < bmp.width; ++col)
      for (int ch = 0; ch < 3; ++ch)
        bmp.rgb[3 * (static_cast<size_t>(row) * bmp.width + col) + ch] =
            static_cast<uint8_t>(bytes[from + 3 * col + 2 - ch]);  // stored blue, green, red
  }
  bmp.valid = true;
  return bmp;
}

const std::vector<int> kWhite{255, 255, 255}, kBlack{0, 0, 0};

// Tests write shape.3d, shape.3m and qpaint.par into the test folder, run the real program there,
// and then judge its exit status, console text and shape.bmp.
class Qpaint : public InFolder {
 protected:
  // One dipole at the centre of a grid of edge 20, level 1 everywhere.
  void WriteOneDipole() {
    // Just one voxel satisfies the predicate, which is what the "1 dipoles" counts in the expected
    // console text rest on.
    TELESO part = MakeParticle(20, [](int x, int y, int z) { return x == 10 && y == 10 && z == 10; });
    ASSERT_TRUE(WriteShape3d(Path("shape.3d"), part));
    // A line holds a run length and a level. One run of 20 * 20 * 20 = 8000 voxels covers the
    // grid, empty voxels included.
    Write("shape.3m", "8000\t1\n");
  }
  // Fourteen numbers in the order qpaint reads them: resolution, theta, fi, psi, three palette
  // colours of three channels, gamma. The error messages count the same way, so b1, the blue of
  // the first colour, is number 7 and gamma number 14.
  static constexpr const char* kPar = "10\n0 0 0\n0 0 255  0 255 0  255 0 0\n1\n";
};

}  // namespace

// Pins down the console text at both ends and the place of the dipole and the legend in the
// picture. The progress percentages between the two ends are not compared.
TEST_F(Qpaint, SmallPictureHasTheDipoleAndTheLegendInPlace) {
  WriteOneDipole();
  Write("qpaint.par", kPar);
  ProgramResult r = Run(QPAINT);
  ASSERT_EQ(r.status, 0) << r.output;
  // The picture takes 360 * 360 * 3 = 388800 bytes, and the expected 0.39 MByte counts in
  // millions; units of 2^20 bytes would print 0.37.
  const std::string start =
      "Reading 'qpaint.par' file\n"
      "Picture relative resolution: 10\n"
      "Particle orientation: theta = 0 fi = 0 psi = 0\n"
      "Palette: (0,0,255)-(0,255,0)-(255,0,0)\n"
      "Gamma correction: 1\n"
      "Analysing 'shape.3d' and 'shape.3m' files: 1 dipoles found\n"
      "Create_teleso(): Allocating particle space for shape of 0.00 Mbyte...O.K.\n"
      "Create_mat(): Allocating material space of 0.01 Mbyte...O.K.\n"
      "Reading 'shape.3d' file...O.K.\n"
      "Reading 'shape.3m' file...O.K.\n"
      "Number of charge levels found: 1\n"
      "BMP file (360x360x24bit) size: 0.39 MByte\n"
      "Allocating memory (0.39 MByte) for rotated particle and its image... O.K.\n"
      "Creating image of one dipole...O.K.\n"
      "Rotating the particle... O.K. (1 dipoles of 1)\n"
      "Analysing visibility of the dipoles... O.K.\n"
      "Creating picture...\n 0%   \rO.K.  \n"
      "Writing 'shape.bmp' file... \n0%   \r";
  // substr shortens itself to what is there, so output that stops early fails the comparison and
  // is shown, rather than throwing.
  EXPECT_EQ(r.output.substr(0, start.size()), start);
  const std::string end =
      "99%   \r100%   \rO.K.  \n"
      "Unallocating memory blocks for rotated particle and the picture... O.K.\n"
      "Free_teleso(): Unallocating particle space...O.K.\n";
  EXPECT_TRUE(EndsWith(r.output, end));

  Bitmap bmp = Decode(Read("shape.bmp"));
  ASSERT_TRUE(bmp.valid);
  EXPECT_EQ(bmp.width, 360);
  EXPECT_EQ(bmp.height, 360);
  // The dipole's image starts at (180, 180); its disc centre (185, 185) has stamp factor 226,
  // its highlight (183, 183) 253, its corner is transparent.
  EXPECT_EQ(bmp.Pixel(185, 185), (std::vector<int>{0, 0, 226}));
  EXPECT_EQ(bmp.Pixel(183, 183), (std::vector<int>{0, 0, 253}));
  EXPECT_EQ(bmp.Pixel(180, 180), kWhite);
  // A point far from both the dipole and the legend, to show that the background is filled.
  EXPECT_EQ(bmp.Pixel(100, 300), kWhite);
  // Legend (scale 0.2): bar columns 10..29 from row 154 to 206; marks cross it at the top
  // (154, 155) and bottom (205, 206); edges at columns 10, 11 and 30, 31.
  EXPECT_EQ(bmp.Pixel(20, 154), kBlack);
  EXPECT_EQ(bmp.Pixel(20, 206), kBlack);
  // Rows 157 and 203 lie just inside the end marks, where the colour has already moved a little
  // from the end of the palette. Hence the strong channel is tested with a bound, while the
  // channel of the opposite end must be exactly 0: the upper half blends red with green, the lower
  // half green with blue.
  const std::vector<int> top = bmp.Pixel(20, 157), bottom = bmp.Pixel(20, 203);
  EXPECT_GT(top[0], 200);  // near the third colour, red
  EXPECT_EQ(top[2], 0);
  EXPECT_EQ(bottom[0], 0);  // near the first colour, blue
  EXPECT_GT(bottom[2], 200);
  EXPECT_EQ(bmp.Pixel(10, 180), kBlack);
  EXPECT_EQ(bmp.Pixel(31, 180), kBlack);
  // The middle of rows 154 to 206 is 180. This mark sticks out to the right of the edge at columns
  // 30 and 31, so column 35 is black here and white a few rows lower, where there is no mark.
  EXPECT_EQ(bmp.Pixel(35, 179), kBlack);  // middle mark
  EXPECT_EQ(bmp.Pixel(35, 185), kWhite);
  // One row beyond either end of the bar must be white again, which fixes its length and not just
  // its position.
  EXPECT_EQ(bmp.Pixel(20, 153), kWhite);
  EXPECT_EQ(bmp.Pixel(20, 207), kWhite);
}

TEST_F(Qpaint, GammaZeroIsAcceptedAndPaintsEveryChannelFull) {
  // Gamma 0, the lowest value allowed: every channel of the palette colour becomes 1, so the
  // blue dipole of gamma 1 is drawn in grey, its disc centre at the stamp factor 226 in all three.
  WriteOneDipole();
  // The same parameters as kPar except for the last number, so any change of colour comes from
  // gamma.
  Write("qpaint.par", "10\n0 0 0\n0 0 255  0 255 0  255 0 0\n0\n");
  ProgramResult r = Run(QPAINT);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Gamma correction: 0\n"), std::string::npos) << r.output;
  Bitmap bmp = Decode(Read("shape.bmp"));
  ASSERT_TRUE(bmp.valid);
  EXPECT_EQ(bmp.Pixel(185, 185), (std::vector<int>{226, 226, 226}));
  EXPECT_EQ(bmp.Pixel(100, 300), kWhite);
}

// Both images cover the same pixels, so the colour there tells which dipole was painted last: red
// for the front one, blue if the one behind had covered it.
TEST_F(Qpaint, RotationBringsTheFrontDipoleOnTop) {
  // Two dipoles on one line of sight along y: seen with theta = 90 the larger y is in front.
  TELESO part = MakeParticle(20, [](int x, int y, int z) { return x == 10 && z == 10 && (y == 9 || y == 11); });
  ASSERT_TRUE(WriteShape3d(Path("shape.3d"), part));
  std::vector<unsigned char> levels(8000, 1);
  // Voxels are stored with x running fastest, then y, then z, so (10, 11, 10) is index 10 + 20 *
  // 211 = 4230. With 2 as the highest level, level 1 takes the first palette colour and level 2
  // the third.
  levels[10 + 20 * (11 + 20 * 10)] = 2;  // the front one has the top level: red
  ASSERT_TRUE(WriteShape3m(Path("shape.3m"), levels));
  // All fourteen numbers on one line: blanks separate them as well as line breaks do.
  Write("qpaint.par", "10 90 0 0 0 0 255 0 255 0 255 0 0 1");
  ProgramResult r = Run(QPAINT);
  ASSERT_EQ(r.status, 0);
  Bitmap bmp = Decode(Read("shape.bmp"));
  ASSERT_TRUE(bmp.valid);
  // y' = -(z - 10) = 0 for both: both images start at (180, 180).
  EXPECT_EQ(bmp.Pixel(185, 185), (std::vector<int>{226, 0, 0}));
}

TEST_F(Qpaint, AnOffCentreBlockIsDrawnAboutItsOwnCentre) {
  // x 2..5, y 10..12, z 14..15 in a grid of 20: the centre is (3, 11, 14). Resolution 2, picture
  // 72 x 72: a dipole's image starts at 2 (x - 3) + 36, 2 (y - 11) + 36, and the stamp of 2
  // draws all but its first pixel. So the block covers columns 34..41 and rows 34..39.
  ASSERT_TRUE(WriteShape3d(Path("shape.3d"), MakeParticle(20, [](int x, int y, int z) {
    // The centre comes from halves rounded down: (2 + 5) / 2 = 3, (10 + 12) / 2 = 11, (14 + 15) /
    // 2 = 14. Drawn about the grid's centre instead, the block would land elsewhere and the bounds
    // below would fail.
    return x >= 2 && x <= 5 && y >= 10 && y <= 12 && z >= 14 && z <= 15;
  })));
  Write("shape.3m", "8000\t1\n");
  Write("qpaint.par", "2 0 0 0 0 0 255 0 255 0 255 0 0 1");
  ASSERT_EQ(Run(QPAINT).status, 0);
  Bitmap bmp = Decode(Read("shape.bmp"));
  ASSERT_TRUE(bmp.valid);
  ASSERT_EQ(bmp.width, 72);
  // The bounds start outside the picture on the wrong side, so any painted pixel replaces them and
  // an empty picture fails all four checks. For x = 5 the image starts at 2 * (5 - 3) + 36 = 40
  // and ends at column 41.
  int left = 72, right = -1, top = 72, bottom = -1;
  for (int row = 0; row < 72; ++row)
    for (int col = 10; col < 72; ++col)  // right of the legend
      if (bmp.Pixel(col, row) != kWhite) {
        left = std::min(left, col), right = std::max(right, col);
        top = std::min(top, row), bottom = std::max(bottom, row);
      }
  EXPECT_EQ(left, 34);
  EXPECT_EQ(right, 41);
  EXPECT_EQ(top, 34);
  EXPECT_EQ(bottom, 39);
}

// A grid without voxels is valid input. The run must succeed and write a picture of width 0, not
// divide by the edge or refuse it.
TEST_F(Qpaint, EdgeZeroGivesAHeaderOnlyFile) {
  TELESO part = MakeParticle(0, [](int, int, int) { return true; });
  ASSERT_TRUE(WriteShape3d(Path("shape.3d"), part));
  Write("shape.3m", "");
  // Resolution 0 is raised to 1, the lower clamp. The odd angles show that fractions and values
  // beyond a full turn are accepted and echoed unchanged.
  Write("qpaint.par", "0 30 22.5 -400 1 2 3 4 5 6 7 8 9 0.5");
  ProgramResult r = Run(QPAINT);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Picture relative resolution: 1\n"
                          "Particle orientation: theta = 30 fi = 22.5 psi = -400\n"
                          "Palette: (1,2,3)-(4,5,6)-(7,8,9)\nGamma correction: 0.5\n"),
            std::string::npos);
  EXPECT_NE(r.output.find("O.K. (0 dipoles of 0)\n"), std::string::npos);
  // With no rows to draw or write, no percentage appears between the messages.
  EXPECT_NE(r.output.find("Creating picture...\n O.K.  \nWriting 'shape.bmp' file... \nO.K.  \n"),
            std::string::npos);
  const std::string bytes = Read("shape.bmp");
  EXPECT_EQ(bytes.size(), 54u);
  Bitmap bmp = Decode(bytes);
  // The size check holds here because the padded row is 0 bytes long, leaving 54 + 0.
  EXPECT_TRUE(bmp.valid);
  EXPECT_EQ(bmp.width, 0);
}

TEST_F(Qpaint, ResolutionIsClampedAndEchoed) {
  ASSERT_TRUE(WriteShape3d(Path("shape.3d"), MakeParticle(2, [](int, int, int) { return true; })));
  Write("shape.3m", "8\t1\n");
  Write("qpaint.par", "300 0 0 0 0 0 255 0 255 0 255 0 0 1");
  ProgramResult r = Run(QPAINT);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Picture relative resolution: 255\n"), std::string::npos);
  // The product is about 1325 and the expected side lies a little below it. In the same way 10 *
  // sqrt(3) * 21 is about 364 for the 360 of edge 20.
  EXPECT_NE(r.output.find("BMP file (1320x1320x24bit)"), std::string::npos);  // 255 sqrt(3) 3
}

// Each case starts from input that works, spoils one thing, and expects status 1, a message at the
// end of the output and the old picture untouched.
TEST_F(Qpaint, FailuresLeaveAnEarlierPictureAsItWas) {
  const struct {
    const char* name;
    std::function<void(Qpaint&)> spoil;
    // Compared with the end of the output. Some messages include the text before the error, which
    // also shows which step had been reached.
    std::string message;
  } cases[] = {
      {"no qpaint.par", [](Qpaint& t) { std::filesystem::remove(t.Path("qpaint.par")); },
       "Reading 'qpaint.par' file\nCan't read the file 'qpaint.par'\n"},
      {"word in qpaint.par", [](Qpaint& t) { t.Write("qpaint.par", "10 0 0 0 0 0 red 0 255 0 255 0 0 1"); },
       "Can't read 'qpaint.par' file: number 7 (b1) is missing or is not a whole number 0..255\n"},
      {"resolution not whole", [](Qpaint& t) { t.Write("qpaint.par", "2.5 0 0 0 0 0 255 0 255 0 255 0 0 1"); },
       "Can't read 'qpaint.par' file: number 1 (resol) is missing or is not a whole number\n"},
      {"colour beyond 255", [](Qpaint& t) { t.Write("qpaint.par", "2 0 0 0 0 0 256 0 255 0 255 0 0 1"); },
       "Can't read 'qpaint.par' file: number 7 (b1) is missing or is not a whole number 0..255\n"},
      {"angle nan", [](Qpaint& t) { t.Write("qpaint.par", "2 0 nan 0 0 0 255 0 255 0 255 0 0 1"); },
       "Can't read 'qpaint.par' file: number 3 (fi) is missing or is not a number\n"},
      {"angle 1e300", [](Qpaint& t) { t.Write("qpaint.par", "2 0 0 1e300 0 0 255 0 255 0 255 0 0 1"); },
       "Can't read 'qpaint.par' file: number 4 (psi) is missing or is not a number\n"},
      {"negative gamma", [](Qpaint& t) { t.Write("qpaint.par", "2 0 0 0 0 0 255 0 255 0 255 0 0 -1"); },
       "Can't read 'qpaint.par' file: number 14 (gamma) is missing or is not a number 0 or above\n"},
      {"a folder in the picture's place",
       [](Qpaint& t) {
         // The file has to go before a folder can take its name. The file put inside the folder
         // later shows that qpaint didn't clear it away.
         std::filesystem::remove(t.Path("shape.bmp"));
         std::filesystem::create_directory(t.Path("shape.bmp"));
         t.Write("shape.bmp/earlier", "an earlier picture");
       },
       "Can't create 'shape.bmp' file\n"},
      {"header count wrong",
       [](Qpaint& t) {
         std::string shape = t.Read("shape.3d");
         // Overwrites the low byte of the little-endian count, turning 1 into 5.
         shape[44] = 5;  // the dipole count: 5 where the body holds 1
         t.Write("shape.3d", shape);
       },
       "Can't read 'shape.3d' file: its header counts 5 dipoles, its body holds 1 occupied voxels\n"},
      {"short shape.3m", [](Qpaint& t) { t.Write("shape.3m", "3\t1\n"); },
       "Reading 'shape.3m' file...Can't read 'shape.3m' file: it holds the levels of 3 of 8000 voxels. "
       "Run 'qsmooth' again.\n"},
      {"short qpaint.par", [](Qpaint& t) { t.Write("qpaint.par", "10 0 0"); },
       "Picture relative resolution: 10\nCan't read 'qpaint.par' file: number 4 (psi) is missing or is not a number\n"},
      {"no shape.3d", [](Qpaint& t) { std::filesystem::remove(t.Path("shape.3d")); },
       "Analysing 'shape.3d' and 'shape.3m' files: Can't open 'shape.3d' file. Run 'voxprep' first.\n"},
      {"no shape.3m", [](Qpaint& t) { std::filesystem::remove(t.Path("shape.3m")); },
       "Analysing 'shape.3d' and 'shape.3m' files: Can't open 'shape.3m' file. Run 'qsmooth' first.\n"},
      {"grid edge out of range", [](Qpaint& t) { t.Write("shape.3d", std::string("\0\0\0\0\x88\x13\0\0", 8) + std::string(44, '\0')); },
       "Can't read 'shape.3d' file: grid edge 5000 is out of range 0..1290\n"},
  };
  for (const auto& c : cases) {
    // Emptying the folder also removes a directory that an earlier case left under the name
    // shape.bmp.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    WriteOneDipole();
    Write("qpaint.par", kPar);
    Write("shape.bmp", "an earlier picture");
    c.spoil(*this);
    // Counted after spoiling, since some cases remove a file, and before the run, so that a file
    // qpaint leaves behind shows as a difference.
    const size_t files = std::distance(std::filesystem::directory_iterator(dir_), {});
    ProgramResult r = Run(QPAINT);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(EndsWith(r.output, c.message)) << c.name;
    // The old text is either in shape.bmp itself or, in the folder case, one level down.
    EXPECT_EQ(Read(Exists("shape.bmp/earlier") ? "shape.bmp/earlier" : "shape.bmp"),
              "an earlier picture") << c.name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), static_cast<long>(files))
        << c.name;  // no temporary file left
  }
}
