// A refractive-index table rewritten for one charge level: its head read, each row corrected by
// the carriers, written in single precision or with nine digits, and the rows around a wavelength.
#pragma once

#include <cstdio>
#include <string>

#include "carriers/carriers.h"

// Reads a table's three head lines: its title, the column numbers of line 2 and the heading of
// line 3; false (after the title) when a column in use lies outside 1..3.
bool ReadTableHead(std::FILE* base, Columns& columns, std::string& title, std::string& heading);

// The largest |added permittivity| / |base permittivity| at level j of L over the rows of a base
// table whose wavelengths lie in shortest..longest (um); 0 when none does.
double LargestRelativeChange(std::FILE* base, int j, int L, const CarrierParams& params,
                             double shortest, double longest);

// What a base table held, for the warnings.
struct TableFacts {
  long rows = 0;
  float shortest = 0, longest = 0;  // the wavelengths at the ends of its range
  long negative_im_line = 0;        // the first line with a negative Im(n) or eps2; 0: none
  // Rows where the local-field factor would have made the carriers amplify light, left undivided.
  long withheld_rows = 0;
  float withheld_first = 0, withheld_last = 0;  // their shortest and longest wavelengths
  std::complex<double> withheld_g = 1.0;        // G at the first of them
  // The first written row whose Im(n) is negative where the base's is not; 0: none.
  long gain_line = 0;
};

// Copies one base table into one new table for level j: lines 1 and 3 as they are, the fixed
// line 2, a corrected row per row of the table. The table ends at the first line that does not
// begin with three numbers; no line after it may begin with a number. Returns an empty text,
// or what is wrong: a column in use outside 1..3, a number beyond single precision, a
// wavelength not above 0, a row after the end, fewer than 3 rows. facts gets what it held.
// With precise, each row is computed by NewIndexPrecise and written with nine significant digits.
std::string WriteMaterialTable(std::FILE* base, std::FILE* out, int j, int L,
                               const CarrierParams& params, TableFacts* facts = nullptr,
                               bool precise = false);

// Prints the neighbouring rows of a written table that enclose the wavelength, ends included.
void PrintBracketingRows(std::FILE* table, float wavelength);
