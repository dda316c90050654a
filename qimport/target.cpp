/*
 * Parses a DDSCAT target in two parts: seven header lines kept as text, then rows of seven
 * integers read as a stream of numbers. The header is checked before any row is read, and the
 * first fault ends the reading with a text that describes it; an empty text means success.
 * OffsetLine serves the way back, putting new numbers in front of what followed the old ones.
 */
#include "qimport/target.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "numtext/numtext.h"

namespace {

constexpr int kNatLine = 1, kOffsetLine = 5, kHeadingLine = 6;  // from 0

// The first count words of a line as numbers; false when they are not. end gets the position
// after the last of them.
bool LeadingNumbers(const std::string& line, double* values, int count, size_t* end = nullptr) {
  const std::vector<std::string_view> words = Words(line, static_cast<size_t>(count));
  if (static_cast<int>(words.size()) < count) return false;
  for (int i = 0; i < count; ++i) {
    if (!IsDecimalNumber(words[i])) return false;
    values[i] = std::strtod(std::string(words[i]).c_str(), nullptr);
  }
  // The words are views into line, so the pointer difference is a position in it; count must be at
  // least 1 here.
  if (end) *end = static_cast<size_t>(words.back().data() + words.back().size() - line.data());
  return true;
}

}  // namespace

std::string ReadTarget(std::FILE* file, DdscatTarget& t) {
  t = DdscatTarget();
  std::string line;
  bool more = true;
  while (more && static_cast<int>(t.header.size()) <= kHeadingLine) {
    more = ReadLine(file, line);
    // A last line without a line break comes with more false, and its text still counts.
    if (!more && line.empty()) break;
    t.header.push_back(line);
  }
  if (static_cast<int>(t.header.size()) <= kHeadingLine ||
      t.header[kHeadingLine].find("JA") == std::string::npos)
    return "line 7 is not the \"JA IX IY IZ ICOMP(x,y,z)\" heading of DDSCAT's FROM_FILE layout";
  if (ScanLong(t.header[kNatLine], t.nat) == 0 || t.nat < 1)
    return "line 2 does not begin with NAT, the number of dipoles";
  if (!LeadingNumbers(t.header[kOffsetLine], t.offset, 3))
    return "line 6 does not begin with the three numbers of the lattice offset";
  TextScanner scanner(file);
  // Asked between rows, so an end here is the normal one, while an end met inside a row is a
  // fault.
  while (!scanner.AtEnd()) {
    TargetRow row;
    if (!scanner.ReadLong(row.ja) || !scanner.ReadInt(row.x) || !scanner.ReadInt(row.y) ||
        !scanner.ReadInt(row.z) || !scanner.ReadInt(row.icomp[0]) || !scanner.ReadInt(row.icomp[1]) ||
        !scanner.ReadInt(row.icomp[2])) {
      if (scanner.ended()) return "the file ends inside a row of seven integers";
      return "line " + std::to_string(kHeadingLine + 1 + scanner.line()) + " holds '" +
             scanner.token() + "' where rows of seven integers are expected";
    }
    for (int m : row.icomp)
      if (m < 1) return "dipole " + std::to_string(row.ja) + " has the material " + std::to_string(m) + "; materials are 1 or more";
    t.rows.push_back(row);
  }
  if (static_cast<long>(t.rows.size()) != t.nat)
    return "its NAT line counts " + std::to_string(t.nat) + " dipoles, it holds " +
           std::to_string(t.rows.size()) + " rows";
  return "";
}

std::string OffsetLine(const std::string& line, const double offset[3]) {
  double old[3];
  size_t end = 0;
  // Needs a line that has passed the offset check in ReadTarget: end then lies just after the
  // third number, and the rest is kept, blanks included.
  LeadingNumbers(line, old, 3, &end);
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%10.5f%10.5f%10.5f", offset[0], offset[1], offset[2]);
  return numbers + line.substr(end);
}
