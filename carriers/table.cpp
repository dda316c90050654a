#include "carriers/table.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include "numtext/numtext.h"
#include "fileio/fileio.h"

namespace {

// The first three numbers of a line; false when the line does not begin with three words that
// are numbers.
bool ReadRow(const std::string& line, float value[3]) {
  const std::vector<std::string_view> words = Words(line, 3);
  if (words.size() < 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (!IsDecimalNumber(words[i])) return false;
    ScanFloat(words[i], value[i]);
  }
  return true;
}

}  // namespace

bool ReadTableHead(std::FILE* base, Columns& k, std::string& title, std::string& heading) {
  std::string line;
  ReadLine(base, title);
  ReadLine(base, line);
  std::string_view rest(line);
  int* fields[5] = {&k.wl, &k.n1, &k.n2, &k.e1, &k.e2};
  for (int* field : fields) rest.remove_prefix(ScanInt(rest, *field));
  if (!ColumnsUsable(k)) return false;
  ReadLine(base, heading);
  return true;
}

double LargestRelativeChange(std::FILE* base, int j, int L, const CarrierParams& p, double shortest,
                             double longest) {
  std::string line, title, heading;
  Columns k;
  if (!ReadTableHead(base, k, title, heading)) return 0;
  double largest = 0;
  float value[3];
  for (bool more = true; more;) {
    more = ReadLine(base, line);
    if (!ReadRow(line, value)) break;
    const double row[3] = {value[0], value[1], value[2]};
    if (row[k.wl - 1] < shortest || row[k.wl - 1] > longest) continue;
    std::complex<double> eps, epsadd;
    PreciseEpsilons(row, k, j, L, p, eps, epsadd);
    if (std::abs(eps) > 0) largest = std::max(largest, std::abs(epsadd) / std::abs(eps));
  }
  return largest;
}

std::string WriteMaterialTable(std::FILE* base, std::FILE* out, int j, int L,
                               const CarrierParams& p, TableFacts* facts, bool precise) {
  std::string line, title, heading;
  Columns k;
  const bool usable = ReadTableHead(base, k, title, heading);
  std::fprintf(out, "%s\n", title.c_str());
  if (!usable) return "a column number in use on its line 2 lies outside 1..3";
  std::fputs("1 2 3 0 0 = columns for wave, Re(n), Im(n), eps1, eps2\n", out);
  std::fprintf(out, "%s\n", heading.c_str());
  TableFacts seen;
  // The table ends at the first line that does not begin with three numbers.
  float value[3];
  long number = 3;
  bool more = true;
  while (more) {
    more = ReadLine(base, line);
    ++number;
    if (!ReadRow(line, value)) break;
    if (!std::isfinite(value[0]) || !std::isfinite(value[1]) || !std::isfinite(value[2]))
      return "line " + std::to_string(number) + " holds a number beyond single precision: " + line;
    float wavel = 0;
    bool withheld = false;
    const std::complex<float> newn = NewIndex(value, k, j, L, p, &wavel, &withheld);
    if (!(wavel > 0.0f))
      return "line " + std::to_string(number) + " holds a wavelength that is not above 0: " + line;
    // The base row's Im(n) or eps2 (absorbing positive), and whether the row written amplifies.
    const float im = k.e1 == 0 ? value[k.n2 - 1] : value[k.e2 - 1];
    bool gain = newn.imag() > 0;
    if (!std::isfinite(newn.real()) || !std::isfinite(newn.imag()))
      return "line " + std::to_string(number) + " gives a corrected index that is not a finite number "
             "(the carriers' response at this wavelength lies beyond single precision): " + line;
    if (precise) {
      // The row's own digits, in double, and nine significant digits out.
      double exact[3];
      const std::vector<std::string_view> words = Words(line, 3);
      for (int i = 0; i < 3; ++i) exact[i] = std::strtod(std::string(words[i]).c_str(), nullptr);
      withheld = false;
      const std::complex<double> n = NewIndexPrecise(exact, k, j, L, p, &withheld);
      std::fprintf(out, "%.9g\t%.9g\t%.9g\n", exact[k.wl - 1], n.real(), -n.imag());
      gain = n.imag() > 0;
    }
    if (gain && !(im < 0) && seen.gain_line == 0) seen.gain_line = number;
    if (withheld) {
      if (seen.withheld_rows == 0) {
        seen.withheld_first = wavel;
        seen.withheld_g = FieldFactorAt(p.field_factor, static_cast<double>(wavel));
      }
      seen.withheld_first = std::min(seen.withheld_first, wavel);
      seen.withheld_last = std::max(seen.withheld_last, wavel);
      ++seen.withheld_rows;
    }
    if (seen.rows == 0 || wavel < seen.shortest) seen.shortest = wavel;
    if (seen.rows == 0 || wavel > seen.longest) seen.longest = wavel;
    ++seen.rows;
    if (im < 0 && seen.negative_im_line == 0) seen.negative_im_line = number;
    if (!precise)
      std::fprintf(out, "%s\t%s\t%s\n", FormatGeneral(wavel).c_str(),
                   FormatGeneral(newn.real()).c_str(), FormatGeneral(-newn.imag()).c_str());
  }
  const long ended = number;
  // A row after the end is a damaged row in the middle, not a comment.
  auto number_like = [](const std::string& text) {
    const std::vector<std::string_view> first = Words(text, 1);
    return !first.empty() && IsDecimalNumber(first[0]);
  };
  if (number_like(line))
    return "line " + std::to_string(number) + " begins with a number but is not a row of three "
           "numbers: " + line;
  while (more) {
    more = ReadLine(base, line);
    ++number;
    if (number_like(line))
      return "line " + std::to_string(number) + " begins with a number, but the table ended at "
             "line " + std::to_string(ended) + ", which is no row";
  }
  if (seen.rows < 3)
    return "its table holds " + std::to_string(seen.rows) + " rows, at least 3 are needed";
  if (facts) *facts = seen;
  return "";
}

void PrintBracketingRows(std::FILE* table, float wavelength) {
  std::string line, previous;
  for (int i = 0; i < 3; ++i) ReadLine(table, line);
  float w_previous = 0;
  bool first = true;
  bool more = true;
  while (more) {
    more = ReadLine(table, line);
    float w = 0;
    if (ScanFloat(line, w) == 0) continue;
    if (!first && (static_cast<double>(w) - wavelength) *
                          (static_cast<double>(w_previous) - wavelength) <= 0) {
      std::puts(previous.c_str());
      std::puts(line.c_str());
    }
    first = false;
    previous = line;
    w_previous = w;
  }
}
