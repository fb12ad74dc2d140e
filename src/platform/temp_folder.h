#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "platform/read_only_file.h"

namespace corvane::platform {

// A new file in the temporary folder, open for writing. The file is deleted
// when this object ends, also after finish().
class TempFile {
 public:
  virtual ~TempFile() = default;
  virtual const std::filesystem::path& path() const = 0;
  virtual Result<void> write(std::string_view bytes) = 0;
  // Makes the file readable and runnable by its owner only, reopens it
  // read-only through its handle and closes the writer.
  virtual Result<std::unique_ptr<ReadOnlyFile>> finish() = 0;
};

class TempFolder {
 public:
  virtual ~TempFolder() = default;
  virtual const std::filesystem::path& location() const = 0;
  // Creates a file that did not exist before, readable only by its owner, named
  // `stem`, a unique part and `extension` (".exe").
  virtual Result<std::unique_ptr<TempFile>> create_file(std::string_view stem,
                                                        std::string_view extension) = 0;
};

// The folder `location`.
std::unique_ptr<TempFolder> make_temp_folder(std::filesystem::path location);

// The user's temporary folder as the system reports it.
std::unique_ptr<TempFolder> make_system_temp_folder();

}  // namespace corvane::platform
