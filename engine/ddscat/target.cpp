/*
 * Reads a target's dipole list from a text file as a stream, handing each row to a callback once
 * its own checks pass, so a caller need not hold the whole lattice. ReadTargetRows does the
 * parsing; ReadTarget collects its rows in the target, while VisitJobShape opens a job's shape.dat
 * and takes the row layout from its ddscat.par. ReadShapeMaterials builds on that to index
 * materials and frames by lattice position. Readers return an empty string on success and
 * otherwise the fault; since rows are visited before the final count check, what a callback
 * gathered counts only after an empty return.
 */
#include "engine/ddscat/target.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "fileio/fileio.h"
#include "numtext/numtext.h"

namespace {

constexpr int kNatLine = 1, kOffsetLine = 5, kHeadingLine = 6;  // from 0
constexpr int kMaxMaterials = 256;  // the most base materials materials.dat may count

// The first count words of a line as numbers; false when they are not. end gets the position
// after the last of them.
bool LeadingNumbers(const std::string& line, double* values, int count, size_t* end = nullptr) {
  // The words must be views into line itself: the end position below is a pointer difference from
  // line.data(). count must be at least 1, as words.back() is used.
  const std::vector<std::string_view> words = Words(line, static_cast<size_t>(count));
  if (static_cast<int>(words.size()) < count) return false;
  for (int i = 0; i < count; ++i) {
    if (!IsDecimalNumber(words[i])) return false;
    values[i] = std::strtod(std::string(words[i]).c_str(), nullptr);
  }
  if (end) *end = static_cast<size_t>(words.back().data() + words.back().size() - line.data());
  return true;
}

}  // namespace

std::string ReadTarget(std::FILE* file, DdscatTarget& t, bool frames) {
  // The callback may append to t because ReadTargetRows resets t before the first visit, not
  // after.
  return ReadTargetRows(file, t, frames, [&t](const TargetRow& row) { t.rows.push_back(row); });
}

std::string ReadTargetRows(std::FILE* file, DdscatTarget& t, bool frames, const std::function<void(const TargetRow&)>& visit) {
  long rows = 0;
  t = DdscatTarget();
  std::string line;
  bool more = true;
  // Reads at most seven lines, leaving the file at the first row. A last line without a newline is
  // still kept.
  while (more && static_cast<int>(t.header.size()) <= kHeadingLine) {
    more = ReadLine(file, line);
    if (!more && line.empty()) break;
    t.header.push_back(line);
  }
  if (static_cast<int>(t.header.size()) <= kHeadingLine ||
      t.header[kHeadingLine].find("JA") == std::string::npos)
    return "line 7 is not the \"JA IX IY IZ ICOMP(x,y,z)\" heading of DDSCAT's FROM_FILE layout";
  const std::vector<std::string_view> nat = Words(t.header[kNatLine], 1);
  // Digits alone pass, so a sign or a decimal point is refused, and ScanLong must take the whole
  // word.
  if (nat.empty() || nat[0].find_first_not_of("0123456789") != std::string_view::npos ||
      ScanLong(nat[0], t.nat) != nat[0].size() || t.nat < 1)
    return "line 2 does not begin with NAT, the number of dipoles (a whole number 1 or more)";
  if (!LeadingNumbers(t.header[kOffsetLine], t.offset, 3))
    return "line 6 does not begin with the three numbers of the lattice offset";
  TextScanner scanner(file);
  long previous = 0;  // the line of the last row
  while (!scanner.AtEnd()) {
    TargetRow row;
    const bool read = scanner.ReadLong(row.ja);
    const long line = kHeadingLine + 1 + scanner.line();
    // A surplus number is read as the JA of a next row, which gives it away: it lies on the line
    // where the last row ended.
    if (read && scanner.line() == previous)
      return "line " + std::to_string(line) + " holds more than seven numbers: a row is seven integers "
             "(JA IX IY IZ and three materials)";
    // Read wide, so that a number beyond the int range is named as written, not saturated.
    long v[6] = {0, 0, 0, 0, 0, 0};
    // Reading stops at the first failure, so the scanner's token is still the offending word when
    // the message is made.
    bool numbers = read;
    for (int i = 0; numbers && i < 6; ++i) numbers = scanner.ReadLong(v[i]);
    for (int i = 0; frames && numbers && i < 3; ++i) numbers = scanner.ReadFloat(row.frame[i]);
    if (!numbers && frames) {
      if (scanner.ended()) return "the file ends inside a row of seven integers and three angles";
      return "line " + std::to_string(kHeadingLine + 1 + scanner.line()) + " holds '" + scanner.token() +
             "' where rows of seven integers and three angles are expected";
    }
    if (!numbers) {
      if (scanner.ended()) return "the file ends inside a row of seven integers";
      return "line " + std::to_string(kHeadingLine + 1 + scanner.line()) + " holds '" +
             scanner.token() + "' where rows of seven integers are expected";
    }
    for (int i = 0; i < 3; ++i)
      if (v[i] < INT_MIN || v[i] > INT_MAX)
        return "line " + std::to_string(line) + " holds the coordinate " + std::to_string(v[i]) +
               ", beyond the whole numbers of DDSCAT's rows";
    row.x = static_cast<int>(v[0]), row.y = static_cast<int>(v[1]), row.z = static_cast<int>(v[2]);
    // Line breaks are just blanks to the scanner, so a short row borrows numbers from the next
    // line; the scanner's line having moved on shows it.
    if (kHeadingLine + 1 + scanner.line() != line)
      return "line " + std::to_string(line) + " holds fewer than seven numbers: a row is seven integers "
             "(JA IX IY IZ and three materials) on one line";
    previous = scanner.line();
    for (int i = 0; i < 3; ++i) {
      // Checked while still a long, which also makes the narrowing to int below lossless.
      if (v[3 + i] < 1 || v[3 + i] > kMaxMaterials)
        return "dipole " + std::to_string(row.ja) + " has the material " + std::to_string(v[3 + i]) +
               "; materials are 1.." + std::to_string(kMaxMaterials);
      row.icomp[i] = static_cast<int>(v[3 + i]);
    }
    visit(row);
    ++rows;
  }
  if (rows != t.nat)
    return "its NAT line counts " + std::to_string(t.nat) + " dipoles, it holds " +
           std::to_string(rows) + " rows";
  return "";
}

// Replaces the line's three leading numbers and keeps the text after them: "0 0 0 = x0" with the
// offset 0.5, 0, 0 becomes "   0.50000   0.00000   0.00000 = x0". If the line does not begin with
// three numbers, end stays 0 and the new ones go before the whole line.
std::string OffsetLine(const std::string& line, const double offset[3]) {
  double old[3];
  size_t end = 0;
  LeadingNumbers(line, old, 3, &end);
  // As long as the numbers need: an offset of 1e300 is 300 digits, not cut to one number.
  const int length = std::snprintf(nullptr, 0, "%10.5f%10.5f%10.5f", offset[0], offset[1], offset[2]);
  // One byte more for snprintf's terminating zero, which pop_back removes again.
  std::string numbers(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(numbers.data(), numbers.size(), "%10.5f%10.5f%10.5f", offset[0], offset[1], offset[2]);
  numbers.pop_back();
  return numbers + line.substr(end);
}

// Angles are in radians and the rows are orthonormal. All zero gives the identity; theta = pi/2
// alone gives the rows (0,1,0), (-1,0,0), (0,0,1). beta leaves the first row alone and turns the
// other two about it.
FrameRotation DielectricFrame(double beta, double theta, double phi) {
  const double ct = std::cos(theta), st = std::sin(theta), cp = std::cos(phi), sp = std::sin(phi), cb = std::cos(beta),
               sb = std::sin(beta);
  return {{{ct, st * cp, st * sp},
           {-st * cb, ct * cb * cp - sb * sp, ct * cb * sp + sb * cp},
           {st * sb, -ct * sb * cp - cb * sp, -ct * sb * sp + cb * cp}}};
}

std::string VisitJobShape(const std::string& job, const std::function<void(const TargetRow&)>& visit,
                          std::vector<std::string>* header, std::array<double, 3>* offset) {
  std::string par;
  ReadWholeFile((job + "/ddscat.par").c_str(), par);
  const bool frames = par.find("'ANIFRMFIL'") != std::string::npos;
  const std::string path = job + "/shape.dat";
  File file(OpenForReading(path.c_str()));
  if (!file) return "'" + path + "' cannot be read";
  DdscatTarget target;
  const std::string fault = ReadTargetRows(file.get(), target, frames, visit);
  // Header and offset are handed over even on a fault, holding what was read up to it.
  if (header) *header = target.header;
  for (int a = 0; offset && a < 3; ++a) (*offset)[a] = target.offset[a];
  return fault.empty() ? "" : "'" + path + "': " + fault;
}

std::string LatticeDifference(const std::vector<std::string>& one, const std::vector<std::string>& other) {
  for (size_t line = 2; line < 6; ++line) {
    if (line >= one.size() || line >= other.size()) return line < one.size() ? one[line] : "(none)";
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    const int read_a = std::sscanf(one[line].c_str(), "%lf %lf %lf", &a[0], &a[1], &a[2]);
    const int read_b = std::sscanf(other[line].c_str(), "%lf %lf %lf", &b[0], &b[1], &b[2]);
    // Text after the numbers is ignored, but a line without three numbers counts as different even
    // if both texts are equal.
    bool same = read_a == 3 && read_b == 3;
    // The tolerance is absolute up to 1 and relative above: 1e-6 at 0.5, 1e-3 at 1000.
    for (int i = 0; same && i < 3; ++i) same = std::fabs(a[i] - b[i]) <= 1e-6 * std::max(1.0, std::fabs(a[i]));
    if (!same) return one[line];
  }
  return "";
}

std::string ReadShapeMaterials(const std::string& job, ShapeMaterials& shape) {
  bool first = true;
  return VisitJobShape(job, [&](const TargetRow& row) {
    const std::array<int, 3> at{row.x, row.y, row.z};
    // A position listed twice keeps the material and frame of its last row.
    ShapeDipole& dipole = shape.dipoles[at];
    for (int a = 0; a < 3; ++a) dipole.material[a] = row.icomp[a];
    // A row holds theta, phi, beta in that order, whereas DielectricFrame takes beta first.
    dipole.frame = DielectricFrame(row.frame[2], row.frame[0], row.frame[1]);
    // The first row sets the minimum outright, so earlier contents of lowest play no part.
    for (int a = 0; a < 3; ++a) shape.lowest[a] = first ? at[a] : std::min(shape.lowest[a], at[a]);
    first = false;
  }, &shape.header, &shape.offset);
}
