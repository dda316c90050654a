// The theory beside a sweep: the exact spectra of the folder's particle (its shape from
// origin.txt, its tables, the sweep's potentials, radii, wavelengths and carriers), written as
// qsweep writes spectra, and set beside DDSCAT's in comparison.csv.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "sweep/jobs.h"
#include "study/bands.h"
#include "sweep/plan.h"
#include "theory/particle.h"

struct TheoryRow {
  float potential = 0, radius = 0, wavelength = 0;
  TheoryResult result;
};

// The shape of the current folder's particle as theory knows it, from origin.txt: makeexample's
// sphere, coremantle, mgo (uniform or conductor's charge), ellipsoid and mgospheroid (a conductor's
// charge), or DDSCAT's ellipsoid through qimport with a conductor's charge. Empty, or why none.
std::string FolderTheoryShape(TheoryShape& shape);

// The theory at every potential, radius and wavelength of the plan, with the 0 V rows the
// differences need, from the current folder. 0, or 1 after a message.
// check_particle: the folder's particle made again from origin.txt and compared with its files
// first (a sweep over grids, which makes every grid's particle anew, checks its own).
int PlanTheory(const SweepPlan& plan, Polarization polarization, std::vector<TheoryRow>& rows,
               bool check_particle = true);

// A band of the theory: its peak (wavelength and result there) and its shape as the grids'
// bands.csv measures it (width, strength, centroid) on the theory's spectrum sampled at 2001 points.
struct TheoryBand {
  TheoryRow peak;
  Band shape;
};

// The bands of the theory's Q_ext inside the plan's wavelengths, per potential and radius: each
// local maximum found among 400 points and refined to 1e-9 of its wavelength (an end of the range
// is no band). 0, or 1 after a message.
int PlanTheoryBands(const SweepPlan& plan, Polarization polarization, std::vector<TheoryBand>& bands);

// dir/bands.csv: "potential,aeff_um,wavelength_um,Q_ext,fwhm_um,strength_um,strength_cm-1,centroid_um,theory",
// one row per band (the width empty where a half-height crossing lies beyond the wavelengths).
// 0, or 1.
int WriteTheoryBands(const std::string& dir, const std::vector<TheoryBand>& bands);

// dir/spectra.csv and dir/differences.csv of the theory (dir made when missing). 0, or 1 after a
// message.
int WriteTheory(const std::string& dir, const std::vector<float>& potentials, const std::vector<TheoryRow>& rows);

// The theory's polarization and methods into dir/sweep.json as "theory", for the record and
// --describe.
void RecordTheory(const std::string& dir, Polarization polarization, const std::vector<TheoryRow>& rows);

// dir/theory/spectra.csv read back; false when there is none or it is unreadable.
bool ReadTheorySpectra(const std::string& dir, std::vector<TheoryRow>& rows);

// DDSCAT's Q_ext and its change from 0 V beside the theory's, with their ratios, for every finished
// job's row that the theory has: "potential,aeff_um,wavelength_um,Q_ext,Q_ext_theory,Q_ext_ratio,
// dQ_ext,dQ_ext_theory,dQ_ext_ratio,theory"; the changes empty where the radius has no 0 V job.
std::string ComparisonCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                          const std::vector<TheoryRow>& theory, size_t* count);
