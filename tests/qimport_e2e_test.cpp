// End-to-end runs of qimport: a DDSCAT target through qimport, qsmooth and qmatgen, and with the
// real DDSCAT (where its source is beside the project) the imported ellipsoid against DDSCAT's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/harness.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace {

namespace fs = std::filesystem;

// Not centred, an anisotropic dipole, a NAT line with more numbers; 3 x 2 x 2 and two more.
const char kTarget[] =
    " >TARCEL  a cluster of test cells\n"
    "      14  1.7321  1.4063  1.2745 = NAT, alpha_1-3\n"
    "  1.000000  0.000000  0.000000 = A_1 vector\n"
    "  0.000000  1.000000  0.000000 = A_2 vector\n"
    "  1.000000  1.000000  1.000000 = lattice spacings (d_x,d_y,d_z)/d\n"
    "   0.50000  -0.25000   0.00000 = lattice offset x0(1-3) = (x_TF,y_TF,z_TF)/d for dipole 0 0 0\n"
    "     JA  IX  IY  IZ ICOMP(x,y,z)\n"
    "      1  100   40   -7 1 1 1\n      2  101   40   -7 1 1 1\n      3  102   40   -7 2 2 2\n"
    "      4  100   41   -7 1 1 1\n      5  101   41   -7 1 2 1\n      6  102   41   -7 2 2 2\n"
    "      7  100   40   -6 1 1 1\n      8  101   40   -6 1 1 1\n      9  102   40   -6 2 2 2\n"
    "     10  100   41   -6 1 1 1\n     11  101   41   -6 1 1 1\n     12  102   41   -6 2 2 2\n"
    "     13  103   40   -7 2 2 2\n     14  103   41   -6 2 2 2\n";

struct Row {
  long ja;
  int x, y, z, m[3];
};

// The rows of a FROM_FILE shape file and its lattice offset.
std::vector<Row> ShapeRows(const std::string& text, double offset[3]) {
  std::vector<Row> rows;
  std::vector<std::string> lines = Lines(text);
  std::sscanf(lines.at(5).c_str(), "%lf %lf %lf", &offset[0], &offset[1], &offset[2]);
  for (size_t i = 7; i < lines.size(); ++i) {
    Row r{};
    if (std::sscanf(lines[i].c_str(), "%ld %d %d %d %d %d %d", &r.ja, &r.x, &r.y, &r.z, &r.m[0],
                    &r.m[1], &r.m[2]) == 7)
      rows.push_back(r);
  }
  return rows;
}

class Qimport : public InFolder {};

// text with its first from replaced by to.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

}  // namespace

TEST_F(Qimport, ATargetKeepsItsDipolesAndMaterialsThroughTheSuite) {
  Write("target.out", kTarget);
  ProgramResult r = Run(QIMPORT, {"target.out", "in", "--margin", "1", "--charge", "sphere"});
  ASSERT_EQ(r.status, 0) << r.output;
  // The charge of a conducting sphere of 14 voxels at 1 V: 4 pi eps0 r U / e.
  const double radius = std::cbrt(3.0 * 14 / (4 * M_PI)) * 1e-9;
  const double expected = 4 * M_PI * 8.8541878128e-12 * radius / 1.602176634e-19;
  double total = 0;
  std::istringstream pairs(Read("in/shape.3c"));
  for (long count; pairs >> count;) {
    double q = 0;
    pairs >> q;
    total += count * q;
  }
  EXPECT_NEAR(total, expected, 1e-6 * expected);
  EXPECT_EQ(Read("in/materials.dat"), "2\n");

  // Through the suite: qsmooth and qmatgen in the imported folder, with a ddscat.par.
  const auto in = dir_ / "in";
  fs::create_directories(in / "diel");
  WriteText((in / "diel/a").string(), SellmeierTable(kFusedSilica));
  WriteText((in / "diel/b").string(), SellmeierTable(kSapphire));
  WriteText((in / "ddscat.par").string(), ExampleDdscatPar({"diel/a", "diel/b"}, 0.5f, 0.0015f));
  // Dipole 5 is anisotropic, which a sheet refuses: the isotropic layer.
  WriteText((in / "qmatgen.par").string(), "1.0 300 1.0 drude layer\n");
  ASSERT_EQ(RunProgram(QSMOOTH, {}, in).status, 0);
  ProgramResult q = RunProgram(QMATGEN, {}, in);
  ASSERT_EQ(q.status, 0) << q.output;
  const std::string levels_line = q.output.substr(q.output.find("Number of charge levels: ") + 25);
  const int L = std::stoi(levels_line);

  double original_offset[3], offset[3];
  const std::vector<Row> original = ShapeRows(kTarget, original_offset);
  const std::vector<Row> imported = ShapeRows(Read("in/shape.dat"), offset);
  const std::vector<Row> charged = ShapeRows(Read("in/charged/shape.dat"), offset);
  ASSERT_EQ(charged.size(), original.size());
  EXPECT_EQ(Lines(Read("in/shape.dat"))[1], Lines(kTarget)[1]);  // NAT line kept
  for (size_t i = 0; i < original.size(); ++i) {
    const Row &o = original[i], &c = charged[i];
    EXPECT_EQ(c.ja, o.ja);
    // Where DDSCAT puts the dipole: coordinates plus the lattice offset.
    EXPECT_DOUBLE_EQ(c.x + offset[0], o.x + original_offset[0]) << o.ja;
    EXPECT_DOUBLE_EQ(c.y + offset[1], o.y + original_offset[1]) << o.ja;
    EXPECT_DOUBLE_EQ(c.z + offset[2], o.z + original_offset[2]) << o.ja;
    // Material (m - 1) L + v keeps its base material m in every direction.
    for (int a = 0; a < 3; ++a) EXPECT_EQ((c.m[a] - 1) / L + 1, o.m[a]) << o.ja << " " << a;
    EXPECT_EQ(imported[i].x, c.x);
  }
  // The offset moved by a whole number of lattice spacings, the shift of the rows.
  EXPECT_DOUBLE_EQ(offset[0] - original_offset[0], original[0].x - charged[0].x);
}

// A ball of radius 6 with a cavity of radius 3, in DDSCAT's FROM_FILE layout, off the origin.
std::string HollowBall() {
  std::string rows;
  long n = 0;
  for (int z = -6; z <= 6; ++z)
    for (int y = -6; y <= 6; ++y)
      for (int x = -6; x <= 6; ++x) {
        const int r2 = x * x + y * y + z * z;
        if (r2 > 36 || r2 <= 9) continue;
        rows += std::to_string(++n) + " " + std::to_string(x + 50) + " " + std::to_string(y - 20) + " " +
                std::to_string(z) + " 1 1 1\n";
      }
  return " >ball\n" + std::to_string(n) + " = NAT\n1 0 0 = A_1\n0 1 0 = A_2\n1 1 1 = d\n0 0 0 = x0\n"
         "JA IX IY IZ ICOMP(x,y,z)\n" + rows;
}

// FNV-1a, 64 bits, as 16 hex digits: the digest the suite's records use.
std::string Digest(const std::string& text) {
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

TEST_F(Qimport, TheChargeIsAConductorsByDefaultOrAnEqualSphereShare) {
  // Each model's total: the printed one, the one shape.3c holds, and the one physics gives (a
  // conducting sphere of the volume's radius for "sphere"; the ball's own capacitance, within the
  // band of a voxel sphere of radius 6, for the conductor). No charge inside the particle.
  Write("ball.out", HollowBall());
  const struct {
    std::vector<std::string> args;
    const char* printed;
    double low, high;  // the total in electrons
  } cases[] = {
      {{}, "Charge of the particle as a conductor at 1 V", 0.94 * 6 * 0.6944615, 1.04 * 6 * 0.6944615},
      {{"--charge", "conductor"}, "Charge of the particle as a conductor at 1 V", 0.94 * 6 * 0.6944615,
       1.04 * 6 * 0.6944615},
      {{"--charge", "sphere"}, "Charge of a conducting sphere of the same volume at 1 V", 0, 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(Path("in"));
    std::vector<std::string> args = {"ball.out", "in"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramResult r = Run(QIMPORT, args);
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find(c.printed), std::string::npos) << r.output;
    // Where the particle came from, for a sweep's record.
    const std::string origin = Read("in/origin.txt");
    const std::string model = c.args.empty() ? "conductor" : c.args[1];
    EXPECT_NE(origin.find("\ncommand: qimport ball.out in --charge " + model + " --margin 0\n"), std::string::npos) << origin;
    EXPECT_NE(origin.find("\ntarget_digest: " + Digest(HollowBall()) + "\n"), std::string::npos) << origin;
    EXPECT_NE(origin.find("\ncharge_model: " + model + "\n"), std::string::npos) << origin;
    EXPECT_EQ(origin.find("capacitance_4pi_eps0_nm: ") != std::string::npos, model == "conductor") << origin;
    // The printed total: the number before " electrons on".
    const size_t end = r.output.find(" electrons on");
    ASSERT_NE(end, std::string::npos) << r.output;
    const double printed = std::stod(r.output.substr(r.output.rfind(' ', end - 1) + 1));
    // shape.3c's voxels in their grid: the charged ones must be on the outer surface.
    std::istringstream pairs(Read("in/shape.3c"));
    const int res = 13;
    double total = 0;
    long index = 0;
    for (long count; pairs >> count;) {
      double q = 0;
      pairs >> q;
      for (long k = 0; k < count; ++k, ++index) {
        if (q == 0) continue;
        total += q;
        const int x = static_cast<int>(index % res) - 6, y = static_cast<int>(index / res % res) - 6,
                  z = static_cast<int>(index / (res * res)) - 6;
        EXPECT_GT(x * x + y * y + z * z, 16) << "charge inside at " << x << " " << y << " " << z;
        EXPECT_GT(q, 0);
      }
    }
    EXPECT_EQ(index, res * res * res);
    EXPECT_NEAR(total, printed, 1e-5 * printed);
    if (c.high > 0) {
      EXPECT_GT(total, c.low);
      EXPECT_LT(total, c.high);
    } else {
      const long dipoles = std::stol(r.output.substr(r.output.find("Target 'ball.out': ") + 19));
      EXPECT_NEAR(total, std::cbrt(3.0 * dipoles / (4 * M_PI)) * 0.6944615, 1e-5 * total);
    }
  }
}

TEST_F(Qimport, UnusableTargetsAndFoldersAreRefused) {
  std::string doubled = kTarget;
  doubled.replace(doubled.find("     14  103   41   -6"), 22, "     14  100   40   -7");
  std::string short_nat = kTarget;
  short_nat.replace(short_nat.find("      14  1.7321"), 16, "      15  1.7321");
  const struct {
    const char* name;
    std::string target;
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {"no heading", "just text\n", {"t", "out"},
       "qimport: 't' is not a DDSCAT target: line 7 is not the \"JA IX IY IZ ICOMP(x,y,z)\" heading "
       "of DDSCAT's FROM_FILE layout\n"},
      {"NAT beyond the rows", short_nat, {"t", "out"},
       "qimport: 't' is not a DDSCAT target: its NAT line counts 15 dipoles, it holds 14 rows\n"},
      {"two dipoles on one position", doubled, {"t", "out"},
       "qimport: 't' can't be placed in a grid: dipole 14 stands where another dipole stands, at "
       "(100, 40, -7)\n"},
      {"a charge off the target", kTarget, {"t", "out", "--charge", "file:q.csv"},
       "qimport: 'q.csv': line 3: (0, 0, 0) is no dipole of the target\n"},
      {"an output folder in use", kTarget, {"t", "used"},
       "qimport: 'used' holds 'shape.dat' already: choose another folder\n"},
      {"an output folder holding a charge", kTarget, {"t", "charged"},
       "qimport: 'charged' holds 'shape.3c' already: choose another folder\n"},
      {"margin not a number", kTarget, {"t", "out", "--margin", "two"},
       "qimport: --margin got 'two': a whole number 0..1290 is expected\n"},
      {"margin in octal", kTarget, {"t", "out", "--margin", "010"},
       "qimport: --margin got '010': a whole number 0..1290 is expected\n"},
      {"a negative margin", kTarget, {"t", "out", "--margin", "-1"},
       "qimport: --margin got '-1': a whole number 0..1290 is expected\n"},
      {"NAT with letters", Replaced(kTarget, "      14  1.7321", "      14abc 1.7321"), {"t", "out"},
       "qimport: 't' is not a DDSCAT target: line 2 does not begin with NAT, the number of dipoles (a "
       "whole number 1 or more)\n"},
      {"NAT with a point", Replaced(kTarget, "      14  1.7321", "    14.0  1.7321"), {"t", "out"},
       "qimport: 't' is not a DDSCAT target: line 2 does not begin with NAT, the number of dipoles (a "
       "whole number 1 or more)\n"},
      {"a material beyond 256", Replaced(kTarget, "     13  103   40   -7 2 2 2", "     13  103   40   -7 2 99999999999 2"),
       {"t", "out"}, "qimport: 't' is not a DDSCAT target: dipole 13 has the material 99999999999; materials are 1..256\n"},
      {"material 257", Replaced(kTarget, "     13  103   40   -7 2 2 2", "     13  103   40   -7 2 257 2"),
       {"t", "out"}, "qimport: 't' is not a DDSCAT target: dipole 13 has the material 257; materials are 1..256\n"},
      {"a row of eight integers", Replaced(kTarget, "     13  103   40   -7 2 2 2", "     13  103   40   -7 2 2 2 9"),
       {"t", "out"}, "qimport: 't' is not a DDSCAT target: line 20 holds more than seven numbers: a row is seven "
                     "integers (JA IX IY IZ and three materials)\n"},
      {"coordinates at the edge of the int range",
       Replaced(Replaced(kTarget, "      1  100   40   -7", "      1  -2147483648   40   -7"), "      14  1.7321", "      14  1.7321"),
       {"t", "out", "--margin", "1290"},
       "qimport: 't' can't be placed in a grid: its dipoles span 2147483752 positions; with the margin the grid "
       "edge 2147486332 exceeds 1290\n"},
      {"an unreadable first line is no header", kTarget, {"t", "out", "--charge", "file:bad.csv"},
       "qimport: 'bad.csv': line 1 is not x,y,z,electrons (three whole numbers and a number)\n"},
      {"charges that add up beyond single precision", kTarget, {"t", "out", "--charge", "file:big.csv"},
       "qimport: 'big.csv': line 3: the charges on (100, 40, -7) add up beyond single precision\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write("t", c.target);
    Write("q.csv", "x,y,z,electrons\n100,40,-7,0.5\n0,0,0,1\n");
    Write("bad.csv", "-2,-2,-2,nan\n");
    Write("big.csv", "x,y,z,electrons\n100,40,-7,3e38\n100,40,-7,3e38\n");
    fs::create_directories(Path("used"));
    Write("used/shape.dat", "mine");
    fs::create_directories(Path("charged"));
    Write("charged/shape.3c", "my own charge");
    const auto before = Snapshot(dir_);
    ProgramResult r = Run(QIMPORT, c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_TRUE(EndsWith(r.output, c.output)) << c.name;
    EXPECT_EQ(Snapshot(dir_), before) << c.name;
  }
}

TEST_F(Qimport, TablesOfOneNameFromOtherFoldersKeepApart) {
  // a/x_3, b/x and c/x: three tables, three copies, three names (the table named twice once).
  Write("t", kTarget);
  for (const char* folder : {"p/a", "p/b", "p/c"}) fs::create_directories(Path(folder));
  Write("p/a/x_3", "table a\n");
  Write("p/b/x", "table b\n");
  Write("p/c/x", "table c\n");
  std::string par = ExampleDdscatPar({"a/x_3", "b/x", "c/x", "b/x"}, 0.5f, 0.01f);
  Write("p/ddscat.par", par);
  ProgramResult r = Run(QIMPORT, {"t", "in", "--par", "p/ddscat.par", "--charge", "sphere"});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string imported = Read("in/ddscat.par");
  EXPECT_NE(imported.find("'diel/x_3'"), std::string::npos) << imported;
  EXPECT_NE(imported.find("'diel/x'"), std::string::npos) << imported;
  EXPECT_NE(imported.find("'diel/x_2'"), std::string::npos) << imported;
  EXPECT_EQ(Read("in/diel/x_3"), "table a\n");
  EXPECT_EQ(Read("in/diel/x"), "table b\n");
  EXPECT_EQ(Read("in/diel/x_2"), "table c\n");
}

TEST_F(Qimport, AFileChargeLandsOnItsOwnDipolesAndAFarDipoleNeedsNoGridOfCharges) {
  // Two dipoles 400 apart: a grid of 401^3 voxels, whose charges as floats would take 258 MB.
  Write("far.out", " >far\n2 = NAT\n1 0 0 = A_1\n0 1 0 = A_2\n1 1 1 = d\n1e300 0 0 = x0\n"
                   "JA IX IY IZ ICOMP(x,y,z)\n1 -200 5 5 1 1 1\n2 200 6 5 1 1 1\n");
  Write("q.csv", "x,y,z,electrons\n200,6,5,0.25\n-200,5,5,1.5\n200,6,5,0.5\n");
  // Within 200 MB of address space (a sanitizer's shadow memory would not fit).
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit = "";
#else
  const std::string limit = "ulimit -v 200000; ";
#endif
  const ProgramResult r = RunProgram("/bin/bash", {"-c", limit + "exec " QIMPORT " far.out in --charge file:q.csv"}, dir_);
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  EXPECT_NE(r.output.find("Charge from 'q.csv': 2.25 electrons on 2 voxels"), std::string::npos) << r.output;
  // shape.3c: 1.5 on the first voxel (0, 0, 0), 0.75 (two lines added) on (400, 1, 0), nothing
  // else.
  const long n = 401L * 401 * 401, far = 400 + 401;
  EXPECT_EQ(Read("in/shape.3c"), "1 1.5\n" + std::to_string(far - 1) + " 0\n1 0.75\n" +
                                     std::to_string(n - far - 1) + " 0\n");
  // The lattice offset keeps its size, moved by the shift (whole lattice spacings).
  const std::vector<std::string> shape = Lines(Read("in/shape.dat"));
  double offset = 0;
  ASSERT_EQ(std::sscanf(shape.at(5).c_str(), "%lf", &offset), 1);
  EXPECT_DOUBLE_EQ(offset, 1e300);
  // Lines that cancel on a dipole leave it uncharged, and the summary counts only charged voxels.
  Write("cancel.csv", "x,y,z,electrons\n-200,5,5,1.5\n200,6,5,0.75\n-200,5,5,-1.5\n");
  const ProgramResult c = RunProgram(QIMPORT, {"far.out", "cancelled", "--charge", "file:cancel.csv"}, dir_);
  ASSERT_EQ(c.status, 0) << c.output;
  EXPECT_NE(c.output.find("Charge from 'cancel.csv': 0.75 electrons on 1 voxels"), std::string::npos) << c.output;
  EXPECT_EQ(Read("cancelled/shape.3c"), std::to_string(far) + " 0\n1 0.75\n" + std::to_string(n - far - 1) + " 0\n");
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the memory bound did not run: AddressSanitizer reserves more address space than it allows";
#endif
}

TEST_F(Qimport, AnEllipsoidOfDdscatsGeneratorGivesDdscatsOwnQext) {
  if (access(DDSCAT_EXE, X_OK) != 0 || access(CALLTARGET_EXE, X_OK) != 0)
    GTEST_SKIP() << "no DDSCAT built from the shared source at " DDSCAT_EXE;
  // DDSCAT's own ellipsoid, from its parameters and from the target its generator writes.
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "printf 'ELLIPSOID\\n8 6 5\\n0 0 0\\n' | " CALLTARGET_EXE
                                         " > calltarget.log 2>&1"}, dir_).status, 0);
  ASSERT_TRUE(Exists("target.out"));
  fs::create_directories(Path("own/diel"));
  WriteText(Path("own/diel/silica"), SellmeierTable(kFusedSilica));
  std::string par = ExampleDdscatPar({"diel/silica"}, 0.5f, 0.01f);
  par.replace(par.find("'FROM_FILE'"), 11, "'ELLIPSOID'");
  par.replace(par.find("no SHPAR parameters needed"), 26, "8 6 5 = shape parameters 1 - 3");
  par.replace(par.find("0.5000 0.5000 1 'LIN'"), 21, "0.4 0.7 4 'LIN'");
  Write("own/ddscat.par", par);
  ASSERT_EQ(RunProgram(DDSCAT_EXE, {}, dir_ / "own").status, 0);

  ProgramResult r = Run(QIMPORT, {"target.out", "in", "--par", "own/ddscat.par"});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_EQ(RunProgram(QSMOOTH, {}, dir_ / "in").status, 0);
  // The isotropic layer: a sheet's target is anisotropic even uncharged, and DDSCAT turns its
  // per-axis terms with the frame (5e-4 of Q_ext here).
  r = RunProgram(QSWEEP, {"--carriers", "layer", "--potentials", "0,1", "--ddscat", DDSCAT_EXE}, dir_ / "in");
  ASSERT_EQ(r.status, 0) << r.output;

  std::vector<double> own;
  for (const std::string& line : Lines(Read("own/qtable"))) {
    double aeff, wave, qext;
    if (std::sscanf(line.c_str(), "%lf %lf %lf", &aeff, &wave, &qext) == 3 && wave > 0.3) own.push_back(qext);
  }
  ASSERT_EQ(own.size(), 4u);
  std::vector<std::string> csv = Lines(Read("in/sweep/spectra.csv"));
  ASSERT_EQ(csv.size(), 9u);
  for (int i = 0; i < 4; ++i) {
    double u, aeff, wave, qext;
    ASSERT_EQ(std::sscanf(csv[1 + i].c_str(), "%lf,%lf,%lf,%lf", &u, &aeff, &wave, &qext), 4);
    EXPECT_EQ(u, 0);
    EXPECT_NEAR(qext, own[i], 2e-4 * own[i]) << csv[1 + i];
  }
}

TEST_F(Qimport, TwoDipolesFarApartAreChargedWithinTheMemoryOfWhatTheyOccupy) {
  // Two dipoles at opposite corners of a grid of edge 400 (64 million voxels): the space outside
  // them, the sphere's charge and the conductor's are found in what the two occupy, not in grids of
  // the box, and the conductor's charge is that of two cubes at distance D: 2 / (S + 1/D).
  Write("far.out", " >far\n2 = NAT\n1 0 0 = A_1\n0 1 0 = A_2\n1 1 1 = d\n0 0 0 = x0\n"
                   "JA IX IY IZ ICOMP(x,y,z)\n1 0 0 0 1 1 1\n2 399 399 399 1 1 1\n");
#if defined(__SANITIZE_ADDRESS__)
  const std::string limit = "";
#else
  const std::string limit = "ulimit -v 250000; ";  // the shape's own bits take 8 MB
#endif
  ProgramResult r = RunProgram("/bin/bash", {"-c", limit + "exec " QIMPORT " far.out sphere --charge sphere"}, dir_);
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  EXPECT_NE(r.output.find("electrons on 2 surface voxels"), std::string::npos) << r.output;
  r = RunProgram("/bin/bash", {"-c", limit + "exec " QIMPORT " far.out conductor"}, dir_);
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  const double D = 399 * std::sqrt(3.0), S = 2.3800774;
  const size_t at = r.output.find("capacitance ");
  ASSERT_NE(at, std::string::npos) << r.output;
  EXPECT_NEAR(std::stod(r.output.substr(at + 12)), 2 / (S + 1 / D), 1e-5);
  r = RunProgram("/bin/bash", {"-c", limit + "exec " QCHARGE}, dir_ / "conductor");
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  EXPECT_NE(r.output.find("2 surface voxels carry the charge"), std::string::npos) << r.output;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the memory bound did not run: AddressSanitizer reserves more address space than it allows";
#endif
}
