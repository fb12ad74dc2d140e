#pragma once

#include <cstdint>
#include <filesystem>

namespace corvane::platform {

// A file held open for reading only. Checks and runs go through this handle,
// never through the path, so a file swapped on disk in between is not the one
// they see.
class ReadOnlyFile {
 public:
  virtual ~ReadOnlyFile() = default;
  // Where the file was when it was opened; for messages only.
  virtual const std::filesystem::path& path() const = 0;
  // The system's handle (a descriptor here).
  virtual std::intptr_t native_handle() const = 0;
};

}  // namespace corvane::platform
