/*
 * Opens and reads whole files, closes written ones with their errors checked, answers the
 * --version and --help arguments and computes digests. The reason of a failed write is held in one
 * variable for the whole process: CloseWritten and NoteWriteFailure set it, PrintWriteReason and
 * LastWriteFoundDiskFull read it. A later success does not clear it, so ask for the reason right
 * after a failure.
 */
#include "fileio/fileio.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>
#include <exception>
#include <new>

namespace {
int last_write_errno = 0;
}  // namespace

std::FILE* OpenForReading(const char* name, const char* mode) {
  std::FILE* file = std::fopen(name, mode);
  if (!file) return nullptr;
  // A folder opens but cannot be read. The byte read to find out is put back, not rewound, so
  // that a pipe loses nothing.
  const int first = std::fgetc(file);
  // On Linux fopen opens a folder for reading and the first read fails, which sets the error flag;
  // an empty file gives EOF without it.
  if (first == EOF && std::ferror(file)) {
    std::fclose(file);
    return nullptr;
  }
  if (first != EOF) std::ungetc(first, file);
  else std::clearerr(file);
  return file;
}

bool ReadWholeFile(const char* name, std::string& text) {
  File file(OpenForReading(name, "rb"));
  if (!file) return false;
  text.clear();
  char buffer[1 << 16];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  // fread returns 0 at the end and on an error alike; after an error text holds the part read so
  // far.
  return std::ferror(file.get()) == 0;
}

// Call it right after the call that failed, before another one changes errno.
void NoteWriteFailure() { last_write_errno = errno; }

bool CloseWritten(std::FILE* file) {
  const bool failed = std::ferror(file) != 0;
  // errno may be 0 by now, and PrintWriteReason takes 0 as no reason at all, so EIO is used then.
  if (failed) last_write_errno = errno ? errno : EIO;
  // fclose flushes the last block: a full disk often shows only here.
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  // If the stream had already failed, its earlier reason is kept.
  if (!closed && !failed) last_write_errno = errno ? errno : EIO;
  return closed && !failed;
}

bool LastWriteFoundDiskFull() { return last_write_errno == ENOSPC || last_write_errno == EDQUOT; }

void PrintWriteReason(const char* name) {
  if (last_write_errno != 0)
    std::fprintf(stderr, "%s: %s\n", name, std::strerror(last_write_errno));
}

int RunGuarded(int (*body)(int argc, char** argv), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("\nNot enough memory.\n", stdout);
  } catch (const std::exception& error) {
    std::printf("\nStopped: %s\n", error.what());
  }
  return 1;
}

#ifndef DDCHARGE_VERSION
#define DDCHARGE_VERSION "unknown"
#endif

const char* SuiteVersion() { return DDCHARGE_VERSION; }

bool AnswerVersion(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
  const char* name = std::strrchr(argv[0], '/');
  std::printf("%s (ddcharge) %s\n", name ? name + 1 : argv[0], SuiteVersion());
  return true;
}

bool AnswerHelp(int argc, char** argv, const char* usage) {
  if (AnswerVersion(argc, argv)) return true;
  if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0)) return false;
  std::fputs(usage, stdout);
  return true;
}

namespace {

// FNV-1a over bytes, continued from hash.
uint64_t Fnv1a(uint64_t hash, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 1099511628211ULL;
  }
  return hash;
}

constexpr uint64_t kFnvStart = 1469598103934665603ULL;

std::string Hex(uint64_t hash) {
  // Sixteen digits, padded with zeros on the left, and the closing zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace

std::string FileDigest(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  uint64_t hash = kFnvStart;
  std::vector<char> block(1 << 16);
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    // A last block shorter than the buffer puts the stream in its fail state, but gcount still
    // gives the bytes to hash.
    hash = Fnv1a(hash, block.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return "";
  return Hex(hash);
}

std::string TextDigest(const std::string& text) { return Hex(Fnv1a(kFnvStart, text.data(), text.size())); }
