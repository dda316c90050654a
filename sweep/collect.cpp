#include "sweep/collect.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <tuple>

#include "numtext/numtext.h"

namespace {

// A CSV row with what it sorts by: potential, radius, wavelength.
struct Line {
  float potential;
  double aeff, wave;
  std::string text;
};

// The heading and the lines, sorted.
std::string Sorted(const std::string& heading, std::vector<Line>& lines) {
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::tie(a.potential, a.aeff, a.wave) < std::tie(b.potential, b.aeff, b.wave);
  });
  std::string csv = heading;
  for (const Line& l : lines) csv += l.text;
  return csv;
}

double Value(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Whether any outcome holds linear rows: its CSVs then name each row's method in a last column.
bool AnyLinear(const std::vector<JobOutcome>& outcomes) {
  for (const JobOutcome& o : outcomes)
    if (o.linear) return true;
  return false;
}

// The method column's text of an outcome's rows, when the CSV has the column.
std::string Method(bool column, const JobOutcome& outcome) {
  return column ? (outcome.linear ? ",linear" : ",full") : "";
}

}  // namespace

std::string SpectraCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes) {
  std::vector<Line> lines;
  const bool method = AnyLinear(outcomes);
  for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
    if (!outcomes[i].done) continue;
    for (const ResultRow& r : outcomes[i].rows)
      lines.push_back({jobs[i].potential, r.aeff_value, r.wave_value,
                       FormatShortest(jobs[i].potential) + "," + r.aeff + "," + r.wave + "," +
                           r.q_ext + "," + r.q_abs + "," + r.q_sca + "," + r.g + "," + r.q_bk +
                           "," + std::to_string(outcomes[i].dipoles) + Method(method, outcomes[i]) + "\n"});
  }
  return Sorted(std::string("potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles") +
                    (method ? ",method\n" : "\n"),
                lines);
}

std::string CrossSectionsCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes, double density) {
  const double pi = 3.141592653589793;
  std::vector<Line> lines;
  for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
    if (!outcomes[i].done) continue;
    for (const ResultRow& r : outcomes[i].rows) {
      const double a = r.aeff_value, q[3] = {Value(r.q_ext), Value(r.q_abs), Value(r.q_sca)};
      char numbers[200];
      // A linear row knows its extinction alone.
      if (outcomes[i].linear)
        std::snprintf(numbers, sizeof numbers, "%.9g,%.9g,,", 1e4 / r.wave_value, q[0] * pi * a * a);
      else
        std::snprintf(numbers, sizeof numbers, "%.9g,%.6g,%.6g,%.6g", 1e4 / r.wave_value, q[0] * pi * a * a,
                      q[1] * pi * a * a, q[2] * pi * a * a);
      std::string text = FormatShortest(jobs[i].potential) + "," + r.aeff + "," + r.wave + "," + numbers;
      if (density > 0) {
        // Per gram: C / (rho 4/3 pi a^3) = 3 Q / (4 a rho), a in cm.
        if (outcomes[i].linear)
          std::snprintf(numbers, sizeof numbers, ",%.9g,", 3 * q[0] / (4 * a * 1e-4 * density));
        else
          std::snprintf(numbers, sizeof numbers, ",%.6g,%.6g", 3 * q[0] / (4 * a * 1e-4 * density),
                        3 * q[1] / (4 * a * 1e-4 * density));
        text += numbers;
      }
      lines.push_back({jobs[i].potential, r.aeff_value, r.wave_value, text + "\n"});
    }
  }
  return Sorted(std::string("potential,aeff_um,wavelength_um,wavenumber_cm-1,C_ext_um2,C_abs_um2,C_sca_um2") +
                    (density > 0 ? ",kappa_ext_cm2_g,kappa_abs_cm2_g" : "") + "\n",
                lines);
}

double PrintedUnit(const std::string& number) {
  const size_t e = number.find_first_of("eE");
  const std::string mantissa = number.substr(0, e);
  const size_t point = mantissa.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  const int exponent = e == std::string::npos ? 0 : std::atoi(number.c_str() + e + 1);
  return std::pow(10.0, exponent - decimals);
}

std::string DifferencesCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                           size_t* count, size_t* within_digits) {
  std::vector<Line> lines;
  // A full solve's change no larger than the last digit the engine printed: flagged, not passed
  // off as the charge's effect. A column of its own only where some row is.
  std::vector<bool> flagged;
  bool any_flagged = false;
  const size_t n = std::min(jobs.size(), outcomes.size());
  const bool method = AnyLinear(outcomes);
  // A linear sweep with checks: the full solves' change and the relative difference beside it.
  bool checks = false;
  for (const JobOutcome& o : outcomes)
    for (const ResultRow& r : o.rows) checks |= r.checked;
  for (size_t i = 0; i < n; ++i) {
    if (!outcomes[i].done || jobs[i].potential == 0.0f) continue;
    for (size_t k = 0; k < n; ++k) {
      if (!outcomes[k].done || jobs[k].potential != 0.0f || jobs[k].radius != jobs[i].radius) continue;
      for (const ResultRow& r : outcomes[i].rows)
        for (const ResultRow& z : outcomes[k].rows) {
          if (z.wave != r.wave) continue;
          const double ext = Value(r.q_ext), ext0 = Value(z.q_ext);
          char numbers[160];
          // Nine digits: every digit that the difference of DDSCAT's numbers holds. A linear row's
          // change is its own, not a difference; it knows no change of Q_abs or Q_sca.
          if (outcomes[i].linear)
            std::snprintf(numbers, sizeof numbers, "%.9g,,,%.9g", r.dq_ext, ext0 != 0 ? r.dq_ext / ext0 : 0.0);
          else
            std::snprintf(numbers, sizeof numbers, "%.9g,%.9g,%.9g,%.9g", ext - ext0,
                          Value(r.q_abs) - Value(z.q_abs), Value(r.q_sca) - Value(z.q_sca),
                          ext0 != 0 ? (ext - ext0) / ext0 : 0.0);
          const bool unresolved = !outcomes[i].linear &&
                                  std::fabs(ext - ext0) <= 1.000001 * std::max(PrintedUnit(r.q_ext), PrintedUnit(z.q_ext));
          flagged.push_back(unresolved);
          any_flagged = any_flagged || unresolved;
          std::string check;
          if (checks) {
            char full[80] = ",,";
            if (r.checked && r.dq_full != 0)
              std::snprintf(full, sizeof full, ",%.9g,%.9g", r.dq_full, r.dq_ext / r.dq_full - 1);
            else if (r.checked)
              std::snprintf(full, sizeof full, ",%.9g,", r.dq_full);
            check = full;
          }
          lines.push_back({jobs[i].potential, r.aeff_value, r.wave_value,
                           FormatShortest(jobs[i].potential) + "," + r.aeff + "," + r.wave + "," + numbers +
                               Method(method, outcomes[i]) + check + "\n"});
        }
      break;
    }
  }
  if (count) *count = lines.size();
  if (within_digits) *within_digits = 0;
  for (size_t l = 0; any_flagged && l < lines.size(); ++l) {
    lines[l].text.insert(lines[l].text.size() - 1, flagged[l] ? ",1" : ",");
    if (within_digits && flagged[l]) ++*within_digits;
  }
  return Sorted(std::string("potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel") +
                    (method ? ",method" : "") + (checks ? ",dQ_ext_full,check_rel" : "") +
                    (any_flagged ? ",within_printed_digits\n" : "\n"),
                lines);
}
