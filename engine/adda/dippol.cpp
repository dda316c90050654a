/*
 * Takes the incident wave from a run's log first, then the dipoles from its polarization file,
 * appending to positions and p in step so that one index serves both. A failure returns at once
 * and can leave the result partly filled.
 */
#include "engine/adda/dippol.h"

#include <cstdio>
#include <sstream>

#include "fileio/fileio.h"

namespace {

// The vector of a log line "NAME: (x,y,z)"; false when the log has no such line.
bool LogVector(const std::string& log, const std::string& name, std::array<double, 3>& v) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(name + ": (", 0) == 0)
      return std::sscanf(line.c_str() + name.size() + 3, "%lf,%lf,%lf)", &v[0], &v[1], &v[2]) == 3;
  return false;
}

}  // namespace

std::string ReadAddaPolarizations(const std::string& run, char which, AddaPolarizations& pol) {
  pol = AddaPolarizations();
  std::string log;
  if (!ReadWholeFile((run + "/log").c_str(), log)) return "'" + run + "/log' cannot be read";
  const std::string name = std::string(which == 'X' ? "Incident polarization X(per)" : "Incident polarization Y(par)");
  if (!LogVector(log, "Incident propagation vector", pol.propagation) || !LogVector(log, name, pol.polarization))
    return "'" + run + "/log' names no incident wave";
  const std::string path = run + "/DipPol-" + which;
  File file(OpenForReading(path.c_str()));
  if (!file) return "'" + path + "' cannot be read";
  char heading[256];
  if (!std::fgets(heading, sizeof heading, file.get()) || std::string(heading).rfind("x y z |P|^2 Px.r", 0) != 0)
    return "'" + path + "' is not ADDA's dipole polarizations";
  double v[10];
  int got = 0;
  while ((got = std::fscanf(file.get(), "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4],
                            &v[5], &v[6], &v[7], &v[8], &v[9])) == 10) {
    // v[3], the |P|^2 column, is read only to reach the components after it.
    pol.positions.push_back({v[0], v[1], v[2]});
    pol.p.push_back({std::complex<double>(v[4], v[5]), std::complex<double>(v[6], v[7]), std::complex<double>(v[8], v[9])});
  }
  // EOF comes only when the input ends between dipoles; a last row of six numbers gives 6 and a
  // stray word gives 0.
  if (got != EOF || pol.p.empty()) return "'" + path + "' is cut short or holds other numbers";
  return "";
}
