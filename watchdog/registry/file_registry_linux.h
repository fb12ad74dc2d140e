#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "registry/registry.h"

namespace watchdog {

// Where the machine's registry lives on Linux.
inline constexpr std::string_view kMachineRegistryRoot = "/etc/velmora/registry";

// A read-only registry kept in files below `root`: a key is a folder (the key
// path's backslashes become folder separators), each value a file in it named
// as the value, holding a type tag, a colon and the data ("sz:Client",
// "dword:125"). watchdog/README.md describes the format.
class FileRegistryStore final : public RegistryStore {
 public:
  explicit FileRegistryStore(std::filesystem::path root) : root_(std::move(root)) {}

  Result<std::unique_ptr<RegistryKey>> OpenKey(std::string_view path) const override;

 private:
  std::filesystem::path root_;
};

// Decodes the content of a value file.
Result<RegistryValue> ParseRegistryValue(std::string_view content);

}  // namespace watchdog
