// qmatgen's last stage: one refractive-index table per (base material, charge level), with the
// free-carrier correction, and the rows bracketing the run's wavelength.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "carriers/carriers.h"
#include "carriers/table.h"
#include "qmatgen/run_state.h"

// Reads the first count numbers of a text file into values; false when they are not all there.
bool ReadLeadingNumbers(std::FILE* file, float* values[], int count);

// charged/levels.csv: for every new material its number, base material, level, the charge
// density it stands for (electrons per voxel as scaled, carriers per m^3), hbar omega_p in eV,
// the damping rate, the dipoles that carry it, their charge counted at 1 nm^3 per voxel, the
// form, and charge_e: the physical charge of those dipoles at the run's radius and potential.
std::string LevelReport(const RunState& s, const CarrierParams& params);

// Reads qmatgen.par and charge.dat into the state: 0, or 1 after a message.
int ReadCarrierInputs(RunState& state);

// Where qmatgen.par puts the carriers (layer when it says nothing, or cannot be read: the full
// read reports that), without a message: the shape stage needs it before the tables' stage.
CarrierPlace ReadCarrierPlace();

// The N*L tables, their reports and levels.csv into state.folder, pending with the run's other
// outputs: 0, or 1 after a message.
int WriteTables(RunState& state);

// The whole stage: qmatgen.par, charge.dat, the N*L tables and the reports. 0, or 1 after a
// message.
int WriteMaterialFiles(RunState& state);
