#include "qsweep/plan.h"

#include <cmath>
#include <sstream>

#include "numtext/numtext.h"

namespace {

bool ParseList(const std::string& text, std::vector<float>& values) {
  values.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    float v = 0;
    if (!WholeFloat(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v))
      return false;
    values.push_back(v);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

const char* SweepUsage() {
  return "Usage: qsweep [OPTIONS]          (in a folder where qsmooth has run)\n"
         "       qsweep --collect DIR\n"
         "Extinction spectra of the charged particle: one DDSCAT folder per potential and radius,\n"
         "DDSCAT run in each, the results in DIR/spectra.csv and DIR/spectra.svg.\n"
         "  --potentials LIST   volts, comma-separated (default: 0 and qmatgen.par's)\n"
         "  --radii LIST        effective radii in um (default: ddscat.par's radius range)\n"
         "  --wavelengths \"FIRST LAST COUNT LIN|INV|LOG\"   in um (default: ddscat.par's)\n"
         "  --model drude|original    the added permittivity (default: qmatgen.par's choice;\n"
         "                            specified is another name of original)\n"
         "  --ddscat EXE        run DDSCAT; without it, prepare the folders, DIR/jobs.txt\n"
         "                      (GNU parallel) and DIR/sweep.sbatch (Slurm) only\n"
         "  --jobs N            DDSCAT runs at once (default: one per core)\n"
         "  --max-jobs N        the most job folders a sweep may make (default 1000)\n"
         "  --out DIR           the sweep folder (default: sweep); an existing one is refused\n"
         "  --resume            keep the finished jobs of DIR and run the others\n"
         "  --collect DIR       gather what the jobs of DIR left: spectra.csv and the plot\n"
         "  --help              this text\n";
}

bool ParseSweepArgs(const std::vector<std::string>& args, SweepOptions& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") {
      o.help = true;
      continue;
    }
    if (flag == "--resume") {
      o.resume = true;
      continue;
    }
    const bool takes_value = flag == "--potentials" || flag == "--radii" ||
                             flag == "--wavelengths" || flag == "--ddscat" || flag == "--jobs" ||
                             flag == "--out" || flag == "--collect" || flag == "--model" ||
                             flag == "--max-jobs";
    if (!takes_value) {
      error = "unknown option '" + flag + "' (qsweep --help lists them)";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = flag + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    auto bad = [&](const char* expected) {
      error = flag + " got '" + value + "': " + expected;
      return false;
    };
    if (flag == "--potentials") {
      if (!ParseList(value, o.potentials))
        return bad("a comma-separated list of numbers (volts) is expected");
    } else if (flag == "--radii") {
      if (!ParseList(value, o.radii)) return bad("a comma-separated list of radii in um is expected");
      for (float r : o.radii)
        if (!(r > 0)) return bad("every radius must be above 0");
    } else if (flag == "--wavelengths") {
      if (!ParseRange(value, o.wavelengths))
        return bad("\"FIRST LAST COUNT LIN|INV|LOG\" is expected, wavelengths and count above 0");
      o.has_wavelengths = true;
    } else if (flag == "--jobs") {
      if (!WholeDecimalInt(value, o.jobs) || o.jobs < 1) return bad("a whole number 1 or more is expected");
    } else if (flag == "--max-jobs") {
      if (!WholeDecimalInt(value, o.max_jobs) || o.max_jobs < 1) return bad("a whole number 1 or more is expected");
    } else if (flag == "--model") {
      if (value != "specified" && value != "original" && value != "drude")
        return bad("drude, original or specified (the same as original) is expected");
      o.model = value == "original" ? "specified" : value;
    } else if (value.empty()) {
      return bad("a path is expected");
    } else if (flag == "--ddscat") {
      o.ddscat = value;
    } else if (flag == "--out") {
      o.out = value;
    } else {
      o.collect = value;
    }
  }
  return true;
}

bool ParseRange(const std::string& text, Range& range) {
  std::istringstream words(text);
  std::string first, last, count, how;
  if (!(words >> first >> last >> count >> how)) return false;
  Range r;
  if (!WholeFloat(first, r.first) || !WholeFloat(last, r.last) || !WholeInt(count, r.count))
    return false;
  if (how.size() >= 2 && how.front() == '\'' && how.back() == '\'') how = how.substr(1, how.size() - 2);
  if (!(r.first > 0) || !(r.last > 0) || r.count < 1) return false;
  if (how != "LIN" && how != "INV" && how != "LOG") return false;
  r.how = how;
  range = r;
  return true;
}

std::vector<float> ExpandRange(const Range& r) {
  std::vector<float> values;
  const double a = r.first, b = r.last;
  for (int i = 0; i < r.count; ++i) {
    const double t = r.count == 1 ? 0.0 : static_cast<double>(i) / (r.count - 1);
    double v = a + (b - a) * t;
    if (r.how == "INV") v = 1.0 / (1.0 / a + (1.0 / b - 1.0 / a) * t);
    if (r.how == "LOG") v = std::exp(std::log(a) + (std::log(b) - std::log(a)) * t);
    values.push_back(static_cast<float>(v));
  }
  return values;
}

std::vector<Job> MakeJobs(const std::vector<float>& potentials, const std::vector<float>& radii) {
  std::vector<Job> jobs;
  for (float u : potentials)
    for (float r : radii) {
      Job job;
      job.task = static_cast<int>(jobs.size()) + 1;
      job.potential = u;
      job.radius = r;
      job.folder = "job-" + std::to_string(job.task);
      jobs.push_back(job);
    }
  return jobs;
}

std::string JobsCsv(const std::vector<Job>& jobs, int wavelengths) {
  std::string csv = "task,folder,potential,aeff_um,wavelengths\n";
  for (const Job& j : jobs) {
    char line[256];
    // Nine digits give a float back exactly.
    std::snprintf(line, sizeof line, "%d,%s,%.9g,%.9g,%d\n", j.task, j.folder.c_str(),
                  static_cast<double>(j.potential), static_cast<double>(j.radius), wavelengths);
    csv += line;
  }
  return csv;
}

bool ParseJobsCsv(const std::string& text, std::vector<Job>& jobs, int& wavelengths) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != "task,folder,potential,aeff_um,wavelengths") return false;
  jobs.clear();
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    Job job;
    if (f.size() != 5 || !WholeInt(f[0], job.task) || !WholeFloat(f[2], job.potential) ||
        !WholeFloat(f[3], job.radius) || !WholeInt(f[4], wavelengths) || f[1].empty() ||
        f[1].find('/') != std::string::npos || f[1][0] == '.')
      return false;
    job.folder = f[1];
    jobs.push_back(job);
  }
  return !jobs.empty();
}
