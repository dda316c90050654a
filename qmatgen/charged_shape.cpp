#include "qmatgen/charged_shape.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "particle/outside.h"
#include "particle/shapefile.h"
#include "qsmooth/params.h"

long long Getmat(int m, int v, int levels) {
  return (m - 1LL) * levels + (v == 0 ? 1 : v);
}

long long SheetMaterial(int m, int v, int levels) { return (m - 1LL) * (levels + 1) + 1 + v; }

int MaterialsPerBase(const RunState& state) {
  switch (state.carriers) {
    case CarrierPlace::kSheet: return state.levels + 1;
    case CarrierPlace::kVolume: return 1;
    case CarrierPlace::kLayer: break;
  }
  return state.levels;
}

std::string TableName(const RunState& state, long long k) {
  char number[32];
  std::snprintf(number, sizeof number, "%03lld", k);
  return std::string("mat") + number + (state.table_tag.empty() ? "" : "-" + state.table_tag) + ".dat";
}

const char* CarrierPlaceName(CarrierPlace place) {
  switch (place) {
    case CarrierPlace::kSheet: return "sheet";
    case CarrierPlace::kVolume: return "volume";
    case CarrierPlace::kLayer: break;
  }
  return "layer";
}

bool ParseCarrierPlace(const std::string& word, CarrierPlace& place) {
  std::string lower = word;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (CarrierPlace p : {CarrierPlace::kLayer, CarrierPlace::kSheet, CarrierPlace::kVolume})
    if (lower == CarrierPlaceName(p)) {
      place = p;
      return true;
    }
  return false;
}

bool IsChargedOutputName(const std::string& name) {
  if (name == "shape.dat" || name == "ddscat.par" || name == "levels.csv") return true;
  // mat followed by three or more digits and .dat, the names of the material tables.
  const size_t digits = name.size() >= 7 ? name.size() - 7 : 0;
  if (digits < 3 || name.compare(0, 3, "mat") != 0 || name.compare(name.size() - 4, 4, ".dat") != 0)
    return false;
  for (size_t i = 3; i < 3 + digits; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

int PrepareChargedFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::create_directory(folder, error);
  if (fs::is_directory(folder, error)) return 0;
  if (fs::exists(fs::symlink_status(folder, error)))
    std::printf("Can't create '%s' subfolder: a file named '%s' is in the way\n", folder.c_str(),
                folder.c_str());
  else
    std::printf("Can't create '%s' subfolder\n", folder.c_str());
  return 1;
}

PendingOutput& NewOutput(RunState& state, const std::string& path) {
  state.outputs.push_back(std::make_unique<PendingOutput>(path));
  return *state.outputs.back();
}

File OpenOutput(RunState& state, const std::string& path, const char* failure) {
  File file(NewOutput(state, path).Open());
  if (!file) {
    std::puts(failure);
    PrintWriteReason(path.c_str());
  }
  return file;
}

int CommitOutputs(RunState& state, const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> written;
  // All of them or, after a failure, what was moved so far: a kill waits for the renames.
  DeferredStops hold;
  for (const auto& output : state.outputs) {
    if (!output->Commit()) {
      std::printf("Can't write to '%s' file\n", output->target().c_str());
      PrintWriteReason(output->target().c_str());
      return 1;
    }
    written.push_back(fs::path(output->target()).filename().string());
  }
  state.outputs.clear();
  // Tables of an earlier run with more materials would be mistaken for this run's.
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!IsChargedOutputName(name)) continue;
    if (std::find(written.begin(), written.end(), name) != written.end()) continue;
    if (entry.is_symlink(error) || entry.is_regular_file(error)) fs::remove(entry.path(), error);
  }
  return 0;
}

bool CopyHeader(std::FILE* in, std::FILE* out, long* nat) {
  std::string line;
  bool more = true;
  if (nat) *nat = -1;
  while (more) {
    more = ReadLine(in, line);
    if (!more && line.empty()) break;
    std::fprintf(out, "%s\n", line.c_str());
    if (line.find("JA") != std::string::npos) return true;
    // DDSCAT's "12568 = NAT" line, possibly with more numbers before the "=".
    long count = 0;
    if (nat && *nat < 0 && line.find("NAT") != std::string::npos) {
      const size_t used = ScanLong(line, count);
      if (used > 0 && (used == line.size() || std::isspace(static_cast<unsigned char>(line[used]))))
        *nat = count;
    }
  }
  return false;
}

void AppendDipoleRow(std::string& out, long index, int x, int y, int z, long long mx,
                     long long my, long long mz) {
  char row[160];  // seven numbers of at most 20 characters and their separators
  char* p = row;
  char* const end = row + sizeof row;
  auto put = [&](long long v, char after) {
    p = std::to_chars(p, end - 1, v).ptr;
    if (p < end) *p++ = after;
  };
  put(index, '\t'), put(x, '\t'), put(y, '\t'), put(z, '\t');
  put(mx, '\t'), put(my, '\t'), put(mz, '\n');
  out.append(row, static_cast<size_t>(p - row));
}

namespace {

// Appends the three angles of a dipole's dielectric frame to a row that AppendDipoleRow ended.
void AppendFrame(std::string& out, const FrameAngles& angles) {
  char text[96];
  const int n = std::snprintf(text, sizeof text, "\t%.9f\t%.9f\t%.9f\n", angles.theta, angles.phi, angles.beta);
  out.back() = text[0];
  out.append(text + 1, static_cast<size_t>(n - 1));
}

}  // namespace

std::string CopyDipoleTable(std::FILE* in, std::FILE* out, const TELESO& part, int levels,
                            int materials, long nat, DipoleCounts* counts, CarrierPlace carriers,
                            int normal_radius, SheetGeometry* geometry) {
  TextScanner scanner(in);
  long rows = 0;
  const bool sheet = carriers == CarrierPlace::kSheet;
  const std::vector<std::array<int, 3>> ball = sheet ? BallOffsets(normal_radius) : std::vector<std::array<int, 3>>{};
  // The sheet lies on the surface that faces the space outside: the walls of a closed cavity hold
  // no surplus charge (a conductor's sits outside), so their dipoles take none.
  std::unique_ptr<OuterSpace> outside = sheet ? std::make_unique<OuterSpace>(part) : nullptr;
  auto faces_outside = [&outside](int32_t x, int32_t y, int32_t z) {
    for (int dz = -1; dz <= 1; ++dz)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if ((dx || dy || dz) && (*outside)(x + dx, y + dy, z + dz)) return true;
    return false;
  };
  long spread = 0;  // inner dipoles above level 1: charge the sheet cannot hold
  long surfaces = 0, directionless = 0;  // the sheet's dipoles, and those with no surface direction
  std::string first_directionless;
  // Rows are gathered into large blocks before they are written.
  std::string block;
  constexpr size_t kBlock = 1 << 16;
  block.reserve(kBlock + 256);
  while (!scanner.AtEnd()) {
    long index = 0;
    int x = 0, y = 0, z = 0, m[3] = {0, 0, 0};
    if (!scanner.ReadLong(index) || !scanner.ReadInt(x) || !scanner.ReadInt(y) ||
        !scanner.ReadInt(z) || !scanner.ReadInt(m[0]) || !scanner.ReadInt(m[1]) ||
        !scanner.ReadInt(m[2])) {
      if (scanner.ended()) return "its dipole table ends inside a row of seven integers";
      return "line " + std::to_string(scanner.line()) + " of its dipole table holds '" +
             scanner.token() + "' where rows of seven integers are expected";
    }
    if (index == 0) continue;
    // DDSCAT rejects a material outside 1..NCOMP; so would every new number made from it.
    for (int k : m)
      if (k < 1 || k > materials)
        return "dipole " + std::to_string(index) + " has the material " + std::to_string(k) +
               ", outside 1.." + std::to_string(materials) + " ('materials.dat')";
    // Dipole coordinates are relative to the centre of the grid's particle; the sums are
    // formed wide, so that any coordinate only misses the grid.
    const long long gx = x + 0LL + part.xs, gy = y + 0LL + part.ys, gz = z + 0LL + part.zs;
    auto grid = [](long long c) { return static_cast<int32_t>(std::clamp<long long>(c, -1, INT32_MAX)); };
    auto where = [&] {
      return "dipole " + std::to_string(index) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ", " +
             std::to_string(z) + ")";
    };
    // A dipole off the particle would silently take the uncharged level.
    if (!Get(part, grid(gx), grid(gy), grid(gz)))
      return where() + " lies on no occupied voxel of 'shape.3d' (another particle, or another centre?)";
    const int v = Getm(part, grid(gx), grid(gy), grid(gz));
    const int level = v == 0 ? 1 : v;  // a negatively charged voxel counts as level 1
    ++rows;
    long long k[3];
    for (int a = 0; a < 3; ++a) k[a] = carriers == CarrierPlace::kVolume ? m[a] : Getmat(m[a], v, levels);
    bool surface = false;
    FrameAngles frame;
    if (sheet) {
      // The tangential axes take the level's carriers, the normal one the base material alone.
      if (m[1] != m[0] || m[2] != m[0])
        return where() + " has the materials " + std::to_string(m[0]) + ", " + std::to_string(m[1]) + ", " +
               std::to_string(m[2]) + " along x, y, z: sheet carriers need an isotropic base material (choose the layer or volume "
               "carriers for an anisotropic one)";
      surface = IsSurface(part, grid(gx), grid(gy), grid(gz)) != 0 && faces_outside(grid(gx), grid(gy), grid(gz));
      if (surface) {
        ++surfaces;
        double normal[3];
        if (!HasSurfaceDirection(part, grid(gx), grid(gy), grid(gz)) ||
            !SurfaceNormal(part, grid(gx), grid(gy), grid(gz), ball, normal)) {
          // Empty on both sides along an axis (the contact of an aggregate, a one-voxel spike) or no
          // net direction: its carriers respond in every direction, as in the layer.
          if (directionless++ == 0) first_directionless = where();
          k[0] = k[1] = k[2] = SheetMaterial(m[0], level, levels);
        } else {
          frame = FrameAlong(normal);
          if (geometry)
            geometry->surface.push_back({geometry->voxels.size(), level, {normal[0], normal[1], normal[2]}});
          k[0] = SheetMaterial(m[0], 0, levels);
          k[1] = k[2] = SheetMaterial(m[0], level, levels);
        }
      } else {
        if (level > 1) ++spread;
        k[0] = k[1] = k[2] = SheetMaterial(m[0], 0, levels);
      }
    }
    if (geometry) {
      geometry->voxels.push_back({grid(gx), grid(gy), grid(gz)});
      geometry->material.push_back(m[0]);
    }
    if (counts) {
      const long long counted = sheet ? k[1] : k[0];
      if (counted >= static_cast<long long>(counts->per_material.size())) counts->per_material.resize(counted + 1);
      ++counts->per_material[counted];
      const size_t at = static_cast<size_t>(level);
      if (at >= counts->per_level.size()) {
        counts->per_level.resize(at + 1);
        counts->per_level_surface.resize(at + 1);
      }
      ++counts->per_level[at];
      if (surface) ++counts->per_level_surface[at];
    }
    AppendDipoleRow(block, index, x, y, z, k[0], k[1], k[2]);
    if (sheet) AppendFrame(block, frame);
    if (block.size() >= kBlock) {
      std::fwrite(block.data(), 1, block.size(), out);
      block.clear();
    }
  }
  std::fwrite(block.data(), 1, block.size(), out);
  if (nat >= 0 && rows != nat)
    return "its NAT line counts " + std::to_string(nat) + " dipoles, its table holds " +
           std::to_string(rows) + " rows";
  // A few such dipoles sit where parts touch; more than a tenth of the sheet is a plate or a needle
  // one voxel thick, which has no surface for a sheet at all.
  if (directionless > 0 && directionless * 10 > surfaces)
    return std::to_string(directionless) + " of the " + std::to_string(surfaces) + " surface dipoles (" +
           first_directionless + " the first) lie where the particle has no surface direction (a plate or a needle "
           "one voxel thick, a lone voxel): sheet carriers need one; choose the layer or volume carriers";
  if (counts) counts->directionless = directionless;
  if (spread > 0)
    return std::to_string(spread) + " dipoles inside the particle (off its surface) hold a charge level "
           "above 1: the charge is spread into the volume, which a sheet on the surface cannot carry; set the "
           "volume smoothing (line 2 of 'qsmooth.par') to 0 and run 'qsmooth' again, or choose the layer or "
           "volume carriers";
  return "";
}

int Read_part(RunState& state) {
  TELESO& part = state.part;
  std::FILE* file = OpenShape3d(part);
  if (!file) return 1;
  std::printf("Number of dipoles: %d\n", part.realno);
  if (CreateBitsAndLevels(part, part.res)) {
    std::fclose(file);
    return 1;
  }
  if (ReadShapeBodyStep(file, part, "Reading 'shape.3d' file (particle shape)...")) return 1;
  std::fputs("Reading 'shape.3m' file (material file)...", stdout);
  file = OpenForReading("shape.3m");
  if (!file) {
    std::puts("Can't open 'shape.3m' file. Run 'qsmooth' first. ");
    return 1;
  }
  const bool read = ReadParticleLevels(file, part, state.levels);
  std::fclose(file);
  if (!read) return 1;
  std::puts("O.K.");
  std::printf("Number of charge levels: %d\n", state.levels);
  return 0;
}

float EquivalentRadius(int32_t realno) {
  constexpr double kPi = 3.141592653589793;
  return static_cast<float>(std::pow(3.0 * realno / 4 / kPi, 1.0 / 3.0) * 1e-9 / 1e-6);
}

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
  // 256 is the most material files a ddscat.par may list.
  if (!read || state.materials < 1 || state.materials > kMaxMaterialFiles) {
    std::printf("Can't read 'materials.dat' file: it must begin with the number of materials "
                "(1..%d)\n", kMaxMaterialFiles);
    return 1;
  }
  return 0;
}


void WarnAboutMaterialCount(long long materials) {
  if (materials > kStockDdscatMaterials)
    std::fprintf(stderr, "Warning: %lld materials; a stock DDSCAT accepts at most %d (it stops "
                 "with \"NCOMP > MXCOMP\"): run a DDSCAT built with a larger limit (see "
                 "scripts/ddscat-build)\n", materials, kStockDdscatMaterials);
}

int WriteChargedShape(RunState& state) {
  std::printf("Creating '%s' subfolder\n", state.folder.c_str());
  if (PrepareChargedFolder(state.folder)) return 1;
  std::puts("Copying header of 'shape.dat' file...");
  File in(OpenForReading("shape.dat"));
  if (!in) {
    std::puts("Can't open 'shape.dat' file...");
    return 1;
  }
  const std::string path = state.folder + "/shape.dat";
  const std::string write_failure = "Can't write to '" + path + "' file.";
  File out = OpenOutput(state, path, write_failure.c_str());
  if (!out) return 1;
  long nat = -1;
  if (!CopyHeader(in.get(), out.get(), &nat)) {
    std::puts("Can't read 'shape.dat' file: no header line holds the column heading \"JA\"");
    return 1;
  }
  if (Read_part(state)) return 1;
  // A sheet sits on the surface: what the volume smoothing spread inside would have no carrier
  // (with the bands every inner dipole falls to level 1 and the refusal of charge inside could not
  // see it).
  if (state.carriers == CarrierPlace::kSheet) {
    File smoothing(OpenForReading("qsmooth.par"));
    SmoothParams smooth;
    std::string ignored;
    if (smoothing && ParseParams(smoothing.get(), smooth, ignored) && smooth.V != 0.0f) {
      std::printf("Can't place sheet carriers: 'qsmooth.par' spreads the charge into the volume (line 2: v = %s), "
                  "where the sheet has no carriers and its charge would be lost; set the volume smoothing to 0 and "
                  "run 'qsmooth' again, or choose the layer or volume carriers\n", FormatGeneral(smooth.V).c_str());
      return 1;
    }
  }
  if (state.levels == 0) {
    std::puts("Can't read 'shape.3m' file: it holds no charge levels (a particle without "
              "positive charge). Run 'qsmooth' on a charged particle first.");
    return 1;
  }
  state.rekv = EquivalentRadius(state.part.realno);
  if (ReadMaterialCount(state)) return 1;
  std::printf("Number of materials in 'shape.dat': %d\n", state.materials);
  const long long new_materials = static_cast<long long>(state.materials) * MaterialsPerBase(state);
  if (state.carriers == CarrierPlace::kLayer)
    std::printf("Number of new materials (%d materials x %d charge levels) = %lld\n", state.materials,
                state.levels, new_materials);
  else
    std::printf("Number of new materials (%d materials, %s carriers) = %lld\n", state.materials,
                CarrierPlaceName(state.carriers), new_materials);
  if (!state.large_material_limit) WarnAboutMaterialCount(new_materials);
  std::printf("Writing '%s'...", path.c_str());
  const std::string fault =
      CopyDipoleTable(in.get(), out.get(), state.part, state.levels, state.materials, nat,
                      &state.dipoles, state.carriers, state.normal_radius,
                      state.keep_sheet_geometry ? &state.sheet_geometry : nullptr);
  if (!fault.empty()) {
    std::printf("\nCan't read 'shape.dat' file: %s\n", fault.c_str());
    return 1;
  }
  if (!CloseWritten(out.release())) {
    std::printf("\n%s\n", write_failure.c_str());
    PrintWriteReason(path.c_str());
    return 1;
  }
  std::puts("O.K.");
  if (state.dipoles.directionless > 0)
    std::fprintf(stderr, "Note: %ld surface dipoles have no surface direction (empty on both sides along an axis: "
                 "where parts of an aggregate touch, a one-voxel spike): their carriers respond isotropically there, "
                 "as in the layer\n", state.dipoles.directionless);
  return 0;
}
