// Levels that keep the charge: from a conductor's charge (qcharge) through qsmooth's levels to the
// charge that qmatgen's tables represent, which must be the conductor's whatever the level count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "tests/harness.h"
#include "shapes/example_files.h"
#include "shapes/example_particle.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kRadius = 0.05f;  // um, DDSCAT's effective radius
constexpr double kPotential = 1.5;  // V, qmatgen.par's first entry

class Levels : public InFolder {
 public:
  // Writes the particle and every input of the pipeline, solves its conductor's charge with
  // qcharge, and returns the 1 V, 1 nm charge of shape.3c (its sum) and the dipole count.
  double Prepare(int N, const VoxelPredicate& inside, long& dipoles) {
    const TELESO part = MakeParticle(N, inside);
    dipoles = part.realno;
    EXPECT_TRUE(WriteShape3d(Path("shape.3d"), part));
    EXPECT_TRUE(WriteShapeDat(Path("shape.dat"), part, [](int, int, int) { return 1; }));
    Write("materials.dat", "1\n");
    std::filesystem::create_directories(Path("diel"));
    Write("diel/silica", SellmeierTable(kFusedSilica));
    Write("ddscat.par", ExampleDdscatPar({"diel/silica"}, 0.5f, kRadius));
    Write("qmatgen.par", "1.5 300 1 drude\n");
    const ProgramResult r = Run(QCHARGE);
    EXPECT_EQ(r.status, 0) << r.output;
    std::istringstream pairs(Read("shape.3c"));
    double total = 0;
    for (long count; pairs >> count;) {
      double q = 0;
      pairs >> q;
      total += count * q;
    }
    return total;
  }

  // Runs qsmooth and qmatgen; the sum of levels.csv's charge_e, and qmatgen's standard error.
  double Represented(const std::string& qsmooth_par, std::string& warnings) {
    Write("qsmooth.par", qsmooth_par);
    ProgramResult r = Run(QSMOOTH);
    EXPECT_EQ(r.status, 0) << r.output;
    r = Run(QMATGEN);
    EXPECT_EQ(r.status, 0) << r.output;
    warnings = r.error;
    return SumOf("charge_e");
  }

  // The sum of a column of charged/levels.csv, found by its heading.
  double SumOf(const std::string& column) {
    std::istringstream csv(Read("charged/levels.csv"));
    std::string line;
    std::getline(csv, line);
    const std::vector<std::string> heading = Fields(line);
    const size_t at = static_cast<size_t>(std::find(heading.begin(), heading.end(), column) - heading.begin());
    double sum = 0;
    while (std::getline(csv, line)) sum += std::stod(Fields(line).at(at));
    return sum;
  }

  static std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    return fields;
  }
};

// The charge of a conductor at 1 V with 1 nm voxels becomes q U d at potential U and dipole
// spacing d nm.
double Physical(double charge_1V_1nm, long dipoles) {
  const double rekv_nm = std::cbrt(3.0 * dipoles / (4 * kPi));
  return charge_1V_1nm * kPotential * (static_cast<double>(kRadius) * 1000 / rekv_nm);
}

}  // namespace

TEST_F(Levels, LevelsThatKeepTheChargeCarryTheConductorsWholeChargeWhateverTheirNumber) {
  const struct {
    const char* name;
    int N;
    VoxelPredicate inside;
  } shapes[] = {
      {"sphere", 20, [](int x, int y, int z) {
         const double dx = x - 9.5, dy = y - 9.5, dz = z - 9.5;
         return dx * dx + dy * dy + dz * dz <= 81;
       }},
      {"ellipsoid 10/7/5", 22, [](int x, int y, int z) {
         const double dx = (x - 10.5) / 10, dy = (y - 10.5) / 7, dz = (z - 10.5) / 5;
         return dx * dx + dy * dy + dz * dz <= 1;
       }},
      {"cube", 12, [](int x, int y, int z) {
         return x >= 1 && x <= 10 && y >= 1 && y <= 10 && z >= 1 && z <= 10;
       }},
      {"two touching spheres", 22, [](int x, int y, int z) {
         const double dy = y - 10.5, dz = z - 10.5;
         const double d1 = x - 5.5, d2 = x - 15.5;
         return d1 * d1 + dy * dy + dz * dz <= 25 || d2 * d2 + dy * dy + dz * dz <= 25;
       }},
  };
  for (const auto& shape : shapes) {
    long dipoles = 0;
    // Prepare sets dipoles: it runs first, not as another argument of the same call (whose order
    // C++ leaves open).
    const double charge = Prepare(shape.N, shape.inside, dipoles);
    const double conductor = Physical(charge, dipoles);
    ASSERT_GT(dipoles, 0);
    ASSERT_TRUE(std::isfinite(conductor) && conductor > 0) << shape.name;
    for (int L : {2, 4, 16}) {
      std::string warnings;
      const double kept = Represented("2\n0\n0\n" + std::to_string(L) + "\n1 keep\n", warnings);
      EXPECT_NEAR(kept, conductor, 1e-5 * conductor) << shape.name << ", " << L << " levels";
      EXPECT_EQ(warnings.find("Warning: the levels carry"), std::string::npos) << shape.name << warnings;
    }
    // The bands alone lose most of it with two levels, and qmatgen says so with the remedy.
    std::string warnings;
    EXPECT_LT(Represented("2\n0\n0\n2\n", warnings), 0.9 * conductor) << shape.name;
    EXPECT_NE(warnings.find("Warning: the levels carry"), std::string::npos) << shape.name;
    EXPECT_NE(warnings.find("line 5 of 'qsmooth.par'"), std::string::npos) << shape.name;
    EXPECT_FALSE(Exists("charge_levels.dat")) << shape.name;  // qsmooth removed the earlier one
  }
}

TEST_F(Levels, TwoLevelsOfASpheresConductorChargeCarryItsTheoreticalCharge) {
  // A voxel sphere of radius 26 as a conductor at U: Q = 4 pi eps0 a U / e with a the effective
  // radius (the staircase's capacitance lies below it by under 1% at this size).
  long dipoles = 0;
  Prepare(54, [](int x, int y, int z) {
    const double dx = x - 26.5, dy = y - 26.5, dz = z - 26.5;
    return dx * dx + dy * dy + dz * dz <= 676;
  }, dipoles);
  std::string warnings;
  const double kept = Represented("2\n0\n0\n2\n1\n", warnings);
  const double theory = 4 * kPi * 8.8541878128e-12 * kRadius * 1e-6 * kPotential / 1.602176634e-19;
  EXPECT_NEAR(kept, theory, 0.01 * theory);
}

TEST_F(Levels, LevelChargesOfAnotherRunOrDamagedOnesAreRefused) {
  long dipoles = 0;
  Prepare(12, [](int x, int y, int z) { return x >= 2 && x <= 9 && y >= 2 && y <= 9 && z >= 2 && z <= 9; },
          dipoles);
  std::string warnings;
  Represented("1\n0\n0\n4\n1\n", warnings);
  const std::string four = Read("charge_levels.dat");
  Represented("1\n0\n0\n2\n1\n", warnings);
  const std::string levels_csv = Read("charged/levels.csv");
  const struct {
    std::string text, message;
  } cases[] = {
      {four, "Can't use 'charge_levels.dat' file: it belongs to another run of qsmooth than 'shape.3m'. "
             "Run 'qsmooth' again.\n"},
      {four.substr(0, four.size() / 2), "Can't read 'charge_levels.dat' file: line "},
      {"", "Can't read 'charge_levels.dat' file: line 1 must name the digest of its shape.3m. "},
  };
  for (const auto& c : cases) {
    Write("charge_levels.dat", c.text);
    const ProgramResult r = Run(QMATGEN);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(Read("charged/levels.csv"), levels_csv);  // the last good folder stays
  }
}

TEST_F(Levels, EveryPlaceOfTheCarriersHoldsTheConductorsWholeCharge) {
  // The ellipsoid's conductor charge kept on its surface (no volume smoothing): the layer, the
  // sheet (level 1's share moved onto its surface voxels) and the volume (all of it spread evenly)
  // must each carry it whole, whatever qmatgen.par's way of naming the place.
  long dipoles = 0;
  const double charge = Prepare(22, [](int x, int y, int z) {
    const double dx = (x - 10.5) / 10, dy = (y - 10.5) / 7, dz = (z - 10.5) / 5;
    return dx * dx + dy * dy + dz * dz <= 1;
  }, dipoles);
  const double conductor = Physical(charge, dipoles);
  ASSERT_TRUE(std::isfinite(conductor) && conductor > 0);
  std::string warnings;
  EXPECT_NEAR(Represented("1\n0\n0\n4\n1\n", warnings), conductor, 1e-5 * conductor);
  const std::string layer_shape = Read("charged/shape.dat");
  const struct {
    const char* par;
    const char* place;  // the levels.csv column; empty for the layer, which has none
    long materials;
  } cases[] = {
      {"1.5 300 1 drude sheet\n", "sheet", 5},
      {"1.5 300 1 SHEET drude\n", "sheet", 5},
      {"1.5 300 1 1 0.4 120 volume\n", "volume", 1},
      {"1.5 300 1 drude layer\n", "", 4},
      {"1.5 300 1 drude 1 a comment, then sheet\n", "", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.par);
    Write("qmatgen.par", c.par);
    const ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << r.output;
    // Standard error names the place, unless it is the layer (whose console stays as it was).
    EXPECT_EQ(r.error.find("Carriers: ") != std::string::npos, *c.place != 0) << r.error;
    if (*c.place) {
      EXPECT_NE(r.error.find(std::string("Carriers: ") + c.place + " ("), std::string::npos) << r.error;
    }
    EXPECT_NEAR(SumOf("charge_e"), conductor, 1e-5 * conductor);
    EXPECT_EQ(SumOf("dipoles"), dipoles);
    const std::vector<std::string> rows = Lines(Read("charged/levels.csv"));
    EXPECT_EQ(static_cast<long>(rows.size()) - 1, c.materials);
    if (*c.place) {
      const std::string end = std::string(",") + c.place;
      EXPECT_EQ(rows.back().substr(rows.back().size() - end.size()), end) << rows.back();
    } else {
      EXPECT_EQ(Fields(rows.front()).back(), "charge_e");
      EXPECT_EQ(Read("charged/shape.dat"), layer_shape);
    }
  }
}

namespace {

// The values of a text run-length file (shape.3c, shape.3m: count and value pairs in linear order).
std::vector<double> RunLengthValues(const std::string& text) {
  std::vector<double> values;
  std::istringstream pairs(text);
  for (long count; pairs >> count;) {
    double value = 0;
    pairs >> value;
    values.insert(values.end(), static_cast<size_t>(count), value);
  }
  return values;
}

}  // namespace

TEST_F(Levels, EachLevelCarriesTheConductorsChargeOfItsVoxelsInEveryPlace) {
  // No smoothing (s = -1 and v = 0 copy), levels that keep the charge: level v's row must carry
  // the conductor's charge of the voxels of level v, counted here from shape.3c and shape.3m; the
  // volume's one row the whole of it. A level left out or counted twice shows in its own row.
  long dipoles = 0;
  Prepare(22, [](int x, int y, int z) {
    const double dx = (x - 10.5) / 10, dy = (y - 10.5) / 7, dz = (z - 10.5) / 5;
    return dx * dx + dy * dy + dz * dz <= 1;
  }, dipoles);
  const int L = 4;
  std::string warnings;
  Represented("-1\n0\n0\n" + std::to_string(L) + "\n1\n", warnings);
  const std::vector<double> charge = RunLengthValues(Read("shape.3c"));
  const std::vector<double> level = RunLengthValues(Read("shape.3m"));
  ASSERT_EQ(charge.size(), level.size());
  std::vector<double> per_level(L + 1, 0.0);
  for (size_t i = 0; i < charge.size(); ++i) {
    const int v = static_cast<int>(level[i]);
    ASSERT_TRUE(v >= 0 && v <= L) << v;
    per_level[static_cast<size_t>(std::max(v, 1))] += charge[i];  // level 0 counts with level 1
  }
  double whole = 0;
  for (int v = 1; v <= L; ++v) {
    per_level[static_cast<size_t>(v)] = Physical(per_level[static_cast<size_t>(v)], dipoles);
    ASSERT_GT(per_level[static_cast<size_t>(v)], 0) << "level " << v << " holds no charge: a weak fixture";
    whole += per_level[static_cast<size_t>(v)];
  }
  const struct {
    const char* par;
    size_t rows;
  } cases[] = {{"1.5 300 1 drude layer\n", L}, {"1.5 300 1 drude sheet\n", L + 1}, {"1.5 300 1 drude volume\n", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.par);
    Write("qmatgen.par", c.par);
    const ProgramResult r = Run(QMATGEN);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> rows = Lines(Read("charged/levels.csv"));
    ASSERT_EQ(rows.size(), c.rows + 1);
    const std::vector<std::string> heading = Fields(rows[0]);
    const auto column = [&](const char* name) {
      return static_cast<size_t>(std::find(heading.begin(), heading.end(), name) - heading.begin());
    };
    for (size_t k = 1; k < rows.size(); ++k) {
      const std::vector<std::string> row = Fields(rows[k]);
      const int v = std::stoi(row.at(column("level")));
      const double carried = std::stod(row.at(column("charge_e")));
      const double expected = c.rows == 1 ? whole : v == 0 ? 0.0 : per_level.at(static_cast<size_t>(v));
      EXPECT_NEAR(carried, expected, 1e-5 * whole) << "level " << v;
    }
  }
}

TEST_F(Levels, LevelChargesOfTheSameShapeWithMoreChargeAreRefused) {
  // A twin folder: the same particle with three times the charge has the same levels (the same
  // shape.3m and its digest) but three times the level charges; its charge_levels.dat copied here
  // would carry 300% of this shape.3c's charge.
  long dipoles = 0;
  Prepare(12, [](int x, int y, int z) { return x >= 2 && x <= 9 && y >= 2 && y <= 9 && z >= 2 && z <= 9; },
          dipoles);
  std::string warnings;
  Represented("1\n0\n0\n4\n1\n", warnings);
  const std::string levels_csv = Read("charged/levels.csv");
  std::vector<float> thrice;
  for (double q : RunLengthValues(Read("shape.3c"))) thrice.push_back(static_cast<float>(3 * q));
  std::filesystem::create_directories(Path("twin"));
  for (const char* name : {"shape.3d", "qsmooth.par"})
    std::filesystem::copy_file(Path(name), Path(std::string("twin/") + name));
  ASSERT_TRUE(WriteShape3c(Path("twin/shape.3c"), thrice));
  ASSERT_EQ(RunProgram(QSMOOTH, {}, Path("twin")).status, 0);
  ASSERT_EQ(Read("twin/shape.3m"), Read("shape.3m"));
  std::filesystem::copy_file(Path("twin/charge_levels.dat"), Path("charge_levels.dat"),
                             std::filesystem::copy_options::overwrite_existing);
  const ProgramResult r = Run(QMATGEN);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Can't use 'charge_levels.dat' file: its levels carry 300.0% of the charge of "
                          "'shape.3c', more than all of it"), std::string::npos) << r.output;
  EXPECT_EQ(Read("charged/levels.csv"), levels_csv);  // the last good folder stays
}

TEST_F(Levels, ASheetOnAHollowGrainLeavesTheWallsOfItsClosedCavityUncharged) {
  // A shell of radii 5 and 10 voxels around a closed cavity: the conductor's charge sits outside,
  // and so must the sheet; the cavity's walls are surface by their empty neighbours, not by the
  // space outside.
  long dipoles = 0;
  const double charge = Prepare(22, [](int x, int y, int z) {
    const double r2 = (x - 10.5) * (x - 10.5) + (y - 10.5) * (y - 10.5) + (z - 10.5) * (z - 10.5);
    return r2 <= 100 && r2 > 25;
  }, dipoles);
  const double conductor = Physical(charge, dipoles);
  std::string warnings;
  Represented("1\n0\n0\n4\n1\n", warnings);
  Write("qmatgen.par", "1.5 300 1 drude sheet\n");
  const ProgramResult r = Run(QMATGEN);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NEAR(SumOf("charge_e"), conductor, 1e-5 * conductor);
  // The rows of charged/shape.dat: a charged dipole has another material along its surface (y, z
  // of its frame) than along its normal (x).
  long inner_charged = 0, outer_charged = 0, inner = 0;
  bool rows = false;
  for (const std::string& line : Lines(Read("charged/shape.dat"))) {
    if (line.find("JA") != std::string::npos && line.find("IX") != std::string::npos) {
      rows = true;
      continue;
    }
    long ja = 0;
    int x = 0, y = 0, z = 0, m[3] = {0, 0, 0};
    if (!rows || std::sscanf(line.c_str(), "%ld %d %d %d %d %d %d", &ja, &x, &y, &z, &m[0], &m[1], &m[2]) != 7) continue;
    const double r2 = static_cast<double>(x * x + y * y + z * z);
    const bool charged = m[1] != m[0];
    if (r2 < 49) {
      ++inner;
      inner_charged += charged;
    } else if (r2 > 64) {
      outer_charged += charged;
    }
  }
  EXPECT_GT(inner, 0) << "no dipole near the cavity: a weak fixture";
  EXPECT_EQ(inner_charged, 0);
  EXPECT_GT(outer_charged, 0);
}

TEST_F(Levels, ASheetServesAnAggregateWhereItsPartsTouchAndRefusesAPlateOneVoxelThick) {
  // Two spheres of radius 10 that touch in one voxel (empty on both sides across the contact): the
  // sheet is made, those few dipoles isotropic with a note, and every charge kept.
  long dipoles = 0;
  const double charge = Prepare(41, [](int x, int y, int z) {
    const int dy = y - 20, dz = z - 20, d1 = x - 10, d2 = x - 30;
    return d1 * d1 + dy * dy + dz * dz <= 100 || d2 * d2 + dy * dy + dz * dz <= 100;
  }, dipoles);
  const double conductor = Physical(charge, dipoles);
  std::string warnings;
  Represented("1\n0\n0\n4\n1\n", warnings);
  Write("qmatgen.par", "1.5 300 1 drude sheet\n");
  ProgramResult r = Run(QMATGEN);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("surface dipoles have no surface direction"), std::string::npos) << r.error;
  EXPECT_NEAR(SumOf("charge_e"), conductor, 1e-5 * conductor);
  // A plate one voxel thick has no surface for a sheet at all: refused, naming why.
  Prepare(14, [](int x, int y, int z) { return z == 7 && x >= 1 && x <= 12 && y >= 1 && y <= 12; }, dipoles);
  Represented("1\n0\n0\n4\n1\n", warnings);
  Write("qmatgen.par", "1.5 300 1 drude sheet\n");
  r = Run(QMATGEN);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("of the 144 surface dipoles"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("lie where the particle has no surface direction (a plate or a needle one voxel thick"),
            std::string::npos) << r.output;
}

