/*
 * Builds particles voxel by voxel from a predicate and writes them, with their charges and levels,
 * in the pipeline's file formats. WriteShapeDat subtracts the centre that MakeParticle derives
 * from the bounding box, so header and voxels have to match. The shape writers open a file, fill
 * it through a body writer or print it themselves, and report failure as false. The remaining
 * functions move plain text in and out of files.
 */
#include "shapes/example_files.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fileio/fileio.h"
#include "particle/shapefile.h"

TELESO MakeParticle(int res, const VoxelPredicate& inside) {
  TELESO part;
  part.res = res;
  // One bit per voxel, plus a byte that covers the remainder: 27 voxels get 27 / 8 + 1 = 4 bytes,
  // and 64 get 9.
  part.byteno = static_cast<int32_t>(VoxelCount(res) / 8 + 1);
  part.field.reset(new unsigned char[part.byteno]());
  // The bounds start crossed, so the first voxel found sets both ends. If none is inside they stay
  // crossed and realno stays 0.
  part.xmin = part.ymin = part.zmin = res - 1;
  part.xmax = part.ymax = part.zmax = 0;
  for (int z = 0; z < res; ++z)
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x) {
        if (!inside(x, y, z)) continue;
        Put(part, x, y, z, 1);
        ++part.realno;
        part.xmin = std::min(part.xmin, x), part.xmax = std::max(part.xmax, x);
        part.ymin = std::min(part.ymin, y), part.ymax = std::max(part.ymax, y);
        part.zmin = std::min(part.zmin, z), part.zmax = std::max(part.zmax, z);
      }
  // Integer midpoints: a box from 1 to 4 has its centre at 2.
  part.xs = (part.xmin + part.xmax) / 2;
  part.ys = (part.ymin + part.ymax) / 2;
  part.zs = (part.zmin + part.zmax) / 2;
  return part;
}

bool WriteShape3d(const std::string& path, const TELESO& part) {
  // Write_teleso announces itself; examples and fixtures are written quietly.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  WriteShape3dBody(file, part);
  return CloseWritten(file);
}


bool WriteShape3c(const std::string& path, const std::vector<float>& charge) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  WriteShape3cBody(file, charge.data(), static_cast<int64_t>(charge.size()));
  return CloseWritten(file);
}

bool WriteShape3m(const std::string& path, const std::vector<unsigned char>& levels) {
  // The library's encoder, without Write_mat's console lines.
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  WriteShape3mBody(file, levels.data(), static_cast<int64_t>(levels.size()));
  return CloseWritten(file);
}

bool WriteShapeDat(const std::string& path, const TELESO& part,
                   const std::function<int(int x, int y, int z)>& material) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  std::fprintf(file, " >example particle of edge %d, centre %d %d %d\n", part.res, part.xs,
               part.ys, part.zs);
  std::fprintf(file, "%10d = NAT\n", part.realno);
  std::fputs("  1.000000  0.000000  0.000000 = A_1 vector\n", file);
  std::fputs("  0.000000  1.000000  0.000000 = A_2 vector\n", file);
  std::fputs("  1.000000  1.000000  1.000000 = lattice spacings (d_x,d_y,d_z)/d\n", file);
  std::fputs("  0.000000  0.000000  0.000000 = lattice offset x0(1-3) = (x_TF,y_TF,z_TF)/d "
             "for dipole 0 0 0\n", file);
  std::fputs("     JA  IX  IY  IZ ICOMP(x,y,z)\n", file);
  long index = 0;
  for (int z = 0; z < part.res; ++z)
    for (int y = 0; y < part.res; ++y)
      for (int x = 0; x < part.res; ++x) {
        if (!Get(part, x, y, z)) continue;
        int m = material(x, y, z);
        // Rows are numbered from 1 over the occupied voxels. Coordinates can be negative: x = 1
        // with the centre at 2 is written as -1. The one material is repeated for the three axes.
        std::fprintf(file, "%7ld %4d %4d %4d %d %d %d\n", ++index, x - part.xs, y - part.ys,
                     z - part.zs, m, m, m);
      }
  return std::fclose(file) == 0;
}

std::FILE* TempFileWith(const std::string& text) {
  std::FILE* file = std::tmpfile();
  if (!file) return nullptr;
  std::fwrite(text.data(), 1, text.size(), file);
  // Switching a stream from writing to reading needs a reposition, which also puts the reader at
  // the start.
  std::rewind(file);
  return file;
}

std::string FileContents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  // c is an int so that a byte of 255 is not taken for EOF.
  for (int c; (c = std::getc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Flushing before the test brings out write errors that buffering would otherwise hide until the
  // stream is destroyed.
  return static_cast<bool>(out.flush());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
