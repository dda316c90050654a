/*
 * Checks the drawing code and the geometry it relies on, partly against worked values and partly
 * by running a fast route beside a plain one. Small pictures and stamps give pixels that can be
 * computed by hand. The comparison tests rotate, sort and stamp in the straightforward way, then
 * demand identical bits, pixels and console text from the depth entries and DipolePainter. Their
 * data come from a generator with a fixed seed, so each run sees the same particles. Console
 * output is captured around calls that would clutter the test log, or where it is itself compared.
 */
#include "qpaint/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "shapes/example_files.h"

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The cases cover rounding down to 0 and the first edge that survives: resin 3 gives 6.93, cut to
// 0, while resin 4 gives 8.66, cut to 8. For resol 255 and resin 0, 441.67 becomes 440.
TEST(QpaintPicture, SizeIsAMultipleOfEight) {
  const struct {
    int resol, resin;
    long size;
  } cases[] = {{10, 100, 1744}, {1, 1, 0}, {1, 3, 0}, {1, 4, 8}, {4, 200, 1392}, {255, 0, 440}};
  for (const auto& c : cases) EXPECT_EQ(PictureSize(c.resol, c.resin), c.size);
}

// With resol 4 the integer centre is 2 and the squared radius 4, so the disc leans toward the high
// offsets and the opposite corner stays 0. Column 2, row 0 lies exactly on the limit and is drawn:
// its squared distance from the bright spot is 2.22, and (1 - 2.22 / 8) * 255 gives 184.
TEST(QpaintPicture, StampTables) {
  const struct {
    int resol;
    std::vector<std::vector<int>> rows;  // rows[j][i]
  } cases[] = {
      {1, {{141}}},
      {3, {{141, 198, 141}, {198, 255, 198}, {141, 198, 141}}},
      {4, {{0, 0, 184, 0}, {0, 247, 237, 162}, {184, 237, 226, 152}, {0, 162, 152, 77}}},
  };
  for (const auto& c : cases) {
    auto stamp = std::make_unique<DipoleStamp>();
    CreateStamp(*stamp, c.resol);
    for (int j = 0; j < c.resol; ++j)
      for (int i = 0; i < c.resol; ++i)
        EXPECT_EQ(stamp->stamp[i][j], c.rows[j][i]) << c.resol << " at " << i << "," << j;
  }
}

namespace {
// Blue, green and red as the three colours, so the channels that are lit show which half of the
// palette a level fell in.
PaintParams Palette(float gamma) {
  PaintParams p;
  p.resol = 1;
  p.r1 = 0, p.g1 = 0, p.b1 = 255;
  p.r2 = 0, p.g2 = 255, p.b2 = 0;
  p.r3 = 255, p.g3 = 0, p.b3 = 0;
  p.gamma = gamma;
  return p;
}

// The pixel a stamp factor of 255 draws for a level of five.
std::vector<int> Drawn(float gamma, float level) {
  PaintParams p = Palette(gamma);
  Picture picture(8);
  auto stamp = std::make_unique<DipoleStamp>();
  CreateStamp(*stamp, 3);
  // Set after the stamp is built, because Stamp scales positions by p.resol and it has to agree
  // with the stamp's own resol.
  p.resol = 3;
  // The stamp's centre (1, 1) has factor 255; the dipole's corner lands at column 4 + 3x.
  Stamp(picture, *stamp, p, Dipole{0, 0, 0, level}, 5);
  int r, g, b;
  picture.Getbmp(5, 5, r, g, b);
  return {r, g, b};
}
}  // namespace

TEST(QpaintPicture, PaletteBlendsGammaAndTruncates) {
  EXPECT_EQ(Drawn(1, 1), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(Drawn(1, 3), (std::vector<int>{0, 255, 0}));
  EXPECT_EQ(Drawn(1, 5), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(Drawn(1, 2), (std::vector<int>{0, 127, 127}));  // 127.5 truncated
  // Level 2 of 5 is tmp 0.25, where green and blue are both 0.5; squared and multiplied by 255
  // that is 63.75, truncated to 63.
  EXPECT_EQ(Drawn(2, 2), (std::vector<int>{0, 63, 63}));
  // Even the red channel, which is 0 here, becomes 1, since pow gives 1 for an exponent of 0.
  EXPECT_EQ(Drawn(0, 2), (std::vector<int>{255, 255, 255}));  // gamma 0: all channels 1
  EXPECT_EQ(Drawn(1, 0), (std::vector<int>{0, 0, 255}));      // level 0 draws like level 1
  EXPECT_EQ(Drawn(1, 9), (std::vector<int>{255, 0, 0}));      // above the top: clamped
}

TEST(QpaintPicture, ChannelsOutsideThePaletteRangeAreClamped) {
  PaintParams p = Palette(1);
  // Set directly, because ReadPaintParams would refuse both values.
  p.r3 = 600, p.g3 = -50;
  Picture picture(8);
  auto stamp = std::make_unique<DipoleStamp>();
  CreateStamp(*stamp, 1);
  Stamp(picture, *stamp, p, Dipole{0, 0, 0, 5}, 5);
  int r, g, b;
  picture.Getbmp(4, 4, r, g, b);
  EXPECT_EQ(r, 255);  // 141 * 600/255 = 331.8: kept at 255, not wrapped to 75
  // -50/255 times the factor 141 is about -27.6, which Channel raises to 0.
  EXPECT_EQ(g, 0);
}

TEST(QpaintPicture, PixelsOutsideThePictureAreSkipped) {
  Picture picture(8);
  auto stamp = std::make_unique<DipoleStamp>();
  CreateStamp(*stamp, 3);
  PaintParams p = Palette(1);
  p.resol = 3;
  // The corner is (3 * -2 + 4, 3 * 1 + 4) = (-2, 7), so of the nine stamp pixels only column 2,
  // row 0 falls inside.
  Stamp(picture, *stamp, p, Dipole{-2, 1, 0, 1}, 5);  // corner at column -2
  // 3e30 is beyond the limit in Coordinate, so the whole stamp is sent outside and nothing is
  // drawn.
  Stamp(picture, *stamp, p, Dipole{1e30f, 1e30f, 0, 1}, 5);
  int r, g, b;
  picture.Getbmp(0, 7, r, g, b);
  EXPECT_EQ(b, 141);  // stamp column 2, row 0 lands at picture column 0, row 7
  picture.Getbmp(1, 7, r, g, b);
  EXPECT_EQ(b, 255);  // still white
}

// The only voxel is (5, 6, 7) and the centre (4, 4, 4), which makes the rotated offset (1, 2, 3).
// Turning theta by 90 degrees takes (y, z) to (-z, y); turning fi by 90 takes (x, y) to (y, -x).
TEST(QpaintGeometry, RotationsTable) {
  const double d = M_PI / 180;
  const struct {
    float theta, fi, psi;
    float x, y, z;  // rotated (1, 2, 3)
  } cases[] = {
      {0, 0, 0, 1, 2, 3},
      {static_cast<float>(90 * d), 0, 0, 1, -3, 2},
      {0, static_cast<float>(90 * d), 0, 2, -1, 3},
  };
  for (const auto& c : cases) {
    RotationMatrix m = BuildMatrix(c.theta, c.fi, c.psi);
    TELESO part = MakeParticle(8, [](int x, int y, int z) { return x == 5 && y == 6 && z == 7; });
    CaptureStdout();
    Create_mat(part, 8);
    GetCapturedStdout();
    Putm(part, 5, 6, 7, 9);
    std::vector<Dipole> dipoles;
    RotateParticle(part, m, 4, 4, 4, 1, dipoles);
    ASSERT_EQ(dipoles.size(), 1u);
    // A tolerance is needed because the float nearest to 90 degrees has a cosine that isn't
    // exactly 0.
    EXPECT_NEAR(dipoles[0].x, c.x, 1e-6);
    EXPECT_NEAR(dipoles[0].y, c.y, 1e-6);
    EXPECT_NEAR(dipoles[0].z, c.z, 1e-6);
    EXPECT_EQ(dipoles[0].level, 9.0f);
  }
  RotationMatrix identity = BuildMatrix(0, 0, 0);
  // Exact comparison is right here: cos 0 is 1 and sin 0 is 0 without rounding.
  EXPECT_EQ(identity.mxx, 1.0f);
  EXPECT_EQ(identity.mxy, 0.0f);
  EXPECT_EQ(identity.mzz, 1.0f);
}

// All 64 voxels are set but the capacity is 10, so RotateParticle has to stop early. A plane of
// constant z holds 16 voxels, which is why the ten kept share one depth.
TEST(QpaintGeometry, ArrayNeverGrowsPastTheHeaderCount) {
  TELESO part = MakeParticle(4, [](int, int, int) { return true; });
  CaptureStdout();
  Create_mat(part, 4);
  GetCapturedStdout();
  std::vector<Dipole> dipoles;
  RotateParticle(part, BuildMatrix(0, 0, 0), 0, 0, 0, 10, dipoles);
  EXPECT_EQ(dipoles.size(), 10u);
  SortByDepth(dipoles);
  EXPECT_EQ(Compare(dipoles[0], dipoles[9]), 0);  // the first ten voxels all lie at z = 0
  EXPECT_EQ(Compare(Dipole{0, 0, 1, 0}, Dipole{0, 0, 2, 0}), -1);
  EXPECT_EQ(Compare(Dipole{0, 0, 2, 0}, Dipole{0, 0, 1, 0}), 1);
}

// The entries in depth order give the dipoles of the straightforward rotation and stable sort,
// bit for bit and in the same order, and the same picture and console: many equal depths
// (integers, zeros of both signs, whole planes), generic angles whose slices of depth hold
// hundreds of dipoles, and a header count below the voxels.
TEST(QpaintGeometry, EntriesInDepthOrderAreTheStablySortedDipoles) {
  const double d = M_PI / 180;
  const struct {
    int N;
    float theta, fi, psi;
    long capacity;
  } cases[] = {{12, 0, 0, 0, -1},   {12, 180, 0, 0, -1},  {12, 90, 90, 0, -1},
               {40, 30, 20, 0, -1}, {40, 123, 250, 77, -1}, {40, 30, 20, 0, 5000},
               {1, 10, 10, 10, -1}};
  for (const auto& c : cases) {
    // Reseeded for each case, so adding or removing a case leaves the particles of the others
    // unchanged.
    uint32_t seed = 5;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const int N = c.N;
    TELESO part = MakeParticle(N, [&](int x, int y, int z) {
      const double cx = x - N / 2.0, cy = y - N / 3.0, cz = z - N / 2.0;
      return cx * cx + cy * cy + cz * cz <= N * N / 5.0 || next() % 5 == 0;
    });
    CaptureStdout();
    Create_mat(part, N);
    GetCapturedStdout();
    // Levels run from 0 to 8, so level 0, which shares its colour with level 1, is drawn too.
    for (int64_t i = 0; i < VoxelCount(N); ++i) part.mat[i] = static_cast<unsigned char>(next() % 9);
    const RotationMatrix m = BuildMatrix(static_cast<float>(c.theta * d),
                                         static_cast<float>(c.fi * d), static_cast<float>(c.psi * d));
    // js differs from is and ks, so mixing up the centre's coordinates would change the dipoles.
    const int is = N / 2, js = N / 2 - 1, ks = N / 2;
    // -1 stands for room for every voxel of the cube; the 5000 case makes both routes stop at the
    // same voxel.
    const long capacity = c.capacity < 0 ? static_cast<long>(VoxelCount(N)) : c.capacity;
    std::vector<Dipole> dipoles;
    // The reference route: rotate everything in voxel order, then sort the finished dipoles by
    // depth.
    RotateParticle(part, m, is, js, ks, capacity, dipoles);
    SortByDepth(dipoles);
    std::vector<uint32_t> keys;
    std::vector<DepthEntry> entries;
    // The route under test: one key per voxel first, then sorted entries, with each dipole rebuilt
    // from its entry only when needed.
    DepthKeys(part, m, is, js, ks, capacity, keys);
    EntriesInDepthOrder(part, keys, entries);
    ASSERT_EQ(entries.size(), dipoles.size()) << N << " " << c.theta;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Dipole e = EntryDipole(entries[i], m, is, js, ks);
      // Comparing bytes is stricter than comparing floats: +0 and -0 are equal as floats but
      // differ here.
      ASSERT_EQ(std::memcmp(&e, &dipoles[i], sizeof e), 0)
          << "edge " << N << " theta " << c.theta << " fi " << c.fi << " dipole " << i;
    }
    // Drawn, with a stamp larger than a voxel so that later dipoles cover earlier ones.
    PaintParams p = Palette(1.0f);
    p.resol = 5;
    auto stamp = std::make_unique<DipoleStamp>();
    CreateStamp(*stamp, p.resol);
    const long size = PictureSize(p.resol, N);
    Picture fast(size), reference(size);
    CaptureStdout();
    DrawParticle(reference, *stamp, p, dipoles, N, capacity, 9);
    const std::string reference_console = GetCapturedStdout();
    CaptureStdout();
    DrawInDepthOrder(fast, *stamp, p, entries, m, is, js, ks, N, capacity, 9);
    // Both calls get the same resin and points, so the progress lines must agree in number and in
    // percentage.
    EXPECT_EQ(GetCapturedStdout(), reference_console);
    for (long j = 0; j < size; ++j)
      for (long i = 0; i < size; ++i) {
        int r1, g1, b1, r2, g2, b2;
        fast.Getbmp(i, j, r1, g1, b1);
        reference.Getbmp(i, j, r2, g2, b2);
        ASSERT_EQ(std::vector<int>({r1, g1, b1}), std::vector<int>({r2, g2, b2}))
            << "edge " << N << " theta " << c.theta << " pixel " << i << "," << j;
      }
  }
}

// Keys made to order: the entries come out stably sorted by key whatever bytes the keys share
// (slices of depth of one entry, of a few, and of thousands).
TEST(QpaintGeometry, EntriesAreStablySortedByTheirKeys) {
  const int N = 20;
  TELESO part = MakeParticle(N, [](int x, int y, int z) { return (x + y + z) % 3 != 0; });
  CaptureStdout();
  Create_mat(part, N);
  GetCapturedStdout();
  // EntriesInDepthOrder takes one key per set voxel, in voxel order, so the count has to come from
  // the particle itself.
  const size_t n = static_cast<size_t>(part.realno);
  uint32_t seed = 9;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const std::function<uint32_t(size_t)> patterns[] = {
      [&](size_t) { return next(); },                                    // all bytes differ
      [&](size_t) { return 0x41230000u | (next() % 7) << 8; },           // low byte shared
      [&](size_t) { return 0x41230000u | (next() % 5); },                // second byte shared
      [&](size_t) { return 0x80000000u; },                               // one key
      [&](size_t i) { return (next() % 40) << 16 | (i % 3 ? 0u : next() % 300); },  // mixed
  };
  for (size_t k = 0; k < std::size(patterns); ++k) {
    std::vector<uint32_t> keys(n);
    // Each key is drawn once and kept: the patterns advance a shared seed, so calling one again
    // would give another key.
    for (size_t i = 0; i < n; ++i) keys[i] = patterns[k](i);
    std::vector<DepthEntry> entries;
    EntriesInDepthOrder(part, keys, entries);
    // The expected order: voxel order, stably sorted by key.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // Indices are sorted instead of keys, so that each place in the result still tells which voxel
    // it came from.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    // Lists the set voxels with x running fastest and z slowest, the order in which the keys are
    // assigned. With the one-key pattern the entries must come out in just this order.
    std::vector<std::array<int, 3>> voxels;
    for (int z = 0; z < N; ++z)
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x)
          if (Get(part, x, y, z)) voxels.push_back({x, y, z});
    ASSERT_EQ(entries.size(), n);
    for (size_t i = 0; i < n; ++i) {
      const DepthEntry& e = entries[i];
      ASSERT_EQ(e.key, keys[order[i]]) << "pattern " << k << " entry " << i;
      ASSERT_EQ((std::array<int, 3>{e.x, e.y, e.z}), voxels[order[i]]) << "pattern " << k << " entry " << i;
    }
  }
}

// The rotations table turns one angle at a time and can't show the order of the turns. Matrix
// products don't commute, so three different nonzero angles expose a wrong order as well as a
// wrong sign.
TEST(QpaintGeometry, CombinedAnglesGiveTheProductOfTheThreeTurns) {
  // theta, fi, psi all turned: the matrix is A(psi) B(theta) A(fi), formed here in double.
  const double deg = 3.141592653589793 / 180;
  const double theta = 30 * deg, fi = 20 * deg, psi = 40 * deg;
  using M3 = std::array<std::array<double, 3>, 3>;
  auto A = [](double a) { return M3{{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; };
  const M3 B{{{1, 0, 0}, {0, std::cos(theta), -std::sin(theta)}, {0, std::sin(theta), std::cos(theta)}}};
  auto times = [](const M3& p, const M3& q) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[i][j] += p[i][k] * q[k][j];
    return r;
  };
  // Applied to a column vector the rightmost factor acts first, so fi turns the particle before
  // theta, and psi comes last.
  const M3 expected = times(times(A(psi), B), A(fi));
  const RotationMatrix m = BuildMatrix(static_cast<float>(theta), static_cast<float>(fi),
                                       static_cast<float>(psi));
  const float got[3][3] = {{m.mxx, m.mxy, m.mxz}, {m.myx, m.myy, m.myz}, {m.mzx, m.mzy, m.mzz}};
  // The expected product is in double and the matrix in float, hence a tolerance instead of
  // equality.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(got[i][j], expected[i][j], 1e-6) << i << "," << j;
}

TEST(QpaintPicture, ColoursOncePerLevelAreGetcolorsColours) {
  // 0 and 1 have no scale and give the first colour throughout; with 2 and 7 most table entries
  // lie above the top level and are clamped; 255 spreads the palette over nearly the whole table.
  for (int levels : {0, 1, 2, 7, 255}) {
    PaintParams p = Palette(0.7f);
    // Uneven channels make both halves of the palette blend between values other than 0 and 255,
    // where gamma 0.7 matters.
    p.r2 = 17, p.g3 = 200;
    const LevelColours colours = MakeLevelColours(p, levels);
    for (int level = 0; level < 256; ++level) {
      float tmp = levels > 1 ? static_cast<float>(level - 1) / (levels - 1) : 0.0f;
      if (!(tmp > 0)) tmp = 0;
      if (tmp > 1) tmp = 1;
      float r, g, b;
      Getcolor(p, tmp, r, g, b);
      // The four bytes of each float are compared, so the table must hold exactly what Getcolor
      // returns, not something close.
      EXPECT_EQ(std::memcmp(&colours.r[level], &r, 4), 0) << levels << " " << level;
      EXPECT_EQ(std::memcmp(&colours.g[level], &g, 4), 0);
      EXPECT_EQ(std::memcmp(&colours.b[level], &b, 4), 0);
    }
  }
}

TEST(QpaintPicture, DrawingAllDipolesGivesThePixelsOfStampingEachInTurn) {
  // The resolution decides which route is taken. The middle is 48, so at resol 3 corners lie
  // between 5 and 90 and each stamp fits inside; at resol 7 they range from -52 to 147, and many
  // dipoles go through the clipping in Stamp.
  for (int resol : {1, 3, 7}) {
    PaintParams p = Palette(1.3f);
    p.resol = resol;
    auto stamp = std::make_unique<DipoleStamp>();
    CreateStamp(*stamp, resol);
    std::vector<Dipole> dipoles;
    uint32_t seed = 3;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 400; ++k) {
      // Positions inside, across the picture's edges and outside it; levels 0 to 255.
      const float x = static_cast<float>(static_cast<int>(next() % 200) - 100) / 7.0f;
      // As for x, the remainder becomes an int before 100 is subtracted, since unsigned arithmetic
      // would wrap instead of going below zero.
      const float y = static_cast<float>(static_cast<int>(next() % 200) - 100) / 7.0f;
      dipoles.push_back({x, y, 0, static_cast<float>(next() % 256)});
    }
    Picture fast(96), reference(96);
    testing::internal::CaptureStdout();
    DrawParticle(fast, *stamp, p, dipoles, 10, static_cast<long>(dipoles.size()), 9);
    testing::internal::GetCapturedStdout();
    // The dipoles overlap and are stamped in list order in both pictures, so a dipole drawn out of
    // turn would show up as a different pixel. No colour table is passed, so the colours are
    // worked out afresh for each dipole.
    for (const Dipole& d : dipoles) Stamp(reference, *stamp, p, d, 9);
    for (long j = 0; j < 96; ++j)
      for (long i = 0; i < 96; ++i) {
        int r1, g1, b1, r2, g2, b2;
        fast.Getbmp(i, j, r1, g1, b1);
        reference.Getbmp(i, j, r2, g2, b2);
        ASSERT_EQ(std::vector<int>({r1, g1, b1}), std::vector<int>({r2, g2, b2}))
            << "resol " << resol << " pixel " << i << "," << j;
      }
  }
}
