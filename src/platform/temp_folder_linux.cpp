/*
 * Creates uniquely named files in a chosen folder and hands each out as a writer that later turns
 * into a read-only file. DirectoryTempFolder makes each file with mkostemps and wraps the open
 * descriptor in a DescriptorTempFile, which writes through it until finish() swaps it for a
 * separate read descriptor. The path is unlinked when the DescriptorTempFile is destroyed, while
 * the ReadOnlyFile from finish() holds its own descriptor.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/descriptor_file_linux.h"
#include "platform/temp_folder.h"

namespace corvane::platform {
namespace {

class DescriptorTempFile final : public TempFile {
 public:
  DescriptorTempFile(int descriptor, std::filesystem::path path)
      : writer_(descriptor), path_(std::move(path)) {}
  ~DescriptorTempFile() override {
    // A negative writer_ means finish() already closed it, so the descriptor is not closed twice.
    if (writer_ >= 0) ::close(writer_);
    ::unlink(path_.c_str());
  }
  DescriptorTempFile(const DescriptorTempFile&) = delete;
  DescriptorTempFile& operator=(const DescriptorTempFile&) = delete;

  const std::filesystem::path& path() const override { return path_; }

  Result<void> write(std::string_view bytes) override {
    if (writer_ < 0) return Error("the file is closed for writing");
    // Loops because write may take only part of the bytes; an interrupted call is retried instead
    // of failing.
    while (!bytes.empty()) {
      const ssize_t written = ::write(writer_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return system_error("failed to write " + path_.string());
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  Result<std::unique_ptr<ReadOnlyFile>> finish() override {
    if (writer_ < 0) return Error("the file is closed for writing");
    // Mode 0500: the owner may read and run the file, and no one may open it for writing by its
    // permissions.
    if (::fchmod(writer_, S_IRUSR | S_IXUSR) != 0) return system_error("failed to seal " + path_.string());
    // Through the descriptor's own link, not the name: the same file, whatever
    // now sits at the path.
    const std::string own_link = "/proc/self/fd/" + std::to_string(writer_);
    const int reader = ::open(own_link.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) return system_error("failed to reopen " + path_.string() + " for reading");
    const int closed = ::close(writer_);
    // Cleared before the result is checked so the destructor never closes it again; a failing
    // close is reported as a write failure, since close can report data that was not written.
    writer_ = -1;
    if (closed != 0) {
      ::close(reader);
      return system_error("failed to write " + path_.string());
    }
    return std::unique_ptr<ReadOnlyFile>(std::make_unique<DescriptorFile>(reader, path_));
  }

 private:
  int writer_;
  std::filesystem::path path_;
};

class DirectoryTempFolder final : public TempFolder {
 public:
  explicit DirectoryTempFolder(std::filesystem::path location) : location_(std::move(location)) {}

  const std::filesystem::path& location() const override { return location_; }

  Result<std::unique_ptr<TempFile>> create_file(std::string_view stem, std::string_view extension) override {
    std::string name_template = (location_ / std::string(stem)).string();
    // For stem "setup" and extension ".exe" the template is <location>/setup-XXXXXX.exe; mkostemps
    // replaces the six X's and leaves the last extension.size() characters as they are.
    name_template += "-XXXXXX";
    name_template += extension;
    // mkstemps opens with O_EXCL and mode 0600.
    const int descriptor = ::mkostemps(name_template.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (descriptor < 0) return system_error("failed to create a file in " + location_.string());
    return std::unique_ptr<TempFile>(std::make_unique<DescriptorTempFile>(descriptor, name_template));
  }

 private:
  std::filesystem::path location_;
};

}  // namespace

std::unique_ptr<TempFolder> make_temp_folder(std::filesystem::path location) {
  return std::make_unique<DirectoryTempFolder>(std::move(location));
}

std::unique_ptr<TempFolder> make_system_temp_folder() {
  // Raw bytes: a name that is not UTF-8 is still a folder to write to.
  const char* configured = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  return make_temp_folder(configured != nullptr && *configured != '\0' ? configured : "/tmp");
}

}  // namespace corvane::platform
