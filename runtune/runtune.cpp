/*
 * Edits the parameter file in memory and then replaces it on disk. TuneParFile reads the whole
 * text, refuses one without a range line, and has RewriteRangeLines pass each line through
 * ApplyRangeRule. The original and the new text go to two pending outputs, which are committed
 * only after both were written.
 */
#include "runtune/runtune.h"

#include <cstdio>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "rangeline/rangeline.h"

bool ReadPositiveArgument(const char* text, const char* what, float& value) {
  // A NaN fails the comparison too, so it is refused like zero and negative numbers.
  if (WholeFloat(text, value) && value > 0.0f) return true;
  std::printf("Can't use '%s' as the %s: a number above 0 (micrometres) is expected\n", text, what);
  return false;
}

namespace {
// Calls visit with every line of text, the text after the last line break included.
template <typename Visit>
void ForEachLine(const std::string& text, Visit visit) {
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    // Only the line feed is cut off, so a carriage return stays in the line. Text that ends in a
    // line break gives one more visit, with an empty line.
    visit(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}
}  // namespace

std::string RewriteRangeLines(const std::string& text, float wavelength, float radius) {
  std::string out;
  ForEachLine(text, [&](const std::string& line) {
    out += ApplyRangeRule(line, wavelength, radius);
    out += '\n';
  });
  return out;
}

bool HasRangeLine(const std::string& text) {
  bool found = false;
  ForEachLine(text, [&](const std::string& line) { found |= RangeLineKind(line) != RangeKind::kNone; });
  return found;
}

int TuneParFile(float radius, float wavelength) {
  std::fputs("Procesing 'ddscat.par' file...", stdout);
  std::string original;
  if (!ReadWholeFile("ddscat.par", original)) {
    std::puts("Can't read 'ddscat.par' file...");
    return 1;
  }
  // An empty or foreign file (a run killed long ago, a wrong folder) is no parameter file.
  if (!HasRangeLine(original)) {
    std::puts("Can't read 'ddscat.par' file: it has neither a wavelengths line nor a radius "
              "line, so it is no DDSCAT parameter file");
    return 1;
  }
  PendingOutput backup("ddscat.par.bak"), tuned("ddscat.par");
  const char* failed = nullptr;
  // The chain stops at the first step that fails, and failed keeps that file's name for the
  // message. RewriteRangeLines takes the wavelength first, this function the radius first; both
  // are floats, so a swap would still compile.
  if (!WritePendingText(backup, original))
    failed = "ddscat.par.bak";
  else if (!WritePendingText(tuned, RewriteRangeLines(original, wavelength, radius)))
    failed = "ddscat.par";
  // Only complete files are moved into place, the backup first.
  else if (!backup.Commit())
    failed = "ddscat.par.bak";
  else if (!tuned.Commit())
    failed = "ddscat.par";
  if (failed) {
    std::printf("Can't write to '%s' file...\n", failed);
    PrintWriteReason(failed);
    return 1;
  }
  std::puts("O.K.");
  return 0;
}
