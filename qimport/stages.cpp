/*
 * Runs the import as a chain of stages that share one Import record: the target is parsed, placed
 * in a grid, given a charge, joined by an optional parameter file, and written out. Each stage
 * uses what earlier ones left in the record, so the order matters: charging needs the placed grid,
 * and writing needs the grid, the shift, the charge and the tables. A stage that fails prints a
 * message and returns 1, and ImportTarget stops there.
 */
#include "qimport/stages.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "process/child.h"
#include "qcharge/conductor.h"
#include "qimport/grid.h"
#include "qimport/starters.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message) {
  std::printf("qimport: %s\n", message.c_str());
  return 1;
}

}  // namespace

int ReadImportedTarget(const ImportOptions& o, Import& in) {
  File file(OpenForReading(o.target.c_str()));
  if (!file) return Fail("can't read '" + o.target + "'");
  const std::string fault = ReadTarget(file.get(), in.target);
  if (!fault.empty()) return Fail("'" + o.target + "' is not a DDSCAT target: " + fault);
  std::printf("Target '%s': %ld dipoles, %d materials\n", o.target.c_str(), in.target.nat,
              LargestMaterial(in.target));
  return 0;
}

int PlaceImportedTarget(const ImportOptions& o, Import& in) {
  const std::string placed = PlaceTarget(in.target, o.margin, in.part, in.shift);
  if (!placed.empty()) return Fail("'" + o.target + "' can't be placed in a grid: " + placed);
  std::printf("Grid of edge %d, centre (%d, %d, %d)\n", in.part.res, in.part.xs, in.part.ys, in.part.zs);
  return 0;
}

// Each branch fills the charge, its total and the voxel count by its own model. The capacitance is
// set for the conductor alone and stays 0 otherwise, so ImportOrigin records it for that model
// only.
int ChargeImportedTarget(const ImportOptions& o, Import& in) {
  double total = 0;
  long voxels = 0;
  if (o.charge == "conductor") {
    ConductorSolution solution;
    const std::string fault = ConductorCharge(in.part, in.charge, total, solution);
    if (!fault.empty()) return Fail("'" + o.target + "' can't be charged: " + fault);
    voxels = static_cast<long>(solution.voxels.size());
    in.capacitance = solution.capacitance;
    std::printf("Charge of the particle as a conductor at 1 V (capacitance %s 4 pi eps0 nm): %s "
                "electrons on %ld surface voxels\n", FormatGeneral(solution.capacitance).c_str(),
                FormatGeneral(total).c_str(), voxels);
  } else if (o.charge == "sphere") {
    // SphereCharge returns the charge and no fault text, so the grid is checked before it;
    // ConductorCharge reports its own faults.
    const std::string fault = OuterSpaceFault(in.part);
    if (!fault.empty()) return Fail("'" + o.target + "' can't be charged: " + fault);
    in.charge = SphereCharge(in.part, total, voxels);
    std::printf("Charge of a conducting sphere of the same volume at 1 V: %s electrons on %ld "
                "surface voxels\n", FormatGeneral(total).c_str(), voxels);
  } else {
    // Whatever is neither model name is taken as a five-character prefix and a path: 12 characters
    // leave a name of 7. substr throws on a value shorter than 5, so the option has to be checked
    // before this stage.
    const std::string csv_name = o.charge.substr(5);
    std::string csv;
    if (!ReadWholeFile(csv_name.c_str(), csv)) return Fail("can't read '" + csv_name + "'");
    const std::string fault = FileCharge(csv, in.part, in.shift, in.charge, total, voxels);
    if (!fault.empty()) return Fail("'" + csv_name + "': " + fault);
    std::printf("Charge from '%s': %s electrons on %ld voxels\n", csv_name.c_str(),
                FormatGeneral(total).c_str(), voxels);
  }
  in.charge_total = total;
  return 0;
}

// Reads the target from disk again, for its digest and its first line, so the file must still be
// in place when WriteImport calls this. If it can't be opened, the first line stays empty.
std::string ImportOrigin(const ImportOptions& o, const Import& in) {
  // Each word as a shell reads it back: a path may hold blanks.
  std::string command = "qimport " + ShellWord(o.target) + " " + ShellWord(o.out) + " --charge " + ShellWord(o.charge) +
                        " --margin " + std::to_string(o.margin) + (o.par.empty() ? "" : " --par " + ShellWord(o.par));
  std::string first;
  {
    File target(OpenForReading(o.target.c_str()));
    if (target) ReadLine(target.get(), first);
  }
  // Keeps the record to one line a key: control characters turn into blanks and trailing blanks
  // go, so "grain\t8\r" becomes "grain 8". The cast matters where char is signed: bytes from 0x80
  // up would count as negative and be blanked too.
  for (char& c : first)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  while (!first.empty() && first.back() == ' ') first.pop_back();
  std::string text = "origin: qimport (ddcharge " + std::string(SuiteVersion()) + ")\n" + "command: " + command +
                     "\ntarget_digest: " + FileDigest(o.target) + "\ntarget_first_line: " + first +
                     "\ncharge_model: " + o.charge + "\ncharge_1V_1nm_e: " + FormatGeneral(in.charge_total) + "\n";
  if (o.charge == "conductor") text += "capacitance_4pi_eps0_nm: " + FormatGeneral(in.capacitance) + "\n";
  return text;
}

int ReadImportedPar(const ImportOptions& o, Import& in) {
  // Without --par the text and the table list stay empty, and WriteImport then adds no ddscat.par
  // and no diel folder.
  if (o.par.empty()) return 0;
  std::string par;
  if (!ReadWholeFile(o.par.c_str(), par)) return Fail("can't read '" + o.par + "'");
  const std::string fault = ImportedPar(par, fs::path(o.par).parent_path().string(), in.par_text, in.tables);
  if (!fault.empty()) return Fail("'" + o.par + "' is no usable DDSCAT parameter file: " + fault);
  // Opens each table just to see that it can be read, so that a missing one is reported before any
  // output is begun.
  for (const TableCopy& t : in.tables) {
    File table(OpenForReading(t.from.c_str()));
    if (!table) return Fail("can't read the table '" + t.from + "' named in '" + o.par + "'");
  }
  return 0;
}

// Gathers the texts in memory first, then looks for name clashes, creates the folder, writes the
// temporary files and renames them last. A failure in the first two steps leaves the disk as it
// was.
int WriteImport(const ImportOptions& o, const Import& in) {
  // The files, each complete under a temporary name, all moved into place at the end.
  std::vector<std::pair<std::string, std::string>> files = {
      {"shape.dat", ImportedShapeDat(in.target, in.part, in.shift)},
      {"materials.dat", std::to_string(LargestMaterial(in.target)) + "\n"},
      {"qsmooth.par", StarterQsmoothPar()},
      {"qmatgen.par", StarterQmatgenPar()},
      {"qpaint.par", StarterQpaintPar()},
      {"origin.txt", ImportOrigin(o, in)}};
  if (!o.par.empty()) files.push_back({"ddscat.par", in.par_text});
  for (const TableCopy& t : in.tables) {
    std::string text;
    if (!ReadWholeFile(t.from.c_str(), text)) return Fail("can't read '" + t.from + "'");
    files.push_back({t.to, text});
  }
  std::vector<std::string> names = {"shape.3d", "shape.3c"};
  for (const auto& f : files) names.push_back(f.first);
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling link under one of these names also
  // counts as taken.
  for (const std::string& name : names)
    if (fs::exists(fs::symlink_status(fs::path(o.out) / name, error)))
      return Fail("'" + o.out + "' holds '" + name + "' already: choose another folder");
  std::error_code made;
  fs::create_directories(fs::path(o.out) / (in.tables.empty() ? "" : "diel"), made);
  // The folder's existence decides, not the error code, which only supplies the reason; a folder
  // that was there before is accepted.
  if (!fs::is_directory(o.out, error))
    return Fail("can't create the folder '" + o.out + "'" + (made ? ": " + made.message() : std::string()));

  // Held by pointer so that what open returns stays valid while the vector grows; the order of
  // opening is also the order of the renames.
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
  if (!write("shape.3d", "wb", [&](std::FILE* f) { WriteShape3dBody(f, in.part); }))
    return failed("shape.3d");
  if (!write("shape.3c", "w", [&](std::FILE* f) {
        WriteSparseShape3cBody(f, VoxelCount(in.part.res), in.charge);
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
  return 0;
}

int ImportTarget(const ImportOptions& o) {
  Import in;
  // The target.
  if (ReadImportedTarget(o, in)) return 1;
  // Its grid, with the header as the suite defines it.
  if (PlaceImportedTarget(o, in)) return 1;
  // Its charge at 1 V.
  if (ChargeImportedTarget(o, in)) return 1;
  // The parameter file and its tables, when asked for.
  if (ReadImportedPar(o, in)) return 1;
  // Every file, complete under a temporary name, all moved into place at the end.
  if (WriteImport(o, in)) return 1;
  Free_teleso(in.part);
  return 0;
}
