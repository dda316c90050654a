#include "study/bands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "numtext/numtext.h"
#include "study/extrapolate.h"
#include "study/top.h"

namespace {

using Spectrum = std::vector<std::pair<double, double>>;

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// Where the spectrum crosses level between points i and i + 1, linearly.
double Crossing(const Spectrum& s, size_t i, double level) {
  const double t = (level - s[i].second) / (s[i + 1].second - s[i].second);
  return s[i].first + t * (s[i + 1].first - s[i].first);
}

}  // namespace

std::vector<Band> FindBands(const Spectrum& s) {
  std::vector<Band> bands;
  const size_t n = s.size();
  double highest = 0;
  for (const auto& point : s) highest = std::max(highest, point.second);
  for (size_t i = 1; i + 1 < n; ++i) {
    if (!(s[i].second > s[i - 1].second && s[i].second >= s[i + 1].second)) continue;
    const double top = s[i].second;
    // The valleys: the lowest points before a higher maximum on each side.
    size_t left = i, right = i;
    for (size_t k = i; k-- > 0 && s[k].second <= top;)
      if (s[k].second < s[left].second) left = k;
    for (size_t k = i + 1; k < n && s[k].second <= top; ++k)
      if (s[k].second < s[right].second) right = k;
    if (top - std::max(s[left].second, s[right].second) < kBandProminence * highest) continue;
    Band band;
    BandTop(s, i, band.peak, band.height);
    const double half = top / 2;
    // The half-height crossings; open when one lies beyond the wavelengths.
    size_t a = i, b = i;
    while (a > 0 && s[a - 1].second >= half) --a;
    while (b + 1 < n && s[b + 1].second >= half) ++b;
    if (a > 0 && b + 1 < n) band.fwhm = Crossing(s, b, half) - Crossing(s, a - 1, half);
    double area = 0, moment = 0, per_wavenumber = 0;
    for (size_t k = left; k < right; ++k) {
      const double w = s[k + 1].first - s[k].first, mean = (s[k].second + s[k + 1].second) / 2;
      area += w * mean;
      moment += w * (s[k].first * s[k].second + s[k + 1].first * s[k + 1].second) / 2;
      per_wavenumber += (1e4 / s[k].first - 1e4 / s[k + 1].first) * mean;
    }
    band.strength_um = area;
    band.strength_cm = per_wavenumber;
    band.centroid = area > 0 ? moment / area : band.peak;
    bands.push_back(band);
  }
  return bands;
}

namespace {

// The value of a quantity of a band, by its column name.
double Quantity(const Band& b, const std::string& name) {
  if (name == "peak_um") return b.peak;
  if (name == "height") return b.height;
  if (name == "fwhm_um") return b.fwhm;
  if (name == "strength_um") return b.strength_um;
  if (name == "strength_cm-1") return b.strength_cm;
  return b.centroid;
}

// The band of a grid that follows a band of the finest grid: the nearest peak within half the
// finest band's width (or, open, within half the distance to its neighbouring bands).
const Band* Follow(const std::vector<Band>& bands, const Band& finest, double reach) {
  const Band* best = nullptr;
  for (const Band& b : bands)
    if (std::fabs(b.peak - finest.peak) <= reach && (!best || std::fabs(b.peak - finest.peak) < std::fabs(best->peak - finest.peak)))
      best = &b;
  return best;
}

BandQuantity Carry(const std::string& name, const std::vector<double>& d, const std::vector<double>& q,
                   double first, double last) {
  BandQuantity result;
  result.name = name;
  result.grid_values = q;
  result.finest = q.back();
  const Extrapolated e = ExtrapolateToZero(d, q);
  result.value = e.value, result.error = e.error;
  // Monotone in d: the steps from coarse to fine all of one sign (d falls along the list), steps
  // below 1e-4 of the values (the five digits DDSCAT prints) counting as none.
  double scale = 0;
  for (double v : q) scale = std::max(scale, std::fabs(v));
  bool up = false, down = false;
  for (size_t i = 1; i < q.size(); ++i)
    up |= q[i] > q[i - 1] + 1e-4 * scale, down |= q[i] < q[i - 1] - 1e-4 * scale;
  if (up && down) result.flags.push_back("not_monotone");
  if ((name == "peak_um" || name == "centroid_um") && (e.value < first || e.value > last)) result.flags.push_back("outside");
  if (e.residual > e.error) result.flags.push_back("residual");
  if (q.size() >= 3) {
    const Extrapolated without = ExtrapolateToZero({d.begin() + 1, d.end()}, {q.begin() + 1, q.end()});
    // Without the coarsest grid the value lies outside both error bars (and beyond the digits).
    if (std::fabs(without.value - e.value) > std::max({e.error, without.error, 1e-4 * scale}))
      result.flags.push_back("coarsest_decides");
  }
  return result;
}

// The shift per volt of a 0 V band from a straight line through its peak at every potential of its
// radius (three or more with 0 V) against the potential's magnitude (the carriers are those of the
// charge's magnitude: -U moves a band as U does), grid by grid, carried to zero spacing; not_linear when the
// finest grid's peaks lie further from their line than its error times the largest potential (or
// 1e-4 of the peak). False when there are fewer than three potentials or a grid lacks the band.
bool LinearInPotential(const std::vector<GridCurves>& per_grid, const std::string& aeff, const std::vector<Band>& neutral,
                       double reach, const std::vector<double>& d, double first, double last, BandQuantity& fit) {
  std::vector<double> slopes;
  double residual = 0, largest = 0;
  for (size_t g = 0; g < per_grid.size(); ++g) {
    std::vector<double> u = {0}, peak = {neutral[g].peak};
    for (const GridCurves::Key& key : per_grid[g].keys) {
      const double volts = std::strtod(key.first.c_str(), nullptr);
      if (key.second != aeff || volts == 0) continue;
      const std::vector<Band> bands = FindBands(per_grid[g].curves.at(key));
      const Band* b = Follow(bands, neutral[g], reach);
      if (!b) return false;
      u.push_back(std::fabs(volts));
      peak.push_back(b->peak);
      largest = std::max(largest, std::fabs(volts));
    }
    if (u.size() < 3) return false;
    double mu = 0, mp = 0;
    for (size_t i = 0; i < u.size(); ++i) mu += u[i] / static_cast<double>(u.size()), mp += peak[i] / static_cast<double>(u.size());
    double suu = 0, sup = 0;
    for (size_t i = 0; i < u.size(); ++i) suu += (u[i] - mu) * (u[i] - mu), sup += (u[i] - mu) * (peak[i] - mp);
    slopes.push_back(sup / suu);
    if (g + 1 == per_grid.size()) {
      residual = 0;
      for (size_t i = 0; i < u.size(); ++i) residual = std::max(residual, std::fabs(peak[i] - mp - slopes.back() * (u[i] - mu)));
    }
  }
  fit = Carry("shift_per_V_fit_um", d, slopes, first, last);
  if (residual > std::max(fit.error * largest, 1e-4 * neutral.back().peak)) fit.flags.push_back("not_linear");
  return true;
}

}  // namespace

std::string SweepBandsCsv(const std::string& spectra, size_t* rows) {
  std::string csv = "potential,aeff_um,band,quantity,value\n";
  size_t count = 0;
  const GridCurves curves = ReadCurves(spectra);
  for (const GridCurves::Key& key : curves.keys) {
    const std::vector<Band> bands = FindBands(curves.curves.at(key));
    const auto zero = curves.curves.find(GridCurves::Key("0", key.second));
    const double volts = std::strtod(key.first.c_str(), nullptr);
    const std::vector<Band> neutral = zero == curves.curves.end() ? std::vector<Band>() : FindBands(zero->second);
    for (size_t k = 0; k < bands.size(); ++k) {
      const Band& b = bands[k];
      const std::string head = key.first + "," + key.second + "," + std::to_string(k + 1) + ",";
      const std::pair<const char*, double> quantities[] = {{"peak_um", b.peak}, {"height", b.height}, {"fwhm_um", b.fwhm},
                                                           {"strength_um", b.strength_um}, {"strength_cm-1", b.strength_cm},
                                                           {"centroid_um", b.centroid}};
      for (const auto& [name, value] : quantities) {
        csv += head + name + "," + (std::string(name) == "fwhm_um" && !(value > 0) ? "" : Number(value)) + "\n";
        ++count;
      }
      const Band* b0 = volts != 0 ? Follow(neutral, b, b.fwhm > 0 ? b.fwhm / 2 : 0.05 * b.peak) : nullptr;
      if (b0) {
        csv += head + "shift_per_V_um," + Number((b.peak - b0->peak) / std::fabs(volts)) + "\n";
        ++count;
      }
    }
  }
  if (rows) *rows = count;
  return csv;
}

std::string BandsCsv(const std::vector<GridSpectra>& grids, std::vector<std::string>* warnings, size_t* rows,
                     std::string* points) {
  std::string csv = "potential,aeff_um,band,quantity,value,error,finest,flags,grid_values\n";
  if (points) *points = "potential,aeff_um,band,quantity,spacing_nm,value,error\n";
  size_t count = 0;
  std::vector<GridCurves> per_grid;
  for (const GridSpectra& grid : grids) per_grid.push_back(ReadCurves(grid.spectra));
  if (per_grid.size() < 2) return csv;
  std::vector<double> d;
  for (const GridCurves& g : per_grid) d.push_back(g.spacing_nm);
  // A potential and radius missing on the finest grid (its job did not finish there) has no band to
  // follow: named, never dropped without a word.
  if (warnings)
    for (size_t g = 0; g + 1 < per_grid.size(); ++g)
      for (const GridCurves::Key& key : per_grid[g].keys) {
        const auto& finest_keys = per_grid.back().keys;
        if (std::find(finest_keys.begin(), finest_keys.end(), key) != finest_keys.end()) continue;
        const std::string said = key.first + " V, " + key.second + " um: not on the finest grid (its job did not "
                                 "finish there), so its bands are left out";
        if (std::find(warnings->begin(), warnings->end(), said) == warnings->end()) warnings->push_back(said);
      }
  for (const GridCurves::Key& key : per_grid.back().keys) {
    const std::vector<std::pair<double, double>>& finest_curve = per_grid.back().curves.at(key);
    const double first = finest_curve.front().first, last = finest_curve.back().first;
    const std::vector<Band> finest = FindBands(finest_curve);
    const GridCurves::Key zero("0", key.second);
    const double volts = std::strtod(key.first.c_str(), nullptr);
    for (size_t k = 0; k < finest.size(); ++k) {
      double reach = finest[k].fwhm / 2;
      if (!(reach > 0)) {
        reach = last - first;
        if (k > 0) reach = std::min(reach, (finest[k].peak - finest[k - 1].peak) / 2);
        if (k + 1 < finest.size()) reach = std::min(reach, (finest[k + 1].peak - finest[k].peak) / 2);
      }
      // The band on every grid, and its 0 V band on the same grid for the shift.
      std::vector<Band> followed, neutral;
      std::vector<bool> found;
      for (const GridCurves& g : per_grid) {
        auto curve = g.curves.find(key);
        const std::vector<Band> bands = curve == g.curves.end() ? std::vector<Band>() : FindBands(curve->second);
        const Band* b = Follow(bands, finest[k], reach);
        found.push_back(b != nullptr);
        if (!b) continue;
        followed.push_back(*b);
        auto base = g.curves.find(zero);
        if (volts == 0 || base == g.curves.end()) continue;
        const std::vector<Band> neutral_bands = FindBands(base->second);
        if (const Band* b0 = Follow(neutral_bands, *b, reach)) neutral.push_back(*b0);
      }
      if (followed.size() != per_grid.size()) {
        // A grid without this band: its values are not carried, and the row says why.
        std::string values;
        for (size_t g = 0, f = 0; g < found.size(); ++g)
          values += std::string(g ? ";" : "") + (found[g] ? Number(followed[f++].peak) : "");
        csv += key.first + "," + key.second + "," + std::to_string(k + 1) + ",peak_um,,," + Number(finest[k].peak) +
               ",not_on_every_grid," + values + "\n";
        ++count;
        if (warnings)
          warnings->push_back("band " + std::to_string(k + 1) + " at " + key.first + " V, " + key.second +
                              " um: not found on every grid (within " + Number(reach) + " um of the finest grid's peak)");
        continue;
      }
      std::vector<BandQuantity> quantities;
      for (const char* name : {"peak_um", "height", "fwhm_um", "strength_um", "strength_cm-1", "centroid_um"}) {
        std::vector<double> q;
        for (const Band& b : followed) q.push_back(Quantity(b, name));
        if (std::string(name) == "fwhm_um" && std::find(q.begin(), q.end(), 0.0) != q.end()) {
          BandQuantity open;
          open.name = name;
          open.grid_values = q;
          open.finest = q.back();
          open.flags.push_back("open");
          quantities.push_back(open);
          continue;
        }
        quantities.push_back(Carry(name, d, q, first, last));
      }
      if (neutral.size() == followed.size()) {
        std::vector<double> shift;
        for (size_t g = 0; g < followed.size(); ++g) shift.push_back((followed[g].peak - neutral[g].peak) / std::fabs(volts));
        quantities.push_back(Carry("shift_per_V_um", d, shift, first, last));
      }
      if (volts == 0) {
        BandQuantity fit;
        if (LinearInPotential(per_grid, key.second, followed, reach, d, first, last, fit)) quantities.push_back(fit);
      }
      for (const BandQuantity& q : quantities) {
        std::string flags, values;
        for (const std::string& f : q.flags) flags += (flags.empty() ? "" : ";") + f;
        for (double v : q.grid_values) values += (values.empty() ? "" : ";") + Number(v);
        const bool open = !q.flags.empty() && q.flags[0] == "open";
        csv += key.first + "," + key.second + "," + std::to_string(k + 1) + "," + q.name + "," +
               (open ? "," : Number(q.value) + "," + Number(q.error)) + "," + Number(q.finest) + "," + flags + "," +
               values + "\n";
        ++count;
        // The picture's points: each grid's value at its spacing, then the extrapolation at 0.
        if (points && !open) {
          const std::string head = key.first + "," + key.second + "," + std::to_string(k + 1) + "," + q.name + ",";
          for (size_t g = 0; g < q.grid_values.size(); ++g) *points += head + Number(d[g]) + "," + Number(q.grid_values[g]) + ",0\n";
          *points += head + "0," + Number(q.value) + "," + Number(q.error) + "\n";
        }
        if (warnings && !q.flags.empty())
          warnings->push_back("band " + std::to_string(k + 1) + " at " + key.first + " V, " + key.second + " um, " +
                              q.name + ": " + flags);
      }
    }
  }
  if (rows) *rows = count;
  return csv;
}

std::string BandsConvergenceScript(const std::string& svg, const std::string& points) {
  // One panel per quantity; in each, one curve per potential, radius and band.
  const char* quantities[4][2] = {{"peak_um", "peak (µm)"}, {"fwhm_um", "FWHM (µm)"},
                                  {"strength_um", "strength (µm)"}, {"shift_per_V_um", "shift per volt (µm/V)"}};
  // Each curve by its potential, radius and band.
  std::vector<std::vector<std::string>> curves[4];
  for (const std::vector<std::string>& f : CsvRows(points)) {
    if (f.size() < 7) continue;
    for (int k = 0; k < 4; ++k) {
      const std::vector<std::string> curve(f.begin(), f.begin() + 3);
      if (f[3] == quantities[k][0] && std::find(curves[k].begin(), curves[k].end(), curve) == curves[k].end())
        curves[k].push_back(curve);
    }
  }
  std::string gp = "# Each band's position, width, strength and shift per volt against the dipole spacing: each\n"
                   "# grid's value and at spacing 0 the extrapolation with its error (bands.csv).\n"
                   "# Edit and re-run in this folder: gnuplot bands.gp\n"
                   "set terminal svg size 1200,800 dynamic enhanced font 'sans,12'\n"
                   "set output '" + svg + "'\n"
                   "set datafile separator ','\n"
                   "set key outside right top\n"
                   "set xlabel 'dipole spacing d (nm)'\n"
                   "set grid\n"
                   "# Room around the points, so that the error bar at spacing 0 is drawn whole.\n"
                   "set offsets graph 0.06, graph 0.02, graph 0.06, graph 0.06\n"
                   "set multiplot layout 2,2\n";
  for (int k = 0; k < 4; ++k) {
    gp += "set title '" + std::string(quantities[k][1]) + "'\nset ylabel '" + quantities[k][1] + "'\n";
    if (curves[k].empty()) {
      gp += "set multiplot next\n";
      continue;
    }
    gp += "plot ";
    for (size_t i = 0; i < curves[k].size(); ++i) {
      const std::vector<std::string>& c = curves[k][i];
      gp += std::string(i ? ", \\\n     " : "") + "'bands-convergence.csv' every ::1 using 5:(($1 == " + c[0] +
            " && $2 == " + c[1] + " && $3 == " + c[2] + " && strcol(4) eq '" + quantities[k][0] +
            "') ? $6 : 1/0):7 with yerrorlines title 'U = " + c[0] + " V, band " + c[2] + "'";
    }
    gp += "\n";
  }
  return gp + "unset multiplot\n";
}
