#pragma once

#include <filesystem>

#include "base/result.h"

namespace corvane::platform {

// Folders the system names for a purpose.
class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The folder for 32-bit programs.
  virtual Result<std::filesystem::path> program_files_x86() const = 0;
  // The Velmora folder under it: corvane-ui's binary and the disable flag.
  virtual Result<std::filesystem::path> velmora() const = 0;
  // The current user's profile folder.
  virtual Result<std::filesystem::path> user_profile() const = 0;
};

const KnownFolders& system_known_folders();

}  // namespace corvane::platform
