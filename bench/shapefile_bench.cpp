// Benchmark of the shape files: writing and reading back a shape.3d and a shape.3m of edge 300
// holding a sphere. Run by hand: build/bench/shapefile_bench [edge]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "particle/shapefile.h"
#include "shapes/example_files.h"

namespace {
// The steady clock is unaffected by changes of the system time during a measurement.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

int main(int argc, char** argv) {
  const int N = argc > 1 ? std::atoi(argv[1]) : 300;
  // The centre lies midway between the first and last voxel. For N = 300, c = 149.5 and r = 135,
  // so the sphere spans voxels 15 to 284 along each axis.
  const double c = (N - 1) / 2.0, r = 0.45 * N;
  TELESO part = MakeParticle(N, [&](int x, int y, int z) {
    return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= r * r;
  });
  // Anything printed to stdout from here on is discarded; the result goes to stderr instead.
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  Create_mat(part, N);
  // Voxel i is bit i & 7 of byte i >> 3. Filled voxels cycle through materials 1 to 3 and empty
  // ones get 1: a filled i = 13 is bit 5 of byte 1, and 13 % 7 / 3 = 2 gives material 3.
  for (int64_t i = 0; i < VoxelCount(N); ++i)
    part.mat[i] = (part.field[i >> 3] >> (i & 7)) & 1 ? static_cast<unsigned char>(1 + i % 7 / 3) : 1;
  const std::string dir = (std::filesystem::temp_directory_path() / "shapefile_bench").string();
  std::filesystem::create_directories(dir);
  const std::string shape = dir + "/shape.3d", mat = dir + "/shape.3m";

  auto start = std::chrono::steady_clock::now();
  Write_teleso(shape.c_str(), part);
  const double write_3d = Seconds(start);
  start = std::chrono::steady_clock::now();
  Write_mat(mat.c_str(), part);
  const double write_3m = Seconds(start);

  TELESO back;
  start = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(shape.c_str(), "rb");
  // The header comes first because the allocation that follows takes its size from back.res.
  // Allocation counts towards the read time.
  ReadShapeHeader(f, back, "shape.3d");
  Create_teleso(back, back.res);
  ReadShapeBody(f, back);
  std::fclose(f);
  const double read_3d = Seconds(start);
  start = std::chrono::steady_clock::now();
  Create_mat(back, back.res);
  f = std::fopen(mat.c_str(), "r");
  int levels = 0;
  ReadMatBody(f, back, levels);
  std::fclose(f);
  const double read_3m = Seconds(start);
  // Both the packed shape bits and the material of every voxel must match.
  const bool same = std::equal(part.field.get(), part.field.get() + part.byteno, back.field.get()) &&
                    std::equal(part.mat.get(), part.mat.get() + VoxelCount(N), back.mat.get());
  if (quiet) std::freopen("/dev/tty", "w", stdout);
  std::fprintf(stderr,
               "edge %d, %d dipoles: shape.3d %.1f MB written in %.3f s, read in %.3f s; "
               "shape.3m %.1f MB written in %.3f s, read in %.3f s; round trip %s\n",
               N, part.realno, std::filesystem::file_size(shape) / 1e6, write_3d, read_3d,
               std::filesystem::file_size(mat) / 1e6, write_3m, read_3m,
               same ? "identical" : "DIFFERENT");
  std::filesystem::remove_all(dir);
  // A failed round trip also shows in the exit status.
  return same ? 0 : 1;
}
