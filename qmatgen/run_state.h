// qmatgen/: the charged DDSCAT folder written from a particle (a program and its stages).
// The values qmatgen's stages hand to one another, each set once by one stage.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "carriers/carriers.h"
#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "particle/teleso.h"
#include "qmatgen/surface.h"

// The most material files a ddscat.par may list.
constexpr int kMaxMaterialFiles = 256;

// DDSCAT's error tolerance in the precise mode: each solve then carries a change of 1e-4 of Q.
constexpr const char* kPreciseTolerance = "1.00e-8";


// The name of a place as qmatgen.par and qsweep --carriers spell it, and back (false: unknown).
const char* CarrierPlaceName(CarrierPlace place);
bool ParseCarrierPlace(const std::string& word, CarrierPlace& place);

// What the charged shape file holds, counted as it is written.
struct DipoleCounts {
  // Dipoles per new material number: of their x component, or for a sheet of the tangential one.
  std::vector<long> per_material;
  // Dipoles per level value 1..L of shape.3m (0 counted as 1), and those of them on the surface.
  std::vector<long> per_level, per_level_surface;
  // Sheet surface dipoles without a surface direction, whose carriers respond isotropically.
  long directionless = 0;
};

struct RunState {
  std::string folder = "charged";        // where the outputs go
  // Set by a caller that wants other range lines than the first values of ddscat.par: the
  // wavelengths line to write (empty: the first wavelength alone) and the radius (0: the first).
  std::string wavelengths_line;
  float radius = 0.0f;
  // The precise mode: tables computed in double and written with nine significant digits, and
  // DDSCAT's error tolerance set to tolerance (empty: the file's).
  bool precise = false;
  std::string tolerance;
  std::string polarizability;            // DDSCAT's CALPHA to write (empty: the file's)
  // Set by a sweep: each job's tables are named matNNN-TAG.dat, and DDSCAT's qtable, which names
  // them, then belongs to its job alone (empty: matNNN.dat, as qmatgen writes them).
  std::string table_tag;
  TELESO part;                           // occupancy and charge level of every voxel
  int levels = 0;                        // L: the largest level in shape.3m
  float rekv = 0.0f;                     // equivalent-sphere radius in micrometres (1 nm voxels)
  int materials = 0;                     // N: base materials, from materials.dat
  int matfiles = 0;                      // M: material files listed in ddscat.par
  std::vector<std::string> matfilename;  // the base material files, in ddscat.par's order
  float wavelenght = 0.0f;               // micrometres, from the wavelengths line
  float reff = 0.0f;                     // micrometres, from the radii line
  bool found_ncomp = false, found_wavelengths = false;
  bool from_file = false;                // the shape directive is FROM_FILE
  float voltage = 0.0f, temperature = 0.0f, coeff = 0.0f;  // qmatgen.par
  float chargemax = 0.0f;                // electrons per voxel, from charge.dat
  PermittivityModel model = PermittivityModel::kSpecified;  // qmatgen.par's optional 4th entry
  float meff = 1.0f;                     // carriers' effective mass in electron masses (5th)
  float mobility = 0.0f;                 // carriers' mobility, cm^2/(V s); 0: damping from T (6th)
  // Level v's charge at v - 1 (electrons per voxel, 1 V, 1 nm) when the levels keep the charge
  // (charge_levels.dat); empty: level v stands for (v - 1)/(L - 1) of the maximum.
  std::vector<float> level_charge;
  bool codata = false;                   // CODATA 2018 constants instead of the suite's
  CarrierPlace carriers = CarrierPlace::kLayer;  // qmatgen.par's carrier word, or a caller's
  int normal_radius = kNormalRadius;     // voxels: the reach of the surface normal (kSheet)
  bool large_material_limit = false;     // the DDSCAT to run takes more than 9 materials
  // Set by a caller that averages over target orientations: the NBETA, NTHETA and NPHI lines of
  // ddscat.par to write (empty: the file's).
  std::string orientation_lines[3];
  // Set by a caller that chooses the incident polarization: the e01 and IORTH lines of ddscat.par
  // to write (empty: the file's).
  std::string polarization_lines[2];
  using Lines = std::array<std::string, 4>;  // the three orientation lines and the IORTH line, together
  // Set by a linear sweep: DDSCAT's nearfield option on (NRFLD 1, no extension of the volume), so
  // that it writes the dipoles' polarizations.
  bool nearfield = false;
  // Set by a caller whose job's scattering angles are not used: DDSCAT's ETASCA to write (empty:
  // the file's).
  std::string etasca;
  // Set by a linear sweep for the job that solves the light reversed (ADDA's -prop -1 0 0).
  bool reversed_light = false;
  // Set by a sweep that runs ADDA's MPI build: its processes per run (0: the serial build).
  int processes = 0;
  DipoleCounts dipoles;                  // set by the shape stage
  // Set by a caller that corrects a sheet for its local field: the shape stage then keeps the
  // sheet's geometry, and the caller gives each table's factor, per base material and slot (empty:
  // the tables as they always were).
  bool keep_sheet_geometry = false;
  SheetGeometry sheet_geometry;
  std::vector<std::vector<FieldFactors>> field_factors;
  // Every file of charged/, complete under a temporary name; moved into place together only
  // when the whole run has succeeded, so that a failed run leaves charged/ as it was.
  std::vector<std::unique_ptr<PendingOutput>> outputs;
};

// New materials per base material: the L levels (kLayer), the uncharged material and the L levels
// on the surface (kSheet), one evenly charged material (kVolume).
int MaterialsPerBase(const RunState& state);

// The file name of new material k (from 1): matNNN.dat, or matNNN-TAG.dat with the state's tag.
std::string TableName(const RunState& state, long long k);

// A new output of the run, pending until CommitOutputs.
PendingOutput& NewOutput(RunState& state, const std::string& path);

// The same, opened for writing; null after printing failure and the system's reason.
File OpenOutput(RunState& state, const std::string& path, const char* failure);

// Moves every pending output into place and removes the files of qmatgen's naming that an
// earlier run left in folder and this one did not write. 0, or 1 after printing why.
int CommitOutputs(RunState& state, const std::string& folder);
