// A sweep's jobs: the ranges of wavelengths and radii, the jobs that potentials and radii expand
// into, and their record in the sweep folder (jobs.csv).
#pragma once

#include <string>
#include <vector>

#include "rangeline/rangeline.h"

// The most wavelengths one sweep computes: each job asks DDSCAT for all of them in one run, and
// DDSCAT 7.3 stops beyond 1000 (MXWAV), where its result files' three-digit names also end.
constexpr int kMaxWavelengths = 1000;
// Earlier versions prepared sweeps of up to 10,000 wavelengths: their records still read.
constexpr int kMaxRecordedWavelengths = 10000;

// The most target orientations a sweep asks DDSCAT to average over in one job, and the most
// values of each angle (DDSCAT 7.3's MXBETA, MXTHET, MXPHI).
constexpr int kMaxOrientations = 10000;
constexpr int kMaxAngleCount = 100;

// One DDSCAT run: a potential and a radius, in the job folder job-<task>.
struct Job {
  int task = 0;  // 1, 2, ...: the line of jobs.txt and the Slurm array index
  float potential = 0, radius = 0;
  std::string folder;  // relative to the sweep folder
  // The linear mode's solve of the neutral particle with the light reversed (its own orientation,
  // both polarizations); its spectrum is not one of the sweep's.
  bool reversed = false;
  // The linear mode's check: the charged particle solved in full at every Nth wavelength.
  bool check = false;
  // The linear mode's neutral solve lent by an earlier sweep of the same particle (--neutral): the
  // absolute folder that holds its results; empty: the job's own folder, where it runs.
  std::string solved_in;
};

// Where a job's results are: its lender's folder, or its own in the sweep folder dir.
std::string SolvedFolder(const std::string& dir, const Job& job);

// What a job solves, for the console: "potential 1 V, radius 0.05 um", and ", the light reversed".
std::string JobTitle(const Job& job);

// Every potential with every radius, potentials outermost.
std::vector<Job> MakeJobs(const std::vector<float>& potentials, const std::vector<float>& radii);

// The linear mode's jobs: per radius the neutral particle solved for the light and for the light
// reversed, the charged potentials following from the two; with check (N above 0), every charged
// potential at every radius also solved in full at every Nth wavelength.
std::vector<Job> MakeLinearJobs(const std::vector<float>& potentials, const std::vector<float>& radii, int check = 0);

// Every Nth wavelength of a range (the first, the (N+1)th, ...) as a range of its own: DDSCAT
// spaces it as it spaces the whole.
Range EveryNth(const Range& range, int n);

// The wavelengths a job solves: the sweep's, or a check job's every Nth.
std::vector<float> JobWavelengths(const Range& range, int check, const Job& job);

// The sweep folder's record of its jobs (jobs.csv) and its reading back; the wavelength count
// is kept with it, as collect needs it. A linear sweep's record names each job's wave (forward or
// reversed) in a last column.
std::string JobsCsv(const std::vector<Job>& jobs, int wavelengths);
bool ParseJobsCsv(const std::string& text, std::vector<Job>& jobs, int& wavelengths);

// The linear mode's neutral solves lent by the earlier linear sweep in folder lender (absolute):
// each forward and reversed job of jobs takes as its solved_in the lender's job of its radius and
// wave. Empty, or what the lender lacks.
std::string LendNeutralSolves(const std::string& lender, std::vector<Job>& jobs);
