// A DDSCAT target in the FROM_FILE layout: its header lines and its dipole rows.
#pragma once

#include <cstdio>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct TargetRow {
  long ja = 0;        // the dipole's index, as the file numbers it
  int x = 0, y = 0, z = 0;
  int icomp[3] = {0, 0, 0};  // the material of each direction
  float frame[3] = {0, 0, 0};  // the dielectric frame's angles theta, phi, beta (frames only)
};

struct DdscatTarget {
  std::vector<std::string> header;  // the lines before the rows, the "JA" heading last
  long nat = 0;                     // the first number of the NAT line
  double offset[3] = {0, 0, 0};     // the lattice offset x0 (line 6), in lattice spacings
  std::vector<TargetRow> rows;
};

// The layout: line 1 a description, 2 NAT (more numbers may follow it), 3 and 4 the vectors A_1
// and A_2, 5 the lattice spacings, 6 the lattice offset, 7 the "JA IX IY IZ ICOMP(x,y,z)"
// heading, then one row of seven integers per dipole (materials 1 or more). Returns an empty
// text, or what makes the file not such a target (NAT different from the rows included). With
// frames, each row has three more numbers: the angles of its dipole's dielectric frame (the
// layout of anisotropic targets whose frames differ from dipole to dipole).
std::string ReadTarget(std::FILE* file, DdscatTarget& target, bool frames = false);

// The same, each row handed to visit as it is read and not kept (target.rows stays empty): a
// target of millions of dipoles read in constant memory.
std::string ReadTargetRows(std::FILE* file, DdscatTarget& target, bool frames,
                           const std::function<void(const TargetRow&)>& visit);

// The offset line with its three numbers replaced, the rest of the line kept.
std::string OffsetLine(const std::string& line, const double offset[3]);

// The rotation of an anisotropic dipole's dielectric frame, from its angles in radians (a row's
// frame: theta, phi, beta): column l is the frame's axis l in the target frame, so a target-frame
// vector v has the component sum_i r[i][l] v_i along it.
using FrameRotation = std::array<std::array<double, 3>, 3>;
FrameRotation DielectricFrame(double beta, double theta, double phi);

// A dipole as a job's shape file gives it: its material (from 1) along each axis of its dielectric
// frame, and that frame (the target's where the file has none; a sheet's carriers change a surface
// dipole along two axes of its frame alone).
struct ShapeDipole {
  std::array<int, 3> material{};
  FrameRotation frame{};
};

// The job's dipoles by lattice position, and the lowest position along each axis.
struct ShapeMaterials {
  std::map<std::array<int, 3>, ShapeDipole> dipoles;
  std::array<int, 3> lowest{};
  std::vector<std::string> header;  // the lines before the rows
  std::array<double, 3> offset{};   // the lattice offset x0, in lattice spacings
};

// Each dipole row of the shape file of the job in folder job (with the dielectric frames its
// ddscat.par names) handed to visit; empty, or what is wrong, naming the file.
std::string VisitJobShape(const std::string& job, const std::function<void(const TargetRow&)>& visit,
                          std::vector<std::string>* header = nullptr, std::array<double, 3>* offset = nullptr);

// The first line of the target's frame and lattice (A_1, A_2, the spacings, the offset: lines 3 to
// 6) whose three numbers differ between two shape files' headers by more than 1e-6; empty when none.
std::string LatticeDifference(const std::vector<std::string>& one, const std::vector<std::string>& other);

// Reads the dipoles of the forward job in folder job from its shape file (with the dielectric
// frames its ddscat.par names); empty, or what is wrong, naming the file.
std::string ReadShapeMaterials(const std::string& job, ShapeMaterials& shape);
