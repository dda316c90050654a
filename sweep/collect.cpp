#include "sweep/collect.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "numtext/numtext.h"

std::string SpectraCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes) {
  struct Line {
    float potential;
    double aeff, wave;
    std::string text;
  };
  std::vector<Line> lines;
  for (size_t i = 0; i < jobs.size() && i < outcomes.size(); ++i) {
    if (!outcomes[i].done) continue;
    for (const ResultRow& r : outcomes[i].rows)
      lines.push_back({jobs[i].potential, r.aeff_value, r.wave_value,
                       FormatShortest(jobs[i].potential) + "," + r.aeff + "," + r.wave + "," +
                           r.q_ext + "," + r.q_abs + "," + r.q_sca + "," + r.g + "," + r.q_bk +
                           "," + std::to_string(outcomes[i].dipoles) + "\n"});
  }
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
      if (!outcomes[k].done || jobs[k].potential != 0.0f || jobs[k].radius != jobs[i].radius) continue;
      for (const ResultRow& r : outcomes[i].rows)
        for (const ResultRow& z : outcomes[k].rows) {
          if (z.wave != r.wave) continue;
          const auto value = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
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
  if (count) *count = lines.size();
  return csv;
}
