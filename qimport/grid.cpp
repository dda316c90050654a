/*
 * Turns a target's dipole list into a cubic voxel grid and gives that grid's voxels a charge.
 * PlaceTarget comes first: it fills the grid and yields the shift from target to grid coordinates,
 * which FileCharge needs to place its rows. The charge then comes either from SphereCharge, which
 * spreads one computed total over the outer surface, or from FileCharge, which reads it per
 * dipole. Both give sparse pairs of grid index and electrons, with the total kept in double beside
 * them.
 */
#include "qimport/grid.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "numtext/numtext.h"
#include "qcharge/conductor.h"
#include "voxcleave/cleave.h"

// The bounding box is taken in long long so that differences of extreme int coordinates cannot
// overflow. The limits are tested before each narrowing to int, and before the grid is created.
std::string PlaceTarget(const DdscatTarget& target, int margin, TELESO& part, int shift[3]) {
  long long low[3] = {LLONG_MAX, LLONG_MAX, LLONG_MAX}, high[3] = {LLONG_MIN, LLONG_MIN, LLONG_MIN};
  for (const TargetRow& row : target.rows) {
    const long long c[3] = {row.x, row.y, row.z};
    for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], c[a]), high[a] = std::max(high[a], c[a]);
  }
  long long extent = 0;
  // The longest axis sets the edge for all three. With x from -3 to 4 and margin 2, extent is 8,
  // edge 12 and the x shift 2 - (-3) = 5, so x lands on 2..9. A shorter axis also starts at the
  // margin and leaves its spare room at the high end.
  for (int a = 0; a < 3; ++a) extent = std::max(extent, high[a] - low[a] + 1);
  const long long edge = extent + 2LL * margin;
  if (edge > kMaxRes)
    return "its dipoles span " + std::to_string(extent) + " positions; with the margin the grid edge " +
           std::to_string(edge) + " exceeds " + std::to_string(kMaxRes);
  for (int a = 0; a < 3; ++a) {
    // The shift must be a whole number of the int range, as every placed coordinate is.
    if (margin - low[a] > INT_MAX || margin - low[a] < INT_MIN)
      return "its coordinates lie too near the limit of whole numbers (" + std::to_string(low[a]) + ")";
    shift[a] = static_cast<int>(margin - low[a]);
  }
  if (Create_teleso(part, static_cast<int>(edge))) return "there is not enough memory for its grid";
  for (const TargetRow& row : target.rows) {
    const int x = static_cast<int>(row.x + 0LL + shift[0]), y = static_cast<int>(row.y + 0LL + shift[1]),
              z = static_cast<int>(row.z + 0LL + shift[2]);
    // The grid itself serves as the record of places already taken, so duplicates are found
    // without a search through the rows.
    if (Get(part, x, y, z))
      return "dipole " + std::to_string(row.ja) + " stands where another dipole stands, at (" +
             std::to_string(row.x) + ", " + std::to_string(row.y) + ", " + std::to_string(row.z) + ")";
    Put(part, x, y, z, 1);
  }
  // Runs after the last Put, since the header fields describe the finished set of voxels;
  // ImportedShapeDat later relies on the centre.
  Analyse(part);
  return "";
}

double SphereChargeTotal(long long dipoles) {
  constexpr double kPi = 3.141592653589793, kEps0 = 8.8541878128e-12, kE = 1.602176634e-19;
  constexpr double kVolt = 1.0, kVoxel = 1e-9;  // metres
  // Equating the volume of dipoles unit cubes with 4/3 pi r^3 gives r in voxels, then in metres.
  // For 1000 dipoles r is about 6.20 nm and the result about 4.31 electrons.
  const double r = std::cbrt(3.0 * static_cast<double>(dipoles) / (4 * kPi)) * kVoxel;
  return 4 * kPi * kEps0 * r * kVolt / kE;
}

// IsSurface rejects interior voxels before the 27 lookups. For a voxel on the grid's border the
// coordinates asked of outside reach -1 or part.res.
bool OuterSurface(const TELESO& part, const OuterSpace& outside, int x, int y, int z) {
  if (!IsSurface(part, x, y, z)) return false;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (outside(x + dx, y + dy, z + dz)) return true;
  return false;
}

SparseCharge SphereCharge(const TELESO& part, double& total, long& surface) {
  const OuterSpace outside(part);
  // The carriers are gathered first because the equal share is known only once they are counted.
  // With none, the list comes back empty although total is still set.
  std::vector<int64_t> carriers;
  ForEachOccupied(part, [&](int32_t x, int32_t y, int32_t z) {
    if (OuterSurface(part, outside, x, y, z)) carriers.push_back(Index(part, x, y, z));
  });
  surface = static_cast<long>(carriers.size());
  total = SphereChargeTotal(part.realno);
  const float share = surface > 0 ? static_cast<float>(total / static_cast<double>(surface)) : 0.0f;
  SparseCharge charges;
  for (int64_t index : carriers) charges.emplace_back(index, share);
  return charges;
}

std::string FileCharge(const std::string& csv, const TELESO& part, const int shift[3],
                       SparseCharge& charges, double& total, long& charged) {
  // Keyed by grid index, so repeated dipoles merge and the pairs come out in ascending index
  // order.
  std::map<int64_t, float> charge;
  total = 0;
  charged = 0;
  std::istringstream lines(csv);
  std::string line;
  long number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    int c[3] = {0, 0, 0};
    float q = 0;
    const bool numbers = fields.size() == 4 && WholeInt(fields[0], c[0]) && WholeInt(fields[1], c[1]) &&
                         WholeInt(fields[2], c[2]) && WholeFloat(fields[3], q);
    if (!numbers) {
      // A header is words, none of them a number (x,y,z,electrons); anything else is a bad row.
      bool words = number == 1;
      // An empty field or one starting with a digit also rules out a header, so a damaged first
      // data row is reported instead of skipped.
      for (const std::string& field : fields) {
        const std::vector<std::string_view> w = Words(field, 1);
        words = words && !w.empty() && !IsDecimalNumber(w[0]) && !std::isdigit(static_cast<unsigned char>(w[0][0]));
      }
      if (words) continue;
      return "line " + std::to_string(number) + " is not x,y,z,electrons (three whole numbers and a number)";
    }
    // Adding 0LL widens the sum before it can overflow int; the range test must then pass before
    // Get may be called.
    const long long g[3] = {c[0] + 0LL + shift[0], c[1] + 0LL + shift[1], c[2] + 0LL + shift[2]};
    const bool inside = g[0] >= 0 && g[1] >= 0 && g[2] >= 0 && g[0] < part.res && g[1] < part.res &&
                        g[2] < part.res;
    if (!inside || !Get(part, static_cast<int>(g[0]), static_cast<int>(g[1]), static_cast<int>(g[2])))
      return "line " + std::to_string(number) + ": (" + std::to_string(c[0]) + ", " +
             std::to_string(c[1]) + ", " + std::to_string(c[2]) + ") is no dipole of the target";
    float& v = charge[Index(part, static_cast<int>(g[0]), static_cast<int>(g[1]), static_cast<int>(g[2]))];
    v += q;  // several lines on one dipole add up
    if (!std::isfinite(v))
      return "line " + std::to_string(number) + ": the charges on (" + std::to_string(c[0]) + ", " +
             std::to_string(c[1]) + ", " + std::to_string(c[2]) + ") add up beyond single precision";
    // Summed in double from the rows, not from the rounded single-precision sums per dipole.
    total += q;
  }
  // Reached only when every line was accepted; after a fault charges keeps its earlier content.
  // Dipoles whose sum is zero stay in the list but are not counted in charged.
  charges.clear();
  for (const auto& [index, q] : charge) {
    if (q != 0.0f) ++charged;
    charges.emplace_back(index, q);
  }
  return "";
}
