#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>

#include "platform/registry.h"

namespace corvane::platform {

// The folders that hold each hive.
struct RegistryRoots {
  std::filesystem::path machine;
  std::filesystem::path current_user;
};

// The production roots: /etc/velmora/registry and, under `home`,
// .config/velmora/registry.
RegistryRoots system_registry_roots(const std::filesystem::path& home);

// A read-only registry kept in files: a key is a folder (the key path's
// backslashes become folder separators), each value a file in it whose content
// is a type tag, a colon and the data ("dword:125", "sz:Server Core"). The
// README's Configuration section describes the format.
class FileRegistry final : public Registry {
 public:
  // A key opened for change notification whose path cannot be followed for
  // now looks at it again every `retry_period`.
  explicit FileRegistry(RegistryRoots roots, std::chrono::milliseconds retry_period = std::chrono::seconds(5))
      : roots_(std::move(roots)), retry_period_(retry_period) {}

  Result<std::unique_ptr<RegistryKey>> open(Hive hive, std::string_view path,
                                            KeyAccess access) const override;

 private:
  RegistryRoots roots_;
  std::chrono::milliseconds retry_period_;
};

// Decodes a value file's content. Exposed for tests.
Result<RegistryValue> parse_registry_value(std::string_view content);

}  // namespace corvane::platform
