#include "particle/shapefile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "fileio/fileio.h"
#include "fileio/pending_output.h"

unsigned char GetPCXByte(PCXDecoder& decoder) {
  if (decoder.count > 0) {
    --decoder.count;
    return decoder.value;
  }
  int b = getc_unlocked(decoder.file);
  if (b == EOF) b = 0xFF;
  if ((b & 0xC0) == 0xC0) {
    decoder.count = (b & 0x3F) - 1;
    int v = getc_unlocked(decoder.file);
    decoder.value = static_cast<unsigned char>(v == EOF ? 0xFF : v);
    return decoder.value;
  }
  decoder.count = 0;
  decoder.value = static_cast<unsigned char>(b);
  return decoder.value;
}

namespace {

void EmitPCXRun(PCXEncoder& encoder) {
  if (encoder.count == 0) return;
  if (encoder.count > 2 || (encoder.value & 0xC0) == 0xC0) {
    std::putc(0xC0 | encoder.count, encoder.file);
    std::putc(encoder.value, encoder.file);
  } else {
    for (int i = 0; i < encoder.count; ++i) std::putc(encoder.value, encoder.file);
  }
}

void EmitRLERun(RLEEncoder& encoder) {
  if (encoder.count == 0) return;
  // "%lld\t%i\n" of the count and the level, formatted without printf's parsing.
  char line[32];
  char* end = std::to_chars(line, line + 20, static_cast<long long>(encoder.count)).ptr;
  *end++ = '\t';
  end = std::to_chars(end, end + 3, static_cast<int>(encoder.value)).ptr;
  *end++ = '\n';
  std::fwrite(line, 1, static_cast<size_t>(end - line), encoder.file);
}

// Both encoders share the run logic; only the longest run and the way a run is written differ.
template <typename Encoder, typename Emit>
void PutRun(Encoder& encoder, unsigned char value, RunMode mode, int64_t longest, Emit emit) {
  if (mode == RunMode::kFinish) {
    if (encoder.open) emit(encoder);
    encoder.count = 1;
    encoder.value = 0;
    encoder.open = false;
    return;
  }
  if (!encoder.open) {
    encoder.open = true;
    encoder.value = value;
    encoder.count = 1;
  } else if (value == encoder.value) {
    if (encoder.count == longest - 1) {
      encoder.count = longest;
      emit(encoder);
      encoder.count = 0;
      encoder.open = false;
    } else {
      ++encoder.count;
    }
  } else {
    emit(encoder);
    encoder.value = value;
    encoder.count = 1;
  }
}

void PutLE32(std::FILE* file, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) std::putc((u >> (8 * i)) & 0xFF, file);
}

int32_t GetLE32(const unsigned char* bytes) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  return static_cast<int32_t>(u);
}

}  // namespace

void PutPCXByte(PCXEncoder& encoder, unsigned char value, RunMode mode) {
  PutRun(encoder, value, mode, 63, EmitPCXRun);
}

void PutRLEuchar(RLEEncoder& encoder, unsigned char value, RunMode mode) {
  PutRun(encoder, value, mode, INT64_MAX, EmitRLERun);
}

namespace {

template <typename T>
T NextRLE(RLEDecoder<T>& decoder, bool (TextScanner::*read_value)(T&), bool (*valid)(T)) {
  if (decoder.count > 0) {
    --decoder.count;
    return decoder.value;
  }
  int count = decoder.count;
  T value = decoder.value;
  // Only a complete pair replaces the state: a short file repeats its last value. After text
  // that is no pair nothing more is read.
  if (decoder.fault_line == 0) {
    TextScanner& in = decoder.scanner;
    if (in.ReadInt(count) && (in.*read_value)(value) && valid(value)) {
      decoder.count = count;
      decoder.value = value;
      decoder.covered += count > 1 ? count : 1;
    } else if (!in.ended() || in.token().size() > 0) {
      decoder.fault_line = in.line();
      decoder.fault_token = in.token();
    }
  }
  // A count of 1 or less stands for one voxel; keep the count from running down without end.
  decoder.count = decoder.count > 0 ? decoder.count - 1 : 0;
  return decoder.value;
}

bool ValidLevel(int value) { return value >= 0 && value <= 255; }
bool ValidCharge(float value) { return std::isfinite(value); }

}  // namespace

unsigned char GetRLEuchar(RLEDecoder<int>& decoder) {
  return static_cast<unsigned char>(NextRLE(decoder, &TextScanner::ReadInt, ValidLevel) & 0xFF);
}

float GetRLEfloat(RLEDecoder<float>& decoder) {
  return NextRLE(decoder, &TextScanner::ReadFloat, ValidCharge);
}

void WriteShape3dBody(std::FILE* file, const TELESO& part) {
  const int32_t header[12] = {part.byteno, part.res,  part.xmin, part.xmax,
                              part.ymin,   part.ymax, part.zmin, part.zmax,
                              part.xs,     part.ys,   part.zs,   part.realno};
  for (int32_t word : header) PutLE32(file, word);
  PutLE32(file, 0);  // reserved word
  PCXEncoder encoder{file};
  const int64_t n = VoxelCount(part.res);
  for (int64_t idx = 0; idx < n; ++idx)
    PutPCXByte(encoder, (part.field[idx >> 3] >> (idx & 7)) & 1, RunMode::kAdd);
  PutPCXByte(encoder, 0, RunMode::kFinish);
}

void WriteShape3cBody(std::FILE* file, const float* charge, int64_t n) {
  for (int64_t i = 0; i < n;) {
    int64_t j = i;
    // Equal bits, so that a negative zero keeps its own run.
    while (j < n && std::memcmp(&charge[j], &charge[i], sizeof(float)) == 0) ++j;
    std::fprintf(file, "%lld %.9g\n", static_cast<long long>(j - i), static_cast<double>(charge[i]));
    i = j;
  }
}

void WriteSparseShape3cBody(std::FILE* file, int64_t n, const SparseCharge& charges) {
  float value = 0.0f;
  int64_t run = 0;
  // Runs of equal bits merge across the zeros between entries, as the dense writer's would.
  auto add = [&](float v, int64_t count) {
    if (count <= 0) return;
    if (run > 0 && std::memcmp(&v, &value, sizeof(float)) == 0) {
      run += count;
      return;
    }
    if (run > 0) std::fprintf(file, "%lld %.9g\n", static_cast<long long>(run), static_cast<double>(value));
    value = v;
    run = count;
  };
  int64_t next = 0;
  for (const auto& [index, q] : charges) {
    add(0.0f, index - next);
    add(q, 1);
    next = index + 1;
  }
  add(0.0f, n - next);
  if (run > 0) std::fprintf(file, "%lld %.9g\n", static_cast<long long>(run), static_cast<double>(value));
}

std::vector<float> DenseCharge(int64_t n, const SparseCharge& charges) {
  std::vector<float> grid(static_cast<size_t>(n), 0.0f);
  for (const auto& [index, q] : charges) grid[static_cast<size_t>(index)] = q;
  return grid;
}

int Write_teleso(const char* name, const TELESO& part, const char* path) {
  std::FILE* file = std::fopen(path ? path : name, "wb");
  if (!file) {
    NoteWriteFailure();
    std::printf("Write_teleso(): Neda sa otvorit subor %s\n", name);
    PrintWriteReason(name);
    return 1;
  }
  std::printf("Write_teleso(): Zapisujem subor %s ... ", name);
  WriteShape3dBody(file, part);
  if (!CloseWritten(file)) {
    std::printf("\nWrite_teleso(): Neda sa zapisat subor %s\n", name);
    PrintWriteReason(name);
    return 1;
  }
  std::fputs("O.K.\n", stdout);
  return 0;
}

void PutLevels(RLEEncoder& encoder, const unsigned char* levels, int64_t n) {
  for (int64_t idx = 0; idx < n;) {
    // The end of the run of equal levels, eight at a time while they last.
    const unsigned char v = levels[idx];
    const uint64_t eight = 0x0101010101010101ull * v;
    int64_t end = idx + 1;
    for (uint64_t word; end + 8 <= n; end += 8) {
      std::memcpy(&word, levels + end, sizeof word);
      if (word != eight) break;
    }
    while (end < n && levels[end] == v) ++end;
    // The run, as end - idx additions of v would leave the encoder (no run of an RLE body
    // ends for its length).
    PutRLEuchar(encoder, v, RunMode::kAdd);
    encoder.count += end - idx - 1;
    idx = end;
  }
}

void WriteShape3mBody(std::FILE* file, const unsigned char* levels, int64_t n) {
  RLEEncoder encoder{file};
  PutLevels(encoder, levels, n);
  PutRLEuchar(encoder, 0, RunMode::kFinish);
}

int WriteLevelFile(PendingOutput& pending, int64_t n, const LevelMaker& make_levels, int64_t block) {
  const char* name = pending.target().c_str();
  File file(pending.Open());
  if (!file) {
    std::printf("Write_mat(): Can't open '%s'\n", name);
    PrintWriteReason(name);
    return 1;
  }
  std::printf("Write_mat(): Writing '%s' ... ", name);
  RLEEncoder encoder{file.get()};
  std::vector<unsigned char> levels(static_cast<size_t>(std::max<int64_t>(1, std::min(block, n))));
  for (int64_t first = 0; first < n; first += block) {
    const int64_t count = std::min(block, n - first);
    make_levels(first, count, levels.data());
    PutLevels(encoder, levels.data(), count);
  }
  PutRLEuchar(encoder, 0, RunMode::kFinish);
  if (!CloseWritten(file.release())) {
    std::printf("\nWrite_mat(): Can't write '%s'\n", name);
    PrintWriteReason(name);
    return 1;
  }
  std::fputs("O.K.\n", stdout);
  return 0;
}

int WriteLevelFile(const char* name, int64_t n, const LevelMaker& make_levels, int64_t block) {
  // Written under a temporary name: a failed or killed run keeps the earlier file.
  PendingOutput pending(name);
  if (WriteLevelFile(pending, n, make_levels, block)) return 1;
  if (!pending.Commit()) {
    std::printf("Write_mat(): Can't write '%s'\n", name);
    PrintWriteReason(name);
    return 1;
  }
  return 0;
}

int Write_mat(const char* name, const TELESO& part) {
  return WriteLevelFile(name, VoxelCount(part.res),
                        [&part](int64_t first, int64_t count, unsigned char* out) {
                          std::memcpy(out, part.mat.get() + first, static_cast<size_t>(count));
                        });
}

int ReadShapeHeader(std::FILE* file, TELESO& part, const char* name) {
  unsigned char bytes[kShapeHeaderBytes];
  if (std::fread(bytes, 1, kShapeHeaderBytes, file) != kShapeHeaderBytes) {
    std::printf("Can't read '%s' file: shorter than its %d-byte header\n", name,
                kShapeHeaderBytes);
    return 1;
  }
  int32_t* fields[12] = {&part.byteno, &part.res,  &part.xmin, &part.xmax,
                         &part.ymin,   &part.ymax, &part.zmin, &part.zmax,
                         &part.xs,     &part.ys,   &part.zs,   &part.realno};
  for (int i = 0; i < 12; ++i) *fields[i] = GetLE32(bytes + 4 * i);
  if (part.res < 0 || part.res > kMaxRes) {
    std::printf("Can't read '%s' file: grid edge %d is out of range 0..%d\n", name, part.res,
                kMaxRes);
    return 1;
  }
  return 0;
}

std::FILE* OpenShape3d(TELESO& part) {
  std::puts("Analysing 'shape.3d' file (particle shape)");
  std::FILE* file = OpenForReading("shape.3d", "rb");
  if (!file) {
    std::puts("Can't open 'shape.3d' file. Run 'voxprep' first. ");
    return nullptr;
  }
  if (ReadShapeHeader(file, part, "shape.3d")) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

void ReadShapeBody(std::FILE* file, TELESO& part) {
  PCXDecoder decoder{file};
  const int64_t n = VoxelCount(part.res);
  // Linear order is z, y, x with x fastest: the same voxels Put(x, y, z) would set.
  for (int64_t idx = 0; idx < n; ++idx) {
    signed char v = static_cast<signed char>(GetPCXByte(decoder));
    if (v > 0) part.field[idx >> 3] |= static_cast<unsigned char>(1u << (idx & 7));
  }
}

int ReadShapeBodyStep(std::FILE* file, TELESO& part, const char* action, bool check_count,
                      const char* name) {
  std::fputs(action, stdout);
  ReadShapeBody(file, part);
  std::fclose(file);
  std::fputs("O.K.\n", stdout);
  if (!check_count) return 0;
  // The programs size their work by the header's count; a damaged header would mislead them.
  int64_t occupied = 0;
  for (int32_t i = 0; i < part.byteno; ++i) occupied += __builtin_popcount(part.field[i]);
  if (occupied == part.realno) return 0;
  std::printf("Can't read '%s' file: its header counts %d dipoles, its body holds %lld occupied "
              "voxels\n", name, part.realno, static_cast<long long>(occupied));
  return 1;
}

namespace {

// Whether a decoder read a whole grid of n voxels; prints why not, naming the file, what its
// values are and the program that writes it.
template <typename T>
bool WholeBody(const RLEDecoder<T>& decoder, int64_t n, const char* name, const char* pair,
               const char* values, const char* writer) {
  if (decoder.fault_line != 0) {
    std::printf("Can't read '%s' file: line %ld holds '%s' where %s is expected\n", name,
                decoder.fault_line, decoder.fault_token.c_str(), pair);
    return false;
  }
  if (decoder.covered < n) {
    std::printf("Can't read '%s' file: it holds the %s of %lld of %lld voxels. Run '%s' again.\n",
                name, values, static_cast<long long>(decoder.covered), static_cast<long long>(n),
                writer);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// Hands the runs of n voxels from a decoder to put(first, count, value): each value as GetRLE
// gives it, with the rest of its run (the same values the decoder would give one by one). Stops
// early once the reading has failed: the body is refused then, whatever the rest holds.
template <typename T, typename Next, typename Put>
void ForEachRun(RLEDecoder<T>& decoder, int64_t n, Next next, Put put) {
  for (int64_t idx = 0; idx < n;) {
    const auto v = next(decoder);
    const int64_t rest = std::min<int64_t>(decoder.count, n - idx - 1);
    put(idx, rest + 1, v);
    idx += rest + 1;
    decoder.count -= static_cast<int>(rest);
    if (decoder.fault_line != 0 || (decoder.count == 0 && decoder.scanner.ended())) break;
  }
}

// Fills n voxels from a decoder a run at a time.
template <typename T, typename Out, typename Next>
void FillFromRuns(RLEDecoder<T>& decoder, int64_t n, Out* out, Next next) {
  ForEachRun(decoder, n, next,
             [out](int64_t first, int64_t count, Out v) { std::fill(out + first, out + first + count, v); });
}

}  // namespace

bool ReadMatBody(std::FILE* file, TELESO& part, int& levels) {
  RLEDecoder<int> decoder(file);
  const int64_t n = VoxelCount(part.res);
  FillFromRuns(decoder, n, part.mat.get(), GetRLEuchar);
  levels = 0;
  for (int64_t idx = 0; idx < n; ++idx)
    if (part.mat[idx] > levels) levels = part.mat[idx];
  return WholeBody(decoder, n, "shape.3m", "a voxel count and a level 0..255", "levels",
                   "qsmooth");
}

bool ReadParticleLevels(std::FILE* file, TELESO& part, int& levels) {
  RLEDecoder<int> decoder(file);
  const int64_t n = VoxelCount(part.res);
  unsigned char* mat = part.mat.get();
  const unsigned char* field = part.field.get();
  levels = 0;
  ForEachRun(decoder, n, GetRLEuchar, [&](int64_t first, int64_t count, unsigned char v) {
    levels = std::max<int>(levels, v);
    // Block by block of 64 voxels (8 bytes of the bit field): written where one is occupied.
    for (int64_t at = first, end = first + count; at < end;) {
      const int64_t block_end = std::min(end, (at / 64 + 1) * 64);
      bool occupied = false;
      for (int64_t byte = at >> 3; byte <= (block_end - 1) >> 3; ++byte) occupied |= field[byte] != 0;
      if (occupied) std::fill(mat + at, mat + block_end, v);
      at = block_end;
    }
  });
  return WholeBody(decoder, n, "shape.3m", "a voxel count and a level 0..255", "levels",
                   "qsmooth");
}

bool ReadChargeBody(std::FILE* file, TELESO& part) {
  RLEDecoder<float> decoder(file);
  const int64_t n = VoxelCount(part.res);
  FillFromRuns(decoder, n, part.charge.get(), GetRLEfloat);
  return WholeBody(decoder, n, "shape.3c", "a voxel count and a finite charge", "charges",
                   "voxprep");
}

bool SumParticleCharge(std::FILE* file, const TELESO& part, double& sum) {
  RLEDecoder<float> decoder(file);
  const int64_t n = VoxelCount(part.res);
  const unsigned char* field = part.field.get();
  sum = 0;
  ForEachRun(decoder, n, GetRLEfloat, [&](int64_t first, int64_t count, float v) {
    if (v == 0.0f) return;
    for (int64_t i = first; i < first + count; ++i)
      if ((field[i >> 3] >> (i & 7)) & 1) sum += static_cast<double>(v);
  });
  return decoder.fault_line == 0 && decoder.covered >= n;
}
