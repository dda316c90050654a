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

// What a charged table's writing withheld or found: free carriers absorb, so a local-field factor
// that would make them amplify light is not applied, and a row that would is named.
void WarnAboutChargedTable(const std::string& name, const TableFacts& facts, int material, int level) {
  if (facts.withheld_rows > 0) {
    const std::complex<double> g = facts.withheld_g;
    std::fprintf(stderr, "Warning: '%s' (base material %d, level %d): at %ld rows from %s to %s um the "
                 "local-field factor (G = %s%s%si at %s um) would turn the carriers' change into gain (Im eps "
                 "below the base's); those rows take the change undivided\n",
                 name.c_str(), material, level, facts.withheld_rows, FormatGeneral(facts.withheld_first).c_str(),
                 FormatGeneral(facts.withheld_last).c_str(), FormatGeneral(g.real()).c_str(),
                 g.imag() < 0 ? "" : "+", FormatGeneral(g.imag()).c_str(), FormatGeneral(facts.withheld_first).c_str());
  }
  if (facts.gain_line)
    std::fprintf(stderr, "Warning: '%s' (base material %d, level %d) amplifies light: its row for line %ld of the "
                 "base table has a negative Im(n)\n", name.c_str(), material, level, facts.gain_line);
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
  const int slots = MaterialsPerBase(s);
  target = s.folder + "/" + TableName(s, static_cast<long long>(slots) * i + j + 1);
  File out = OpenOutput(s, target, ("Can't write to '" + target + "' file").c_str());
  if (!out) return 1;
  written_at = s.outputs.back()->temp_path();
  TableFacts facts;
  CarrierParams table_params = params;
  if (static_cast<size_t>(i) < s.field_factors.size() && static_cast<size_t>(j) < s.field_factors[i].size())
    table_params.field_factor = s.field_factors[i][j];
  const std::string fault = WriteMaterialTable(base.get(), out.get(), j, slots, table_params, &facts, s.precise);
  if (!fault.empty()) {
    std::printf("Can't read '%s' file: %s\n", name.c_str(), fault.c_str());
    return 1;
  }
  if (j == 0) WarnAboutTable(name, facts, s.wavelenght);
  WarnAboutChargedTable(target, facts, i + 1, j + (s.carriers == CarrierPlace::kSheet ? 0 : 1));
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
  // The sheet's local-field factor at the run's wavelength, where the tables carry one.
  const bool factored = !s.field_factors.empty();
  // At the job's first wavelength: the line it writes, else the file's.
  float first_wavelength = s.wavelenght;
  if (!s.wavelengths_line.empty()) ScanFloat(s.wavelengths_line, first_wavelength);
  csv += std::string(named ? ",carriers" : "") + (factored ? ",local_field_G,local_field_G_im" : "") + "\n";
  const char* model = params.model == PermittivityModel::kDrude ? "drude" : "specified";
  const int slots = MaterialsPerBase(s);
  // A sheet's block begins with the uncharged material, level 0 here.
  const int first_level = s.carriers == CarrierPlace::kSheet ? 0 : 1;
  for (int i = 0; i < s.materials; ++i)
    for (int j = 0; j < slots; ++j) {
      const long long k = static_cast<long long>(slots) * i + j + 1;
      const LevelCarriers carriers = Carriers(j, slots, params);
      // hbar omega_p with omega_p^2 = pom / eps0, in eV.
      const double wp2 = static_cast<double>(carriers.pom) / static_cast<double>(SingleStep(params.constants->eps0));
      const double plasma_ev = std::sqrt(wp2) * static_cast<double>(SingleStep(params.constants->hbar)) /
                               static_cast<double>(SingleStep(params.constants->e));
      const long dipoles = k < static_cast<long long>(s.dipoles.per_material.size()) ? s.dipoles.per_material[k] : 0;
      const std::complex<double> g =
          factored && static_cast<size_t>(i) < s.field_factors.size() && static_cast<size_t>(j) < s.field_factors[i].size()
              ? FieldFactorAt(s.field_factors[i][j], static_cast<double>(first_wavelength))
              : 1.0;
      csv += std::to_string(k) + "," + std::to_string(i + 1) + "," + std::to_string(j + first_level) + "," +
             FormatGeneral(carriers.electrons_per_voxel) + "," +
             FormatGeneral(std::fabs(static_cast<double>(carriers.electrons_per_voxel)) / kVoxelVolume) + "," +
             FormatGeneral(plasma_ev) + "," + FormatGeneral(carriers.gama) + "," +
             std::to_string(dipoles) + "," +
             FormatGeneral(static_cast<double>(carriers.electrons_per_voxel) * dipoles) + "," +
             model + "," + FormatGeneral(DipoleCharge(j, slots, params) * dipoles) +
             (named ? std::string(",") + CarrierPlaceName(s.carriers) : std::string()) +
             (factored ? "," + FormatGeneral(g.real()) + "," + FormatGeneral(g.imag()) : std::string()) + "\n";
    }
  return csv;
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
  if (!CountCharge(s, charge, false)) return 0;
  if (CheckKeptShare(s, charge)) return 1;
  WarnAboutShare(charge);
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
