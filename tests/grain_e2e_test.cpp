// A user's grain from its description through makeexample and the sweep over grids: each grid's
// particle made anew from the description, the staircase told and kept, bad descriptions refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "numtext/numtext.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

class Grain : public InFolder {
 protected:
  ProgramResult Sweep(const std::vector<std::string>& args) { return RunProgram(QSWEEP, args, dir_ / "in"); }
};

}  // namespace

TEST_F(Grain, FromADescriptionItIsMadeAnewAtEveryEdgeWithItsStaircase) {
  // Three overlapping MgO monomers (nm) made by makeexample at edge 16, then swept over grids 12, 16
  // and 20 (prepared only): each grid's particle from the same description, its staircase told and
  // kept in its origin.txt, the folder's own edge reproduced dipole for dipole, the record naming it.
  Write("agg.txt", "# x y z radius\n0 0 0 10\n18 0 0 10\n9 15 0 10\n");
  ProgramResult r = RunProgram(MAKEEXAMPLE, {"in", "mgograin", "agg.txt", "16", "conductor"}, dir_);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("staircase: edge 16, "), std::string::npos) << r.output;
  EXPECT_EQ(Read("in/grain.txt"), Read("agg.txt"));
  EXPECT_NE(Read("in/origin.txt").find("command: makeexample in mgograin grain.txt 16 conductor\n"), std::string::npos);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  r = Sweep({"--grids", "12,16,20", "--potentials", "0,1", "--radii", "0.02", "--wavelengths", "16 17 2 LIN", "--out", "g"});
  ASSERT_EQ(r.status, 0) << r.output;
  long previous = 0;
  for (int edge : {12, 16, 20}) {
    const std::string origin = Read("in/g/particle-" + std::to_string(edge) + "/origin.txt");
    EXPECT_NE(origin.find("staircase: edge " + std::to_string(edge) + ", "), std::string::npos) << origin;
    EXPECT_NE(r.output.find("staircase: edge " + std::to_string(edge) + ", "), std::string::npos) << r.output;
    const auto record = nlohmann::json::parse(Read("in/g/grid-" + std::to_string(edge) + "/sweep.json"));
    ASSERT_TRUE(record.contains("grain")) << edge;
    const std::string top = Read("in/origin.txt"), digest = "description_digest: ";
    EXPECT_EQ("description_digest: " + record["grain"]["description_digest"].get<std::string>(),
              top.substr(top.find(digest), top.find('\n', top.find(digest)) - top.find(digest)));
    const long dipoles = record["particle"]["dipoles"].get<long>();
    EXPECT_GT(dipoles, previous) << edge;
    previous = dipoles;
  }
  EXPECT_EQ(r.output.find("staircase, not"), std::string::npos) << r.output;
  EXPECT_FALSE(nlohmann::json::parse(Read("in/g/sweep.json")).contains("staircase_decides"));
  // Two monomers that touch: their contact is a point at every grid, which the staircase decides.
  Write("touch.txt", "0 0 0 10\n20 0 0 10\n");
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"t", "mgograin", "touch.txt", "12", "conductor"}, dir_).status, 0);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "t").status, 0);
  r = RunProgram(QSWEEP, {"--grids", "8,12", "--potentials", "0,1", "--radii", "0.02", "--wavelengths", "16 17 2 LIN",
                          "--out", "g"}, dir_ / "t");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("qsweep: warning: grid 8: the narrowest contact is 0 dipoles across"), std::string::npos)
      << r.output;
  EXPECT_EQ(nlohmann::json::parse(Read("t/g/sweep.json"))["staircase_decides"], nlohmann::json({8, 12}));
  // The folder's own files changed after it was made: the grids' own edge refuses it.
  Write("agg.txt", "0 0 0 10\n");
  ASSERT_EQ(RunProgram(MAKEEXAMPLE, {"other", "mgograin", "agg.txt", "16", "conductor"}, dir_).status, 0);
  fs::copy_file(Path("other/shape.3d"), Path("in/shape.3d"), fs::copy_options::overwrite_existing);
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  r = Sweep({"--grids", "12,16", "--potentials", "0,1", "--radii", "0.02", "--wavelengths", "16 17 2 LIN", "--out", "h"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("differs from the folder's 'shape.3d'"), std::string::npos) << r.output;
  // A description makeexample cannot make: the reason, and no folder.
  Write("open.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 2 3 4\n");
  r = RunProgram(MAKEEXAMPLE, {"bad", "grain", "open.obj", "16", "conductor"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("the mesh is not closed; nothing was made"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("bad"));
}

TEST_F(Grain, RealizationsOfAGaussianRandomSphereAreSweptAlikeAndAveragedWithTheirSpread) {
  if (access(DDSCAT_EXE, X_OK) != 0) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
  // Three seeds of one family, each made at edge 12 and swept to first order at 0 and 2 V; the same
  // seed twice makes the same dipoles.
  std::vector<std::string> folders;
  for (const char* seed : {"1", "2", "3", "1"}) {
    const std::string name = std::string("grs-") + seed + (folders.size() == 3 ? "-again" : "");
    const ProgramResult made = RunProgram("/bin/sh", {"-c", std::string(MAKEGRAIN) + " grs 0.2 3 2 6 " + seed + " 3 > " + name + ".obj"}, dir_);
    ASSERT_EQ(made.status, 0) << made.error;
    ASSERT_EQ(RunProgram(MAKEEXAMPLE, {name, "mgograin", name + ".obj", "12", "conductor"}, dir_).status, 0);
    folders.push_back(name);
  }
  EXPECT_EQ(Read("grs-1/shape.3d"), Read("grs-1-again/shape.3d"));
  EXPECT_NE(Read("grs-1/shape.3d"), Read("grs-2/shape.3d"));
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / folders[i]).status, 0);
    const ProgramResult r = RunProgram(QSWEEP, {"--linear", "--potentials", "0,2", "--radii", "0.02", "--wavelengths",
                                                "16 17 2 LIN", "--ddscat", DDSCAT_EXE, "--out", "s"}, dir_ / folders[i]);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
  }
  ProgramResult r = RunProgram(QSWEEP, {"--mean", "grs-1/s,grs-2/s,grs-3/s", "--out", "mean"}, dir_);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto rows = CsvRows(Read("mean/mean.csv"));
  ASSERT_EQ(rows.size(), 4u);  // 2 potentials x 2 wavelengths
  for (const auto& row : rows) {
    const double a = std::stod(row[8]), b = std::stod(row[9]), c = std::stod(row[10]), m = (a + b + c) / 3;
    EXPECT_NEAR(std::stod(row[3]), m, 1e-9 * m);
    EXPECT_NEAR(std::stod(row[4]), std::sqrt(((a - m) * (a - m) + (b - m) * (b - m) + (c - m) * (c - m)) / 2), 1e-9 * m);
    EXPECT_GT(std::stod(row[4]), 0);  // the realizations differ
  }
  EXPECT_EQ(nlohmann::json::parse(Read("mean/sweep.json"))["realizations"].size(), 3u);
  // Realizations that disagree in their base tables are not averaged.
  Write("grs-2/s/sweep.json", [&] {
    auto record = nlohmann::json::parse(Read("grs-2/s/sweep.json"));
    record["shaping"]["table_digests"] = {{"diel/mgo", "0000000000000000"}};
    return record.dump(2);
  }());
  r = RunProgram(QSWEEP, {"--mean", "grs-1/s,grs-2/s,grs-3/s", "--out", "mean2"}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("was swept with other table_digests"), std::string::npos) << r.output;
  EXPECT_FALSE(Exists("mean2"));
}

TEST_F(Grain, OneCommandSweepsTheSeedsOfAFamilyAndAveragesThemAtOnceOrInTurn) {
  if (access(DDSCAT_EXE, X_OK) != 0) GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
  // scripts/realizations: two seeds of a ballistic aggregate, each made, smoothed and swept, then
  // averaged; in turn and two at once (GNU parallel, where installed) the same mean; bad seeds and
  // an existing folder refused before anything is made.
  const std::string script = std::string("DDCHARGE_BUILD=") + BUILD_DIR + " bash " + REALIZATIONS_SH;
  const std::string sweep =
      std::string(" -- --linear --carriers volume --potentials 0,2 --radii 0.02 --wavelengths '16 17 2 LIN' --ddscat ") + DDSCAT_EXE;
  ProgramResult r = RunProgram("/bin/sh", {"-c", script + " ba 6 4,9 mgograin 10 turn" + sweep}, dir_);
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  EXPECT_NE(r.output.find("seed 9: swept"), std::string::npos) << r.output;
  const auto record = nlohmann::json::parse(Read("turn/mean/sweep.json"));
  EXPECT_EQ(record["realizations"].size(), 2u);
  EXPECT_EQ(Read("turn/seed-4.txt").rfind("# ballistic aggregate (BA) of 6 monomers", 0), 0u);
  // Each realization's column named by its seed's folder, the sweeps' own names being alike.
  EXPECT_NE(Read("turn/mean/mean.csv").find(",Q_ext:seed-4/sweep,Q_ext:seed-9/sweep\n"), std::string::npos)
      << Read("turn/mean/mean.csv").substr(0, 200);
  if (access("/usr/bin/parallel", X_OK) == 0) {
    r = RunProgram("/bin/sh", {"-c", "AT_ONCE=2 PARALLEL=--bogus " + script + " ba 6 4,9 mgograin 10 once" + sweep}, dir_);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
    EXPECT_EQ(Read("once/mean/mean.csv"), Read("turn/mean/mean.csv"));
  }
  for (const char* bad : {" ba 6 9-4 mgograin 10 x", " ba 6 4 mgograin 10 x", " ba 6 4,x mgograin 10 x", " ba 6 4,9 mgograin 10 turn"}) {
    r = RunProgram("/bin/sh", {"-c", script + bad + sweep}, dir_);
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_NE(r.error.find("realizations: "), std::string::npos) << r.error;
  }
  EXPECT_FALSE(Exists("x"));
}
