#include "config/paths.h"

#include <cstdlib>
#include <filesystem>

namespace watchdog::config {

namespace {

constexpr std::string_view kVelmoraFolder = "Velmora";

// Joins with the platform's path rules: empty parts are left out and the
// result is cleaned of repeated separators and "." parts, ".." resolved where
// it can be.
std::string join(std::string_view folder, std::string_view name) {
  std::filesystem::path joined(folder);
  joined /= name;
  return joined.lexically_normal().string();
}

}  // namespace

Paths PathsUnder(std::optional<std::string_view> programFiles) {
  Paths paths;
  if (programFiles) paths.ProgramFiles = std::string(*programFiles);
  paths.VelmoraDir = join(programFiles.value_or(std::string_view()), kVelmoraFolder);
  paths.TrayPath = join(paths.VelmoraDir, TrayBinary);
  paths.DisableUIFilePath = join(paths.VelmoraDir, DisableUIFile);
  return paths;
}

Paths& ProcessPaths() {
  static Paths paths = [] {
    const char* programFiles = std::getenv("PROGRAMFILES");
    return PathsUnder(programFiles == nullptr ? std::nullopt : std::optional<std::string_view>(programFiles));
  }();
  return paths;
}

}  // namespace watchdog::config
