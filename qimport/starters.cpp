#include "qimport/starters.h"

std::string StarterQsmoothPar() {
  return "2    surface smoothing parameter (radius 3 voxels)\n"
         "1.5  volume smoothing parameter (radius 2 voxels)\n"
         "0    smoothing mode (1 uniform, other values centre-weighted)\n"
         "4    number of output levels\n"
         "1    levels keep the charge: each stands for the mean charge of its voxels, so that the\n"
         "     levels carry all of the conductor's charge whatever their number (0: the bands'\n"
         "     values, which drop the charge below a quarter band)\n";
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
