#include "shapes/grain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shapes/example_files.h"
#include "shapes/families.h"

namespace {

namespace fs = std::filesystem;

std::string Obj(const std::vector<Point3>& v, const std::vector<std::array<int, 3>>& f) {
  std::string text;
  char line[120];
  for (const Point3& p : v) std::snprintf(line, sizeof line, "v %.15g %.15g %.15g\n", p[0], p[1], p[2]), text += line;
  for (const auto& [a, b, c] : f) text += "f " + std::to_string(a + 1) + " " + std::to_string(b + 1) + " " + std::to_string(c + 1) + "\n";
  return text;
}

std::string BinaryStl(const std::vector<Point3>& v, const std::vector<std::array<int, 3>>& f) {
  std::string bytes(80, '\0');
  const uint32_t count = static_cast<uint32_t>(f.size());
  bytes.append(reinterpret_cast<const char*>(&count), 4);
  for (const auto& face : f) {
    const float zero[3] = {0, 0, 0};
    bytes.append(reinterpret_cast<const char*>(zero), 12);
    for (int i : face)
      for (int a = 0; a < 3; ++a) {
        const float x = static_cast<float>(v[i][a]);
        bytes.append(reinterpret_cast<const char*>(&x), 4);
      }
    bytes.append(2, '\0');
  }
  return bytes;
}

class GrainFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("grain_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string File(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    WriteText(path, bytes);
    return path;
  }
  fs::path dir_;
};

std::vector<bool> Occupied(const Example& e) {
  std::vector<bool> in;
  const int r = e.part.res;
  for (int z = 0; z < r; ++z)
    for (int y = 0; y < r; ++y)
      for (int x = 0; x < r; ++x) in.push_back(Get(e.part, x, y, z));
  return in;
}

}  // namespace

TEST_F(GrainFiles, AMeshSphereMakesTheExactSpheresDipolesWithinItsFacetingAtEveryEdge) {
  // The icosphere of 5120 faces and the exact unit sphere (one monomer) on the same lattice: the
  // mesh lies inside the sphere, by at most its faceting depth, so the dipoles differ only in that
  // shell, and none of the mesh's lies outside the sphere. The binary STL of it is the same solid.
  std::vector<Point3> v;
  std::vector<std::array<int, 3>> f;
  UnitIcosphere(4, v, f);
  ASSERT_EQ(f.size(), 5120u);
  double depth = 0;  // the largest distance of a face's plane inside the sphere
  for (const auto& [a, b, c] : f) {
    Point3 n{}, centre{};
    const Point3 u{v[b][0] - v[a][0], v[b][1] - v[a][1], v[b][2] - v[a][2]}, w{v[c][0] - v[a][0], v[c][1] - v[a][1], v[c][2] - v[a][2]};
    n = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
    const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    depth = std::max(depth, 1 - std::fabs(n[0] * v[a][0] + n[1] * v[a][1] + n[2] * v[a][2]) / l);
    (void)centre;
  }
  Grain mesh, stl, ball;
  ASSERT_EQ(ReadGrain(File("sphere.obj", Obj(v, f)), mesh), "");
  ASSERT_EQ(ReadGrain(File("sphere.stl", BinaryStl(v, f)), stl), "");
  ASSERT_EQ(ReadGrain(File("ball.txt", "0 0 0 1\n"), ball), "");
  EXPECT_EQ(mesh.kind, "mesh");
  EXPECT_EQ(stl.triangles.size(), 5120u);
  for (int edge : {16, 24, 32, 48}) {
    Example by_mesh, by_stl, exact;
    GrainStaircase s, s_stl, s_exact;
    ASSERT_EQ(MakeGrainExample(mesh, edge, ChargePattern::kUniform, false, by_mesh, s), "");
    ASSERT_EQ(MakeGrainExample(stl, edge, ChargePattern::kUniform, false, by_stl, s_stl), "");
    ASSERT_EQ(MakeGrainExample(ball, edge, ChargePattern::kUniform, false, exact, s_exact), "");
    const std::vector<bool> a = Occupied(by_mesh), b = Occupied(exact);
    EXPECT_EQ(a, Occupied(by_stl)) << edge;
    // The lattice: edge dipoles over the diameter 2, centred; a dipole's distance from the centre.
    const int res = edge + 2;
    const double d = 2.0 / edge;
    long differ = 0, shell = 0, outside = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const int x = static_cast<int>(i % res), y = static_cast<int>(i / res % res), z = static_cast<int>(i / res / res);
      const double px = (x - (res - 1) / 2.0) * d, py = (y - (res - 1) / 2.0) * d, pz = (z - (res - 1) / 2.0) * d;
      const double r = std::sqrt(px * px + py * py + pz * pz);
      EXPECT_EQ(b[i], r <= 1) << edge << ": the exact sphere at " << i;
      shell += r <= 1 && r > 1 - depth;
      differ += a[i] != b[i];
      outside += a[i] && !b[i];
    }
    EXPECT_EQ(outside, 0) << edge;
    EXPECT_LE(differ, shell) << edge;
    std::printf("edge %d: %ld dipoles, %ld differ from the exact sphere's (faceting shell %ld), volume %+.3f%%\n", edge,
                s.dipoles, differ, shell, 100 * s.volume_error);
    EXPECT_LT(std::fabs(s.volume_error), 0.05) << edge;
  }
}

TEST_F(GrainFiles, MakeexamplesSphereIsTheMeshSpheresDipolesWhereTheirLatticesMeet) {
  // makeexample's sphere of edge N has the diameter 0.9 N on a lattice centred at (N - 1) / 2: the
  // mesh sphere made at the even E = 0.9 N sits on the same lattice (its grid of E + 2 one voxel
  // smaller on each side) and holds the same dipoles, one for one.
  std::string obj;
  ASSERT_EQ(ShapeObj(ShapeMesh{}, obj), "");
  Grain mesh;
  ASSERT_EQ(ReadGrain(File("sphere.obj", obj), mesh), "");
  for (const auto& [n, e] : {std::pair<int, int>{20, 18}, {40, 36}}) {
    const Example made = MakeExample(ExampleShape::kSphere, n, ChargePattern::kUniform, 1);
    Example grain;
    GrainStaircase st;
    ASSERT_EQ(MakeGrainExample(mesh, e, ChargePattern::kUniform, false, grain, st), "");
    const int offset = (n - (e + 2)) / 2;
    long differ = 0, count = 0;
    for (int z = 0; z < n; ++z)
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
          const int gx = x - offset, gy = y - offset, gz = z - offset, g = e + 2;
          const bool in_grain = gx >= 0 && gy >= 0 && gz >= 0 && gx < g && gy < g && gz < g && Get(grain.part, gx, gy, gz);
          differ += Get(made.part, x, y, z) != in_grain;
          count += Get(made.part, x, y, z);
        }
    EXPECT_EQ(differ, 0) << n;
    EXPECT_EQ(st.dipoles, count) << n;
  }
}

TEST_F(GrainFiles, MakeexamplesEllipsoidAndCoreMantleAsMeshesMakeTheirExactDipolesWithinTheFaceting) {
  // makegrain's meshes of the ellipsoid 1 : 1 : 0.6 and of the core of 0.6 in its mantle: every
  // dipole whose ellipsoidal radius rho (x/a, y/b, z/c) lies inside the faceting's depth or beyond
  // the surface is what the exact solid makes it (inside, the core's material 1 below 0.6, the
  // mantle's 2 above), whichever order the surfaces come in the file.
  const struct {
    ShapeMesh shape;
    int materials;
  } cases[] = {{{{1, 1, 0.6}, 0, 4}, 1}, {{{1, 1, 1}, 0.6, 4}, 2}};
  std::vector<Point3> v;
  std::vector<std::array<int, 3>> f;
  UnitIcosphere(4, v, f);
  double depth = 0;  // how far inside the unit sphere the icosphere's faces reach
  for (const auto& [a, b, c] : f) {
    const Point3 n = Cross(Minus(v[b], v[a]), Minus(v[c], v[a]));
    depth = std::max(depth, 1 - std::fabs(Dot(n, v[a])) / Norm(n));
  }
  for (const auto& c : cases) {
    std::string obj;
    ASSERT_EQ(ShapeObj(c.shape, obj), "");
    Grain g;
    ASSERT_EQ(ReadGrain(File("shape.obj", obj), g), "");
    ASSERT_EQ(g.materials, c.materials);
    const GrainGeometry m = MeasureGrain(g);
    for (int edge : {16, 32}) {
      Example e;
      GrainStaircase st;
      ASSERT_EQ(MakeGrainExample(g, edge, ChargePattern::kUniform, false, e, st), "");
      const int res = edge + 2;
      const double d = m.longest / edge;
      long wrong = 0, shell = 0;
      for (int z = 0; z < res; ++z)
        for (int y = 0; y < res; ++y)
          for (int x = 0; x < res; ++x) {
            const int p[3] = {x, y, z};
            double rho = 0;
            for (int a = 0; a < 3; ++a) {
              const double at = (m.low[a] + m.high[a]) / 2 + (p[a] - (res - 1) / 2.0) * d;
              rho += at * at / (c.shape.semi_axes[a] * c.shape.semi_axes[a]);
            }
            rho = std::sqrt(rho);
            const int got = e.material[static_cast<size_t>(x + res * (y + res * z))];
            const bool near_core = c.shape.core > 0 && rho > c.shape.core * (1 - depth) && rho <= c.shape.core;
            if ((rho > 1 - depth && rho <= 1) || near_core) {
              ++shell;
              continue;
            }
            const int exact = rho > 1 ? 0 : c.shape.core > 0 && rho <= c.shape.core ? 1 : c.materials;
            wrong += got != exact;
          }
      EXPECT_EQ(wrong, 0) << edge << " core " << c.shape.core;
      EXPECT_GT(st.dipoles, 0);
      std::printf("%s at edge %d: %ld dipoles, all but the faceting shells (%ld points) the exact solid's\n",
                  c.shape.core > 0 ? "core-mantle" : "ellipsoid", edge, st.dipoles, shell);
    }
  }
}

TEST_F(GrainFiles, MonomersMakeTheirUnionAndSayWhereTheGridCannotResolveThem) {
  // Two overlapping monomers and one touching: the union's volume to pairs, the narrowest neck a
  // touch (0), the smallest monomer in dipoles, and a warning where the grid is too coarse.
  Grain g;
  ASSERT_EQ(ReadGrain(File("agg.txt", "# x y z r [material]\n0 0 0 10\n15 0 0 10 1\n0 20 0 10 2\n"), g), "");
  EXPECT_EQ(g.kind, "monomers");
  EXPECT_EQ(g.materials, 2);
  const GrainGeometry m = MeasureGrain(g);
  const double pi = std::acos(-1.0), lens = pi * 5 * 5 * (15 * 15 + 2 * 15 * 20) / (12 * 15);  // two r = 10 at 15 apart
  EXPECT_NEAR(m.volume, 3 * 4 * pi / 3 * 1000 - lens, 1e-9);
  EXPECT_NEAR(m.longest, 40, 1e-12);  // along y: -10 to 30
  EXPECT_TRUE(m.has_contacts);
  EXPECT_EQ(m.narrowest_contact, 0);
  Example e;
  GrainStaircase fine, coarse;
  ASSERT_EQ(MakeGrainExample(g, 48, ChargePattern::kUniform, false, e, fine), "");
  EXPECT_EQ(e.materials, 2);
  EXPECT_LT(std::fabs(fine.volume_error), 0.02);
  EXPECT_NEAR(fine.smallest_monomer_dipoles, 20.0 / 40 * 48, 1e-9);
  ASSERT_EQ(fine.warnings.size(), 1u);  // the touch
  EXPECT_NE(fine.warnings[0].find("the narrowest contact is 0 dipoles across"), std::string::npos) << fine.warnings[0];
  ASSERT_EQ(MakeGrainExample(g, 8, ChargePattern::kUniform, false, e, coarse), "");
  ASSERT_EQ(coarse.warnings.size(), 2u);
  EXPECT_NE(coarse.warnings[0].find("the smallest monomer is 4 dipoles across at edge 8"), std::string::npos)
      << coarse.warnings[0];
  // Two monomers 1 apart (r 10): at edge 41 the gap is one dipole, at edge 20 half of one, warned;
  // no contact is named where there is none.
  Grain pair;
  ASSERT_EQ(ReadGrain(File("apart.txt", "0 0 0 10\n21 0 0 10\n"), pair), "");
  GrainStaircase wide, narrow;
  ASSERT_EQ(MakeGrainExample(pair, 41, ChargePattern::kUniform, false, e, wide), "");
  ASSERT_EQ(MakeGrainExample(pair, 20, ChargePattern::kUniform, false, e, narrow), "");
  EXPECT_NEAR(wide.narrowest_gap_dipoles, 1, 1e-9);
  EXPECT_TRUE(wide.warnings.empty()) << wide.warnings[0];
  ASSERT_EQ(narrow.warnings.size(), 1u);
  EXPECT_NE(narrow.warnings[0].find("the narrowest gap between monomers is 0.487805 dipoles at edge 20"), std::string::npos)
      << narrow.warnings[0];
  EXPECT_EQ(StaircaseText(narrow).find("contact"), std::string::npos) << StaircaseText(narrow);
  EXPECT_NE(StaircaseText(narrow).find("narrowest gap 0.487805 dipoles"), std::string::npos);
  // The magnesium oxide grain takes one base material.
  EXPECT_NE(MakeGrainExample(g, 16, ChargePattern::kUniform, true, e, coarse).find("names 2 base materials"),
            std::string::npos);
}

TEST_F(GrainFiles, TheExactSolidsSecondMomentsAndSurfaceAndTheStaircasesAgainstThem) {
  // Two monomers on the x axis (r 10 at 0, r 6 at 12, overlapping): every slice across the axis is a
  // disc of the larger of the two radii there, so the union's moments are one-dimensional integrals,
  // taken here by a fine midpoint sum; its surface is both spheres' less the caps each holds.
  const double pi = std::acos(-1.0);
  Grain g;
  ASSERT_EQ(ReadGrain(File("pair.txt", "0 0 0 10\n12 0 0 6\n"), g), "");
  const GrainGeometry m = MeasureGrain(g);
  double v = 0, s1 = 0, s2 = 0, across = 0;
  const int steps = 200000;
  for (int i = 0; i < steps; ++i) {
    const double x = -10 + (i + 0.5) * 28.0 / steps, w = 28.0 / steps;
    const double rho2 = std::max({0.0, 100 - x * x, 36 - (x - 12) * (x - 12)}), area = pi * rho2;
    v += w * area, s1 += w * area * x, s2 += w * area * x * x, across += w * area * rho2 / 4;
  }
  const double along = std::sqrt(5 * (s2 / v - (s1 / v) * (s1 / v))), side = std::sqrt(5 * across / v);
  EXPECT_NEAR(m.volume / v, 1, 1e-8);
  EXPECT_NEAR(m.moment_axes[0] / along, 1, 1e-7);
  EXPECT_NEAR(m.moment_axes[1] / side, 1, 1e-7);
  EXPECT_NEAR(m.moment_axes[2] / side, 1, 1e-7);
  const double plane = (144 + 100 - 36) / 24.0;  // from the first centre
  EXPECT_NEAR(m.surface, 4 * pi * 136 - 2 * pi * 10 * (10 - plane) - 2 * pi * 6 * (6 - (12 - plane)), 1e-9);
  // A monomer inside another adds nothing.
  ASSERT_EQ(ReadGrain(File("held.txt", "0 0 0 10\n3 0 0 2\n"), g), "");
  const GrainGeometry held = MeasureGrain(g);
  for (double a : held.moment_axes) EXPECT_NEAR(a, 10, 1e-9);
  EXPECT_NEAR(held.surface, 400 * pi, 1e-9);
  // A box mesh of 1 x 2 x 3: semi-axes sqrt(5 / 12) times its sides, surface 22; its staircase at
  // edge 30 is exact in volume and moments (whole dipoles per side) and shows exactly its surface.
  const std::vector<Point3> corners = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 3}, {1, 0, 3}, {1, 2, 3}, {0, 2, 3}};
  const std::vector<std::array<int, 3>> faces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                                 {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  ASSERT_EQ(ReadGrain(File("box.obj", Obj(corners, faces)), g), "");
  const GrainGeometry box = MeasureGrain(g);
  EXPECT_NEAR(box.moment_axes[0], std::sqrt(5.0 / 12) * 3, 1e-12);
  EXPECT_NEAR(box.moment_axes[1], std::sqrt(5.0 / 12) * 2, 1e-12);
  EXPECT_NEAR(box.moment_axes[2], std::sqrt(5.0 / 12) * 1, 1e-12);
  EXPECT_NEAR(box.surface, 22, 1e-12);
  Example e;
  GrainStaircase st;
  ASSERT_EQ(MakeGrainExample(g, 30, ChargePattern::kUniform, false, e, st), "");
  EXPECT_EQ(st.dipoles, 10 * 20 * 30);
  EXPECT_NEAR(st.axes_error, 0, 1e-9);
  EXPECT_NEAR(st.surface_ratio, 1, 1e-12);
  // A sphere's staircase: its moments close in, its faces tend to 3/2 of its surface (the mean of
  // |n_x| + |n_y| + |n_z| over a sphere).
  ASSERT_EQ(ReadGrain(File("ball.txt", "0 0 0 1\n"), g), "");
  ASSERT_EQ(MakeGrainExample(g, 64, ChargePattern::kUniform, false, e, st), "");
  EXPECT_LT(st.axes_error, 0.01);
  EXPECT_NEAR(st.surface_ratio, 1.5, 0.03);
  EXPECT_NE(StaircaseText(st).find("second-moment axes within"), std::string::npos);
}

TEST_F(GrainFiles, BadDescriptionsAreRefusedWithTheReasonAndTheFirstOffendingFace) {
  std::vector<Point3> v;
  std::vector<std::array<int, 3>> f;
  UnitIcosphere(1, v, f);
  std::vector<std::array<int, 3>> open = f, flipped = f, degenerate = f;
  open.pop_back();
  for (auto& face : flipped) std::swap(face[1], face[2]);
  degenerate.push_back({0, 0, 1});
  // A second sphere through the first: its faces cross the first's (one material, one surface).
  std::vector<Point3> two = v;
  std::vector<std::array<int, 3>> both = f;
  for (const Point3& p : v) two.push_back({p[0] + 0.37, p[1] + 0.11, p[2] + 0.05});
  for (const auto& [a, b, c] : f) both.push_back({a + static_cast<int>(v.size()), b + static_cast<int>(v.size()), c + static_cast<int>(v.size())});
  const struct {
    const char* name;
    std::string file, bytes, says;
  } cases[] = {
      {"an open mesh", "open.obj", Obj(v, open), "is on no other face: the mesh is not closed"},
      {"inverted normals", "flipped.obj", Obj(v, flipped), "face 1: the faces' normals point inward"},
      {"a degenerate face", "degenerate.obj", Obj(v, degenerate), "face 81: it has no area (a degenerate face)"},
      {"a self-intersecting mesh", "crossing.obj", Obj(two, both), "the mesh intersects itself"},
      {"a vertex beyond the list", "far.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "line 4: a face names the vertex 9"},
      {"a NaN", "nan.txt", "0 0 0 1\n1 nan 0 1\n", "line 2: 'nan' is not a finite number"},
      {"a negative radius", "negative.txt", "0 0 0 -1\n", "line 1: the radius must be above 0, got -1"},
      {"a line of words", "words.txt", "0 0 0 1\nthe second monomer is here\n", "line 2: a monomer is \"x y z radius [material]\""},
      {"a material 0", "zero.txt", "0 0 0 1 0\n", "line 1: the material must be a whole number 1 or more"},
      {"no monomer", "empty.txt", "# nothing\n", "holds no monomer"},
  };
  for (const auto& c : cases) {
    Grain g;
    const std::string fault = ReadGrain(File(c.file, c.bytes), g);
    EXPECT_NE(fault.find(c.says), std::string::npos) << c.name << ": " << fault;
    EXPECT_EQ(fault.find("'" + (dir_ / c.file).string() + "'"), 0u) << c.name << ": " << fault;
  }
}
