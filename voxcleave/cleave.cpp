#include "voxcleave/cleave.h"

#include "numtext/numtext.h"

void Analyse(TELESO& part) {
  const int N = part.res;
  part.xmin = part.ymin = part.zmin = N - 1;
  part.xmax = part.ymax = part.zmax = 0;
  part.realno = 0;
  int64_t sx = 0, sy = 0, sz = 0;
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        if (!Get(part, x, y, z)) continue;
        ++part.realno;
        if (x < part.xmin) part.xmin = x;
        if (x > part.xmax) part.xmax = x;
        if (y < part.ymin) part.ymin = y;
        if (y > part.ymax) part.ymax = y;
        if (z < part.zmin) part.zmin = z;
        if (z > part.zmax) part.zmax = z;
        sx += x, sy += y, sz += z;
      }
  part.xs = part.ys = part.zs = 0;
  if (part.realno != 0) {
    part.xs = static_cast<int32_t>(sx / part.realno);
    part.ys = static_cast<int32_t>(sy / part.realno);
    part.zs = static_cast<int32_t>(sz / part.realno);
  }
}

void Cut(TELESO& part, int cx, int cy, int cz, float a, float b, float c) {
  const int N = part.res;
  const long double la = a, lb = b, lc = c;
  for (int z = 0; z < N; ++z)
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        if (!Get(part, x, y, z)) continue;
        const long double dx = x - cx, dy = y - cy, dz = z - cz;
        // Extended precision, in this order: the two first quotients added, then the third.
        const long double s = (dx / la + dy / lb) + dz / lc;
        if (s > 1) Put(part, x, y, z, 0);
      }
}

bool CutLength(const char* text, float& value) { return WholeFloat(text, value); }
