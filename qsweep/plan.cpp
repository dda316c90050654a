/*
 * Turns command-line text into a checked list of DDSCAT runs. ParseSweepArgs validates each option
 * on its own and fills SweepOptions, where an empty or zero field means that a default from the
 * input files or the machine applies. PlanSweep resolves those defaults in stages: input files,
 * settings, ranges, finiteness, jobs, the shaping record, the executable and last the folder. The
 * order matters, because the stages share one SweepPlan and later ones read what earlier ones
 * filled in: the job limit needs the potentials, and the folder check compares the finished
 * shaping record. Each helper prints its own message on failure, so PlanSweep only passes the
 * failure on. JobsCsv and ParseJobsCsv are the two directions of one text format and must change
 * together.
 */
#include "qsweep/plan.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <thread>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "qmatgen/charged_par.h"
#include "qmatgen/charged_shape.h"
#include "qmatgen/materials.h"
#include "qsmooth/params.h"
#include "qsweep/child.h"
#include "qsweep/console.h"
#include "qsweep/record.h"
#include "rangeline/rangeline.h"

namespace fs = std::filesystem;

namespace {

// Cuts at each comma and hands every piece to WholeFloat, so one unreadable piece refuses the
// whole list. The vector is cleared first and filled as it goes: after a false return it may hold
// the pieces read before the bad one. A trailing comma, as in "1,2,", yields a last piece that is
// empty.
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
  // Float equality already makes 0 and -0 equal, so only the reported text needs care: for 0, 0.5,
  // -0 the third value matches the first and is named "0" rather than "-0".
  for (size_t i = 0; i < values.size(); ++i)
    for (size_t k = 0; k < i; ++k)
      if (values[i] == values[k]) return FormatShortest(values[i]) == "-0" ? "0" : FormatShortest(values[i]);
  return "";
}

}  // namespace

// The text is a string literal, so the caller must not free it. Its defaults are typed by hand:
// 1000 job folders and the folder "sweep" repeat the initial values in SweepOptions and have to be
// changed along with them.
const char* SweepUsage() {
  return "Usage: qsweep [OPTIONS]          (in a folder where qsmooth has run)\n"
         "       qsweep --collect DIR\n"
         "Extinction spectra of the charged particle: one DDSCAT folder per potential and radius,\n"
         "DDSCAT run in each, the results in DIR/spectra.csv and DIR/spectra.svg.\n"
         "  --potentials LIST   volts, comma-separated (default: 0 and qmatgen.par's)\n"
         "  --radii LIST        effective radii in um (default: ddscat.par's radius range)\n"
         "  --wavelengths \"FIRST LAST COUNT LIN|INV|LOG\"   in um (default: ddscat.par's)\n"
         "  --model drude|original    the added permittivity (default: qmatgen.par's choice;\n"
         "                            specified is another name of original)\n"
         "  --constants suite|codata  the tables' physical constants: the suite's rounded ones\n"
         "                            (default) or CODATA 2018\n"
         "  --polarizability GKDLDR|LATTDR|FLTRCD   DDSCAT's dipole polarizabilities (default:\n"
         "                      ddscat.par's); FLTRCD, the filtered coupled dipoles, for large |m|\n"
         "  --tolerance TOL     DDSCAT's error tolerance (default: ddscat.par's, 1e-8 with --precise)\n"
         "  --grids E1,E2[,E3...]   the particle made anew at each grid edge (two or more, increasing;\n"
         "                      a particle of makeexample, or DDSCAT's ELLIPSOID through qimport),\n"
         "                      one sweep each in DIR/grid-E, and\n"
         "                      DIR/converged.csv: every spectrum extrapolated to zero dipole spacing\n"
         "  --grid-plot UM      the wavelength of DIR/convergence.svg (default: the 0 V peak)\n"
         "  --carriers sheet|layer|volume   where the surplus carriers sit (default: qmatgen.par's\n"
         "                      word, else layer): a gas along the surface, moving only along it;\n"
         "                      isotropic carriers in each level's voxels; spread through the grain\n"
         "  --ddscat EXE        run DDSCAT; without it, prepare the folders, DIR/jobs.txt\n"
         "                      (GNU parallel) and DIR/sweep.sbatch (Slurm) only\n"
         "  --jobs N            DDSCAT runs at once (default: one per core)\n"
         "  --max-jobs N        the most job folders a sweep may make (default 1000)\n"
         "  --out DIR           the sweep folder (default: sweep); an existing one is refused\n"
         "  --resume            keep the finished jobs of DIR and run the others\n"
         "  --precise           tables in double precision with 9 digits, DDSCAT's TOL 1e-8; needs a\n"
         "                      DDSCAT built with scripts/ddscat-build --double\n"
         "  --collect DIR       gather what the jobs of DIR left: spectra.csv and the plot\n"
         "  --describe DIR      a methods paragraph of the sweep in DIR, from its record and jobs\n"
         "  --orientations \"BMIN BMAX NB TMIN TMAX NT PMIN PMAX NP\"   average every job over the\n"
         "                      target orientations of DDSCAT's beta, theta, phi ranges (degrees)\n"
         "  --help              this text\n";
}

// Walks the arguments once, handling the plain switches first and then the options that consume
// the next argument. It stops at the first fault, and o then keeps whatever earlier options set. A
// repeated option overwrites its earlier value. Combinations of options are not judged here;
// PlanSweep does that where it needs to, as for --precise with --ddscat.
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
    // This list and the chain of branches below must name the same options. One added here without
    // a branch of its own would fall through to the final else and be stored as the --collect
    // folder.
    const bool takes_value = flag == "--potentials" || flag == "--radii" ||
                             flag == "--wavelengths" || flag == "--ddscat" || flag == "--jobs" ||
                             flag == "--out" || flag == "--collect" || flag == "--model" ||
                             flag == "--max-jobs" || flag == "--constants" || flag == "--describe" ||
                             flag == "--orientations" || flag == "--carriers" ||
                             flag == "--polarizability" || flag == "--tolerance" ||
                             flag == "--grids" || flag == "--grid-plot";
    if (!takes_value) {
      error = "unknown option '" + flag + "' (qsweep --help lists them)";
      return false;
    }
    if (i + 1 >= args.size()) {
      error = flag + " needs a value";
      return false;
    }
    // Advancing i here consumes the value, so it is never examined as an option itself: "--out
    // --resume" names a folder "--resume" and does not resume.
    const std::string& value = args[++i];
    // Returns false so that a branch can set the message and leave in one statement. It copies the
    // text into error at once, which is why passing c_str() of a temporary string works.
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
      // Written as a negated comparison so that NaN, which compares false with everything, is
      // refused along with zero and negative radii.
      for (float r : o.radii)
        if (!(r > 0)) return bad("every radius must be above 0");
      const std::string twice = Repeated(o.radii);
      if (!twice.empty()) return bad(("the radius " + twice + " appears twice").c_str());
    } else if (flag == "--wavelengths") {
      if (!ParseRange(value, o.wavelengths))
        return bad("\"FIRST LAST COUNT LIN|INV|LOG\" is expected, wavelengths and count above 0");
      o.has_wavelengths = true;
    } else if (flag == "--jobs") {
      // Zero is refused as typed input because a stored 0 means "not given", which PlanSweep turns
      // into one run per core.
      if (!WholeDecimalInt(value, o.jobs) || o.jobs < 1) return bad("a whole number 1 or more is expected");
    } else if (flag == "--max-jobs") {
      if (!WholeDecimalInt(value, o.max_jobs) || o.max_jobs < 1) return bad("a whole number 1 or more is expected");
    } else if (flag == "--constants") {
      if (value != "suite" && value != "codata") return bad("suite or codata is expected");
      o.codata = value == "codata";
    } else if (flag == "--carriers") {
      CarrierPlace place;
      if (!ParseCarrierPlace(value, place)) return bad("sheet, layer or volume is expected");
      // Stores the name that CarrierPlaceName gives, not the typed text, so PlanSweep can parse it
      // back without checking the result.
      o.carriers = CarrierPlaceName(place);
    } else if (flag == "--grids") {
      std::vector<float> edges;
      o.grids.clear();
      // If the list does not parse, grids stays empty and the size test below refuses it, so both
      // kinds of fault share one message.
      if (ParseList(value, edges))
        for (float e : edges) o.grids.push_back(static_cast<int>(e));
      bool increasing = o.grids.size() >= 2;
      // Comparing the cast edge with the float it came from catches fractions: 32.5 becomes 32,
      // which differs, so "24,32.5" is refused. "32,32" fails because each edge must exceed the
      // one before.
      for (size_t i = 0; increasing && i < edges.size(); ++i)
        increasing = edges[i] == static_cast<float>(o.grids[i]) && o.grids[i] >= 4 && o.grids[i] <= kMaxRes &&
                     (i == 0 || o.grids[i] > o.grids[i - 1]);
      if (!increasing)
        return bad(("two or more whole grid edges (4.." + std::to_string(kMaxRes) +
                    "), increasing, comma-separated, are expected").c_str());
    } else if (flag == "--grid-plot") {
      if (!WholeFloat(value, o.grid_plot) || !(o.grid_plot > 0)) return bad("a wavelength above 0 (um) is expected");
    } else if (flag == "--polarizability") {
      std::string upper = value;
      // The cast to unsigned char is required: toupper is undefined for negative values other than
      // EOF, which a plain char can hold.
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (upper != "GKDLDR" && upper != "LATTDR" && upper != "FLTRCD")
        return bad("GKDLDR, LATTDR or FLTRCD is expected");
      o.polarizability = upper;
    } else if (flag == "--tolerance") {
      float tolerance = 0;
      if (!WholeFloat(value, tolerance) || !(tolerance >= 1e-12f && tolerance <= 0.1f))
        return bad("a number from 1e-12 to 0.1 is expected");
      // Kept as the shortest text of the parsed number, not as typed, so that 1e-5 and 0.00001
      // give the same entry in the shaping record and a resumed sweep is not refused over
      // spelling.
      o.tolerance = FormatShortest(tolerance);
    } else if (flag == "--model") {
      if (value != "specified" && value != "original" && value != "drude")
        return bad("drude, original or specified (the same as original) is expected");
      // Only "specified" and "drude" are stored, so later code has one name for the original
      // model. Leaving the field empty still means that qmatgen.par decides.
      o.model = value == "original" ? "specified" : value;
    } else if (value.empty()) {
      // This test sits ahead of the branches that follow so that it covers them all. An empty
      // --ddscat would otherwise look like the option not being given, and the sweep would only be
      // prepared.
      return bad("a path is expected");
    } else if (flag == "--ddscat") {
      o.ddscat = value;
    } else if (flag == "--out") {
      o.out = value;
    } else if (flag == "--orientations") {
      if (!ParseOrientations(value, o.orientations))
        return bad("\"BETA_MIN BETA_MAX NBETA THETA_MIN THETA_MAX NTHETA PHI_MIN PHI_MAX NPHI\" is expected "
                   "(degrees: beta and phi 0..360, theta 0..180; counts 1 or more, at most 10000 "
                   "orientations)");
    } else if (flag == "--describe") {
      o.describe = value;
    } else {
      // Reached only by --collect, the one option of the list above without a branch of its own.
      o.collect = value;
    }
  }
  return true;
}

// Reads nine words as three triples of first angle, last angle and count. The result is built in a
// local vector and assigned only at the end, so values is untouched when the text is refused.
bool ParseOrientations(const std::string& text, std::vector<float>& values) {
  std::istringstream words(text);
  std::vector<float> read;
  long product = 1;
  for (std::string word; words >> word;) {
    float v = 0;
    // The size test refuses a tenth word before it is read. Counts pass through WholeFloat too,
    // because they are kept in the same float vector as the angles.
    if (read.size() == 9 || !WholeFloat(word, v)) return false;
    // The number of words already read gives the position: with 4 read, 4 % 3 is 1 and 4 / 3 is 1,
    // so this word is the last theta and its limit is 180.
    const size_t at = read.size() % 3;
    const float top = read.size() / 3 == 1 ? 180.0f : 360.0f;
    if (at < 2 && !(v >= 0.0f && v <= top)) return false;
    // At this point read.back() is the first angle of the same triple. Equal angles are allowed,
    // which suits a count of 1.
    if (at == 1 && v < read.back()) return false;
    if (at == 2) {
      int count = 0;
      if (!WholeDecimalInt(word, count) || count < 1 || count > kMaxOrientations) return false;
      // Checking after each factor keeps the product small: it is at most 10000 before a
      // multiplication by at most 10000, so it cannot overflow even a 32-bit long.
      product *= count;
      if (product > kMaxOrientations) return false;
    }
    read.push_back(v);
  }
  if (read.size() != 9) return false;
  values = read;
  return true;
}

// Expects the nine values that ParseOrientations delivers and indexes them unchecked; an empty
// vector must not be passed. The counts were stored as floats, but none exceeds 10000, so the cast
// back to int is exact. For theta 0 to 90 in 5 steps the line begins "0 90 5 = THETMI".
std::vector<std::string> OrientationLines(const std::vector<float>& v) {
  const char* names[3] = {"BETAMI, BETAMX, NBETA  (beta=rotation around a1)",
                          "THETMI, THETMX, NTHETA (theta=angle between a1 and k)",
                          "PHIMIN, PHIMAX, NPHI (phi=rotation angle of a1 around k)"};
  std::vector<std::string> lines;
  for (int a = 0; a < 3; ++a)
    lines.push_back(FormatShortest(v[3 * a]) + " " + FormatShortest(v[3 * a + 1]) + " " +
                    std::to_string(static_cast<int>(v[3 * a + 2])) + " = " + names[a]);
  return lines;
}

bool ParseRange(const std::string& text, Range& range) {
  std::istringstream words(text);
  std::string first, last, count, how;
  // Takes the first four words and ignores the rest, so a ddscat.par line with a description after
  // its values can be passed whole. An empty line, which stands for "none found", fails here.
  if (!(words >> first >> last >> count >> how)) return false;
  // Filled separately so that range keeps its old value when the text is refused.
  Range r;
  if (!WholeFloat(first, r.first) || !WholeFloat(last, r.last) || !WholeInt(count, r.count))
    return false;
  // Strips one pair of apostrophes, so 'INV' becomes INV. The length test keeps a lone apostrophe
  // from counting as both ends. The names are compared in capitals only.
  if (how.size() >= 2 && how.front() == '\'' && how.back() == '\'') how = how.substr(1, how.size() - 2);
  // Values above zero are needed by ExpandRange, which divides by them for INV and takes their
  // logarithm for LOG.
  if (!(r.first > 0) || !(r.last > 0) || r.count < 1) return false;
  if (how != "LIN" && how != "INV" && how != "LOG") return false;
  r.how = how;
  range = r;
  return true;
}

// Interpolates in the value, its reciprocal or its logarithm, in double precision, and rounds to
// float only at the end. For 0.4 to 0.8 in 3 steps the middle value is 0.6 with LIN, 1 / 1.875 =
// 0.533 with INV and 0.566 with LOG. A first value above the last gives a descending list.
std::vector<float> ExpandRange(const Range& r) {
  std::vector<float> values;
  const double a = r.first, b = r.last;
  for (int i = 0; i < r.count; ++i) {
    // A count of 1 would divide 0 by 0; t is set to 0 instead, which yields the first value.
    const double t = r.count == 1 ? 0.0 : static_cast<double>(i) / (r.count - 1);
    double v = a + (b - a) * t;
    if (r.how == "INV") v = 1.0 / (1.0 / a + (1.0 / b - 1.0 / a) * t);
    if (r.how == "LOG") v = std::exp(std::log(a) + (std::log(b) - std::log(a)) * t);
    values.push_back(static_cast<float>(v));
  }
  return values;
}

// Numbers the jobs by their place in the nested loops, so the order of both lists decides which
// folder holds what. With potentials 0 and 0.5 and radii 0.01 and 0.02, job-3 is 0.5 V at 0.01 um.
std::vector<Job> MakeJobs(const std::vector<float>& potentials, const std::vector<float>& radii) {
  std::vector<Job> jobs;
  for (float u : potentials)
    for (float r : radii) {
      Job job;
      job.task = static_cast<int>(jobs.size()) + 1;
      job.potential = u;
      job.radius = r;
      job.folder = "job-" + std::to_string(job.task);
      jobs.push_back(job);
    }
  return jobs;
}

// The wavelength count is the same for the whole sweep but is repeated on every row, which keeps
// the file a plain table. Fields are not quoted, so a folder name must not contain a comma.
std::string JobsCsv(const std::vector<Job>& jobs, int wavelengths) {
  std::string csv = "task,folder,potential,aeff_um,wavelengths\n";
  for (const Job& j : jobs) {
    // The shortest text that reads back as the same float: 0.08 as the user wrote it, not
    // 0.0799999982.
    csv += std::to_string(j.task) + "," + j.folder + "," + FormatShortest(j.potential) + "," +
           FormatShortest(j.radius) + "," + std::to_string(wavelengths) + "\n";
  }
  return csv;
}

// Requires the exact header that JobsCsv writes. The output is filled row by row, so after a false
// return jobs and wavelengths may be partly set. When rows disagree on the wavelength count, the
// last one stands.
bool ParseJobsCsv(const std::string& text, std::vector<Job>& jobs, int& wavelengths) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != "task,folder,potential,aeff_um,wavelengths") return false;
  jobs.clear();
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    Job job;
    // The field count is tested first because the other conditions index f, and an empty name is
    // ruled out before its first character is read. Refusing a slash or a leading dot keeps each
    // job folder directly inside the sweep folder.
    if (f.size() != 5 || !WholeInt(f[0], job.task) || !WholeFloat(f[2], job.potential) ||
        !WholeFloat(f[3], job.radius) || !WholeInt(f[4], wavelengths) || f[1].empty() ||
        f[1].find('/') != std::string::npos || f[1][0] == '.')
      return false;
    job.folder = f[1];
    jobs.push_back(job);
  }
  // A header without rows counts as a failure, so a caller that gets true has at least one job.
  return !jobs.empty();
}

namespace {

int Fail(const std::string& message) { return SweepFail(message); }

// ddscat.par as qmatgen reads it, quietly: the material files and the range lines. 0, or 1
// after a message.
int ReadParFile(RunState& state, std::string& wavelengths_line, std::string& radii_line) {
  std::FILE* scratch = std::tmpfile();
  File in(OpenForReading("ddscat.par"));
  if (!scratch || !in) {
    // The scratch file is a bare FILE pointer, unlike in, and has to be closed by hand on each way
    // out.
    if (scratch) std::fclose(scratch);
    return Fail("no readable 'ddscat.par' here");
  }
  int status;
  const std::string why = Quietly([&] { return RewriteParFile(in.get(), scratch, state); }, status);
  std::fclose(scratch);
  if (status) return Fail("'ddscat.par' is unusable: " + why);
  // RewriteParFile has read from this same stream, so the search for range lines must go back to
  // the start.
  std::rewind(in.get());
  std::string line;
  for (bool more = true; more;) {
    // The line is examined before more is tested, so text delivered together with the end of the
    // file is not lost.
    more = ReadLine(in.get(), line);
    const RangeKind kind = RangeLineKind(line);
    // The first line of each kind wins; the emptiness test keeps later ones from replacing it.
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
  // Opens the files in the order listed and stops at the first that fails, so the user sees one
  // message with its hint.
  for (const auto& input : inputs) {
    File file(OpenForReading(input.name));
    if (!file) return Fail(std::string("no readable '") + input.name + "' here (" + input.hint + ")");
  }
  state.materials = 1;
  state.levels = 1;
  if (ReadParFile(state, wavelengths_line, radii_line)) return 1;
  // The table names come from ddscat.par, so they can be checked only after ReadParFile has filled
  // state.
  for (const std::string& table : state.matfilename) {
    File file(OpenForReading(table.c_str()));
    if (!file) return Fail("no base table '" + table + "' (named in 'ddscat.par')");
  }
  return 0;
}

// The wavelengths and radii, from the options or ddscat.par, the jobs they make bounded by
// --max-jobs before any radius is made. 0, or 1 after a message.
int ReadRanges(const SweepOptions& o, const std::string& wavelengths_line, const std::string& radii_line,
               SweepPlan& plan) {
  // An option takes precedence, and the line from ddscat.par is parsed only without one. A
  // malformed line there therefore does no harm when --wavelengths is given.
  if (o.has_wavelengths) {
    plan.wavelengths = o.wavelengths;
  } else if (!ParseRange(wavelengths_line, plan.wavelengths)) {
    return Fail("'ddscat.par' gives no wavelength range of the form FIRST LAST COUNT HOW: "
                "give --wavelengths");
  }
  if (plan.wavelengths.count > kMaxWavelengths)
    return Fail("the sweep would compute " + std::to_string(plan.wavelengths.count) +
                " wavelengths, more than " + std::to_string(kMaxWavelengths) +
                " (DDSCAT's own tables hold at most that many rows): sweep fewer");
  plan.radii = o.radii;
  const size_t potentials = plan.potentials.size();
  auto too_many = [&](long long radii) {
    // Multiplied as long long because the counts can exceed an int: 3 potentials with 1e9 radii
    // make 3e9 jobs. Exactly --max-jobs jobs are still allowed.
    const long long jobs = static_cast<long long>(potentials) * radii;
    if (jobs <= o.max_jobs) return false;
    // The lambda prints the message itself, so a caller that gets true only has to return 1.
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
  // This covers radii given with --radii. Radii expanded above have the count already checked, so
  // they pass again without a second message.
  return too_many(static_cast<long long>(plan.radii.size())) ? 1 : 0;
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
  // The error_code overload does not throw. If the time of shape.3m cannot be read, it returns the
  // earliest possible time, so the levels count as out of date.
  std::error_code error;
  const auto levelled = fs::last_write_time("shape.3m", error);
  // Only a strictly newer source is refused; equal times pass, as can happen on file systems with
  // coarse time stamps.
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
  // Has to be set before the loop, because RunCarrierParams builds each parameter set from
  // carriers.
  carriers.rekv = EquivalentRadius(header.realno);
  for (float potential : plan.potentials)
    for (float radius : plan.radii) {
      // Starts from a fresh set for each pair and replaces only the potential and radius, so
      // nothing carries over from the pair before.
      CarrierParams top = RunCarrierParams(carriers);
      top.voltage = potential;
      top.reff = radius;
      // The top level: the maximum's band, or the last of the measured level charges.
      const int L = top.level_charge.empty() ? 2 : static_cast<int>(top.level_charge.size());
      // With four measured level charges L is 4 and the band from 3 to 4 is tested; with none it
      // is the band from 1 to 2. The first fault ends the check.
      const std::string beyond = CarrierFault(L - 1, L, top);
      if (!beyond.empty()) return Fail(beyond + ": its tables would not be finite numbers");
    }
  return 0;
}

// The sweep folder: a path that may go into scripts, new, or (resuming) one that qsweep made
// with the same shaping inputs. 0, or 1 after a message.
int CheckFolder(const SweepOptions& o, SweepPlan& plan) {
  std::error_code error;
  // Makes the path absolute and resolves "." and ".." by text alone, without following links. From
  // /work, "runs/../sweep/" becomes /work/sweep/, and the loop below drops the final slash but
  // leaves a bare "/" alone.
  plan.dir = fs::absolute(o.out).lexically_normal().string();
  while (plan.dir.size() > 1 && plan.dir.back() == '/') plan.dir.pop_back();
  // The folder's path goes into jobs.txt and sweep.sbatch: a line break there would start a
  // command of its own.
  for (const char c : plan.dir)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return Fail("the sweep folder '" + plan.dir + "' holds a control character (a line break, a tab): "
                  "its path cannot go into jobs.txt and sweep.sbatch safely; choose another --out");
  // symlink_status looks at the name itself, so a link whose target is gone still counts as
  // existing. A name not in use is accepted with --resume too.
  if (!fs::exists(fs::symlink_status(plan.dir, error))) return 0;
  if (!o.resume)
    return Fail("'" + o.out + "' exists: --resume finishes its jobs, --out chooses another folder");
  if (!fs::is_directory(plan.dir, error)) return Fail("'" + o.out + "' is no folder");
  nlohmann::json stored;
  if (!ReadRecord(plan.dir + "/sweep.json", stored))
    return Fail("'" + o.out + "' holds no record of a sweep (sweep.json): only a folder that "
                "qsweep made can be resumed; choose another --out");
  // Needs the complete plan.shaping, so anything PlanSweep adds to the record must be added before
  // it calls this function.
  const std::vector<std::string> changed = RecordDifferences(stored["shaping"], plan.shaping);
  if (changed.empty()) return 0;
  std::string names;
  for (const std::string& name : changed) names += (names.empty() ? "" : ", ") + name;
  return Fail("'" + o.out + "' was made with other inputs (" + names + " differ): resume it "
              "with the inputs it was made with, or choose another --out");
}

// What scripts/ddscat-build wrote beside the executable: "precise", "plain", or empty.
std::string DdscatKind(const std::string& exe) {
  // Trailing white space is removed because the callers compare the whole text: "precise" followed
  // by a line break would not equal "precise".
  std::string kind;
  ReadWholeFile((fs::path(exe).parent_path() / "ddscat.kind").c_str(), kind);
  while (!kind.empty() && std::isspace(static_cast<unsigned char>(kind.back()))) kind.pop_back();
  return kind;
}

}  // namespace

int PlanSweep(const SweepOptions& o, SweepPlan& plan) {
  // The folder's inputs and ddscat.par.
  RunState state;
  std::string wavelengths_line, radii_line;
  if (CheckInputs(state, wavelengths_line, radii_line)) return 1;
  // qmatgen.par and qsmooth.par, and levels of the present inputs; the default potentials.
  RunState carriers;
  // Two run states are kept apart: state holds what ddscat.par gives, such as the table names,
  // while carriers holds the settings used for the potentials and the finiteness check.
  SmoothParams smooth;
  if (ReadSettings(carriers, smooth)) return 1;
  // Set before CheckFinite so that the check runs with the constants chosen for the tables.
  carriers.codata = plan.codata = o.codata;
  plan.potentials = o.potentials;
  if (plan.potentials.empty()) {
    plan.potentials = {0.0f};
    // The test avoids a second 0 V job when qmatgen.par's potential is zero: 0.5 gives the
    // potentials 0 and 0.5, while 0 gives just 0.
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
  // An empty model defers to qmatgen.par. The record then holds the model actually used, so naming
  // the default explicitly does not make a resumed sweep look different.
  const bool drude = plan.model.empty() ? carriers.model == PermittivityModel::kDrude : plan.model == "drude";
  plan.shaping = ShapingRecord(drude ? "drude" : "original", carriers, smooth, plan.potentials, plan.radii,
                               plan.wavelengths, state.matfilename);
  plan.shaping["precise"] = plan.precise;
  // Recorded when not the default, so that the records of earlier sweeps still compare equal.
  if (plan.codata) plan.shaping["constants"] = kCodata2018.name;
  plan.carriers = ReadCarrierPlace();
  if (!o.carriers.empty()) ParseCarrierPlace(o.carriers, plan.carriers);
  if (plan.carriers != CarrierPlace::kLayer) plan.shaping["carriers"] = CarrierPlaceName(plan.carriers);
  plan.polarizability = o.polarizability;
  plan.tolerance = o.tolerance;
  if (!plan.polarizability.empty()) plan.shaping["polarizability"] = plan.polarizability;
  if (!plan.tolerance.empty()) plan.shaping["tolerance"] = plan.tolerance;
  plan.orientations = o.orientations;
  if (!plan.orientations.empty()) {
    nlohmann::json orientations = nlohmann::json::array();
    for (float v : plan.orientations) orientations.push_back(Decimal(v));
    plan.shaping["orientations"] = orientations;
  }
  // DDSCAT and the runs at once; a precise sweep needs a precise DDSCAT.
  if (!o.ddscat.empty()) {
    plan.ddscat = FindExecutable(o.ddscat);
    if (plan.ddscat.empty())
      return Fail("--ddscat got '" + o.ddscat + "': no executable file of that name");
    if (plan.precise && DdscatKind(plan.ddscat) != "precise")
      return Fail("--precise needs a DDSCAT built with 'bash scripts/ddscat-build --double SOURCE': '" +
                  plan.ddscat + "' is a " + (DdscatKind(plan.ddscat).empty() ? "build of unknown kind" : "plain build") +
                  " (its single precision and five printed digits would hide the charge's effect)");
    // Both kinds of scripts/ddscat-build take 256 materials.
    plan.ddscat_kind = DdscatKind(plan.ddscat);
    // A kind that is not empty shows that the script's marker file was found beside the
    // executable, whichever kind it names.
    plan.large_material_limit = !plan.ddscat_kind.empty();
  }
  // hardware_concurrency may return 0 when the number is unknown; the maximum with 1 keeps at
  // least one run going.
  plan.parallel = o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // The sweep folder.
  return CheckFolder(o, plan);
}
