#include "qsweep/staircase.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "report/describe.h"
#include "sweep/record.h"

using json = nlohmann::json;

std::string GridFolder(const std::string& root, int edge) { return root + "/grid-" + std::to_string(edge); }
std::string ParticleFolder(const std::string& root, int edge) { return root + "/particle-" + std::to_string(edge); }

void ReportGrainStaircase(const std::string& root, const std::vector<int>& edges) {
  json unresolved = json::array();
  for (int edge : edges) {
    std::string origin;
    if (!ReadWholeFile((ParticleFolder(root, edge) + "/origin.txt").c_str(), origin)) continue;
    std::istringstream lines(origin);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("warning: ", 0) == 0) {
        std::printf("qsweep: warning: grid %d: %s; its values are the staircase's, and the extrapolation to zero "
                    "spacing does not remove that\n", edge, line.substr(9).c_str());
        if (unresolved.empty() || unresolved.back() != edge) unresolved.push_back(edge);
      }
  }
  if (unresolved.empty()) return;
  json record;
  if (!ReadRecord(root + "/sweep.json", record)) return;
  record["staircase_decides"] = unresolved;
  PendingOutput out(root + "/sweep.json");
  if (WritePendingText(out, record.dump(2) + "\n")) out.Commit();
}

void ReportProportions(const std::string& root, const std::vector<int>& edges) {
  std::string list;
  double low[2] = {1e300, 1e300}, high[2] = {0, 0};
  for (int edge : edges) {
    Staircase s;
    if (!ReadStaircase(ParticleFolder(root, edge) + "/shape.dat", s) || s.semi_axes[2] <= 0) return;
    const double ratios[2] = {s.semi_axes[0] / s.semi_axes[2], s.semi_axes[1] / s.semi_axes[2]};
    for (int i = 0; i < 2; ++i) low[i] = std::min(low[i], ratios[i]), high[i] = std::max(high[i], ratios[i]);
    char text[64];
    std::snprintf(text, sizeof text, "%s%d: %.3f:%.3f:1", list.empty() ? "" : ", ", edge, ratios[0], ratios[1]);
    list += text;
  }
  std::printf("The staircase's proportions at each edge (axes of its second-moment ellipsoid): %s\n", list.c_str());
  if (high[0] > low[0] * 1.005 || high[1] > low[1] * 1.005)
    std::printf("qsweep: warning: the staircase changes the particle's proportions from grid to grid by more than "
                "0.5%%: the bands of an elongated particle follow its proportions, not steadily the spacing; grids "
                "of like proportions extrapolate better (docs/grids.md: grids for an elongated particle)\n");
}
