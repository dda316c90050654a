/*
 * Checks the readers and writers of two encodings: the byte runs of a shape.3d body and the count
 * and value pairs of shape.3m and shape.3c. Expected codes are compared byte for byte through
 * temporary files and read back, while writers that work on whole arrays, sparse entries or blocks
 * must match the output of a plainer writer given the same data. Console texts are part of what is
 * checked, so such tests capture stdout around a call and must take the capture back before
 * starting another. Tests that need a named file derive from TempDir.
 */
#include "particle/shapefile.h"
#include "shapes/example_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using Bytes = std::vector<unsigned char>;

namespace {

std::FILE* FileWith(const std::string& content) { return TempFileWith(content); }

// Converts char to unsigned char, so that a code byte such as 0xC4 equals the literal in a test
// instead of turning up as a negative number.
Bytes Contents(std::FILE* f) {
  const std::string text = FileContents(f);
  return Bytes(text.begin(), text.end());
}

// The kFinish call writes out the run still pending. Its voxel argument is not encoded, which is
// why an empty input must give an empty code.
Bytes Encode(const Bytes& voxels) {
  std::FILE* f = std::tmpfile();
  PCXEncoder encoder{f};
  for (unsigned char v : voxels) PutPCXByte(encoder, v, RunMode::kAdd);
  PutPCXByte(encoder, 0, RunMode::kFinish);
  Bytes out = Contents(f);
  std::fclose(f);
  return out;
}

// The code has no end mark, so the caller says how many voxels to take; asking for more than the
// code holds gives 0xFF. Building the string from iterators keeps the zero bytes in it.
Bytes Decode(const Bytes& code, int n) {
  std::FILE* f = FileWith(std::string(code.begin(), code.end()));
  PCXDecoder decoder{f};
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(GetPCXByte(decoder));
  std::fclose(f);
  return out;
}

Bytes Repeat(unsigned char v, int n) { return Bytes(n, v); }

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A fresh temporary folder per test, removed afterwards.
class TempDir : public testing::Test {
 protected:
  // The process id and the test name keep tests that run at the same time in separate folders.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("shapefile_test_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The string is returned by value, so a test must hold it in a variable for as long as it uses
  // its c_str().
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

}  // namespace

// A count byte is 0xC0 plus the run length, at most 63, and the voxel follows it. Runs of one or
// two stay literal, unless the voxel is 0xC0 or more and would itself read as a count. So 130
// zeros split into 63 + 63 + 4, giving FF 00 FF 00 C4 00, while a lone 0xC0 costs two bytes.
TEST(PCXCode, EncodesRunsAtTheirBoundaries) {
  const struct {
    Bytes voxels, code;
  } cases[] = {
      {{0, 0, 0, 0, 1, 1, 0}, {0xC4, 0x00, 0x01, 0x01, 0x00}},
      {Repeat(0, 130), {0xFF, 0x00, 0xFF, 0x00, 0xC4, 0x00}},
      {Repeat(0, 62), {0xFE, 0x00}},
      {Concat(Repeat(0, 63), {1}), {0xFF, 0x00, 0x01}},
      {Repeat(0, 64), {0xFF, 0x00, 0x00}},
      {Repeat(0, 3), {0xC3, 0x00}},
      {Repeat(0, 2), {0x00, 0x00}},
      {{0xC0}, {0xC1, 0xC0}},
      {{0xFF, 0xFF}, {0xC2, 0xFF}},
      {{0xBF}, {0xBF}},
      {{}, {}},
  };
  // Each case is checked in both directions, so the expected code has to be what the encoder
  // writes and also what the decoder turns back into the voxels.
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.voxels), c.code) << c.voxels.size();
    EXPECT_EQ(Decode(c.code, c.voxels.size()), c.voxels) << c.voxels.size();
  }
}

// The encoder never needs a count of zero, but the decoder accepts one: 0xC0 0x05 yields a single
// 5, just as 0xC1 0x05 does.
TEST(PCXCode, DecodesCountBytesAndTheEndOfFile) {
  EXPECT_EQ(Decode({0xC0, 0x05, 0x07}, 2), Bytes({5, 7}));
  EXPECT_EQ(Decode({0xC1, 0x05, 0x07}, 2), Bytes({5, 7}));
  EXPECT_EQ(Decode({0x03}, 1), Bytes({3}));
  EXPECT_EQ(Decode({0xFF, 0x01, 0x02}, 64), Concat(Repeat(1, 63), {2}));
  // Past the end every byte reads as 0xFF.
  EXPECT_EQ(Decode({0x01}, 4), Bytes({1, 0xFF, 0xFF, 0xFF}));
  // The file ends after the count byte, so the run's value is itself read past the end and becomes
  // 0xFF.
  EXPECT_EQ(Decode({0xC5}, 3), Bytes({0xFF, 0xFF, 0xFF}));
}

// One encoder serves two streams in turn. The finish must clear the pending run: five ones give C5
// 01, and the single one after it must come out as a plain 01 and not join the old run.
TEST(PCXCode, EncoderStartsAfreshAfterFinish) {
  std::FILE* f = std::tmpfile();
  PCXEncoder encoder{f};
  for (int i = 0; i < 5; ++i) PutPCXByte(encoder, 1, RunMode::kAdd);
  PutPCXByte(encoder, 0, RunMode::kFinish);
  PutPCXByte(encoder, 1, RunMode::kAdd);
  PutPCXByte(encoder, 0, RunMode::kFinish);
  EXPECT_EQ(Contents(f), Bytes({0xC5, 0x01, 0x01}));
  std::fclose(f);
}

TEST(RLECode, ByteDecoderRules) {
  // count <= 1 is one voxel; octal and hex counts; a short file repeats.
  std::FILE* f = FileWith("0 7\n-3\t255\r\n010 1 0x2 2\n");
  // The pairs stand for 1 + 1 + 8 + 2 = 12 voxels, since 010 is octal 8 and 0x2 is 2. The loop
  // asks for 14, so the last value, 2, is given out twice more.
  RLEDecoder<int> decoder(f);
  Bytes got;
  for (int i = 0; i < 14; ++i) got.push_back(GetRLEuchar(decoder));
  EXPECT_EQ(got, Bytes({7, 255, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2}));
  // Only voxels backed by pairs are counted: 12, not the 14 handed out. Running out of text is not
  // a fault of a line, hence fault_line 0.
  EXPECT_EQ(decoder.covered, 12);
  EXPECT_EQ(decoder.fault_line, 0);
  std::fclose(f);
}

TEST(RLECode, BodiesMustCoverTheGridWithValidPairs) {
  // A grid of edge 2: 8 voxels. (text, charges?, whether it is read, message)
  const struct {
    const char* text;
    bool charge;
    const char* message;  // empty: read
  } cases[] = {
      {"8 1\n", false, ""},
      {"4 1\n4 255\n", false, ""},
      {"010 1", false, ""},
      {"0x8 1 junk after the grid", false, ""},
      {"4 1\n", false, "it holds the levels of 4 of 8 voxels. Run 'qsmooth' again."},
      {"4 1\n4", false, "it holds the levels of 4 of 8 voxels. Run 'qsmooth' again."},
      {"", false, "it holds the levels of 0 of 8 voxels. Run 'qsmooth' again."},
      {"4 1\n4 256\n", false, "line 2 holds '256' where a voxel count and a level 0..255 is expected"},
      {"4 1\n4 -1\n", false, "line 2 holds '-1' where a voxel count and a level 0..255 is expected"},
      {"4 1\n\n4 2.5\n", false, "line 3 holds '2.5' where a voxel count and a level 0..255 is expected"},
      {"4 1 abc 1", false, "line 1 holds 'abc' where a voxel count and a level 0..255 is expected"},
      {"8 0.5", true, ""},
      {"4 -1.5e-3 4 +2", true, ""},
      {"4 1\n", true, "it holds the charges of 4 of 8 voxels. Run 'voxprep' again."},
      {"4 1\n4 nan\n", true, "line 2 holds 'nan' where a voxel count and a finite charge is expected"},
      {"4 0,5 4 1", true, "line 1 holds '0,5' where a voxel count and a finite charge is expected"},
      {"4 1e300 4 1", true, "line 1 holds '1e300' where a voxel count and a finite charge is expected"},
  };
  for (const auto& c : cases) {
    TELESO part;
    part.res = 2;
    part.mat.reset(new unsigned char[8]());
    part.charge.reset(new float[8]());
    std::FILE* f = FileWith(c.text);
    int levels = 0;
    CaptureStdout();
    const bool read = c.charge ? ReadChargeBody(f, part) : ReadMatBody(f, part, levels);
    const std::string console = GetCapturedStdout();
    std::fclose(f);
    // An empty message in the table stands for success, so the same field decides both the result
    // and the console text.
    EXPECT_EQ(read, c.message[0] == 0) << c.text;
    const std::string expected =
        c.message[0] ? std::string("Can't read '") + (c.charge ? "shape.3c" : "shape.3m") +
                           "' file: " + c.message + "\n"
                     : "";
    EXPECT_EQ(console, expected) << c.text;
    // Only level bodies have a second reader. It needs the occupancy bits, given below as 8 / 8 +
    // 1 = 2 bytes with all eight voxels occupied.
    if (c.charge) continue;
    // Reading for a particle refuses and tells alike.
    part.field.reset(new unsigned char[2]{0xFF, 0});
    f = FileWith(c.text);
    // Starts at -1, a value no level can have, so that a reader which forgets to set it is
    // noticed.
    int particle_levels = -1;
    CaptureStdout();
    EXPECT_EQ(ReadParticleLevels(f, part, particle_levels), read) << c.text;
    EXPECT_EQ(GetCapturedStdout(), expected) << c.text;
    std::fclose(f);
    if (read) {
      EXPECT_EQ(particle_levels, levels) << c.text;
    }
  }
}

// Levels read for a particle are those of its occupied voxels; blocks of 64 voxels without one
// are never written; the largest level counts the whole grid (here one outside the particle).
TEST(RLECode, ParticleLevelsAreThoseOfItsOccupiedVoxels) {
  // An edge of 13 gives 2197 voxels, a multiple of neither 8 nor 64, so the last block is a short
  // one of 21 voxels.
  const int N = 13;
  // A ball of radius 3 near one corner and a lone voxel in the opposite corner. That voxel has
  // index 12 + 13 * (12 + 13 * 12) = 2196, the very last, so the short final block must be read as
  // well.
  TELESO part = MakeParticle(N, [](int x, int y, int z) {
    return (x - 4) * (x - 4) + (y - 5) * (y - 5) + (z - 3) * (z - 3) <= 9 || (x == 12 && y == 12 && z == 12);
  });
  const int64_t n = VoxelCount(N);
  Bytes levels(static_cast<size_t>(n));
  uint32_t seed = 1;
  // The multiplication wraps in 32 bits and the shift keeps the top three, so the levels are 0..7
  // and the runs are mostly short.
  for (unsigned char& v : levels) v = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 29);
  levels[0] = 200;  // unoccupied: (0, 0, 0)
  std::FILE* f = std::tmpfile();
  WriteShape3mBody(f, levels.data(), n);
  std::rewind(f);
  part.mat.reset(new unsigned char[static_cast<size_t>(n)]);
  // Marks the array with 0xAB, or 171, which is neither in 0..7 nor 200. A byte that still holds
  // it afterwards was not written.
  std::fill(part.mat.get(), part.mat.get() + n, 0xAB);
  int highest = 0;
  EXPECT_TRUE(ReadParticleLevels(f, part, highest));
  std::fclose(f);
  // Voxel 0 holds the 200 and is unoccupied, so this fails if the maximum is taken over the
  // particle alone.
  EXPECT_EQ(highest, 200);
  int untouched_blocks = 0;
  for (int64_t block = 0; block * 64 < n; ++block) {
    bool any = false;
    for (int64_t p = block * 64; p < std::min<int64_t>(n, block * 64 + 64); ++p) {
      const bool occupied = ((part.field[p >> 3] >> (p & 7)) & 1) != 0;
      if (occupied) {
        // Compared for occupied voxels only. The test leaves open what the reader stores for an
        // empty voxel that shares a block with an occupied one.
        ASSERT_EQ(part.mat[p], levels[p]) << "voxel " << p;
      }
      any |= occupied;
    }
    for (int64_t p = block * 64; !any && p < std::min<int64_t>(n, block * 64 + 64); ++p)
      ASSERT_EQ(part.mat[p], 0xAB) << "voxel " << p;
    untouched_blocks += !any;
  }
  // Shows that the check for unwritten blocks really ran. The ball ends at z = 6, so blocks 19 to
  // 33 hold no occupied voxel.
  EXPECT_GT(untouched_blocks, 0);
}

TEST(RLECode, FloatDecoderReadsThePairsOfShape3c) {
  std::FILE* f = FileWith("2 0\n1 -1.5e-3\n3\t2.25 1 junk");
  RLEDecoder<float> decoder(f);
  std::vector<float> got;
  for (int i = 0; i < 8; ++i) got.push_back(GetRLEfloat(decoder));
  // The good pairs cover 2 + 1 + 3 = 6 voxels. The pair '1 junk' has no valid value, so the last
  // good one, 2.25, fills the remaining two.
  EXPECT_EQ(got, std::vector<float>({0, 0, -1.5e-3f, 2.25f, 2.25f, 2.25f, 2.25f, 2.25f}));
  std::fclose(f);
}

TEST(RLECode, EncoderWritesCountTabValueLines) {
  std::FILE* f = std::tmpfile();
  RLEEncoder encoder{f};
  // Unlike the byte code, a run of one still gets its own count, as the closing zero shows.
  for (unsigned char v : {0, 0, 0, 0, 0, 3, 3, 0}) PutRLEuchar(encoder, v, RunMode::kAdd);
  PutRLEuchar(encoder, 0, RunMode::kFinish);
  Bytes text = Contents(f);
  EXPECT_EQ(std::string(text.begin(), text.end()), "5\t0\n2\t3\n1\t0\n");
  std::fclose(f);
}

// Runs found eight levels at a time give the lines of the encoder fed level by level: runs of
// every length around the word size, at the start and the end, and a grid of one voxel.
TEST(RLECode, BodyWriterFindsRunsAsTheEncoderDoes) {
  std::vector<unsigned char> levels;
  // Neighbouring lengths differ modulo 3, so their values differ and no two runs merge. The values
  // cycle through 100, 200 and 0, and the runs start at ever changing offsets within a word.
  for (int length = 1; length <= 40; ++length)
    for (int i = 0; i < length; ++i) levels.push_back(static_cast<unsigned char>(length % 3 * 100));
  levels.push_back(255);
  // The full array ends in a lone 255, and one less ends in the run of 40. With 17 the array stops
  // two levels into the run of six, since 1 + 2 + 3 + 4 + 5 = 15. With 0 both writers must leave
  // an empty file.
  for (size_t n : {levels.size(), levels.size() - 1, size_t{17}, size_t{1}, size_t{0}}) {
    std::FILE* by_level = std::tmpfile();
    RLEEncoder encoder{by_level};
    for (size_t i = 0; i < n; ++i) PutRLEuchar(encoder, levels[i], RunMode::kAdd);
    PutRLEuchar(encoder, 0, RunMode::kFinish);
    std::FILE* by_run = std::tmpfile();
    WriteShape3mBody(by_run, levels.data(), static_cast<int64_t>(n));
    EXPECT_EQ(Contents(by_run), Contents(by_level)) << n;
    std::fclose(by_level);
    std::fclose(by_run);
  }
}

TEST(RLECode, SparseChargesWriteTheBytesOfTheirGrid) {
  // Entries at both ends and in the middle, equal neighbours, entries of 0 and -0 among the
  // zeros: the same runs as the dense writer finds in the grid they stand for.
  std::mt19937 random(5);
  // 0.5 is listed twice to make equal neighbours likelier, and 1e-30 is tiny but must not be taken
  // for zero.
  const float values[] = {0.5f, 0.5f, 0.0f, -0.0f, 1e-30f, 3.25f};
  for (int trial = 0; trial < 200; ++trial) {
    // Grids of 1 to 40 voxels, with about a third of them given an entry. The entries are added in
    // ascending index order, and the fixed seed makes a failing trial number repeatable.
    const int64_t n = 1 + static_cast<int64_t>(random() % 40);
    SparseCharge charges;
    for (int64_t i = 0; i < n; ++i)
      if (random() % 3 == 0) charges.emplace_back(i, values[random() % 6]);
    std::FILE* dense = std::tmpfile();
    const std::vector<float> grid = DenseCharge(n, charges);
    WriteShape3cBody(dense, grid.data(), n);
    std::FILE* sparse = std::tmpfile();
    WriteSparseShape3cBody(sparse, n, charges);
    EXPECT_EQ(Contents(sparse), Contents(dense)) << trial;
    std::fclose(dense);
    std::fclose(sparse);
  }
}

// Levels made a few at a time give the body of all of them at once, with Write_mat's lines.
TEST_F(TempDir, LevelFileMadeInBlocksIsTheBodyOfAllLevels) {
  std::vector<unsigned char> levels;
  for (int length = 1; length <= 30; ++length)
    for (int i = 0; i < length; ++i) levels.push_back(static_cast<unsigned char>(length % 4));
  std::FILE* whole = std::tmpfile();
  WriteShape3mBody(whole, levels.data(), static_cast<int64_t>(levels.size()));
  // Runs cross the block borders, with a block of one level nearly everywhere, and must still come
  // out as one line each. The array has 465 levels, so 100000 asks for all of them in a single
  // block.
  for (int64_t block : {1, 7, 64, 100000}) {
    const std::string name = Path("blocks.3m");
    CaptureStdout();
    // The callback fills out[0] to out[count - 1] with the levels from index first on; it must not
    // write past count.
    const int status = WriteLevelFile(
        name.c_str(), static_cast<int64_t>(levels.size()),
        [&](int64_t first, int64_t count, unsigned char* out) {
          std::copy(levels.begin() + first, levels.begin() + first + count, out);
        },
        block);
    EXPECT_EQ(GetCapturedStdout(), "Write_mat(): Writing '" + name + "' ... O.K.\n");
    EXPECT_EQ(status, 0);
    std::FILE* f = std::fopen(name.c_str(), "r");
    EXPECT_EQ(Contents(f), Contents(whole)) << block;
    std::fclose(f);
  }
  std::fclose(whole);
}

TEST_F(TempDir, WriteMatOfAnEmptyGridIsOneLine) {
  TELESO part;
  CaptureStdout();
  // Both arrays start zeroed, so the 100^3 = 1000000 voxels form one run. Its count is written
  // whole, not split at 63 as in the byte code.
  Create_teleso(part, 100);
  Create_mat(part, 100);
  std::string name = Path("shape.3m");
  EXPECT_EQ(Write_mat(name.c_str(), part), 0);
  std::string console = GetCapturedStdout();
  // The capture also holds the allocation messages, so the comparison starts where Write_mat
  // begins to print.
  EXPECT_EQ(console.substr(console.find("Write_mat")), "Write_mat(): Writing '" + name + "' ... O.K.\n");
  std::FILE* f = std::fopen(name.c_str(), "r");
  Bytes text = Contents(f);
  std::fclose(f);
  EXPECT_EQ(std::string(text.begin(), text.end()), "1000000\t0\n");
}

TEST_F(TempDir, WritersReportFilesThatCannotBeCreated) {
  TELESO part;
  // The folder 'missing' is never created, so opening a file in it for writing must fail.
  std::string name = Path("missing/shape.3d");
  CaptureStdout();
  EXPECT_EQ(Write_teleso(name.c_str(), part), 1);
  EXPECT_EQ(Write_mat(name.c_str(), part), 1);
  EXPECT_EQ(GetCapturedStdout(), "Write_teleso(): Neda sa otvorit subor " + name +
                                     "\nWrite_mat(): Can't open '" + name + "'\n");
}

TEST_F(TempDir, IrregularParticleRoundTrips) {
  const int res = 31;
  TELESO part;
  CaptureStdout();
  Create_teleso(part, res);
  Create_mat(part, res);
  // The header values are set by hand and all differ, so two fields swapped on the way show up.
  // They need not describe the particle: the writer is expected to store them as they are, the
  // negative ys included.
  part.xmin = 1, part.xmax = 29, part.ymin = 2, part.ymax = 28, part.zmin = 3, part.zmax = 27;
  part.xs = 15, part.ys = -4, part.zs = 16, part.realno = 12345;
  unsigned seed = 7;
  for (int z = 0; z < res; ++z)
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x) {
        seed = seed * 1103515245u + 12345u;
        int dx = x - 15, dy = y - 13, dz = z - 16;
        // The top four bits of seed add 0..15 to the limit of 150, which gives the ellipsoid a
        // ragged surface and the file many short runs.
        bool inside = dx * dx + 2 * dy * dy + dz * dz < 150 + static_cast<int>(seed >> 28);
        Put(part, x, y, z, inside);
        // Occupied voxels get 1..3, but empty ones get any byte from 0 to 255, so the level file
        // has to keep the levels outside the particle too.
        Putm(part, x, y, z, inside ? static_cast<unsigned char>(1 + (seed >> 24) % 3)
                                   : static_cast<unsigned char>((seed >> 20) % 256));
      }
  std::string shape = Path("shape.3d"), mat = Path("shape.3m");
  ASSERT_EQ(Write_teleso(shape.c_str(), part), 0);
  ASSERT_EQ(Write_mat(mat.c_str(), part), 0);

  TELESO back;
  std::FILE* f = std::fopen(shape.c_str(), "rb");
  // The order matters. The header supplies the edge, the arrays are allocated for that edge, and
  // the body is then read from where the header ended in the same open file.
  ASSERT_EQ(ReadShapeHeader(f, back, "shape.3d"), 0);
  Create_teleso(back, back.res);
  Create_mat(back, back.res);
  ReadShapeBody(f, back);
  std::fclose(f);
  f = std::fopen(mat.c_str(), "r");
  int levels = 0;
  EXPECT_TRUE(ReadMatBody(f, back, levels));
  std::fclose(f);
  GetCapturedStdout();

  const int32_t TELESO::*fields[] = {&TELESO::byteno, &TELESO::res,  &TELESO::xmin,
                                     &TELESO::xmax,   &TELESO::ymin, &TELESO::ymax,
                                     &TELESO::zmin,   &TELESO::zmax, &TELESO::xs,
                                     &TELESO::ys,     &TELESO::zs,   &TELESO::realno};
  for (auto field : fields) EXPECT_EQ(back.*field, part.*field);
  // ReadMatBody reports the highest level of the whole grid, so the maximum here is taken over
  // empty voxels as well.
  int highest = 0;
  for (int i = 0; i < res * res * res; ++i) highest = std::max<int>(highest, part.mat[i]);
  EXPECT_EQ(levels, highest);
  // Compares all 31^3 / 8 + 1 = 3724 bytes, so the unused bits of the last byte must agree too.
  EXPECT_TRUE(std::equal(part.field.get(), part.field.get() + part.byteno, back.field.get()));
  EXPECT_TRUE(std::equal(part.mat.get(), part.mat.get() + res * res * res, back.mat.get()));
}

TEST(ShapeHeader, RefusesShortFilesAndEdgesOutOfRange) {
  // The header is twelve 32-bit integers, 52 bytes with the four that the size check shows beyond
  // them.
  const struct {
    std::string content;
    int status;
    const char* message;
  } cases[] = {
      {std::string(51, '\0'), 1, "Can't read 'shape.3d' file: shorter than its 52-byte header\n"},
      {std::string("\0\0\0\0\x88\x13\0\0", 8) + std::string(44, '\0'), 1,
       "Can't read 'shape.3d' file: grid edge 5000 is out of range 0..1290\n"},
      {std::string("\0\0\0\0\xff\xff\xff\xff", 8) + std::string(44, '\0'), 1,
       "Can't read 'shape.3d' file: grid edge -1 is out of range 0..1290\n"},
      {std::string("\0\0\0\0\x0a\x05\0\0", 8) + std::string(44, '\0'), 0, ""},  // 1290
      {std::string(52, '\0'), 0, ""},
  };
  // The edge is the second integer, low byte first: 88 13 is 0x1388 = 5000, and 0a 05 is 0x050A =
  // 1290, the largest edge accepted. The strings are built with explicit lengths because they
  // contain zero bytes.
  for (const auto& c : cases) {
    std::FILE* f = FileWith(c.content);
    TELESO part;
    CaptureStdout();
    EXPECT_EQ(ReadShapeHeader(f, part, "shape.3d"), c.status);
    EXPECT_EQ(GetCapturedStdout(), c.message);
    std::fclose(f);
  }
}

TEST(ShapeBody, TruncatedBodyLeavesTheRestEmpty) {
  // Voxel bytes 1, 2, 0x80 then the file stops: 0x80 and the missing voxels are empty.
  std::FILE* f = FileWith(std::string("\x01\x02\xC1\x80", 4));
  TELESO part;
  CaptureStdout();
  Create_teleso(part, 2);
  GetCapturedStdout();
  ReadShapeBody(f, part);
  std::fclose(f);
  // Voxels 0 and 1 set bits 0 and 1, hence 0x03. The five voxels past the end read as 0xFF, which
  // counts as empty just as 0x80 does.
  EXPECT_EQ(part.field[0], 0x03);
}
