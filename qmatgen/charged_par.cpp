#include "qmatgen/charged_par.h"

#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "rangeline/rangeline.h"

bool MaterialName(const std::string& line, std::string& name) {
  const std::vector<std::string_view> first = Words(line, 1);
  if (first.empty()) return false;
  const std::string_view word = first[0].substr(1);  // past the opening apostrophe
  const size_t close = word.find('\'');
  if (close == std::string_view::npos) return false;
  name = std::string(word.substr(0, close));
  return true;
}

namespace {

// The first word of a line, as a number.
template <typename T>
bool FirstWord(const std::string& line, bool (*whole)(std::string_view, T&), T& value) {
  const std::vector<std::string_view> first = Words(line, 1);
  return !first.empty() && whole(first[0], value);
}

// Writes line with its first word replaced by word, when the line holds marker after an equals
// sign and has a first word; false (nothing written) otherwise.
bool PutFirstWord(std::FILE* out, const std::string& line, const char* marker, const std::string& word) {
  if (word.empty() || line.find('=') == std::string::npos || line.find(marker) == std::string::npos) return false;
  const size_t first = line.find_first_not_of(" \t");
  const size_t end = line.find_first_of(" \t=", first == std::string::npos ? 0 : first);
  if (first == std::string::npos || end == std::string::npos) return false;
  std::fprintf(out, "%s%s\n", word.c_str(), line.substr(end).c_str());
  return true;
}

}  // namespace

int RewriteParFile(std::FILE* in, std::FILE* out, RunState& state) {
  const long long new_count = static_cast<long long>(state.materials) * MaterialsPerBase(state);
  std::string line;
  bool more = true;
  bool extension_next = false;
  while (more) {
    more = ReadLine(in, line);
    const bool has_equals = line.find('=') != std::string::npos;
    // The nearfield option on, over the target's own volume only: DDSCAT then keeps the dipoles'
    // polarizations, and no field beyond the target is computed.
    if (extension_next) {
      extension_next = false;
      if (!has_equals) {
        std::fputs("0.0 0.0 0.0 0.0 0.0 0.0 (fract. extens. of calc. vol. in -x,+x,-y,+y,-z,+z)\n", out);
        continue;
      }
    }
    if (PutFirstWord(out, line, "NRFLD", state.nearfield ? "1" : "")) {
      extension_next = true;
      continue;
    }
    if (has_equals && line.find("NCOMP") != std::string::npos) {
      state.matfiles = 0;
      if (!FirstWord(line, WholeInt, state.matfiles) || state.matfiles < 0) {
        std::printf("Can't read 'ddscat.par' file: its NCOMP line does not begin with the "
                    "number of material files: %s\n", line.c_str());
        return 1;
      }
      state.found_ncomp = true;
      std::printf("Number of material files: %d\n", state.matfiles);
      if (state.matfiles > kMaxMaterialFiles) {
        std::printf("Can't read 'ddscat.par' file: it lists %d material files, at most %d are "
                    "possible\n", state.matfiles, kMaxMaterialFiles);
        return 1;
      }
      state.matfilename.clear();
      for (int k = 0; k < state.matfiles; ++k) {
        std::string material;
        if (more) more = ReadLine(in, material);
        if (!more && material.empty()) {  // nothing after the last line break
          std::printf("Can't read 'ddscat.par' file: it ends before its %d material lines\n",
                      state.matfiles);
          return 1;
        }
        std::string name;
        if (!MaterialName(material, name)) {
          std::printf("Can't read 'ddscat.par' file: material line %d has no name in "
                      "apostrophes (a blank inside the name?): %s\n", k + 1, material.c_str());
          return 1;
        }
        state.matfilename.push_back(name);
        std::puts(name.c_str());
      }
      std::fprintf(out, "%lld = NCOMP = number of dielectric materials\n", new_count);
      for (long long k = 1; k <= new_count; ++k) std::fprintf(out, "'%s'\n", TableName(state, k).c_str());
      continue;
    }
    // A caller's own angular resolution of the scattering and error tolerance: the first words of
    // the ETASCA and TOL lines.
    if (PutFirstWord(out, line, "= ETASCA", state.etasca) || PutFirstWord(out, line, "= TOL", state.tolerance)) continue;
    // A caller's own polarizability prescription: the quoted first word of the CALPHA line.
    if (!state.polarizability.empty() && has_equals && line.find("CALPHA") != std::string::npos) {
      const size_t open = line.find('\''), close = line.find('\'', open + 1);
      if (open != std::string::npos && close != std::string::npos && close < line.find('=')) {
        std::fprintf(out, "%s'%s'%s\n", line.substr(0, open).c_str(), state.polarizability.c_str(),
                     line.substr(close + 1).c_str());
        continue;
      }
    }
    // A caller's own incident polarization: the lines of IORTH (whose comment names e01) and e01.
    if (has_equals) {
      const bool iorth = line.find("IORTH") != std::string::npos;
      const std::string& own = state.polarization_lines[iorth ? 1 : 0];
      if (!own.empty() && (iorth || line.find("e01") != std::string::npos)) {
        std::fprintf(out, "%s\n", own.c_str());
        continue;
      }
    }
    // A caller's own orientations: the lines of NBETA, NTHETA and NPHI.
    {
      const char* counts[3] = {"NBETA", "NTHETA", "NPHI"};
      bool replaced = false;
      for (int a = 0; a < 3 && !replaced; ++a)
        if (!state.orientation_lines[a].empty() && has_equals && line.find(counts[a]) != std::string::npos) {
          std::fprintf(out, "%s\n", state.orientation_lines[a].c_str());
          replaced = true;
        }
      if (replaced) continue;
    }
    // DDSCAT builds a target of its own for any other shape directive, and never reads the
    // charged shape file.
    if (has_equals && line.find("CSHAPE") != std::string::npos) {
      const size_t first = line.find_first_not_of(" \t");
      state.from_file = first != std::string::npos && line.compare(first, 11, "'FROM_FILE'") == 0;
      // A sheet's dipoles carry the angles of their dielectric frames: DDSCAT reads those only
      // from a file of its anisotropic kind.
      if (state.from_file && state.carriers == CarrierPlace::kSheet) {
        std::fprintf(out, "%s'ANIFRMFIL'%s\n", line.substr(0, first).c_str(), line.substr(first + 11).c_str());
        continue;
      }
    }
    const RangeKind kind = RangeLineKind(line);
    if (kind != RangeKind::kNone) {
      const bool wavelengths = kind == RangeKind::kWavelengths;
      float& value = wavelengths ? state.wavelenght : state.reff;
      if (!FirstWord(line, WholeFloat, value) || !(value > 0.0f)) {
        std::printf("Can't read 'ddscat.par' file: its %s line does not begin with a %s above 0 "
                    "(micrometres): %s\n", wavelengths ? "wavelengths" : "radii",
                    wavelengths ? "wavelength" : "radius", line.c_str());
        return 1;
      }
      if (wavelengths) state.found_wavelengths = true;
      // A caller's own range or radius takes the place of the file's first value.
      if (wavelengths && !state.wavelengths_line.empty()) {
        std::fprintf(out, "%s\n", state.wavelengths_line.c_str());
        continue;
      }
      if (!wavelengths && state.radius > 0.0f) value = state.radius;
      std::fprintf(out, "%s\n", RangeLine(kind, value).c_str());
    } else {
      std::fprintf(out, "%s\n", line.c_str());
    }
  }
  return 0;
}

int WriteChargedPar(RunState& state) {
  std::puts("Procesing 'ddscat.par' and 'cddscat.par' files...");
  File in(OpenForReading("ddscat.par"));
  if (!in) {
    std::puts("Can't read 'ddscat.par' file...");
    return 1;
  }
  const std::string path = state.folder + "/ddscat.par";
  File out = OpenOutput(state, path, ("Can't write to '" + path + "' file...").c_str());
  if (!out) return 1;
  if (RewriteParFile(in.get(), out.get(), state)) return 1;
  // An empty, foreign or binary file has neither; without them DDSCAT cannot run.
  if (!state.found_ncomp) {
    std::puts("Can't read 'ddscat.par' file: no NCOMP line (the number of dielectric materials)");
    return 1;
  }
  if (!state.found_wavelengths) {
    std::puts("Can't read 'ddscat.par' file: no wavelengths line");
    return 1;
  }
  if (!state.from_file)
    std::fprintf(stderr, "Warning: the shape directive of 'ddscat.par' is not 'FROM_FILE': DDSCAT "
                 "would build its own target and ignore the charged shape file\n");
  if (!CloseWritten(out.release())) {
    std::printf("Can't write to '%s' file...\n", path.c_str());
    PrintWriteReason(path.c_str());
    return 1;
  }
  if (state.matfiles < state.materials) {
    std::puts("ERROR! Too few material files in 'ddscat.par' for the 'shape.dat'!\a");
    return 1;
  }
  std::printf("File '%s' was created\n", path.c_str());
  std::printf("Wavelength (in microns): %s\n", FormatGeneral(state.wavelenght).c_str());
  std::printf("Effective radius (in microns): %s\n", FormatGeneral(state.reff).c_str());
  return 0;
}
