// qpaint's pixels: the picture, the dipole stamp, the palette, the legend and the BMP file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "qpaint/geometry.h"
#include "qpaint/params.h"

// Edge of the square picture: sqrt(3) resol (resin + 1) truncated, then down to a multiple of 8.
long PictureSize(int resol, int resin);

// The picture: size x size pixels, red, green, blue, row 0 at the top.
class Picture {
 public:
  explicit Picture(long size);  // white; throws std::bad_alloc when memory is short
  long size() const { return size_; }
  // Stores the low eight bits of r, g, b at column i, row j; pixels outside are skipped.
  void Putbmp(long i, long j, int r, int g, int b);
  // The pixel's channels, 0..255 (0 outside the picture).
  void Getbmp(long i, long j, int& r, int& g, int& b) const;
  // The pixel at column i, row j, three bytes red, green, blue (inside the picture only).
  uint8_t* pixel(long i, long j) { return &rgb_[3 * (static_cast<size_t>(i) + static_cast<size_t>(j) * size_)]; }
  // Writes the 54-byte header and the rows bottom-up as blue, green, red, printing progress.
  void WriteBmp(std::FILE* file) const;

 private:
  long size_;
  std::vector<uint8_t> rgb_;
};

// The shaded disc of one dipole: entries [column][row] for offsets below resol; 0 transparent.
struct DipoleStamp {
  int resol = 1;
  uint8_t transparent = 0;
  uint8_t stamp[256][256];
};

// Builds the stamp for resol (param, the disc's relative diameter, is 1).
void CreateStamp(DipoleStamp& stamp, int resol, float param = 1.0f);

// The gamma-corrected palette colour at tmp (0 first colour, 0.5 second, 1 third), channels
// normally in 0..1.
void Getcolor(const PaintParams& p, float tmp, float& r, float& g, float& b);

// The colours of the levels 0..255 of a picture of levels levels: Getcolor's, once per level.
struct LevelColours {
  float r[256], g[256], b[256];
};
LevelColours MakeLevelColours(const PaintParams& p, int levels);

// Draws dipole n with its image's corner at the projection of its position, in its level's
// colour (from colours when given, else from Getcolor).
void Stamp(Picture& picture, const DipoleStamp& stamp, const PaintParams& p, const Dipole& dipole,
           int levels, const LevelColours* colours = nullptr);

// Draws dipoles one at a time with the same pixels as Stamp: the channel bytes of each level and
// stamp value are computed once, and a dipole wholly inside the picture is drawn without
// checking each pixel.
class DipolePainter {
 public:
  DipolePainter(Picture& picture, const DipoleStamp& stamp, const PaintParams& p, int levels);
  void Draw(const Dipole& dipole);

 private:
  struct StampPixel {
    size_t offset;  // of the pixel's bytes from the stamp's corner in the picture
    size_t bytes;   // of its stamp value's channels in a level's table
  };
  Picture& picture_;
  const DipoleStamp& stamp_;
  const PaintParams& p_;
  int levels_;
  LevelColours colours_;
  std::vector<StampPixel> drawn_;  // the stamp's drawn pixels
  std::vector<uint8_t> bytes_;     // per level and stamp value, the three channel bytes
  std::vector<bool> ready_;        // the levels whose bytes are made
  float half_;
};

// Draws the sorted dipoles in order, printing the progress every resin dipoles (none for an
// edge of 0) as a share of points.
void DrawParticle(Picture& picture, const DipoleStamp& stamp, const PaintParams& p,
                  const std::vector<Dipole>& dipoles, int resin, long points, int levels);

// The same for the dipoles of entries in depth order (OrderByDepth), rotated by m about
// (is, js, ks) as they are drawn.
void DrawInDepthOrder(Picture& picture, const DipoleStamp& stamp, const PaintParams& p,
                      const std::vector<DepthEntry>& entries, const RotationMatrix& m, int is,
                      int js, int ks, int resin, long points, int levels);

// Draws the colour bar with its marks and edges beside the particle.
void DrawLegend(Picture& picture, const PaintParams& p, float scale);
