// A user's grain described once and made at any grid: a file of monomers (x y z radius
// [material], touching or overlapping spheres) or a closed triangle mesh (Wavefront OBJ, STL in
// ASCII or binary), read and checked, and the dipoles whose centres lie inside the exact solid at
// an edge of E dipoles along its longest extent, with the staircase's own error beside them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "shapes/example_particle.h"
#include "shapes/point3.h"

struct Monomer {
  Point3 centre{};
  double radius = 0;
  int material = 1;
};

struct Triangle {
  std::array<int, 3> v{};  // vertex indices
  int material = 1;        // the mesh group (OBJ g, o or usemtl; STL solid) in order of first use
};

// The exact solid: monomers, or a mesh's vertices and triangles (one closed surface per material).
struct Grain {
  std::string kind;  // "monomers" or "mesh"
  std::vector<Monomer> monomers;
  std::vector<Point3> vertices;
  std::vector<Triangle> triangles;
  int materials = 1;
};

// Reads a description: by its name, .obj (OBJ), .stl (STL, ASCII or binary) or any other (a file of
// monomers), and checks it (a finite positive radius and a whole material 1 or more per monomer,
// no line of other words; a mesh closed, every edge shared by two faces in opposite directions, no
// face of zero area, its normals outward, no two faces crossing). Empty, or the reason with the
// line or the first offending face.
std::string ReadGrain(const std::string& path, Grain& grain);

// The exact solid's own measures, in the description's length unit.
struct GrainGeometry {
  double volume = 0;
  std::array<double, 3> moment_axes{};  // the second-moment ellipsoid's semi-axes, largest first
  double surface = 0;                   // the surface's area
  Point3 low{}, high{};     // the bounding box
  double longest = 0;       // the longest extent of the bounding box
  int longest_axis = 0;
  double smallest_monomer = 0;  // diameter (monomers)
  double narrowest_contact = 0; // the neck's diameter of the narrowest overlap or touch (monomers); 0: a touch
  bool has_contacts = false;
  double narrowest_gap = 0;     // between the surfaces of the nearest two monomers that do not touch
  bool has_gaps = false;
};
GrainGeometry MeasureGrain(const Grain& grain);

// The staircase at one edge against the exact solid.
struct GrainStaircase {
  int edge = 0;             // dipoles along the longest extent
  double spacing = 0;       // in the description's unit
  long dipoles = 0;
  double volume_error = 0;  // the dipoles' volume over the exact volume, less 1
  double axes_error = 0;    // the largest of the dipoles' second-moment semi-axes over the exact ones, less 1
  double surface_ratio = 0; // the dipoles' exposed faces' area over the exact surface's
  double smallest_monomer_dipoles = 0, narrowest_contact_dipoles = 0, narrowest_gap_dipoles = 0;
  bool has_contacts = false, has_gaps = false;
  std::vector<std::string> warnings;
};

// Below these, in dipoles across, a grid resolves a monomer or a contact too coarsely: a monomer
// of fewer than 6 dipoles across loses a fifth of its volume or more to the staircase in some
// placements, and a neck narrower than 2 dipoles is a bridge of single dipoles that touch by an
// edge or a corner, whose coupling the staircase does not follow.
constexpr double kSmallestMonomerDipoles = 6;
constexpr double kNarrowestContactDipoles = 2;
// A gap narrower than the spacing lets the dipoles of two monomers sit face to face: the staircase
// may join them.
constexpr double kNarrowestGapDipoles = 1;

// The grain at edge E as an example particle (its voxels in a grid of edge E + 2, a conductor's
// charge or the uniform pattern, base materials as the description numbers them), and its
// staircase. Empty, or what is wrong.
std::string MakeGrainExample(const Grain& grain, int edge, ChargePattern pattern, bool infrared, Example& example,
                             GrainStaircase& staircase);

// The staircase's lines for the console and origin.txt ("staircase: ..." and the warnings).
std::string StaircaseText(const GrainStaircase& s);

// The example of a recipe: makeexample's shapes, or a grain from its description (its path as the
// recipe names it), and for a grain the lines origin.txt keeps of it (the description, its digest
// and the staircase). Empty, or what is wrong.
std::string MakeRecipeExample(const ExampleRecipe& recipe, Example& example, std::string& origin_lines);

// The name a grain's description takes in the folders made from it: grain and its extension.
std::string GrainFileName(const std::string& description);
