/*
 * Recognises the two range lines of a ddscat.par by their keywords, writes them anew, and turns a
 * range's text into its values. ApplyRangeRule classifies a line with RangeLineKind and rebuilds
 * it through RangeLine; ParseRange checks a text and fills a Range, which ExpandRange then spaces.
 * The functions share no state.
 */
#include "rangeline/rangeline.h"

#include <cmath>
#include <sstream>

#include "numtext/numtext.h"

namespace {
bool Has(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}
}  // namespace

RangeKind RangeLineKind(std::string_view line) {
  if (!Has(line, "=")) return RangeKind::kNone;
  // Tested before the radii words, so a line holding both is a wavelengths line.
  if (Has(line, "wavelengths")) return RangeKind::kWavelengths;
  if (Has(line, "radii") || Has(line, "aeff") || Has(line, "a_eff")) return RangeKind::kRadii;
  return RangeKind::kNone;
}

std::string RangeLine(RangeKind kind, float first, float last, int count, const std::string& how) {
  const std::string range = FormatGeneral(first) + " " + FormatGeneral(last) + " " +
                            std::to_string(count) + " '" + how + "'";
  if (kind == RangeKind::kWavelengths)
    return range + " = wavelengths (first,last,how many,how=LIN,INV,LOG)";
  return range + " = eff. radii (first, last, how many, how=LIN,INV,LOG)";
}

std::string RangeLine(RangeKind kind, float value) { return RangeLine(kind, value, value, 1, "LIN"); }

std::string ApplyRangeRule(const std::string& line, float wavelength, float radius) {
  switch (RangeLineKind(line)) {
    case RangeKind::kWavelengths:
      return RangeLine(RangeKind::kWavelengths, wavelength);
    case RangeKind::kRadii:
      return RangeLine(RangeKind::kRadii, radius);
    case RangeKind::kNone:
      break;
  }
  return line;
}

bool ParseRange(const std::string& text, Range& range) {
  std::istringstream words(text);
  std::string first, last, count, how;
  // Words after the fourth are ignored, so a whole ddscat.par line can be passed.
  if (!(words >> first >> last >> count >> how)) return false;
  Range r;
  if (!WholeFloat(first, r.first) || !WholeFloat(last, r.last) || !WholeInt(count, r.count))
    return false;
  if (how.size() >= 2 && how.front() == '\'' && how.back() == '\'') how = how.substr(1, how.size() - 2);
  // Written as !(x > 0) so that NaN fails too.
  if (!(r.first > 0) || !(r.last > 0) || r.count < 1) return false;
  if (how != "LIN" && how != "INV" && how != "LOG") return false;
  r.how = how;
  // Assigned last: a refused text leaves the caller's range untouched.
  range = r;
  return true;
}

std::vector<float> ExpandRange(const Range& r) {
  std::vector<float> values;
  const double a = r.first, b = r.last;
  for (int i = 0; i < r.count; ++i) {
    // A count of 1 would divide by zero; t = 0 gives first.
    const double t = r.count == 1 ? 0.0 : static_cast<double>(i) / (r.count - 1);
    double v = a + (b - a) * t;
    // From 0.5 to 0.6 in 3 steps, the middle is 1 / (2 + (1.6667 - 2) * 0.5) = 0.54545.
    if (r.how == "INV") v = 1.0 / (1.0 / a + (1.0 / b - 1.0 / a) * t);
    if (r.how == "LOG") v = std::exp(std::log(a) + (std::log(b) - std::log(a)) * t);
    values.push_back(static_cast<float>(v));
  }
  return values;
}
