/*
 * Holds three ready-made parameter texts that WriteImport saves unchanged as qsmooth.par,
 * qmatgen.par and qpaint.par. In each the values come first and the words that explain them
 * follow, on the same line or below.
 */
#include "qimport/starters.h"

// Five values, one at the start of each of the first five lines: 1, 0, 0, 4, 1. The indented lines
// carry on the note of the fifth.
std::string StarterQsmoothPar() {
  return "1    surface smoothing parameter (radius 2 voxels; averages a staircase's corner spikes)\n"
         "0    volume smoothing parameter (0: the charge stays on the surface)\n"
         "0    smoothing mode (1 uniform, other values centre-weighted)\n"
         "4    number of output levels\n"
         "1    levels keep the charge: each stands for the mean charge of its voxels, so that the\n"
         "     levels carry all of the conductor's charge whatever their number (0: the bands'\n"
         "     values, which drop the charge below a quarter band)\n"
         "A surface smoothing of 1 follows a conductor's density more closely than none where a\n"
         "voxel staircase crowds charge onto corners, and blurs a cube's edges least of the\n"
         "choices that do (bench/smoothing_accuracy). No volume smoothing: a conductor's surplus\n"
         "sits on its surface, and the sheet carriers of qmatgen.par need it there.\n";
}

// The first line holds the settings, with the optional mass and mobility left out between drude
// and sheet. The word sheet relies on the zero volume smoothing of StarterQsmoothPar, so consider
// the two together.
std::string StarterQmatgenPar() {
  return "1.0 300 1.0 drude sheet\n"
         "particle potential (V), temperature (K), damping coefficient; the form of the added\n"
         "permittivity: drude (the free-electron term) or original (the suite's earlier form);\n"
         "after it, optionally, the carriers' effective mass (electron masses, default 1) and\n"
         "their mobility in cm^2/(V s) (0 or absent: damping from the temperature); last, where\n"
         "the carriers sit: sheet (surplus electrons bound to the surface, moving only along it:\n"
         "the published model of a charged grain), layer (isotropic carriers in each charge\n"
         "level's voxels, which also follow the field normal to the surface: 3/2 of the sheet's\n"
         "response for the dipole) or volume (spread evenly through the grain)\n";
}

// Six lines of values, the palette taking three of them, then one line that names them in the same
// order.
std::string StarterQpaintPar() {
  return "4\n30 20 0\n0 0 255\n0 255 0\n255 0 0\n1.0\n"
         "resolution; angles theta fi psi; palette low, middle, high; gamma\n";
}
