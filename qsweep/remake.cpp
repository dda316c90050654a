#include "qsweep/remake.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "process/child.h"
#include "qcharge/conductor.h"
#include "qimport/stages.h"
#include "qsmooth/run.h"
#include "sweep/console.h"
#include "shapes/example_files.h"
#include "shapes/grain.h"

namespace fs = std::filesystem;

bool ReadRemake(Remake& r) {
  std::string origin;
  if (!ReadWholeFile("origin.txt", origin)) return false;
  std::istringstream lines(origin);
  std::vector<std::string> command;
  std::string first;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("command: ", 0) == 0) {
      command = ShellWords(line.substr(9));
    }
    if (line.rfind("target_first_line: ", 0) == 0) first = line.substr(19);
  }
  if (command.empty()) return false;
  if (command[0] == "makeexample") {
    if (!ParseExampleWords({command.begin() + 1, command.end()}, r.example)) return false;
    r.made_from = r.example.grain() ? "makeexample " + r.example.shape_word + " " + r.example.description + " EDGE " +
                                          r.example.pattern_word
                                    : "makeexample " + r.example.shape_word + " EDGE " + r.example.pattern_word + " " +
                                          std::to_string(r.example.seed);
    return true;
  }
  // qimport TARGET OUTDIR --charge C --margin M [--par P] of calltarget's ">TARELL ... AX,AY,AZ= a b c".
  const size_t axes = first.find("AX,AY,AZ=");
  if (command[0] != "qimport" || first.find("TARELL") == std::string::npos || axes == std::string::npos) return false;
  std::istringstream numbers(first.substr(axes + 9));
  if (!(numbers >> r.diameters[0] >> r.diameters[1] >> r.diameters[2])) return false;
  for (size_t i = 1; i + 1 < command.size(); ++i) {
    if (command[i] == "--charge") r.charge = command[i + 1];
    if (command[i] == "--margin" && !WholeDecimalInt(command[i + 1], r.margin)) return false;
  }
  for (double d : r.diameters)
    if (!(d > 0)) return false;
  r.ellipsoid = !r.charge.empty();
  r.made_from = "calltarget ELLIPSOID with diameters in the ratio " + FormatGeneral(r.diameters[0]) + ":" +
                FormatGeneral(r.diameters[1]) + ":" + FormatGeneral(r.diameters[2]) +
                ", the longest EDGE dipoles, through qimport --charge " + r.charge + " --margin " +
                std::to_string(r.margin);
  return r.ellipsoid;
}

namespace {

// The ellipsoid's longest diameter in dipoles: the grid edge it is made at.
double LongestDiameter(const Remake& r) { return std::max({r.diameters[0], r.diameters[1], r.diameters[2]}); }

}  // namespace

double RemakeMemoryNeeded(const Remake& r, int edge) {
  const double voxels = static_cast<double>(edge) * edge * edge;
  // The occupancy bit, the level and material bytes, the charge as a float.
  double bytes = voxels * (1.0 / 8 + 1 + 1 + 4);
  const bool conductor = r.ellipsoid ? r.charge == "conductor" : r.example.pattern == ChargePattern::kConductor;
  if (!conductor) return bytes;
  // The particle's box as a share of the grid on each axis: the ellipsoid's diameters, or a small
  // example's box (its shape fills the grid alike at every edge).
  double share[3] = {1, 1, 1};
  Grain grain;
  if (r.ellipsoid) {
    for (int a = 0; a < 3; ++a) share[a] = r.diameters[a] / LongestDiameter(r);
  } else if (r.example.grain()) {
    // A grain spans its edge along its longest extent, the rest in proportion.
    if (ReadGrain(r.example.description, grain).empty()) {
      const GrainGeometry m = MeasureGrain(grain);
      for (int a = 0; a < 3; ++a) share[a] = m.longest > 0 ? (m.high[a] - m.low[a]) / m.longest : 1;
    }
  } else {
    constexpr int kProbe = 32;
    const Example probe = MakeExample(r.example.shape, kProbe, ChargePattern::kUniform, r.example.seed);
    share[0] = (probe.part.xmax - probe.part.xmin + 1) / static_cast<double>(kProbe);
    share[1] = (probe.part.ymax - probe.part.ymin + 1) / static_cast<double>(kProbe);
    share[2] = (probe.part.zmax - probe.part.zmin + 1) / static_cast<double>(kProbe);
  }
  Voxel high;
  for (int a = 0; a < 3; ++a) high[a] = std::max(0, static_cast<int>(share[a] * edge) - 1);
  return bytes + Convolver::MemoryNeeded({{0, 0, 0}, high});
}

long ParticleDipoles(const std::string& folder) {
  File file(OpenForReading((folder + "/shape.3d").c_str()));
  TELESO part;
  int status = 1;
  if (file) Quietly([&] { return ReadShapeHeader(file.get(), part, "shape.3d"); }, status);
  return status == 0 ? part.realno : 0;
}

int OwnEdge(const Remake& r) {
  if (!r.ellipsoid) return r.example.edge;
  const double longest = LongestDiameter(r);
  return longest == std::floor(longest) && longest <= 1e6 ? static_cast<int>(longest) : 0;
}

std::string DiffersFromFolder(const std::string& folder) {
  for (const char* name : {"shape.3d", "shape.3c", "shape.dat"}) {
    std::string own, made;
    if (!ReadWholeFile(name, own) || !ReadWholeFile((folder + "/" + name).c_str(), made)) return name;
    // shape.dat's first line describes the target (its file's name): the dipoles follow.
    const bool dat = std::string(name) == "shape.dat";
    if (dat ? own.substr(own.find('\n') + 1) != made.substr(made.find('\n') + 1) : own != made) return name;
  }
  return "";
}

namespace {

// DDSCAT's ellipsoid at one edge (its longest diameter that many dipoles) through qimport into
// folder: calltarget run in a scratch folder beside it. 0, or 1 after a message.
int ImportEllipsoid(const Remake& r, int edge, const std::string& calltarget, const std::string& folder) {
  const std::string scratch = folder + ".calltarget";
  std::error_code error;
  fs::remove_all(scratch, error);
  fs::create_directories(scratch, error);
  const double longest = LongestDiameter(r);
  std::string input = "ELLIPSOID\n";
  for (double d : r.diameters) input += FormatGeneral(d * edge / longest) + " ";
  input += "\n0 0 0\n";
  int status = 1;
  if (WriteText(scratch + "/input.txt", input)) {
    const pid_t pid = StartChild(calltarget, {}, scratch, "calltarget.log", "input.txt");
    int code = 0;
    status = pid > 0 && waitpid(pid, &code, 0) == pid && fs::exists(scratch + "/target.out", error) ? 0 : 1;
  }
  if (status == 0) {
    ImportOptions options;
    options.target = scratch + "/target.out";
    options.out = folder;
    options.charge = r.charge;
    options.margin = r.margin;
    ConsoleTo console(scratch + "/qimport.log");
    status = ImportTarget(options);
  }
  const std::string why = status ? LastLine(scratch + (fs::exists(scratch + "/qimport.log", error) ? "/qimport.log"
                                                                                                    : "/calltarget.log"))
                                 : "";
  fs::remove_all(scratch, error);
  if (status) return SweepFail("DDSCAT's ellipsoid at edge " + std::to_string(edge) + " could not be made: " + why);
  return 0;
}

bool CopyInto(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::create_directories(to.parent_path(), error);
  return fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
}

}  // namespace

int MakeParticle(const Remake& remake, int edge, const std::vector<std::string>& tables, const std::string& calltarget,
                 const std::string& folder) {
  std::string temp = folder + ".part-" + std::to_string(getpid());
  std::error_code error;
  fs::remove_all(temp, error);
  std::printf("Making the particle at edge %d in %s\n", edge, folder.c_str());
  std::fflush(stdout);
  bool made = false;
  if (remake.ellipsoid) {
    if (ImportEllipsoid(remake, edge, calltarget, temp)) return 1;
    made = true;
  } else {
    ExampleRecipe at_edge = remake.example;
    at_edge.edge = edge;
    Example example;
    std::string grain_lines;
    const std::string fault = MakeRecipeExample(at_edge, example, grain_lines);
    if (!fault.empty()) return SweepFail("the particle of edge " + std::to_string(edge) + " cannot be made: " + fault);
    if (!grain_lines.empty()) std::fputs(grain_lines.c_str(), stdout);
    const std::string name = ShellWord(fs::path(folder).filename().string());
    const std::string command =
        at_edge.grain() ? "makeexample " + name + " " + at_edge.shape_word + " " + ShellWord(at_edge.description) + " " +
                              std::to_string(edge) + " " + at_edge.pattern_word
                        : "makeexample " + name + " " + at_edge.shape_word + " " + std::to_string(edge) + " " +
                              at_edge.pattern_word + " " + std::to_string(at_edge.seed);
    made = WriteExampleFolder(temp, example) &&
           WriteText(temp + "/origin.txt", ExampleOrigin(command, at_edge) + grain_lines) &&
           (!at_edge.grain() || CopyInto(at_edge.description, fs::path(temp) / at_edge.description));
  }
  for (const char* name : {"qsmooth.par", "qmatgen.par", "ddscat.par"}) made = made && CopyInto(name, fs::path(temp) / name);
  for (const std::string& table : tables)
    if (fs::path(table).is_relative()) made = made && CopyInto(table, fs::path(temp) / table);
  if (!made) {
    fs::remove_all(temp, error);
    return SweepFail("can't write the particle of edge " + std::to_string(edge) + " into '" + temp + "'");
  }
  int status = 0;
  {
    WorkingIn there(temp);
    ConsoleTo console(temp + "/qsmooth.log");
    status = SmoothParticle();
  }
  if (status != 0 || std::rename(temp.c_str(), folder.c_str()) != 0) {
    const std::string why = LastLine(temp + "/qsmooth.log");
    fs::remove_all(temp, error);
    return SweepFail("the particle of edge " + std::to_string(edge) + " could not be smoothed: " + why);
  }
  return 0;
}

std::string FolderParticleDiffers(const Remake& r, const std::vector<std::string>& tables, const std::string& calltarget) {
  const int edge = OwnEdge(r);
  if (edge == 0 || (r.ellipsoid && calltarget.empty())) return "";
  std::error_code error;
  // A folder of its own, never a name another user could have put in place.
  std::string name = (fs::temp_directory_path(error) / "ddcharge-particle-XXXXXX").string();
  if (error || !mkdtemp(name.data())) return "";
  const fs::path temp = name;
  const std::string made = (temp / "made").string();
  int status = 0;
  Quietly([&] { return MakeParticle(r, edge, tables, calltarget, made); }, status);
  const std::string differs = status == 0 ? DiffersFromFolder(made) : "";
  fs::remove_all(temp, error);
  return differs;
}
