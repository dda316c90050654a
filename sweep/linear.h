// The linear mode's stages of a sweep: the materials' changes written when the jobs are prepared
// (linear.csv), and the charged potentials' rows made when they are collected, from the neutral
// particle's solves for the light and the light reversed (DDSCAT's .pol files, ADDA's DipPol
// files) by reciprocity.
#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"
#include "qmatgen/run_state.h"
#include "sweep/plan.h"

// The file in the sweep folder that holds every material's change per potential, radius and
// wavelength.
constexpr const char* kLinearChanges = "linear.csv";

// Writes kLinearChanges for the plan's charged potentials and radii from the base tables that
// state's ddscat.par names (the current folder's), with state's carriers, form and constants.
// largest gets per potential and radius (in the plan's order, potentials outermost, 0 V left out)
// the largest relative change of a dipole's Clausius-Mossotti polarizability, (eps - 1)/(eps + 2),
// over materials and wavelengths: the first order holds while it is small. Empty, or what is wrong.
std::string WriteLinearChanges(const SweepPlan& plan, const RunState& state, std::vector<double>& largest);

// Beyond this relative change of the dipoles' polarizabilities the first order is warned of: its
// error can reach the order of that change (near a resonance; measured far less on silica).
constexpr double kLinearLimit = 1e-2;


// The orientation and IORTH lines of the reversed jobs, from the forward jobs' (empty orientation
// lines: the plan's orientation, ddscat.par's): every orientation turned so that the light meets the
// target from the other side, both polarizations.
RunState::Lines ReversedLines(const SweepPlan& plan, const RunState::Lines& forward);

// The first line of a job's ddscat.par own that a lent job's lent does not have where the neutral
// particle's solve depends on it: every line but the materials' count and tables (the dipoles'
// permittivities are compared when the results are collected), and the shape directive where the
// engine solves a dipole alike in a dielectric frame of its own or none (ADDA). Empty when none.
std::string NeutralParDifference(const Engine& engine, const std::string& own, const std::string& lent);

// The record's "linear": per charged potential and radius the charge, the carriers and the largest
// change of a dipole's polarizability (as WriteLinearChanges found it); beyond kLinearLimit a
// warning on standard error.
nlohmann::json RecordLinear(const SweepPlan& plan, const RunState& state, const std::vector<double>& largest);

// A linear sweep's results: each done pair of a radius's forward and reversed jobs gives, beside
// the forward job's own (neutral) rows, a job and an outcome per charged potential, its rows' Q_ext
// the neutral's plus the change (nothing else: see README), marked linear. jobs and outcomes grow
// by them; a pair whose files cannot be read gives outcomes not done, naming the file.
// precise: the sweep's record says precise (DDSCAT's .pol files must then hold double reals, else
// single).
void AddLinearResults(const std::string& dir, const Engine& engine, bool precise, std::vector<Job>& jobs,
                      std::vector<JobOutcome>& outcomes);

// The check jobs' full solves set beside the linear rows of their potential, radius and wavelength
// (each row's dq_full, from the forward neutral job's Q_ext); the check jobs and the reversed jobs
// then leave jobs and outcomes, which keep the sweep's spectra.
struct CheckSummary {
  int checked = 0;     // rows with a full solve beside them
  int unresolved = 0;  // of them, rows whose full solves printed the same Q_ext at 0 V and charged
  double largest = 0;  // the largest relative difference of a resolved row's change from the full one
};
CheckSummary SettleLinearResults(std::vector<Job>& jobs, std::vector<JobOutcome>& outcomes);
