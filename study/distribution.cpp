#include "study/distribution.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "numtext/numtext.h"

namespace {

constexpr double kPi = 3.141592653589793;

double Weight(const SizeDistribution& d, double a) {
  if (d.kind == SizeDistribution::Kind::kPower) return std::pow(a, -d.q);
  const double x = std::log(a / d.a0) / d.sigma;
  return std::exp(-0.5 * x * x) / a;
}

// The trapezoid rule in ln a over the nodes taken every `step`-th from the first: sum n(a) a f(a).
double Trapezoid(const std::vector<double>& a, const std::vector<double>& f, const SizeDistribution& d, size_t step) {
  double sum = 0;
  for (size_t i = 0; i + step < a.size(); i += step) {
    const double h = std::log(a[i + step] / a[i]);
    sum += h / 2 * (Weight(d, a[i]) * a[i] * f[i] + Weight(d, a[i + step]) * a[i + step] * f[i + step]);
  }
  return sum;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

std::string ParseDistribution(const std::string& text, SizeDistribution& d) {
  std::istringstream words(text);
  std::string kind;
  std::vector<std::string> numbers;
  words >> kind;
  for (std::string w; words >> w;) numbers.push_back(w);
  d = SizeDistribution();
  if (kind == "power" && numbers.size() == 1) {
    d.kind = SizeDistribution::Kind::kPower;
    if (!DecimalDouble(numbers[0], d.q) || d.q < -10 || d.q > 10) return "a power law takes an index Q in -10..10 (MRN: 3.5)";
    return "";
  }
  if (kind == "lognormal" && numbers.size() == 2) {
    d.kind = SizeDistribution::Kind::kLogNormal;
    if (!DecimalDouble(numbers[0], d.a0) || !(d.a0 > 0)) return "a log-normal takes a median radius above 0 (um)";
    if (!DecimalDouble(numbers[1], d.sigma) || !(d.sigma > 0) || d.sigma > 5) return "a log-normal takes a width in ln a in (0, 5]";
    return "";
  }
  return "a size distribution is \"power Q\" or \"lognormal A0_UM SIGMA\"";
}

std::string DistributionName(const SizeDistribution& d) {
  if (d.kind == SizeDistribution::Kind::kPower) return "power " + FormatShortest(static_cast<float>(d.q));
  if (d.kind == SizeDistribution::Kind::kLogNormal)
    return "lognormal " + FormatShortest(static_cast<float>(d.a0)) + " " + FormatShortest(static_cast<float>(d.sigma));
  return "";
}

std::string DistributionCsv(const std::string& spectra, const SizeDistribution& d, double density, size_t* count,
                            std::string* fault) {
  // Per potential and wavelength (as printed), the radii and their C_ext, C_abs.
  struct Point {
    double a = 0, ext = 0, abs = 0;
    bool has_abs = false;
  };
  std::map<std::pair<double, double>, std::vector<Point>> by;
  std::map<std::pair<double, double>, std::pair<std::string, std::string>> printed;
  const std::vector<std::vector<std::string>> rows = CsvRows(spectra);
  for (const auto& f : rows) {
    if (f.size() < 5) continue;
    Point p;
    const double u = std::strtod(f[0].c_str(), nullptr), wave = std::strtod(f[2].c_str(), nullptr);
    p.a = std::strtod(f[1].c_str(), nullptr);
    const double area = kPi * p.a * p.a;
    p.ext = std::strtod(f[3].c_str(), nullptr) * area;
    p.has_abs = !f[4].empty();
    p.abs = std::strtod(f[4].c_str(), nullptr) * area;
    by[{u, wave}].push_back(p);
    printed[{u, wave}] = {f[0], f[2]};
  }
  std::string csv = "potential,wavelength_um,C_ext_um2,C_abs_um2,dC_ext_um2,dC_abs_um2";
  if (density > 0) csv += ",kappa_ext_cm2_g,kappa_abs_cm2_g,dkappa_ext_cm2_g,dkappa_abs_cm2_g";
  csv += density > 0 ? ",quadrature_error,kappa_quadrature_error,change_quadrature_error,radii\n"
                     : ",quadrature_error,change_quadrature_error,radii\n";
  size_t n = 0;
  // The means first, then each against its 0 V.
  struct Mean {
    double ext = 0, abs = 0, kext = 0, kabs = 0, error = -1, kappa_error = -1;
    bool has_abs = true;
    size_t radii = 0;
  };
  std::map<std::pair<double, double>, Mean> means;
  for (auto& [key, points] : by) {
    std::sort(points.begin(), points.end(), [](const Point& a, const Point& b) { return a.a < b.a; });
    if (points.size() < 3) {
      if (fault) *fault = "a size distribution needs three radii or more; the sweep has " + std::to_string(points.size());
      return "";
    }
    std::vector<double> a, ext, abs, one, volume;
    Mean m;
    for (const Point& p : points) {
      a.push_back(p.a), ext.push_back(p.ext), abs.push_back(p.abs), one.push_back(1);
      volume.push_back(4 * kPi / 3 * p.a * p.a * p.a);
      m.has_abs = m.has_abs && p.has_abs;
    }
    const double grains = Trapezoid(a, one, d, 1), mass = Trapezoid(a, volume, d, 1);
    const double ce = Trapezoid(a, ext, d, 1), ca = Trapezoid(a, abs, d, 1);
    m.ext = ce / grains, m.abs = ca / grains, m.radii = a.size();
    // kappa = C / (rho V): um^2 over g/cm^3 um^3 is 1e4 cm^2/g.
    if (density > 0) m.kext = ce / (density * mass) * 1e4, m.kabs = ca / (density * mass) * 1e4;
    // Every second radius, where they fall evenly (an odd count).
    if (a.size() % 2 == 1) {
      const double coarse = Trapezoid(a, ext, d, 2) / Trapezoid(a, one, d, 2);
      m.error = std::fabs(m.ext - coarse) / 3 / std::fabs(m.ext);
      const double coarse_kappa = Trapezoid(a, ext, d, 2) / Trapezoid(a, volume, d, 2), kappa = ce / mass;
      m.kappa_error = std::fabs(kappa - coarse_kappa) / 3 / std::fabs(kappa);
    }
    means[key] = m;
  }
  // The change's own error: the charge moves small grains most, so its integrand is not the
  // spectrum's, and neither is its quadrature's error.
  auto change_error = [&](const std::pair<double, double>& key) -> double {
    const auto charged = by.find(key), neutral = by.find({0.0, key.second});
    if (charged == by.end() || neutral == by.end() || charged->second.size() != neutral->second.size() ||
        charged->second.size() % 2 == 0)
      return -1;
    std::vector<double> a, change, one;
    for (size_t i = 0; i < charged->second.size(); ++i) {
      if (charged->second[i].a != neutral->second[i].a) return -1;
      a.push_back(charged->second[i].a), change.push_back(charged->second[i].ext - neutral->second[i].ext), one.push_back(1);
    }
    const double fine = Trapezoid(a, change, d, 1) / Trapezoid(a, one, d, 1), coarse = Trapezoid(a, change, d, 2) / Trapezoid(a, one, d, 2);
    return fine != 0 ? std::fabs(fine - coarse) / 3 / std::fabs(fine) : -1;
  };
  for (const auto& [key, m] : means) {
    const auto zero = means.find({0.0, key.second});
    const bool changed = zero != means.end() && key.first != 0.0;
    const auto& [potential, wave] = printed[key];
    csv += potential + "," + wave + "," + Number(m.ext) + "," + (m.has_abs ? Number(m.abs) : "") + ",";
    csv += (changed ? Number(m.ext - zero->second.ext) : "") + "," +
           (changed && m.has_abs && zero->second.has_abs ? Number(m.abs - zero->second.abs) : "");
    if (density > 0)
      csv += "," + Number(m.kext) + "," + (m.has_abs ? Number(m.kabs) : "") + "," +
             (changed ? Number(m.kext - zero->second.kext) : "") + "," +
             (changed && m.has_abs && zero->second.has_abs ? Number(m.kabs - zero->second.kabs) : "");
    csv += "," + (m.error >= 0 ? Number(m.error) : "");
    if (density > 0) csv += "," + (m.kappa_error >= 0 ? Number(m.kappa_error) : "");
    const double ce = changed ? change_error(key) : -1;
    csv += "," + (ce >= 0 ? Number(ce) : "") + "," + std::to_string(m.radii) + "\n";
    ++n;
  }
  if (count) *count = n;
  return csv;
}
