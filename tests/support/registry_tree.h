#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry_linux.h"

namespace corvane::testing {

// A registry store in a temporary folder, written the way an administrator's
// tool should: a temporary dot-file renamed into place.
class RegistryTree {
 public:
  RegistryTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "registry-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    root_ = pattern;
  }
  RegistryTree(const RegistryTree&) = delete;
  RegistryTree& operator=(const RegistryTree&) = delete;
  ~RegistryTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  platform::RegistryRoots roots() const { return {root_ / "machine", root_ / "user"}; }
  // Keys whose path cannot be followed look again every `retry_period`.
  std::shared_ptr<platform::FileRegistry> registry(
      std::chrono::milliseconds retry_period = std::chrono::seconds(5)) const {
    return std::make_shared<platform::FileRegistry>(roots(), retry_period);
  }

  // The folder that holds both hives' folders.
  const std::filesystem::path& root() const { return root_; }

  // The folder of `key` (backslashes separate its components), created.
  std::filesystem::path key(platform::Hive hive, std::string_view path) const {
    auto folder = hive == platform::Hive::machine ? roots().machine : roots().current_user;
    std::string relative(path);
    for (auto& c : relative)
      if (c == '\\') c = '/';
    folder /= relative;
    std::filesystem::create_directories(folder);
    return folder;
  }

  void write(platform::Hive hive, std::string_view path, const std::string& name,
             std::string_view content) const {
    const auto folder = key(hive, path);
    const auto temporary = folder / ("." + name + ".tmp");
    std::ofstream(temporary, std::ios::binary) << content;
    std::filesystem::rename(temporary, folder / name);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace corvane::testing
