#include "study/converged.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "numtext/numtext.h"
#include "study/extrapolate.h"
#include "study/top.h"

namespace {

constexpr double kPi = 3.141592653589793;

// One row of a spectra.csv: its key texts and Q_ext, Q_abs, Q_sca, and the dipole spacing in nm.
struct SpectraRow {
  std::string potential, aeff, wave;
  double q[3] = {0, 0, 0};
  double spacing_nm = 0;
};

// The rows of a spectra.csv (potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles).
std::vector<SpectraRow> ReadSpectra(const std::string& text) {
  std::vector<SpectraRow> rows;
  for (const std::vector<std::string>& f : CsvRows(text)) {
    if (f.size() < 9) continue;
    SpectraRow row;
    row.potential = f[0], row.aeff = f[1], row.wave = f[2];
    // A linear row knows its Q_ext alone: its empty Q_abs and Q_sca are no number.
    for (int k = 0; k < 3; ++k) row.q[k] = f[3 + k].empty() ? std::nan("") : std::strtod(f[3 + k].c_str(), nullptr);
    const double dipoles = std::strtod(f[8].c_str(), nullptr);
    if (!(dipoles > 0)) continue;
    row.spacing_nm = std::strtod(f[1].c_str(), nullptr) * 1000 * std::cbrt(4 * kPi / (3 * dipoles));
    rows.push_back(row);
  }
  return rows;
}

std::string Key(const std::string& potential, const std::string& aeff, const std::string& wave) {
  return potential + "," + aeff + "," + wave;
}

bool IsZero(const std::string& potential) { return std::strtod(potential.c_str(), nullptr) == 0; }

// Every grid's rows by key, and the keys in the finest grid's order.
struct Gathered {
  std::vector<std::map<std::string, SpectraRow>> by_grid;
  std::vector<std::string> keys;
};

Gathered Gather(const std::vector<GridSpectra>& grids) {
  Gathered g;
  for (const GridSpectra& grid : grids) {
    g.by_grid.emplace_back();
    for (const SpectraRow& row : ReadSpectra(grid.spectra))
      g.by_grid.back()[Key(row.potential, row.aeff, row.wave)] = row;
  }
  if (g.by_grid.empty()) return g;
  for (const SpectraRow& row : ReadSpectra(grids.back().spectra)) {
    const std::string key = Key(row.potential, row.aeff, row.wave);
    bool everywhere = true;
    for (const auto& rows : g.by_grid) everywhere &= rows.count(key) > 0;
    if (everywhere) g.keys.push_back(key);
  }
  return g;
}

std::string Number(double v) {
  if (std::isnan(v)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

GridCurves ReadCurves(const std::string& spectra) {
  GridCurves g;
  for (const SpectraRow& row : ReadSpectra(spectra)) {
    const GridCurves::Key key(row.potential, row.aeff);
    if (g.curves.find(key) == g.curves.end()) g.keys.push_back(key);
    g.curves[key].emplace_back(std::strtod(row.wave.c_str(), nullptr), row.q[0]);
    g.spacing_nm = row.spacing_nm;
  }
  for (auto& entry : g.curves) std::sort(entry.second.begin(), entry.second.end());
  return g;
}

std::string ConvergedCsv(const std::vector<GridSpectra>& grids, size_t* count) {
  const char* names[6] = {"Q_ext", "Q_abs", "Q_sca", "dQ_ext", "dQ_abs", "dQ_sca"};
  std::string csv = "potential,aeff_um,wavelength_um";
  for (const char* name : names) csv += std::string(",") + name + "," + name + "_error," + name + "_finest";
  csv += ",spacings_nm\n";
  const Gathered g = Gather(grids);
  size_t rows = 0;
  for (const std::string& key : g.keys) {
    const SpectraRow& finest = g.by_grid.back().at(key);
    std::vector<double> spacing;
    std::vector<double> q[6];
    // The changes need the 0 V row of the radius and wavelength in every grid.
    const std::string zero_key = Key("0", finest.aeff, finest.wave);
    bool changes = !IsZero(finest.potential);
    for (const auto& rows_of_grid : g.by_grid) changes &= rows_of_grid.count(zero_key) > 0;
    for (const auto& rows_of_grid : g.by_grid) {
      const SpectraRow& row = rows_of_grid.at(key);
      spacing.push_back(row.spacing_nm);
      for (int k = 0; k < 3; ++k) {
        q[k].push_back(row.q[k]);
        if (changes) q[3 + k].push_back(row.q[k] - rows_of_grid.at(zero_key).q[k]);
      }
    }
    csv += finest.potential + "," + finest.aeff + "," + finest.wave;
    for (int k = 0; k < 6; ++k) {
      bool known = !q[k].empty();
      for (double v : q[k]) known &= !std::isnan(v);
      if (!known) {
        csv += ",,,";
        continue;
      }
      const Extrapolated e = ExtrapolateToZero(spacing, q[k]);
      csv += "," + Number(e.value) + "," + Number(e.error) + "," + Number(q[k].back());
    }
    csv += ",";
    for (size_t i = 0; i < spacing.size(); ++i) csv += (i ? ";" : "") + Number(spacing[i]);
    csv += "\n";
    ++rows;
  }
  if (count) *count = rows;
  return csv;
}

double PeakWavelength(const std::string& spectra) {
  const std::vector<SpectraRow> rows = ReadSpectra(spectra);
  if (rows.empty()) return 0;
  bool zero = false;
  for (const SpectraRow& row : rows) zero |= IsZero(row.potential);
  double best = -1, wave = 0;
  for (const SpectraRow& row : rows) {
    if (row.aeff != rows.front().aeff || (zero && !IsZero(row.potential))) continue;
    if (row.q[0] > best) best = row.q[0], wave = std::strtod(row.wave.c_str(), nullptr);
  }
  return wave;
}

std::string ConvergenceCsv(const std::vector<GridSpectra>& grids, double wavelength) {
  const Gathered g = Gather(grids);
  // The wavelength of the rows nearest to the one asked for.
  std::string nearest;
  double distance = 1e300;
  for (const std::string& key : g.keys) {
    const SpectraRow& row = g.by_grid.back().at(key);
    const double d = std::fabs(std::strtod(row.wave.c_str(), nullptr) - wavelength);
    if (d < distance) distance = d, nearest = row.wave;
  }
  std::string csv = "edge,spacing_nm,potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,Q_ext_error\n";
  for (const std::string& key : g.keys) {
    const SpectraRow& finest = g.by_grid.back().at(key);
    if (finest.wave != nearest) continue;
    std::vector<double> spacing, q[3];
    for (size_t i = 0; i < grids.size(); ++i) {
      const SpectraRow& row = g.by_grid[i].at(key);
      csv += std::to_string(grids[i].edge) + "," + Number(row.spacing_nm) + "," + row.potential + "," + row.aeff + "," +
             row.wave + "," + Number(row.q[0]) + "," + Number(row.q[1]) + "," + Number(row.q[2]) + ",0\n";
      spacing.push_back(row.spacing_nm);
      for (int k = 0; k < 3; ++k) q[k].push_back(row.q[k]);
    }
    const Extrapolated e[3] = {ExtrapolateToZero(spacing, q[0]), ExtrapolateToZero(spacing, q[1]),
                               ExtrapolateToZero(spacing, q[2])};
    csv += "0,0," + finest.potential + "," + finest.aeff + "," + finest.wave + "," + Number(e[0].value) + "," +
           Number(e[1].value) + "," + Number(e[2].value) + "," + Number(e[0].error) + "\n";
  }
  return csv;
}

std::string ConvergenceScript(const std::string& svg, const std::string& convergence, double wavelength) {
  // One curve per potential and radius, in the order of convergence.csv.
  std::vector<std::pair<std::string, std::string>> curves;
  for (const std::vector<std::string>& f : CsvRows(convergence)) {
    if (f.size() < 5) continue;
    const std::pair<std::string, std::string> curve(f[2], f[3]);
    bool known = false;
    for (const auto& c : curves) known |= c == curve;
    if (!known) curves.push_back(curve);
  }
  std::string gp = "# Q_ext against the dipole spacing at " + FormatGeneral(wavelength) +
                   " um: one curve per potential and radius, the grids'\n"
                   "# values and at spacing 0 the extrapolation with its error (converged.csv).\n"
                   "# Edit and re-run in this folder: gnuplot convergence.gp\n"
                   "set terminal svg size 720,480 dynamic enhanced font 'sans,12'\n"
                   "set output '" + svg + "'\n"
                   "set datafile separator ','\n"
                   "set key outside right top\n"
                   "set xlabel 'dipole spacing d (nm)'\n"
                   "set ylabel 'Q_{ext}'\n"
                   "set title 'Q_{ext} at " + FormatGeneral(wavelength) + " µm, extrapolated to d = 0'\n"
                   "set grid\n"
                   "set xrange [0:*]\n"
                   "plot ";
  for (size_t i = 0; i < curves.size(); ++i) {
    const std::string radius = FormatGeneral(std::strtod(curves[i].second.c_str(), nullptr));
    gp += std::string(i ? ", \\\n     " : "") + "'convergence.csv' every ::1 using 2:(($3 == " + curves[i].first +
          " && $4 == " + curves[i].second + ") ? $6 : 1/0):9 with yerrorlines title 'U = " + curves[i].first +
          " V, a_{eff} = " + radius + " µm'";
  }
  return gp + "\n";
}

namespace {

// The peak of Q_ext over wavelength: the top of the band of its largest value (BandTop); false
// when the largest lies at an end of the range (no peak inside it).
bool Peak(const std::vector<std::pair<double, double>>& spectrum, double& where, double& height) {
  size_t top = 0;
  for (size_t i = 1; i < spectrum.size(); ++i)
    if (spectrum[i].second > spectrum[top].second) top = i;
  if (top == 0 || top + 1 >= spectrum.size()) return false;
  BandTop(spectrum, top, where, height);
  return true;
}

}  // namespace

std::string PeaksCsv(const std::vector<GridSpectra>& grids, size_t* count) {
  std::string csv =
      "potential,aeff_um,peak_um,peak_error_um,peak_Q_ext,peak_Q_ext_error,shift_per_V_um,shift_per_V_error_um,"
      "grid_peaks_um\n";
  // Per grid, potential and radius: the spectrum in wavelength order.
  using Key2 = GridCurves::Key;
  std::vector<GridCurves> per_grid;
  for (const GridSpectra& grid : grids) per_grid.push_back(ReadCurves(grid.spectra));
  const std::vector<Key2> curves = per_grid.empty() ? std::vector<Key2>() : per_grid.back().keys;
  size_t rows = 0;
  for (const Key2& key : curves) {
    std::vector<double> d, where, height, shift;
    const Key2 zero("0", key.second);
    const double volts = std::strtod(key.first.c_str(), nullptr);
    bool shifted = volts != 0;
    std::string list;
    for (size_t g = 0; g < grids.size(); ++g) {
      auto found = per_grid[g].curves.find(key);
      if (found == per_grid[g].curves.end()) continue;
      double w = 0, h = 0, w0 = 0, h0 = 0;
      if (!Peak(found->second, w, h)) continue;
      auto base = per_grid[g].curves.find(zero);
      if (shifted && base != per_grid[g].curves.end() && Peak(base->second, w0, h0)) shift.push_back((w - w0) / std::fabs(volts));
      d.push_back(per_grid[g].spacing_nm);
      where.push_back(w);
      height.push_back(h);
      list += (list.empty() ? "" : ";") + Number(w);
    }
    if (d.size() != grids.size()) continue;  // a grid without a peak inside the range
    const Extrapolated peak = ExtrapolateToZero(d, where), top = ExtrapolateToZero(d, height);
    csv += key.first + "," + key.second + "," + Number(peak.value) + "," + Number(peak.error) + "," + Number(top.value) +
           "," + Number(top.error) + ",";
    if (shift.size() == d.size()) {
      const Extrapolated s = ExtrapolateToZero(d, shift);
      csv += Number(s.value) + "," + Number(s.error);
    } else {
      csv += ",";
    }
    csv += "," + list + "\n";
    ++rows;
  }
  if (count) *count = rows;
  return csv;
}
