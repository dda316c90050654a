#include "study/realizations.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "numtext/numtext.h"

namespace {

using Point = std::tuple<double, double, double>;  // potential, radius, wavelength

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// The column of a table by its name, per point.
std::map<Point, double> Column(const std::string& table, const std::string& name) {
  std::map<Point, double> values;
  const std::string header = table.substr(0, table.find('\n'));
  std::vector<std::string> names;
  size_t start = 0;
  for (size_t comma; (comma = header.find(',', start)) != std::string::npos; start = comma + 1) names.push_back(header.substr(start, comma - start));
  names.push_back(header.substr(start));
  size_t column = names.size();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) column = i;
  if (column == names.size() || names.size() < 3 || names[0] != "potential" || names[2] != "wavelength_um") return values;
  for (const std::vector<std::string>& row : CsvRows(table)) {
    if (row.size() <= column || row[column].empty()) continue;
    // Keyed to DDSCAT's five printed digits, as the sweeps tell points apart.
    auto key = [](const std::string& text) { return std::round(std::strtod(text.c_str(), nullptr) * 1e6) / 1e6; };
    values[{key(row[0]), key(row[1]), key(row[2])}] = std::strtod(row[column].c_str(), nullptr);
  }
  return values;
}

}  // namespace

std::string MeanOfRealizations(const std::vector<Realization>& realizations, std::string& csv, size_t* rows) {
  std::vector<std::map<Point, double>> q, dq;
  for (const Realization& r : realizations) {
    q.push_back(Column(r.spectra, "Q_ext"));
    dq.push_back(Column(r.changes, "dQ_ext"));
    if (q.back().empty()) return "'" + r.name + "' holds no Q_ext";
  }
  csv = "potential,aeff_um,wavelength_um,Q_ext_mean,Q_ext_spread,dQ_ext_mean,dQ_ext_spread,n";
  for (const Realization& r : realizations) csv += ",Q_ext:" + r.name;
  csv += "\n";
  size_t count = 0;
  auto mean_and_spread = [](const std::vector<double>& v, std::string& mean, std::string& spread) {
    double m = 0;
    for (double x : v) m += x / static_cast<double>(v.size());
    double s = 0;
    for (double x : v) s += (x - m) * (x - m);
    mean = Number(m);
    spread = v.size() > 1 ? Number(std::sqrt(s / static_cast<double>(v.size() - 1))) : "";
  };
  for (const auto& [point, first] : q.front()) {
    std::vector<double> values, changes;
    for (size_t i = 0; i < q.size(); ++i) {
      const auto found = q[i].find(point);
      if (found == q[i].end()) break;
      values.push_back(found->second);
      const auto change = dq[i].find(point);
      if (change != dq[i].end()) changes.push_back(change->second);
    }
    if (values.size() != q.size()) continue;
    std::string qm, qs, dm, ds;
    mean_and_spread(values, qm, qs);
    if (changes.size() == q.size()) mean_and_spread(changes, dm, ds);
    csv += Number(std::get<0>(point)) + "," + Number(std::get<1>(point)) + "," + Number(std::get<2>(point)) + "," + qm +
           "," + qs + "," + dm + "," + ds + "," + std::to_string(values.size());
    for (double v : values) csv += "," + Number(v);
    csv += "\n";
    ++count;
    (void)first;
  }
  if (rows) *rows = count;
  if (count == 0) return "the realizations share no potential, radius and wavelength";
  return "";
}
