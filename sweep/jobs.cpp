#include "sweep/jobs.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "fileio/fileio.h"
#include "numtext/numtext.h"

namespace {
// A job appended as the next line of jobs.txt, in its folder job-<task>.
void Append(std::vector<Job>& jobs, Job job) {
  job.task = static_cast<int>(jobs.size()) + 1;
  job.folder = "job-" + std::to_string(job.task);
  jobs.push_back(job);
}
}  // namespace

std::vector<Job> MakeJobs(const std::vector<float>& potentials, const std::vector<float>& radii) {
  std::vector<Job> jobs;
  for (float u : potentials)
    for (float r : radii) {
      Job job;
      job.potential = u;
      job.radius = r;
      Append(jobs, job);
    }
  return jobs;
}

std::string JobTitle(const Job& job) {
  return "potential " + FormatGeneral(job.potential) + " V, radius " + FormatGeneral(job.radius) + " um" +
         (job.reversed ? ", the light reversed" : job.check ? ", a full solve that checks the linear mode" : "");
}

std::string SolvedFolder(const std::string& dir, const Job& job) {
  return job.solved_in.empty() ? dir + "/" + job.folder : job.solved_in;
}

std::vector<Job> MakeLinearJobs(const std::vector<float>& potentials, const std::vector<float>& radii, int check) {
  std::vector<Job> jobs;
  for (float r : radii)
    for (bool reversed : {false, true}) {
      Job job;
      job.radius = r;
      job.reversed = reversed;
      Append(jobs, job);
    }
  if (check > 0)
    for (float u : potentials)
      for (float r : radii) {
        if (u == 0.0f) continue;
        Job job;
        job.potential = u;
        job.radius = r;
        job.check = true;
        Append(jobs, job);
      }
  return jobs;
}

Range EveryNth(const Range& range, int n) {
  Range every = range;
  every.count = (range.count - 1) / n + 1;
  const std::vector<float> all = ExpandRange(range);
  every.last = every.count == 1 ? range.first : all[static_cast<size_t>((every.count - 1) * n)];
  return every;
}

std::vector<float> JobWavelengths(const Range& range, int check, const Job& job) {
  return ExpandRange(job.check && check > 0 ? EveryNth(range, check) : range);
}

namespace {
constexpr const char* kJobsHeader = "task,folder,potential,aeff_um,wavelengths";
}  // namespace

std::string JobsCsv(const std::vector<Job>& jobs, int wavelengths) {
  bool linear = false;
  for (const Job& j : jobs) linear |= j.reversed;
  auto wave = [](const Job& j) { return j.reversed ? ",reversed" : j.check ? ",full" : ",forward"; };
  std::string csv = std::string(kJobsHeader) + (linear ? ",wave\n" : "\n");
  for (const Job& j : jobs) {
    // The shortest text that reads back as the same float: 0.08 as the user wrote it, not
    // 0.0799999982.
    csv += std::to_string(j.task) + "," + j.folder + "," + FormatShortest(j.potential) + "," +
           FormatShortest(j.radius) + "," + std::to_string(wavelengths) +
           (linear ? wave(j) : "") + "\n";
  }
  return csv;
}

bool ParseJobsCsv(const std::string& text, std::vector<Job>& jobs, int& wavelengths) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || (line != kJobsHeader && line != std::string(kJobsHeader) + ",wave")) return false;
  const size_t columns = line == kJobsHeader ? 5 : 6;
  jobs.clear();
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    Job job;
    if (f.size() != columns || (columns == 6 && f[5] != "forward" && f[5] != "reversed" && f[5] != "full") ||
        !WholeInt(f[0], job.task) || !WholeFloat(f[2], job.potential) ||
        !WholeFloat(f[3], job.radius) || !WholeInt(f[4], wavelengths) || f[1].empty() ||
        f[1].find('/') != std::string::npos || f[1][0] == '.')
      return false;
    job.folder = f[1];
    job.reversed = columns == 6 && f[5] == "reversed";
    job.check = columns == 6 && f[5] == "full";
    jobs.push_back(job);
  }
  return !jobs.empty();
}

std::string LendNeutralSolves(const std::string& lender, std::vector<Job>& jobs) {
  std::string text;
  std::vector<Job> lent;
  int wavelengths = 0;
  if (!ReadWholeFile((lender + "/jobs.csv").c_str(), text) || !ParseJobsCsv(text, lent, wavelengths))
    return "'" + lender + "/jobs.csv' cannot be read";
  for (Job& job : jobs) {
    if (job.check) continue;
    const auto found = std::find_if(lent.begin(), lent.end(), [&](const Job& l) {
      return !l.check && l.reversed == job.reversed && l.potential == 0.0f && l.radius == job.radius;
    });
    if (found == lent.end())
      return "'" + lender + "' has no " + (job.reversed ? "reversed" : "neutral") + " solve of a_eff " +
             FormatGeneral(job.radius) + " um (a linear sweep of that radius lends them)";
    job.solved_in = lender + "/" + found->folder;
  }
  return "";
}
