#include "engine/ddscat/ddscat.h"

#include <cctype>
#include <cmath>
#include <sstream>
#include <filesystem>

#include "engine/ddscat/results.h"
#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "process/child.h"
#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"
#include "qmatgen/materials.h"

namespace fs = std::filesystem;

namespace {

class Ddscat final : public Engine {
 public:
  const char* Name() const override { return "ddscat"; }
  const char* Title() const override { return "DDSCAT"; }
  std::vector<std::string> Command(const std::string& exe) const override { return {exe}; }
  const char* ConsoleFile() const override { return kJobConsole; }
  const char* UsageFile() const override { return kJobUsage; }
  std::string Kind(const std::string& exe) const override { return DdscatKind(exe); }
  int WriteParticle(RunState& state, const std::string& dir) const override {
    return WriteChargedShape(state) || CommitOutputs(state, dir);
  }
  int WriteJob(RunState& state, const std::string& folder) const override {
    return PrepareChargedFolder(folder) || WriteChargedPar(state) || WriteTables(state) ||
           CommitOutputs(state, folder);
  }
  void Orient(RunState& state, const std::vector<float>& orientations) const override {
    const std::vector<std::string> lines = OrientationLines(orientations);
    for (int a = 0; a < 3; ++a) state.orientation_lines[a] = lines[a];
  }
  void Polarize(RunState& state, const std::string& axis) const override {
    state.polarization_lines[1] = std::string(axis == "both" ? "2" : "1") +
                                  " = IORTH  (=1 to do only pol. state e01; =2 to also do orth. pol. state)";
    if (axis == "both") return;
    // Along a1 (x), the light comes across it: a1 turned onto the lab's y axis (theta 90), e01
    // along y. Along a2 (y) or a3 (z), the light comes along a1 with e01 on the lab's y or z axis,
    // where the unturned target's a2 and a3 lie.
    Orient(state, {0, 0, 1, axis == "x" ? 90.0f : 0.0f, axis == "x" ? 90.0f : 0.0f, 1, 0, 0, 1});
    state.polarization_lines[0] = std::string(axis == "z" ? "(0,0) (0.,0.) (1.,0.)" : "(0,0) (1.,0.) (0.,0.)") +
                                  " = Polarization state e01 (k along x axis)";
  }
  std::vector<std::string> StaleResults() const override { return {"qtable", "qtable2", "mtable"}; }
  std::string JobLine(const std::string& quoted_folder, bool keeps_fields) const override {
    std::string stale;
    for (const std::string& name : StaleResults()) stale += " " + name;
    const std::string run = "\"${DDSCAT:-ddscat}\" > " + std::string(kJobConsole) + " 2>&1";
    // Inside the job's folder only: nothing is removed where the folder could not be entered.
    return "cd -- " + quoted_folder + " && rm -f" + stale + " && " +
           (keeps_fields ? "{ " + run + "; s=$?; rm -f -- w*r*k*.E1 w*r*k*.E2; exit $s; }" : run);
  }
  void Tidy(const std::string& folder) const override {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 3 && name[0] == 'w' && (name.compare(name.size() - 3, 3, ".E1") == 0 ||
                                                name.compare(name.size() - 3, 3, ".E2") == 0))
        fs::remove(entry.path(), error);
    }
  }
  JobOutcome Judge(const std::string& folder, const std::vector<float>& wavelengths, float radius,
                   bool precise) const override {
    return JudgeJob(folder, wavelengths, radius, precise);
  }
  bool Orientations(const std::string& folder, std::vector<OrientationResult>& results,
                    std::string& problem) const override {
    return ReadOrientationResults(folder, results, problem);
  }
  std::string Version(const std::string& folder) const override {
    std::string qtable;
    ReadWholeFile((folder + "/qtable").c_str(), qtable);
    return DdscatVersion(qtable);
  }
};

}  // namespace

const Engine& DdscatEngine() {
  static const Ddscat engine;
  return engine;
}

std::string DdscatKind(const std::string& exe) { return KindBeside(exe, "ddscat.kind"); }

std::vector<std::string> OrientationLines(const std::vector<float>& v) {
  const char* names[3] = {"BETAMI, BETAMX, NBETA  (beta=rotation around a1)",
                          "THETMI, THETMX, NTHETA (theta=angle between a1 and k)",
                          "PHIMIN, PHIMAX, NPHI (phi=rotation angle of a1 around k)"};
  std::vector<std::string> lines;
  for (int a = 0; a < 3; ++a)
    lines.push_back(FormatShortest(v[3 * a]) + " " + FormatShortest(v[3 * a + 1]) + " " +
                    std::to_string(static_cast<int>(v[3 * a + 2])) + " = " + names[a]);
  return lines;
}

bool ParOrientations(const std::string& par, std::vector<float>& values) {
  values.assign(9, 0.0f);
  const char* counts[3] = {"NBETA", "NTHETA", "NPHI"};
  std::istringstream lines(par);
  int found = 0;
  for (std::string line; std::getline(lines, line);)
    for (int a = 0; a < 3; ++a) {
      const size_t equals = line.find('=');
      if (equals == std::string::npos || line.find(counts[a], equals) == std::string::npos) continue;
      std::istringstream words(line.substr(0, equals));
      std::string first, last, count;
      if (!(words >> first >> last >> count) || !WholeFloat(first, values[3 * a]) ||
          !WholeFloat(last, values[3 * a + 1]) || !WholeFloat(count, values[3 * a + 2]))
        return false;
      found |= 1 << a;
      break;
    }
  return found == 7;
}

std::string ParPrescription(const std::string& par) {
  std::istringstream lines(par);
  std::string prescription;
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.find('\''), close = line.find('\'', open + 1);
    if (line.find("CALPHA") != std::string::npos && open != std::string::npos && close != std::string::npos)
      prescription = line.substr(open + 1, close - open - 1);
  }
  return prescription;
}

std::vector<float> ReversedOrientation(const std::vector<float>& v) {
  // Each beta half a turn on, theta's range mirrored about 90 degrees (DDSCAT's theta values,
  // uniform in cos theta, mirror with it, in reverse order), phi's range kept.
  return {v[0] + 180.0f, v[1] + 180.0f, v[2], 180.0f - v[4], 180.0f - v[3], v[5], v[6], v[7], v[8]};
}

std::string Calltarget(const std::string& ddscat) {
  if (!ddscat.empty()) {
    const std::string beside = FindExecutable((fs::path(FindExecutable(ddscat)).parent_path() / "calltarget").string());
    if (!beside.empty()) return beside;
  }
  return FindExecutable("calltarget");
}

std::string ParTolerance(const std::string& par) {
  std::istringstream lines(par);
  for (std::string line; std::getline(lines, line);)
    if (line.find("= TOL") != std::string::npos) return line.substr(0, line.find_first_of(" \t="));
  return "";
}
