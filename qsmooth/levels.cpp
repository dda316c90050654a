#include "qsmooth/levels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"
#include "numtext/numtext.h"
#include "particle/shapefile.h"

namespace {
constexpr double kPi = 3.141592653589793;
}

namespace {

// Entries are looked at in chunks: most of a particle's grid holds no charge, and a chunk of
// zeros (either sign) is passed over at once.
constexpr int64_t kChunk = 64;

bool ChunkIsZero(const float* values) {
  uint32_t bits = 0;
  for (int64_t k = 0; k < kChunk; ++k) {
    uint32_t b;
    std::memcpy(&b, values + k, sizeof b);
    bits |= b & 0x7FFFFFFFu;  // -0 counts as zero
  }
  return bits == 0;
}

}  // namespace

ChargeStats Statistics(const float* charge, int N) {
  ChargeStats stats;
  stats.min_nonzero = std::numeric_limits<float>::infinity();
  const int64_t NN = static_cast<int64_t>(N) * N, n = NN * N;
  if (NN == 0) return stats;
  // A zero changes neither the maximum nor the smallest non-zero entry, and adding one leaves
  // the total as it is (the total is never -0: it starts at +0, and +0 + -0 is +0). So when few
  // entries are non-zero, they alone are summed, in the straightforward order (x outermost,
  // then y, z innermost).
  struct Entry {
    uint32_t key;  // x N^2 + y N + z: below 2^31 for any grid
    float value;
  };
  std::vector<Entry> nonzero;
  const int64_t few = n / 32;  // at most an eighth of the array's bytes
  nonzero.reserve(static_cast<size_t>(few + 1));
  for (int64_t i = 0; i < n && static_cast<int64_t>(nonzero.size()) <= few;) {
    if (i + kChunk <= n && ChunkIsZero(charge + i)) {
      i += kChunk;
      continue;
    }
    for (const int64_t end = std::min(i + kChunk, n); i < end; ++i)
      if (charge[i] != 0.0f) {
        const int64_t x = i % N, y = i / N % N, z = i / NN;
        nonzero.push_back({static_cast<uint32_t>(x * NN + y * N + z), charge[i]});
      }
  }
  if (static_cast<int64_t>(nonzero.size()) <= few) {
    // Found in memory order, so already sorted by z: two stable counting passes, by y and then
    // by x, sort them by key.
    std::vector<Entry> sorted(nonzero.size());
    std::vector<size_t> start(static_cast<size_t>(N) + 1);
    for (const int64_t divisor : {static_cast<int64_t>(N), NN}) {
      auto digit = [&](const Entry& e) { return static_cast<size_t>(e.key / divisor % N); };
      std::fill(start.begin(), start.end(), 0);
      for (const Entry& e : nonzero) ++start[digit(e) + 1];
      for (size_t d = 0; d < static_cast<size_t>(N); ++d) start[d + 1] += start[d];
      for (const Entry& e : nonzero) sorted[start[digit(e)]++] = e;
      nonzero.swap(sorted);
    }
    for (const Entry& entry : nonzero) {
      const float c = entry.value;
      stats.total = stats.total + c;
      if (c > stats.maximum) stats.maximum = c;
      if (c < stats.min_nonzero) stats.min_nonzero = c;
    }
    return stats;
  }
  nonzero = std::vector<Entry>();
  // A slab of x-values is gathered whole (each cache line of a row read once), then each x's
  // values are summed in the order y, z, as the straightforward loop sums them.
  constexpr int64_t kBuffer = 2 << 20;  // floats
  const int slab = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(16, kBuffer / NN)));
  std::vector<float> gathered(static_cast<size_t>(slab * NN));
  for (int x0 = 0; x0 < N; x0 += slab) {
    const int width = std::min(slab, N - x0);
    // The slab's values of one (y, z) side by side, as they lie in the array.
    for (int64_t z = 0; z < N; ++z)
      for (int64_t y = 0; y < N; ++y) {
        const float* row = charge + x0 + N * y + NN * z;
        std::copy(row, row + width, &gathered[(N * y + z) * slab]);
      }
    for (int i = 0; i < width; ++i)
      for (int64_t k = 0; k < NN; ++k) {
        const float c = gathered[k * slab + i];
        stats.total = stats.total + c;
        if (c > stats.maximum) stats.maximum = c;
        if (c != 0.0f && c < stats.min_nonzero) stats.min_nonzero = c;
      }
  }
  return stats;
}

ChargeStats ReferenceStatistics(const float* charge, int N) {
  ChargeStats stats;
  stats.min_nonzero = std::numeric_limits<float>::infinity();
  const int64_t NN = static_cast<int64_t>(N) * N;
  // Summed in this order, x outermost: the rounding of the float sum depends on it.
  for (int x = 0; x < N; ++x)
    for (int y = 0; y < N; ++y)
      for (int z = 0; z < N; ++z) {
        const float c = charge[x + static_cast<int64_t>(N) * y + NN * z];
        stats.total = stats.total + c;
        if (c > stats.maximum) stats.maximum = c;
        if (c != 0.0f && c < stats.min_nonzero) stats.min_nonzero = c;
      }
  return stats;
}

void PrintStatsBefore(const ChargeStats& stats) {
  std::printf("Total charge in electrons before smoothing: %s\n",
              FormatGeneral(stats.total).c_str());
  std::printf("Maximum value of charge density in electrons per voxel: %s\n",
              FormatGeneral(stats.maximum).c_str());
}

void PrintStatsAfter(const ChargeStats& stats, int32_t dipoles) {
  const float r = static_cast<float>(
      std::pow(static_cast<double>(dipoles) * 3 * 0.25 / kPi, 1.0 / 3.0));
  const double sigma = static_cast<double>(stats.total) * 0.25 / kPi / static_cast<double>(r) /
                       static_cast<double>(r);
  std::printf("Total charge in electrons after smoothing: %s\n",
              FormatGeneral(stats.total).c_str());
  std::printf("Maximum value of charge density in electrons per voxel: %s\n",
              FormatGeneral(stats.maximum).c_str());
  std::printf("Minimum value of charge density in electrons per voxel: %s\n",
              FormatGeneral(stats.min_nonzero).c_str());
  std::printf("Radius of volume equivalent sphere in voxels: %s\n", FormatGeneral(r).c_str());
  std::printf("Charge density on equivalent sphere in electrons per voxel: %s\n",
              FormatGeneral(sigma).c_str());
}

unsigned char ChargeLevel(float q, float C1, int L) {
  const double t =
      0.99999 * static_cast<double>(q) / static_cast<double>(C1) * (static_cast<double>(L) - 0.5) +
      1;
  // Negative charges never wrap round to a high level; NaN (C1 = 0) and overflow give 0 too,
  // the low byte of -32768.
  if (!(t >= 0) || t >= 32768.0) return 0;
  return static_cast<unsigned char>(static_cast<int>(t) & 0xFF);
}

void AssignLevels(const float* charge, int64_t n, float C1, int L, unsigned char* levels) {
  const unsigned char zero = ChargeLevel(0.0f, C1, L);
  const bool zeros_alike = ChargeLevel(-0.0f, C1, L) == zero;
  for (int64_t i = 0; i < n;) {
    if (zeros_alike && i + kChunk <= n && ChunkIsZero(charge + i)) {
      std::memset(levels + i, zero, kChunk);
      i += kChunk;
      continue;
    }
    for (const int64_t end = std::min(i + kChunk, n); i < end; ++i)
      levels[i] = ChargeLevel(charge[i], C1, L);
  }
}

void LevelCounts::Add(const unsigned char* levels, int64_t n) {
  for (int64_t i = 0; i < n; ++i) ++of[levels[i]];
}

double LevelledCharge(const LevelCounts& counts, float C1, int L) {
  if (L < 2) return 0;
  double sum = 0;
  for (int v = 2; v < 256; ++v)
    sum += static_cast<double>(counts.of[v]) * (v - 1) / (L - 1) * static_cast<double>(C1);
  return sum;
}

void PrintLevelShare(double levelled, float total) {
  std::fprintf(stderr, "Charge carried by the levels: %s of %s electrons after smoothing",
               FormatGeneral(levelled).c_str(), FormatGeneral(total).c_str());
  if (total != 0.0f)
    std::fprintf(stderr, " (%.1f%%)", 100.0 * levelled / static_cast<double>(total));
  std::fputc('\n', stderr);
  // Below 90% the spectra would show a markedly smaller charge than the particle holds.
  if (total > 0.0f && levelled < 0.9 * static_cast<double>(total))
    std::fputs("Warning: the levels carry less than 90% of the smoothed charge; more output levels "
               "(line 4 of 'qsmooth.par', up to 255) carry more of it, and levels that keep the "
               "charge (1 on line 5) carry all of it\n", stderr);
}

namespace {

// Writes one output's text into its temporary file; 1 (reported) when that fails.
template <typename Body>
int WriteOutput(PendingOutput& pending, Body body) {
  File file(pending.Open());
  if (file) body(file.get());
  if (!file || !CloseWritten(file.release())) {
    std::printf("Can't write to '%s' file\n", pending.target().c_str());
    PrintWriteReason(pending.target().c_str());
    return 1;
  }
  return 0;
}

int WriteCut(PendingOutput& pending, const float* charge, int N) {
  return WriteOutput(pending, [&](std::FILE* file) {
    const int64_t z = N / 2;
    for (int x = 0; x < N; ++x)
      for (int y = 0; y < N; ++y)
        std::fprintf(file, "%d\t%d\t%s\n", x, y,
                     FormatGeneral(charge[x + static_cast<int64_t>(N) * (y + N * z)]).c_str());
  });
}

int WriteMaximum(PendingOutput& pending, float C1) {
  return WriteOutput(pending, [&](std::FILE* file) {
    std::fprintf(file, "%s\t... maximum value of the charge density in electrons per voxel\n",
                 FormatGeneral(C1).c_str());
  });
}

}  // namespace

int WriteOutputs(const TELESO& part, const float* final_charge, float C1, int L, bool keep,
                 LevelCounts& counts, LevelSums& sums) {
  const int N = part.res;
  // Every output is written complete under a temporary name first and all are moved into place
  // together: a charge.dat of one run beside the shape.3m of another would give tables of a
  // charge that neither run found.
  PendingOutput cut("charge_cut.dat"), maximum("charge.dat"), levels("shape.3m");
  std::unique_ptr<PendingOutput> kept;
  if (keep) kept = std::make_unique<PendingOutput>(kLevelChargesFile);
  int status = WriteCut(cut, final_charge, N);
  std::puts("Writing 'charge.dat' file");
  status |= WriteMaximum(maximum, C1);
  // The levels are made a block at a time as shape.3m is written, and counted; no grid of them
  // is kept.
  std::fputs("Specifying charge levels...", stdout);
  std::puts("O.K.");
  const int64_t n = VoxelCount(N);
  int64_t made = 0;
  auto make = [&](int64_t first, int64_t count, unsigned char* out) {
    AssignLevels(final_charge + first, count, C1, L, out);
    counts.Add(out, count);
    // What each level holds of the charge, over the particle's voxels only.
    if (keep)
      for (int64_t i = first; i < first + count; ++i)
        if ((part.field[i >> 3] >> (i & 7)) & 1) {
          sums.sum[out[i - first]] += static_cast<double>(final_charge[i]);
          ++sums.count[out[i - first]];
        }
    made = first + count;
  };
  status |= WriteLevelFile(levels, n, make);
  // A file that could not be opened made no levels; they are still counted.
  std::vector<unsigned char> block(static_cast<size_t>(std::min<int64_t>(n - made, 1 << 16)));
  while (made < n) make(made, std::min<int64_t>(n - made, 1 << 16), block.data());
  if (keep && status == 0) {
    LevelCharges means = sums.Means(L, C1);
    means.digest = FileDigest(levels.temp_path());
    if (means.digest.empty() || !WritePendingText(*kept, FormatLevelCharges(means))) {
      std::printf("Can't write to '%s' file\n", kLevelChargesFile);
      PrintWriteReason(kLevelChargesFile);
      status = 1;
    }
  }
  if (status) return status;
  // The renames finish before a kill takes effect. Level charges of an earlier run go: they
  // would not belong to the new levels.
  DeferredStops hold;
  for (PendingOutput* output : {&cut, &maximum, &levels, kept.get()})
    if (output && !output->Commit()) {
      std::printf("Can't write to '%s' file\n", output->target().c_str());
      PrintWriteReason(output->target().c_str());
      return 1;
    }
  std::error_code error;
  if (!keep && std::filesystem::is_regular_file(kLevelChargesFile, error) &&
      !std::filesystem::remove(kLevelChargesFile, error)) {
    std::printf("Can't remove '%s' file: it belongs to an earlier run\n", kLevelChargesFile);
    return 1;
  }
  return 0;
}
