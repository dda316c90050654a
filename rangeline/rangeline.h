// rangeline/: the wavelengths and radii lines of ddscat.par.
// The range-line rule: recognising and rewriting the wavelengths and radii lines of ddscat.par.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// A DDSCAT range: count values from first to last, spaced by how (LIN, INV or LOG).
struct Range {
  float first = 0, last = 0;
  int count = 0;
  std::string how;
};

// Reads a range from its text "FIRST LAST COUNT HOW" (HOW with or without apostrophes, as
// ddscat.par writes it); the values above 0, COUNT a whole number 1 or more. False when it is not.
bool ParseRange(const std::string& text, Range& range);

// The values of a range as DDSCAT spaces them: evenly in a (LIN), in 1/a (INV) or in log a (LOG).
std::vector<float> ExpandRange(const Range& range);
