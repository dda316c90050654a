#include "qsweep/realizations.h"

#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "fileio/fileio.h"
#include "study/realizations.h"
#include "sweep/console.h"
#include "sweep/record.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

int MeanOfSweeps(const std::vector<std::string>& folders, const std::string& out) {
  if (folders.size() < 2) return SweepFail("--mean averages two or more realizations' sweeps: name them comma-separated");
  std::error_code error;
  if (fs::exists(fs::symlink_status(out, error))) return SweepFail("'" + out + "' exists: choose another --out");
  std::vector<Realization> realizations;
  json first, list = json::array();
  for (const std::string& folder : folders) {
    json record;
    if (!ReadRecord(folder + "/sweep.json", record)) return SweepFail("'" + folder + "' holds no readable sweep.json");
    const json& shaping = record["shaping"];
    // The realizations differ in their grain alone: the same tables and carriers.
    if (first.is_null()) {
      first = shaping;
    } else {
      for (const char* key : {"table_digests", "carriers", "model"})
        if (shaping.value(key, json()) != first.value(key, json()))
          return SweepFail("'" + folder + "' was swept with other " + key + " than '" + folders.front() +
                           "': realizations are averaged only where they differ in their grain alone");
    }
    Realization r;
    r.name = fs::path(folder).lexically_normal().filename().string();
    const bool grids = record.contains("grids");
    const std::string spectra = folder + (grids ? "/converged.csv" : "/spectra.csv");
    if (!ReadWholeFile(spectra.c_str(), r.spectra))
      return SweepFail("'" + spectra + "' cannot be read: the sweep has not finished (qsweep --collect or --resume)");
    if (grids) r.changes = r.spectra;
    else ReadWholeFile((folder + "/differences.csv").c_str(), r.changes);
    realizations.push_back(r);
    list.push_back(fs::absolute(folder).lexically_normal().string());
  }
  std::string csv;
  size_t rows = 0;
  const std::string fault = MeanOfRealizations(realizations, csv, &rows);
  if (!fault.empty()) return SweepFail(fault);
  fs::create_directories(out, error);
  const json record = {{"suite", "ddcharge"}, {"version", SuiteVersion()}, {"realizations", list},
                       {"mean", "per potential, radius and wavelength the mean over the realizations of Q_ext (a "
                                "grids sweep's extrapolated one) and of its change from 0 V, the spread their "
                                "standard deviation (n - 1)"}};
  if (error || !WriteSweepText(out + "/mean.csv", csv) || !WriteSweepText(out + "/sweep.json", record.dump(2) + "\n"))
    return 1;
  std::printf("%s/mean.csv: %zu rows, the mean of %zu realizations and their spread\n", out.c_str(), rows,
              realizations.size());
  return 0;
}
