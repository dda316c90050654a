#include "qmatgen/charged_shape.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "numtext/numtext.h"
#include "particle/shapefile.h"

int Getmat(int m, int v, int levels) { return (m - 1) * levels + (v == 0 ? 1 : v); }

void PrepareChargedFolder() {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directory("charged", error);
  if (!fs::is_directory("charged", error)) return;  // shows up when charged/shape.dat fails
  for (const fs::directory_entry& entry : fs::directory_iterator("charged", error))
    if (entry.is_regular_file(error) || entry.is_symlink(error)) fs::remove(entry.path(), error);
}

bool CopyHeader(std::FILE* in, std::FILE* out) {
  std::string line;
  bool more = true;
  while (more) {
    more = ReadLine(in, line);
    if (!more && line.empty()) break;
    std::fprintf(out, "%s\n", line.c_str());
    if (line.find("JA") != std::string::npos) return true;
  }
  return false;
}

bool CopyDipoleTable(std::FILE* in, std::FILE* out, const TELESO& part, int levels) {
  TextScanner scanner(in);
  while (!scanner.AtEnd()) {
    long index = 0;
    int x = 0, y = 0, z = 0, m[3] = {0, 0, 0};
    if (!scanner.ReadLong(index) || !scanner.ReadInt(x) || !scanner.ReadInt(y) ||
        !scanner.ReadInt(z) || !scanner.ReadInt(m[0]) || !scanner.ReadInt(m[1]) ||
        !scanner.ReadInt(m[2]))
      return false;
    if (index == 0) continue;
    // Dipole coordinates are relative to the centre of the grid's particle.
    const int v = Getm(part, x + part.xs, y + part.ys, z + part.zs);
    std::fprintf(out, "%ld\t%d\t%d\t%d\t%d\t%d\t%d\n", index, x, y, z, Getmat(m[0], v, levels),
                 Getmat(m[1], v, levels), Getmat(m[2], v, levels));
  }
  return true;
}

int Read_part(RunState& state) {
  TELESO& part = state.part;
  std::puts("Analysing 'shape.3d' file (particle shape)");
  std::FILE* file = OpenForReading("shape.3d", "rb");
  if (!file) {
    std::puts("Can't open 'shape.3d' file. Run 'voxprep' first. ");
    return 1;
  }
  if (ReadShapeHeader(file, part, "shape.3d")) {
    std::fclose(file);
    return 1;
  }
  std::printf("Number of dipoles: %d\n", part.realno);
  if (Create_teleso(part, part.res)) {
    std::fclose(file);
    return 1;
  }
  if (Create_mat(part, part.res)) {
    Free_teleso(part);
    std::fclose(file);
    return 1;
  }
  std::fputs("Reading 'shape.3d' file (particle shape)...", stdout);
  ReadShapeBody(file, part);
  std::fclose(file);
  std::puts("O.K.");
  std::fputs("Reading 'shape.3m' file (material file)...", stdout);
  file = OpenForReading("shape.3m");
  if (!file) {
    std::puts("Can't open 'shape.3m' file. Run 'qsmooth' first. ");
    return 1;
  }
  state.levels = ReadMatBody(file, part);
  std::fclose(file);
  std::puts("O.K.");
  std::printf("Number of charge levels: %d\n", state.levels);
  return 0;
}

float EquivalentRadius(int32_t realno) {
  constexpr double kPi = 3.141592653589793;
  return static_cast<float>(std::pow(3.0 * realno / 4 / kPi, 1.0 / 3.0) * 1e-9 / 1e-6);
}

namespace {

// The first integer of materials.dat; 0, or 1 after a message.
int ReadMaterialCount(RunState& state) {
  std::puts("Reading 'materials.dat' file...");
  std::FILE* file = OpenForReading("materials.dat");
  if (!file) {
    std::puts("Can't open 'materials.dat' file. Run 'voxprep' first...");
    return 1;
  }
  TextScanner scanner(file);
  const bool read = scanner.ReadInt(state.materials);
  std::fclose(file);
  if (!read || state.materials < 1) {
    std::puts("Can't read 'materials.dat' file: it must begin with the number of materials (1 or more)");
    return 1;
  }
  return 0;
}

}  // namespace

int WriteChargedShape(RunState& state) {
  std::puts("Creating 'charged' subfolder");
  PrepareChargedFolder();
  std::puts("Copying header of 'shape.dat' file...");
  std::FILE* in = OpenForReading("shape.dat");
  if (!in) {
    std::puts("Can't open 'shape.dat' file...");
    return 1;
  }
  std::FILE* out = std::fopen("charged/shape.dat", "w");
  if (!out) {
    std::puts("Can't write to 'charged/shape.dat' file.");
    std::fclose(in);
    return 1;
  }
  // Each failure below closes both files; what was written stays.
  auto fail = [&] {
    std::fclose(in);
    std::fclose(out);
    return 1;
  };
  if (!CopyHeader(in, out)) {
    std::puts("Can't read 'shape.dat' file: no header line holds the column heading \"JA\"");
    return fail();
  }
  if (Read_part(state)) return fail();
  if (state.levels == 0) {
    std::puts("Can't read 'shape.3m' file: it holds no charge levels (a particle without "
              "positive charge). Run 'qsmooth' on a charged particle first.");
    return fail();
  }
  state.rekv = EquivalentRadius(state.part.realno);
  if (ReadMaterialCount(state)) return fail();
  std::printf("Number of materials in 'shape.dat': %d\n", state.materials);
  std::printf("Number of new materials (%d materials x %d charge levels) = %lld\n", state.materials,
              state.levels, static_cast<long long>(state.materials) * state.levels);
  std::fputs("Writing 'charged/shape.dat'...", stdout);
  if (!CopyDipoleTable(in, out, state.part, state.levels)) {
    std::puts("\nCan't read 'shape.dat' file: its dipole table holds something other than rows "
              "of seven integers");
    return fail();
  }
  std::fclose(in);
  if (!CloseWritten(out)) {
    std::puts("\nCan't write to 'charged/shape.dat' file.");
    return 1;
  }
  std::puts("O.K.");
  return 0;
}
