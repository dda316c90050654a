#include "sweep/plan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include <sched.h>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"
#include "qmatgen/materials.h"
#include "engine/adda/adda.h"
#include "engine/ddscat/ddscat.h"
#include "process/child.h"
#include "sweep/average.h"
#include "qsmooth/params.h"
#include "rangeline/rangeline.h"
#include "sweep/console.h"
#include "sweep/record.h"

namespace fs = std::filesystem;

namespace {

int Fail(const std::string& message) { return SweepFail(message); }

// ddscat.par as qmatgen reads it, quietly: the material files and the range lines. 0, or 1
// after a message.
int ReadParFile(RunState& state, std::string& wavelengths_line, std::string& radii_line) {
  std::FILE* scratch = std::tmpfile();
  File in(OpenForReading("ddscat.par"));
  if (!scratch || !in) {
    if (scratch) std::fclose(scratch);
    return Fail("no readable 'ddscat.par' here");
  }
  int status;
  const std::string why = Quietly([&] { return RewriteParFile(in.get(), scratch, state); }, status);
  std::fclose(scratch);
  if (status) return Fail("'ddscat.par' is unusable: " + why);
  std::rewind(in.get());
  std::string line;
  for (bool more = true; more;) {
    more = ReadLine(in.get(), line);
    const RangeKind kind = RangeLineKind(line);
    if (kind == RangeKind::kWavelengths && wavelengths_line.empty()) wavelengths_line = line;
    if (kind == RangeKind::kRadii && radii_line.empty()) radii_line = line;
  }
  return 0;
}

// The inputs of qmatgen, each readable, with the program to run where one is missing; ddscat.par
// read as qmatgen reads it and its tables there. 0, or 1 after a message.
int CheckInputs(RunState& state, std::string& wavelengths_line, std::string& radii_line) {
  const struct {
    const char* name;
    const char* hint;
  } inputs[] = {{"shape.3d", "the particle"},       {"shape.3m", "run qsmooth first"},
                {"charge.dat", "run qsmooth first"}, {"shape.dat", "DDSCAT's shape file"},
                {"materials.dat", "the base materials"}, {"ddscat.par", "DDSCAT's parameters"},
                {"qmatgen.par", "potential, temperature, coefficient"},
                {"qsmooth.par", "qsmooth's parameters"}, {"shape.3c", "the charge of the particle"}};
  for (const auto& input : inputs) {
    File file(OpenForReading(input.name));
    if (!file) return Fail(std::string("no readable '") + input.name + "' here (" + input.hint + ")");
  }
  state.materials = 1;
  state.levels = 1;
  if (ReadParFile(state, wavelengths_line, radii_line)) return 1;
  for (const std::string& table : state.matfilename) {
    File file(OpenForReading(table.c_str()));
    if (!file) return Fail("no base table '" + table + "' (named in 'ddscat.par')");
  }
  return 0;
}

// Two values closer than 1e-4 of the larger (DDSCAT's five printed digits, and the suite's match
// of a printed value to its job), in the order given; {0, 0} when there are none.
std::pair<float, float> AlikeInPrint(const std::vector<float>& values) {
  std::vector<float> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); ++i)
    if (static_cast<double>(sorted[i]) - static_cast<double>(sorted[i - 1]) <= 1e-4 * static_cast<double>(sorted[i]))
      return {sorted[i - 1], sorted[i]};
  return {0.0f, 0.0f};
}

// The wavelengths and radii, from the options or ddscat.par, the jobs they make bounded by
// --max-jobs before any radius is made, none two that DDSCAT prints alike. 0, or 1 after a message.
int ReadRanges(const SweepOptions& o, const std::string& wavelengths_line, const std::string& radii_line,
               SweepPlan& plan) {
  if (o.has_wavelengths) {
    plan.wavelengths = o.wavelengths;
  } else if (!ParseRange(wavelengths_line, plan.wavelengths)) {
    return Fail("'ddscat.par' gives no wavelength range of the form FIRST LAST COUNT HOW: "
                "give --wavelengths");
  }
  if (plan.wavelengths.count > kMaxWavelengths)
    return Fail("the sweep would compute " + std::to_string(plan.wavelengths.count) +
                " wavelengths, more than " + std::to_string(kMaxWavelengths) +
                " (DDSCAT 7.3 computes at most that many in one run): sweep fewer");
  plan.radii = o.radii;
  const size_t potentials = plan.potentials.size();
  auto too_many = [&](long long radii) {
    const long long jobs = static_cast<long long>(potentials) * radii;
    if (jobs <= o.max_jobs) return false;
    Fail("the sweep would make " + std::to_string(jobs) + " job folders (" + std::to_string(potentials) +
         " potentials x " + std::to_string(radii) + " radii), more than --max-jobs allows (" +
         std::to_string(o.max_jobs) + "): sweep fewer, or raise --max-jobs");
    return true;
  };
  if (plan.radii.empty()) {
    Range radii;
    if (!ParseRange(radii_line, radii))
      return Fail("'ddscat.par' gives no radius range of the form FIRST LAST COUNT HOW: give --radii");
    // Counted before the radii are made: a count of 1e9 must not fill the memory first.
    if (too_many(radii.count)) return 1;
    plan.radii = ExpandRange(radii);
  }
  if (too_many(static_cast<long long>(plan.radii.size()))) return 1;
  // DDSCAT prints radii and wavelengths with five digits, and results are matched to their job by
  // them: two values it cannot tell apart would mix up their rows.
  for (const auto& [what, values] : {std::make_pair("wavelengths", ExpandRange(plan.wavelengths)),
                                     std::make_pair("radii", plan.radii)}) {
    const std::pair<float, float> alike = AlikeInPrint(values);
    if (alike.first > 0)
      return Fail(std::string("the ") + what + " " + FormatGeneral(alike.first) + " and " +
                  FormatGeneral(alike.second) + " um are closer than DDSCAT's five printed digits tell "
                  "apart (1e-4 of each other): their results would be mixed up; space them further apart");
  }
  return 0;
}

// qmatgen.par's numbers (the default potentials among them) and qsmooth.par's, and levels made
// from the present inputs. 0, or 1 after a message.
int ReadSettings(RunState& carriers, SmoothParams& smooth) {
  int status = 0;
  const std::string why = Quietly([&] { return ReadCarrierInputs(carriers); }, status);
  if (status) return Fail(why);
  std::string fault;
  File smoothing(OpenForReading("qsmooth.par"));
  if (!ParseParams(smoothing.get(), smooth, fault)) return Fail("'qsmooth.par' is unusable: " + fault);
  std::error_code error;
  const auto levelled = fs::last_write_time("shape.3m", error);
  for (const char* source : {"qsmooth.par", "shape.3c", "shape.3d"})
    if (fs::last_write_time(source, error) > levelled)
      return Fail(std::string("'shape.3m' is older than '") + source +
                  "': run qsmooth again to make the levels of the present inputs");
  return 0;
}

// Every potential and radius must give finite tables: the top level carries the most. 0, or 1
// after a message naming the values.
int CheckFinite(RunState& carriers, const SweepPlan& plan) {
  TELESO header;
  {
    File shape(OpenForReading("shape.3d", "rb"));
    int ignored = 0;
    Quietly([&] { return ReadShapeHeader(shape.get(), header, "shape.3d"); }, ignored);
  }
  carriers.rekv = EquivalentRadius(header.realno);
  for (float potential : plan.potentials)
    for (float radius : plan.radii) {
      CarrierParams top = RunCarrierParams(carriers);
      top.voltage = potential;
      top.reff = radius;
      // The top level: the maximum's band, or the last of the measured level charges.
      const int L = top.level_charge.empty() ? 2 : static_cast<int>(top.level_charge.size());
      const std::string beyond = CarrierFault(L - 1, L, top);
      if (!beyond.empty()) return Fail(beyond + ": its tables would not be finite numbers");
    }
  return 0;
}

}  // namespace

std::string AbsoluteFolder(const std::string& given) {
  std::string folder = fs::absolute(given).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

namespace {

// Whether a path holds a control character (a line break, a tab), which cannot go into jobs.txt
// and sweep.sbatch safely: a line break there would start a command of its own.
bool HoldsControlCharacter(const std::string& path) {
  return std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// The sweep folder: a path that may go into scripts, new, or (resuming) one that qsweep made
// with the same shaping inputs. 0, or 1 after a message.
int CheckFolder(const SweepOptions& o, SweepPlan& plan) {
  std::error_code error;
  plan.dir = AbsoluteFolder(o.out);
  if (HoldsControlCharacter(plan.dir))
    return Fail("the sweep folder '" + plan.dir + "' holds a control character (a line break, a tab): "
                  "its path cannot go into jobs.txt and sweep.sbatch safely; choose another --out");
  if (!fs::exists(fs::symlink_status(plan.dir, error))) return 0;
  if (!o.resume)
    return Fail("'" + o.out + "' exists: --resume finishes its jobs, --out chooses another folder");
  if (!fs::is_directory(plan.dir, error)) return Fail("'" + o.out + "' is no folder");
  nlohmann::json stored;
  if (!ReadRecord(plan.dir + "/sweep.json", stored))
    return Fail("'" + o.out + "' holds no record of a sweep (sweep.json): only a folder that "
                "qsweep made can be resumed; choose another --out");
  const std::string refusal = ResumeRefusal(o.out, stored["shaping"], plan.shaping);
  return refusal.empty() ? 0 : Fail(refusal);
}

// Whether shape.dat's target axes A_1 and A_2 are its grid's x and y (as the suite's makers and
// qimport's DDSCAT targets write them).
bool TargetAxesAreTheGrids() {
  File shape(OpenForReading("shape.dat"));
  if (!shape) return false;
  std::string line;
  int found = 0;
  for (int i = 0; i < 8 && ReadLine(shape.get(), line); ++i) {
    double v[3] = {0, 0, 0};
    const bool first = line.find("A_1") != std::string::npos, second = line.find("A_2") != std::string::npos;
    if (!first && !second) continue;
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &v[0], &v[1], &v[2]) != 3) return false;
    if (first && !(v[0] == 1 && v[1] == 0 && v[2] == 0)) return false;
    if (second && !(v[0] == 0 && v[1] == 1 && v[2] == 0)) return false;
    ++found;
  }
  return found == 2;
}

// The linear mode's plan: what it serves (a prescription that does not depend on the light's
// polarization), its jobs and the orientation its reversed jobs turn. 0, or 1 after a message.
int CheckLinear(SweepPlan& plan) {
  std::string par;
  ReadWholeFile("ddscat.par", par);
  const std::string prescription = !plan.polarizability.empty() ? plan.polarizability : ParPrescription(par);
  if (prescription == "LATTDR")
    return Fail("--linear needs a polarizability that does not depend on the light's polarization (the reversed "
                "solves must share the forward solve's dipoles): --polarizability GKDLDR or FLTRCD");
  if (prescription != "GKDLDR" && prescription != "FLTRCD")
    return Fail("--linear needs ddscat.par's CALPHA to be GKDLDR or FLTRCD (or --polarizability): got '" +
                prescription + "'");
  plan.orientation = plan.orientations;
  if (plan.orientation.empty() && (plan.polarization.empty() || plan.polarization == "both") &&
      !ParOrientations(par, plan.orientation))
    return Fail("--linear: 'ddscat.par' has no readable orientation lines (NBETA, NTHETA, NPHI)");
  plan.linear = true;
  plan.jobs = MakeLinearJobs(plan.potentials, plan.radii, plan.check);
  plan.shaping["linear"] = true;
  if (plan.check > 0) plan.shaping["check"] = plan.check;
  return 0;
}

// ADDA's jobs: what it serves (no dielectric frame per dipole, one orientation along x, at most
// kAddaMaterials materials) and its record. 0, or 1 after a message.
int CheckAdda(const SweepOptions& o, SweepPlan& plan, int levels) {
  if (!o.ddscat.empty()) return Fail("--engine adda runs ADDA: give its executable with --adda, not --ddscat");
  // Uncharged, a sheet's dipoles are the base material along every axis: nothing to turn.
  const bool charged = std::any_of(plan.potentials.begin(), plan.potentials.end(), [](float u) { return u != 0.0f; });
  if (plan.carriers == CarrierPlace::kSheet && charged && (!o.linear || o.check > 0))
    return Fail("--engine adda: ADDA takes no dielectric frame per dipole, so it cannot solve sheet carriers in full; "
                "choose the layer or volume carriers (--carriers), --linear without --check, or DDSCAT");
  if (!plan.orientations.empty() || !plan.polarization.empty())
    return Fail("--engine adda solves the light along the particle's x, both polarizations averaged: leave out "
                "--orientations, --average and --polarization");
  std::string par;
  ReadWholeFile("ddscat.par", par);
  const std::string prescription = !plan.polarizability.empty() ? plan.polarizability : ParPrescription(par);
  if (AddaPrescription(prescription).empty())
    return Fail("--engine adda: ADDA has no counterpart of the prescription '" + prescription + "'");
  // As the jobs will number them (MaterialsPerBase): a sheet's block begins with its uncharged material.
  RunState counted;
  counted.carriers = plan.carriers;
  counted.levels = levels;
  const long long materials = static_cast<long long>(plan.tables.size()) * MaterialsPerBase(counted);
  if (materials > kAddaMaterials)
    return Fail("--engine adda: the jobs would have " + std::to_string(materials) + " materials, ADDA takes at most " +
                std::to_string(kAddaMaterials) + " (fewer levels in 'qsmooth.par', or DDSCAT)");
  // The linear mode recomputes each dipole's polarizability as ADDA's run took it: cldr is
  // GKDLDR's equations to ten digits, while ADDA's fcd is not DDSCAT's FLTRCD.
  if (o.linear && prescription != "GKDLDR")
    return Fail("--engine adda --linear needs the GKDLDR prescription (ADDA's cldr): got '" + prescription +
                "' (--polarizability GKDLDR)");
  plan.large_material_limit = true;
  plan.shaping["engine"] = "adda";
  plan.mpi = o.mpi;
  return 0;
}

// The linear mode's neutral solves lent by an earlier linear sweep (--neutral): the same engine and
// precision, a forward and a reversed solve of every radius there (whether its particle and
// settings are this sweep's, the preparation and the collection check). 0, or 1 after a message.
int CheckNeutral(const SweepOptions& o, SweepPlan& plan) {
  if (!o.linear) return Fail("--neutral lends an earlier linear sweep's neutral solves: give it with --linear");
  const std::string lender = AbsoluteFolder(o.neutral), named = "--neutral got '" + o.neutral + "': ";
  if (lender == AbsoluteFolder(o.out)) return Fail(named + "the sweep's own folder (--out); name the earlier sweep");
  if (HoldsControlCharacter(lender)) return Fail(named + "its path holds a control character (a line break, a tab)");
  nlohmann::json record;
  if (!ReadRecord(lender + "/sweep.json", record) || !record.value("shaping", nlohmann::json::object()).value("linear", false))
    return Fail(named + "no record of a linear sweep (sweep.json of qsweep --linear) there");
  if (record.contains("grids"))
    return Fail(named + "a sweep over grids: name one grid's folder there (grid-E), or sweep the same --grids");
  const nlohmann::json& shaping = record["shaping"];
  if (shaping.contains("neutral"))
    return Fail(named + "its neutral solves are lent by '" + shaping["neutral"].get<std::string>() + "': name that one");
  if (shaping.value("engine", std::string("ddscat")) != plan.engine->Name())
    return Fail(named + "its solves are " + shaping.value("engine", std::string("ddscat")) + "'s, this sweep's " +
                plan.engine->Name() + "'s");
  if (shaping.value("precise", false) != plan.precise)
    return Fail(named + (plan.precise ? "its solves are the plain path's, this sweep's precise"
                                      : "its solves are the precise path's, this sweep's plain"));
  const std::string fault = LendNeutralSolves(lender, plan.jobs);
  if (!fault.empty()) return Fail(named + fault);
  plan.neutral = lender;
  plan.shaping["neutral"] = lender;
  return 0;
}

}  // namespace

int PlanSweep(const SweepOptions& o, SweepPlan& plan) {
  // DDSCAT solves every job, or ADDA.
  plan.engine = EngineNamed(o.engine.empty() ? "ddscat" : o.engine);
  // The folder's inputs and ddscat.par.
  RunState state;
  std::string wavelengths_line, radii_line;
  if (CheckInputs(state, wavelengths_line, radii_line)) return 1;
  // qmatgen.par and qsmooth.par, and levels of the present inputs; the default potentials.
  RunState carriers;
  SmoothParams smooth;
  if (ReadSettings(carriers, smooth)) return 1;
  carriers.codata = plan.codata = o.codata;
  plan.potentials = o.potentials;
  if (plan.potentials.empty()) {
    plan.potentials = {0.0f};
    if (carriers.voltage != 0.0f) plan.potentials.push_back(carriers.voltage);
  }
  // Wavelengths and radii, the jobs bounded.
  if (ReadRanges(o, wavelengths_line, radii_line, plan)) return 1;
  // Finite tables for every potential and radius.
  if (CheckFinite(carriers, plan)) return 1;
  // The jobs and what shapes them, as sweep.json records it.
  plan.jobs = MakeJobs(plan.potentials, plan.radii);
  plan.model = o.model;
  plan.precise = o.precise;
  const bool drude = plan.model.empty() ? carriers.model == PermittivityModel::kDrude : plan.model == "drude";
  plan.shaping = ShapingRecord(drude ? "drude" : "original", carriers, smooth, plan.potentials, plan.radii,
                               plan.wavelengths, state.matfilename);
  plan.shaping["precise"] = plan.precise;
  // Recorded when not the default, so that the records of earlier sweeps still compare equal.
  if (plan.codata) plan.shaping["constants"] = kCodata2018.name;
  plan.tables = state.matfilename;
  plan.carrier_params = RunCarrierParams(carriers);
  plan.carrier_params.model = drude ? PermittivityModel::kDrude : PermittivityModel::kSpecified;
  plan.carriers = ReadCarrierPlace();
  if (!o.carriers.empty()) ParseCarrierPlace(o.carriers, plan.carriers);
  if (plan.carriers != CarrierPlace::kLayer) plan.shaping["carriers"] = CarrierPlaceName(plan.carriers);
  if (!o.local_field.empty() && plan.carriers != CarrierPlace::kSheet)
    return Fail("--local-field " + o.local_field + " chooses the sheet carriers' correction: give it with --carriers "
                "sheet (or qmatgen.par's sheet)");
  // Recorded only where it applies, so that the records of uncorrected sweeps stay as they were.
  plan.local_field = plan.carriers == CarrierPlace::kSheet && o.local_field != "off";
  if (plan.local_field) plan.shaping["local_field"] = "quasi-static";
  if (o.polarizability == "IGT_SO" && o.engine != "adda")
    return Fail("--polarizability IGT_SO is ADDA's integrated Green's tensor, which DDSCAT has not: give it with "
                "--engine adda");
  plan.polarizability = o.polarizability;
  plan.tolerance = o.tolerance;
  if (!plan.polarizability.empty()) plan.shaping["polarizability"] = plan.polarizability;
  if (!plan.tolerance.empty()) plan.shaping["tolerance"] = plan.tolerance;
  plan.orientations = o.orientations;
  plan.polarization = o.polarization;
  // The random-orientation average: beta at 60, 180, 300 degrees, theta at 0, 90, 180 degrees with
  // DDSCAT's Simpson weights in cos theta (1/6, 4/6, 1/6), both polarizations: the mean of the
  // extinction's quadratic form in the polarization over the three axes, exact while the particle's
  // response is a dipole's. Beyond that, the finer set that holds it checks it.
  if (!o.average.empty()) {
    if (!plan.orientations.empty() || !plan.polarization.empty())
      return Fail("--average " + o.average + " sets the orientations and polarizations itself: leave out "
                  "--orientations and --polarization");
    plan.orientations = o.average == "random" ? kRandomOrientations : kRandomFineOrientations;
    plan.polarization = "both";
    plan.shaping["average"] = o.average;
  }
  if (!plan.polarization.empty()) {
    if (plan.polarization != "both" && !plan.orientations.empty())
      return Fail("--polarization " + plan.polarization + " sets the one orientation that puts the light's "
                  "polarization along the particle's " + plan.polarization + " axis: leave out --orientations "
                  "(or use --polarization both)");
    if (plan.polarization != "both" && !TargetAxesAreTheGrids())
      return Fail("--polarization " + plan.polarization + " needs a target whose axes A_1 and A_2 are the x and y "
                  "of its shape file (1 0 0 and 0 1 0 in 'shape.dat'): the particle's axes would not be the target's");
    plan.shaping["polarization"] = plan.polarization;
  }
  if (!plan.orientations.empty()) {
    nlohmann::json orientations = nlohmann::json::array();
    for (float v : plan.orientations) orientations.push_back(Decimal(v));
    plan.shaping["orientations"] = orientations;
  }
  if (o.mpi > 0 && o.engine != "adda") return Fail("--mpi runs ADDA's MPI build: give it with --engine adda");
  if (o.engine == "adda" && CheckAdda(o, plan, smooth.L)) return 1;
  if (o.check > 0 && !o.linear) return Fail("--check checks the linear mode: give it with --linear");
  plan.check = o.check;
  if (o.linear && CheckLinear(plan)) return 1;
  if (!o.neutral.empty() && CheckNeutral(o, plan)) return 1;
  // DDSCAT (or ADDA) and the runs at once; a precise sweep needs a precise DDSCAT.
  const std::string& exe = o.engine == "adda" ? o.adda : o.ddscat;
  if (!exe.empty()) {
    plan.ddscat = FindExecutable(exe);
    if (plan.ddscat.empty())
      return Fail((o.engine == "adda" ? "--adda got '" : "--ddscat got '") + exe + "': no executable file of that name");
    if (plan.mpi > 0) {
      const std::string serial = plan.ddscat;
      plan.ddscat = AddaMpiExecutable(serial);
      if (plan.ddscat.empty())
        return Fail("--mpi needs ADDA's MPI build: neither '" + serial + "' nor an adda_mpi beside it is one "
                    "(scripts/adda-build makes it where mpicc is installed)");
      if (FindExecutable("mpirun").empty())
        return Fail("--mpi starts ADDA with mpirun: there is none on the PATH (Debian: apt-get install openmpi-bin)");
    }
    if (plan.precise && plan.engine->Kind(plan.ddscat) != "precise" && o.engine == "adda")
      return Fail("--precise needs an ADDA built with 'bash scripts/adda-build SOURCE' (its adda.kind beside it): '" +
                  plan.ddscat + "' is a build of unknown kind");
    if (plan.precise && plan.engine->Kind(plan.ddscat) != "precise")
      return Fail("--precise needs a DDSCAT built with 'bash scripts/ddscat-build --double SOURCE': '" +
                  plan.ddscat + "' is a " + (plan.engine->Kind(plan.ddscat).empty() ? "build of unknown kind" : "plain build") +
                  " (its single precision and five printed digits would hide the charge's effect)");
    // Both kinds of scripts/ddscat-build take 256 materials.
    plan.ddscat_kind = plan.engine->Kind(plan.ddscat);
    plan.large_material_limit = !plan.ddscat_kind.empty();
  }
  // An MPI run takes a core per process.
  // The cores this process may use (taskset, a Slurm allocation), not the machine's.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                        ? std::max(1, CPU_COUNT(&allowed))
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  plan.parallel = o.jobs > 0 ? o.jobs : std::max(1, cores / std::max(1, plan.mpi));
  // The sweep folder.
  return CheckFolder(o, plan);
}
