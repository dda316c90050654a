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

std::string RangeLine(RangeKind kind, float value) {
  const std::string v = FormatGeneral(value);
  if (kind == RangeKind::kWavelengths)
    return v + " " + v + " 1 'LIN' = wavelengths (first,last,how many,how=LIN,INV,LOG)";
  return v + " " + v + " 1 'LIN' = eff. radii (first, last, how many, how=LIN,INV,LOG)";
}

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
