// qsweep --linear with the real DDSCAT: every charged potential's change of Q_ext from the neutral
// particle's two solves, held to the difference of full double-precision solves, and the .pol files
// that do not belong to their job refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "numtext/numtext.h"
#include "tests/harness.h"
#include "tests/qsweep_fixture.h"

namespace {

// A silica sphere of edge 16 whose patchy charge (4 levels) has no mirror symmetry, so that the
// reversed wave meets another pattern of changed dipoles than the forward one.
class Linear : public Qsweep {
 protected:
  void MakeSphere() {
    ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kSphere, 16, ChargePattern::kPatchy, 3)));
    Write("qsmooth.par", "-1 surface\n0 volume\n0 mode\n4 levels\n");
    ASSERT_EQ(Run(QSMOOTH).status, 0);
  }
  // The change of Q_ext per potential and wavelength in a sweep folder's differences.csv.
  std::map<std::string, double> Changes(const std::string& out) {
    std::map<std::string, double> changes;
    for (const auto& row : ::Table(Read(out + "/differences.csv"))) changes[row.at("potential") + " V, " + FormatGeneral(std::stod(row.at("wavelength_um"))) + " um"] = std::stod(row.at("dQ_ext"));
    return changes;
  }
};

const std::vector<std::string> kLinearSweep = {"--potentials", "0,1,10", "--radii", "0.05", "--wavelengths", "0.3 0.8 3 LIN"};

}  // namespace

TEST_F(Linear, TwoNeutralSolvesGiveEveryPotentialsChangeAsFullPreciseSolvesDo) {
  if (!HaveDdscat() || access(DDSCAT_DOUBLE_EXE, X_OK) != 0)
    GTEST_SKIP() << "no plain and precise DDSCAT built from the shared source at " DDSCAT_EXE;
  MakeSphere();
  // The first order's own error is the second, which grows with the potential: at 10 V within 2e-3
  // (measured 1.5e-3 at 0.8 um, where the dipoles' polarizabilities change by 2e-3 of themselves;
  // 2e-5 at 0.3 um). At 1 V within 1e-3, but there the full solves' difference is itself limited by
  // the nine digits of their tables: the volume carriers change each dipole's permittivity by about
  // 1e-6 of itself, and the full 1 V change lies 2.6e-3 from a tenth of the full 10 V change.
  const struct {
    const char* name;
    std::vector<std::string> args;
    double at_1v;
  } cases[] = {{"layer", {"--carriers", "layer"}, 1e-3},
               {"volume", {"--carriers", "volume"}, 4e-3},
               {"sheet", {"--carriers", "sheet"}, 1e-3},
               {"layer, light along x", {"--carriers", "layer", "--polarization", "x"}, 1e-3},
               // Beta, theta (Simpson's rule) and phi (DDSCAT solves its first value only) averaged.
               {"sheet over orientations", {"--carriers", "sheet", "--orientations", "30 120 2 20 50 3 10 90 2"}, 1e-3}};
  int out = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string linear = "linear-" + std::to_string(out), full = "full-" + std::to_string(out++);
    ProgramResult r = Run(QSWEEP, With(With(kLinearSweep, c.args), {"--linear", "--ddscat", DDSCAT_EXE, "--out", linear}));
    ASSERT_EQ(r.status, 0) << r.output;
    r = Run(QSWEEP, With(With(kLinearSweep, c.args),
                         {"--precise", "--tolerance", "1e-10", "--ddscat", DDSCAT_DOUBLE_EXE, "--out", full}));
    ASSERT_EQ(r.status, 0) << r.output;
    const std::map<std::string, double> first_order = Changes(linear), solved = Changes(full);
    ASSERT_EQ(first_order.size(), 6u);
    ASSERT_EQ(solved.size(), 6u);
    for (const auto& [key, change] : solved) {
      ASSERT_TRUE(first_order.count(key)) << key;
      EXPECT_NEAR(first_order.at(key) / change, 1, key.rfind("1 V", 0) == 0 ? c.at_1v : 2e-3) << key << ": linear " << first_order.at(key) << ", full " << change;
    }
    // The linear rows know Q_ext alone, and say how they were made; the neutral rows are DDSCAT's.
    for (const auto& row : ::Table(Read(linear + "/spectra.csv"))) {
      EXPECT_EQ(row.at("method"), row.at("potential") == "0" ? "full" : "linear");
      EXPECT_EQ(row.at("Q_abs").empty(), row.at("potential") != "0");
    }
    for (const auto& row : ::Table(Read(linear + "/differences.csv"))) EXPECT_EQ(row.at("dQ_abs"), "");
  }
}

TEST_F(Linear, PolarizationFilesThatAreNotTheJobsAreRefusedNamingThem) {
  SKIP_WITHOUT_DDSCAT();
  MakeSphere();
  ProgramResult r = Run(QSWEEP, With(kLinearSweep, {"--carriers", "layer", "--linear", "--ddscat", DDSCAT_EXE, "--out", "s"}));
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(::Table(Read("s/differences.csv")).size(), 6u);
  const std::string kept = Read("s/job-2/w001r000k000.pol1"), other = Read("s/job-1/w002r000k000.pol1");
  const struct {
    const char* name;
    std::string file, bytes, says;
  } cases[] = {
      {"cut short", "s/job-2/w001r000k000.pol1", kept.substr(0, kept.size() - 8), "job-2/w001r000k000.pol1': "},
      {"another wavelength's", "s/job-2/w001r000k000.pol1", other, "job-2/w001r000k000.pol1' is not the job's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.file, c.bytes);
    r = Run(QSWEEP, {"--collect", "s"});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // Nothing is taken from the radius whose files are wrong: its charged rows are left out.
    for (const auto& row : ::Table(Read("s/spectra.csv"))) EXPECT_EQ(row.at("potential"), "0");
  }
  Write("s/job-2/w001r000k000.pol1", kept);
  r = Run(QSWEEP, {"--collect", "s"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(::Table(Read("s/spectra.csv")).size(), 9u);
}

TEST_F(Linear, TheCheckSolvesEveryNthWavelengthInFullAndSaysWhereItCannotResolve) {
  if (!HaveDdscat() || access(DDSCAT_DOUBLE_EXE, X_OK) != 0)
    GTEST_SKIP() << "no plain and precise DDSCAT built from the shared source at " DDSCAT_EXE;
  MakeSphere();
  const std::vector<std::string> sweep = {"--linear", "--check", "2", "--carriers", "layer", "--potentials", "0,10",
                                          "--radii", "0.05", "--wavelengths", "0.3 0.8 5 LIN"};
  ProgramResult r = Run(QSWEEP, With(sweep, {"--precise", "--tolerance", "1e-10", "--ddscat", DDSCAT_DOUBLE_EXE, "--out", "p"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.error.find("Warning: the linear mode"), std::string::npos) << r.error;
  int checked = 0;
  for (const auto& row : ::Table(Read("p/differences.csv"))) {
    const double wave = std::stod(row.at("wavelength_um"));
    const bool every_second = std::fabs(wave - 0.3) < 1e-6 || std::fabs(wave - 0.55) < 1e-6 || std::fabs(wave - 0.8) < 1e-6;
    EXPECT_EQ(row.at("check_rel").empty(), !every_second) << wave;
    if (!every_second) continue;
    ++checked;
    EXPECT_LT(std::fabs(std::stod(row.at("check_rel"))), 2e-3) << wave;
    EXPECT_NEAR(std::stod(row.at("dQ_ext")) / std::stod(row.at("dQ_ext_full")) - 1, std::stod(row.at("check_rel")), 1e-6);
  }
  EXPECT_EQ(checked, 3);
  // The plain DDSCAT's full solves print too few digits for the change at 1 V: said, not passed off as agreement.
  r = Run(QSWEEP, {"--linear", "--check", "2", "--carriers", "layer", "--potentials", "0,1", "--radii", "0.05",
                   "--wavelengths", "0.3 0.8 5 LIN", "--ddscat", DDSCAT_EXE, "--out", "plain"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("the full solves printed the same Q_ext charged and neutral"), std::string::npos) << r.error;
  for (const auto& row : ::Table(Read("plain/differences.csv"))) EXPECT_EQ(row.at("check_rel"), "");
  // The plain build's polarizations in the precise sweep's forward job (the same particle, light
  // and wavelengths): refused when collected, not passed off as the precise one's.
  int copied = 0;
  for (const auto& entry : fs::directory_iterator(Path("plain/job-1")))
    if (entry.path().extension().string().rfind(".pol", 0) == 0) {
      fs::copy_file(entry.path(), Path("p/job-1/" + entry.path().filename().string()), fs::copy_options::overwrite_existing);
      ++copied;
    }
  ASSERT_GT(copied, 0);
  r = Run(QSWEEP, {"--collect", "p"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("holds the single-precision DDSCAT's reals, and this sweep is precise"), std::string::npos)
      << r.output;
}

TEST_F(Linear, TheBatchLinesGiveTheDirectRunsChangesAndRemoveOnlyTheNearfield) {
  SKIP_WITHOUT_DDSCAT();
  MakeSphere();
  const std::vector<std::string> sweep = With(kLinearSweep, {"--carriers", "volume", "--linear"});
  ASSERT_EQ(Run(QSWEEP, With(sweep, {"--ddscat", DDSCAT_EXE, "--out", "direct"})).status, 0);
  ProgramResult r = Run(QSWEEP, With(sweep, {"--out", "batch"}));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<std::string> lines = Lines(Read("batch/jobs.txt"));
  ASSERT_EQ(lines.size(), 2u);
  // A file of the nearfield's names where the folder cannot be entered stays.
  Write("w000r000k000.E1", "yours\n");
  Write("gone.txt", lines[0].substr(0, lines[0].find("/job-1'")) + "/no-such-job'" + lines[0].substr(lines[0].find("/job-1'") + 7) + "\n");
  EXPECT_NE(Shell("bash gone.txt"), 0);
  EXPECT_EQ(Read("w000r000k000.E1"), "yours\n");
  for (const std::string& line : lines) ASSERT_EQ(Shell(line), 0) << line;
  for (const auto& entry : fs::directory_iterator(Path("batch/job-1")))
    EXPECT_NE(entry.path().extension(), ".E1") << entry.path();
  r = Run(QSWEEP, {"--collect", "batch"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(Read("batch/differences.csv"), Read("direct/differences.csv"));
  EXPECT_EQ(Read("batch/spectra.csv"), Read("direct/spectra.csv"));
  for (const auto& entry : fs::directory_iterator(Path("direct/job-2")))
    EXPECT_NE(entry.path().extension(), ".E2") << entry.path();
}

TEST_F(Linear, ItSaysWhereTheChargeChangesTheDipolesTooMuchForTheFirstOrderAndWhereASheetNeedsIt) {
  // Prepared only. The silica sphere at 10 V changes its dipoles' polarizabilities by 2e-3 of
  // themselves; the 20 nm magnesium oxide sphere at 2 V, its sheet near the surface resonance
  // (Re eps = -2), by about one. For a layer that warns of the first order; for a sheet, whose
  // one-layer change is several times the permittivity there, it is the full solve that is not
  // linear in the charge: the full sweep is warned, the linear one noted.
  MakeSphere();
  ProgramResult r = Run(QSWEEP, With(kLinearSweep, {"--carriers", "layer", "--linear", "--out", "silica"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.error.find("Warning: at"), std::string::npos) << r.error;
  r = Run(QSWEEP, With(kLinearSweep, {"--carriers", "sheet", "--out", "silica-full"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.error.find("a full solve of it is not linear"), std::string::npos) << r.error;
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kMgo, 16, ChargePattern::kConductor, 1)));
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  r = Run(QSWEEP, {"--linear", "--potentials", "0,0.01,2", "--radii", "0.02", "--wavelengths", "16 17 3 LIN", "--out", "mgo"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("Note: at 2 V the sheet changes a surface dipole's polarizability by up to "), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find("Warning: at"), std::string::npos) << r.error;
  const nlohmann::json record = nlohmann::json::parse(Read("mgo/sweep.json"));
  ASSERT_EQ(record["linear"].size(), 2u);
  EXPECT_LT(record["linear"][0]["largest_polarizability_change"].get<double>(), 1e-2);
  EXPECT_GT(record["linear"][1]["largest_polarizability_change"].get<double>(), 0.3);
  r = Run(QSWEEP, {"--potentials", "0,2", "--radii", "0.02", "--wavelengths", "16 17 3 LIN", "--out", "mgo-full"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("Warning: the sheet's one-layer change of permittivity reaches "), std::string::npos) << r.error;
  r = Run(QSWEEP, {"--carriers", "layer", "--potentials", "0,2", "--radii", "0.02", "--wavelengths", "16 17 3 LIN",
                   "--out", "mgo-layer"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.error.find("one-layer change"), std::string::npos) << r.error;
}

TEST_F(Linear, NearAPolarCrystalsResonanceTheFirstOrderIsTheDerivativesNotTheDifferences) {
  if (!HaveDdscat() || access(DDSCAT_DOUBLE_EXE, X_OK) != 0)
    GTEST_SKIP() << "no plain and precise DDSCAT built from the shared source at " DDSCAT_EXE;
  // The 20 nm magnesium oxide sphere (edge 12, its sheet of carriers) across its surface resonance
  // at 0.1 V, where each charged dipole's polarizability changes by 6% of itself (its
  // Clausius-Mossotti factor lies near its pole, eps near -2): the first order holds to 2.4%
  // (measured), while alpha(eps + d eps) - alpha(eps) in its place misses by 9% here (67% on edge 24).
  ASSERT_TRUE(WriteExampleFolder(dir_.string(), MakeExample(ExampleShape::kMgo, 12, ChargePattern::kConductor, 1)));
  ASSERT_EQ(Run(QSMOOTH).status, 0);
  const std::vector<std::string> sweep = {"--potentials", "0,0.1", "--radii", "0.02", "--wavelengths", "16 17 5 LIN"};
  ProgramResult r = Run(QSWEEP, With(sweep, {"--linear", "--ddscat", DDSCAT_EXE, "--out", "linear"}));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("Note: at 0.1 V the sheet changes a surface dipole's polarizability"), std::string::npos) << r.error;
  r = Run(QSWEEP, With(sweep, {"--precise", "--tolerance", "1e-10", "--ddscat", DDSCAT_DOUBLE_EXE, "--out", "full"}));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::map<std::string, double> first_order = Changes("linear"), solved = Changes("full");
  ASSERT_EQ(solved.size(), 5u);
  for (const auto& [key, change] : solved) {
    ASSERT_TRUE(first_order.count(key)) << key;
    EXPECT_NEAR(first_order.at(key) / change, 1, 0.05) << key << ": linear " << first_order.at(key) << ", full " << change;
  }
}

TEST_F(Linear, AnotherCarriersSweepLendsItsNeutralSolvesWhereItsParticleIsThisOnesAndNowhereElse) {
  SKIP_WITHOUT_DDSCAT();
  MakeSphere();
  // Layer and volume carriers charge the same neutral particle: the volume sweep that borrows the
  // layer sweep's two solves gives what its own would (measured: the same digits), and runs none.
  const std::vector<std::string> sweep = With(kLinearSweep, {"--linear", "--ddscat", DDSCAT_EXE});
  for (const auto& args : {With(sweep, {"--carriers", "layer", "--out", "layer"}),
                           With(sweep, {"--carriers", "volume", "--out", "volume"}),
                           With(sweep, {"--carriers", "volume", "--neutral", "layer", "--out", "lent"})}) {
    const ProgramResult r = Run(QSWEEP, args);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
  }
  const std::map<std::string, double> own = Changes("volume"), lent = Changes("lent");
  ASSERT_EQ(own.size(), 6u);
  ASSERT_EQ(lent.size(), own.size());
  for (const auto& [key, change] : own) EXPECT_NEAR(lent.at(key) / change, 1, 1e-9) << key;
  EXPECT_FALSE(Exists("lent/job-1/ddscat.usage") || Exists("lent/job-2/ddscat.usage"));
  EXPECT_EQ(Read("lent/jobs.txt").find("${DDSCAT"), std::string::npos) << Read("lent/jobs.txt");
  EXPECT_NE(Run(QSWEEP, {"--describe", "lent"}).output.find("the two neutral solves were those of the sweep in"),
            std::string::npos);
  // With --check, the check's full solves stay the sweep's own: they run here, while the lent pair
  // does not, and their changes stand beside the linear rows.
  ProgramResult checked = Run(QSWEEP, With(sweep, {"--carriers", "volume", "--neutral", "layer", "--check", "2",
                                                   "--out", "lent-checked"}));
  ASSERT_EQ(checked.status, 0) << checked.output << checked.error;
  int check_jobs = 0;
  for (const auto& row : ::Table(Read("lent-checked/jobs.csv"))) {
    const bool check = row.at("wave") == "full";
    check_jobs += check;
    EXPECT_EQ(Exists("lent-checked/" + row.at("folder") + "/ddscat.usage"), check) << row.at("folder");
  }
  EXPECT_GT(check_jobs, 0);
  // Every second wavelength (0.3 and 0.8 um) of each charged potential has its full solve beside it.
  int with_check = 0;
  for (const auto& row : ::Table(Read("lent-checked/differences.csv"))) {
    const double wave = std::stod(row.at("wavelength_um"));
    const bool every_second = std::fabs(wave - 0.55) > 1e-6;
    EXPECT_EQ(row.at("dQ_ext_full").empty(), !every_second) << wave;
    with_check += every_second;
  }
  EXPECT_EQ(with_check, 4);
  // What would solve another neutral particle, or it alike, is refused before anything is made.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      // DDSCAT solves a sheet's surface dipoles in dielectric frames of their own.
      {"sheet", With(sweep, {"--carriers", "sheet", "--neutral", "layer"}), "CSHAPE"},
      {"other wavelengths", {"--linear", "--carriers", "volume", "--potentials", "0,1", "--radii", "0.05",
                             "--wavelengths", "0.3 0.8 4 LIN", "--neutral", "layer"}, "= wavelengths"},
      {"another radius", {"--linear", "--carriers", "volume", "--potentials", "0,1", "--radii", "0.06", "--neutral", "layer"},
       "has no neutral solve of a_eff 0.06 um"},
      {"a lender that lends", With(sweep, {"--carriers", "layer", "--neutral", "lent"}), "name that one"},
      {"without --linear", {"--carriers", "volume", "--neutral", "layer"}, "give it with --linear"},
  };
  int n = 0;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    const std::string out = "refused-" + std::to_string(n++);
    const ProgramResult r = Run(QSWEEP, With(c.args, {"--out", out}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_FALSE(Exists(out));
  }
  // Another particle whose ddscat.par reads the same (a smaller sphere at the same radius): its
  // dipoles are compared when it is collected, and nothing of the lender's is passed off as its own.
  ASSERT_TRUE(WriteExampleFolder((dir_ / "small").string(), MakeExample(ExampleShape::kSphere, 12, ChargePattern::kPatchy, 3)));
  ASSERT_EQ(RunProgram(QSMOOTH, {}, (dir_ / "small").string()).status, 0);
  const ProgramResult r = RunProgram(QSWEEP, With(sweep, {"--carriers", "volume", "--neutral", "../layer", "--out", "lent"}),
                                     (dir_ / "small").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("are not this sweep's particle: its particle has"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("small/lent/spectra.csv"));
  // The same dipoles turned in the lender's shape file (A_1 and A_2 swapped) meet the light along
  // another axis: refused when collected.
  std::vector<std::string> lines = Lines(Read("layer/job-1/shape.dat"));
  ASSERT_GT(lines.size(), 6u);
  std::swap(lines[2], lines[3]);
  std::string turned;
  for (const std::string& line : lines) turned += line + "\n";
  fs::remove(Path("layer/job-1/shape.dat"));
  Write("layer/job-1/shape.dat", turned);
  const ProgramResult collected = Run(QSWEEP, {"--collect", "lent"});
  EXPECT_EQ(collected.status, 1);
  EXPECT_NE(collected.output.find("its shape file lays the target otherwise"), std::string::npos) << collected.output;
}

TEST_F(Linear, ASheetOnTwoTouchingSpheresServesItsContactDipolesWhateverTheTargetsOffset) {
  SKIP_WITHOUT_DDSCAT();
  // Two spheres of radius 3 touching along x as a FROM_FILE target, brought in by qimport with
  // makeexample's MgO tables: the contact's dipoles have no surface direction (isotropic carriers),
  // and DDSCAT keeps a lattice offset of a half voxel in its .pol files beside its own shift.
  ASSERT_TRUE(WriteExampleFolder((dir_ / "mgo").string(), MakeExample(ExampleShape::kMgo, 8, ChargePattern::kConductor, 1)));
  std::string rows;
  int count = 0;
  for (int z = -3; z <= 3; ++z)
    for (int y = -3; y <= 3; ++y)
      for (int x = -6; x <= 6; ++x)
        if ((x + 3) * (x + 3) + y * y + z * z <= 9 || (x - 3) * (x - 3) + y * y + z * z <= 9)
          rows += std::to_string(++count) + " " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) +
                  " 1 1 1\n";
  std::map<std::string, std::string> changes;
  for (const std::string offset : {"0 0 0", "-0.5 0.5 -0.5"}) {
    const std::string folder = offset == "0 0 0" ? "whole" : "half";
    Write(folder + ".out", " >TARCEL  two touching spheres\n" + std::to_string(count) + " = NAT\n1 0 0 = A_1 vector\n"
                           "0 1 0 = A_2 vector\n1 1 1 = lattice spacings (d_x,d_y,d_z)/d\n" + offset +
                           " = lattice offset x0(1-3) = (x_TF,y_TF,z_TF)/d\n     JA  IX  IY  IZ ICOMP(x,y,z)\n" + rows);
    ASSERT_EQ(RunProgram(QIMPORT, {folder + ".out", folder, "--par", "mgo/ddscat.par"}, dir_).status, 0);
    ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / folder).status, 0);
    const ProgramResult r = RunProgram(QSWEEP, {"--linear", "--carriers", "sheet", "--potentials", "0,2", "--radii", "0.02",
                                                "--wavelengths", "16 17 2 LIN", "--ddscat", DDSCAT_EXE, "--out", "lin"},
                                       dir_ / folder);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
    EXPECT_NE(r.error.find("surface dipoles have no surface direction"), std::string::npos) << r.error;
    changes[folder] = Read(folder + "/lin/differences.csv");
  }
  const auto whole = ::Table(changes["whole"]), half = ::Table(changes["half"]);
  ASSERT_EQ(whole.size(), 2u);
  ASSERT_EQ(half.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i)
    EXPECT_NEAR(std::stod(half[i].at("dQ_ext")) / std::stod(whole[i].at("dQ_ext")), 1, 1e-4) << i;
}
