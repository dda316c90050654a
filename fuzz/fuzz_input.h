// fuzz/: the readers fuzzed with libFuzzer.
// Helpers shared by the fuzz targets: the input as a file, the console silenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The fuzzer's bytes as a read-only FILE* (null for an empty input).
inline std::FILE* InputFile(const uint8_t* data, size_t size) {
  if (size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

// A scratch file to write into.
inline std::FILE* ScratchFile() { return std::tmpfile(); }

// The readers print their messages; the fuzzer's own output stays readable without them.
#define SILENCE_CONSOLE                                        \
  extern "C" int LLVMFuzzerInitialize(int*, char***) {         \
    if (!std::freopen("/dev/null", "w", stdout)) return 1;     \
    return 0;                                                  \
  }
