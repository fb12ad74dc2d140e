#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "platform/read_only_file.h"

namespace corvane::platform {

// A ReadOnlyFile that owns its descriptor.
class DescriptorFile final : public ReadOnlyFile {
 public:
  DescriptorFile(int descriptor, std::filesystem::path path)
      : descriptor_(descriptor), path_(std::move(path)) {}
  ~DescriptorFile() override { ::close(descriptor_); }
  DescriptorFile(const DescriptorFile&) = delete;
  DescriptorFile& operator=(const DescriptorFile&) = delete;

  const std::filesystem::path& path() const override { return path_; }
  std::intptr_t native_handle() const override { return descriptor_; }

 private:
  int descriptor_;
  std::filesystem::path path_;
};

// `what`, a colon and the text of the current errno.
inline Error system_error(std::string what) {
  return Error(what + ": " + std::strerror(errno));
}

}  // namespace corvane::platform
