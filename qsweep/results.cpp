#include "qsweep/results.h"

#include <cstdio>
#include <filesystem>

#include "engine/ddscat/ddscat.h"
#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "report/plot.h"
#include "process/child.h"
#include "sweep/average.h"
#include "sweep/console.h"
#include "sweep/linear.h"
#include "sweep/prepare.h"
#include "study/bands.h"
#include "study/distribution.h"
#include "sweep/record.h"
#include "qsweep/theory.h"

namespace {

// DDSCAT's own version line ("DDSCAT 7.3.3 [20.07.16]", from the first line of a finished job's
// qtable) into the record's provenance as ddscat_version, once a job has finished, whoever ran it
// (qsweep, GNU parallel, Slurm); the record is otherwise left as it is.
void RecordDdscatVersion(const std::string& dir, const std::vector<Job>& jobs,
                         const std::vector<JobOutcome>& outcomes) {
  nlohmann::json record;
  if (!ReadRecord(dir + "/sweep.json", record)) return;
  const Engine& engine = RecordedEngine(record);
  std::string line;
  for (size_t i = 0; i < jobs.size() && line.empty(); ++i)
    if (outcomes[i].done) line = engine.Version(SolvedFolder(dir, jobs[i]));
  const std::string key = std::string(engine.Name()) + "_version";
  if (line.empty() || !record.contains("provenance") || !record["provenance"].is_object() ||
      (record["provenance"].contains(key) && record["provenance"][key] == line))
    return;
  record["provenance"][key] = line;
  WriteSweepText(dir + "/sweep.json", record.dump(2) + "\n");
}

// The density the record holds; 0 when none.
double RecordedDensity(const std::string& dir) {
  nlohmann::json record;
  if (!ReadRecord(dir + "/sweep.json", record) || !record.value("density_g_cm3", nlohmann::json()).is_number()) return 0;
  return record["density_g_cm3"].get<double>();
}

// With the fine random-orientation average, the coarse one it holds beside it: average-check.csv,
// and a warning where the two differ by more than 1% (the coarse set does not suffice there, and
// the fine one may not either).
bool CheckAverage(const std::string& dir, const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes) {
  nlohmann::json record;
  if (!ReadRecord(dir + "/sweep.json", record) || record.value("shaping", nlohmann::json::object()).value("average", std::string()) != "random-fine")
    return true;
  std::vector<Job> done;
  std::vector<std::vector<OrientationResult>> results;
  std::string problem;
  for (size_t i = 0; i < jobs.size() && problem.empty(); ++i) {
    if (!outcomes[i].done) continue;
    done.push_back(jobs[i]);
    results.emplace_back();
    RecordedEngine(record).Orientations(SolvedFolder(dir, jobs[i]), results.back(), problem);
  }
  double largest = 0;
  const std::string csv = problem.empty() ? AverageCheckCsv(done, results, largest, problem) : "";
  if (!problem.empty()) {
    std::printf("qsweep: warning: the random-orientation average was not checked: %s\n", problem.c_str());
    return true;
  }
  if (!WriteSweepText(dir + "/average-check.csv", csv)) return false;
  std::printf("%s/average-check.csv: the average over 45 orientations and over the 9 of them that --average "
              "random takes differ by at most %.2g%%\n", dir.c_str(), 100 * largest);
  if (largest > 0.01)
    std::printf("qsweep: warning: the 9-orientation average is %.2g%% from the 45-orientation one: beyond the "
                "small-particle limit the orientations matter here; the fine average is what the spectra hold, "
                "and a finer set (--orientations) would show whether it suffices\n", 100 * largest);
  return true;
}

}  // namespace

void RecordDensity(const std::string& dir, float density, const std::string& distribution) {
  nlohmann::json record;
  if (!ReadRecord(dir + "/sweep.json", record)) return;
  if (density > 0) record["density_g_cm3"] = Decimal(density);
  if (!distribution.empty()) record["size_distribution"] = distribution;
  WriteSweepText(dir + "/sweep.json", record.dump(2) + "\n");
}

int WriteDistribution(const std::string& dir, const std::string& distribution, double density, const std::string& spectra) {
  SizeDistribution d;
  if (distribution.empty() || !ParseDistribution(distribution, d).empty()) return 0;
  size_t rows = 0;
  std::string fault;
  const std::string csv = DistributionCsv(spectra, d, density, &rows, &fault);
  if (!fault.empty()) {
    std::fprintf(stderr, "Warning: no distribution.csv: %s\n", fault.c_str());
    return 0;
  }
  if (!WriteSweepText(dir + "/distribution.csv", csv)) return 1;
  std::printf("%s/distribution.csv: %zu rows, grains of every radius in the distribution %s\n", dir.c_str(), rows,
              distribution.c_str());
  return 0;
}

int WriteResults(const std::string& dir, const std::vector<Job>& solved,
                 const std::vector<JobOutcome>& judged) {
  RecordDdscatVersion(dir, solved, judged);
  // A linear sweep: the charged potentials' rows from the neutral solves; the reversed solves
  // served them and are no spectrum of the sweep.
  std::vector<Job> jobs = solved;
  std::vector<JobOutcome> outcomes = judged;
  bool linear = false;
  for (const Job& job : solved) linear |= job.reversed;
  CheckSummary checked;
  if (linear) {
    nlohmann::json record;
    ReadRecord(dir + "/sweep.json", record);
    AddLinearResults(dir, RecordedEngine(record), record.value("shaping", nlohmann::json::object()).value("precise", false),
                     jobs, outcomes);
    checked = SettleLinearResults(jobs, outcomes);
  }
  int done = 0;
  size_t rows = 0;
  std::vector<int> missing;
  // A linear row whose neutral solves did not give its change, or a lent solve unfinished in its
  // lender.
  bool unfound = false;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (outcomes[i].done) {
      ++done;
      rows += outcomes[i].rows.size();
      continue;
    }
    if (outcomes[i].linear) {
      std::printf("%s V from %s (line %d of jobs.txt): no change found: %s\n", FormatShortest(jobs[i].potential).c_str(),
                  jobs[i].folder.c_str(), jobs[i].task, outcomes[i].problem.c_str());
      unfound = true;
      continue;
    }
    std::printf("%s (line %d of jobs.txt) did not finish: %s\n", jobs[i].folder.c_str(),
                jobs[i].task, outcomes[i].problem.c_str());
    // A lent solve is run again in its lender's sweep, not here.
    if (jobs[i].solved_in.empty()) missing.push_back(jobs[i].task);
    else unfound = true;
  }
  if (done == 0) {
    // An empty table would pass for a result (and replace an earlier one).
    std::printf("No job finished: no spectra.csv written\n");
  } else {
    std::vector<TheoryRow> theory;
    ReadTheorySpectra(dir, theory);
    size_t differences = 0, within_digits = 0;
    const std::string changes = DifferencesCsv(jobs, outcomes, &differences, &within_digits);
    const std::string spectra = SpectraCsv(jobs, outcomes);
    size_t band_rows = 0;
    const std::string bands = SweepBandsCsv(spectra, &band_rows);
    if (!WriteSweepText(dir + "/spectra.csv", spectra) || (band_rows > 0 && !WriteSweepText(dir + "/bands.csv", bands)) ||
        !WriteSweepText(dir + "/cross_sections.csv", CrossSectionsCsv(jobs, outcomes, RecordedDensity(dir))) ||
        (differences > 0 && !WriteSweepText(dir + "/differences.csv", changes)) ||
        !WriteSweepText(dir + "/spectra.gp", GnuplotScript(jobs, outcomes, "spectra.svg", !theory.empty())))
      return 1;
    nlohmann::json record;
    if (ReadRecord(dir + "/sweep.json", record) &&
        WriteDistribution(dir, record.value("size_distribution", std::string()), RecordedDensity(dir), spectra))
      return 1;
    std::printf("%s/spectra.csv: %zu rows from %d of %zu jobs\n", dir.c_str(), rows, done, jobs.size());
    if (band_rows > 0)
      std::printf("%s/bands.csv: %zu band quantities (position, height, width, strength, centroid, shift per volt)\n",
                  dir.c_str(), band_rows);
    if (differences > 0)
      std::printf("%s/differences.csv: %zu rows, each against the 0 V job of its radius\n", dir.c_str(),
                  differences);
    if (within_digits > 0)
      std::fprintf(stderr, "Warning: in %zu of the %zu rows of differences.csv (within_printed_digits) the charge "
                   "moves Q_ext by no more than the last digit the engine printed: there the change is not resolved, "
                   "and dQ is noise; sweep with --linear (which resolves any potential with the plain build) or "
                   "--precise\n", within_digits, differences);
    if (checked.largest > 0.01)
      std::fprintf(stderr, "Warning: the linear mode's change of Q_ext lies up to %.3g%% from the full solves' "
                   "(check_rel in differences.csv); a full solve of the plain DDSCAT resolves changes above "
                   "about 1e-4 of Q_ext only: check with --precise\n", 100 * checked.largest);
    if (checked.unresolved > 0)
      std::fprintf(stderr, "Warning: at %d of the %d checked wavelengths the full solves printed the same Q_ext "
                   "charged and neutral: they cannot resolve the change there (check_rel left empty); check "
                   "with --precise\n", checked.unresolved, checked.checked);
    // The theory beside DDSCAT's spectra, when the sweep has one.
    size_t compared = 0;
    if (!theory.empty()) {
      if (!WriteSweepText(dir + "/comparison.csv", ComparisonCsv(jobs, outcomes, theory, &compared))) return 1;
      std::printf("%s/comparison.csv: %zu rows, DDSCAT's Q_ext and its change beside the theory's\n", dir.c_str(),
                  compared);
    }
    if (!CheckAverage(dir, jobs, outcomes)) return 1;
    if (DrawPlot(dir, jobs, outcomes, !theory.empty())) std::printf("%s/spectra.svg: Q_ext against wavelength\n", dir.c_str());
  }
  if (missing.empty()) return unfound ? 1 : 0;
  std::printf("Run just those again: qsweep --resume with the same arguments, or on Slurm\n%s"
              "then qsweep --collect %s\n",
              SbatchCommands(dir, missing).c_str(), ShellQuote(dir).c_str());
  return 1;
}

int CollectSweep(const std::string& folder) {
  const std::string dir = std::filesystem::absolute(folder).lexically_normal().string();
  std::string text;
  std::vector<Job> jobs;
  int wavelengths = 0;
  nlohmann::json record;
  const bool recorded = ReadRecord(dir + "/sweep.json", record) && ReadWholeFile((dir + "/jobs.csv").c_str(), text) &&
                        ParseJobsCsv(text, jobs, wavelengths);
  const std::vector<float> expected = recorded ? ExpandRange(RecordedWavelengths(record)) : std::vector<float>();
  if (!recorded && record.is_object() && record.contains("prepared") && record["prepared"] == false) {
    std::printf("qsweep: '%s': its preparation did not finish (it was stopped): qsweep --resume --out "
                "%s with the same arguments completes it\n", folder.c_str(), ShellQuote(folder).c_str());
    return 1;
  }
  if (!recorded || expected.empty() || static_cast<int>(expected.size()) != wavelengths) {
    std::printf("qsweep: '%s' holds no record of a sweep (sweep.json and jobs.csv)\n", folder.c_str());
    return 1;
  }
  // jobs.csv names each job's potential and radius as the record does: an edited line would
  // relabel another job's spectrum.
  const nlohmann::json& listed = record.value("jobs", nlohmann::json::array());
  bool agree = listed.is_array() && listed.size() == jobs.size();
  for (size_t i = 0; agree && i < jobs.size(); ++i) {
    const nlohmann::json& job = listed[i];
    agree = job.is_object() && job.value("task", nlohmann::json()) == jobs[i].task &&
            job.value("folder", nlohmann::json()) == jobs[i].folder &&
            job.value("potential_V", nlohmann::json()) == Decimal(jobs[i].potential) &&
            job.value("aeff_um", nlohmann::json()) == Decimal(jobs[i].radius);
  }
  if (!agree) {
    std::printf("qsweep: '%s': jobs.csv does not list the jobs that sweep.json records (an edited "
                "potential or radius would relabel the spectra); restore it, or run the sweep again\n",
                folder.c_str());
    return 1;
  }
  const bool precise = record["shaping"].contains("precise") && record["shaping"]["precise"] == true;
  if (const std::string fault = LendRecordedSolves(record, jobs); !fault.empty()) {
    std::printf("qsweep: '%s': its neutral solves are lent: %s\n", folder.c_str(), fault.c_str());
    return 1;
  }
  std::vector<JobOutcome> outcomes;
  const int check = record["shaping"].value("check", 0);
  for (const Job& job : jobs)
    outcomes.push_back(RecordedEngine(record).Judge(SolvedFolder(dir, job), JobWavelengths(RecordedWavelengths(record), check, job),
                                            job.radius, precise));
  return WriteResults(dir, jobs, outcomes);
}
