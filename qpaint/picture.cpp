/*
 * Turns dipoles into pixels and the pixels into a 24-bit BMP. A stamp of brightness factors is
 * built once per resolution, and each dipole multiplies it by the palette colour of its level and
 * overwrites whatever lies beneath, so the order of drawing decides what stays visible.
 * DipolePainter is the fast route and hands dipoles that cross an edge to Stamp, so both must
 * compute the same corner and the same channel bytes. The legend is written through Putbmp, which
 * clips it to the picture.
 */
#include "qpaint/picture.h"

#include <cmath>
#include <cstring>

// For resol 10 and resin 100 the edge is 1749.37, cut to 1749 and then to 1744. A multiple of 8
// makes each row of 3 * size bytes a multiple of 4, so WriteBmp needs no row padding. resin is
// widened before 1 is added, so the sum can't overflow an int.
long PictureSize(int resol, int resin) {
  const double edge = std::sqrt(3.0) * resol * (static_cast<double>(resin) + 1);
  const long size = static_cast<long>(edge);
  return size / 8 * 8;
}

Picture::Picture(long size)
    : size_(size), rgb_(static_cast<size_t>(3) * static_cast<size_t>(size) * size, 255) {}

// Only the low byte is kept, so 256 would store 0; the drawing code passes its values through
// Channel first.
void Picture::Putbmp(long i, long j, int r, int g, int b) {
  if (i < 0 || j < 0 || i >= size_ || j >= size_) return;
  uint8_t* pixel = &rgb_[3 * (static_cast<size_t>(i) + static_cast<size_t>(j) * size_)];
  pixel[0] = static_cast<uint8_t>(r & 0xFF);
  pixel[1] = static_cast<uint8_t>(g & 0xFF);
  pixel[2] = static_cast<uint8_t>(b & 0xFF);
}

void Picture::Getbmp(long i, long j, int& r, int& g, int& b) const {
  r = g = b = 0;
  if (i < 0 || j < 0 || i >= size_ || j >= size_) return;
  const uint8_t* pixel = &rgb_[3 * (static_cast<size_t>(i) + static_cast<size_t>(j) * size_)];
  r = pixel[0], g = pixel[1], b = pixel[2];
}

namespace {

// Low byte first, as BMP fields require whatever the machine's own byte order.
void Put16(std::FILE* f, uint32_t v) {
  std::putc(v & 0xFF, f);
  std::putc((v >> 8) & 0xFF, f);
}

void Put32(std::FILE* f, uint32_t v) {
  Put16(f, v & 0xFFFF);
  Put16(f, v >> 16);
}

// A channel value as stored: truncated toward zero and kept within 0..255 (NaN gives 0).
int Channel(float value) {
  if (!(value > 0)) return 0;
  if (value >= 255) return 255;
  return static_cast<int>(value);
}

// A picture coordinate from a float: truncated toward zero; values beyond any picture (and
// NaN) map far outside it, so that every pixel drawn from them is skipped.
long Coordinate(double value) {
  // Far enough below zero that adding a stamp offset of at most 255 still gives a negative
  // coordinate. The range test comes before the cast because converting a float that doesn't fit
  // in a long is undefined.
  constexpr long kOutside = -(1L << 40);
  if (!(value > -1e12 && value < 1e12)) return kOutside;
  return static_cast<long>(value);
}

}  // namespace

// Expects a file opened in binary mode and positioned at its start. The header is 14 + 40 bytes; a
// picture of edge 8 has 192 bytes of pixels and an fSize of 246.
void Picture::WriteBmp(std::FILE* file) const {
  const uint32_t image = static_cast<uint32_t>(3 * size_ * size_);
  std::putc('B', file);
  std::putc('M', file);
  Put32(file, image + 54);  // fSize
  Put16(file, 0);           // fReserved1
  Put16(file, 0);           // fReserved2
  Put32(file, 54);          // fOffBytes
  Put32(file, 40);          // iSize
  Put32(file, static_cast<uint32_t>(size_));  // iWidth
  Put32(file, static_cast<uint32_t>(size_));  // iHeight: positive, rows bottom-up
  Put16(file, 1);           // iPlanes
  Put16(file, 24);          // iBitCount
  Put32(file, 0);           // iCompression
  Put32(file, image);       // iSizeImage
  for (int i = 0; i < 4; ++i) Put32(file, 0);  // resolutions and colour counts
  std::vector<uint8_t> bgr(3 * static_cast<size_t>(size_));
  // Row 0 is the top, so counting t down puts the bottom row first, as a positive iHeight demands.
  // With size 0 the loop doesn't run and the division by size_ is never reached.
  for (long t = size_ - 1; t >= 0; --t) {
    std::printf("%d%%   \r", static_cast<int>((size_ - t) * 100.0 / size_));
    const uint8_t* row = &rgb_[3 * static_cast<size_t>(t) * size_];
    for (size_t i = 0; i < bgr.size(); i += 3) {
      bgr[i] = row[i + 2];
      bgr[i + 1] = row[i + 1];
      bgr[i + 2] = row[i];
    }
    std::fwrite(bgr.data(), 1, bgr.size(), file);
  }
}

// Only the resol by resol corner of the table is filled. L is the squared radius of the disc
// around c, while the shading fades with squared distance from h, a third of the way in, so the
// bright spot sits up and to the left for larger stamps.
void CreateStamp(DipoleStamp& s, int resol, float param) {
  s.resol = resol;
  s.transparent = 0;
  for (int i = 0; i < resol; ++i)
    for (int j = 0; j < resol; ++j) s.stamp[i][j] = 0;
  const int c = resol / 2;
  const float L = resol * resol * param * param / 4;
  const float h = static_cast<float>(resol / 3.0);
  const float D = resol * resol * param * param / 2;
  for (int i = 0; i < resol; ++i)
    for (int j = 0; j < resol; ++j) {
      if ((i - c) * (i - c) + (j - c) * (j - c) > L) continue;
      float f = ((i - h) * (i - h) + (j - h) * (j - h)) / D;
      f = (1 - f) * 255;
      // The floor of 1 keeps a dark disc pixel from equalling the transparent value 0. For resol 3
      // the corner has squared distance 2 and D is 4.5, so f is 141.67, stored as 141.
      if (f < 1) f = 1;
      if (f > 255) f = 255;
      s.stamp[i][j] = static_cast<uint8_t>(f);
    }
}

// Two straight blends meet at the second colour when tmp is 0.5. Gamma is applied to the channel
// as a fraction of 255, so 127.5 with gamma 2 gives 0.25.
void Getcolor(const PaintParams& p, float tmp, float& r, float& g, float& b) {
  auto blend = [&](int c1, int c2, int c3) {
    const float channel = tmp < 0.5f ? c1 + 2 * tmp * (c2 - c1) : c2 + 2 * (tmp - 0.5f) * (c3 - c2);
    return std::pow(channel / 255, p.gamma);
  };
  r = blend(p.r1, p.r2, p.r3);
  g = blend(p.g1, p.g2, p.g3);
  b = blend(p.b1, p.b2, p.b3);
}

namespace {

// The palette colour of a level.
void LevelColour(const PaintParams& p, int level, int levels, float& r, float& g, float& b) {
  // One level (or none) has no scale: the first colour; a level-0 voxel draws like level 1.
  float tmp = levels > 1 ? static_cast<float>(level - 1) / (levels - 1) : 0.0f;
  // With five levels, level 3 gives 0.5, level 0 gives -0.25 and is raised to 0, and level 9 gives
  // 2 and is lowered to 1.
  if (!(tmp > 0)) tmp = 0;
  if (tmp > 1) tmp = 1;
  Getcolor(p, tmp, r, g, b);
}

}  // namespace

LevelColours MakeLevelColours(const PaintParams& p, int levels) {
  LevelColours colours;
  for (int level = 0; level < 256; ++level)
    LevelColour(p, level, levels, colours.r[level], colours.g[level], colours.b[level]);
  return colours;
}

void Stamp(Picture& picture, const DipoleStamp& s, const PaintParams& p, const Dipole& dipole,
           int levels, const LevelColours* colours) {
  const int level = static_cast<int>(dipole.level);
  const float half = static_cast<float>(picture.size() / 2);
  // The corner, not the centre, lands on the projected position. Draw repeats this float
  // expression; if only one of them changed, dipoles at the edge would shift against the others.
  const long x0 = Coordinate(static_cast<float>(p.resol * dipole.x + half));
  const long y0 = Coordinate(static_cast<float>(p.resol * dipole.y + half));
  float r, g, b;
  if (colours && level >= 0 && level < 256)
    r = colours->r[level], g = colours->g[level], b = colours->b[level];
  else
    LevelColour(p, level, levels, r, g, b);
  for (int i = 0; i < s.resol; ++i)
    for (int j = 0; j < s.resol; ++j) {
      const uint8_t f = s.stamp[i][j];
      if (f == s.transparent) continue;
      picture.Putbmp(x0 + i, y0 + j, Channel(f * r), Channel(f * g), Channel(f * b));
    }
}

// Keeps references, so the picture, stamp and parameters must outlive the painter, and the stamp
// and palette must not change after construction because drawn_ and colours_ are derived from them
// here. In a picture of edge 96, stamp column 2, row 1 has offset 3 * (2 + 96) = 294.
DipolePainter::DipolePainter(Picture& picture, const DipoleStamp& stamp, const PaintParams& p,
                             int levels)
    : picture_(picture), stamp_(stamp), p_(p), levels_(levels),
      colours_(MakeLevelColours(p, levels)), bytes_(256 * 256 * 3), ready_(256, false),
      half_(static_cast<float>(picture.size() / 2)) {
  for (int i = 0; i < stamp.resol; ++i)
    for (int j = 0; j < stamp.resol; ++j)
      if (stamp.stamp[i][j] != stamp.transparent)
        drawn_.push_back({3 * (static_cast<size_t>(i) + static_cast<size_t>(j) * picture.size()),
                          3 * static_cast<size_t>(stamp.stamp[i][j])});
}

void DipolePainter::Draw(const Dipole& dipole) {
  const long size = picture_.size();
  const int level = static_cast<int>(dipole.level);
  const long x0 = Coordinate(static_cast<float>(p_.resol * dipole.x + half_));
  const long y0 = Coordinate(static_cast<float>(p_.resol * dipole.y + half_));
  // This test stands in for the bounds check of each pixel, since pixel() and the copies below
  // make none. A corner that Coordinate sent outside fails it too.
  const bool inside = x0 >= 0 && y0 >= 0 && x0 + stamp_.resol <= size && y0 + stamp_.resol <= size;
  if (!inside || level < 0 || level > 255) {
    Stamp(picture_, stamp_, p_, dipole, levels_, &colours_);
    return;
  }
  uint8_t* table = &bytes_[static_cast<size_t>(level) * 256 * 3];
  // A level's 256 colour triples are made when that level is first drawn, with the same Channel
  // product as Stamp, and reused afterwards.
  if (!ready_[level]) {
    for (int f = 0; f < 256; ++f) {
      table[3 * f] = static_cast<uint8_t>(Channel(f * colours_.r[level]) & 0xFF);
      table[3 * f + 1] = static_cast<uint8_t>(Channel(f * colours_.g[level]) & 0xFF);
      table[3 * f + 2] = static_cast<uint8_t>(Channel(f * colours_.b[level]) & 0xFF);
    }
    ready_[level] = true;
  }
  uint8_t* corner = picture_.pixel(x0, y0);
  for (const StampPixel& d : drawn_) std::memcpy(corner + d.offset, table + d.bytes, 3);
}

namespace {

void PrintDrawProgress(size_t n, int resin, long points) {
  // resin is tested first because a remainder by 0 is undefined.
  if (resin > 0 && n % resin == 0)
    std::printf("%d%%   \r", static_cast<int>(n * 100.0 / points));
}

}  // namespace

// Later dipoles cover earlier ones, so the caller must have sorted them by depth.
void DrawParticle(Picture& picture, const DipoleStamp& stamp, const PaintParams& p,
                  const std::vector<Dipole>& dipoles, int resin, long points, int levels) {
  DipolePainter painter(picture, stamp, p, levels);
  for (size_t n = 0; n < dipoles.size(); ++n) {
    PrintDrawProgress(n, resin, points);
    painter.Draw(dipoles[n]);
  }
}

// Rotates each entry just before drawing it, so no array of rotated dipoles is needed. m and the
// centre must be those the depth keys were made with, or the order won't match the positions.
void DrawInDepthOrder(Picture& picture, const DipoleStamp& stamp, const PaintParams& p,
                      const std::vector<DepthEntry>& entries, const RotationMatrix& m, int is,
                      int js, int ks, int resin, long points, int levels) {
  DipolePainter painter(picture, stamp, p, levels);
  for (size_t n = 0; n < entries.size(); ++n) {
    PrintDrawProgress(n, resin, points);
    painter.Draw(EntryDipole(entries[n], m, is, js, ks));
  }
}

void DrawLegend(Picture& picture, const PaintParams& p, float s) {
  const int R = p.resol;
  const long c = picture.size() / 2;
  const float bar_rows = R * s;
  // Step 128 of the bar falls on the picture's middle row c. Steps are s rows apart but bar_rows
  // high, so they overlap when R is above 1 and the later step wins.
  auto Y = [&](int j, int k) { return Coordinate(j * s + k + c - 128 * s); };
  // The colour bar: the highest level's colour at the top.
  for (int j = 0; j <= 255; ++j) {
    const float tmp = 1.0f - j / 255.0f;
    float r, g, b;
    Getcolor(p, tmp, r, g, b);
    for (int k = 0; k < bar_rows; ++k)
      for (int X = R; X <= 3 * R - 1; ++X)
        picture.Putbmp(X, Y(j, k), Channel(r * 255), Channel(g * 255), Channel(b * 255));
  }
  // The three marks.
  for (int k = 0; k < 0.2 * R; ++k)
    for (int X = R; X <= 4 * R - 1; ++X) {
      picture.Putbmp(X, Coordinate(0 * s + k + c - 128 * s), 0, 0, 0);
      // The subtraction of 0.2 R makes the mark end level with the bar: with R = 10, s = 1 and c =
      // 872 the bar covers rows 744 to 1008 and this mark rows 1007 and 1008.
      picture.Putbmp(X, Coordinate(255 * s + R * s - 0.2 * R + k + c - 128 * s), 0, 0, 0);
    }
  for (int k = 0; k < 0.2 * R; ++k)
    for (int X = 3 * R; X <= 4 * R - 1; ++X)
      picture.Putbmp(X, Coordinate(128 * s + R * s / 2 - 0.2 * R + k + c - 128 * s), 0, 0, 0);
  // The left and right edges.
  for (int j = 0; j <= 255; ++j)
    for (int k = 0; k < bar_rows; ++k)
      for (int X = R; X < 1.2 * R; ++X) {
        // Drawn after the colours, so the left edge covers the bar's first columns; the right one
        // starts at 3 R, just past its last.
        picture.Putbmp(X, Y(j, k), 0, 0, 0);
        picture.Putbmp(X + 2 * R, Y(j, k), 0, 0, 0);
      }
}
