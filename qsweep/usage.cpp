#include "qsweep/usage.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "sweep/record.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// What one grid's engine runs took, from its jobs' usage files.
struct GridUsage {
  int runs = 0;
  double seconds = 0, cpu_seconds = 0, largest_kb = 0;  // wall clock, CPU
};

GridUsage UsageOf(const std::string& grid, const Engine& engine) {
  GridUsage usage;
  std::error_code error;
  for (const fs::directory_entry& job : fs::directory_iterator(grid, error)) {
    std::string text;
    if (!ReadWholeFile((job.path() / engine.UsageFile()).c_str(), text)) continue;
    std::istringstream words(text);
    std::string key;
    double value = 0;
    while (words >> key >> value) {
      if (key == "seconds") usage.seconds += value;
      if (key == "cpu_seconds") usage.cpu_seconds += value;
      if (key == "max_rss_kb" && value > usage.largest_kb) usage.largest_kb = value;
    }
    ++usage.runs;
  }
  return usage;
}

}  // namespace

// Prints what each grid's runs took and records it, with each grid's dipoles, in the sweep's
// record (grid_runs). folders: each grid's sweep folder, in the order of the edges.
void ReportUsage(const std::string& root, const std::vector<std::string>& folders, const std::vector<int>& edges,
                 const std::vector<GridSpectra>& grids) {
  json record;
  if (!ReadRecord(root + "/sweep.json", record)) return;
  // DDSCAT's keys as they always were; another engine's under its own name.
  const Engine& engine = RecordedEngine(record);
  const std::string name = engine.Name();
  json runs = json::array();
  for (size_t i = 0; i < edges.size(); ++i) {
    const GridUsage usage = UsageOf(folders[i], engine);
    const std::vector<std::vector<std::string>> rows = CsvRows(grids[i].spectra);
    json run = {{"edge", edges[i]}, {"dipoles", rows.empty() || rows[0].size() < 9 ? json(nullptr) : json(std::stol(rows[0][8]))}};
    if (usage.runs > 0) {
      std::printf("grid %d: %d %s runs, %.1f s in all, at most %.0f MB each\n", edges[i], usage.runs, engine.Title(),
                  usage.seconds, usage.largest_kb / 1024);
      run[name + "_runs"] = usage.runs;
      run[name + "_seconds"] = usage.seconds;
      run[name + "_cpu_seconds"] = usage.cpu_seconds;
      run[name + "_max_rss_mb"] = usage.largest_kb / 1024;
    }
    runs.push_back(run);
  }
  record["grid_runs"] = runs;
  PendingOutput out(root + "/sweep.json");
  if (WritePendingText(out, record.dump(2) + "\n")) out.Commit();
}

