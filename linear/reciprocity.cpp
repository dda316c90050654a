#include "linear/reciprocity.h"

#include <cmath>

double ExtinctionChange(const NeutralSolve& forward, const NeutralSolve& reversed1, const NeutralSolve& reversed2,
                        const std::vector<Field3>& dalpha, std::string& problem) {
  problem.clear();
  const size_t n = forward.positions.size();
  if (reversed1.positions != forward.positions || reversed2.positions != forward.positions || forward.field.size() != n ||
      reversed1.field.size() != n || reversed2.field.size() != n || dalpha.size() != n) {
    problem = "the solves are not of the same dipoles";
    return 0;
  }
  double k2 = 0;
  for (int a = 0; a < 3; ++a) k2 += forward.kd[a] * forward.kd[a];
  // To 1e-4 of k: a single-precision engine turns the target by angles beyond a full turn.
  for (const NeutralSolve* r : {&reversed1, &reversed2})
    for (int a = 0; a < 3; ++a)
      if (std::fabs(r->kd[a] + forward.kd[a]) > 1e-4 * std::sqrt(k2)) {
        problem = "the reversed solves' wave is not the forward wave reversed";
        return 0;
      }
  // The forward polarization as a combination of the reversed solves' (orthonormal) ones.
  std::complex<double> c[2] = {0, 0};
  const Field3* basis[2] = {&reversed1.e0, &reversed2.e0};
  for (int i = 0; i < 2; ++i)
    for (int a = 0; a < 3; ++a) c[i] += std::conj((*basis[i])[a]) * forward.e0[a];
  double rest = 0;
  for (int a = 0; a < 3; ++a) rest += std::norm(forward.e0[a] - c[0] * reversed1.e0[a] - c[1] * reversed2.e0[a]);
  if (rest > 1e-10) {
    problem = "the reversed solves' polarizations do not span the forward one";
    return 0;
  }
  std::complex<double> sum = 0;
  for (size_t j = 0; j < n; ++j)
    for (int a = 0; a < 3; ++a)
      sum += (c[0] * reversed1.field[j][a] + c[1] * reversed2.field[j][a]) * dalpha[j][a] * forward.field[j][a];
  const double pi = 3.141592653589793;
  return 4 * pi * std::sqrt(k2) * sum.imag();
}
