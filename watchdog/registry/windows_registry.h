#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "registry/registry.h"

namespace watchdog {

// Reads string values of the machine's registry.
class WindowsRegistry {
 public:
  explicit WindowsRegistry(const RegistryStore& store) : store_(store) {}

  // The text of the string value `name` in the key `path`; an expandable
  // string is returned as stored, not expanded.
  Result<std::string> GetStringValue(std::string_view path, std::string_view name) const;

 private:
  const RegistryStore& store_;
};

}  // namespace watchdog
