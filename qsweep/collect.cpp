/*
 * Turns the text DDSCAT left in each job's folder into a verdict and then into CSV text. JudgeJob
 * reads the console and the qtable, passes them through the two parsers and a check against the
 * job's wavelengths and radius, and sets done only when no step found a problem. The two CSV
 * builders take jobs and outcomes paired by index and skip outcomes that are not done. Numbers
 * travel twice, as printed text for output and as doubles for checking and sorting.
 */
#include "qsweep/collect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <tuple>

#include "fileio/fileio.h"
#include "numtext/numtext.h"

// On false, rows may still hold the rows read before the bad one. A heading with no rows under it
// returns true, and RowsFault then reports 0 rows.
bool ParseQtable(const std::string& text, std::vector<QtableRow>& rows, long& dipoles) {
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
      // The heading line itself is skipped by the continue below, so parsing starts on the line
      // after it.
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
      // On "3.3397E-05-1.4385E-12" strtod stops at the second minus sign, and the next pass starts
      // there and reads -1.4385E-12.
      const double value = std::strtod(p, &end);
      // The size test must come before the store below, since v has room for nine. strtod also
      // accepts "NaN" and "Inf", hence the finite test.
      if (end == p || w.size() == 9 || !std::isfinite(value)) return false;
      v[w.size()] = value;
      w.emplace_back(p, static_cast<size_t>(end - p));
      p = end;
    }
    if (w.empty()) continue;
    if (w.size() != 9) return false;
    // The seventh and ninth columns are checked as numbers but not kept.
    QtableRow row{w[0], w[1], w[2], w[3], w[4], w[5], w[7], v[0], v[1]};
    rows.push_back(row);
  }
  return in_rows;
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
    // Once set, this stays set, so later marked lines are kept even without the word FATAL.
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
  // Rounding to five digits shifts a number by at most 5e-5 of itself, so 1e-4 leaves room:
  // 0.123456 printed as 1.2346E-01 is off by 4e-6, within 1.2e-5.
  return std::fabs(printed - static_cast<double>(value)) <= 1e-4 * std::fabs(static_cast<double>(value));
}

// What is wrong with a qtable's rows for the job, or empty.
std::string RowsFault(const std::vector<QtableRow>& rows, const std::vector<float>& wavelengths, float radius) {
  if (rows.size() != wavelengths.size())
    return "its qtable holds " + std::to_string(rows.size()) + " of " + std::to_string(wavelengths.size()) +
           " rows";
  std::vector<float> expected = wavelengths;
  std::vector<double> found;
  for (const QtableRow& row : rows) {
    if (!Printed(row.aeff_value, radius))
      return "its qtable is for the radius " + row.aeff + " um, not " + FormatGeneral(radius) + " um";
    found.push_back(row.wave_value);
  }
  // Sorting both lists lets rows come in any order and exposes duplicates: rows 0.4, 0.4, 0.6
  // against 0.4, 0.5, 0.6 fail at the second place, naming 0.5.
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  for (size_t i = 0; i < found.size(); ++i)
    if (!Printed(found[i], expected[i]))
      return "its qtable's wavelengths are not the sweep's (" + FormatGeneral(expected[i]) +
             " um has no row of its own)";
  return "";
}

}  // namespace

JobOutcome JudgeJob(const std::string& job_folder, const std::vector<float>& wavelengths, float radius) {
  JobOutcome outcome;
  std::error_code error;
  if (std::filesystem::is_symlink(job_folder, error)) {
    outcome.problem = "its folder is a symbolic link, not a folder of this sweep";
    return outcome;
  }
  std::string qtable, console;
  ReadWholeFile((job_folder + "/" + kJobConsole).c_str(), console);
  // Checked before the qtable, so a fatal error fails the job even when a qtable exists.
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
    // The trailing newline was trimmed above, or this would cut out an empty last line.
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
  // Rows and dipoles stay filled even when this finds a fault, so callers must test done before
  // using them.
  outcome.problem = RowsFault(outcome.rows, wavelengths, radius);
  outcome.done = outcome.problem.empty();
  return outcome;
}

std::string SpectraCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes) {
  struct Line {
    float potential;
    double aeff, wave;
    std::string text;
  };
  std::vector<Line> lines;
  for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
    if (!outcomes[i].done) continue;
    for (const QtableRow& r : outcomes[i].rows)
      lines.push_back({jobs[i].potential, r.aeff_value, r.wave_value,
                       FormatShortest(jobs[i].potential) + "," + r.aeff + "," + r.wave + "," +
                           r.q_ext + "," + r.q_abs + "," + r.q_sca + "," + r.g + "," + r.q_bk +
                           "," + std::to_string(outcomes[i].dipoles) + "\n"});
  }
  // Sorts on the numbers, since as text "10" would come before "9"; equal keys keep the order of
  // the jobs.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::tie(a.potential, a.aeff, a.wave) < std::tie(b.potential, b.aeff, b.wave);
  });
  std::string csv = "potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles\n";
  for (const Line& l : lines) csv += l.text;
  return csv;
}

std::string DifferencesCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                           size_t* count) {
  struct Line {
    float potential;
    double aeff, wave;
    std::string text;
  };
  std::vector<Line> lines;
  const size_t n = std::min(jobs.size(), outcomes.size());
  for (size_t i = 0; i < n; ++i) {
    if (!outcomes[i].done || jobs[i].potential == 0.0f) continue;
    for (size_t k = 0; k < n; ++k) {
      // The radii are compared as exact floats. The break below stops at the first done 0 V job of
      // that radius, so each charged row is paired with one reference job.
      if (!outcomes[k].done || jobs[k].potential != 0.0f || jobs[k].radius != jobs[i].radius) continue;
      for (const QtableRow& r : outcomes[i].rows)
        for (const QtableRow& z : outcomes[k].rows) {
          // Wavelengths match by their printed text; a row without a counterpart yields no line.
          if (z.wave != r.wave) continue;
          const auto value = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
          // With 2.5 charged and 2.0 at 0 V, the difference is 0.5 and the relative change 0.25; a
          // reference of zero gives 0 instead of a division by zero.
          const double ext = value(r.q_ext), ext0 = value(z.q_ext);
          char numbers[160];
          // Nine digits: every digit that the difference of DDSCAT's numbers holds.
          std::snprintf(numbers, sizeof numbers, "%.9g,%.9g,%.9g,%.9g", ext - ext0,
                        value(r.q_abs) - value(z.q_abs), value(r.q_sca) - value(z.q_sca),
                        ext0 != 0 ? (ext - ext0) / ext0 : 0.0);
          lines.push_back({jobs[i].potential, r.aeff_value, r.wave_value,
                           FormatShortest(jobs[i].potential) + "," + r.aeff + "," + r.wave + "," + numbers + "\n"});
        }
      break;
    }
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::tie(a.potential, a.aeff, a.wave) < std::tie(b.potential, b.aeff, b.wave);
  });
  std::string csv = "potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel\n";
  for (const Line& l : lines) csv += l.text;
  // Counts data lines without the header, so a caller can tell an empty result from the text,
  // which always has its header.
  if (count) *count = lines.size();
  return csv;
}
