#include "qcharge/conductor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

#include "voxcleave/cleave.h"

namespace {

// A particle of the voxels whose centres satisfy inside(x, y, z), coordinates from the grid's
// centre (res/2 - 1/2 on every axis).
TELESO Shape(int res, const std::function<bool(double, double, double)>& inside) {
  TELESO part;
  EXPECT_EQ(Create_teleso(part, res), 0);
  const double c = res / 2.0 - 0.5;
  for (int z = 0; z < res; ++z)
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x)
        if (inside(x - c, y - c, z - c)) Put(part, x, y, z, 1);
  Analyse(part);
  return part;
}

bool Ellipsoid(double x, double y, double z, double a, double b, double c) {
  return x * x / (a * a) + y * y / (b * b) + z * z / (c * c) <= 1.0;
}

// Carlson's symmetric elliptic integral R_F (duplication until the arguments agree).
double CarlsonRF(double x, double y, double z) {
  for (int i = 0; i < 60; ++i) {
    const double l = std::sqrt(x * y) + std::sqrt(y * z) + std::sqrt(z * x);
    x = (x + l) / 4, y = (y + l) / 4, z = (z + l) / 4;
  }
  return 1.0 / std::sqrt((x + y + z) / 3);
}

}  // namespace

TEST(Conductor, TheConvolutionIsTheDirectSum) {
  // Scattered voxels (an extent of 1 on one axis, odd and even extents) with charges of both signs.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> coordinate(0, 12);
  std::uniform_real_distribution<double> charge(-1, 1);
  std::vector<Voxel> voxels;
  std::vector<double> q;
  for (int i = 0; i < 60; ++i) {
    voxels.push_back({coordinate(random), coordinate(random) / 3, 5});
    q.push_back(charge(random));
  }
  std::sort(voxels.begin(), voxels.end());
  voxels.erase(std::unique(voxels.begin(), voxels.end()), voxels.end());
  q.resize(voxels.size());
  std::vector<double> phi;
  Convolver g(voxels);
  g.Apply(q, phi);
  const std::vector<double> direct = DirectPotential(voxels, q);
  ASSERT_EQ(phi.size(), direct.size());
  for (size_t i = 0; i < phi.size(); ++i) EXPECT_NEAR(phi[i], direct[i], 1e-12) << i;
  // One voxel alone: the self-potential of a uniformly charged unit cube (its closed form, to the
  // digits of a numerical integration of 1/r over the cube).
  Convolver one({{3, 4, 5}});
  one.Apply({1.0}, phi);
  EXPECT_NEAR(phi[0], 2.38008, 1e-5);
}

TEST(Conductor, CapacitancesOfShapesAgreeWithTheory) {
  // In 4 pi eps0 * voxel units. The sphere and the ellipsoid are in closed form (C = 1/R_F(a^2,
  // b^2, c^2)); two touching spheres hold 2 ln 2 times one; the unit cube's 0.660678 is from
  // random-walk and boundary-element studies. Bands: a voxel surface is a staircase.
  struct Case {
    const char* name;
    int res;
    std::function<bool(double, double, double)> inside;
    double theory, low, high;
  };
  const std::vector<Case> cases = {
      {"sphere r 16", 36, [](double x, double y, double z) { return Ellipsoid(x, y, z, 16, 16, 16); },
       16.0, -0.03, 0.04},
      {"ellipsoid 24 16 12", 52, [](double x, double y, double z) { return Ellipsoid(x, y, z, 24, 16, 12); },
       1.0 / CarlsonRF(24 * 24, 16 * 16, 12 * 12), -0.03, 0.04},
      {"touching spheres r 12", 52,
       [](double x, double y, double z) {
         return Ellipsoid(x - 12, y, z, 12, 12, 12) || Ellipsoid(x + 12, y, z, 12, 12, 12);
       },
       2 * std::log(2.0) * 12, -0.03, 0.04},
      {"cube 40", 44,
       [](double x, double y, double z) { return std::max({std::fabs(x), std::fabs(y), std::fabs(z)}) < 20; },
       0.660678 * 40, -0.025, 0.025},
  };
  // The elliptic integral itself against the figure quoted for this ellipsoid.
  EXPECT_NEAR(cases[1].theory, 17.184, 5e-4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TELESO part = Shape(c.res, c.inside);
    const ConductorSolution s = SolveConductor(ConductorSurface(part));
    EXPECT_LT(s.residual, kConductorTolerance);
    const double error = s.capacitance / c.theory - 1;
    EXPECT_GT(error, c.low) << s.capacitance << " against " << c.theory;
    EXPECT_LT(error, c.high) << s.capacitance << " against " << c.theory;
    EXPECT_GE(*std::min_element(s.charge.begin(), s.charge.end()), 0.0);
    // Stopped where the capacitance no longer moves: a tenfold tighter solve changes it < 1e-4.
    if (c.res == 36) {
      const ConductorSolution tight = SolveConductor(ConductorSurface(part), kConductorTolerance / 10);
      EXPECT_NEAR(tight.capacitance / s.capacitance, 1.0, 1e-4);
    }
  }
}

TEST(Conductor, ChargeOnAnEllipsoidFollowsTheAnalyticDensity) {
  // sigma ~ (x^2/a^4 + y^2/b^4 + z^2/c^4)^(-1/2) puts equal charge between equally spaced planes
  // across each axis (the slab of width dx holds Q dx / 2a): the solved charge, summed over the
  // surface voxels of each slab, must show it along all three axes, tips and equator alike.
  const double axes[3] = {24, 16, 12};
  TELESO part = Shape(52, [&](double x, double y, double z) { return Ellipsoid(x, y, z, 24, 16, 12); });
  const ConductorSolution s = SolveConductor(ConductorSurface(part));
  const double centre = 52 / 2.0 - 0.5;
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    // Four slabs: on every axis a whole number of voxel rows each (48, 32 and 24 rows in all).
    const int kSlabs = 4;
    std::vector<double> slab(kSlabs, 0.0);
    for (size_t i = 0; i < s.voxels.size(); ++i) {
      const double t = (s.voxels[i][axis] - centre + axes[axis]) / (2 * axes[axis]);
      slab[std::clamp(static_cast<int>(t * kSlabs), 0, kSlabs - 1)] += s.charge[i];
    }
    for (int k = 0; k < kSlabs; ++k)
      EXPECT_NEAR(slab[k] / (s.capacitance / kSlabs), 1.0, 0.06) << "slab " << k;
  }
}

TEST(Conductor, OnlyTheOuterSurfaceTakesCharge) {
  // A shell of radii 8 and 16 holds what a full ball holds, and nothing on the walls of its cavity.
  TELESO ball = Shape(36, [](double x, double y, double z) { return Ellipsoid(x, y, z, 16, 16, 16); });
  TELESO shell = Shape(36, [](double x, double y, double z) {
    return Ellipsoid(x, y, z, 16, 16, 16) && !Ellipsoid(x, y, z, 8, 8, 8);
  });
  const ConductorSolution full = SolveConductor(ConductorSurface(ball));
  const ConductorSolution hollow = SolveConductor(ConductorSurface(shell));
  EXPECT_EQ(hollow.voxels, full.voxels);
  EXPECT_NEAR(hollow.capacitance, full.capacitance, 1e-9 * full.capacitance);
  // A particle that reaches every face of its grid is surrounded all the same.
  TELESO box = Shape(6, [](double, double, double) { return true; });
  EXPECT_EQ(ConductorSurface(box).size(), 6u * 6 * 6 - 4u * 4 * 4);
  // The grid of charges: electrons per voxel at 1 V and 1 nm, on the carriers only.
  double total = 0;
  const std::vector<float> grid = DenseCharge(VoxelCount(ball.res), ConductorChargeEntries(ball, full, total));
  EXPECT_NEAR(total, full.capacitance * ElectronsPerNmVolt(), 1e-5 * total);
  EXPECT_NEAR(ElectronsPerNmVolt(), 0.6944615, 1e-7);  // 4 pi eps0 * 1 nm * 1 V / e
  EXPECT_EQ(static_cast<size_t>(std::count_if(grid.begin(), grid.end(), [](float q) { return q > 0; })),
            full.voxels.size());
}

TEST(Conductor, AnEmptyOrHugeParticleIsRefusedBeforeTheSolve) {
  TELESO empty = Shape(8, [](double, double, double) { return false; });
  EXPECT_EQ(ConductorFault(ConductorSurface(empty)), "the particle has no occupied voxel");
  // Three faces of the largest grid, every other voxel: a padded grid of edge 2578 is ~4e11 bytes.
  std::vector<Voxel> faces;
  for (int32_t a = 0; a < 1290; a += 2)
    for (int32_t b = 0; b < 1290; b += 2) faces.push_back({0, a, b}), faces.push_back({a, 0, b}), faces.push_back({a, b, 0});
  ASSERT_FALSE(DirectProducts(faces));
  const std::string fault = ConductorFault(faces);
  // The amount named is the transforms' arrays and the solver's vectors, in GB of 1e9 bytes.
  const double needed = Convolver::MemoryNeeded(faces) + static_cast<double>(faces.size()) * (4 * 8 + 12 + 9);
  char amount[64];
  std::snprintf(amount, sizeof amount, "the solve needs %.2f GB of memory and ", needed / 1e9);
  EXPECT_EQ(fault.rfind(amount, 0), 0u) << fault << " / " << amount;
  // The transforms hold a complex and a real double per cell of the padded grid: edge 2578 in x and
  // y (FFTW-friendly 2592), half plus one in z.
  EXPECT_NEAR(Convolver::MemoryNeeded(faces), 2592.0 * 2592 * (2592 / 2 + 1) * 24, 1.0);
}

TEST(Conductor, TheSecondSolveLeavesNoChargeOnTheDroppedVoxelsAndUOnTheRest) {
  // A ball of radius 10: some voxels in the hollows of its staircase would take a negative charge.
  TELESO ball = Shape(24, [](double x, double y, double z) { return Ellipsoid(x, y, z, 10, 10, 10); });
  const std::vector<Voxel> surface = ConductorSurface(ball);
  const ConductorSolution s = SolveConductor(surface);
  ASSERT_GT(s.dropped, 0);
  EXPECT_EQ(s.voxels.size() + static_cast<size_t>(s.dropped), surface.size());
  for (double q : s.charge) EXPECT_GE(q, 0.0);
  // The written charges: every dropped voxel at 0, the carriers as solved.
  double total = 0;
  const std::vector<float> grid = DenseCharge(VoxelCount(ball.res), ConductorChargeEntries(ball, s, total));
  size_t charged = 0;
  for (const Voxel& v : surface) charged += grid[static_cast<size_t>(Index(ball, v[0], v[1], v[2]))] != 0.0f;
  EXPECT_EQ(charged, s.voxels.size());
  // U = 1 at every carrier within the solve's tolerance (relative to the norm of U over them),
  // and the residual reported is that one.
  const std::vector<double> phi = DirectPotential(s.voxels, s.charge);
  double sum = 0, worst = 0;
  for (double p : phi) sum += (1 - p) * (1 - p), worst = std::max(worst, std::fabs(1 - p));
  const double residual = std::sqrt(sum) / std::sqrt(static_cast<double>(phi.size()));
  EXPECT_NEAR(residual, s.residual, 1e-3 * s.residual + 1e-12);
  EXPECT_LT(residual, kConductorTolerance);
  EXPECT_LT(worst, 10 * kConductorTolerance);
}

TEST(Conductor, AFewVoxelsFarApartAreSolvedByTheDirectSumWithoutAGrid) {
  // Two voxels at opposite corners of the largest grid: no padded grid of edge 2578, and the
  // charges of two cubes at distance D: q (S + 1/D) = 1 each, S the self-potential.
  const std::vector<Voxel> far = {{0, 0, 0}, {1289, 1289, 1289}};
  ASSERT_TRUE(DirectProducts(far));
  EXPECT_EQ(ConductorFault(far), "");
  const ConductorSolution s = SolveConductor(far);
  const double D = 1289 * std::sqrt(3.0);
  EXPECT_NEAR(s.capacitance, 2 / (CubeSelfPotential() + 1 / D), 1e-6);
  // Where both run, the direct sum and the convolution give one solution.
  TELESO ring = Shape(20, [](double x, double y, double z) {
    return std::fabs(z) < 1 && x * x + y * y <= 81 && x * x + y * y >= 49;
  });
  const std::vector<Voxel> surface = ConductorSurface(ring);
  ASSERT_FALSE(DirectProducts(surface));
  const ConductorSolution by_fft = SolveConductor(surface, 1e-10);
  std::vector<double> q = by_fft.charge;
  const std::vector<double> phi = DirectPotential(by_fft.voxels, q);
  for (double p : phi) EXPECT_NEAR(p, 1.0, 1e-8);
}

TEST(Conductor, TheOutsideFloodedInBlocksIsTheOutsideFloodedVoxelByVoxel) {
  // Shapes that cross block edges, hold cavities (a closed shell, one with a hole), and sparse
  // voxels; every position of the box and one beyond.
  std::mt19937 random(7);
  const struct {
    const char* name;
    int res;
    std::function<bool(double, double, double)> inside;
  } shapes[] = {
      {"ball", 21, [](double x, double y, double z) { return Ellipsoid(x, y, z, 9, 7, 8); }},
      {"closed shell", 30, [](double x, double y, double z) {
         return Ellipsoid(x, y, z, 13, 13, 13) && !Ellipsoid(x, y, z, 9, 9, 9);
       }},
      {"shell with a hole", 30, [](double x, double y, double z) {
         return Ellipsoid(x, y, z, 13, 13, 13) && !Ellipsoid(x, y, z, 9, 9, 9) && !(std::fabs(x) < 1.5 && y > 0);
       }},
      {"box with a cubic cavity of 10", 28, [](double x, double y, double z) {
         return !(std::fabs(x) < 5 && std::fabs(y) < 5 && std::fabs(z) < 5);
       }},
      {"sparse voxels", 40, [&random](double, double, double) { return random() % 997 == 0; }},
      // A cubic cavity whose one channel opens towards a high side only: the flood must reach it
      // from +x, +y or +z as it does from the low sides.
      {"cavity open towards +x", 20, [](double x, double y, double z) {
         return !(std::fabs(x) < 4 && std::fabs(y) < 4 && std::fabs(z) < 4) && !(x > 0 && std::fabs(y) < 1 && std::fabs(z) < 1);
       }},
      {"cavity open towards +y", 20, [](double x, double y, double z) {
         return !(std::fabs(x) < 4 && std::fabs(y) < 4 && std::fabs(z) < 4) && !(y > 0 && std::fabs(x) < 1 && std::fabs(z) < 1);
       }},
      {"cavity open towards +z", 20, [](double x, double y, double z) {
         return !(std::fabs(x) < 4 && std::fabs(y) < 4 && std::fabs(z) < 4) && !(z > 0 && std::fabs(x) < 1 && std::fabs(y) < 1);
       }},
  };
  for (const auto& shape : shapes) {
    const TELESO part = Shape(shape.res, shape.inside);
    const OuterSpace blocks(part);
    const ReferenceOuterSpace reference(part);
    int differ = 0, outside = 0, inside = 0;
    for (int z = -2; z < shape.res + 2; ++z)
      for (int y = -2; y < shape.res + 2; ++y)
        for (int x = -2; x < shape.res + 2; ++x) {
          differ += blocks(x, y, z) != reference(x, y, z);
          (reference(x, y, z) ? outside : inside) += 1;
        }
    EXPECT_EQ(differ, 0) << shape.name;
    // An open cavity is outside, its centre included; a closed one is not.
    const int centre = shape.res / 2;
    if (std::string(shape.name).rfind("cavity open", 0) == 0) {
      EXPECT_TRUE(blocks(centre, centre, centre)) << shape.name;
      EXPECT_TRUE(reference(centre, centre, centre)) << shape.name;
    }
    if (std::string(shape.name) == "box with a cubic cavity of 10") {
      EXPECT_FALSE(blocks(centre, centre, centre)) << shape.name;
    }
    EXPECT_GT(inside, 0) << shape.name;
    EXPECT_GT(outside, 0) << shape.name;
  }
}
