#include "engine/adda/linear.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "engine/adda/adda.h"
#include "engine/adda/dippol.h"
#include "engine/ddscat/polarizability.h"
#include "engine/ddscat/target.h"
#include "fileio/fileio.h"
#include "linear/reciprocity.h"

namespace {

constexpr double kPi = 3.141592653589793;

// One of ADDA's solves as the reciprocity sum takes it: lattice positions from the lowest dipole,
// the exciting field 1/alpha P in units of the incident field (alpha of the dipole's material under
// the prescription, in d^3, as ADDA took it: along the target's axes, by the material of its
// shape file's first column), along the axes of each dipole's dielectric frame, and each dipole's
// materials along them. d: the dipole spacing in um.
std::string ReadSolve(const std::string& run, char which, long dipoles, double kd_length, double d,
                      const ShapeMaterials& shape, const std::string& prescription,
                      const std::vector<std::complex<double>>& eps, NeutralSolve& solve,
                      std::vector<std::array<int, 3>>& materials) {
  AddaPolarizations pol;
  const std::string fault = ReadAddaPolarizations(run, which, pol);
  if (!fault.empty()) return fault;
  const std::string path = "'" + run + "/DipPol-" + which + "'";
  if (static_cast<long>(pol.p.size()) != dipoles)
    return path + " holds " + std::to_string(pol.p.size()) + " dipoles, the job " + std::to_string(dipoles);
  // The file is its run's own: its polarizations give, by the optical theorem, the extinction the
  // run printed (C_ext = 4 pi k Im sum_j E_inc(r_j)* . P_j); another run's (the light the other
  // way, other indices) do not.
  const double k = kd_length / d;
  std::complex<double> sum = 0;
  for (size_t j = 0; j < pol.p.size(); ++j) {
    double phase = 0;
    for (int a = 0; a < 3; ++a) phase += k * pol.propagation[a] * pol.positions[j][a];
    const std::complex<double> wave = std::exp(std::complex<double>(0, -phase));
    for (int a = 0; a < 3; ++a) sum += pol.polarization[a] * wave * pol.p[j][a];
  }
  const double from_dipoles = 4 * kPi * k * sum.imag();
  double printed = 0;
  std::string text;
  ReadWholeFile((run + "/CrossSec-" + which).c_str(), text);
  const size_t at = text.find("Cext");
  if (at == std::string::npos || std::sscanf(text.c_str() + text.find('=', at) + 1, "%lf", &printed) != 1)
    return "'" + run + "/CrossSec-" + which + "' gives no Cext";
  if (!(std::fabs(from_dipoles - printed) <= 1e-4 * std::fabs(printed)))
    return path + " is not its run's: its polarizations give C_ext " + std::to_string(from_dipoles) + " um^2, the run's "
           "CrossSec-" + which + " " + std::to_string(printed);
  std::array<double, 3> low = pol.positions[0];
  for (const auto& x : pol.positions)
    for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], x[a]);
  for (int a = 0; a < 3; ++a) solve.kd[a] = kd_length * pol.propagation[a], solve.e0[a] = pol.polarization[a];
  const double d3 = d * d * d;
  solve.positions.resize(pol.p.size());
  solve.field.resize(pol.p.size());
  materials.resize(pol.p.size());
  for (size_t j = 0; j < pol.p.size(); ++j) {
    std::array<int, 3> at{};
    for (int a = 0; a < 3; ++a) {
      const double steps = (pol.positions[j][a] - low[a]) / d;
      at[a] = static_cast<int>(std::lround(steps));
      if (std::fabs(steps - at[a]) > 1e-3) return path + " holds dipoles off the job's lattice";
    }
    solve.positions[j] = at;
    std::array<int, 3> in_shape{};
    for (int a = 0; a < 3; ++a) in_shape[a] = at[a] + shape.lowest[a];
    const auto found = shape.dipoles.find(in_shape);
    if (found == shape.dipoles.end()) return path + " holds a dipole that the job's shape file does not";
    materials[j] = found->second.material;
    for (int m : materials[j])
      if (m < 1 || static_cast<size_t>(m) > eps.size())
        return path + ": a dipole's material " + std::to_string(m) + " lies beyond the job's " + std::to_string(eps.size());
    Field3 field{};
    for (int a = 0; a < 3; ++a)
      field[a] = InversePolarizability(prescription, eps[static_cast<size_t>(materials[j][0] - 1)], solve.kd, solve.e0,
                                       a) * pol.p[j][a] / d3;
    const FrameRotation& r = found->second.frame;
    for (int l = 0; l < 3; ++l) {
      solve.field[j][l] = 0;
      for (int i = 0; i < 3; ++i) solve.field[j][l] += r[i][l] * field[i];
    }
  }
  return "";
}

}  // namespace

std::string AddaExtinctionChanges(const std::string& forward, const std::string& reversed, int wave, double wavelength,
                                  float radius, long dipoles, const std::string& prescription, const ShapeMaterials& shape,
                                  const std::vector<std::vector<std::complex<double>>>& eps,
                                  const std::vector<std::vector<std::complex<double>>>& deps,
                                  std::vector<double>& dq_ext) {
  dq_ext.assign(eps.size(), 0.0);
  if (eps.empty()) return "";
  // Both runs were judged to be their jobs' (wavelength and radius) before their dipoles are read.
  const std::string there = forward + "/" + AddaRunFolder(static_cast<size_t>(wave)),
                    back = reversed + "/" + AddaRunFolder(static_cast<size_t>(wave));
  std::string fault;
  const double d_over_a = std::cbrt(4 * kPi / (3 * static_cast<double>(dipoles)));
  const double d = d_over_a * static_cast<double>(radius);
  const double kd = 2 * kPi / wavelength * d;
  NeutralSolve solves[2][2];  // forward and reversed; Y and X
  std::vector<std::array<int, 3>> materials, again;
  for (int p = 0; p < 2; ++p)
    for (int r = 0; r < 2; ++r) {
      fault = ReadSolve(r ? back : there, p ? 'X' : 'Y', dipoles, kd, d, shape, prescription, eps[0], solves[r][p],
                        r || p ? again : materials);
      if (!fault.empty()) return fault;
      if ((r || p) && again != materials) return "'" + (r ? back : there) + "' holds other dipoles than '" + there + "'";
    }
  for (size_t u = 0; u < eps.size(); ++u) {
    if (eps[u].size() != eps[0].size() || deps[u].size() != eps[u].size()) return "the materials' changes are incomplete";
    // Each material's change of polarizability along each axis, once; then each dipole's.
    std::vector<Field3> by_material(eps[u].size());
    for (size_t m = 0; m < eps[u].size(); ++m)
      for (int a = 0; a < 3; ++a)
        by_material[m][a] = PolarizabilityChange(prescription, eps[u][m], deps[u][m], solves[0][0].kd, solves[0][0].e0, a);
    std::vector<Field3> dalpha(materials.size());
    for (size_t j = 0; j < dalpha.size(); ++j)
      for (int l = 0; l < 3; ++l) dalpha[j][l] = by_material[static_cast<size_t>(materials[j][l] - 1)][l];
    for (int p = 0; p < 2; ++p) {
      std::string problem;
      const double dc = ExtinctionChange(solves[0][p], solves[1][0], solves[1][1], dalpha, problem);
      if (!problem.empty()) return "'" + there + "' and '" + back + "': " + problem;
      dq_ext[u] += dc * d_over_a * d_over_a / kPi / 2;
    }
  }
  return "";
}
