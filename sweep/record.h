// qsweep's record of a sweep (sweep.json): every input that shapes its jobs, and per job the
// physical numbers a paper quotes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fileio/fileio.h"
#include "qmatgen/level_charges.h"
#include "qmatgen/run_state.h"
#include "qsmooth/params.h"
#include "sweep/jobs.h"

// A float as the shortest decimal that reads back as it (0.006f is 0.006, not 0.00600000005).
double Decimal(float value);

// What shapes the jobs of a sweep: the form of the added permittivity, the numbers of
// qmatgen.par and qsmooth.par, the potentials, radii and wavelengths, and the digests of every
// input file (tables by their names in ddscat.par).
nlohmann::json ShapingRecord(const std::string& model, const RunState& carriers, const SmoothParams& smooth,
                             const std::vector<float>& potentials, const std::vector<float>& radii,
                             const Range& wavelengths, const std::vector<std::string>& tables);

// The names of the entries in which two shaping records differ, empty when none.
std::vector<std::string> RecordDifferences(const nlohmann::json& stored, const nlohmann::json& current);

// Why a folder made with the stored shaping record cannot be resumed with the current one ("'OUT'
// was made with other inputs (... differ): ..."); empty when they agree.
std::string ResumeRefusal(const std::string& out, const nlohmann::json& stored, const nlohmann::json& current);

// One job's physical numbers: its dipole spacing, the charge its levels represent in electrons,
// and the share of the smoothed charge they carry.
nlohmann::json JobRecord(const Job& job, const RunState& state, const LevelledCharge& charge);

// A linear sweep's charged potentials, which no job solves: per potential and radius the charge
// its levels represent and their carriers (levels.csv's text, as a job folder would hold it).
nlohmann::json LinearRecord(const std::vector<float>& potentials, const std::vector<float>& radii, const RunState& state);

// The record a sweep folder is born with, before its jobs are prepared: what shapes them, so that
// a preparation stopped at any moment leaves a folder that --resume completes.
nlohmann::json PreparingRecord(const nlohmann::json& shaping);

// Reads a sweep's record; false when the file is missing or holds no record with its shaping inputs.
bool ReadRecord(const std::string& path, nlohmann::json& record);

// The neutral solves that the record's sweep borrowed (shaping.neutral, --neutral) lent to its jobs
// again (LendNeutralSolves); nothing where it borrowed none. Empty, or what the lender lacks.
std::string LendRecordedSolves(const nlohmann::json& record, std::vector<Job>& jobs);

// The wavelength range a record's shaping inputs hold (count 0 when it holds none).
Range RecordedWavelengths(const nlohmann::json& record);

// The whole record: the suite's version, the shaping inputs, the particle and the jobs.
nlohmann::json SweepRecord(const nlohmann::json& shaping, const RunState& state, const LevelledCharge& charge,
                           const std::vector<Job>& jobs, const std::string& ddscat,
                           const std::string& ddscat_kind = "");

// How the spectra were made beyond what shapes them: the DDSCAT run (its path, kind and digest),
// its polarizability prescription and error tolerance (from ddscat.par, the precise path's TOL),
// and where the particle came from (origin.txt of qimport or makeexample, by its keys).
nlohmann::json Provenance(const RunState& state, const std::string& ddscat, const std::string& ddscat_kind);

// The engine that a sweep's record names (shaping.engine), DDSCAT when it names none.
const Engine& RecordedEngine(const nlohmann::json& record);
