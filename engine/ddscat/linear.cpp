#include "engine/ddscat/linear.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "engine/ddscat/ddscat.h"
#include "engine/ddscat/pol.h"
#include "engine/ddscat/polarizability.h"
#include "fileio/fileio.h"
#include "linear/reciprocity.h"
#include "numtext/numtext.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The polarization file of wavelength index wave, orientation k of total and incident
// polarization 1 or 2 in folder (DDSCAT's NAMER: three digits of orientation up to 1000 of them).
std::string PolPath(const std::string& folder, int wave, int k, int total, int polarization) {
  const int digits = total <= 1000 ? 3 : 1 + static_cast<int>(std::log10(static_cast<double>(total)));
  std::string number = std::to_string(k);
  number.insert(0, static_cast<size_t>(std::max(0, digits - static_cast<int>(number.size()))), '0');
  char name[24];
  std::snprintf(name, sizeof name, "/w%03dr000k", wave);
  return folder + name + number + ".pol" + std::to_string(polarization);
}

// The first word of ddscat.par's IORTH line in folder: 1 or 2 polarizations; 0 when unreadable.
int Polarizations(const std::string& par) {
  std::istringstream lines(par);
  for (std::string line; std::getline(lines, line);)
    if (line.find("= IORTH") != std::string::npos) return std::atoi(line.c_str());
  return 0;
}

// The material's 1/alpha along each axis of a dipole's frame (the prescription's, with the target
// frame's k_L as DDSCAT's ALPHADIAG takes it), by material number from 1.
struct OnSite {
  std::string prescription;
  const std::vector<std::complex<double>>* eps = nullptr;  // per material, the neutral permittivity
};

// The shape file's lattice position of dipole j of a .pol file: DDSCAT numbers its dipoles from 1
// and keeps the shift in its offset, beside the shape file's own offset x0 (which may be a half).
std::array<int, 3> FilePosition(const PolFile& pol, size_t j, const std::array<double, 3>& file_offset) {
  std::array<int, 3> at{};
  for (int a = 0; a < 3; ++a)
    at[a] = pol.positions[j][a] + static_cast<int>(std::lround(pol.offset[a] - file_offset[a]));
  return at;
}

// The exciting fields at the anisotropic dipoles, in each dipole's dielectric frame: there its
// polarizability is diagonal, one principal value per material (DDSCAT's ALPHADIAG: alpha =
// R diag R^T, R from the frame's angles; dipoles of one material along every axis, or of a frame
// that is the target's, are left as they are). The field is 1/alpha_L times the polarization's
// component: DDSCAT 7.3.3's .pol files hold, at such dipoles, blocks of the interaction matrix
// that are not the solve's (and zeros for the frames).
std::string InDielectricFrames(const PolFile& pol, const Frames& frames, const OnSite& onsite,
                               std::vector<Field3>& field) {
  for (size_t j = 0; j < field.size(); ++j) {
    const auto& m = pol.materials[j];
    if (m[0] == m[1] && m[0] == m[2]) continue;
    const auto found = frames.at.find(FilePosition(pol, j, frames.offset));
    if (found == frames.at.end()) return "a dipole of anisotropic material has no frame in the job's shape file";
    const double be = found->second[0], th = found->second[1], ph = found->second[2];
    if (!(std::cos(th) * std::cos(be) * std::cos(ph) < 1)) continue;
    const FrameRotation r = DielectricFrame(be, th, ph);
    for (int l = 0; l < 3; ++l) {
      if (m[l] < 1 || static_cast<size_t>(m[l]) > onsite.eps->size())
        return "a dipole's material " + std::to_string(m[l]) + " lies beyond the job's " + std::to_string(onsite.eps->size());
      std::complex<double> along = 0;
      for (int i = 0; i < 3; ++i) along += r[i][l] * pol.polarization[j][i];
      field[j][l] = InversePolarizability(onsite.prescription, (*onsite.eps)[static_cast<size_t>(m[l] - 1)], pol.kd,
                                          pol.e0, l) * along;
    }
  }
  return "";
}

// A lent solve's dipoles take this sweep's materials, by lattice position: the lender's shape file
// numbers them otherwise. own: null where the solve is the sweep's own.
std::string OwnMaterials(const ShapeMaterials* own, PolFile& pol) {
  if (!own) return "";
  for (size_t j = 0; j < pol.materials.size(); ++j) {
    const auto found = own->dipoles.find(FilePosition(pol, j, own->offset));
    if (found == own->dipoles.end()) return "a dipole lies where this sweep's shape file has none";
    for (int a = 0; a < 3; ++a) pol.materials[j][a] = static_cast<short>(found->second.material[a]);
  }
  return "";
}

// Reads one polarization file of a sweep (precise or plain) as its own: the build's precision.
std::string ReadSweepsPol(const std::string& path, bool precise, const ShapeMaterials* own, PolFile& pol) {
  std::string fault = ReadPolFile(path, pol);
  if (fault.empty() && pol.word != (precise ? 8 : 4))
    fault = std::string("it holds the ") + (pol.word == 8 ? "double" : "single") + "-precision DDSCAT's reals, and this "
            "sweep is " + (precise ? "precise" : "plain") + " (its record's DDSCAT did not write it)";
  if (fault.empty()) fault = OwnMaterials(own, pol);
  return fault.empty() ? "" : "'" + path + "': " + fault;
}

// Reads one polarization file and checks that it is the job's: its wavelength, radius and dipoles.
std::string ReadJobsPol(const std::string& path, double wavelength, float radius, long dipoles, bool precise,
                        const Frames& frames, const OnSite& onsite, const ShapeMaterials* own, PolFile& pol,
                        NeutralSolve& solve) {
  const std::string fault = ReadSweepsPol(path, precise, own, pol);
  if (!fault.empty()) return fault;
  if (std::fabs(pol.wavelength / wavelength - 1) > 1e-4 || std::fabs(pol.aeff / static_cast<double>(radius) - 1) > 1e-4 ||
      static_cast<long>(pol.positions.size()) != dipoles)
    return "'" + path + "' is not the job's: it holds " + std::to_string(pol.positions.size()) + " dipoles at " +
           FormatGeneral(pol.wavelength) + " um and a_eff " + FormatGeneral(pol.aeff) + " um, the job " +
           std::to_string(dipoles) + " at " + FormatGeneral(wavelength) + " um and " + FormatGeneral(radius) + " um";
  solve.kd = pol.kd, solve.e0 = pol.e0, solve.positions = pol.positions;
  solve.field = ExcitingField(pol);
  const std::string turned = pol.aniso == 2 ? InDielectricFrames(pol, frames, onsite, solve.field) : "";
  return turned.empty() ? "" : "'" + path + "': " + turned;
}

// The target orientations of a job as DDSCAT averages them (its ORIENT): the counts of beta, theta
// and phi, and each orientation's weight by its theta (beta and phi evenly weighted; theta evenly
// for one or an even count, by Simpson's rule in cos theta for an odd count).
struct Orientations {
  int beta = 1, theta = 1, phi = 1;
  std::vector<double> theta_weight;
};

bool ReadJobOrientations(const std::string& par, Orientations& o) {
  std::vector<float> v;
  if (!ParOrientations(par, v)) return false;
  o.beta = static_cast<int>(v[2]), o.theta = static_cast<int>(v[5]), o.phi = static_cast<int>(v[8]);
  if (o.beta < 1 || o.theta < 1 || o.phi < 1) return false;
  const int n = o.theta;
  o.theta_weight.assign(static_cast<size_t>(n), 1.0 / n);
  if (n > 1 && n % 2 == 1)
    for (int i = 0; i < n; ++i)
      o.theta_weight[static_cast<size_t>(i)] = (i == 0 || i == n - 1 ? 1.0 : i % 2 ? 4.0 : 2.0) / (3.0 * (n - 1));
  return true;
}

}  // namespace

std::string ReadFrames(const std::string& path, Frames& frames) {
  File file(OpenForReading(path.c_str()));
  DdscatTarget target;
  const std::string fault = file ? ReadTargetRows(file.get(), target, true, [&](const TargetRow& row) {
    frames.at[{row.x, row.y, row.z}] = {row.frame[2], row.frame[0], row.frame[1]};
  }) : std::string("can't read it");
  for (int a = 0; a < 3; ++a) frames.offset[a] = target.offset[a];
  return fault.empty() ? "" : "'" + path + "': " + fault;
}

std::string DdscatExtinctionChanges(const std::string& forward, const std::string& reversed, int wave, double wavelength,
                                    float radius, long dipoles, bool precise, const std::string& prescription,
                                    const Frames& frames,
                                    const ShapeMaterials* own, const std::vector<std::vector<std::complex<double>>>& eps,
                                    const std::vector<std::vector<std::complex<double>>>& deps,
                                    std::vector<double>& dq_ext) {
  std::string par;
  ReadWholeFile((forward + "/ddscat.par").c_str(), par);
  Orientations turns;
  if (!ReadJobOrientations(par, turns)) return "'" + forward + "/ddscat.par' names no orientations";
  // DDSCAT takes both polarizations whenever phi takes more than one value.
  const int count = turns.phi > 1 ? 2 : Polarizations(par);
  if (count != 1 && count != 2) return "'" + forward + "/ddscat.par' names no IORTH of 1 or 2";
  dq_ext.assign(eps.size(), 0.0);
  if (eps.empty()) return "";
  const OnSite onsite{prescription, &eps[0]};
  const int total = turns.beta * turns.theta * turns.phi;
  const double d_over_a = std::cbrt(4 * kPi / (3 * static_cast<double>(dipoles)));
  // DDSCAT solves both polarizations when phi takes more than one value, and solves only the first
  // phi: the others' polarizations are combinations of those two solves (their files hold the
  // first phi's polarizations beside their own incident polarization).
  const int solved = turns.phi > 1 ? 2 : count;
  PolFile pol;
  for (int t = 0; t < turns.theta; ++t)
    for (int b = 0; b < turns.beta; ++b) {
      // DDSCAT's orientation index: theta outermost, then beta, then phi.
      auto index = [&](int theta, int phi) { return (theta * turns.beta + b) * turns.phi + phi; };
      NeutralSolve back[2], first[2];
      for (int p = 0; p < 2; ++p) {
        const std::string fault = ReadJobsPol(PolPath(reversed, wave, index(turns.theta - 1 - t, 0), total, p + 1),
                                              wavelength, radius, dipoles, precise, frames, onsite, own, pol, back[p]);
        if (!fault.empty()) return fault;
      }
      for (int p = 0; p < solved; ++p) {
        const std::string fault = ReadJobsPol(PolPath(forward, wave, index(t, 0), total, p + 1), wavelength, radius,
                                              dipoles, precise, frames, onsite, own, pol, first[p]);
        if (!fault.empty()) return fault;
      }
      for (int f = 0; f < turns.phi; ++f) {
        const double weight = turns.theta_weight[static_cast<size_t>(t)] / (turns.beta * turns.phi);
        for (int p = 0; p < count; ++p) {
          const std::string path = PolPath(forward, wave, index(t, f), total, p + 1);
          NeutralSolve turned;
          const NeutralSolve* solve = &first[p];
          if (f > 0) {
            // This phi's incident polarization, made of the first phi's two solves.
            const std::string fault = ReadSweepsPol(path, precise, own, pol);
            if (!fault.empty()) return fault;
            turned.kd = first[0].kd, turned.e0 = pol.e0, turned.positions = first[0].positions;
            std::complex<double> c[2] = {0, 0};
            for (int m = 0; m < 2; ++m)
              for (int a = 0; a < 3; ++a) c[m] += std::conj(first[m].e0[a]) * pol.e0[a];
            turned.field.resize(first[0].field.size());
            for (size_t j = 0; j < turned.field.size(); ++j)
              for (int a = 0; a < 3; ++a) turned.field[j][a] = c[0] * first[0].field[j][a] + c[1] * first[1].field[j][a];
            solve = &turned;
          }
          for (size_t u = 0; u < eps.size(); ++u) {
            // Each material's change of polarizability along each axis, once; then each dipole's
            // (along the axes of its dielectric frame, where it has one, with the target frame's k_L
            // as DDSCAT).
            std::vector<Field3> by_material(eps[u].size());
            for (size_t m = 0; m < eps[u].size(); ++m)
              for (int a = 0; a < 3; ++a)
                by_material[m][a] = PolarizabilityChange(prescription, eps[u][m], deps[u][m], solve->kd, solve->e0, a);
            std::vector<Field3> dalpha(pol.materials.size());
            for (size_t j = 0; j < dalpha.size(); ++j)
              for (int a = 0; a < 3; ++a) {
                const int m = pol.materials[j][a];
                if (m < 1 || static_cast<size_t>(m) > by_material.size())
                  return "'" + path + "' gives a dipole material " + std::to_string(m) + " beyond the job's " +
                         std::to_string(by_material.size());
                dalpha[j][a] = by_material[static_cast<size_t>(m - 1)][a];
              }
            std::string problem;
            const double dc = ExtinctionChange(*solve, back[0], back[1], dalpha, problem);
            if (!problem.empty()) return "'" + path + "' and the reversed job's: " + problem;
            dq_ext[u] += weight * dc * d_over_a * d_over_a / kPi / count;
          }
        }
      }
    }
  return "";
}

