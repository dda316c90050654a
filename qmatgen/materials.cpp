#include "qmatgen/materials.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "particle/levelcharges.h"
#include "qmatgen/level_charges.h"

namespace {

// In double: 2 pi, micrometres to metres, and the voxel volume (1 nm)^3.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kMicron = 1e-6;
constexpr double kVoxelVolume = 1e-9 * 1e-9 * 1e-9;

// The principal root of a pair of floats, each part the exact root's rounded to single precision:
// the single-precision library root can miss by an ulp, which shows in the last written digit of
// about one row in a hundred and would tie the tables to one maths library.
std::complex<float> PrincipalRoot(std::complex<float> z) {
  const std::complex<double> root = std::sqrt(std::complex<double>(z.real(), z.imag()));
  return {static_cast<float>(root.real()), static_cast<float>(root.imag())};
}

bool InRange(int column) { return column >= 1 && column <= 3; }

// A constant as the single-precision steps take it.
float F(double constant) { return static_cast<float>(constant); }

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

// c as a float is 299792448; the others as their floats.
const PhysicalConstants kSuiteConstants = {
    "suite",
    static_cast<double>(299792458.0f), static_cast<double>(1.602e-19f),   static_cast<double>(9.1093825e-31f),
    static_cast<double>(1.380658e-23f), static_cast<double>(1.0551973e-34f), static_cast<double>(8.854e-12f)};
const PhysicalConstants kCodata2018 = {"codata2018",    299792458.0,     1.602176634e-19, 9.1093837015e-31,
                                       1.380649e-23,   6.62607015e-34 / (2 * 3.141592653589793),
                                       8.8541878128e-12};

bool ColumnsUsable(const Columns& k) {
  if (!InRange(k.wl)) return false;
  return k.e1 == 0 ? InRange(k.n1) && InRange(k.n2) : InRange(k.e1) && InRange(k.e2);
}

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

float LevelCharge(int j, int L, const CarrierParams& p) {
  if (!p.level_charge.empty()) return p.level_charge[static_cast<size_t>(j)];
  return j * p.chargemax / (L - 1);
}

LevelCarriers Carriers(int j, int L, const CarrierParams& p) {
  LevelCarriers carriers;
  const float e = F(p.constants->e), me = F(p.constants->me), kb = F(p.constants->kb), htrans = F(p.constants->hbar);
  // Every named intermediate is a float; the double constants widen only their own step.
  float chargedensity = LevelCharge(j, L, p);
  chargedensity = p.voltage * (p.rekv / p.reff) * (p.rekv / p.reff) * chargedensity;
  carriers.electrons_per_voxel = chargedensity;
  // A mobility gives the damping rate e / (m* mu), mu in m^2/(V s); else the temperature does.
  carriers.gama = p.mobility > 0.0f
                      ? static_cast<float>(static_cast<double>(e) /
                                           (static_cast<double>(p.meff) * static_cast<double>(me) *
                                            static_cast<double>(p.mobility) * 1e-4))
                      : p.coeff * kb * p.temperature / htrans;
  chargedensity = std::fabs(chargedensity) * e;
  chargedensity = static_cast<float>(static_cast<double>(chargedensity) / kVoxelVolume);
  carriers.pom = chargedensity * e / me / p.meff;
  return carriers;
}

std::string CarrierFault(int j, int L, const CarrierParams& p) {
  const LevelCarriers top = Carriers(j, L, p);
  const std::string mass = p.meff != 1.0f ? " with the effective mass " + FormatGeneral(p.meff) : "";
  if (!std::isfinite(top.electrons_per_voxel) || !std::isfinite(top.pom))
    return "the potential " + FormatGeneral(p.voltage) + " V at the radius " + FormatGeneral(p.reff) + " um" +
           (std::isfinite(top.electrons_per_voxel) ? mass : "") +
           " gives a carrier density beyond single precision";
  if (!std::isfinite(top.gama))
    return p.mobility > 0.0f ? "the mobility " + FormatGeneral(p.mobility) + " cm^2/(V s)" + mass +
                                   " gives a damping rate beyond single precision"
                             : "the temperature " + FormatGeneral(p.temperature) + " K and the coefficient " +
                                   FormatGeneral(p.coeff) + " give a damping rate beyond single precision";
  return "";
}

std::complex<float> NewIndex(const float value[3], const Columns& k, int j, int L,
                             const CarrierParams& p, float* wavel_out) {
  const float wavel = value[k.wl - 1];
  std::complex<float> eps;
  if (k.e1 == 0) {
    const std::complex<float> n(value[k.n1 - 1], -value[k.n2 - 1]);
    eps = n * n;
  } else {
    eps = std::complex<float>(value[k.e1 - 1], -value[k.e2 - 1]);
  }
  const float c = F(p.constants->c), eps0 = F(p.constants->eps0);
  const float omega =
      static_cast<float>(static_cast<double>(c) * kTwoPi / (static_cast<double>(wavel) * kMicron));
  const LevelCarriers carriers = Carriers(j, L, p);
  const std::complex<float> d(carriers.gama, -omega);
  const std::complex<float> sigma = carriers.pom / d;
  std::complex<float> epsadd;
  if (p.model == PermittivityModel::kDrude) {
    // i sigma / (omega eps0) = -wp^2/(w^2 + g^2) + i wp^2 g/(w (w^2 + g^2)), positive imaginary
    // part absorbing; here the imaginary parts carry the opposite sign.
    const float re = (-sigma.imag() / omega) / eps0;
    const float im = (sigma.real() / omega) / eps0;
    epsadd = std::complex<float>(re, -im);
  } else {
    // No factor i: the correction enters as the negated conductivity over omega and eps0.
    epsadd = ((-sigma) / omega) / eps0;
  }
  eps = eps + epsadd;
  if (wavel_out) *wavel_out = wavel;
  return PrincipalRoot(eps);
}

void PreciseEpsilons(const double value[3], const Columns& k, int j, int L, const CarrierParams& p,
                     std::complex<double>& eps, std::complex<double>& epsadd) {
  const double wavel = value[k.wl - 1];
  const double c = p.constants->c, e = p.constants->e, me = p.constants->me, kb = p.constants->kb,
               htrans = p.constants->hbar, eps0 = p.constants->eps0;
  eps = k.e1 == 0 ? std::complex<double>(value[k.n1 - 1], -value[k.n2 - 1]) *
                        std::complex<double>(value[k.n1 - 1], -value[k.n2 - 1])
                  : std::complex<double>(value[k.e1 - 1], -value[k.e2 - 1]);
  const double omega = static_cast<double>(c) * kTwoPi / (wavel * kMicron);
  const double scale = static_cast<double>(p.rekv) / static_cast<double>(p.reff);
  const double level = p.level_charge.empty()
                           ? static_cast<double>(j) * static_cast<double>(p.chargemax) / (L - 1)
                           : static_cast<double>(p.level_charge[static_cast<size_t>(j)]);
  const double density = std::fabs(level * static_cast<double>(p.voltage) * scale * scale);
  const double gama = p.mobility > 0.0f
                          ? static_cast<double>(e) / (static_cast<double>(p.meff) * static_cast<double>(me) *
                                                      static_cast<double>(p.mobility) * 1e-4)
                          : static_cast<double>(p.coeff) * static_cast<double>(kb) *
                                static_cast<double>(p.temperature) / static_cast<double>(htrans);
  const double pom = density / kVoxelVolume * static_cast<double>(e) * static_cast<double>(e) /
                     (static_cast<double>(me) * static_cast<double>(p.meff));
  const std::complex<double> sigma = pom / std::complex<double>(gama, -omega);
  const double eps0d = static_cast<double>(eps0);
  // The two forms as NewIndex has them; here the imaginary parts carry the opposite sign.
  epsadd = p.model == PermittivityModel::kDrude
               ? std::complex<double>(-sigma.imag() / omega / eps0d, -(sigma.real() / omega / eps0d))
               : -sigma / omega / eps0d;
}

std::complex<double> NewIndexPrecise(const double value[3], const Columns& k, int j, int L,
                                     const CarrierParams& p) {
  std::complex<double> eps, epsadd;
  PreciseEpsilons(value, k, j, L, p, eps, epsadd);
  return std::sqrt(eps + epsadd);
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
    const std::complex<float> newn = NewIndex(value, k, j, L, p, &wavel);
    if (!(wavel > 0.0f))
      return "line " + std::to_string(number) + " holds a wavelength that is not above 0: " + line;
    if (!std::isfinite(newn.real()) || !std::isfinite(newn.imag()))
      return "line " + std::to_string(number) + " gives a corrected index that is not a finite number "
             "(the carriers' response at this wavelength lies beyond single precision): " + line;
    if (precise) {
      // The row's own digits, in double, and nine significant digits out.
      double exact[3];
      const std::vector<std::string_view> words = Words(line, 3);
      for (int i = 0; i < 3; ++i) exact[i] = std::strtod(std::string(words[i]).c_str(), nullptr);
      const std::complex<double> n = NewIndexPrecise(exact, k, j, L, p);
      std::fprintf(out, "%.9g\t%.9g\t%.9g\n", exact[k.wl - 1], n.real(), -n.imag());
    }
    if (seen.rows == 0 || wavel < seen.shortest) seen.shortest = wavel;
    if (seen.rows == 0 || wavel > seen.longest) seen.longest = wavel;
    ++seen.rows;
    const float im = k.e1 == 0 ? value[k.n2 - 1] : value[k.e2 - 1];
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

bool ReadLeadingNumbers(std::FILE* file, float* values[], int count) {
  TextScanner scanner(file);
  for (int i = 0; i < count; ++i)
    if (!scanner.ReadFloat(*values[i])) return false;
  return true;
}

namespace {

// Reads the first count numbers of a file; false when it cannot be opened or they are not there.
bool ReadNumbers(const char* name, float* values[], int count, bool& opened) {
  std::FILE* file = OpenForReading(name);
  opened = file != nullptr;
  if (!file) return false;
  const bool read = ReadLeadingNumbers(file, values, count);
  std::fclose(file);
  return read;
}

// The optional entries after the three numbers: the form of the added permittivity (0 or
// "original", 1 or "drude"), then the effective mass and the mobility. A word that starts like a
// number is one of them and is read whole (0,4 or 0.4abc or nan are refused, never taken for a
// comment); any other word ends the entries: where the carriers sit (layer, sheet or volume) when
// it names that, else the comment that always could follow the three numbers. "" or the message.
std::string ParseCarrierOptions(TextScanner& scanner, RunState& s, CarrierPlace& place) {
  // The next entry, when it is one: false at the end or at a word; a word that starts like a
  // number but is not a finite one is refused.
  auto entry = [&scanner](float& value, bool& refused) {
    if (scanner.ReadFloat(value) && std::isfinite(value)) return true;
    refused = !scanner.ended() && LooksNumeric(scanner.token());
    return false;
  };
  // At a word that ends the entries: the carriers' place, when it names one.
  auto ending = [&scanner, &place] {
    if (!scanner.ended()) ParseCarrierPlace(scanner.token(), place);
    return std::string();
  };
  bool refused = false;
  float model = 0;
  if (entry(model, refused)) {
    if (model != 0.0f && model != 1.0f) refused = true;
    s.model = model == 1.0f ? PermittivityModel::kDrude : PermittivityModel::kSpecified;
  } else if (!refused) {
    std::string word = scanner.token();
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (scanner.ended() || (word != "drude" && word != "original")) return ending();
    s.model = word == "drude" ? PermittivityModel::kDrude : PermittivityModel::kSpecified;
    scanner.SkipWord();
  }
  if (refused)
    return "Can't read 'qmatgen.par' file: its fourth entry chooses the added permittivity: 0 or original "
           "(the suite's form), 1 or drude (the Drude form); got '" + scanner.token() + "'";
  float value = 0;
  if (!entry(value, refused) && !refused) return ending();
  if (refused || !(value > 0.0f))
    return "Can't read 'qmatgen.par' file: its fifth entry, the carriers' effective mass in electron "
           "masses, must be a number above 0; got '" + scanner.token() + "'";
  s.meff = value;
  if (!entry(value, refused) && !refused) return ending();
  if (refused || value < 0.0f)
    return "Can't read 'qmatgen.par' file: its sixth entry, the carriers' mobility in cm^2/(V s), must be "
           "a number 0 or above (0: damping from the temperature); got '" + scanner.token() + "'";
  s.mobility = value;
  if (!entry(value, refused)) return ending();
  return "";
}

// qmatgen.par's entries into s and place. "" or the message.
std::string ParseQmatgenPar(std::FILE* file, RunState& s, CarrierPlace& place) {
  TextScanner scanner(file);
  const bool read = scanner.ReadFloat(s.voltage) && scanner.ReadFloat(s.temperature) &&
                    scanner.ReadFloat(s.coeff);
  if (!read || !std::isfinite(s.voltage) || !std::isfinite(s.temperature) ||
      !std::isfinite(s.coeff) || !(s.temperature > 0.0f))
    return "Can't read 'qmatgen.par' file: it must begin with three numbers (potential, temperature "
           "above 0 in K, coefficient)";
  return ParseCarrierOptions(scanner, s, place);
}

int ReadQmatgenPar(RunState& s) {
  std::puts("Reading 'qmatgen.par' file");
  File file(OpenForReading("qmatgen.par"));
  if (!file) {
    std::puts("Can't read 'qmatgen.par' file...");
    return 1;
  }
  CarrierPlace place = CarrierPlace::kLayer;
  const std::string fault = ParseQmatgenPar(file.get(), s, place);
  if (!fault.empty()) {
    std::puts(fault.c_str());
    return 1;
  }
  file.reset();
  std::printf("Particle potential: %s\n", FormatGeneral(s.voltage).c_str());
  std::printf("Temperature: %s\n", FormatGeneral(s.temperature).c_str());
  std::printf("Coefficient: %s\n", FormatGeneral(s.coeff).c_str());
  float* chargemax[1] = {&s.chargemax};
  bool opened = false;
  if (!ReadNumbers("charge.dat", chargemax, 1, opened) || !std::isfinite(s.chargemax) ||
      s.chargemax < 0.0f) {
    std::puts(opened ? "Can't read 'charge.dat' file: it must begin with a number 0 or above. Run "
                       "'qsmooth' first."
                     : "Can't read 'charge.dat' file. Run 'qsmooth' first.");
    return 1;
  }
  return 0;
}

// What may be meant but is probably a mistake, on standard error: the console stays as it is.
void WarnAboutTable(const std::string& name, const TableFacts& facts, float wavelength) {
  if (facts.negative_im_line)
    std::fprintf(stderr, "Warning: '%s' holds a negative Im(n) on line %ld; DDSCAT takes a "
                 "positive Im(n) as absorption\n", name.c_str(), facts.negative_im_line);
  if (wavelength < facts.shortest || wavelength > facts.longest)
    std::fprintf(stderr, "Warning: the wavelength %s um lies outside the rows of '%s' (%s..%s um); "
                 "DDSCAT would extrapolate\n", FormatGeneral(wavelength).c_str(), name.c_str(),
                 FormatGeneral(facts.shortest).c_str(), FormatGeneral(facts.longest).c_str());
}

// Writes the table of base material i at level j; 0, or 1 after a message.
// target gets the table's name, written_at where it stands until the run commits it.
int WriteOneTable(RunState& s, int i, int j, const CarrierParams& params, std::string& target,
                  std::string& written_at) {
  const std::string& name = s.matfilename[i];
  File base(OpenForReading(name.c_str()));
  if (!base) {
    std::printf("Can't open '%s' file\n", name.c_str());
    return 1;
  }
  char number[32];
  const int slots = MaterialsPerBase(s);
  std::snprintf(number, sizeof number, "%03lld", static_cast<long long>(slots) * i + j + 1);
  target = s.folder + "/mat" + number + ".dat";
  File out = OpenOutput(s, target, ("Can't write to '" + target + "' file").c_str());
  if (!out) return 1;
  written_at = s.outputs.back()->temp_path();
  TableFacts facts;
  const std::string fault = WriteMaterialTable(base.get(), out.get(), j, slots, params, &facts, s.precise);
  if (!fault.empty()) {
    std::printf("Can't read '%s' file: %s\n", name.c_str(), fault.c_str());
    return 1;
  }
  if (j == 0) WarnAboutTable(name, facts, s.wavelenght);
  if (!CloseWritten(out.release())) {
    std::printf("Can't write to '%s' file\n", target.c_str());
    PrintWriteReason(target.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

std::string LevelReport(const RunState& s, const CarrierParams& params) {
  std::string csv =
      "material,base_material,level,electrons_per_voxel,carriers_per_m3,plasma_energy_eV,"
      "damping_rate_per_s,dipoles,charge_electrons,permittivity,charge_e";
  // The carriers' place as a last column where it is not the layer, whose report stays as it was.
  const bool named = s.carriers != CarrierPlace::kLayer;
  csv += named ? ",carriers\n" : "\n";
  const char* model = params.model == PermittivityModel::kDrude ? "drude" : "specified";
  const int slots = MaterialsPerBase(s);
  // A sheet's block begins with the uncharged material, level 0 here.
  const int first_level = s.carriers == CarrierPlace::kSheet ? 0 : 1;
  for (int i = 0; i < s.materials; ++i)
    for (int j = 0; j < slots; ++j) {
      const long long k = static_cast<long long>(slots) * i + j + 1;
      const LevelCarriers carriers = Carriers(j, slots, params);
      // hbar omega_p with omega_p^2 = pom / eps0, in eV.
      const double wp2 = static_cast<double>(carriers.pom) / static_cast<double>(F(params.constants->eps0));
      const double plasma_ev = std::sqrt(wp2) * static_cast<double>(F(params.constants->hbar)) /
                               static_cast<double>(F(params.constants->e));
      const long dipoles = k < static_cast<long long>(s.dipoles.per_material.size()) ? s.dipoles.per_material[k] : 0;
      csv += std::to_string(k) + "," + std::to_string(i + 1) + "," + std::to_string(j + first_level) + "," +
             FormatGeneral(carriers.electrons_per_voxel) + "," +
             FormatGeneral(std::fabs(static_cast<double>(carriers.electrons_per_voxel)) / kVoxelVolume) + "," +
             FormatGeneral(plasma_ev) + "," + FormatGeneral(carriers.gama) + "," +
             std::to_string(dipoles) + "," +
             FormatGeneral(static_cast<double>(carriers.electrons_per_voxel) * dipoles) + "," +
             model + "," + FormatGeneral(DipoleCharge(j, slots, params) * dipoles) +
             (named ? std::string(",") + CarrierPlaceName(s.carriers) : std::string()) + "\n";
    }
  return csv;
}

double DipoleCharge(int j, int L, const CarrierParams& p) {
  const double level = p.level_charge.empty()
                           ? static_cast<double>(j) / (L - 1) * static_cast<double>(p.chargemax)
                           : static_cast<double>(p.level_charge[static_cast<size_t>(j)]);
  return level * static_cast<double>(p.voltage) * (static_cast<double>(p.reff) / static_cast<double>(p.rekv));
}

double RepresentedCharge(const RunState& s, const CarrierParams& params) {
  double sum = 0;
  const int slots = MaterialsPerBase(s);
  const std::vector<long>& dipoles = s.dipoles.per_material;
  for (int i = 0; i < s.materials; ++i)
    for (int j = 0; j < slots; ++j) {
      const size_t k = static_cast<size_t>(slots) * i + j + 1;
      if (k < dipoles.size()) sum += DipoleCharge(j, slots, params) * dipoles[k];
    }
  return sum;
}

namespace {

// The 1 V, 1 nm charge per dipole of each new material of a base material's block, for the sheet
// and the volume, from the levels' charges (levels: the layer's parameters).
std::vector<float> SlotCharges(const RunState& s, const CarrierParams& levels) {
  const std::vector<long>& all = s.dipoles.per_level;
  const std::vector<long>& surface = s.dipoles.per_level_surface;
  auto count = [](const std::vector<long>& counts, int v) {
    return static_cast<size_t>(v) < counts.size() ? static_cast<double>(counts[static_cast<size_t>(v)]) : 0.0;
  };
  const int L = s.levels;
  if (s.carriers == CarrierPlace::kVolume) {
    // The particle's whole charge over all of its dipoles.
    double charge = 0, dipoles = 0;
    for (int v = 1; v <= L; ++v) {
      charge += static_cast<double>(LevelCharge(v - 1, L, levels)) * count(all, v);
      dipoles += count(all, v);
    }
    return {dipoles > 0 ? static_cast<float>(charge / dipoles) : 0.0f};
  }
  // The sheet: the uncharged material, then each level on the surface. Level 1 also holds inner
  // dipoles, which carry nothing here: its charge goes to its surface dipoles.
  std::vector<float> slots(static_cast<size_t>(L) + 1, 0.0f);
  for (int v = 1; v <= L; ++v) slots[static_cast<size_t>(v)] = LevelCharge(v - 1, L, levels);
  if (L >= 1)
    slots[1] = count(surface, 1) > 0
                   ? static_cast<float>(static_cast<double>(slots[1]) * count(all, 1) / count(surface, 1))
                   : 0.0f;
  return slots;
}

}  // namespace

CarrierParams RunCarrierParams(const RunState& s) {
  CarrierParams params{s.voltage, s.temperature, s.coeff,    s.chargemax,     s.rekv,
                       s.reff,    s.model,       s.meff,     s.mobility,      s.level_charge,
                       s.codata ? &kCodata2018 : &kSuiteConstants};
  if (s.carriers != CarrierPlace::kLayer) params.level_charge = SlotCharges(s, params);
  return params;
}

namespace {
// levels.csv, pending with the other outputs; 0, or 1 after a message.
int WriteLevelReport(RunState& s, const CarrierParams& params) {
  const std::string path = s.folder + "/levels.csv";
  PendingOutput& pending = NewOutput(s, path);
  if (!WritePendingText(pending, LevelReport(s, params))) {
    std::printf("Can't write to '%s' file\n", path.c_str());
    PrintWriteReason(path.c_str());
    return 1;
  }
  return 0;
}
}  // namespace

CarrierPlace ReadCarrierPlace() {
  CarrierPlace place = CarrierPlace::kLayer;
  File file(OpenForReading("qmatgen.par"));
  RunState ignored;
  if (!file || !ParseQmatgenPar(file.get(), ignored, place).empty()) return CarrierPlace::kLayer;
  return place;
}

int ReadCarrierInputs(RunState& s) { return ReadQmatgenPar(s) || ReadLevelCharges(s); }

int WriteMaterialFiles(RunState& s) {
  if (ReadCarrierInputs(s) || WriteTables(s)) return 1;
  // How much of the particle's charge the levels carry, when its shape.3c is at hand.
  LevelledCharge charge;
  if (CountCharge(s, charge, false)) WarnAboutShare(charge);
  return 0;
}

int WriteTables(RunState& s) {
  // Cases whose tables would hold no finite number.
  if (s.levels == 1 && s.level_charge.empty()) {
    std::puts("Can't create material files: 'shape.3m' holds a single charge level, so no "
              "level carries charge (use 2 or more output levels in 'qsmooth.par')");
    return 1;
  }
  if (s.reff == 0.0f) {
    std::puts("Can't create material files: 'ddscat.par' gives no effective radius (no radii "
              "line)");
    return 1;
  }
  if (!s.level_charge.empty() && static_cast<int>(s.level_charge.size()) < s.levels) {
    std::printf("Can't use '%s' file: it gives %zu level charges, 'shape.3m' holds %d levels. Run "
                "'qsmooth' again.\n", kLevelChargesFile, s.level_charge.size(), s.levels);
    return 1;
  }
  const CarrierParams params = RunCarrierParams(s);
  const int slots = MaterialsPerBase(s);
  for (int j = 0; j < slots; ++j) {
    const std::string beyond = CarrierFault(j, slots, params);
    if (!beyond.empty()) {
      std::printf("Can't create material files: %s (the tables would not be finite numbers)\n", beyond.c_str());
      return 1;
    }
  }
  std::puts("Creating material files...");
  // Which form: the console stays as it always was.
  std::fprintf(stderr, "Added permittivity: %s\n",
               s.model == PermittivityModel::kDrude
                   ? "the Drude form"
                   : "the original form (write drude as the fourth entry of 'qmatgen.par' for the "
                     "Drude form)");
  // Where the carriers sit, when not in the layer of the suite's first model.
  if (s.carriers == CarrierPlace::kSheet)
    std::fputs("Carriers: sheet (along the surface only; the charged surface dipoles anisotropic)\n", stderr);
  if (s.carriers == CarrierPlace::kVolume)
    std::fputs("Carriers: volume (the whole charge spread evenly through the grain)\n", stderr);
  if (s.voltage < 0.0f)
    std::fprintf(stderr, "Note: the particle potential is negative (%s V): the tables are those of "
                 "its magnitude (free carriers respond alike to a surplus or a lack of electrons); "
                 "levels.csv gives the charge with its sign\n", FormatGeneral(s.voltage).c_str());
  for (int i = 0; i < s.materials; ++i) {
    for (int j = 0; j < slots; ++j) {
      std::string out_path, written_at;
      if (WriteOneTable(s, i, j, params, out_path, written_at)) return 1;
      if (j != slots - 1) continue;
      std::FILE* table = OpenForReading(written_at.c_str());
      if (!table) continue;
      std::printf("Maximum refractive index for material %d (%s):\n", i + 1, out_path.c_str());
      PrintBracketingRows(table, s.wavelenght);
      std::fclose(table);
    }
  }
  return WriteLevelReport(s, params);
}
