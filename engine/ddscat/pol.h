// DDSCAT's dipole polarizations of one orientation and incident polarization, as its nearfield
// option (NRFLD = 1) writes them (w000r000k000.pol1, .pol2; stream binary, its routine WRITEPOL):
// the dipoles' lattice positions and materials, the incident wave, and per dipole its
// polarization P and the diagonal and off-diagonal elements of the interaction matrix on it
// (CXADIA, CXAOFF: 1/alpha where the dipole's alpha is diagonal; the exciting field is CXADIA P).
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

struct PolFile {
  int word = 0;   // bytes of a real number: 4 from the single-precision DDSCAT, 8 from the double
  int aniso = 0;  // 0 isotropic, 1 anisotropic in the target frame, 2 with a frame per dipole
  std::array<int, 6> bounds{};  // the lowest and highest lattice index along x, y, z
  std::array<int, 3> grid{};    // the lattice's extent NX, NY, NZ
  std::vector<std::array<int, 3>> positions;  // each dipole's lattice indices
  int periodic = 0;                           // JPBC
  double periods[2] = {0, 0}, gamma = 0;      // PYD, PZD; the interaction's cut-off parameter
  std::array<double, 3> a1{}, a2{}, spacing{}, offset{};  // the target's axes, d_x,y,z / d, x0
  std::vector<std::array<int16_t, 3>> materials;          // each dipole's material per direction
  double ambient = 0, wavelength = 0, aeff = 0;           // n of the medium, um, um
  std::array<double, 3> kd{};                             // the incident wave vector times d
  std::array<std::complex<double>, 3> e0{};               // the incident polarization
  std::vector<std::array<std::complex<double>, 3>> polarization, diagonal, off_diagonal;
  std::vector<std::array<double, 3>> frames;  // beta, theta, phi of each dipole's frame (aniso 2)
};

// Reads path; empty, or why it is not such a file (its size not the one its header implies: cut
// short, of another layout, or of the other precision's reals read with the wrong word).
std::string ReadPolFile(const std::string& path, PolFile& pol);

// The exciting field at each dipole of the solve the file holds: the interaction matrix's part on
// the dipole (CXADIA on the diagonal, CXAOFF off it: yz, zx, xy) times its polarization.
std::vector<std::array<std::complex<double>, 3>> ExcitingField(const PolFile& pol);
