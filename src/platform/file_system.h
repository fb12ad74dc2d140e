#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/clock.h"

namespace corvane::platform {

struct DirectoryEntry {
  std::string name;           // the raw bytes of the name, not necessarily UTF-8
  bool regular_file = false;  // links are not followed
};

// A file opened for appending: every write lands at its end, so writers in
// several processes never overwrite each other.
class AppendFile {
 public:
  virtual ~AppendFile() = default;
  // Writes `bytes` in one call to the system where it can.
  virtual Result<void> write(std::string_view bytes) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates `folder` and every missing parent; an existing folder is success.
  virtual Result<void> create_folders(const std::filesystem::path& folder) = 0;
  virtual Result<std::vector<DirectoryEntry>> list(const std::filesystem::path& folder) const = 0;
  // The birth time where the file system records one, else the last modification.
  virtual Result<UtcTime> creation_time(const std::filesystem::path& file) const = 0;
  virtual Result<void> remove(const std::filesystem::path& file) = 0;
  // Creates the file or opens it for appending.
  virtual Result<std::unique_ptr<AppendFile>> open_append(const std::filesystem::path& file) = 0;
};

FileSystem& system_file_system();

}  // namespace corvane::platform
