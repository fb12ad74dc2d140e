/*
 * Test doubles for provisioning. They include a registration with a fixed answer and a runner that
 * reads the program back through its handle and records it with its arguments instead of executing
 * it. A temp folder counts create_file calls while delegating to the real one. There is also a
 * lookup in the log capture and a per-process scratch folder. Tests build services from these,
 * then inspect runs, created and the scratch folder.
 */
#pragma once

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_runner.h"
#include "platform/temp_folder.h"
#include "platform/webview_registration.h"
#include "support/log_capture.h"

namespace corvane::testing {

class FakeRegistration final : public platform::WebViewRegistration {
 public:
  explicit FakeRegistration(bool installed) : installed_(installed) {}
  bool installed() const override { return installed_; }

 private:
  bool installed_;
};

// What the installer was: its bytes as read through the handle, and its arguments.
struct InstallerRun {
  std::string image;
  std::vector<std::string> arguments;
};

// Stands in for running a PE image, which this system cannot; answers `output`.
class FakeInstallerRunner final : public platform::ProcessRunner {
 public:
  explicit FakeInstallerRunner(platform::ProcessOutput output = {}) : output_(std::move(output)) {}

  Result<platform::ProcessOutput> run(const platform::ProcessCommand& command) override {
    // std::get throws std::bad_variant_access when program holds any other alternative, so this
    // runner accepts only a program given as an open read-only file.
    const auto* file = std::get<const platform::ReadOnlyFile*>(command.program);
    const int descriptor = static_cast<int>(file->native_handle());
    std::string image;
    char buffer[4096];
    // pread with an explicit offset reads the whole image from the start without moving the
    // descriptor's position, stopping at end of file or on an error.
    for (off_t at = 0;;) {
      const ssize_t count = ::pread(descriptor, buffer, sizeof buffer, at);
      if (count <= 0) break;
      image.append(buffer, static_cast<std::size_t>(count));
      at += count;
    }
    runs.push_back({std::move(image), command.arguments});
    // Every run answers the same output, whatever the command was.
    return output_;
  }

  std::vector<InstallerRun> runs;

 private:
  platform::ProcessOutput output_;
};

// The real folder, counting the files made in it.
class CountingTempFolder final : public platform::TempFolder {
 public:
  explicit CountingTempFolder(const std::filesystem::path& location)
      : folder_(platform::make_temp_folder(location)) {}
  const std::filesystem::path& location() const override { return folder_->location(); }
  Result<std::unique_ptr<platform::TempFile>> create_file(std::string_view stem,
                                                          std::string_view extension) override {
    ++created;
    return folder_->create_file(stem, extension);
  }
  int created = 0;

 private:
  std::unique_ptr<platform::TempFolder> folder_;
};

// True when the capture holds this record.
inline bool logged(const LogLine& line) {
  const auto lines = LogCapture::instance().lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name)
      : path_(std::filesystem::temp_directory_path() / fmt::format("corvane-{}-{}", ::getpid(), name)) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::filesystem::path path_;
};

}  // namespace corvane::testing
