// rangeline/: the wavelengths and radii lines of ddscat.par.
// The range-line rule: recognising and rewriting the wavelengths and radii lines of ddscat.par.
#pragma once

#include <string>
#include <string_view>

enum class RangeKind { kNone, kWavelengths, kRadii };

// A line with "=" is a wavelengths line when it holds "wavelengths", else a radii line when it
// holds "radii", "aeff" or "a_eff" (the three ways DDSCAT's own files write it).
RangeKind RangeLineKind(std::string_view line);

// The line that asks DDSCAT for the one value: first and last equal, count 1, linear spacing.
std::string RangeLine(RangeKind kind, float value);

// The line that asks DDSCAT for count values from first to last, spaced by how (LIN, INV, LOG).
std::string RangeLine(RangeKind kind, float first, float last, int count, const std::string& how);

// The line to write in place of line: the range line for its kind with the matching value, or
// the line as it stands.
std::string ApplyRangeRule(const std::string& line, float wavelength, float radius);
