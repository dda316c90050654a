/*
 * Turns the voxel particle and its charge levels into a bitmap seen from the direction set in
 * qpaint.par. The shape's header gives the grid size, dipole count and centre, which size the
 * arrays read next and then the picture. Each occupied voxel gets a depth key, the keys and voxels
 * become entries sorted from far to near, and these are drawn over one another before the legend.
 * The file takes its final name only after it has been written and closed. Every failure handled
 * here prints a message and returns 1.
 */
#include "qpaint/paint.h"

#include <climits>
#include <cstdio>
#include <memory>
#include <new>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "fileio/pending_output.h"
#include "particle/shapefile.h"
#include "qpaint/geometry.h"
#include "qpaint/picture.h"

namespace {

// The particle's voxels and levels; 0, or 1 after the allocation's message.
int ReadParticle(File& shape, File& levels_file, TELESO& tel_in, int& levels) {
  // tel_in.res must already hold the header's grid size.
  if (CreateBitsAndLevels(tel_in, tel_in.res)) return 1;
  // release gives up the handle, so the caller's shape is empty from here on.
  if (ReadShapeBodyStep(shape.release(), tel_in, "Reading 'shape.3d' file...")) return 1;
  std::fputs("Reading 'shape.3m' file...", stdout);
  // Success is true here, the reverse of the two calls above, where a nonzero result means
  // failure.
  if (!ReadParticleLevels(levels_file.get(), tel_in, levels)) return 1;
  levels_file.reset();
  std::puts("O.K.");
  std::printf("Number of charge levels found: %d\n", levels);
  return 0;
}

// The picture and room for the dipoles and their sort, announced; 0, or 1 after "Not enough memory..." with
// the particle's arrays released.
int AllocateImage(long size, long points, TELESO& tel_in, std::unique_ptr<Picture>& picture,
                  std::vector<uint32_t>& keys, std::vector<DepthEntry>& entries) {
  // Three bytes per pixel and 16 per entry: a side of 1000 with 100000 dipoles prints 4.60 MByte.
  std::printf("Allocating memory (%.2f MByte) for rotated particle and its image... ",
              (3.0 * size * size + 16.0 * (points > 0 ? points : 0)) / 1000000);
  try {
    picture = std::make_unique<Picture>(size);  // white
  } catch (const std::bad_alloc&) {
    std::puts("Not enough memory...");
    Free_teleso(tel_in);
    return 1;
  }
  try {
    // Reserved now so that a shortage shows before any work is done: DepthKeys stores at most
    // points keys, and the entries are as many as the keys, so neither vector grows past this.
    keys.reserve(static_cast<size_t>(points > 0 ? points : 0));
    entries.reserve(keys.capacity());
  } catch (const std::bad_alloc&) {
    std::puts("Not enough memory...");
    picture.reset();
    Free_teleso(tel_in);
    Free_mat(tel_in);
    return 1;
  }
  std::puts("O.K.");
  return 0;
}

}  // namespace

int PaintParticle() {
  // Parameters.
  std::puts("Reading 'qpaint.par' file");
  File par(OpenForReading("qpaint.par"));
  if (!par) {
    std::puts("Can't read the file 'qpaint.par'");
    return 1;
  }
  PaintParams params;
  if (ReadPaintParams(par.get(), params)) return 1;
  const RotationMatrix matrix = BuildMatrix(params.theta, params.fi, params.psi);

  // Inputs, and the picture's file written under a temporary name until it is complete, so a
  // failed run leaves an earlier shape.bmp as it was.
  std::fputs("Analysing 'shape.3d' and 'shape.3m' files: ", stdout);
  File shape(OpenForReading("shape.3d", "rb"));
  if (!shape) {
    std::puts("Can't open 'shape.3d' file. Run 'voxprep' first.");
    return 1;
  }
  PendingOutput pending("shape.bmp");
  File bmp(pending.Open("wb"));
  if (!bmp) {
    std::puts("Can't create 'shape.bmp' file");
    PrintWriteReason("shape.bmp");
    return 1;
  }
  File levels_file(OpenForReading("shape.3m"));
  if (!levels_file) {
    std::puts("Can't open 'shape.3m' file. Run 'qsmooth' first.");
    return 1;
  }
  TELESO tel_in;
  if (ReadShapeHeader(shape.get(), tel_in, "shape.3d")) return 1;
  const int resin = tel_in.res;
  const long points = tel_in.realno;
  // The rotation subtracts this centre from each voxel; the depth keys and the drawing must get
  // the same centre and matrix, or the order would not fit the picture.
  const int is = tel_in.xs, js = tel_in.ys, ks = tel_in.zs;
  std::printf("%li dipoles found\n", points);
  int levels = 0;
  if (ReadParticle(shape, levels_file, tel_in, levels)) return 1;

  // The picture's size and memory.
  const long size = PictureSize(params.resol, resin);
  // Computed in double, since the product could overflow a 32-bit long before the check below. A
  // side of 26754 still passes; 26755 gives 2147490129 bytes and is refused.
  const double file_size = 3.0 * size * size + 54;
  std::printf("BMP file (%lix%lix24bit) size: %.2f MByte\n", size, size, file_size / 1000000);
  if (file_size > INT32_MAX) {
    std::printf("Can't create 'shape.bmp' file: a picture of %lix%li pixels is too large for "
                "the BMP format\n", size, size);
    Free_teleso(tel_in);
    return 1;
  }
  std::unique_ptr<Picture> picture;
  std::vector<uint32_t> keys;
  std::vector<DepthEntry> entries;
  if (AllocateImage(size, points, tel_in, picture, keys, entries)) return 1;
  auto stamp = std::make_unique<DipoleStamp>();

  // The dipole image, the rotation and the depth order.
  std::fputs("Creating image of one dipole...", stdout);
  CreateStamp(*stamp, params.resol);
  std::puts("O.K.");
  std::fputs("Rotating the particle... ", stdout);
  DepthKeys(tel_in, matrix, is, js, ks, points, keys);
  std::printf("O.K. (%li dipoles of %li)\n", static_cast<long>(keys.size()), points);
  std::fputs("Analysing visibility of the dipoles... ", stdout);
  // Pairs keys with voxels by walking the occupied voxels in the same order as DepthKeys, so the
  // occupancy must not change in between. It also copies each level, so it has to run before mat
  // is released.
  EntriesInDepthOrder(tel_in, keys, entries);
  keys = std::vector<uint32_t>();
  tel_in.mat.reset();  // the entries hold the levels
  std::puts("O.K.");

  // Drawing, back to front, then the legend.
  std::fputs("Creating picture...\n ", stdout);
  DrawInDepthOrder(*picture, *stamp, params, entries, matrix, is, js, ks, resin, points, levels);
  // The cast precedes the division, so the quotient keeps its fraction: 5 * 150 gives 0.75.
  DrawLegend(*picture, params, static_cast<float>(params.resol * resin) / 1000);
  std::puts("O.K.  ");

  // The file.
  std::puts("Writing 'shape.bmp' file... ");
  picture->WriteBmp(bmp.get());
  // The close comes first, and if it fails Commit is not called, so an incomplete picture never
  // replaces the earlier one.
  if (!CloseWritten(bmp.release()) || !pending.Commit()) {
    std::puts("\nCan't create 'shape.bmp' file");
    PrintWriteReason("shape.bmp");
    Free_teleso(tel_in);
    return 1;
  }
  std::puts("O.K.  ");

  std::fputs("Unallocating memory blocks for rotated particle and the picture... ", stdout);
  entries = std::vector<DepthEntry>();
  picture.reset();
  std::puts("O.K.");
  Free_teleso(tel_in);
  return 0;
}
