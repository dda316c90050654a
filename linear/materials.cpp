#include "linear/materials.h"

#include <cstdio>
#include <cstdlib>

#include "numtext/numtext.h"
#include "theory/material.h"

std::string MaterialChanges(const std::vector<std::string>& tables, int slots, const CarrierParams& params,
                            const std::vector<float>& wavelengths, std::vector<std::vector<MaterialChange>>& changes,
                            const std::vector<std::vector<FieldFactors>>& factors) {
  changes.assign(wavelengths.size(), std::vector<MaterialChange>(tables.size() * static_cast<size_t>(slots)));
  for (size_t i = 0; i < tables.size(); ++i) {
    IndexTable base;
    const std::string fault = ReadIndexTable(tables[i], base);
    if (!fault.empty()) return fault;
    const Columns columns = base.permittivity ? Columns{1, 0, 0, 2, 3} : Columns{1, 2, 3, 0, 0};
    for (int j = 0; j < slots; ++j) {
      CarrierParams table_params = params;
      if (i < factors.size() && static_cast<size_t>(j) < factors[i].size()) table_params.field_factor = factors[i][j];
      // The charged table's rows as the precise tables compute them, before their nine digits.
      IndexTable charged;
      for (size_t r = 0; r < base.wave.size(); ++r) {
        const double row[3] = {base.wave[r], base.first[r], base.second[r]};
        const std::complex<double> n = NewIndexPrecise(row, columns, j, slots, table_params);
        charged.wave.push_back(base.wave[r]);
        charged.first.push_back(n.real());
        charged.second.push_back(-n.imag());
      }
      for (size_t w = 0; w < wavelengths.size(); ++w) {
        MaterialChange& c = changes[w][i * static_cast<size_t>(slots) + static_cast<size_t>(j)];
        c.eps = TablePermittivity(base, wavelengths[w]);
        c.deps = TablePermittivity(charged, wavelengths[w]) - c.eps;
      }
    }
  }
  return "";
}

std::string ChangesCsv(const std::vector<ChangeRow>& rows) {
  std::string csv = "potential,aeff_um,wave_index,material,eps_re,eps_im,deps_re,deps_im\n";
  for (const ChangeRow& r : rows) {
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, "%.17g,%.17g,%.17g,%.17g", r.change.eps.real(), r.change.eps.imag(),
                  r.change.deps.real(), r.change.deps.imag());
    csv += FormatShortest(r.potential) + "," + FormatShortest(r.radius) + "," + std::to_string(r.wave) + "," +
           std::to_string(r.material) + "," + numbers + "\n";
  }
  return csv;
}

bool ParseChangesCsv(const std::string& text, std::vector<ChangeRow>& rows) {
  if (text.rfind("potential,aeff_um,wave_index,material,eps_re,eps_im,deps_re,deps_im\n", 0) != 0) return false;
  rows.clear();
  for (const std::vector<std::string>& f : CsvRows(text)) {
    ChangeRow r;
    double v[4];
    if (f.size() != 8 || !WholeFloat(f[0], r.potential) || !WholeFloat(f[1], r.radius) || !WholeInt(f[2], r.wave) ||
        !WholeInt(f[3], r.material) || r.wave < 0 || r.material < 1)
      return false;
    for (int k = 0; k < 4; ++k) {
      if (!IsDecimalNumber(f[4 + k])) return false;
      v[k] = std::strtod(f[4 + k].c_str(), nullptr);
    }
    r.change = {{v[0], v[1]}, {v[2], v[3]}};
    rows.push_back(r);
  }
  return true;
}
