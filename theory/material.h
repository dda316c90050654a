// A base material as DDSCAT sees it: its refractive-index table read, and interpolated at a
// wavelength the way DDSCAT interpolates it.
#pragma once

#include <complex>
#include <string>
#include <vector>

// The rows of a table: wavelengths (um) and the two columns in use, Re and Im of the index or of
// the permittivity.
struct IndexTable {
  std::vector<double> wave, first, second;
  bool permittivity = false;  // the columns are eps1, eps2
};

// Reads a table as qmatgen reads it (three head lines, then rows of three numbers up to the first
// line that is not one). Empty, or what is wrong with it.
std::string ReadIndexTable(const std::string& path, IndexTable& table);

// The permittivity at a wavelength (a positive imaginary part absorbs): DDSCAT's interpolation of
// the two columns (its INTERP: a table row as it stands, else the mean parabola through the four
// rows around the wavelength, or the parabola through three at the table's ends, extrapolating
// beyond them), then squared for an index.
std::complex<double> TablePermittivity(const IndexTable& table, double wavelength_um);
