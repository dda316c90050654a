// The shape files: shape.3d (byte run-length code), shape.3m and shape.3c (text run-length codes).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "numtext/numtext.h"
#include "particle/teleso.h"

constexpr int kShapeHeaderBytes = 52;

// Decoder state of one open shape.3d body.
struct PCXDecoder {
  std::FILE* file;
  int count = 0;            // voxels still to deliver from the current run
  unsigned char value = 0;  // the current run's value
};

// The next voxel byte; past the end of the file every byte reads as 0xFF.
unsigned char GetPCXByte(PCXDecoder& decoder);

enum class RunMode { kAdd, kFinish };

// Encoder state of one shape.3d body being written.
struct PCXEncoder {
  std::FILE* file;
  bool open = false;
  unsigned char value = 0;
  int count = 0;
};

// Adds one voxel byte (kAdd) or flushes the open run and clears the state (kFinish).
void PutPCXByte(PCXEncoder& encoder, unsigned char value, RunMode mode);

// Decoder state of one open shape.3m or shape.3c.
template <typename T>
struct RLEDecoder {
  explicit RLEDecoder(std::FILE* file) : scanner(file) {}
  TextScanner scanner;
  int count = 0;         // voxels still to deliver
  T value = 0;           // the current pair's value
  int64_t covered = 0;   // voxels that the pairs read so far stand for
  long fault_line = 0;   // the line of the first text that is no valid pair (0: none)
  std::string fault_token;
};

// The next level byte of a shape.3m. A short file repeats its last value; text that is no pair
// of a count and a level 0..255 is noted in the decoder and ends the reading.
unsigned char GetRLEuchar(RLEDecoder<int>& decoder);
// The next charge of a shape.3c. A short file repeats its last value; text that is no pair of a
// count and a finite charge is noted in the decoder and ends the reading.
float GetRLEfloat(RLEDecoder<float>& decoder);

// Encoder state of one shape.3m being written.
struct RLEEncoder {
  std::FILE* file;
  bool open = false;
  unsigned char value = 0;
  int64_t count = 0;
};

// Adds one level byte (kAdd) or writes the open run and clears the state (kFinish).
void PutRLEuchar(RLEEncoder& encoder, unsigned char value, RunMode mode);

// Writes the 52-byte header and the coded occupancy of the particle to an open binary file,
// quietly (the body of Write_teleso).
void WriteShape3dBody(std::FILE* file, const TELESO& part);

// Writes the particle's header and occupancy to a shape.3d. 0 written, 1 not (message printed).
// When path is given the bytes go there (a temporary file) while the messages name name.
int Write_teleso(const char* name, const TELESO& part, const char* path = nullptr);
// Writes the n charges of a shape.3c to an open text file: runs of equal values as "count value"
// lines, each value with nine significant digits so that it reads back exactly.
void WriteShape3cBody(std::FILE* file, const float* charge, int64_t n);

// Charges of a few voxels of a grid: (linear index, electrons), ascending indices, every other
// voxel 0. A grid of edge 1290 holds 2.1e9 voxels; a target of 112 dipoles needs 112 entries.
using SparseCharge = std::vector<std::pair<int64_t, float>>;

// Writes the n charges of a shape.3c from sparse charges: the same bytes as WriteShape3cBody of
// the grid they stand for.
void WriteSparseShape3cBody(std::FILE* file, int64_t n, const SparseCharge& charges);

// The grid that sparse charges stand for (for small grids).
std::vector<float> DenseCharge(int64_t n, const SparseCharge& charges);

// Adds n levels to an encoder, as PutRLEuchar called for each would (runs may go on across
// calls), finding the runs eight levels at a time.
void PutLevels(RLEEncoder& encoder, const unsigned char* levels, int64_t n);

// Writes n levels to an open text file as the body of a shape.3m: PutLevels, then kFinish.
void WriteShape3mBody(std::FILE* file, const unsigned char* levels, int64_t n);

// Makes the levels of voxels first..first + count - 1 into out.
using LevelMaker = std::function<void(int64_t first, int64_t count, unsigned char* out)>;

// Writes a shape.3m of n levels made block voxels at a time (no array of them all needed), with
// Write_mat's messages. 0 written, 1 not (message printed; the levels then not all made).
int WriteLevelFile(const char* name, int64_t n, const LevelMaker& make_levels,
                   int64_t block = 1 << 16);
// The same into a pending output's temporary file, closed but not committed: the caller moves it
// into place together with the outputs that belong with it.
class PendingOutput;
int WriteLevelFile(PendingOutput& pending, int64_t n, const LevelMaker& make_levels,
                   int64_t block = 1 << 16);

// Writes the particle's byte array to a shape.3m. 0 written, 1 not (message printed).
int Write_mat(const char* name, const TELESO& part);

// Reads the 52-byte header into the record's twelve integer fields. Refuses, with a message
// "Can't read '<name>' file: ...", a file shorter than the header or a grid edge outside
// 0..1290; returns 1 then, else 0.
int ReadShapeHeader(std::FILE* file, TELESO& part, const char* name);
// qsmooth's and qmatgen's first step: announces the analysis of shape.3d in the current folder,
// opens it and reads its header into part. Returns the file, positioned at the body, or null
// after printing why.
std::FILE* OpenShape3d(TELESO& part);

// Reads res^3 voxel bytes into the allocated bit field; a byte of 1..127 marks an occupied voxel.
void ReadShapeBody(std::FILE* file, TELESO& part);
// The same as a step of a run: prints action, reads the body, closes the file, prints "O.K.".
// With check_count, a header whose dipole count differs from the occupied voxels is refused:
// returns 1 after a message naming name then, else 0.
int ReadShapeBodyStep(std::FILE* file, TELESO& part, const char* action, bool check_count = true,
                      const char* name = "shape.3d");
// Reads res^3 level bytes of a shape.3m into the allocated byte array and sets levels to the
// largest. False, after a message naming shape.3m, when the file stops before the grid's last
// voxel or holds anything but pairs of a count and a level 0..255.
bool ReadMatBody(std::FILE* file, TELESO& part, int& levels);
// The same reading as ReadMatBody (the same refusals and messages, the largest level of the
// whole grid), storing the levels only where a particle's occupied voxels lie (part.field read
// before): a block of 64 voxels without any is not written, so that the pages of a level array
// allocated unfilled are never touched there. Levels of unoccupied voxels stay undefined.
bool ReadParticleLevels(std::FILE* file, TELESO& part, int& levels);
// Reads res^3 charges of a shape.3c into the allocated charge array. False, after a message,
// when the file stops before the grid's last voxel or holds anything but count/charge pairs.
bool ReadChargeBody(std::FILE* file, TELESO& part);
// The charges of a shape.3c body summed over the particle's voxels (in the order of the grid), with
// no grid of them; false, silently, when the body is not whole.
bool SumParticleCharge(std::FILE* file, const TELESO& part, double& sum);
