// qtheory: the exact spectra of the folder's particle with its surplus carriers (Mie theory for
// spheres, the small-particle limit for ellipsoids and clusters of spheres), in qsweep's columns,
// for a sweep's options.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "qsweep/options.h"
#include "qsweep/results.h"
#include "qsweep/theory.h"
#include "sweep/console.h"

namespace {

const char kUsage[] =
    "Usage: qtheory [OPTIONS]          (in a folder where qsmooth has run)\n"
    "The exact spectra of the particle with its surplus carriers, where theory has them: Mie theory\n"
    "for makeexample's spheres (homogeneous, coated, with a sheet or a layer of carriers, or volume\n"
    "carriers), the small-particle limit for its ellipsoids and DDSCAT's ellipsoid (qimport) and for\n"
    "a grain of monomers that touch or stand apart (a cluster: multipoles about every centre, volume\n"
    "carriers), each with a conductor's charge. Writes DIR/spectra.csv and DIR/differences.csv in qsweep's columns\n"
    "with the method (theory) and its validity, and DIR/bands.csv: the peaks of Q_ext inside the\n"
    "wavelengths, per potential and radius.\n"
    "  --potentials LIST   volts, comma-separated (default: 0 and qmatgen.par's)\n"
    "  --radii LIST        effective radii in um (default: ddscat.par's radius range)\n"
    "  --wavelengths \"FIRST LAST COUNT LIN|INV|LOG\"   in um (default: ddscat.par's)\n"
    "  --model drude|original    the added permittivity (default: qmatgen.par's choice)\n"
    "  --constants suite|codata  the physical constants (default: the suite's)\n"
    "  --carriers sheet|layer|volume   where the surplus carriers sit (default: qmatgen.par's)\n"
    "  --polarization x|y|z|random     the light polarized along the particle's axis x, y or z, or\n"
    "                      the average over random orientations (default: random)\n"
    "  --density G_CM3     with --distribution: its mass coefficients (cm^2/g)\n"
    "  --distribution \"power Q\"|\"lognormal A0_UM SIGMA\"   grains of every radius (three or more) in\n"
    "                      that size distribution: DIR/distribution.csv, as qsweep writes it\n"
    "  --out DIR           the folder to write (default: theory); an existing one is refused\n"
    "  --help              this text\n";

// The options a sweep shares with the theory, read by the sweep's own parser; --polarization is
// the sweep's --theory.
bool ParseTheoryArgs(const std::vector<std::string>& args, SweepOptions& o, std::string& error) {
  std::vector<std::string> passed;
  std::string polarization = "random";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") {
      passed.push_back(flag);
      continue;
    }
    const bool shared = flag == "--potentials" || flag == "--radii" || flag == "--wavelengths" || flag == "--model" ||
                        flag == "--constants" || flag == "--carriers" || flag == "--out" || flag == "--density" ||
                        flag == "--distribution";
    if (!shared && flag != "--polarization") {
      error = "unknown option '" + flag + "' (qtheory --help lists them)";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = flag + " needs a value";
      return false;
    }
    if (flag == "--polarization") {
      polarization = args[++i];
      continue;
    }
    passed.push_back(flag);
    passed.push_back(args[++i]);
  }
  passed.push_back("--theory");
  passed.push_back(polarization);
  o.out = "theory";
  if (ParseSweepArgs(passed, o, error)) return true;
  if (error.rfind("--theory", 0) == 0) error.replace(0, 8, "--polarization");
  return false;
}

int Run(int argc, char** argv) {
  if (AnswerVersion(argc, argv)) return 0;
  SetFailingProgram("qtheory");
  SweepOptions options;
  std::string error;
  if (!ParseTheoryArgs(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    std::printf("qtheory: %s\n", error.c_str());
    return 1;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::error_code ignored;
  if (std::filesystem::exists(std::filesystem::symlink_status(options.out, ignored))) {
    std::printf("qtheory: '%s' exists: choose another --out\n", options.out.c_str());
    return 1;
  }
  // The folder's inputs read as a sweep reads them; then the theory at every point.
  SweepPlan plan;
  Polarization polarization = Polarization::kRandom;
  ParsePolarization(options.theory, polarization);
  std::vector<TheoryRow> rows;
  std::vector<TheoryBand> bands;
  if (PlanSweep(options, plan) || PlanTheory(plan, polarization, rows) ||
      PlanTheoryBands(plan, polarization, bands))
    return 1;
  std::string spectra;
  if (WriteTheory(plan.dir, plan.potentials, rows) || WriteTheoryBands(plan.dir, bands) ||
      !ReadWholeFile((plan.dir + "/spectra.csv").c_str(), spectra) ||
      WriteDistribution(plan.dir, options.distribution, options.density, spectra)) {
    // The folder is this run's own (it did not exist): a half-written one would only stand in the
    // way of the next run.
    std::filesystem::remove_all(plan.dir, ignored);
    return 1;
  }
  std::printf("%s/spectra.csv: %zu potentials x %zu radii x %d wavelengths, %s (%s)\n", plan.dir.c_str(),
              plan.potentials.size(), plan.radii.size(), plan.wavelengths.count, rows.back().result.method.c_str(),
              rows.back().result.validity.c_str());
  std::printf("%s/bands.csv: %zu bands of Q_ext inside the wavelengths\n", plan.dir.c_str(), bands.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunGuarded(Run, argc, argv); }
