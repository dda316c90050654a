#include "shapes/grain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"
#include "qcharge/conductor.h"
#include "qimport/grid.h"
#include "shapes/example_files.h"
#include "theory/ellipsoid.h"

namespace {

constexpr double kPi = 3.141592653589793;

bool EndsWith(std::string name, const char* ending) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const size_t n = std::strlen(ending);
  return name.size() >= n && name.compare(name.size() - n, n, ending) == 0;
}

std::string ReadMonomers(const std::string& path, const std::string& text, Grain& g) {
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string at = "'" + path + "' line " + std::to_string(number) + ": ";
    if (w.size() < 4 || w.size() > 5) return at + "a monomer is \"x y z radius [material]\", got \"" + line + "\"";
    Monomer m;
    for (int i = 0; i < 4; ++i) {
      double v = 0;
      const std::string& word = w[static_cast<size_t>(i)];
      if (!IsDecimalNumber(word) && !LooksNumeric(word))
        return at + "a monomer is \"x y z radius [material]\", got \"" + line + "\"";
      if (!DecimalDouble(word, v)) return at + "'" + word + "' is not a finite number";
      if (i < 3) m.centre[static_cast<size_t>(i)] = v;
      else m.radius = v;
    }
    if (!(m.radius > 0)) return at + "the radius must be above 0, got " + w[3];
    if (w.size() == 5 && (!WholeDecimalInt(w[4], m.material) || m.material < 1))
      return at + "the material must be a whole number 1 or more, got '" + w[4] + "'";
    g.materials = std::max(g.materials, m.material);
    g.monomers.push_back(m);
  }
  if (g.monomers.empty()) return "'" + path + "' holds no monomer (lines \"x y z radius [material]\")";
  return "";
}

// Materials by name in the order of first use.
int NamedMaterial(std::map<std::string, int>& names, const std::string& name) {
  const auto found = names.find(name);
  if (found != names.end()) return found->second;
  const int next = static_cast<int>(names.size()) + 1;
  names[name] = next;
  return next;
}

std::string ReadObj(const std::string& path, const std::string& text, Grain& g) {
  // Materials by usemtl where the file names any, else by its groups and objects.
  const bool by_usemtl = text.find("usemtl") != std::string::npos;
  std::map<std::string, int> names;
  int material = 1;
  bool named = false;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    const std::string at = "'" + path + "' line " + std::to_string(number) + ": ";
    if (key == "v") {
      Point3 p{};
      for (double& x : p) {
        std::string word;
        if (!(words >> word) || !DecimalDouble(word, x)) return at + "a vertex needs three finite numbers";
      }
      g.vertices.push_back(p);
    } else if (key == "f") {
      std::vector<int> face;
      for (std::string item; words >> item;) {
        int index = 0;
        if (!WholeInt(item.substr(0, item.find('/')), index) || index == 0) return at + "a face's vertex '" + item + "' is no index";
        index = index < 0 ? static_cast<int>(g.vertices.size()) + index : index - 1;
        if (index < 0 || index >= static_cast<int>(g.vertices.size())) return at + "a face names the vertex " + item + ", which is not there";
        face.push_back(index);
      }
      if (face.size() < 3) return at + "a face needs three vertices or more";
      if (!named) material = NamedMaterial(names, ""), named = true;
      for (size_t k = 1; k + 1 < face.size(); ++k) g.triangles.push_back({{face[0], face[k], face[k + 1]}, material});
    } else if ((by_usemtl && key == "usemtl") || (!by_usemtl && (key == "g" || key == "o"))) {
      std::string name;
      std::getline(words, name);
      material = NamedMaterial(names, name);
      named = true;
    }
  }
  g.materials = std::max(1, static_cast<int>(names.size()));
  return "";
}

std::string ReadStl(const std::string& path, const std::string& bytes, Grain& g) {
  std::map<Point3, int> index;
  auto vertex = [&](const Point3& p) {
    const auto found = index.find(p);
    if (found != index.end()) return found->second;
    g.vertices.push_back(p);
    return index[p] = static_cast<int>(g.vertices.size()) - 1;
  };
  uint32_t count = 0;
  if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
  if (bytes.size() >= 84 && bytes.size() == 84 + 50 * static_cast<uint64_t>(count)) {
    for (uint32_t t = 0; t < count; ++t) {
      const char* at = bytes.data() + 84 + 50 * static_cast<size_t>(t) + 12;
      Triangle tri;
      for (int k = 0; k < 3; ++k) {
        float xyz[3];
        std::memcpy(xyz, at + 12 * k, 12);
        Point3 p{xyz[0], xyz[1], xyz[2]};
        for (double x : p)
          if (!std::isfinite(x)) return "'" + path + "' face " + std::to_string(t + 1) + ": a vertex is not a finite number";
        tri.v[static_cast<size_t>(k)] = vertex(p);
      }
      g.triangles.push_back(tri);
    }
    return "";
  }
  std::istringstream words(bytes);
  std::string word;
  int material = 0, corner = 0;
  Triangle tri;
  while (words >> word) {
    if (word == "solid") {
      ++material;
      std::string rest;
      std::getline(words, rest);
    } else if (word == "vertex") {
      Point3 p{};
      for (double& x : p) {
        std::string number;
        if (!(words >> number) || !DecimalDouble(number, x))
          return "'" + path + "' face " + std::to_string(g.triangles.size() + 1) + ": a vertex needs three finite numbers";
      }
      if (corner < 3) tri.v[static_cast<size_t>(corner)] = vertex(p);
      ++corner;
    } else if (word == "endloop") {
      if (corner != 3) return "'" + path + "' face " + std::to_string(g.triangles.size() + 1) + ": a facet needs three vertices";
      tri.material = std::max(1, material);
      g.triangles.push_back(tri);
      corner = 0;
    }
  }
  g.materials = std::max(1, material);
  if (g.triangles.empty()) return "'" + path + "' is no STL mesh (neither binary nor ASCII facets)";
  return "";
}

// Whether segment p-q crosses triangle a, b, c (not merely touching in a point of both).
bool SegmentCrosses(const Point3& p, const Point3& q, const Point3& a, const Point3& b, const Point3& c) {
  const Point3 n = Cross(Minus(b, a), Minus(c, a));
  const double dp = Dot(n, Minus(p, a)), dq = Dot(n, Minus(q, a));
  const double scale = Norm(n) * std::max(Norm(Minus(q, p)), 1e-300);
  if (!(dp * dq < 0) || std::fabs(dp) < 1e-12 * scale || std::fabs(dq) < 1e-12 * scale) return false;
  const double t = dp / (dp - dq);
  const Point3 x{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), p[2] + t * (q[2] - p[2])};
  const double u = Dot(n, Cross(Minus(b, a), Minus(x, a))), v = Dot(n, Cross(Minus(c, b), Minus(x, b))),
               w = Dot(n, Cross(Minus(a, c), Minus(x, c)));
  const double tiny = 1e-12 * Dot(n, n);
  return (u > tiny && v > tiny && w > tiny) || (u < -tiny && v < -tiny && w < -tiny);
}

std::string CheckMesh(const std::string& path, const Grain& g) {
  if (g.triangles.empty()) return "'" + path + "' holds no face";
  Point3 low = g.vertices[0], high = low;
  for (const Point3& v : g.vertices)
    for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], v[a]), high[a] = std::max(high[a], v[a]);
  const double size = Norm(Minus(high, low));
  auto face = [&](size_t t) { return "'" + path + "' face " + std::to_string(t + 1) + ": "; };
  for (size_t t = 0; t < g.triangles.size(); ++t) {
    const auto& v = g.triangles[t].v;
    if (Norm(Cross(Minus(g.vertices[v[1]], g.vertices[v[0]]), Minus(g.vertices[v[2]], g.vertices[v[0]]))) <= 1e-12 * size * size)
      return face(t) + "it has no area (a degenerate face)";
  }
  // Every edge of each material's surface in two faces, once each way.
  std::map<std::tuple<int, int, int>, std::vector<size_t>> directed;
  for (size_t t = 0; t < g.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k)
      directed[{g.triangles[t].material, g.triangles[t].v[k], g.triangles[t].v[(k + 1) % 3]}].push_back(t);
  for (size_t t = 0; t < g.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const int m = g.triangles[t].material, a = g.triangles[t].v[k], b = g.triangles[t].v[(k + 1) % 3];
      const auto& same = directed[{m, a, b}];
      const auto back = directed.find({m, b, a});
      const std::string edge = "its edge from vertex " + std::to_string(a + 1) + " to " + std::to_string(b + 1);
      if (same.size() > 1) return face(t) + edge + " runs the same way in face " + std::to_string(same[1] + 1) +
                                  " too (faces turned inside out, or more than two faces on one edge)";
      if (back == directed.end()) return face(t) + edge + " is on no other face: the mesh is not closed";
    }
  // Outward normals: each material's closed surface encloses a positive volume.
  std::map<int, double> volume;
  std::map<int, size_t> first;
  for (size_t t = 0; t < g.triangles.size(); ++t) {
    const auto& v = g.triangles[t].v;
    volume[g.triangles[t].material] += Dot(g.vertices[v[0]], Cross(g.vertices[v[1]], g.vertices[v[2]])) / 6;
    first.emplace(g.triangles[t].material, t);
  }
  for (const auto& [m, vol] : volume)
    if (!(vol > 0)) return face(first[m]) + "the faces' normals point inward (the surface's signed volume is negative)";
  // No two faces of one surface crossing: faces that share no vertex, near each other in a grid of cells.
  const int cells = std::max(1, static_cast<int>(std::cbrt(static_cast<double>(g.triangles.size()) / 4)));
  std::map<std::array<int, 3>, std::vector<size_t>> buckets;
  auto cell = [&](double x, int a) {
    const double extent = high[a] - low[a];
    return extent > 0 ? std::min(cells - 1, static_cast<int>((x - low[a]) / extent * cells)) : 0;
  };
  for (size_t t = 0; t < g.triangles.size(); ++t) {
    Point3 lo = g.vertices[g.triangles[t].v[0]], hi = lo;
    for (int v : g.triangles[t].v)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], g.vertices[v][a]), hi[a] = std::max(hi[a], g.vertices[v][a]);
    for (int x = cell(lo[0], 0); x <= cell(hi[0], 0); ++x)
      for (int y = cell(lo[1], 1); y <= cell(hi[1], 1); ++y)
        for (int z = cell(lo[2], 2); z <= cell(hi[2], 2); ++z) buckets[{x, y, z}].push_back(t);
  }
  std::set<std::pair<size_t, size_t>> tested;
  for (const auto& [where, faces] : buckets)
    for (size_t i = 0; i < faces.size(); ++i)
      for (size_t j = i + 1; j < faces.size(); ++j) {
        const Triangle &s = g.triangles[faces[i]], &t = g.triangles[faces[j]];
        if (s.material != t.material) continue;
        bool shared = false;
        for (int a : s.v)
          for (int b : t.v) shared = shared || a == b;
        if (shared || !tested.insert({faces[i], faces[j]}).second) continue;
        auto P = [&](const Triangle& tri, int k) { return g.vertices[tri.v[static_cast<size_t>(k) % 3]]; };
        for (int k = 0; k < 3; ++k)
          if (SegmentCrosses(P(s, k), P(s, k + 1), P(t, 0), P(t, 1), P(t, 2)) ||
              SegmentCrosses(P(t, k), P(t, k + 1), P(s, 0), P(s, 1), P(s, 2)))
            return face(std::min(faces[i], faces[j])) + "it crosses face " + std::to_string(std::max(faces[i], faces[j]) + 1) +
                   ": the mesh intersects itself";
      }
  return "";
}

}  // namespace

std::string ReadGrain(const std::string& path, Grain& grain) {
  grain = Grain();
  std::ifstream in(path, std::ios::binary);
  if (!in) return "can't read '" + path + "'";
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (EndsWith(path, ".obj") || EndsWith(path, ".stl")) {
    grain.kind = "mesh";
    const std::string fault = EndsWith(path, ".obj") ? ReadObj(path, bytes, grain) : ReadStl(path, bytes, grain);
    return fault.empty() ? CheckMesh(path, grain) : fault;
  }
  grain.kind = "monomers";
  return ReadMonomers(path, bytes, grain);
}

std::string MakeGrainExample(const Grain& g, int edge, ChargePattern pattern, bool infrared, Example& example,
                             GrainStaircase& staircase) {
  const int most = infrared ? 1 : 2;
  if (g.materials > most)
    return "the description names " + std::to_string(g.materials) + " base materials, and makeexample's tables are " +
           std::to_string(most) + (infrared ? " (magnesium oxide)" : " (silica, sapphire)");
  if (edge < 2 || edge + 2 > kMaxRes) return "the edge " + std::to_string(edge) + " lies outside 2.." + std::to_string(kMaxRes - 2);
  const GrainGeometry m = MeasureGrain(g);
  const double d = m.longest / edge;
  const int res = edge + 2;
  // The lattice centred on the bounding box, E dipoles along its longest extent, one empty voxel around.
  Point3 origin{};
  for (int a = 0; a < 3; ++a) origin[a] = (m.low[a] + m.high[a]) / 2 - (res - 1) / 2.0 * d;
  auto centre = [&](int i, int a) { return origin[a] + i * d; };
  const size_t n = static_cast<size_t>(res) * res * res;
  std::vector<unsigned char> material(n, 0);
  auto at = [res](int x, int y, int z) { return x + static_cast<size_t>(res) * (y + static_cast<size_t>(res) * z); };
  if (g.kind == "monomers") {
    for (const Monomer& s : g.monomers) {
      int lo[3], hi[3];
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::max(0, static_cast<int>(std::floor((s.centre[a] - s.radius - origin[a]) / d)));
        hi[a] = std::min(res - 1, static_cast<int>(std::ceil((s.centre[a] + s.radius - origin[a]) / d)));
      }
      for (int z = lo[2]; z <= hi[2]; ++z)
        for (int y = lo[1]; y <= hi[1]; ++y)
          for (int x = lo[0]; x <= hi[0]; ++x) {
            const Point3 p{centre(x, 0) - s.centre[0], centre(y, 1) - s.centre[1], centre(z, 2) - s.centre[2]};
            if (Dot(p, p) <= s.radius * s.radius && material[at(x, y, z)] == 0)
              material[at(x, y, z)] = static_cast<unsigned char>(s.material);
          }
    }
  } else {
    // Rays along x through each row of dipole centres, nudged off the lattice so that none runs
    // through a vertex or an edge; a centre is inside a surface where the crossings before it are odd.
    const double nudge_y = 1.2345678e-7 * d, nudge_z = 2.3456789e-7 * d;
    // Each row meets only the faces whose y-z shadow covers it: the faces listed by the rows they span.
    std::vector<std::vector<uint32_t>> by_row(static_cast<size_t>(res) * res);
    for (size_t t = 0; t < g.triangles.size(); ++t) {
      double lo[3], hi[3];
      for (int a = 1; a < 3; ++a) {
        lo[a] = hi[a] = g.vertices[g.triangles[t].v[0]][a];
        for (int k = 1; k < 3; ++k)
          lo[a] = std::min(lo[a], g.vertices[g.triangles[t].v[k]][a]), hi[a] = std::max(hi[a], g.vertices[g.triangles[t].v[k]][a]);
      }
      auto row = [&](double p, int a) { return std::clamp(static_cast<int>(std::floor((p - origin[a]) / d)), 0, res - 1); };
      for (int z = row(lo[2], 2); z <= std::min(res - 1, row(hi[2], 2) + 1); ++z)
        for (int y = row(lo[1], 1); y <= std::min(res - 1, row(hi[1], 1) + 1); ++y)
          by_row[static_cast<size_t>(y) + static_cast<size_t>(res) * z].push_back(static_cast<uint32_t>(t));
    }
    // The surfaces from the largest enclosed volume to the smallest: an inner surface (a core in
    // its mantle) takes the dipoles it holds, whatever the materials' order.
    std::vector<double> enclosed(static_cast<size_t>(g.materials) + 1, 0.0);
    for (const Triangle& t : g.triangles)
      enclosed[static_cast<size_t>(t.material)] += Dot(g.vertices[t.v[0]], Cross(g.vertices[t.v[1]], g.vertices[t.v[2]])) / 6;
    std::vector<int> order;
    for (int mat = 1; mat <= g.materials; ++mat) order.push_back(mat);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return enclosed[static_cast<size_t>(a)] > enclosed[static_cast<size_t>(b)]; });
    for (int mat : order)
      for (int z = 0; z < res; ++z)
        for (int y = 0; y < res; ++y) {
          const double py = centre(y, 1) + nudge_y, pz = centre(z, 2) + nudge_z;
          std::vector<double> crossings;
          for (uint32_t index : by_row[static_cast<size_t>(y) + static_cast<size_t>(res) * z]) {
            const Triangle& t = g.triangles[index];
            if (t.material != mat) continue;
            const Point3 &a = g.vertices[t.v[0]], &b = g.vertices[t.v[1]], &c = g.vertices[t.v[2]];
            if (py < std::min({a[1], b[1], c[1]}) || py > std::max({a[1], b[1], c[1]}) ||
                pz < std::min({a[2], b[2], c[2]}) || pz > std::max({a[2], b[2], c[2]}))
              continue;
            // Barycentric coordinates of (py, pz) in the triangle's projection on the y-z plane.
            const double det = (b[1] - a[1]) * (c[2] - a[2]) - (c[1] - a[1]) * (b[2] - a[2]);
            if (det == 0) continue;
            const double u = ((py - a[1]) * (c[2] - a[2]) - (c[1] - a[1]) * (pz - a[2])) / det;
            const double v = ((b[1] - a[1]) * (pz - a[2]) - (py - a[1]) * (b[2] - a[2])) / det;
            if (u < 0 || v < 0 || u + v > 1) continue;
            crossings.push_back(a[0] + u * (b[0] - a[0]) + v * (c[0] - a[0]));
          }
          std::sort(crossings.begin(), crossings.end());
          for (int x = 0; x < res; ++x) {
            const double px = centre(x, 0);
            const size_t before = static_cast<size_t>(std::lower_bound(crossings.begin(), crossings.end(), px) - crossings.begin());
            if (before % 2 == 1) material[at(x, y, z)] = static_cast<unsigned char>(mat);
          }
        }
  }
  example = Example();
  example.infrared = infrared;
  example.materials = infrared ? 1 : std::max(1, g.materials);
  example.part = MakeParticle(res, [&](int x, int y, int z) { return material[at(x, y, z)] != 0; });
  example.material = material;
  if (example.part.realno == 0) return "no dipole centre lies inside the solid at edge " + std::to_string(edge);
  example.charge.assign(n, 0.0f);
  if (pattern == ChargePattern::kConductor) {
    double total = 0;
    ConductorSolution solution;
    SparseCharge charges;
    const std::string fault = ConductorCharge(example.part, charges, total, solution);
    if (!fault.empty()) return "the conductor's charge: " + fault;
    example.charge = DenseCharge(static_cast<int64_t>(n), charges);
  } else {
    // The uniform pattern: the charge of a conducting sphere of the same volume at 1 V over the surface.
    long surface = 0;
    for (int z = 0; z < res; ++z)
      for (int y = 0; y < res; ++y)
        for (int x = 0; x < res; ++x) surface += Get(example.part, x, y, z) && IsSurface(example.part, x, y, z);
    const float each = surface > 0 ? static_cast<float>(SphereChargeTotal(example.part.realno) / surface) : 0.0f;
    for (int z = 0; z < res; ++z)
      for (int y = 0; y < res; ++y)
        for (int x = 0; x < res; ++x)
          if (Get(example.part, x, y, z) && IsSurface(example.part, x, y, z)) example.charge[at(x, y, z)] = each;
  }
  staircase = GrainStaircase();
  staircase.edge = edge;
  staircase.spacing = d;
  staircase.dipoles = example.part.realno;
  staircase.volume_error = m.volume > 0 ? static_cast<double>(example.part.realno) * d * d * d / m.volume - 1 : 0;
  // The dipoles' second moments and the faces they show to the empty lattice.
  VoxelMoments moments;
  long faces = 0;
  for (int z = 0; z < res; ++z)
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x) {
        if (material[at(x, y, z)] == 0) continue;
        moments.Add(x, y, z);
        auto empty = [&](int i, int j, int k) {
          return i < 0 || j < 0 || k < 0 || i >= res || j >= res || k >= res || material[at(i, j, k)] == 0;
        };
        faces += empty(x - 1, y, z) + empty(x + 1, y, z) + empty(x, y - 1, z) + empty(x, y + 1, z) + empty(x, y, z - 1) +
                 empty(x, y, z + 1);
      }
  const std::array<double, 3> axes = MomentSemiAxes(moments);
  for (int a = 0; a < 3; ++a)
    if (m.moment_axes[a] > 0)
      staircase.axes_error = std::max(staircase.axes_error, std::fabs(axes[a] * d / m.moment_axes[a] - 1));
  staircase.surface_ratio = m.surface > 0 ? static_cast<double>(faces) * d * d / m.surface : 0;
  if (g.kind == "monomers") {
    staircase.smallest_monomer_dipoles = m.smallest_monomer / d;
    staircase.narrowest_contact_dipoles = m.narrowest_contact / d;
    staircase.narrowest_gap_dipoles = m.narrowest_gap / d;
    staircase.has_contacts = m.has_contacts;
    staircase.has_gaps = m.has_gaps;
    if (m.has_gaps && staircase.narrowest_gap_dipoles < kNarrowestGapDipoles)
      staircase.warnings.push_back("the narrowest gap between monomers is " + FormatGeneral(staircase.narrowest_gap_dipoles) +
                                   " dipoles at edge " + std::to_string(edge) + ", below " + FormatGeneral(kNarrowestGapDipoles) +
                                   ": the staircase may join monomers that the description keeps apart");
    if (staircase.smallest_monomer_dipoles < kSmallestMonomerDipoles)
      staircase.warnings.push_back("the smallest monomer is " + FormatGeneral(staircase.smallest_monomer_dipoles) +
                                   " dipoles across at edge " + std::to_string(edge) + ", below " +
                                   FormatGeneral(kSmallestMonomerDipoles) + ": the grid does not resolve it");
    if (m.has_contacts && staircase.narrowest_contact_dipoles < kNarrowestContactDipoles)
      staircase.warnings.push_back("the narrowest contact is " + FormatGeneral(staircase.narrowest_contact_dipoles) +
                                   " dipoles across at edge " + std::to_string(edge) + ", below " +
                                   FormatGeneral(kNarrowestContactDipoles) +
                                   ": the staircase, not the spacing, decides how the monomers couple there");
  }
  return "";
}

std::string StaircaseText(const GrainStaircase& s) {
  std::string text = "staircase: edge " + std::to_string(s.edge) + ", " + std::to_string(s.dipoles) +
                     " dipoles, spacing " + FormatGeneral(s.spacing) + " (the description's unit), volume " +
                     FormatGeneral(100 * s.volume_error) + "% from the exact solid's, second-moment axes within " +
                     FormatGeneral(100 * s.axes_error) + "% of its, exposed faces " + FormatGeneral(s.surface_ratio) +
                     " times its surface";
  if (s.smallest_monomer_dipoles > 0) text += ", smallest monomer " + FormatGeneral(s.smallest_monomer_dipoles) + " dipoles across";
  if (s.has_contacts) text += ", narrowest contact " + FormatGeneral(s.narrowest_contact_dipoles) + " dipoles across";
  if (s.has_gaps) text += ", narrowest gap " + FormatGeneral(s.narrowest_gap_dipoles) + " dipoles";
  text += "\n";
  for (const std::string& w : s.warnings) text += "warning: " + w + "\n";
  return text;
}
