// makegrain: writes one realization of a random grain family as a description that makeexample
// makes at any grid: a Gaussian random sphere as an OBJ mesh, a ballistic aggregate as monomers;
// and the unit icosphere, the mesh whose staircase is a sphere's.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "numtext/numtext.h"
#include "process/child.h"
#include "shapes/families.h"

namespace {

int Usage() {
  std::puts("Usage: makegrain grs SIGMA NU LMIN LMAX SEED [SUBDIVISIONS]   (a Gaussian random sphere, OBJ)");
  std::puts("       makegrain ba|bam1|bam2 MONOMERS SEED                  (a ballistic aggregate, monomers)");
  std::puts("       makegrain sphere|mgo SUBDIVISIONS                     (the unit sphere, OBJ: makeexample's sphere and mgo)");
  std::puts("       makegrain ellipsoid A B C SUBDIVISIONS                (semi-axes A B C: 1 1 0.6 is makeexample's ellipsoid,");
  std::puts("                                                              2 1 1 its mgospheroid)");
  std::puts("       makegrain coremantle CORE SUBDIVISIONS                (a core of CORE of the radius, material 1, in a");
  std::puts("                                                              mantle, material 2: 0.6 is makeexample's coremantle)");
  std::puts("  sphere, ellipsoid, coremantle: the icosahedron subdivided SUBDIVISIONS times (1..6), every vertex on the");
  std::puts("       surface, so that makeexample's shapes take the road of any grain's description");
  std::puts("  grs: the radius's relative standard deviation SIGMA (0..2], the covariance's power-law index NU");
  std::puts("       over the degrees LMIN..LMAX (1..40), the icosahedron's SUBDIVISIONS (1..6, default 4);");
  std::puts("       mean radius 1 (Muinonen et al. 1996)");
  std::puts("  ba:  MONOMERS of radius 1 (1..10000), each arriving along a random line (Shen et al. 2008);");
  std::puts("       bam1: each then moved on to touch a second, bam2: and a third, where it can");
  std::puts("  SEED: a whole number 0..18446744073709551615; the same seed makes the same grain.");
  std::puts("  The description goes to standard output: makegrain ... > grain.obj, then");
  std::puts("  makeexample FOLDER grain|mgograin grain.obj EDGE conductor");
  return 1;
}

bool Seed(const std::string& word, uint64_t& seed) {
  if (word.empty() || word.size() > 20) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  if (word.size() > 1 && word[0] == '0') return false;
  seed = 0;
  for (char c : word) {
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (seed > (UINT64_MAX - digit) / 10) return false;
    seed = seed * 10 + digit;
  }
  return true;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "makegrain: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnswerVersion(argc, argv)) return 0;
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 1 && (a[0] == "--help" || a[0] == "-h")) {
    Usage();
    return 0;
  }
  std::string text, fault;
  if (!a.empty() && a[0] == "grs" && (a.size() == 6 || a.size() == 7)) {
    GaussianSphere g;
    float sigma = 0, nu = 0;
    if (!WholeFloat(a[1], sigma) || !WholeFloat(a[2], nu)) return Fail("SIGMA and NU must be numbers");
    g.sigma = sigma, g.nu = nu;
    if (!WholeDecimalInt(a[3], g.lmin) || !WholeDecimalInt(a[4], g.lmax)) return Fail("LMIN and LMAX must be whole numbers");
    if (!Seed(a[5], g.seed)) return Fail("the seed '" + a[5] + "' is no whole number in 0..18446744073709551615");
    if (a.size() == 7 && !WholeDecimalInt(a[6], g.subdivisions)) return Fail("SUBDIVISIONS must be a whole number");
    fault = GaussianSphereObj(g, text);
  } else if (!a.empty() && (a[0] == "ba" || a[0] == "bam1" || a[0] == "bam2") && a.size() == 3) {
    BallisticAggregate b;
    b.migrations = a[0] == "ba" ? 0 : a[0] == "bam1" ? 1 : 2;
    if (!WholeDecimalInt(a[1], b.monomers)) return Fail("MONOMERS must be a whole number");
    if (!Seed(a[2], b.seed)) return Fail("the seed '" + a[2] + "' is no whole number in 0..18446744073709551615");
    fault = BallisticAggregateText(b, text);
  } else if (!a.empty() && (((a[0] == "sphere" || a[0] == "mgo") && a.size() == 2) || (a[0] == "ellipsoid" && a.size() == 5) ||
                              (a[0] == "coremantle" && a.size() == 3))) {
    ShapeMesh shape;
    if (!WholeDecimalInt(a.back(), shape.subdivisions)) return Fail("SUBDIVISIONS must be a whole number");
    for (size_t i = 0; a[0] == "ellipsoid" && i < 3; ++i)
      if (!DecimalDouble(a[i + 1], shape.semi_axes[i])) return Fail("the semi-axes A B C must be numbers");
    if (a[0] == "coremantle" && !DecimalDouble(a[1], shape.core)) return Fail("CORE must be a number");
    fault = ShapeObj(shape, text);
  } else {
    return Usage();
  }
  if (!fault.empty()) return Fail(fault);
  std::fputs(text.c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : Fail("can't write the description");
}
