/*
 * Builds the texts of an imported target's shape file and parameter file, rewritten to suit the
 * new grid and folder. ImportedShapeDat needs the part and shift that PlaceTarget produced, as it
 * recentres the rows on the part's centre. ImportedPar edits only the shape directive and the
 * material names and passes other lines through. It opens no table itself, but lists in tables
 * which file has to be copied to which name.
 */
#include "qimport/outputs.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "numtext/numtext.h"
#include "qmatgen/charged_par.h"

std::string ImportedShapeDat(const DdscatTarget& target, const TELESO& part, const int shift[3]) {
  // A row's new coordinates are the old ones plus (shift - centre); DDSCAT puts the dipole at
  // coordinates plus offset, so the offset moves the other way.
  const int move[3] = {shift[0] - part.xs, shift[1] - part.ys, shift[2] - part.zs};
  // Row and offset move by opposite amounts, so their sum is unchanged. With shift 5 and centre 6
  // the move is -1: x = 3 with offset 0.5 becomes x = 2 with offset 1.5, both 3.5.
  const double offset[3] = {target.offset[0] - move[0], target.offset[1] - move[1],
                            target.offset[2] - move[2]};
  std::string text;
  // The sixth header line holds the offset; the others are copied as they are.
  for (size_t i = 0; i < target.header.size(); ++i)
    text += (i == 5 ? OffsetLine(target.header[i], offset) : target.header[i]) + "\n";
  char row[160];
  for (const TargetRow& r : target.rows) {
    std::snprintf(row, sizeof row, "%7ld %4d %4d %4d %d %d %d\n", r.ja, r.x + move[0],
                  r.y + move[1], r.z + move[2], r.icomp[0], r.icomp[1], r.icomp[2]);
    text += row;
  }
  return text;
}

// Looks at all three components of each row, as they may differ; gives 0 when there are no rows.
int LargestMaterial(const DdscatTarget& target) {
  int largest = 0;
  for (const TargetRow& r : target.rows)
    for (int m : r.icomp) largest = std::max(largest, m);
  return largest;
}

std::string ImportedPar(const std::string& par, const std::string& par_folder, std::string& out,
                        std::vector<TableCopy>& tables) {
  namespace fs = std::filesystem;
  std::istringstream lines(par);
  std::string line;
  bool shape = false, ncomp = false;
  out.clear();
  tables.clear();
  while (std::getline(lines, line)) {
    const bool has_equals = line.find('=') != std::string::npos;
    // Only the first matching line is rewritten. Asking for an equals sign passes over headings
    // that merely mention the keyword.
    if (!shape && has_equals && line.find("CSHAPE") != std::string::npos) {
      // The directive is the first word: DDSCAT then reads the shape file instead of building
      // its own target.
      const size_t first = line.find_first_not_of(" \t");
      // The old directive ends at the first blank, tab or equals sign, and the rest of the line is
      // kept: 'ELLIPSOID' = CSHAPE becomes 'FROM_FILE' = CSHAPE.
      const size_t end = line.find_first_of(" \t=", first == std::string::npos ? 0 : first);
      out += "'FROM_FILE'" + (end == std::string::npos ? std::string() : line.substr(end)) + "\n";
      shape = true;
      continue;
    }
    if (!ncomp && has_equals && line.find("NCOMP") != std::string::npos) {
      int count = 0;
      const std::vector<std::string_view> first = Words(line, 1);
      if (first.empty() || !WholeDecimalInt(first[0], count) || count < 1 || count > kMaxMaterialFiles)
        return "its NCOMP line does not begin with the number of materials, a whole number 1.." +
               std::to_string(kMaxMaterialFiles);
      out += line + "\n";
      // The material lines must follow directly; they are consumed here, so the outer loop resumes
      // after the last one.
      for (int k = 0; k < count; ++k) {
        std::string material, name;
        if (!std::getline(lines, material)) return "it ends before its " + std::to_string(count) + " material lines";
        if (!MaterialName(material, name)) return "material line " + std::to_string(k + 1) + " has no name in apostrophes";
        // Normalizing makes different spellings of one path compare equal below. An absolute name
        // replaces par_folder in the join.
        const std::string from = (fs::path(par_folder) / name).lexically_normal().string();
        // One copy per table; two tables of one name from different folders keep apart, under
        // a name no other table has (a/x_3, b/x, c/x: x_3, x, x_2).
        std::string to;
        for (const TableCopy& t : tables)
          if (t.from == from) to = t.to;
        if (to.empty()) {
          const std::string base = fs::path(name).filename().string();
          auto taken = [&](const std::string& candidate) {
            for (const TableCopy& t : tables)
              if (t.to == candidate) return true;
            return false;
          };
          to = "diel/" + base;
          // Counts up until a name is free: after x_3, x and x_2, a further d/x finds 2 and 3
          // taken and becomes diel/x_4.
          for (int n = 2; taken(to); ++n) to = "diel/" + base + "_" + std::to_string(n);
          tables.push_back({from, to});
        }
        const size_t open = material.find('\'');
        const size_t close = material.find('\'', open + 1);
        out += material.substr(0, open) + "'" + to + "'" + material.substr(close + 1) + "\n";
      }
      ncomp = true;
      continue;
    }
    out += line + "\n";
  }
  // Both edits are required, so a text lacking either line is refused; out then holds a partial
  // result.
  if (!shape) return "it has no shape directive line (CSHAPE)";
  if (!ncomp) return "it has no NCOMP line";
  return "";
}
