/*
 * Parses qpaint.par with one scanner, number by number in a fixed order, into the PaintParams that
 * the drawing code uses. The first unusable number ends the read with a message and status 1,
 * leaving the fields before it already filled. Each group is echoed once it is accepted, so a
 * failed run still shows how far it got.
 */
#include "qpaint/params.h"

#include <cmath>

#include "numtext/numtext.h"

namespace {

int Unreadable(int position, const char* name, const char* expected) {
  std::printf("Can't read 'qpaint.par' file: number %d (%s) is missing or is not %s\n",
              position, name, expected);
  return 1;
}

constexpr const char* kNumber = "a number";

float Radians(float degrees) {
  return static_cast<float>(degrees / 180.0 * 3.1415926535);
}

}  // namespace

int ReadPaintParams(std::FILE* file, PaintParams& p) {
  TextScanner scanner(file);
  if (!scanner.ReadDecimalInt(p.resol)) return Unreadable(1, "resol", "a whole number");
  // resol is pulled into range instead of refused: 300 becomes 255 and 0 becomes 1. DipoleStamp's
  // table is 256 by 256, so a resol above 256 would index past it.
  if (p.resol > 255) p.resol = 255;
  if (p.resol < 1) p.resol = 1;
  std::printf("Picture relative resolution: %d\n", p.resol);

  float* angles[3] = {&p.theta, &p.fi, &p.psi};
  const char* angle_names[3] = {"theta", "fi", "psi"};
  for (int i = 0; i < 3; ++i)
    if (!scanner.ReadFloat(*angles[i]) || !std::isfinite(*angles[i]))
      return Unreadable(2 + i, angle_names[i], kNumber);
  std::printf("Particle orientation: theta = %s fi = %s psi = %s\n",
              FormatGeneral(p.theta).c_str(), FormatGeneral(p.fi).c_str(),
              FormatGeneral(p.psi).c_str());
  // Converted only after the echo, which shows degrees; 90 becomes about 1.5708.
  for (float* angle : angles) *angle = Radians(*angle);

  int* colours[9] = {&p.r1, &p.g1, &p.b1, &p.r2, &p.g2, &p.b2, &p.r3, &p.g3, &p.b3};
  const char* colour_names[9] = {"r1", "g1", "b1", "r2", "g2", "b2", "r3", "g3", "b3"};
  // The position continues the file's count: r1 is number 5 and b3 is 13.
  for (int i = 0; i < 9; ++i)
    if (!scanner.ReadDecimalInt(*colours[i]) || *colours[i] < 0 || *colours[i] > 255)
      return Unreadable(5 + i, colour_names[i], "a whole number 0..255");
  // A negative exponent would raise a zero channel to an infinite colour.
  if (!scanner.ReadFloat(p.gamma) || !std::isfinite(p.gamma) || p.gamma < 0)
    return Unreadable(14, "gamma", "a number 0 or above");
  std::printf("Palette: (%d,%d,%d)-(%d,%d,%d)-(%d,%d,%d)\n", p.r1, p.g1, p.b1, p.r2, p.g2, p.b2,
              p.r3, p.g3, p.b3);
  std::printf("Gamma correction: %s\n", FormatGeneral(p.gamma).c_str());
  return 0;
}
