#include "qimport/starters.h"

std::string StarterQsmoothPar() {
  return "1    surface smoothing parameter (radius 2 voxels; averages a staircase's corner spikes)\n"
         "1.5  volume smoothing parameter (radius 2 voxels)\n"
         "0    smoothing mode (1 uniform, other values centre-weighted)\n"
         "4    number of output levels\n"
         "1    levels keep the charge: each stands for the mean charge of its voxels, so that the\n"
         "     levels carry all of the conductor's charge whatever their number (0: the bands'\n"
         "     values, which drop the charge below a quarter band)\n"
         "A surface smoothing of 1 follows a conductor's density more closely than none where a\n"
         "voxel staircase crowds charge onto corners, and blurs a cube's edges least of the\n"
         "choices that do (bench/smoothing_accuracy).\n";
}

std::string StarterQmatgenPar() {
  return "1.0 300 1.0 drude\n"
         "particle potential (V), temperature (K), damping coefficient; the form of the added\n"
         "permittivity: drude (the free-electron term) or original (the suite's earlier form);\n"
         "after it, optionally, the carriers' effective mass (electron masses, default 1) and\n"
         "their mobility in cm^2/(V s) (0 or absent: damping from the temperature)\n";
}

std::string StarterQpaintPar() {
  return "4\n30 20 0\n0 0 255\n0 255 0\n255 0 0\n1.0\n"
         "resolution; angles theta fi psi; palette low, middle, high; gamma\n";
}
