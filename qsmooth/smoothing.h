// The two smoothing passes of qsmooth: surface smoothing and volume spreading.
#pragma once

#include <cstdio>

#include "particle/teleso.h"
#include "qsmooth/params.h"

// What distinguishes one pass from the other.
struct PassPlan {
  const char* title;  // first console line
  int R;              // sphere radius
  bool surface;       // members must also be surface voxels
  bool plain_copy;    // sources are copied unchanged
  int M;              // 1 uniform, else centre-weighted
  float w;            // centre weight 1/S
};

PassPlan SurfacePassPlan(const SmoothParams& params);
PassPlan VolumePassPlan(const SmoothParams& params);

// The straightforward pass: every source scans its whole sphere, once to count and once to hand
// out. Reads A and the occupancy of part, adds into B (which the caller has cleared). Prints its
// progress to console unless console is null. This is the reference the fast pass must match.
void ReferencePass(const PassPlan& plan, const TELESO& part, const float* A, float* B,
                   std::FILE* console);

// The fast pass in place: charge holds the pass's A before and its B after, the same bytes as
// ReferencePass gives B (from a cleared B), and the same console.
void FastPassInPlace(const PassPlan& plan, const TELESO& part, float* charge, std::FILE* console);

// The fast pass: the same bytes in B and on the console as ReferencePass.
void FastPass(const PassPlan& plan, const TELESO& part, const float* A, float* B,
              std::FILE* console);

using PassFunction = void (*)(const PassPlan&, const TELESO&, const float*, float*, std::FILE*);

// Runs pass 1 then pass 2 with the given pass function and their console lines, clearing the
// target before each: afterwards part.charge holds the surface-smoothed charge and
// smoothed.charge the final charge. The straightforward driver, the reference of the tests.
void SmoothCharge(const SmoothParams& params, TELESO& part, TELESO& smoothed, PassFunction pass,
                  std::FILE* console);

// The same final charge in smoothed.charge and the same console as SmoothCharge with FastPass,
// in one grid of charges: both passes work in place, and smoothed's array is only traded for it.
// part.charge holds no meaningful charge afterwards.
void FastSmoothCharge(const SmoothParams& params, TELESO& part, TELESO& smoothed,
                      std::FILE* console);
