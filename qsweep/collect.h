// qsweep's collection: DDSCAT's qtable of every job read back, each job judged done or failed,
// and the spectra written as one CSV.
#pragma once

#include <string>
#include <vector>

#include "qsweep/plan.h"

// Where a job's DDSCAT console (standard output and error) goes, in its folder.
constexpr const char* kJobConsole = "ddscat.console";
// What DDSCAT's run took in a job's folder: "seconds S" and "max_rss_kb K" lines.
constexpr const char* kJobUsage = "ddscat.usage";

// One result row of a qtable, the numbers as DDSCAT printed them.
struct QtableRow {
  std::string aeff, wave, q_ext, q_abs, q_sca, g, q_bk;
  double aeff_value = 0, wave_value = 0;
};

// Reads a qtable: its "NAT0" line (dipoles) and the rows after the column heading. False when
// a row is not nine numbers, all finite.
bool ParseQtable(const std::string& text, std::vector<QtableRow>& rows, long& dipoles);

// DDSCAT's version as its qtable names it on its first line ("DDSCAT --- DDSCAT 7.3.3 [20.07.16]":
// what follows the dashes); empty when the text holds no such line.
std::string DdscatVersion(const std::string& qtable);

// DDSCAT's fatal-error lines (">>>>> ...") of a console or log, joined by " / "; empty when none.
std::string FatalError(const std::string& console);

struct JobOutcome {
  bool done = false;
  std::string problem;  // why not done
  std::vector<QtableRow> rows;
  long dipoles = 0;
};

// A job is done when its folder is its own (not a symbolic link) and its qtable holds one finite
// row per wavelength of the job, each for the job's radius and its own wavelength (to the five
// digits DDSCAT prints), each agreeing with the result file DDSCAT wrote for that wavelength beside
// it (w...r...avg: the qtable is the run's own, not one copied from another job), and, for a
// precise sweep, every Q with nine or more digits; otherwise problem gives DDSCAT's own error line
// (with the remedy for too many materials) or what is wrong.
JobOutcome JudgeJob(const std::string& job_folder, const std::vector<float>& wavelengths, float radius,
                    bool precise = false);

// The rows of every done job, sorted by potential, radius and wavelength, under the header
// potential,aeff_um,wavelength_um,Q_ext,Q_abs,Q_sca,g,Q_bk,N_dipoles.
std::string SpectraCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes);

// What the charge changes: for every done job at a potential other than 0 whose radius has a done
// 0 V job, per wavelength of both, Q(U) - Q(0 V) of Q_ext, Q_abs and Q_sca and the relative change
// of Q_ext, from the numbers DDSCAT printed, sorted as the spectra; under the header
// potential,aeff_um,wavelength_um,dQ_ext,dQ_abs,dQ_sca,dQ_ext_rel. Empty (no rows) when no job
// has such a partner.
std::string DifferencesCsv(const std::vector<Job>& jobs, const std::vector<JobOutcome>& outcomes,
                           size_t* rows = nullptr);
