// The particle of a sweep over grids made anew at each edge from how it was made (origin.txt), and
// work in another folder for a while.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shapes/example_particle.h"

// Works in another folder for the life of the object: the stages read and write the current one.
class WorkingIn {
 public:
  explicit WorkingIn(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingIn() {
    std::error_code error;
    std::filesystem::current_path(saved_, error);
  }
  WorkingIn(const WorkingIn&) = delete;
  WorkingIn& operator=(const WorkingIn&) = delete;

 private:
  std::filesystem::path saved_;
};

// How the current folder's particle can be made again at another edge, from its origin.txt:
// makeexample's command, or DDSCAT's ellipsoid (calltarget's ELLIPSOID, whose first line names its
// diameters in dipoles) brought in by qimport with its charge model and margin.
struct Remake {
  bool ellipsoid = false;
  ExampleRecipe example;
  double diameters[3] = {0, 0, 0};
  std::string charge;
  int margin = 0;
  std::string made_from;  // for the record, EDGE standing for the edge
};

// The edge at which the remade particle is the current folder's own: makeexample's edge, or the
// ellipsoid's longest diameter in dipoles when it is whole; 0 when there is none.
int OwnEdge(const Remake& r);

// The first of shape.3d, shape.3c and shape.dat (its dipoles, after the description line) in which
// folder differs from the current folder; empty when they are the same.
std::string DiffersFromFolder(const std::string& folder);

// Whether the current folder's particle is the one its origin.txt makes: r made again at its own
// edge in a temporary folder beside the system's and compared file by file. Empty when it is (or
// when it cannot be made here: no own edge, no calltarget for an ellipsoid); else what differs.
std::string FolderParticleDiffers(const Remake& r, const std::vector<std::string>& tables, const std::string& calltarget);

// The least memory (bytes) that making the particle at edge takes: its grid's occupancy, levels,
// charge and materials, and for a conductor's charge the convolution over the particle's box (its
// largest part, measured: 602 MB for a sphere at edge 200).
double RemakeMemoryNeeded(const Remake& r, int edge);

// The dipoles of the particle in folder (its shape.3d's count); 0 when it cannot be read.
long ParticleDipoles(const std::string& folder);

// Reads the current folder's origin.txt into r; false when it says no way to make it again.
bool ReadRemake(Remake& r);

// The particle at one edge in folder: made under a temporary name beside it with the user's
// settings and tables (those of the current folder), smoothed, and renamed into place. 0, or 1
// after a message.
int MakeParticle(const Remake& remake, int edge, const std::vector<std::string>& tables, const std::string& calltarget,
                 const std::string& folder);
