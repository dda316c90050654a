// ADDA's dipole polarizations of one run and incident polarization, as its -store_dip_pol writes
// them (DipPol-Y, DipPol-X: a heading, then per dipole x y z |P|^2 and the real and imaginary
// parts of Px, Py, Pz, lengths in um, P in um^3 for a unit incident field), with the incident
// wave its log names.
#pragma once

#include <array>
#include <complex>
#include <string>
#include <vector>

struct AddaPolarizations {
  std::array<double, 3> propagation{};           // the incident direction, in the particle's frame
  std::array<double, 3> polarization{};          // the incident polarization of this file
  std::vector<std::array<double, 3>> positions;  // each dipole's centre, um
  std::vector<std::array<std::complex<double>, 3>> p;
};

// Reads the run folder's file of incident polarization 'Y' or 'X' and the directions its log
// names; empty, or what is wrong, naming the file.
std::string ReadAddaPolarizations(const std::string& run, char which, AddaPolarizations& pol);
