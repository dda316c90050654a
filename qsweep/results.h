// qsweep's last stages: the results of the jobs gathered into spectra.csv and drawn.
#pragma once

#include <string>
#include <vector>

#include "sweep/collect.h"

// Writes dir/spectra.csv and dir/spectra.gp from the finished jobs, runs gnuplot, and lists the
// jobs that did not finish with the command that resubmits just those to Slurm. 0 when every
// job finished, else 1.
int WriteResults(const std::string& dir, const std::vector<Job>& jobs,
                 const std::vector<JobOutcome>& outcomes);

// The grain's density (g/cm^3; 0: none) into dir/sweep.json as density_g_cm3, for the mass
// coefficients of cross_sections.csv, and a size distribution's name (empty: none) as
// size_distribution, for distribution.csv.
void RecordDensity(const std::string& dir, float density, const std::string& distribution);

// DIR/distribution.csv from spectra.csv's text where a size distribution is named (none: nothing
// written); too few radii: a warning. 0, or 1 when it cannot be written.
int WriteDistribution(const std::string& dir, const std::string& distribution, double density, const std::string& spectra);

// --collect: judges the jobs that dir/jobs.csv lists, then WriteResults. 0, or 1.
int CollectSweep(const std::string& dir);
