#include "qcharge/conductor.h"

#include <fftw3.h>


#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <utility>

double ElectronsPerNmVolt() {
  constexpr double kPi = 3.141592653589793, kEps0 = 8.8541878128e-12, kE = 1.602176634e-19;
  constexpr double kVolt = 1.0, kNm = 1e-9;
  return 4 * kPi * kEps0 * kNm * kVolt / kE;
}

double CubeSelfPotential() {
  constexpr double kPi = 3.141592653589793;
  return 2 * (3 * std::log((1 + std::sqrt(3.0)) / std::sqrt(2.0)) - kPi / 4);
}

namespace {

// Threads of the transforms: fixed, so that the plan does not depend on the machine.
constexpr int kFftThreads = 2;

// The smallest length of at least m whose only prime factors are 2, 3 and 5 (FFTW is fast there).
int32_t FftLength(int32_t m) {
  for (int32_t n = std::max(m, 1);; ++n) {
    int32_t r = n;
    for (int32_t p : {2, 3, 5})
      while (r % p == 0) r /= p;
    if (r == 1) return n;
  }
}

}  // namespace

// The transform axis by axis: forward z (real to complex, rows of the voxels' extent only), y
// (the voxels' extent in x only), x (everything); backward in the reverse order, keeping only
// what the voxels' extent needs.
struct Convolver::Plans {
  fftw_plan forward[3] = {}, backward[3] = {};
  ~Plans() {
    for (fftw_plan p : forward)
      if (p) fftw_destroy_plan(p);
    for (fftw_plan p : backward)
      if (p) fftw_destroy_plan(p);
  }
  bool ok() const {
    for (int a = 0; a < 3; ++a)
      if (!forward[a] || !backward[a]) return false;
    return true;
  }
};

namespace {

// The padded grid of a set of voxels: its low corner and its edges (each at least twice the
// extent less two, so that the circular convolution is the linear one on the voxels: the
// offsets n - 1 and 1 - n then share a place, where the even kernel has one value for both).
void PaddedGrid(const std::vector<Voxel>& voxels, std::array<int32_t, 3>& low,
                std::array<int32_t, 3>& size) {
  std::array<int32_t, 3> high = voxels.front();
  low = voxels.front();
  for (const Voxel& v : voxels)
    for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], v[a]), high[a] = std::max(high[a], v[a]);
  for (int a = 0; a < 3; ++a) size[a] = FftLength(std::max(2 * (high[a] - low[a] + 1) - 2, 1));
}

// Complex values along the last axis of an in-place real transform of edge n.
int64_t HalfLength(int32_t n) { return n / 2 + 1; }

}  // namespace

bool DirectProducts(const std::vector<Voxel>& voxels) {
  std::array<int32_t, 3> low, size;
  PaddedGrid(voxels, low, size);
  const double n = static_cast<double>(voxels.size());
  return n * n < static_cast<double>(size[0]) * size[1] * static_cast<double>(size[2]);
}

double Convolver::MemoryNeeded(const std::vector<Voxel>& voxels) {
  std::array<int32_t, 3> low, size;
  PaddedGrid(voxels, low, size);
  const double cells = static_cast<double>(size[0]) * size[1] * static_cast<double>(HalfLength(size[2]));
  // The transform array (complex) and the kernel's real transform.
  return cells * (2 * sizeof(double) + sizeof(double));
}

Convolver::Convolver(const std::vector<Voxel>& voxels) : voxels_(voxels), plans_(new Plans) {
  PaddedGrid(voxels_, low_, size_);
  for (const Voxel& v : voxels_)
    for (int a = 0; a < 3; ++a) extent_[a] = std::max(extent_[a], v[a] - low_[a] + 1);
  const int64_t nx = size_[0], ny = size_[1], nz = size_[2], hz = HalfLength(size_[2]);
  const int mx = extent_[0], my = extent_[1];
  const size_t cells = static_cast<size_t>(nx * ny * hz);
  buffer_ = static_cast<double*>(fftw_malloc(cells * 2 * sizeof(double)));
  kernel_ = static_cast<double*>(fftw_malloc(cells * sizeof(double)));
  if (!buffer_ || !kernel_) {
    fftw_free(buffer_);
    fftw_free(kernel_);
    throw std::bad_alloc();
  }
  // Estimated, not measured, plans on a fixed number of threads: the same plan, and so the same
  // bits, on every run and every machine.
  static const bool threads = fftw_init_threads() != 0;
  fftw_plan_with_nthreads(threads ? kFftThreads : 1);
  auto* spectrum = reinterpret_cast<fftw_complex*>(buffer_);
  const int row = static_cast<int>(2 * hz), crow = static_cast<int>(hz);  // reals, complexes per row
  const int slab = static_cast<int>(ny) * crow;                          // complexes per x-slab
  const fftw_iodim z_real = {static_cast<int>(nz), 1, 1};
  const fftw_iodim z_rows_in[2] = {{mx, 2 * slab, slab}, {my, row, crow}};
  const fftw_iodim z_rows_out[2] = {{mx, slab, 2 * slab}, {my, crow, row}};
  const fftw_iodim y_line = {static_cast<int>(ny), crow, crow};
  const fftw_iodim y_lines[2] = {{mx, slab, slab}, {crow, 1, 1}};
  const fftw_iodim x_line = {static_cast<int>(nx), slab, slab};
  const fftw_iodim x_lines = {slab, 1, 1};
  for (int sign : {FFTW_FORWARD, FFTW_BACKWARD}) {
    fftw_plan* p = sign == FFTW_FORWARD ? plans_->forward : plans_->backward;
    p[0] = sign == FFTW_FORWARD
               ? fftw_plan_guru_dft_r2c(1, &z_real, 2, z_rows_in, buffer_, spectrum, FFTW_ESTIMATE)
               : fftw_plan_guru_dft_c2r(1, &z_real, 2, z_rows_out, spectrum, buffer_, FFTW_ESTIMATE);
    p[1] = fftw_plan_guru_dft(1, &y_line, 2, y_lines, spectrum, spectrum, sign, FFTW_ESTIMATE);
    p[2] = fftw_plan_guru_dft(1, &x_line, 1, &x_lines, spectrum, spectrum, sign, FFTW_ESTIMATE);
  }
  fftw_plan whole = fftw_plan_dft_r2c_3d(static_cast<int>(nx), static_cast<int>(ny), static_cast<int>(nz),
                                         buffer_, spectrum, FFTW_ESTIMATE);
  if (!plans_->ok() || !whole) {
    if (whole) fftw_destroy_plan(whole);
    fftw_free(buffer_);
    fftw_free(kernel_);
    throw std::bad_alloc();
  }
  // The kernel at the shortest circular distance along each axis: even, so its transform is real.
  const double self = CubeSelfPotential();
  for (int64_t i = 0; i < nx; ++i)
    for (int64_t j = 0; j < ny; ++j)
      for (int64_t k = 0; k < nz; ++k) {
        const double dx = static_cast<double>(std::min(i, nx - i)), dy = static_cast<double>(std::min(j, ny - j)),
                     dz = static_cast<double>(std::min(k, nz - k));
        const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
        buffer_[(i * ny + j) * row + k] = r > 0 ? 1.0 / r : self;
      }
  fftw_execute(whole);
  fftw_destroy_plan(whole);
  // Scaled by the grid size here once, so that backward(forward(q) * kernel) is the convolution.
  const double scale = 1.0 / (static_cast<double>(nx) * static_cast<double>(ny) * static_cast<double>(nz));
  for (size_t c = 0; c < cells; ++c) kernel_[c] = buffer_[2 * c] * scale;
  offsets_.reserve(voxels_.size());
  for (const Voxel& v : voxels_)
    offsets_.push_back((static_cast<int64_t>(v[0] - low_[0]) * ny + (v[1] - low_[1])) * row + (v[2] - low_[2]));
}

Convolver::~Convolver() {
  plans_.reset();
  fftw_free(buffer_);
  fftw_free(kernel_);
}

void Convolver::Apply(const std::vector<double>& q, std::vector<double>& phi) {
  const size_t cells = static_cast<size_t>(size_[0]) * size_[1] * static_cast<size_t>(HalfLength(size_[2]));
  std::fill(buffer_, buffer_ + 2 * cells, 0.0);
  for (size_t i = 0; i < offsets_.size(); ++i) buffer_[offsets_[i]] = q[i];
  for (fftw_plan p : plans_->forward) fftw_execute(p);
  for (size_t c = 0; c < cells; ++c) {
    buffer_[2 * c] *= kernel_[c];
    buffer_[2 * c + 1] *= kernel_[c];
  }
  for (int a = 2; a >= 0; --a) fftw_execute(plans_->backward[a]);
  phi.resize(offsets_.size());
  for (size_t i = 0; i < offsets_.size(); ++i) phi[i] = buffer_[offsets_[i]];
}

std::vector<double> DirectPotential(const std::vector<Voxel>& voxels, const std::vector<double>& q) {
  std::vector<double> phi(voxels.size(), 0.0);
  const double self = CubeSelfPotential();
  for (size_t i = 0; i < voxels.size(); ++i)
    for (size_t j = 0; j < voxels.size(); ++j) {
      const double dx = voxels[i][0] - voxels[j][0], dy = voxels[i][1] - voxels[j][1],
                   dz = voxels[i][2] - voxels[j][2];
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      phi[i] += (r > 0 ? 1.0 / r : self) * q[j];
    }
  return phi;
}

namespace {

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Conjugate gradients for G q = 1 on the carriers (carrier[i] != 0), the others held at 0, from
// the charge already in q. Returns the iterations; residual gets the final relative residual.
using Product = std::function<void(const std::vector<double>& q, std::vector<double>& phi)>;

int ConjugateGradients(const Product& g, const std::vector<unsigned char>& carrier, double tolerance,
                       std::vector<double>& q, double& residual, int done, SolveProgress progress) {
  const size_t n = q.size();
  std::vector<double> r(n), p(n), gp(n);
  for (size_t i = 0; i < n; ++i)
    if (!carrier[i]) q[i] = 0;
  g(q, gp);
  double norm_b = 0;
  for (size_t i = 0; i < n; ++i) {
    r[i] = carrier[i] ? 1.0 - gp[i] : 0.0;
    norm_b += carrier[i] ? 1.0 : 0.0;
  }
  norm_b = std::sqrt(norm_b);
  p = r;
  double rr = Dot(r, r);
  int iterations = 0;
  // Far more than the solve needs (the count grows slowly with the edge): a guard, not a limit.
  const int kMaxIterations = 5000;
  while (std::sqrt(rr) / norm_b > tolerance && iterations < kMaxIterations) {
    g(p, gp);
    for (size_t i = 0; i < n; ++i)
      if (!carrier[i]) gp[i] = 0;
    const double alpha = rr / Dot(p, gp);
    for (size_t i = 0; i < n; ++i) q[i] += alpha * p[i], r[i] -= alpha * gp[i];
    const double next = Dot(r, r);
    for (size_t i = 0; i < n; ++i) p[i] = r[i] + (next / rr) * p[i];
    rr = next;
    ++iterations;
    if (progress && (done + iterations) % 10 == 0) progress(done + iterations, std::sqrt(rr) / norm_b);
  }
  residual = std::sqrt(rr) / norm_b;
  return iterations;
}

}  // namespace

ConductorSolution SolveConductor(std::vector<Voxel> surface, double tolerance, SolveProgress progress) {
  ConductorSolution s;
  s.voxels = std::move(surface);
  if (s.voxels.empty()) return s;
  // A few voxels spread far apart: the direct sum costs less than a transform of their padded
  // grid, and needs no memory beyond the voxels.
  std::unique_ptr<Convolver> convolver;
  if (!DirectProducts(s.voxels)) convolver = std::make_unique<Convolver>(s.voxels);
  const Product g = [&](const std::vector<double>& q, std::vector<double>& phi) {
    if (convolver) convolver->Apply(q, phi);
    else phi = DirectPotential(s.voxels, q);
  };
  const size_t n = s.voxels.size();
  std::vector<unsigned char> carrier(n, 1);
  s.charge.assign(n, 0.0);
  // Voxels in the hollows of the staircase surface can come out slightly negative: they are left
  // uncharged and the rest solved again (the potential there stays close to U all the same).
  for (;;) {
    s.iterations += ConjugateGradients(g, carrier, tolerance, s.charge, s.residual, s.iterations, progress);
    int64_t negative = 0;
    for (size_t i = 0; i < n; ++i)
      if (carrier[i] && s.charge[i] < 0) carrier[i] = 0, ++negative;
    if (negative == 0) break;
    s.dropped += negative;
  }
  // The carriers only, in their order.
  size_t kept = 0;
  for (size_t i = 0; i < n; ++i)
    if (carrier[i]) s.voxels[kept] = s.voxels[i], s.charge[kept] = s.charge[i], ++kept;
  s.voxels.resize(kept);
  s.charge.resize(kept);
  for (double q : s.charge) s.capacitance += q;
  return s;
}

std::string ConductorFault(const std::vector<Voxel>& surface) {
  if (surface.empty()) return "the particle has no occupied voxel";
  // The convolution's arrays, and the solver's vectors (charge, residual, direction, product).
  const double needed = (DirectProducts(surface) ? 0.0 : Convolver::MemoryNeeded(surface)) +
                        static_cast<double>(surface.size()) * (4 * sizeof(double) + sizeof(Voxel) + 9);
  const double available = AvailableMemory();
  if (available > 0 && needed > available)
    return "the solve needs " + Gigabytes(needed) + " of memory and " + Gigabytes(available) +
           " are available";
  return "";
}

std::string ConductorCharge(const TELESO& part, SparseCharge& charges, double& total,
                            ConductorSolution& solution, SolveProgress progress) {
  const std::string outside = OuterSpaceFault(part);
  if (!outside.empty()) return outside;
  std::vector<Voxel> surface = ConductorSurface(part);
  const std::string fault = ConductorFault(surface);
  if (!fault.empty()) return fault;
  solution = SolveConductor(std::move(surface), kConductorTolerance, progress);
  charges = ConductorChargeEntries(part, solution, total);
  return "";
}

SparseCharge ConductorChargeEntries(const TELESO& part, const ConductorSolution& solution, double& total) {
  SparseCharge charges;
  const double electrons = ElectronsPerNmVolt();
  total = 0;
  for (size_t i = 0; i < solution.voxels.size(); ++i) {
    const Voxel& v = solution.voxels[i];
    const float q = static_cast<float>(solution.charge[i] * electrons);
    charges.emplace_back(Index(part, v[0], v[1], v[2]), q);
    total += static_cast<double>(q);
  }
  return charges;  // the carriers are in linear order: the indices ascend
}
