// DDSCAT's results read back: its qtable, its per-wavelength result files (w...r...avg) and its
// fatal-error lines, and a job judged done or failed from them.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

// Where a job's DDSCAT console (standard output and error) goes, in its folder.
constexpr const char* kJobConsole = "ddscat.console";
// What DDSCAT's run took in a job's folder: "seconds S" and "max_rss_kb K" lines.
constexpr const char* kJobUsage = "ddscat.usage";

// Reads a qtable: its "NAT0" line (dipoles) and the rows after the column heading. False when
// a row is not nine numbers, all finite.
bool ParseQtable(const std::string& text, std::vector<ResultRow>& rows, long& dipoles);

// DDSCAT's version as its qtable names it on its first line ("DDSCAT --- DDSCAT 7.3.3 [20.07.16]":
// what follows the dashes); empty when the text holds no such line.
std::string DdscatVersion(const std::string& qtable);

// The material tables a ddscat.par text lists (the names in apostrophes after its NCOMP line), or
// those a qtable names (the lines after its NAT0 line, up to the first that holds '=').
std::vector<std::string> ParTables(const std::string& par);
std::vector<std::string> QtableTables(const std::string& qtable);

// DDSCAT's fatal-error lines (">>>>> ...") of a console or log, joined by " / "; empty when none.
std::string FatalError(const std::string& console);

// A job is done when its folder is its own (not a symbolic link) and its qtable holds one finite
// row per wavelength of the job, each for the job's radius and its own wavelength (to the five
// digits DDSCAT prints), each agreeing with the result file DDSCAT wrote for that wavelength beside
// it (w...r...avg: the qtable is the run's own, not one copied from another job), and, for a
// precise sweep, every Q with nine or more digits; otherwise problem gives DDSCAT's own error line
// (with the remedy for too many materials) or what is wrong.
JobOutcome JudgeJob(const std::string& job_folder, const std::vector<float>& wavelengths, float radius,
                    bool precise = false);

// The results of each target orientation at each wavelength that DDSCAT wrote into a job folder
// (w...r...k...sca, one per orientation and wavelength; five digits); false, with problem naming
// the file, when one is not such a result.
bool ReadOrientationResults(const std::string& job_folder, std::vector<OrientationResult>& results,
                            std::string& problem);
