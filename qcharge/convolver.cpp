#include "qcharge/convolver.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <new>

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
// offsets n - 1 and 1 - n then share a place, where an even kernel has one value for both; a
// kernel odd along an axis has two, and its grid is one place longer).
void PaddedGrid(const std::vector<Voxel>& voxels, bool odd, std::array<int32_t, 3>& low,
                std::array<int32_t, 3>& size) {
  std::array<int32_t, 3> high = voxels.front();
  low = voxels.front();
  for (const Voxel& v : voxels)
    for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], v[a]), high[a] = std::max(high[a], v[a]);
  for (int a = 0; a < 3; ++a) size[a] = FftLength(std::max(2 * (high[a] - low[a] + 1) - (odd ? 1 : 2), 1));
}

// Complex values along the last axis of an in-place real transform of edge n.
int64_t HalfLength(int32_t n) { return n / 2 + 1; }

double Coulomb(double dx, double dy, double dz) {
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  return r > 0 ? 1.0 / r : CubeSelfPotential();
}

}  // namespace

bool DirectProducts(const std::vector<Voxel>& voxels) {
  std::array<int32_t, 3> low, size;
  PaddedGrid(voxels, false, low, size);
  const double n = static_cast<double>(voxels.size());
  return n * n < static_cast<double>(size[0]) * size[1] * static_cast<double>(size[2]);
}

double Convolver::MemoryNeeded(const std::vector<Voxel>& voxels, int kernels, int inputs, bool odd) {
  std::array<int32_t, 3> low, size;
  PaddedGrid(voxels, odd, low, size);
  const double cells = static_cast<double>(size[0]) * size[1] * static_cast<double>(HalfLength(size[2]));
  // The transform array (complex), the kernels' real transforms, and the inputs' own transforms
  // when they are held together.
  return cells * (2 * sizeof(double) + kernels * sizeof(double) + (inputs > 1 ? inputs * 2 * sizeof(double) : 0));
}

Convolver::Convolver(const std::vector<Voxel>& voxels) : Convolver(voxels, {Coulomb}, 1, false) {}

Convolver::Convolver(const std::vector<Voxel>& voxels, const std::vector<Kernel>& kernels, int inputs, bool odd)
    : voxels_(voxels), plans_(new Plans) {
  PaddedGrid(voxels_, odd, low_, size_);
  for (const Voxel& v : voxels_)
    for (int a = 0; a < 3; ++a) extent_[a] = std::max(extent_[a], v[a] - low_[a] + 1);
  const int64_t nx = size_[0], ny = size_[1], nz = size_[2], hz = HalfLength(size_[2]);
  const int mx = extent_[0], my = extent_[1];
  cells_ = static_cast<size_t>(nx * ny * hz);
  // Every array is released by the destructor, also when a later one cannot be had.
  struct Release {
    Convolver* self;
    bool armed = true;
    ~Release() {
      if (!armed) return;
      for (double* k : self->kernels_) fftw_free(k);
      for (double* s : self->spectra_) fftw_free(s);
      fftw_free(self->buffer_);
    }
  } release{this};
  buffer_ = static_cast<double*>(fftw_malloc(cells_ * 2 * sizeof(double)));
  if (!buffer_) throw std::bad_alloc();
  for (size_t k = 0; k < kernels.size(); ++k) {
    kernels_.push_back(static_cast<double*>(fftw_malloc(cells_ * sizeof(double))));
    if (!kernels_.back()) throw std::bad_alloc();
  }
  for (int i = 0; inputs > 1 && i < inputs; ++i) {
    spectra_.push_back(static_cast<double*>(fftw_malloc(cells_ * 2 * sizeof(double))));
    if (!spectra_.back()) throw std::bad_alloc();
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
    throw std::bad_alloc();
  }
  // Each kernel at the shortest circular displacement along each axis, signed (at the middle of an
  // even edge, a displacement no pair of voxels has, either sign would do): even under inversion,
  // so its transform is real.
  const double scale = 1.0 / (static_cast<double>(nx) * static_cast<double>(ny) * static_cast<double>(nz));
  auto shortest = [](int64_t i, int64_t n) { return static_cast<double>(i <= n - i ? i : i - n); };
  for (size_t q = 0; q < kernels.size(); ++q) {
    for (int64_t i = 0; i < nx; ++i)
      for (int64_t j = 0; j < ny; ++j)
        for (int64_t k = 0; k < nz; ++k)
          buffer_[(i * ny + j) * row + k] = kernels[q](shortest(i, nx), shortest(j, ny), shortest(k, nz));
    fftw_execute(whole);
    // Scaled by the grid size here once, so that backward(forward(q) * kernel) is the convolution.
    for (size_t c = 0; c < cells_; ++c) kernels_[q][c] = buffer_[2 * c] * scale;
  }
  fftw_destroy_plan(whole);
  release.armed = false;
  offsets_.reserve(voxels_.size());
  for (const Voxel& v : voxels_)
    offsets_.push_back((static_cast<int64_t>(v[0] - low_[0]) * ny + (v[1] - low_[1])) * row + (v[2] - low_[2]));
}

Convolver::~Convolver() {
  plans_.reset();
  fftw_free(buffer_);
  for (double* k : kernels_) fftw_free(k);
  for (double* s : spectra_) fftw_free(s);
}

void Convolver::Forward(double* array, const std::vector<double>& values) {
  std::fill(array, array + 2 * cells_, 0.0);
  for (size_t i = 0; i < offsets_.size(); ++i) array[offsets_[i]] = values[i];
  auto* spectrum = reinterpret_cast<fftw_complex*>(array);
  fftw_execute_dft_r2c(plans_->forward[0], array, spectrum);
  fftw_execute_dft(plans_->forward[1], spectrum, spectrum);
  fftw_execute_dft(plans_->forward[2], spectrum, spectrum);
}

void Convolver::Apply(const std::vector<double>& q, std::vector<double>& phi) {
  Forward(buffer_, q);
  const double* kernel = kernels_.front();
  for (size_t c = 0; c < cells_; ++c) {
    buffer_[2 * c] *= kernel[c];
    buffer_[2 * c + 1] *= kernel[c];
  }
  for (int a = 2; a >= 0; --a) fftw_execute(plans_->backward[a]);
  phi.resize(offsets_.size());
  for (size_t i = 0; i < offsets_.size(); ++i) phi[i] = buffer_[offsets_[i]];
}

void Convolver::Apply(const std::vector<const std::vector<double>*>& inputs, const std::vector<std::vector<int>>& pairs,
                      const std::vector<std::vector<double>*>& outputs) {
  for (size_t b = 0; b < inputs.size(); ++b) Forward(spectra_.at(b), *inputs[b]);
  for (size_t a = 0; a < outputs.size(); ++a) {
    std::fill(buffer_, buffer_ + 2 * cells_, 0.0);
    // Summed input by input, in their order.
    for (size_t b = 0; b < inputs.size(); ++b) {
      if (pairs[a][b] < 0) continue;
      const double* kernel = kernels_.at(static_cast<size_t>(pairs[a][b]));
      const double* spectrum = spectra_[b];
      for (size_t c = 0; c < cells_; ++c) {
        buffer_[2 * c] += spectrum[2 * c] * kernel[c];
        buffer_[2 * c + 1] += spectrum[2 * c + 1] * kernel[c];
      }
    }
    for (int k = 2; k >= 0; --k) fftw_execute(plans_->backward[k]);
    std::vector<double>& out = *outputs[a];
    out.resize(offsets_.size());
    for (size_t i = 0; i < offsets_.size(); ++i) out[i] = buffer_[offsets_[i]];
  }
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
