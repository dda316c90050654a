#include "report/describe.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/adda/adda.h"
#include "engine/ddscat/ddscat.h"
#include "engine/ddscat/results.h"
#include "engine/ddscat/target.h"
#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "sweep/collect.h"
#include "sweep/jobs.h"
#include "sweep/record.h"
#include "theory/ellipsoid.h"

using nlohmann::json;

namespace {

// The rows of levels.csv of a job folder, each its fields.
// The titles (first lines) of a job's refractive-index tables, each once, in the order of their
// files: where the base materials' indices came from.
std::vector<std::string> TableTitles(const std::string& folder) {
  std::vector<std::string> names, titles;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("mat", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0)
      names.push_back(entry.path().string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string text;
    if (!ReadWholeFile(name.c_str(), text)) continue;
    std::string title = text.substr(0, text.find('\n'));
    while (!title.empty() && (title.back() == '\r' || title.back() == ' ')) title.pop_back();
    if (!title.empty() && std::find(titles.begin(), titles.end(), title) == titles.end()) titles.push_back(title);
  }
  return titles;
}

std::vector<std::vector<std::string>> LevelRows(const std::vector<std::vector<std::string>>& csv) {
  std::vector<std::vector<std::string>> rows;
  for (const std::vector<std::string>& fields : csv)
    if (fields.size() >= 11) rows.push_back(fields);
  return rows;
}

std::vector<std::vector<std::string>> LevelRows(const std::string& folder) {
  std::string text;
  if (!ReadWholeFile((folder + "/levels.csv").c_str(), text)) return {};
  return LevelRows(CsvRows(text));
}

// The smallest and largest |m| of a job's tables (rows of wavelength, Re(n), Im(n)) between first
// and last um.
void IndexRange(const std::string& folder, double first, double last, double& smallest, double& largest) {
  std::string par;
  ReadWholeFile((folder + "/ddscat.par").c_str(), par);
  for (const std::string& name : ParTables(par)) {
    std::string text;
    if (!ReadWholeFile((folder + "/" + name).c_str(), text)) break;
    std::istringstream lines(text);
    std::string line;
    for (int i = 0; i < 3; ++i) std::getline(lines, line);
    for (double w, n, kappa; lines >> w >> n >> kappa;)
      if (w >= first * (1 - 1e-6) && w <= last * (1 + 1e-6)) {
        largest = std::max(largest, std::hypot(n, kappa));
        smallest = std::min(smallest, std::hypot(n, kappa));
      }
  }
}

// A number as a paper prints it: six significant digits, and beyond 1e-4..1e6 four of them times a
// power of ten (9.508 x 10^24, not 9.50845e+024).
std::string G(double value) {
  const double magnitude = std::fabs(value);
  if (value == 0 || !std::isfinite(value) || (magnitude >= 1e-4 && magnitude < 1e6)) return FormatGeneral(value);
  int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
  double mantissa = value / std::pow(10.0, exponent);
  char digits[32];
  std::snprintf(digits, sizeof digits, "%.4g", mantissa);
  // A mantissa that rounds up to 10.
  if (std::fabs(std::strtod(digits, nullptr)) >= 10) {
    ++exponent;
    std::snprintf(digits, sizeof digits, "%.4g", value / std::pow(10.0, exponent));
  }
  return (std::strcmp(digits, "1") == 0 ? std::string() : std::string(digits) + " x ") + "10^" + std::to_string(exponent);
}

// value with digits after the point.
std::string Fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// The target orientations of a job's ddscat.par: the product of NBETA, NTHETA and NPHI (the third
// number of their lines); 0 when they are not there.
long Orientations(const std::string& folder) {
  std::string text;
  if (!ReadWholeFile((folder + "/ddscat.par").c_str(), text)) return 0;
  std::istringstream lines(text);
  long product = 1;
  int found = 0;
  for (std::string line; std::getline(lines, line);)
    for (const char* name : {"NBETA", "NTHETA", "NPHI"})
      if (line.find(name) != std::string::npos) {
        double a = 0, b = 0, count = 0;
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &a, &b, &count) == 3) product *= static_cast<long>(count), ++found;
        break;
      }
  return found == 3 ? product : 0;
}

// The target's dimensions, which a methods section names: its extent in dipoles and the
// ellipsoid of its second moments, in effective radii and, for one radius, in um.
std::string ShapeSentence(const std::string& dir, const json& radii) {
  Staircase s;
  if (!ReadStaircase(dir + "/shape.dat", s)) return "";
  const double pi = 3.141592653589793;
  const double radius_in_spacings = std::cbrt(3.0 * static_cast<double>(s.dipoles) / (4 * pi));
  std::ostringstream out;
  out << "The target's dipoles span " << s.extent[0] << " x " << s.extent[1] << " x " << s.extent[2]
      << " spacings along x, y, z; the ellipsoid of their second moments has semi-axes ";
  for (int i = 0; i < 3; ++i)
    out << (i ? i == 2 ? " and " : ", " : "") << Fixed(s.semi_axes[i] / radius_in_spacings, 3);
  out << " times the effective radius (axis ratio " << Fixed(s.semi_axes[0] / s.semi_axes[2], 3);
  if (radii.size() == 1) {
    const double aeff = radii[0].get<double>();
    out << "; at " << G(aeff) << " um: ";
    for (int i = 0; i < 3; ++i)
      out << (i ? i == 2 ? " and " : ", " : "") << G(aeff * s.semi_axes[i] / radius_in_spacings);
    out << " um";
  }
  out << "). ";
  return out.str();
}

}  // namespace

bool ReadStaircase(const std::string& shape_path, Staircase& staircase) {
  // Read row by row, kept as sums: a target of millions of dipoles in constant memory.
  VoxelMoments moments;
  int low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  auto visit = [&](const TargetRow& row) {
    const int v[3] = {row.x, row.y, row.z};
    for (int i = 0; i < 3; ++i) {
      low[i] = moments.count == 0 ? v[i] : std::min(low[i], v[i]);
      high[i] = moments.count == 0 ? v[i] : std::max(high[i], v[i]);
    }
    moments.Add(row.x, row.y, row.z);
  };
  DdscatTarget target;
  File file(OpenForReading(shape_path.c_str()));
  if (!file) return false;
  // Sheet carriers give each row its dielectric frame: three more numbers.
  if (!ReadTargetRows(file.get(), target, false, visit).empty()) {
    moments = VoxelMoments();
    std::rewind(file.get());
    if (!ReadTargetRows(file.get(), target, true, visit).empty()) return false;
  }
  if (moments.count == 0) return false;
  staircase.dipoles = static_cast<long>(moments.count);
  for (int i = 0; i < 3; ++i) staircase.extent[i] = high[i] - low[i] + 1;
  staircase.semi_axes = MomentSemiAxes(moments);
  return true;
}

int DescribeSweep(const std::string& dir) {
  json record;
  if (!ReadRecord(dir + "/sweep.json", record) || !record.value("jobs", json()).is_array() ||
      !record.value("particle", json()).is_object()) {
    std::printf("qsweep: '%s' holds no record of a prepared sweep (sweep.json)\n", dir.c_str());
    return 1;
  }
  // Where each job's results are: its own folder, or the lender's (--neutral).
  std::map<std::string, std::string> lent;
  {
    std::string text;
    std::vector<Job> listed;
    int count = 0;
    if (ReadWholeFile((dir + "/jobs.csv").c_str(), text) && ParseJobsCsv(text, listed, count) &&
        LendRecordedSolves(record, listed).empty())
      for (const Job& job : listed)
        if (!job.solved_in.empty()) lent[job.folder] = job.solved_in;
  }
  auto solved_in = [&](const json& job) {
    const std::string folder = job["folder"].get<std::string>();
    return lent.count(folder) ? lent[folder] : dir + "/" + folder;
  };
  // Only what ran is described: a prepared sweep whose jobs never ran computed nothing.
  size_t done = 0, jobs = 0;
  for (const json& job : record["jobs"]) {
    ++jobs;
    Job solved;
    solved.check = job.value("solve", std::string()) == "full";
    const std::vector<float> wavelengths =
        JobWavelengths(RecordedWavelengths(record), record["shaping"].value("check", 0), solved);
    if (job.value("folder", json()).is_string() && job.value("aeff_um", json()).is_number() &&
        RecordedEngine(record).Judge(solved_in(job), wavelengths, job["aeff_um"].get<float>(),
                             record["shaping"].value("precise", false)).done)
      ++done;
  }
  if (done == 0) {
    std::printf("qsweep: '%s': none of its %zu jobs has finished, so nothing was computed yet: run them "
                "(qsweep --resume, jobs.txt or sweep.sbatch) and describe it then\n", dir.c_str(), jobs);
    return 1;
  }
  try {
    const json& shaping = record["shaping"];
    const json& particle = record["particle"];
    const json& provenance = record.value("provenance", json::object());
    const json& w = shaping["wavelengths_um"];
    const double first = std::min(w["first"].get<double>(), w["last"].get<double>()),
                 last = std::max(w["first"].get<double>(), w["last"].get<double>());
    const double pi = 3.141592653589793;
    double spacing_low = 1e300, spacing_high = 0, mkd = 0, mkd_low = 1e300, charge_high = 0, carriers = 0,
           plasma = 0, damping = 0;
    std::string qtable_version;
    long orientations = 0;
    // The carriers' largest density and plasma energy, and their damping rate, from levels.csv rows.
    auto take_levels = [&](const std::vector<std::vector<std::string>>& rows) {
      for (const auto& row : rows) {
        carriers = std::max(carriers, std::stod(row[4]));
        plasma = std::max(plasma, std::stod(row[5]));
        damping = std::stod(row[6]);
      }
    };
    for (const json& job : record["jobs"]) {
      const double d = job["dipole_spacing_um"].get<double>();
      spacing_low = std::min(spacing_low, d), spacing_high = std::max(spacing_high, d);
      charge_high = std::max(charge_high, std::fabs(job["charge_e"].get<double>()));
      const std::string folder = dir + "/" + job["folder"].get<std::string>();
      // |m| k d at its smallest and largest: the smallest index at the longest wavelength, the
      // largest at the shortest.
      double smallest = 1e300, largest = 0;
      IndexRange(folder, first, last, smallest, largest);
      mkd = std::max(mkd, largest * 2 * pi / first * d);
      if (largest > 0) mkd_low = std::min(mkd_low, smallest * 2 * pi / last * d);
      take_levels(LevelRows(folder));
      if (qtable_version.empty()) qtable_version = RecordedEngine(record).Version(solved_in(job));
      if (orientations == 0) orientations = Orientations(folder);
    }
    // A linear sweep's charged potentials, which no job folder holds.
    for (const json& charged : record.value("linear", json::array())) {
      charge_high = std::max(charge_high, std::fabs(charged["charge_e"].get<double>()));
      take_levels(LevelRows(CsvRows(charged["levels_csv"].get<std::string>())));
    }
    const json& ddscat = provenance.value("ddscat", json());
    const bool adda = std::string(RecordedEngine(record).Name()) == "adda";
    std::string ddscat_text = qtable_version.empty() ? (adda ? "ADDA" : "DDSCAT 7.3") : qtable_version;
    // ADDA, one run per wavelength, with the options that solve DDSCAT's equations.
    if (adda) {
      std::string options;
      for (const std::string& o : AddaPrescription(provenance.value("polarizability", std::string())))
        options += (options.empty() ? "" : " ") + o;
      ddscat_text += " (double precision; the shape file and tables DDSCAT would read, one run per wavelength with " +
                     options + ", the light along the target's x, both polarizations averaged)";
    }
    if (!adda && ddscat.is_object() && ddscat.value("kind", json()).is_string())
      ddscat_text += ddscat["kind"] == "precise" ? " (built in double precision, qtable with ten digits)"
                                                 : " (single precision, its material limit raised)";
    const json& target = provenance.value("target", json());
    const json& qs = shaping["qsmooth_par"];
    const json& qm = shaping["qmatgen_par"];
    const bool keep = qs.value("levels_keep_charge", false);
    std::ostringstream out;
    if (done < jobs)
      out << "(Of the sweep's " << jobs << " jobs, " << done << " have finished; the others are still to "
          << "run.) ";
    out << "Extinction, absorption and scattering efficiencies were computed in the discrete-dipole "
           "approximation with "
        << ddscat_text << " for a target of " << particle["dipoles"].get<long>() << " dipoles (grid edge "
        << particle["grid_edge"].get<int>() << "), effective radii ";
    for (size_t i = 0; i < shaping["radii_um"].size(); ++i)
      out << (i ? ", " : "") << G(shaping["radii_um"][i].get<double>());
    out << " um (dipole spacing " << G(spacing_low * 1000) << (spacing_high > spacing_low ? "-" + G(spacing_high * 1000) : "")
        << " nm), wavelengths " << G(first) << "-" << G(last) << " um (" << w["count"].get<long>() << ", "
        << w["spacing"].get<std::string>() << "), |m|kd " << (mkd_low < mkd ? "from " + G(mkd_low) + " to " : "at most ")
        << G(mkd) << ", polarizabilities "
        << provenance.value("polarizability", json("of ddscat.par")).get<std::string>() << ", error tolerance "
        << (provenance.value("tolerance", json()).is_number() ? G(provenance["tolerance"].get<double>()) : "of ddscat.par")
        << (orientations > 1 ? ", averaged over " + std::to_string(orientations) + " target orientations"
                             : ", in one orientation of the target");
    // The incident polarization, when the sweep chose it.
    const std::string polarization = shaping.value("polarization", std::string());
    if (shaping.value("average", std::string()) == "random")
      out << " (the random-orientation average by a quadrature exact in the small-particle limit: beta at three "
             "angles, cos theta at three by Simpson's rule)";
    if (shaping.value("average", std::string()) == "random-fine")
      out << " (the random-orientation average: beta at nine angles, cos theta at five by Simpson's rule, checked "
             "against the nine of them that a quadrature exact in the small-particle limit takes, in "
             "average-check.csv)";
    if (polarization == "both") out << ", both incident polarizations averaged";
    if (!polarization.empty() && polarization != "both")
      out << ", the light polarized along the particle's " << polarization << " axis";
    out << ". ";
    if (shaping.value("linear", false))
      out << "The charged potentials' change of Q_ext was found to first order in the change of the dipoles' "
             "polarizabilities, by reciprocity from two solves of the neutral particle per radius (the light and the "
          << (adda
                  ? "light reversed; the dipoles' exciting fields from ADDA's dipole polarizations, -store_dip_pol)"
                  : "light reversed; the dipoles' exciting fields from DDSCAT's nearfield output)")
          << ", not by solving the charged particle; their Q_abs and Q_sca were not computed"
          << (shaping.value("check", 0) > 0
                  ? "; at one wavelength in every " + std::to_string(shaping["check"].get<int>()) +
                        " the charged particle was also solved in full as a check (dQ_ext_full and "
                        "check_rel in differences.csv)"
                  : std::string())
          << (shaping.contains("neutral") && shaping["neutral"].is_string()
                  ? "; the two neutral solves were those of the sweep in " + shaping["neutral"].get<std::string>() +
                        " (the same particle, settings and engine, checked dipole by dipole), which served this "
                        "sweep's carriers too"
                  : std::string())
          << ". ";
    out << ShapeSentence(dir, shaping["radii_um"]);
    // A grain from a description: which, and how its staircase meets the exact solid.
    if (record.contains("grain") && record["grain"].is_object()) {
      const json& grain = record["grain"];
      out << "The grain was made from its description " << grain.value("description", std::string("?"))
          << " (digest " << grain.value("description_digest", std::string("?")) << "), a dipole wherever its centre lies "
          << "inside the exact solid; " << grain.value("staircase", std::string()) << ". ";
      for (const json& w : grain.value("warnings", json::array())) out << "Note: " << w.get<std::string>() << ". ";
    }
    // Where the base materials' indices came from: the titles of the tables.
    std::vector<std::string> titles;
    for (const json& job : record["jobs"]) {
      titles = TableTitles(dir + "/" + job["folder"].get<std::string>());
      if (!titles.empty()) break;
    }
    if (!titles.empty()) {
      out << "The refractive indices came from the tables \"";
      for (size_t i = 0; i < titles.size(); ++i) out << (i ? "\", \"" : "") << titles[i];
      out << "\". ";
    }
    out << "The particle's charge was ";
    if (target.is_object() && target.value("charge_model", json()).is_string()) {
      const std::string model = target["charge_model"].get<std::string>();
      if (model == "conductor") {
        out << "that of its own shape as a conductor";
        // The capacitance in the grain's own length: solved on the lattice of unit spacing, so
        // times the spacing at each radius (and against the sphere of the same volume, C = a).
        const long dipoles = record["particle"].value("dipoles", 0L);
        if (target.value("capacitance_4pi_eps0_nm", json()).is_string() && dipoles > 0 &&
            !shaping["radii_um"].empty()) {
          const double lattice = std::strtod(target["capacitance_4pi_eps0_nm"].get<std::string>().c_str(), nullptr);
          const double per_radius = lattice * std::cbrt(4 * 3.141592653589793 / (3.0 * static_cast<double>(dipoles)));
          const double a_nm = 1000 * shaping["radii_um"][0].get<double>();
          out << " (capacitance 4 pi eps0 x " << G(per_radius * a_nm) << " nm at a_eff " << G(a_nm / 1000)
              << " um, " << G(per_radius) << " times the radius of the sphere of the same volume)";
        }
      }
      else if (model == "sphere")
        out << "that of a conducting sphere of the same volume, in equal parts on the outer surface voxels";
      else if (model.rfind("file:", 0) == 0)
        out << "given per dipole in " << model.substr(5);
      else
        out << model;
      out << ", ";
    }
    out << "smoothed over the surface (s = " << G(qs["surface_smoothing"].get<double>()) << ", v = "
        << G(qs["volume_smoothing"].get<double>()) << ") and quantised into " << qs["levels"].get<int>() << " levels"
        << (keep ? " that keep the charge (each level the mean charge of its voxels)" : "") << ", which carry "
        << G(100 * particle["represented_share"].get<double>()) << "% of it; at the potentials ";
    for (size_t i = 0; i < shaping["potentials_V"].size(); ++i)
      out << (i ? ", " : "") << G(shaping["potentials_V"][i].get<double>());
    const std::string place = particle.value("carriers", std::string("layer"));
    out << " V the particle carries up to " << G(charge_high) << " elementary charges. "
        << (place == "sheet"
                ? "The surplus carriers form a sheet along the surface: each charged surface dipole is anisotropic, "
                  "the free carriers in its two principal permittivities along the surface and the uncharged "
                  "material along the normal (the normal from the outline within " + std::to_string(kNormalRadius) +
                      " dipoles); their permittivity holds the carriers of the charge's magnitude ("
                : place == "volume"
                      ? "The surplus carriers are spread evenly through the grain: every dipole's permittivity holds "
                        "the same carrier density, the whole charge over the whole volume ("
                      : "Each charged dipole's permittivity holds the free carriers of its charge's magnitude, "
                        "isotropically (")
        << (shaping["model"] == "drude" ? "Drude form" : "the suite's original form") << "; density up to "
        << G(carriers) << " m^-3";
    // The sheet's own measures, which do not depend on the grid: its surface density (the volume
    // density over one dipole spacing) and its static sheet conductivity n_s e^2 / (m* m_e gamma).
    if (place == "sheet") {
      const json& c = record.value("constants", json::object());
      const double e = c.value("e_C", 1.602e-19), me = c.value("m_e_kg", 9.1093825e-31);
      const double surface = carriers * spacing_low * 1e-6;
      out << " in a surface density up to " << G(surface) << " m^-2, a static sheet conductivity up to "
          << G(surface * e * e / (qm["effective_mass"].get<double>() * me * damping)) << " S";
    }
    out << ", hbar omega_p up to " << G(plasma) << " eV, damping rate " << G(damping)
        << " s^-1, effective mass " << G(qm["effective_mass"].get<double>()) << " m_e), with the "
        << (record.value("constants", json::object()).value("name", "suite") == std::string("codata2018")
                ? "CODATA 2018 constants"
                : "suite's rounded constants")
        << ".";
    // The sheet's local-field factor, when its tables carry one.
    if (record.contains("local_field") && record["local_field"].is_object()) {
      double low = 1e300, high = -1e300;
      for (const json& node : record["local_field"].value("nodes", json::array()))
        for (const json& material : node["G"])
          for (const json& level : material) low = std::min(low, level[0].get<double>()), high = std::max(high, level[0].get<double>());
      out << " Each charged surface dipole's change of permittivity was divided by the sheet's local-field factor G "
             "(from quasi-static solves of the neutral particle, each material at the real part of its permittivity "
             "held within 0.5-10, where the staircase has no surface mode: per level the mean over its surface dipoles "
             "of the square of the tangential field they see against that of the dipoles at least three layers deep "
             "within four dipoles), since the staircase's edge and corner dipoles do not see the tangential field of "
             "the surface they stand for; G lies between " << G(low) << " and " << G(high) << ".";
    }
    // The theory set beside the spectra, when the sweep computed it.
    if (record.contains("theory") && record["theory"].is_object()) {
      const json& theory = record["theory"];
      std::string methods;
      for (const json& m : theory.value("methods", json::array())) methods += (methods.empty() ? "" : ", ") + m.get<std::string>();
      const std::string polarization = theory.value("polarization", std::string("random"));
      const bool small = methods.find("small-ellipsoid") != std::string::npos;
      out << " The spectra were compared with " << (small ? "the small-particle (quasi-static) limit of the ellipsoid, "
                                                            "with the radiative correction"
                                                          : "Mie theory (Bohren & Huffman; the sheet after Bohren & Hunt 1977)")
          << " (" << methods << (small ? "; " + theory.value("validity", std::string()) : std::string()) << "), "
          << (polarization == "random" ? std::string("averaged over random orientations")
                                       : "the light polarized along the particle's " + polarization + " axis")
          << ", the conductor's charge of the same shape, in comparison.csv.";
    }
    out << " Prepared with ddcharge " << record.value("version", std::string("unknown")) << ".\n";
    std::fputs(out.str().c_str(), stdout);
  } catch (const json::exception&) {
    std::printf("qsweep: '%s': its sweep.json lacks what a description needs (made by an earlier version?)\n",
                dir.c_str());
    return 1;
  }
  return 0;
}
