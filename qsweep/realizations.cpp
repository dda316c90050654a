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

int MeanOfSweeps(const std::vector<std::string>& folders, const std::string& out, bool axes) {
  if (axes && folders.size() != 3)
    return SweepFail("--axes averages three sweeps, with the light along x, y and z: name them comma-separated");
  if (folders.size() < 2) return SweepFail("--mean averages two or more realizations' sweeps: name them comma-separated");
  std::string seen;  // the axes' letters so far
  std::error_code error;
  if (fs::exists(fs::symlink_status(out, error))) return SweepFail("'" + out + "' exists: choose another --out");
  std::vector<Realization> realizations;
  json first, list = json::array();
  for (const std::string& folder : folders) {
    json record;
    if (!ReadRecord(folder + "/sweep.json", record)) return SweepFail("'" + folder + "' holds no readable sweep.json");
    const json& shaping = record["shaping"];
    if (axes) {
      // One particle, one set of options; only the light's axis differs, each of x, y, z once.
      const std::string axis = shaping.value("polarization", std::string());
      if ((axis != "x" && axis != "y" && axis != "z") || seen.find(axis) != std::string::npos)
        return SweepFail("'" + folder + "' was swept with --polarization '" + axis + "': --axes takes one sweep along each of x, y and z");
      seen += axis;
      json rest = shaping;
      rest.erase("polarization");
      if (!first.is_null()) {
        json others = first;
        others.erase("polarization");
        if (rest != others)
          return SweepFail("'" + folder + "' differs from '" + folders.front() +
                           "' in more than the light's axis (its record's shaping): --axes averages one particle's sweeps");
      }
    }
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
  // Columns by the folders' names; where two share a name (seed-1/sweep, seed-2/sweep), with their parents'.
  for (size_t i = 0; i < realizations.size(); ++i)
    for (size_t j = 0; j < realizations.size(); ++j)
      if (i != j && fs::path(folders[i]).lexically_normal().filename() == fs::path(folders[j]).lexically_normal().filename()) {
        const fs::path p = fs::absolute(folders[i]).lexically_normal();
        realizations[i].name = (p.parent_path().filename() / p.filename()).string();
      }
  std::string csv;
  size_t rows = 0;
  const std::string fault = MeanOfRealizations(realizations, csv, &rows);
  if (!fault.empty()) return SweepFail(fault);
  fs::create_directories(out, error);
  const json record =
      axes ? json{{"suite", "ddcharge"}, {"version", SuiteVersion()}, {"axes", list},
                  {"mean", "per potential, radius and wavelength the mean over the light's three axes of Q_ext (a grids "
                           "sweep's extrapolated one) and of its change from 0 V: the random-orientation average "
                           "where the small-particle limit holds; the spread the axes' standard deviation (n - 1), "
                           "the particle's anisotropy"}}
           : json{{"suite", "ddcharge"}, {"version", SuiteVersion()}, {"realizations", list},
                  {"mean", "per potential, radius and wavelength the mean over the realizations of Q_ext (a "
                           "grids sweep's extrapolated one) and of its change from 0 V, the spread their "
                           "standard deviation (n - 1)"}};
  if (error || !WriteSweepText(out + "/mean.csv", csv) || !WriteSweepText(out + "/sweep.json", record.dump(2) + "\n"))
    return 1;
  if (axes)
    std::printf("%s/mean.csv: %zu rows, the mean over the light's three axes (the random orientation of a small "
                "particle)\n", out.c_str(), rows);
  else
    std::printf("%s/mean.csv: %zu rows, the mean of %zu realizations and their spread\n", out.c_str(), rows,
                realizations.size());
  return 0;
}
