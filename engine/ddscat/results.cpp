#include "engine/ddscat/results.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "fileio/fileio.h"
#include "numtext/numtext.h"

bool ParseQtable(const std::string& text, std::vector<ResultRow>& rows, long& dipoles) {
  std::istringstream lines(text);
  std::string line;
  bool in_rows = false;
  rows.clear();
  dipoles = 0;
  while (std::getline(lines, line)) {
    if (!in_rows) {
      if (line.find("NAT0") != std::string::npos) {
        long n = 0;
        if (ScanLong(line, n) > 0) dipoles = n;
      }
      in_rows = line.find("aeff") != std::string::npos && line.find("Q_ext") != std::string::npos;
      continue;
    }
    // Fortran's fixed columns run a negative number into the one before it
    // ("3.3397E-05-1.4385E-12"): numbers are read one after the other, not split at blanks.
    std::vector<std::string> w;
    double v[9];
    const char* p = line.c_str();
    while (true) {
      while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
      if (*p == '\0') break;
      char* end = nullptr;
      const double value = std::strtod(p, &end);
      if (end == p || w.size() == 9 || !std::isfinite(value)) return false;
      v[w.size()] = value;
      w.emplace_back(p, static_cast<size_t>(end - p));
      p = end;
    }
    if (w.empty()) continue;
    if (w.size() != 9) return false;
    ResultRow row{w[0], w[1], w[2], w[3], w[4], w[5], w[7], v[0], v[1]};
    rows.push_back(row);
  }
  return in_rows;
}

std::string DdscatVersion(const std::string& qtable) {
  std::string line = qtable.substr(0, qtable.find('\n'));
  const size_t dashes = line.find("--- ");
  if (dashes == std::string::npos) return "";
  line = line.substr(dashes + 4);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

std::string FatalError(const std::string& console) {
  std::istringstream lines(console);
  std::string line, fatal;
  // DDSCAT's warnings (">>>>> WARNING IN PROCEDURE ...", a TOL it finds strange) end no run: only
  // the lines from a fatal error on count.
  bool after_fatal = false;
  while (std::getline(lines, line)) {
    const size_t mark = line.find(">>>>>");
    if (mark == std::string::npos) continue;
    after_fatal = after_fatal || line.find("FATAL") != std::string::npos;
    if (!after_fatal) continue;
    std::string text = line.substr(mark + 5);
    while (!text.empty() && (text.front() == ' ')) text.erase(0, 1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    if (!fatal.empty()) fatal += " / ";
    fatal += text;
  }
  return fatal;
}

namespace {

// Whether a number DDSCAT printed with five significant digits stands for value.
bool Printed(double printed, float value) {
  return std::fabs(printed - static_cast<double>(value)) <= 1e-4 * std::fabs(static_cast<double>(value));
}

// What is wrong with a qtable's rows for the job, or empty.
std::string RowsFault(const std::vector<ResultRow>& rows, const std::vector<float>& wavelengths, float radius) {
  if (rows.size() != wavelengths.size())
    return "its qtable holds " + std::to_string(rows.size()) + " of " + std::to_string(wavelengths.size()) +
           " rows";
  std::vector<float> expected = wavelengths;
  std::vector<double> found;
  for (const ResultRow& row : rows) {
    if (!Printed(row.aeff_value, radius))
      return "its qtable is for the radius " + row.aeff + " um, not " + FormatGeneral(radius) + " um";
    found.push_back(row.wave_value);
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  for (size_t i = 0; i < found.size(); ++i)
    if (!Printed(found[i], expected[i]))
      return "its qtable's wavelengths are not the sweep's (" + FormatGeneral(expected[i]) +
             " um has no row of its own)";
  return "";
}

// A result file of DDSCAT's (w000r000.avg for a wavelength's average over orientations,
// w000r000k000.sca for one orientation): the wavelength (WAVE=), the radius (AEFF=), the "mean:"
// line's Q_ext, Q_abs and Q_sca, and for one orientation its angles (BETA, THETA, PHI).
struct AvgResult {
  std::string name;
  double wave = 0, aeff = 0, q[3] = {0, 0, 0}, angles[3] = {0, 0, 0};
  bool oriented = false;
};

bool ReadResultFile(const std::filesystem::path& path, AvgResult& result) {
  std::string text;
  if (!ReadWholeFile(path.c_str(), text)) return false;
  result.name = path.filename().string();
  std::istringstream lines(text);
  bool wave = false, mean = false, single = false;
  int angles = 0;
  // Q_ext, Q_abs and Q_sca after a line's label ("mean:", "JO=1:").
  auto three = [](const std::string& row, double q[3]) {
    std::istringstream numbers(row.substr(5));
    return static_cast<bool>(numbers >> q[0] >> q[1] >> q[2]);
  };
  // The number after a line's label, when the line begins with it.
  auto after = [](const std::string& line, const char* label, double& value) {
    const size_t at = line.find(label);
    if (at == std::string::npos || line.find_first_not_of(' ') != line.find_first_not_of(' ', at)) return false;
    const char* start = line.c_str() + at + std::strlen(label);
    char* end = nullptr;
    value = std::strtod(start, &end);
    return end != start && std::isfinite(value);
  };
  double first[3] = {0, 0, 0};
  for (std::string line; std::getline(lines, line);) {
    if (line.find("WAVE=") != std::string::npos) wave = after(line, "WAVE=", result.wave);
    if (line.find("AEFF=") != std::string::npos) after(line, "AEFF=", result.aeff);
    const char* labels[3] = {"BETA =", "THETA=", "PHI ="};
    for (int i = 0; i < 3; ++i)
      if (line.find(labels[i]) != std::string::npos && after(line, labels[i], result.angles[i])) angles |= 1 << i;
    // The first mean line is that of Q_ext, Q_abs, Q_sca (later ones hold other quantities).
    // With one incident polarization (IORTH = 1) there is no mean: its JO=1 line is the result.
    if (!mean && line.rfind("mean:", 0) == 0) mean = three(line, result.q);
    if (!single && line.rfind("JO=1:", 0) == 0) single = three(line, first);
  }
  if (!mean && single) std::copy(first, first + 3, result.q);
  result.oriented = angles == 7;
  return wave && (mean || single);
}

// The files of a job folder named w...ending (".avg", ".sca"), each read; those that are not
// DDSCAT's result files are left out, or named in unread.
std::vector<AvgResult> ReadResultFiles(const std::string& job_folder, const char* ending,
                                       std::vector<std::string>* unread = nullptr) {
  std::vector<AvgResult> results;
  std::error_code error;
  const size_t length = std::strlen(ending);
  for (const auto& entry : std::filesystem::directory_iterator(job_folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= length || name[0] != 'w' || name.compare(name.size() - length, length, ending) != 0) continue;
    AvgResult result;
    if (ReadResultFile(entry.path(), result))
      results.push_back(result);
    else if (unread)
      unread->push_back(name);
  }
  std::sort(results.begin(), results.end(), [](const AvgResult& a, const AvgResult& b) { return a.name < b.name; });
  return results;
}

std::vector<AvgResult> ReadAvgResults(const std::string& job_folder) { return ReadResultFiles(job_folder, ".avg"); }

// The significant digits a printed number carries (those of its mantissa).
int MantissaDigits(const std::string& number) {
  int digits = 0;
  for (char c : number) {
    if (c == 'E' || c == 'e') break;
    digits += c >= '0' && c <= '9';
  }
  return digits;
}

// Whether a number of the qtable and the same number printed with five digits in a result file
// agree: printed alike, they are equal; the precise DDSCAT's ten digits round to the five.
bool SameResult(const std::string& qtable, double five_digits) {
  const double value = std::strtod(qtable.c_str(), nullptr);
  if (MantissaDigits(qtable) <= 5) return value == five_digits;
  return std::fabs(value - five_digits) <= 5.01e-5 * std::fabs(five_digits);
}

// The qtable must be the one of the DDSCAT run whose result files lie beside it: a qtable copied
// from another job (same radius and wavelengths, another potential) is not this job's result.
std::string ProvenanceFault(const std::string& job_folder, const std::vector<ResultRow>& rows) {
  const std::vector<AvgResult> results = ReadAvgResults(job_folder);
  for (const ResultRow& row : rows) {
    const AvgResult* own = nullptr;
    for (const AvgResult& r : results)
      if (std::fabs(r.wave - row.wave_value) <= 1e-4 * std::fabs(row.wave_value)) own = &r;
    if (!own)
      return "no result file of DDSCAT's (w...r...avg) for " + row.wave + " um lies beside its qtable";
    const std::string* q[3] = {&row.q_ext, &row.q_abs, &row.q_sca};
    for (int i = 0; i < 3; ++i)
      if (!SameResult(*q[i], own->q[i]))
        return "its qtable differs from DDSCAT's own results in " + own->name + " at " + row.wave +
               " um: not the result of the run in its folder (a qtable copied from another job?)";
  }
  return "";
}

// Whether a number of a qtable carries at least nine significant digits (the precise DDSCAT's).
bool NineDigits(const std::string& number) { return MantissaDigits(number) >= 9; }

}  // namespace

std::vector<std::string> ParTables(const std::string& par) {
  std::istringstream lines(par);
  std::vector<std::string> names;
  long count = -1;
  for (std::string line; std::getline(lines, line);) {
    if (count < 0) {
      if (line.find("NCOMP") != std::string::npos) count = std::strtol(line.c_str(), nullptr, 10);
      continue;
    }
    if (static_cast<long>(names.size()) == count) break;
    const size_t open = line.find('\''), close = open == std::string::npos ? open : line.find('\'', open + 1);
    if (close == std::string::npos) break;
    names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

std::vector<std::string> QtableTables(const std::string& qtable) {
  std::istringstream lines(qtable);
  std::vector<std::string> names;
  bool after = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("NAT0") != std::string::npos) {
      after = true;
      continue;
    }
    if (!after) continue;
    // The orientations' lines (NBETA = ...) and the column heading follow the names (a name may
    // hold "aeff" itself: a job's tag is a hex digest).
    if (line.find('=') != std::string::npos || line.find("Q_ext") != std::string::npos) break;
    const size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t\r");
    if (first != std::string::npos) names.push_back(line.substr(first, last - first + 1));
  }
  return names;
}

namespace {

// Results copied from another job name its tables, not this job's (whose ddscat.par lists them).
std::string TablesFault(const std::string& job_folder, const std::string& qtable) {
  std::string par;
  if (!ReadWholeFile((job_folder + "/ddscat.par").c_str(), par)) return "";
  const std::vector<std::string> own = ParTables(par), named = QtableTables(qtable);
  if (own.empty() || named == own) return "";
  return "its qtable names the tables " + (named.empty() ? std::string("of no job") : "'" + named.front() + "', ...") +
         ", not this job's '" + own.front() + "', ...: its results are another job's";
}

}  // namespace

JobOutcome JudgeJob(const std::string& job_folder, const std::vector<float>& wavelengths, float radius,
                    bool precise) {
  JobOutcome outcome;
  std::error_code error;
  if (std::filesystem::is_symlink(job_folder, error)) {
    outcome.problem = "its folder is a symbolic link, not a folder of this sweep";
    return outcome;
  }
  std::string qtable, console;
  ReadWholeFile((job_folder + "/" + kJobConsole).c_str(), console);
  const std::string fatal = FatalError(console);
  if (!fatal.empty()) {
    outcome.problem = "DDSCAT: " + fatal;
    if (fatal.find("NCOMP > MXCOMP") != std::string::npos)
      outcome.problem += " (this DDSCAT takes too few materials: build one with a larger limit, "
                         "bash scripts/ddscat-build SOURCE)";
    return outcome;
  }
  if (!ReadWholeFile((job_folder + "/qtable").c_str(), qtable)) {
    // The console's last words say why: "command not found", a crash, a missing file.
    std::string last = console;
    while (!last.empty() && std::isspace(static_cast<unsigned char>(last.back()))) last.pop_back();
    last = last.substr(last.find_last_of('\n') == std::string::npos ? 0 : last.find_last_of('\n') + 1);
    if (last.size() > 200) last = last.substr(0, 200) + "...";
    outcome.problem = last.empty() ? "never ran (no qtable, no console)"
                                   : "DDSCAT wrote no qtable; its console ends: " + last;
    return outcome;
  }
  if (!ParseQtable(qtable, outcome.rows, outcome.dipoles)) {
    outcome.problem = "its qtable holds a row that is not nine finite numbers";
    return outcome;
  }
  outcome.problem = RowsFault(outcome.rows, wavelengths, radius);
  if (outcome.problem.empty() && precise)
    for (const ResultRow& row : outcome.rows)
      if (!NineDigits(row.q_ext) || !NineDigits(row.q_abs) || !NineDigits(row.q_sca)) {
        outcome.problem = "its qtable holds numbers of fewer than nine digits (" + row.q_ext +
                          "): not the precise DDSCAT's, whose digits a precise sweep needs";
        break;
      }
  if (outcome.problem.empty()) outcome.problem = ProvenanceFault(job_folder, outcome.rows);
  if (outcome.problem.empty()) outcome.problem = TablesFault(job_folder, qtable);
  outcome.done = outcome.problem.empty();
  return outcome;
}

bool ReadOrientationResults(const std::string& job_folder, std::vector<OrientationResult>& results,
                            std::string& problem) {
  results.clear();
  std::vector<std::string> unread;
  for (const AvgResult& file : ReadResultFiles(job_folder, ".sca", &unread)) {
    if (!file.oriented) {
      unread.push_back(file.name);
      continue;
    }
    OrientationResult r;
    r.wavelength = file.wave, r.aeff = file.aeff;
    r.beta = file.angles[0], r.theta = file.angles[1], r.phi = file.angles[2];
    r.q_ext = file.q[0], r.q_abs = file.q[1];
    results.push_back(r);
  }
  if (!unread.empty()) {
    problem = "'" + job_folder + "/" + unread.front() + "' is not one of DDSCAT's results for one orientation";
    return false;
  }
  return true;
}
