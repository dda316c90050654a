// The sheet's local-field factors of a sweep's particle: computed once for all its jobs, told on
// standard error and recorded.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "qmatgen/run_state.h"
#include "sweep/plan.h"

// The factors of every sheet table into state.field_factors, from the geometry the shape stage
// kept (then released), the base tables and the sweep's wavelengths; record gets what sweep.json
// keeps of them. Empty, or what stopped it.
std::string SheetLocalField(const SweepPlan& plan, RunState& state, nlohmann::json& record);
