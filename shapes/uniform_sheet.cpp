#include "shapes/uniform_sheet.h"

#include <cstdio>
#include <string>

#include "qmatgen/charged_shape.h"

SheetGeometry UniformSheet(int res, const VoxelPredicate& inside) {
  TELESO part = MakeParticle(res, inside);
  if (Create_mat(part, res) != 0) return {};
  std::string rows;
  long index = 0;
  for (int z = 0; z < res; ++z)
    for (int y = 0; y < res; ++y)
      for (int x = 0; x < res; ++x) {
        if (!Get(part, x, y, z)) continue;
        part.mat[Index(part, x, y, z)] = IsSurface(part, x, y, z) ? 2 : 1;
        rows += std::to_string(++index) + " " + std::to_string(x - part.xs) + " " + std::to_string(y - part.ys) + " " +
                std::to_string(z - part.zs) + " 1 1 1\n";
      }
  std::FILE* in = TempFileWith(rows);
  std::FILE* out = std::tmpfile();
  SheetGeometry geometry;
  const bool copied = in && out &&
                      CopyDipoleTable(in, out, part, 2, 1, index, nullptr, CarrierPlace::kSheet, kNormalRadius, &geometry).empty();
  if (in) std::fclose(in);
  if (out) std::fclose(out);
  return copied ? geometry : SheetGeometry();
}

SheetGeometry SphereSheet(double radius) {
  const int res = static_cast<int>(2 * radius) + 6;
  const double c = res / 2.0 - 0.5;
  return UniformSheet(res, [&](int x, int y, int z) {
    return (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= radius * radius;
  });
}
