#include "qsweep/options.h"

#include <cctype>
#include <cmath>
#include <sstream>

#include "numtext/numtext.h"
#include "study/distribution.h"
#include "theory/particle.h"

namespace {

// A comma-separated list of numbers; false when any is not one.
bool ParseList(const std::string& text, std::vector<float>& values) {
  values.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    float v = 0;
    if (!WholeFloat(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v))
      return false;
    values.push_back(v);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// The first value of a list that an earlier one equals (0 and -0 are one potential); empty when
// every value is new.
std::string Repeated(const std::vector<float>& values) {
  for (size_t i = 0; i < values.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (values[i] == values[k]) return FormatShortest(values[i]) == "-0" ? "0" : FormatShortest(values[i]);
  return "";
}

}  // namespace

const char* SweepUsage() {
  return "Usage: qsweep [OPTIONS]          (in a folder where qsmooth has run)\n"
         "       qsweep --collect DIR\n"
         "Extinction spectra of the charged particle: one DDSCAT folder per potential and radius,\n"
         "DDSCAT run in each, the results in DIR/spectra.csv and DIR/spectra.svg.\n"
         "Choosing (README, \"Which way for which study\"): quote results converged over --grids; in\n"
         "the visible full solves serve; on a polar crystal's band sheet carriers need --linear (their\n"
         "one-layer change is several times the permittivity there); quote bands.csv's shift per volt.\n"
         "  --potentials LIST   volts, comma-separated (default: 0 and qmatgen.par's)\n"
         "  --radii LIST        effective radii in um (default: ddscat.par's radius range)\n"
         "  --wavelengths \"FIRST LAST COUNT LIN|INV|LOG\"   in um (default: ddscat.par's)\n"
         "  --model drude|original    the added permittivity (default: qmatgen.par's choice;\n"
         "                            specified is another name of original)\n"
         "  --constants suite|codata  the tables' physical constants: the suite's rounded ones\n"
         "                            (default) or CODATA 2018\n"
         "  --polarizability GKDLDR|LATTDR|FLTRCD   DDSCAT's dipole polarizabilities (default:\n"
         "                      ddscat.par's); FLTRCD, the filtered coupled dipoles, for large |m|;\n"
         "                      IGT_SO (--engine adda): ADDA's integrated Green's tensor\n"
         "  --tolerance TOL     DDSCAT's error tolerance (default: ddscat.par's, 1e-8 with --precise)\n"
         "  --grids E1,E2[,E3...]   the particle made anew at each grid edge (two or more, increasing;\n"
         "                      a particle of makeexample, or DDSCAT's ELLIPSOID through qimport),\n"
         "                      one sweep each in DIR/grid-E, and\n"
         "                      DIR/converged.csv: every spectrum extrapolated to zero dipole spacing\n"
         "  --grid-plot UM      the wavelength of DIR/convergence.svg (default: the 0 V peak)\n"
         "  --refit DIR [--use-grids E1,E2,...]   the grids' analysis (converged.csv, peaks.csv,\n"
         "                      bands.csv) again without DDSCAT, on the grids named, into\n"
         "                      DIR/refit-E1-E2-...\n"
         "  --carriers sheet|layer|volume   where the surplus carriers sit (default: qmatgen.par's\n"
         "                      word, else layer): a gas along the surface, moving only along it;\n"
         "                      isotropic carriers in each level's voxels; spread through the grain\n"
         "  --local-field on|off   sheet carriers: their change of permittivity divided by the\n"
         "                      local-field factor G of the staircase's surface dipoles, from\n"
         "                      quasi-static solves of the neutral particle (default on; off: the\n"
         "                      uncorrected sheet, for comparison)\n"
         "  --engine ddscat|adda   the engine that solves the jobs (default ddscat); adda: one ADDA\n"
         "                      run per wavelength on the same dipoles and tables (the light along x,\n"
         "                      no --orientations; --linear with GKDLDR from ADDA's dipole\n"
         "                      polarizations; sheet carriers with --linear only)\n"
         "  --adda EXE          with --engine adda, run ADDA (scripts/adda-build); without it,\n"
         "                      prepare only\n"
         "  --mpi N             with --engine adda, each run on N MPI processes of ADDA's MPI build\n"
         "                      (adda_mpi, beside --adda's or named by it): mpirun, or srun within\n"
         "                      a Slurm job (sweep.sbatch asks for N tasks)\n"
         "  --ddscat EXE        run DDSCAT; without it, prepare the folders, DIR/jobs.txt\n"
         "                      (GNU parallel) and DIR/sweep.sbatch (Slurm) only\n"
         "  --jobs N            DDSCAT runs at once (default: one per core)\n"
         "  --max-jobs N        the most job folders a sweep may make (default 1000)\n"
         "  --out DIR           the sweep folder (default: sweep); an existing one is refused\n"
         "  --resume            keep the finished jobs of DIR and run the others\n"
         "  --precise           tables in double precision with 9 digits, DDSCAT's TOL 1e-8; needs a\n"
         "                      DDSCAT built with scripts/ddscat-build --double\n"
         "  --linear            every charged potential's change of Q_ext to first order from two\n"
         "                      solves of the neutral particle per radius (the light and the light\n"
         "                      reversed; DDSCAT's nearfield option keeps the dipoles' polarizations):\n"
         "                      Q_abs and Q_sca of the charged rows are left empty (docs/linear.md)\n"
         "  --neutral DIR       with --linear, the neutral solves of DIR (an earlier --linear sweep of\n"
         "                      the same particle, settings and engine, other carriers or potentials)\n"
         "                      serve this sweep, which solves none of its own: ddscat.par's lines and\n"
         "                      every dipole's neutral permittivity are checked to be the same;\n"
         "                      with --grids, DIR is a sweep over the same grids\n"
         "  --check N           with --linear, every Nth wavelength of the charged potentials also\n"
         "                      solved in full: differences.csv's dQ_ext_full and check_rel, a\n"
         "                      warning above 1% (use --precise: a plain full solve cannot resolve it)\n"
         "  --collect DIR       gather what the jobs of DIR left: spectra.csv and the plot\n"
         "  --describe DIR      a methods paragraph of the sweep in DIR, from its record and jobs\n"
         "  --mean DIR1,DIR2,...   the realizations' sweeps (other seeds, the same settings) averaged into\n"
         "                      DIR/mean.csv with --out DIR: the mean Q_ext and dQ_ext and their spread\n"
         "  --axes DIRX,DIRY,DIRZ   three sweeps of one particle, each with --polarization x, y, z,\n"
         "                      averaged over the axes into DIR/mean.csv with --out DIR: the random\n"
         "                      orientation average where the small-particle limit holds\n"
         "  --orientations \"BMIN BMAX NB TMIN TMAX NT PMIN PMAX NP\"   average every job over the\n"
         "                      target orientations of DDSCAT's beta, theta, phi ranges (degrees)\n"
         "  --polarization x|y|z|both   the light polarized along the particle's axis x, y or z (one\n"
         "                      orientation, one polarization: IORTH 1), or both of ddscat.par's\n"
         "                      polarizations averaged (IORTH 2)\n"
         "  --average random    every job averaged over random orientations: 9 orientations (beta\n"
         "                      3, cos theta by Simpson's rule 3) and both polarizations, exact for a\n"
         "                      particle in the small-particle limit\n"
         "  --average random-fine   45 orientations (beta 9, cos theta 5), which hold the 9 of random:\n"
         "                      DIR/average-check.csv compares the two averages, for a larger particle\n"
         "  --density G_CM3     the grain's density: mass coefficients (cm^2/g) in DIR/cross_sections.csv\n"
         "  --distribution \"power Q\"|\"lognormal A0_UM SIGMA\"   grains of every radius swept (three or\n"
         "                      more, an odd count for the error) in that size distribution: their mean\n"
         "                      cross-sections and (with --density) kappa, and the changes, in\n"
         "                      DIR/distribution.csv (MRN: \"power 3.5\")\n"
         "  --theory x|y|z|random   the exact spectra of the particle beside DDSCAT's (Mie theory, or\n"
         "                      a small ellipsoid) with the light polarized along its axis x, y or z\n"
         "                      or averaged over random orientations: DIR/theory/, DIR/comparison.csv\n"
         "  --help              this text\n";
}

// More MPI processes per run than any grain the suite makes has use for (a million dipoles each).
constexpr int kMaxMpiProcesses = 4096;

bool ParseSweepArgs(const std::vector<std::string>& args, SweepOptions& o, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") {
      o.help = true;
      continue;
    }
    if (flag == "--resume") {
      o.resume = true;
      continue;
    }
    if (flag == "--precise") {
      o.precise = true;
      continue;
    }
    if (flag == "--linear") {
      o.linear = true;
      continue;
    }
    const bool takes_value = flag == "--potentials" || flag == "--radii" ||
                             flag == "--wavelengths" || flag == "--ddscat" || flag == "--jobs" ||
                             flag == "--out" || flag == "--collect" || flag == "--model" ||
                             flag == "--max-jobs" || flag == "--constants" || flag == "--describe" ||
                             flag == "--orientations" || flag == "--carriers" ||
                             flag == "--polarizability" || flag == "--tolerance" ||
                             flag == "--grids" || flag == "--grid-plot" || flag == "--theory" ||
                             flag == "--refit" || flag == "--use-grids" || flag == "--polarization" ||
                             flag == "--density" || flag == "--average" || flag == "--check" ||
                             flag == "--local-field" || flag == "--engine" || flag == "--adda" || flag == "--mpi" ||
                             flag == "--neutral" || flag == "--mean" || flag == "--distribution" || flag == "--axes";
    if (!takes_value) {
      error = "unknown option '" + flag + "' (qsweep --help lists them)";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = flag + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    auto bad = [&](const char* expected) {
      error = flag + " got '" + value + "': " + expected;
      return false;
    };
    if (flag == "--potentials") {
      if (!ParseList(value, o.potentials))
        return bad("a comma-separated list of numbers (volts) is expected");
      // Two jobs of one potential would be one result twice: refused rather than merged, so that
      // a list typed wrong is seen.
      const std::string twice = Repeated(o.potentials);
      if (!twice.empty()) return bad(("the potential " + twice + " appears twice (0 and -0 are one)").c_str());
    } else if (flag == "--radii") {
      if (!ParseList(value, o.radii)) return bad("a comma-separated list of radii in um is expected");
      for (float r : o.radii)
        if (!(r > 0)) return bad("every radius must be above 0");
      const std::string twice = Repeated(o.radii);
      if (!twice.empty()) return bad(("the radius " + twice + " appears twice").c_str());
    } else if (flag == "--wavelengths") {
      if (!ParseRange(value, o.wavelengths))
        return bad("\"FIRST LAST COUNT LIN|INV|LOG\" is expected, wavelengths and count above 0");
      o.has_wavelengths = true;
    } else if (flag == "--jobs") {
      if (!WholeDecimalInt(value, o.jobs) || o.jobs < 1) return bad("a whole number 1 or more is expected");
    } else if (flag == "--mpi") {
      if (!WholeDecimalInt(value, o.mpi) || o.mpi < 1 || o.mpi > kMaxMpiProcesses)
        return bad(("a whole number from 1 to " + std::to_string(kMaxMpiProcesses) + " is expected").c_str());
    } else if (flag == "--check") {
      if (!WholeDecimalInt(value, o.check) || o.check < 1) return bad("a whole number 1 or more is expected");
    } else if (flag == "--max-jobs") {
      if (!WholeDecimalInt(value, o.max_jobs) || o.max_jobs < 1) return bad("a whole number 1 or more is expected");
    } else if (flag == "--constants") {
      if (value != "suite" && value != "codata") return bad("suite or codata is expected");
      o.codata = value == "codata";
    } else if (flag == "--carriers") {
      CarrierPlace place;
      if (!ParseCarrierPlace(value, place)) return bad("sheet, layer or volume is expected");
      o.carriers = CarrierPlaceName(place);
    } else if (flag == "--grids" || flag == "--use-grids") {
      // Whole decimal edges, as every count an option takes (not 8.0, +8 or 08).
      std::vector<int>& grids = flag == "--grids" ? o.grids : o.use_grids;
      grids.clear();
      bool increasing = true;
      std::istringstream entries(value + ",");
      for (std::string entry; increasing && std::getline(entries, entry, ',');) {
        int edge = 0;
        increasing = !entry.empty() && std::isdigit(static_cast<unsigned char>(entry[0])) &&
                     WholeDecimalInt(entry, edge) && edge >= 4 && edge <= kMaxRes &&
                     (grids.empty() || edge > grids.back());
        grids.push_back(edge);
      }
      increasing = increasing && grids.size() >= 2 && value.back() != ',';
      if (!increasing)
        return bad(("two or more whole grid edges (4.." + std::to_string(kMaxRes) +
                    "), increasing, comma-separated, are expected").c_str());
    } else if (flag == "--engine") {
      if (value != "ddscat" && value != "adda") return bad("ddscat or adda is expected");
      o.engine = value;
    } else if (flag == "--adda") {
      o.adda = value;
    } else if (flag == "--local-field") {
      if (value != "on" && value != "off") return bad("on or off is expected");
      o.local_field = value;
    } else if (flag == "--average") {
      if (value != "random" && value != "random-fine") return bad("random or random-fine is expected");
      o.average = value;
    } else if (flag == "--density") {
      if (!WholeFloat(value, o.density) || !(o.density > 0) || !std::isfinite(o.density))
        return bad("a density above 0 in g/cm^3 is expected");
    } else if (flag == "--distribution") {
      SizeDistribution d;
      const std::string why = ParseDistribution(value, d);
      if (!why.empty()) return bad(why.c_str());
      o.distribution = DistributionName(d);
    } else if (flag == "--polarization") {
      if (value != "x" && value != "y" && value != "z" && value != "both")
        return bad("x, y or z (the particle's axis along the light's polarization) or both is expected");
      o.polarization = value;
    } else if (flag == "--theory") {
      Polarization polarization;
      if (!ParsePolarization(value, polarization))
        return bad("x, y or z (the particle's axis along the light's polarization) or random is expected");
      o.theory = value;
    } else if (flag == "--grid-plot") {
      if (!WholeFloat(value, o.grid_plot) || !(o.grid_plot > 0)) return bad("a wavelength above 0 (um) is expected");
    } else if (flag == "--polarizability") {
      std::string upper = value;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper != "GKDLDR" && upper != "LATTDR" && upper != "FLTRCD" && upper != "IGT_SO")
        return bad("GKDLDR, LATTDR, FLTRCD or (with --engine adda) IGT_SO is expected");
      o.polarizability = upper;
    } else if (flag == "--tolerance") {
      float tolerance = 0;
      if (!WholeFloat(value, tolerance) || !(tolerance >= 1e-12f && tolerance <= 0.1f))
        return bad("a number from 1e-12 to 0.1 is expected");
      o.tolerance = FormatShortest(tolerance);
    } else if (flag == "--model") {
      if (value != "specified" && value != "original" && value != "drude")
        return bad("drude, original or specified (the same as original) is expected");
      o.model = value == "original" ? "specified" : value;
    } else if (value.empty()) {
      return bad("a path is expected");
    } else if (flag == "--ddscat") {
      o.ddscat = value;
    } else if (flag == "--out") {
      o.out = value;
    } else if (flag == "--orientations") {
      if (!ParseOrientations(value, o.orientations))
        return bad("\"BETA_MIN BETA_MAX NBETA THETA_MIN THETA_MAX NTHETA PHI_MIN PHI_MAX NPHI\" is expected "
                   "(degrees: beta and phi 0..360, theta 0..180; counts 1 to 100, at most 10000 "
                   "orientations)");
    } else if (flag == "--describe") {
      o.describe = value;
    } else if (flag == "--neutral") {
      o.neutral = value;
    } else if (flag == "--refit") {
      o.refit = value;
    } else if (flag == "--mean" || flag == "--axes") {
      o.axes = flag == "--axes";
      o.mean.clear();
      std::istringstream folders(value);
      for (std::string folder; std::getline(folders, folder, ',');)
        if (!folder.empty()) o.mean.push_back(folder);
    } else {
      o.collect = value;
    }
  }
  // An option that qualifies another is refused without it, never dropped.
  const char* alone = !o.use_grids.empty() && o.refit.empty() ? "--use-grids chooses the grids of a refit: give it with --refit DIR"
                      : !o.adda.empty() && o.engine != "adda" ? "--adda names ADDA's executable: give it with --engine adda"
                      : o.grid_plot > 0 && o.grids.empty() && o.refit.empty()
                          ? "--grid-plot sets the wavelength of a grids sweep's convergence plot: give it with --grids "
                            "(or --refit DIR)"
                          : nullptr;
  if (alone && !o.help) {
    error = alone;
    return false;
  }
  return true;
}

bool ParseOrientations(const std::string& text, std::vector<float>& values) {
  std::istringstream words(text);
  std::vector<float> read;
  long product = 1;
  for (std::string word; words >> word;) {
    float v = 0;
    if (read.size() == 9 || !WholeFloat(word, v)) return false;
    const size_t at = read.size() % 3;
    const float top = read.size() / 3 == 1 ? 180.0f : 360.0f;
    if (at < 2 && !(v >= 0.0f && v <= top)) return false;
    if (at == 1 && v < read.back()) return false;
    if (at == 2) {
      int count = 0;
      if (!WholeDecimalInt(word, count) || count < 1 || count > kMaxAngleCount) return false;
      product *= count;
      if (product > kMaxOrientations) return false;
    }
    read.push_back(v);
  }
  if (read.size() != 9) return false;
  values = read;
  return true;
}
