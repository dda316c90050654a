#include "rangeline/rangeline.h"

#include "numtext/numtext.h"

namespace {
bool Has(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}
}  // namespace

RangeKind RangeLineKind(std::string_view line) {
  if (!Has(line, "=")) return RangeKind::kNone;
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
