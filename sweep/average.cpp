/*
 * Averages Q_ext and Q_abs over a grid of beta and theta twice, once with all orientations and
 * once with a coarser subset of the same ones, so the difference shows how far the average depends
 * on the sampling. AverageCheckCsv groups each job's results by wavelength, passes each group to
 * AverageNested and writes one row per group. AverageNested checks that the angles form a full
 * grid before it trusts the weights, and a group that fails ends the whole table.
 */
#include "sweep/average.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "numtext/numtext.h"

const std::vector<float> kRandomOrientations = {0, 360, 3, 0, 180, 3, 0, 360, 1};
const std::vector<float> kRandomFineOrientations = {0, 360, 9, 0, 180, 5, 0, 360, 1};

namespace {

constexpr double kPi = 3.141592653589793;

// The distinct values of angles (to 1e-3 degrees), sorted.
std::vector<double> Distinct(std::vector<double> angles) {
  // Sorting first lets each angle be compared with the last one kept alone. The smallest of a
  // cluster stands for it.
  std::sort(angles.begin(), angles.end());
  std::vector<double> out;
  for (double a : angles)
    if (out.empty() || a - out.back() > 1e-3) out.push_back(a);
  return out;
}

// The angle must be among those given to Distinct. Searching from a little below it finds the kept
// value even when that is slightly smaller than a.
size_t IndexOf(const std::vector<double>& values, double a) {
  return static_cast<size_t>(std::lower_bound(values.begin(), values.end(), a - 1e-3) - values.begin());
}

// Simpson's weights over n nodes (odd), summing to 1.
std::vector<double> Simpson(size_t n) {
  std::vector<double> w(n, 0);
  // Five nodes get 1, 4, 2, 4, 1 over 12. One node would make the sum zero, so n must be at least
  // 3.
  for (size_t i = 0; i < n; ++i) w[i] = (i == 0 || i + 1 == n) ? 1 : (i % 2 ? 4 : 2);
  const double sum = 3.0 * static_cast<double>(n - 1);
  for (double& v : w) v /= sum;
  return w;
}

}  // namespace

bool AverageNested(const std::vector<OrientationResult>& orientations, NestedAverage& average, std::string& problem) {
  std::vector<double> betas, thetas, phis;
  for (const OrientationResult& r : orientations) betas.push_back(r.beta), thetas.push_back(r.theta), phis.push_back(r.phi);
  betas = Distinct(betas), thetas = Distinct(thetas), phis = Distinct(phis);
  const size_t nb = betas.size(), nt = thetas.size();
  // With 4k+1 thetas, every second one leaves 2k+1, again an odd count for Simpson's rule. Empty
  // input fails on the phi count, before front() is used.
  if (phis.size() != 1 || nb % 3 != 0 || nt < 5 || nt % 4 != 1 || orientations.size() != nb * nt) {
    problem = "its " + std::to_string(orientations.size()) + " orientations are not beta 3k x theta 4k+1 x one phi";
    return false;
  }
  // Theta's nodes uniform in cos theta, as Simpson's rule in cos theta needs.
  const double step = (std::cos(thetas.front() * kPi / 180) - std::cos(thetas.back() * kPi / 180)) / static_cast<double>(nt - 1);
  // From 0 to 180 degrees, five nodes must lie at 0, 60, 90, 120 and 180, where the cosine falls
  // by 0.5 each time.
  for (size_t i = 0; i < nt; ++i)
    if (std::fabs(std::cos(thetas.front() * kPi / 180) - static_cast<double>(i) * step - std::cos(thetas[i] * kPi / 180)) > 1e-4) {
      problem = "its theta values are not uniform in cos theta";
      return false;
    }
  std::vector<int> seen(nb * nt, 0);
  const std::vector<double> fine_theta = Simpson(nt), coarse_theta = Simpson((nt + 1) / 2);
  average = NestedAverage();
  for (const OrientationResult& r : orientations) {
    const size_t b = IndexOf(betas, r.beta), t = IndexOf(thetas, r.theta);
    // The count already equals nb * nt, so if no cell is filled twice, none is empty and the
    // weights sum to 1.
    if (seen[b * nt + t]++) {
      problem = "an orientation appears twice";
      return false;
    }
    const double fine = fine_theta[t] / static_cast<double>(nb);
    average.fine_ext += fine * r.q_ext, average.fine_abs += fine * r.q_abs;
    // Takes the middle beta of each three and every second theta: of 9 x 5 orientations, 3 x 3
    // remain. Betas of 20, 60 and 100 degrees, for example, are represented by 60.
    if (b % 3 == 1 && t % 2 == 0) {
      const double coarse = coarse_theta[t / 2] / static_cast<double>(nb / 3);
      average.coarse_ext += coarse * r.q_ext, average.coarse_abs += coarse * r.q_abs;
      ++average.coarse;
    }
  }
  average.fine = static_cast<int>(orientations.size());
  return true;
}

// On failure the result is empty and problem names the job and wavelength. On success problem is
// left untouched, and largest covers all jobs and both quantities.
std::string AverageCheckCsv(const std::vector<Job>& jobs, const std::vector<std::vector<OrientationResult>>& results,
                            double& largest, std::string& problem) {
  std::string csv = "potential,aeff_um,wavelength_um,Q_ext_fine,Q_ext_coarse,Q_abs_fine,Q_abs_coarse,difference\n";
  largest = 0;
  for (size_t j = 0; j < jobs.size() && j < results.size(); ++j) {
    std::map<double, std::vector<OrientationResult>> by_wavelength;
    for (const OrientationResult& r : results[j]) by_wavelength[r.wavelength].push_back(r);
    for (const auto& [wavelength, orientations] : by_wavelength) {
      NestedAverage a;
      std::string why;
      if (!AverageNested(orientations, a, why)) {
        problem = jobs[j].folder + " at " + FormatGeneral(wavelength) + " um: " + why;
        return "";
      }
      // Relative to the fine value: 1.98 against 2.00 gives 0.01. A fine value of zero counts as
      // no difference, which avoids dividing by it.
      auto relative = [](double fine, double coarse) { return fine != 0 ? std::fabs(coarse - fine) / std::fabs(fine) : 0.0; };
      const double difference = std::max(relative(a.fine_ext, a.coarse_ext), relative(a.fine_abs, a.coarse_abs));
      largest = std::max(largest, difference);
      char row[256];
      std::snprintf(row, sizeof row, ",%.5E,%.5E,%.5E,%.5E,%.3E\n", a.fine_ext, a.coarse_ext, a.fine_abs, a.coarse_abs,
                    difference);
      csv += FormatGeneral(jobs[j].potential) + "," + FormatGeneral(jobs[j].radius) + "," + FormatGeneral(wavelength) + row;
    }
  }
  return csv;
}
