/*
 * Picks an engine by its name and reads the kind note that lies beside an executable.
 */
#include "engine/engine.h"

#include <cctype>
#include <filesystem>

#include "engine/adda/adda.h"
#include "engine/ddscat/ddscat.h"
#include "fileio/fileio.h"

const Engine* EngineNamed(const std::string& name) {
  if (name == "ddscat") return &DdscatEngine();
  if (name == "adda") return &AddaEngine();
  return nullptr;
}

std::string KindBeside(const std::string& exe, const char* file) {
  std::string kind;
  // A file that cannot be opened leaves kind empty, and so the result.
  ReadWholeFile((std::filesystem::path(exe).parent_path() / file).c_str(), kind);
  while (!kind.empty() && std::isspace(static_cast<unsigned char>(kind.back()))) kind.pop_back();
  return kind;
}
