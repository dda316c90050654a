// qimport: brings a DDSCAT target (FROM_FILE layout) into the suite: shape.3d, shape.dat,
// materials.dat, a physically scaled surface charge in shape.3c, and parameter files.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "qcharge/conductor.h"
#include "qimport/grid.h"
#include "qimport/outputs.h"
#include "qimport/starters.h"
#include "qimport/target.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "Usage: qimport TARGET OUTDIR [--charge conductor|sphere|file:CSV] [--margin N] [--par DDSCAT_PAR]\n"
    "Brings a DDSCAT target in the FROM_FILE layout (DDSCAT's calltarget writes target.out so)\n"
    "into the suite: OUTDIR gets shape.3d, shape.dat, materials.dat, shape.3c and parameter\n"
    "files for qsmooth, qmatgen and qpaint.\n"
    "  --charge conductor  the particle's own charge as a conductor at 1 V, solved for as qcharge\n"
    "                      does (the default)\n"
    "  --charge sphere     the charge of a conducting sphere of the same volume at 1 V, in equal\n"
    "                      parts on the surface voxels\n"
    "  --charge file:CSV   the charge per dipole: lines x,y,z,electrons in TARGET's coordinates\n"
    "  --margin N          empty voxels around the target in the grid (default 0)\n"
    "  --par FILE          copy a DDSCAT parameter file in, set to FROM_FILE, with its tables\n";

struct Options {
  std::string target, out, charge = "conductor", par;
  int margin = 0;
};

bool ParseArgs(int argc, char** argv, Options& o) {
  // --help is answered before this (status 0); here it is only a mistake among other arguments.
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return false;
    }
    if (arg == "--charge" || arg == "--margin" || arg == "--par") {
      if (i + 1 >= argc) {
        std::printf("qimport: %s needs a value\n", arg.c_str());
        return false;
      }
      const std::string value = argv[++i];
      if (arg == "--charge") {
        if (value != "conductor" && value != "sphere" && (value.rfind("file:", 0) != 0 || value.size() == 5)) {
          std::printf("qimport: --charge got '%s': conductor, sphere or file:CSV is expected\n", value.c_str());
          return false;
        }
        o.charge = value;
      } else if (arg == "--margin") {
        if (!WholeDecimalInt(value, o.margin) || o.margin < 0 || o.margin > kMaxRes) {
          std::printf("qimport: --margin got '%s': a whole number 0..%d is expected\n", value.c_str(), kMaxRes);
          return false;
        }
      } else {
        o.par = value;
      }
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      std::printf("qimport: unknown option '%s'\n", arg.c_str());
      return false;
    }
    positional.push_back(arg);
  }
  if (positional.size() != 2) {
    std::fputs(kUsage, stdout);
    return false;
  }
  o.target = positional[0];
  o.out = positional[1];
  return true;
}

int Fail(const std::string& message) {
  std::printf("qimport: %s\n", message.c_str());
  return 1;
}

int Run(int argc, char** argv) {
  if (AnswerHelp(argc, argv, kUsage)) return 0;
  // The command line, checked before anything is read or written.
  Options o;
  if (!ParseArgs(argc, argv, o)) return 1;

  // The target.
  DdscatTarget target;
  {
    File file(OpenForReading(o.target.c_str()));
    if (!file) return Fail("can't read '" + o.target + "'");
    const std::string fault = ReadTarget(file.get(), target);
    if (!fault.empty()) return Fail("'" + o.target + "' is not a DDSCAT target: " + fault);
  }
  std::printf("Target '%s': %ld dipoles, %d materials\n", o.target.c_str(), target.nat,
              LargestMaterial(target));

  // Its grid, with the header as the suite defines it.
  TELESO part;
  int shift[3];
  const std::string placed = PlaceTarget(target, o.margin, part, shift);
  if (!placed.empty()) return Fail("'" + o.target + "' can't be placed in a grid: " + placed);
  std::printf("Grid of edge %d, centre (%d, %d, %d)\n", part.res, part.xs, part.ys, part.zs);

  // The charge.
  SparseCharge charge;
  double total = 0;
  long voxels = 0;
  if (o.charge == "conductor") {
    ConductorSolution solution;
    const std::string fault = ConductorCharge(part, charge, total, solution);
    if (!fault.empty()) return Fail("'" + o.target + "' can't be charged: " + fault);
    voxels = static_cast<long>(solution.voxels.size());
    std::printf("Charge of the particle as a conductor at 1 V (capacitance %s 4 pi eps0 nm): %s "
                "electrons on %ld surface voxels\n", FormatGeneral(solution.capacitance).c_str(),
                FormatGeneral(total).c_str(), voxels);
  } else if (o.charge == "sphere") {
    charge = SphereCharge(part, total, voxels);
    std::printf("Charge of a conducting sphere of the same volume at 1 V: %s electrons on %ld "
                "surface voxels\n", FormatGeneral(total).c_str(), voxels);
  } else {
    const std::string csv_name = o.charge.substr(5);
    std::string csv;
    if (!ReadWholeFile(csv_name.c_str(), csv)) return Fail("can't read '" + csv_name + "'");
    const std::string fault = FileCharge(csv, part, shift, charge, total, voxels);
    if (!fault.empty()) return Fail("'" + csv_name + "': " + fault);
    std::printf("Charge from '%s': %s electrons on %ld voxels\n", csv_name.c_str(),
                FormatGeneral(total).c_str(), voxels);
  }

  // The parameter file, when asked for.
  std::string par_text;
  std::vector<TableCopy> tables;
  if (!o.par.empty()) {
    std::string par;
    if (!ReadWholeFile(o.par.c_str(), par)) return Fail("can't read '" + o.par + "'");
    const std::string fault = ImportedPar(par, fs::path(o.par).parent_path().string(), par_text, tables);
    if (!fault.empty()) return Fail("'" + o.par + "' is no usable DDSCAT parameter file: " + fault);
    for (const TableCopy& t : tables) {
      File table(OpenForReading(t.from.c_str()));
      if (!table) return Fail("can't read the table '" + t.from + "' named in '" + o.par + "'");
    }
  }

  // The files, each complete under a temporary name, all moved into place at the end.
  std::vector<std::pair<std::string, std::string>> files = {
      {"shape.dat", ImportedShapeDat(target, part, shift)},
      {"materials.dat", std::to_string(LargestMaterial(target)) + "\n"},
      {"qsmooth.par", StarterQsmoothPar()},
      {"qmatgen.par", StarterQmatgenPar()},
      {"qpaint.par", StarterQpaintPar()}};
  if (!o.par.empty()) files.push_back({"ddscat.par", par_text});
  for (const TableCopy& t : tables) {
    std::string text;
    if (!ReadWholeFile(t.from.c_str(), text)) return Fail("can't read '" + t.from + "'");
    files.push_back({t.to, text});
  }
  std::vector<std::string> names = {"shape.3d", "shape.3c"};
  for (const auto& f : files) names.push_back(f.first);
  std::error_code error;
  for (const std::string& name : names)
    if (fs::exists(fs::symlink_status(fs::path(o.out) / name, error)))
      return Fail("'" + o.out + "' holds '" + name + "' already: choose another folder");
  fs::create_directories(fs::path(o.out) / (tables.empty() ? "" : "diel"), error);
  if (!fs::is_directory(o.out, error)) return Fail("can't create the folder '" + o.out + "'");

  std::vector<std::unique_ptr<PendingOutput>> pending;
  auto open = [&](const std::string& name) {
    pending.push_back(std::make_unique<PendingOutput>((fs::path(o.out) / name).string()));
    return pending.back().get();
  };
  auto failed = [&](const std::string& name) {
    const std::string path = (fs::path(o.out) / name).string();
    PrintWriteReason(path.c_str());
    return Fail("can't write to '" + path + "'");
  };
  // The two shape files through the library's encoders.
  auto write = [&](const char* name, const char* mode, auto body) {
    std::FILE* f = open(name)->Open(mode);
    if (!f) return false;
    body(f);
    return CloseWritten(f);
  };
  if (!write("shape.3d", "wb", [&](std::FILE* f) { WriteShape3dBody(f, part); }))
    return failed("shape.3d");
  if (!write("shape.3c", "w", [&](std::FILE* f) {
        WriteSparseShape3cBody(f, VoxelCount(part.res), charge);
      }))
    return failed("shape.3c");
  for (const auto& file : files)
    if (!WritePendingText(*open(file.first), file.second)) return failed(file.first);
  std::printf("Writing '%s':", o.out.c_str());
  DeferredStops hold;  // a kill waits for the renames: no folder of some new files and some missing
  for (const auto& p : pending) {
    if (!p->Commit()) return failed(fs::path(p->target()).lexically_relative(o.out).string());
    std::printf(" %s", fs::path(p->target()).lexically_relative(o.out).c_str());
  }
  std::puts("");
  Free_teleso(part);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
