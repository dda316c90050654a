// runtune/: the wavelength and radius of ddscat.par set (a program and its stages).
// runtune's stages: the checked arguments, the rewrite of ddscat.par's range lines and the backup.
#pragma once

#include <string>

// Reads a command-line value that must be a decimal number above 0; false after printing why
// (what names the value: "radius", "wavelength").
bool ReadPositiveArgument(const char* text, const char* what, float& value);

// Every line of text, each ended by a line break (the text after the last break included),
// with the wavelengths and radii lines replaced by the range-line rule.
std::string RewriteRangeLines(const std::string& text, float wavelength, float radius);

// Whether text holds a wavelengths line or a radii line.
bool HasRangeLine(const std::string& text);

// Rewrites ddscat.par of the current folder for one wavelength and radius, keeping the previous
// file as ddscat.par.bak. Both new files are written complete under temporary names first, so a
// failure leaves ddscat.par and the backup as they were. Returns 0, or 1 after printing why.
int TuneParFile(float radius, float wavelength);
